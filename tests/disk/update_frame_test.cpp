// The update run of frame devices: what goes through "temp.bin" in which order, the code of each
// step that fails, the update tool's place, and devices whose record gave no addresses.
#include <gtest/gtest.h>

#include "disk/firmware.h"
#include "disk/layout.h"
#include "disk/update.h"
#include "disk_fixture.h"
#include "scratch_dir.h"

namespace {

using namespace kr::test;

// The blob points at the caller's bytes, so they have to live until the run is over.
DataBlob blob(const Bytes& bytes, std::uint32_t scrambledFlag = 0) {
  return DataBlob{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                  scrambledFlag};
}

Bytes blank(std::size_t n) {
  return Bytes(n, 0xFF);
}

// A connected frame device and a plan for it whose blocks the test chooses.
class FrameRun : public testing::Test {
 protected:
  // The plan starts from the record the device was opened with, so a test changes just what it is
  // about. vendor() is called here and not in a constructor, so the override of a derived fixture
  // takes effect. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    writeFrameDevice(root_.path(), frameRecord());
    ASSERT_TRUE(device_.connect(root_.path(), vendor()));
    plan_.newSetting = device_.machine()->mainSetting;
    plan_.modem = device_.machine()->modemSetting;
  }
  virtual std::u16string_view vendor() const { return u"BR25XY37"; }

  // Lays the chosen blocks out as the planner would.
  void layOut(std::uint32_t serverSize = 0x1000, std::uint32_t trackSize = 0x800) {
    // Sets the addresses in the new record from the chosen blocks, so call it after the blobs are
    // filled; a tool address is set by hand afterwards.
    ASSERT_EQ(
        KR_MachineDisk_planLayout(&plan_.newSetting, &plan_, device_.session(), 1, serverSize, trackSize), 0);
  }
  int run() { return KR_MachineDisk_update(&plan_, device_.session()); }
  std::vector<std::uint32_t> addresses(const std::vector<ReadRegion>& regions) {
    std::vector<std::uint32_t> out;
    for (const ReadRegion& r : regions) out.push_back(r.address);
    return out;
  }

  ScratchDir root_;
  OwnTempFolder temp_;
  DiskMachine device_;
  UpdatePlan plan_{};
};

// Runs the same set-up with another vendor string, which selects a chip family whose program may
// be sent as a raw image through "temp.bin".
class Wl82FrameRun : public FrameRun {
  std::u16string_view vendor() const override { return u"WL82AB12"; }
};

TEST_F(Wl82FrameRun, FullRunWritesEveryRegionInOrderThenTheProgram) {
  const Bytes resources = patternBytes(3000, 1), tool = patternBytes(2500, 2),
              display = patternBytes(5000, 3), voice = patternBytes(7000, 4), radar = patternBytes(1500, 5),
              gps = patternBytes(9000, 6), program = patternBytes(1000, 7);
  const Bytes packedDisplay = scrambled(display), packedProgram = scrambled(program);
  plan_.writeResources = plan_.writeTool = plan_.writeDisplay = plan_.writeVoice = plan_.writeRadarMute =
      plan_.writeGps = plan_.resetSettings = 1;
  plan_.writeProgram = KR_PLAN_PROGRAM_ALWAYS;
  plan_.resources = blob(resources);
  plan_.tool = blob(tool);
  plan_.display = blob(packedDisplay, 1);
  plan_.voice = blob(voice);
  plan_.radarMute = blob(radar);
  plan_.gps = blob(gps);
  plan_.program = blob(packedProgram, 1);
  layOut();
  plan_.newSetting.toolAddress = 0x60000;
  const MainSetting& next = plan_.newSetting;
  FrameRecorder recorder(root_.path());
  ASSERT_TRUE(recorder.ready());
  ASSERT_EQ(run(), 0);
  const std::vector<ReadFrame> frames = framesOf(recorder.stop());
  const std::vector<ReadRegion> regions = regionsOf(frames);
  const std::uint32_t current = frameRecord().mainSettingAddress;
  ASSERT_EQ(addresses(regions),
            (std::vector<std::uint32_t>{current, next.serverAddress, next.resourceAddress, 0x60000,
                                        next.displayAddress, next.voiceAddress, next.radarAddress,
                                        next.gpsAddress, frameRecord().settingsAddress, current}));
  for (const ReadRegion& r : regions) EXPECT_TRUE(r.wellFormed) << std::hex << r.address;
  const Bytes sector = mainSector(next, &plan_.modem);
  // The device held none of this data before: every region is new, and the first record names
  // no version until the last one names those of the data written whole.
  MainSetting first = next;
  first.voiceVersion = first.radarVersion = first.gpsVersion = first.displayVersion = 0;
  ASSERT_NE(next.gpsVersion, 0u);
  EXPECT_EQ(regions[0].data, mainSector(first, &plan_.modem))
      << "the record goes first, with the new layout and no data versions yet";
  EXPECT_EQ(regions[1].data, blank(0x1000));
  EXPECT_EQ(regions[2].data, resources);
  EXPECT_EQ(regions[3].data, tool);
  EXPECT_EQ(regions[4].data, display) << "scrambled blocks reach the device plain";
  EXPECT_EQ(regions[5].data, voice);
  EXPECT_EQ(regions[6].data, radar);
  EXPECT_EQ(regions[7].data, gps);

  Bytes settings = blank(KR_SETTINGS_BLOCK_SIZE);
  kr::storeLe32(settings.data(), 265 * 0xFF);
  EXPECT_EQ(regions[8].data, settings);
  EXPECT_EQ(bytesOfFile(root_.file("set.dat")), settings);

  EXPECT_EQ(regions[9].data, sector);
  EXPECT_EQ(bytesOfFile(root_.file("main.dat")), sector) << "the shown record is the new one";

  // The program after the regions: size, data, exclusive-or, of the plain image.
  std::size_t at = frames.size() - 4;
  EXPECT_EQ(frames[at].command, DISK_CMD_PROGRAM_SIZE);
  EXPECT_EQ(be32(frames[at].bytes, 1), 1000u);
  Bytes sent(1000);
  std::memcpy(sent.data(), frames[at + 1].bytes.data() + 1, 510);
  std::memcpy(sent.data() + 510, frames[at + 2].bytes.data() + 1, 490);
  EXPECT_EQ(sent, program);
  EXPECT_EQ(frames[at + 3].command, DISK_CMD_PROGRAM_END);
  const UpdateProgress& progress = device_.machine()->progress;
  EXPECT_EQ(progress.position, progress.total) << "a run that ends well finishes its progress";
  EXPECT_EQ(progress.total, KR_MachineDisk_progressTotal(plan_, KR_DISK_CHIP_WL82));
}

TEST_F(FrameRun, ProgressTotalCountsWhatTheRunWrites) {
  const Bytes boot(100, 0), resources(200, 0), tool(300, 0), display(400, 0), voice(500, 0), radar(600, 0),
      gps(700, 0), program(800, 0);
  plan_.boot = blob(boot);
  plan_.resources = blob(resources);
  plan_.tool = blob(tool);
  plan_.display = blob(display);
  plan_.voice = blob(voice);
  plan_.radarMute = blob(radar);
  plan_.gps = blob(gps);
  plan_.program = blob(program);
  plan_.newSetting.serverSize = 0x2000;
  const auto total = [&](int chip) { return KR_MachineDisk_progressTotal(plan_, chip); };
  // With no option set the blobs do not count: what remains is 4096 plus the server region of
  // 0x2000, 12288 in total.
  EXPECT_EQ(total(KR_DISK_CHIP_BR25), 4096u + 0x2000);
  plan_.writeBoot = plan_.writeResources = plan_.writeTool = plan_.writeDisplay = plan_.writeVoice =
      plan_.writeRadarMute = plan_.writeGps = plan_.writeProgram = plan_.resetSettings = 1;
  // A disk run never writes the boot image: it has no share of the total.
  const std::uint32_t data = 200 + 300 + 400 + 500 + 600 + 700;
  // Two chip families count a fixed size for the program, 0x100000 and 0x7D000, and not the 800
  // bytes of the image; WL82 counts those 800. With 2700 bytes of data its total is 4096 + 8192 +
  // 2700 + 800 + 4096 = 19884.
  EXPECT_EQ(total(KR_DISK_CHIP_AC690X), 4096u + 0x2000 + data + 0x100000 + 4096);
  EXPECT_EQ(total(KR_DISK_CHIP_BR25), 4096u + 0x2000 + data + 0x7D000 + 4096);
  EXPECT_EQ(total(KR_DISK_CHIP_WL82), 4096u + 0x2000 + data + 800 + 4096);
  // The option stays set with an empty blob, so the 300 bytes give way to a sector of 4096 and the
  // total becomes 23680.
  plan_.tool = DataBlob{};
  EXPECT_EQ(total(KR_DISK_CHIP_WL82), 4096u + 0x2000 + data - 300 + 4096 + 800 + 4096)
      << "an empty tool counts as one sector";
}

// "temp.bin" cannot be made (a folder stands there): whatever the run was to write, its first
// step, the record, fails with its code, and "main.dat" keeps showing the record the device has.
// (The codes of the later steps: the frame-device runs of tests/e2e.)
TEST_F(FrameRun, ChannelThatCannotBeMadeFailsTheFirstRecordAndKeepsTheShownOne) {
  const Bytes data = patternBytes(3000, 1);
  struct Case {
    const char* what;
    std::uint32_t UpdatePlan::*option;
    DataBlob UpdatePlan::*block;
  };
  const Case cases[] = {
      {"resources", &UpdatePlan::writeResources, &UpdatePlan::resources},
      {"tool", &UpdatePlan::writeTool, &UpdatePlan::tool},
      {"display", &UpdatePlan::writeDisplay, &UpdatePlan::display},
      {"voice", &UpdatePlan::writeVoice, &UpdatePlan::voice},
      {"radar", &UpdatePlan::writeRadarMute, &UpdatePlan::radarMute},
      {"gps", &UpdatePlan::writeGps, &UpdatePlan::gps},
      {"settings reset", &UpdatePlan::resetSettings, nullptr},
  };
  const std::string shown = readWhole(root_.file("main.dat"));
  fs::create_directory(root_.file("temp.bin"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdatePlan plan{};
    plan.newSetting = device_.machine()->mainSetting;
    // Makes the new record differ from the shown one; otherwise a "main.dat" rewritten too early
    // would look unchanged.
    plan.newSetting.modelVariant += 1;
    plan.*c.option = 1;
    if (c.block != nullptr) plan.*c.block = blob(data);
    ASSERT_EQ(KR_MachineDisk_planLayout(&plan.newSetting, &plan, device_.session(), 1, 0, 0), 0);
    plan.newSetting.toolAddress = 0x60000;
    EXPECT_EQ(KR_MachineDisk_update(&plan, device_.session()), KR_DISK_MAIN_SETTING_FAILED);
    EXPECT_EQ(readWhole(root_.file("main.dat")), shown);
    const UpdateProgress& progress = device_.machine()->progress;
    EXPECT_LT(progress.position, progress.total) << "a failed step leaves the progress unfinished";
  }
}

TEST_F(FrameRun, ProgramResultByChipFamilyBecomesTheRunsResult) {
  struct Case {
    std::u16string vendor;
    Bytes image;
    std::uint32_t scrambledFlag;
    int result;
    std::size_t programFrames;
  };
  Bytes container = patternBytes(700, 1);
  // The magic in the first four bytes turns the pattern into a container, which WL82 refuses. The
  // scrambled copy is refused as well, so the check has to look at the plain bytes.
  kr::storeLe32(container.data(), KR_RECORD_MAGIC);
  const Case cases[] = {
      {u"JL  DEVI", patternBytes(700, 1), 0, KR_DISK_PROGRAM_NOT_RAW, 0},
      {u"BR25XY37", patternBytes(700, 1), 0, KR_DISK_PROGRAM_NOT_RAW, 0},
      {u"WL82AB12", container, 0, KR_DISK_PROGRAM_NOT_RAW, 0},
      {u"WL82AB12", scrambled(container), 1, KR_DISK_PROGRAM_NOT_RAW, 0},
      {u"WL82AB12", patternBytes(700, 1), 0, KR_DISK_PROGRAM_OK, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor.begin(), c.vendor.end()) + " " + std::to_string(c.result));
    ScratchDir root;
    writeFrameDevice(root.path(), frameRecord());
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path(), c.vendor));
    // Set by hand, so that the 0 expected below can come only from the run.
    device.session()->busy = 1;
    UpdatePlan plan{};
    plan.newSetting = device.machine()->mainSetting;
    plan.writeProgram = KR_PLAN_PROGRAM_ALWAYS;
    plan.program = blob(c.image, c.scrambledFlag);
    FrameRecorder recorder(root.path());
    ASSERT_TRUE(recorder.ready());
    EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), c.result);
    const std::vector<ReadFrame> frames = framesOf(recorder.stop());
    std::size_t programFrames = 0;
    for (const ReadFrame& f : frames) {
      // Counts the frames from the size command to the end command. For the accepted image of 700
      // bytes there are four: the size, 510 and 190 bytes of data, and the end. A refused image
      // sends none.
      if (f.command >= DISK_CMD_PROGRAM_SIZE && f.command <= DISK_CMD_PROGRAM_END) ++programFrames;
    }
    EXPECT_EQ(programFrames, c.programFrames);
    EXPECT_EQ(device.session()->busy, 0) << "the program step ends the busy mark";
    // A refused program still completes the progress, unlike a write that fails.
    EXPECT_EQ(device.machine()->progress.position, device.machine()->progress.total);
  }
}

// The disk layout plans no place for the update tool: the device's own place is taken only when
// it is free.
TEST_F(FrameRun, UpdateToolGoesOnlyWhereItOverlapsNothing) {
  const Bytes tool = patternBytes(5000, 2), gps = patternBytes(9000, 6);
  struct Case {
    const char* what;
    std::uint32_t toolAddress;
    bool withTool;
    bool written;
  };
  // The tool of 5000 bytes is longer than a sector, so starting 0x1000 below the client ID it
  // reaches 904 bytes past that address. Without a tool one blank sector is written, and even that
  // may not touch the main setting.
  const Case cases[] = {
      {"no place", 0, true, false},
      {"free place", 0x50000, true, true},
      {"free place, no tool: one blank sector", 0x50000, false, true},
      {"over the client-ID sector", frameRecord().clientIdAddress - 0x1000, true, false},
      {"over the main-setting sector", frameRecord().mainSettingAddress, false, false},
      {"over the GPS region", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdatePlan plan{};
    plan.newSetting = device_.machine()->mainSetting;
    plan.writeTool = 1;
    plan.writeGps = 1;
    if (c.withTool) plan.tool = blob(tool);
    plan.gps = blob(gps);
    ASSERT_EQ(KR_MachineDisk_planLayout(&plan.newSetting, &plan, device_.session(), 1, 0, 0), 0);
    // The GPS address is known only after the layout, so this case gets its tool address here:
    // 0x1000 past the start still lies inside the 9000 bytes.
    plan.newSetting.toolAddress = std::string_view(c.what) == "over the GPS region"
                                      ? plan.newSetting.gpsAddress + 0x1000
                                      : c.toolAddress;
    FrameRecorder recorder(root_.path());
    ASSERT_TRUE(recorder.ready());
    // A tool without a usable place is left out, but the run goes on and ends with 0.
    EXPECT_EQ(KR_MachineDisk_update(&plan, device_.session()), 0);
    const std::vector<ReadRegion> regions = regionsOf(framesOf(recorder.stop()));
    // Removed so that the next case's recorder does not meet the last frames of this one.
    fs::remove(root_.file("temp.bin"));
    std::vector<std::uint32_t> expected = {frameRecord().mainSettingAddress};
    if (c.written) expected.push_back(plan.newSetting.toolAddress);
    expected.push_back(plan.newSetting.gpsAddress);
    expected.push_back(frameRecord().mainSettingAddress);
    EXPECT_EQ(addresses(regions), expected);
    if (c.written) {
      EXPECT_EQ(regions[1].data, c.withTool ? tool : blank(KR_SECTOR_SIZE));
    }
  }
}

TEST_F(FrameRun, DataWithoutAPlaceFailsItsStepAndIsNotWrittenAtZero) {
  const Bytes gps = patternBytes(9000, 6);
  plan_.writeGps = 1;
  plan_.gps = blob(gps);
  ASSERT_EQ(KR_MachineDisk_planLayout(&plan_.newSetting, &plan_, device_.session(), 0, 0, 0), 0);
  ASSERT_EQ(plan_.newSetting.gpsAddress, 0u) << "a record without a track region puts the GPS data at 0";
  FrameRecorder recorder(root_.path());
  ASSERT_TRUE(recorder.ready());
  // The first record is written before the GPS step fails, and the run then stops: the closing
  // record is not written, so one region is left.
  EXPECT_EQ(run(), KR_DISK_GPS_FAILED);
  const std::vector<ReadRegion> regions = regionsOf(framesOf(recorder.stop()));
  EXPECT_EQ(addresses(regions), std::vector<std::uint32_t>{frameRecord().mainSettingAddress});
}

// A frame device whose "main.dat" failed its checks has no known sectors: its plan stops and the
// run writes nothing at all (not the main-setting erase at address 0).
TEST(FrameRunWithoutRecord, NothingIsWrittenAndThePlanStops) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFrameDevice(root.path(), frameRecord());
  // Overwrites the good record before the open, which still succeeds, so the missing record has to
  // be noticed by the steps after it.
  writeTree(root.file("main.dat"), std::string(KR_SECTOR_SIZE, '\x11'));
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  EXPECT_EQ(KR_Machine_planDevice(device.machine()).stopResult, KR_DISK_NO_RECORD);
  UpdatePlan plan{};
  plan.newSetting = device.machine()->mainSetting;
  const Bytes gps = patternBytes(100, 1);
  plan.writeGps = plan.resetSettings = 1;
  plan.gps = blob(gps);
  // The layout still returns 0, so it is the run itself that has to refuse.
  ASSERT_EQ(KR_MachineDisk_planLayout(&plan.newSetting, &plan, device.session(), 1, 0, 0), 0);
  EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), KR_DISK_NO_RECORD);
  EXPECT_FALSE(fs::exists(root.file("temp.bin")));
  EXPECT_EQ(readWhole(root.file("main.dat")), std::string(KR_SECTOR_SIZE, '\x11'));
  // The calls outside a run have to hold back as well: the three return 0 and still no "temp.bin"
  // appears.
  EXPECT_EQ(KR_Machine_writeMainSetting(device.machine(), nullptr), 0);
  EXPECT_EQ(KR_Machine_stampClientName(device.machine()), 0);
  const Bytes settings = blank(KR_SETTINGS_BLOCK_SIZE);
  EXPECT_EQ(KR_Machine_writeSettings(device.machine(), settings.data()), 0);
  EXPECT_FALSE(fs::exists(root.file("temp.bin")));
}

TEST(FrameRunWithoutRecord, RootThatVanishedFailsTheFirstStepTheRecord) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFrameDevice(root.path(), frameRecord());
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  fs::remove_all(root.path());
  UpdatePlan plan{};
  plan.newSetting = device.machine()->mainSetting;
  const Bytes voice = patternBytes(100, 1);
  plan.writeVoice = 1;
  plan.voice = blob(voice);
  ASSERT_EQ(KR_MachineDisk_planLayout(&plan.newSetting, &plan, device.session(), 1, 0, 0), 0);
  // The same loss gives a file device KR_DISK_ROOT_FAILED; a frame device meets it at its first
  // write, the record.
  EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), KR_DISK_MAIN_SETTING_FAILED);
  EXPECT_FALSE(fs::exists(root.path())) << "nothing made the root again";
}

}  // namespace
