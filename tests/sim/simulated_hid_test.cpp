// The programs' simulated device: its flash comes from the image file and goes back into it, a
// missing image is a blank device, and an image that cannot be read is never written over.
#include "sim/simulated_hid.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/hid.h"
#include "scratch_dir.h"

namespace {

using kr::sim::SimulatedHid;

TEST(SimulatedHid, ImageIsLoadedSavedAndStandsInForTheSystemsDevices) {
  kr::test::ScratchDir dir;
  const std::string image = dir.file("flash.bin").string();
  {
    SimulatedHid missing(SimulatedHid::Options{image, 1234});
    EXPECT_TRUE(missing.usable());
    EXPECT_EQ(missing.device().options().bootVersion, 1234u);
    EXPECT_EQ(missing.device().flash()[0], 0xFF);  // blank
    const auto listed = kr::platform::hidBackend().listInterfaces();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, missing.device().options().path);
    EXPECT_EQ(listed[0].vendorId, 0x0416);
    EXPECT_EQ(listed[0].productId, 0xB500);
    missing.device().flash()[17] = 0x42;
    ASSERT_TRUE(missing.save());
  }
  ASSERT_TRUE(std::filesystem::exists(image));
  SimulatedHid reloaded(SimulatedHid::Options{image, {}});
  EXPECT_TRUE(reloaded.usable());
  EXPECT_EQ(reloaded.device().flash()[17], 0x42);
  EXPECT_EQ(reloaded.device().flash()[16], 0xFF);
}

TEST(SimulatedHid, UnreadableImageIsNotUsableAndNotOverwritten) {
  kr::test::ScratchDir dir;
  std::filesystem::create_directory(dir.file("folder"));
  SimulatedHid folder(SimulatedHid::Options{dir.file("folder").string(), {}});
  EXPECT_FALSE(folder.usable());
  EXPECT_FALSE(folder.save());
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));

  SimulatedHid inMemory(SimulatedHid::Options{});
  EXPECT_TRUE(inMemory.usable());
  EXPECT_TRUE(inMemory.save());
}

}  // namespace

namespace {

// The window's simulated device keeps an image's own size, as the command line's does.
TEST(SimulatedHid, ImageGivesTheCapacityAndAnImageOfNoDevicesSizeIsLeftAlone) {
  kr::test::ScratchDir dir;
  const struct {
    std::uint32_t size;
    bool usable;
  } cases[] = {{16u << 20, true}, {1u << 20, true}, {(1u << 20) + 1, false}, {512, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string image = dir.file("image.bin").string();
    dir.put("image.bin", std::string(c.size, '\x11'));
    {
      SimulatedHid sim(SimulatedHid::Options{image, {}});
      EXPECT_EQ(sim.usable(), c.usable);
      if (c.usable) {
        EXPECT_EQ(sim.device().flash().size(), c.size);
      }
      sim.save();
    }
    EXPECT_EQ(std::filesystem::file_size(image), c.size) << "saved back at its own size, or not at all";
  }
}

}  // namespace
