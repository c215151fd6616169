// A frame device's update cut off part way, then the same update again: the simulated disk
// vanishes after N frames, at the start, in the middle and at the end of every block that the
// uninterrupted run of the same update sent (read off that run's frame log), comes back, and a
// second run must leave the flash (and a WL82 device's program) exactly as the uninterrupted run
// did, region by region. A run that reports success must already have done so. Between the two,
// the device's record and the window's title name a new data version only for data the device
// holds whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data_versions.h"
#include "disk_run_fixture.h"
#include "flash_areas.h"
#include "tests/support/disk_run_fixture.h"

namespace {

using kr::sim::SimDiskDevice;
using kr::test::Bytes;
using kr::test::FlashArea;
using kr::test::FrameChip;
using kr::test::ReceivedBlock;

struct DiskCase {
  const char* name;
  const FrameChip* chip;
  bool olderProgram;  // the record names another variant: the program (WL82: always) and a new record
};

void PrintTo(const DiskCase& c, std::ostream* out) {
  *out << c.name;
}

const DiskCase kDiskCases[] = {
    // No program: the chip maker's program flashes these chips, and the record agrees with the
    // entry.
    {"BR25", &kr::test::kFrameChips[1], false},
    // The program as frames, then the record with the new identity.
    {"WL82", &kr::test::kFrameChips[2], true},
};

// The first, a middle and the last frame of every block the run sent.
std::vector<std::pair<std::string, std::size_t>> cutPoints(const std::vector<ReceivedBlock>& blocks,
                                                           std::size_t frames) {
  std::vector<std::pair<std::string, std::size_t>> cuts;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t first = blocks[i].firstFrame;
    const std::size_t end = i + 1 < blocks.size() ? blocks[i + 1].firstFrame : frames;
    const std::string name = "block " + std::to_string(i) + " from frame " + std::to_string(first);
    for (std::size_t n : std::set<std::size_t>{first, (first + end) / 2, end - 1}) cuts.emplace_back(name, n);
  }
  return cuts;
}

// What a run leaves: the flash and the last program that arrived whole.
struct Outcome {
  Bytes flash;
  std::optional<Bytes> program;
};

Outcome outcomeOf(const SimDiskDevice& device) {
  return {device.readFlash(0, device.options().capacity), device.program()};
}

void expectSame(const Outcome& got, const Outcome& want, const std::vector<FlashArea>& areas) {
  kr::test::expectSameFlash(got.flash, want.flash, areas);
  EXPECT_EQ(got.program, want.program);
}

class InterruptedDiskUpdate : public kr::test::DiskRunFixture,
                              public ::testing::WithParamInterface<DiskCase> {
 protected:
  // One device served and listed as a removable drive for the length of a cut.
  struct Served {
    explicit Served(InterruptedDiskUpdate& test, SimDiskDevice::Options options)
        : test_(test), device(std::move(options), &test.hidBackend_) {}
    ~Served() { unplug(); }
    bool plugIn() {
      if (!device.mount(test_.whyNot_)) return false;
      test_.removable_.add(device);
      return true;
    }
    void unplug() {
      KR_Machine_freeSession(test_.machine_);
      test_.removable_.remove(device);
      device.unmount();
    }
    InterruptedDiskUpdate& test_;
    SimDiskDevice device;
  };

  // The main window's title for the device as it is connected now.
  std::u16string title() {
    updater_.refreshStatus();
    return view_.title();
  }

  SimDiskDevice::Options deviceFor(const DiskCase& c, const std::u16string& path) {
    SimDiskDevice::Options options = kr::test::frameDevice(*c.chip, path);
    if (c.olderProgram) options.record->modelVariant += 1;
    return options;
  }
};

TEST_P(InterruptedDiskUpdate, IsMadeWholeByTheNextRun) {
  const DiskCase& c = GetParam();
  kr::test::SampleOptions options = kr::test::entryFor(*c.chip);
  options.voiceSize = 0x6000;
  options.records = 300;
  const std::u16string path = writePackage(kr::test::diskPackage(options));
  const SimDiskDevice::Options device = deviceFor(c, path);

  // The uninterrupted update, and the blocks it sent.
  Outcome whole;
  MainSetting before{}, after{};
  std::u16string titleBefore, titleAfter;
  std::vector<FlashArea> areas;
  std::vector<std::pair<std::string, std::size_t>> cuts;
  {
    Served reference(*this, device);
    if (!reference.plugIn()) GTEST_SKIP() << whyNot_;
    const Bytes flashBefore = outcomeOf(reference.device).flash;
    updater_.scanDisks();
    ASSERT_TRUE(updater_.connected());
    before = machine_->mainSetting;
    titleBefore = title();
    ASSERT_EQ(run(path).resultCode, 0);
    whole = outcomeOf(reference.device);
    ASSERT_NE(whole.flash, flashBefore);
    ASSERT_EQ(whole.program.has_value(), c.olderProgram);
    ASSERT_TRUE(reconnect());
    after = machine_->mainSetting;
    titleAfter = title();
    ASSERT_GE(kr::test::changedVersions(before, after), 3);
    ASSERT_NE(titleAfter, titleBefore);
    areas = kr::test::diskRecordAreas(machine_->mainSetting);
    const auto frames = reference.device.frames();
    cuts = cutPoints(kr::test::receivedBlocks(frames), frames.size());
    ASSERT_GE(cuts.size(), 6u);
  }

  for (const auto& [block, cut] : cuts) {
    SCOPED_TRACE(block + ", gone after " + std::to_string(cut) + " frames");
    Served served(*this, device);
    ASSERT_TRUE(served.plugIn()) << whyNot_;
    updater_.scanDisks();
    ASSERT_TRUE(updater_.connected());
    served.device.vanishAfterFrames(cut);
    if (run(path).resultCode == 0) expectSame(outcomeOf(served.device), whole, areas);

    served.unplug();
    ASSERT_TRUE(served.plugIn()) << whyNot_;
    ASSERT_TRUE(reconnect()) << "the device comes back with a record it can be updated by";
    const auto holdsWhole = [&](const kr::test::VersionedRegion& r) {
      const Bytes left = served.device.readFlash(after.*r.address, after.*r.size);
      return std::equal(left.begin(), left.end(), whole.flash.begin() + after.*r.address);
    };
    kr::test::expectOnlyWholeDataNamesItsNewVersion(before, after, machine_->mainSetting, holdsWhole);
    if (!holdsWhole(kr::test::kGpsRegion)) {
      EXPECT_NE(title(), titleAfter) << "the title names the new data version of partial data";
    }
    EXPECT_EQ(run(path).resultCode, 0);
    expectSame(outcomeOf(served.device), whole, areas);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, InterruptedDiskUpdate, ::testing::ValuesIn(kDiskCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
