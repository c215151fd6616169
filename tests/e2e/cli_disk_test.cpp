// veltrix-cli on disk devices, as a real program: a simulated WL82 frame device (served through
// FUSE) and a BR25 file device in a folder on a real exFAT disk, each described, updated and
// opened again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/byte_order.h"
#include "loopback_server.h"
#include "mounted_folder.h"
#include "package/authoring/builder.h"
#include "sample_package.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class CliDisk : public ::testing::Test {
 protected:
  CliResult cli(const std::string& arguments) {
    const std::string program = std::string(KR_BINARY_DIR) + "/app/cli/veltrix-cli";
    const std::string command = "'" + program + "' " + arguments + " >'" + dir_.file("out.txt").string() +
                                "' 2>'" + dir_.file("err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    return {raw == -1 ? -1 : (raw >> 8) & 0xFF, dir_.read("out.txt"), dir_.read("err.txt")};
  }

  std::string writePackage(const kr::test::SampleOptions& options) {
    const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
    EXPECT_TRUE(built.ok()) << built.error;
    dir_.put("disk.dkr", std::string(built.bytes.begin(), built.bytes.end()));
    return dir_.file("disk.dkr").string();
  }

  nlohmann::json info(const std::string& device) {
    const CliResult shown = cli("info --json " + device);
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.status == 0 ? nlohmann::json::parse(shown.out) : nlohmann::json();
  }

  kr::test::ScratchDir dir_;
};

TEST_F(CliDisk, SimulatedWl82DeviceIsUpdatedStampedAndReadBack) {
  // The simulated device needs FUSE, as the simulated disk's own tests do.
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: the simulated disk cannot be served";
  kr::test::SampleOptions options;
  options.model = "CBA1";  // "WL82A101": C, B and the vendor text's characters 4 and 5
  options.layoutKind = 5;
  const std::string package = writePackage(options);
  const std::string device =
      "--simulate-disk WL82A101 --sim-report-us 0 --sim-flash '" + dir_.file("wl82.bin").string() + "'";

  const nlohmann::json before = info(device);
  EXPECT_EQ(before.value("kind", ""), "disk");
  EXPECT_EQ(before.value("modelCode", ""), "CBA1");
  EXPECT_EQ(before.value("clientName", "?"), "");

  const CliResult updated = cli("update --package '" + package + "' " + device);
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_NE(updated.out.find("更新成功！"), std::string::npos) << updated.out;
  ASSERT_EQ(fs::file_size(dir_.file("wl82.bin")), 16u << 20);

  // Opened again from its saved flash: the new record, stamped with this edition's name.
  const nlohmann::json after = info(device);
  EXPECT_EQ(after.value("clientName", ""), kr::settings::kClientName);
  EXPECT_EQ(after.value("dataStart", 0u), 0x488000u);
  EXPECT_NE(after["versions"].value("gps", ""), "");
}

// The files of a BR25 file device whose "set.dat" names model `model`.
void makeFileDevice(const fs::path& root, std::uint32_t model) {
  std::vector<std::uint8_t> settings(4096, 0);
  std::uint8_t* data = settings.data() + 4;
  kr::storeLe32(data, model);
  kr::storeLe32(data + 261, 0x12345678);
  std::uint32_t sum = 0;
  for (int i = 0; i < 265; ++i) sum += data[i];
  kr::storeLe32(settings.data(), sum);
  kr::test::writeFile(root / "set.dat", std::string(settings.begin(), settings.end()));
  kr::test::writeFile(root / "upbuf.dat", std::string(5, '\xFF'));
  for (const char* name : {"oled.dat", "voice.dat", "radar.dat", "data.dat"}) {
    kr::test::writeFile(root / name, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8));
  }
}

TEST_F(CliDisk, FileDeviceOnARealExfatDiskIsUpdatedAndOpensAgain) {
  kr::test::MountedFolder disk;
  if (!disk.mountExfat(16u << 20)) GTEST_SKIP() << disk.whyNot();
  const fs::path root = disk.path();
  const std::uint32_t model = kr::package::modelCodeWord("CBA1");
  makeFileDevice(root, model);
  // An entry that matches the device's record, so that no program is due: the BR25 program is
  // written by the chip maker's program, which the tool does not carry.
  kr::test::SampleOptions options;
  options.model = "CBA1";
  options.layoutKind = 4;
  options.editEntry = [](ProgramEntry& e) {
    e.modelVariant = 0;
    e.modelNumber = 1;
    e.alternateVoice = e.voiceSetC = e.readyCameraData = e.plainCameraData = e.voiceTableForm = 0;
    e.regionFlagOff = e.namedVoice = e.displayType = e.noVoice = 0;
  };
  const std::string package = writePackage(options);
  const std::string device = "--disk '" + root.string() + "' --vendor BR25A101";

  EXPECT_EQ(info(device).value("kind", ""), "disk");
  kr::test::writeFile(root / "notes.txt", "the user's own file");
  const CliResult updated = cli("update --package '" + package + "' " + device);
  EXPECT_EQ(updated.status, 0) << updated.out << updated.err;
  EXPECT_NE(updated.out.find("更新成功！"), std::string::npos) << updated.out;
  // The run rewrote the data files, put the marker and the settings back and cleared the rest.
  for (const char* name : {"upbuf.dat", "set.dat", "voice.dat", "radar.dat", "data.dat"}) {
    EXPECT_TRUE(fs::exists(root / name)) << name;
  }
  EXPECT_GT(fs::file_size(root / "data.dat"), 8u);
  EXPECT_FALSE(fs::exists(root / "notes.txt"));
  EXPECT_EQ(info(device).value("kind", ""), "disk") << "every information file opens again";
}

// "set.dat" in the root is a link to a file elsewhere: the run does not write through it, fails,
// and says so instead of "更新成功！".
TEST_F(CliDisk, UpdateDoesNotWriteThroughALinkInTheRoot) {
  const fs::path root = dir_.file("device");
  fs::create_directory(root);
  makeFileDevice(root, kr::package::modelCodeWord("CBA1"));
  const fs::path outside = dir_.file("elsewhere/set.dat");
  fs::create_directories(outside.parent_path());
  fs::copy_file(root / "set.dat", outside);
  const std::string before = dir_.read("elsewhere/set.dat");
  fs::remove(root / "set.dat");
  fs::create_symlink(outside, root / "set.dat");
  kr::test::SampleOptions options;
  options.model = "CBA1";
  options.layoutKind = 4;
  options.editEntry = [](ProgramEntry& e) {
    e.modelVariant = 0;
    e.modelNumber = 1;
    e.alternateVoice = e.voiceSetC = e.readyCameraData = e.plainCameraData = e.voiceTableForm = 0;
    e.regionFlagOff = e.namedVoice = e.displayType = e.noVoice = 0;
  };
  const std::string package = writePackage(options);
  const CliResult updated =
      cli("update --package '" + package + "' --disk '" + root.string() + "' --vendor BR25A101");
  EXPECT_EQ(updated.status, 1) << updated.out << updated.err;
  EXPECT_EQ(updated.out.find("更新成功！"), std::string::npos) << updated.out;
  EXPECT_NE(updated.out.find("更新失敗！"), std::string::npos) << updated.out;
  EXPECT_EQ(dir_.read("elsewhere/set.dat"), before);
  EXPECT_TRUE(fs::is_symlink(root / "set.dat"));
}

TEST_F(CliDisk, NamedRootsThatAreNoDeviceOfOursSayWhy) {
  const CliResult missing = cli("info --disk '" + dir_.file("nowhere").string() + "' --vendor BR25A101");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("is not a folder"), std::string::npos) << missing.err;
  const CliResult foreign = cli("update --disk '" + dir_.path().string() + "' --vendor SanDisk");
  EXPECT_EQ(foreign.status, 3) << foreign.err;
  EXPECT_NE(foreign.err.find("not a device of this tool"), std::string::npos) << foreign.err;
  const CliResult stray = cli("update --sim-flash '" + dir_.file("x.bin").string() + "'");
  EXPECT_NE(stray.status, 0);
}

}  // namespace
