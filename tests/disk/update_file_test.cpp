// The update run of file devices: what the root holds afterwards, on plain folders and on a
// mounted exFAT disk, the files a run keeps, and the code of each step that fails.
#include <gtest/gtest.h>

#include <map>

#include "disk/firmware.h"
#include "disk/root_files.h"
#include "disk/update.h"
#include "disk_fixture.h"
#include "mounted_folder.h"
#include "scratch_dir.h"

namespace {

using namespace kr::test;

// Wraps the bytes without copying them, so the container must outlive a plan that holds the blob.
// The const_cast is there because the blob's pointer type is not const. A flag of 1 marks the
// bytes as scrambled.
DataBlob blob(const Bytes& bytes, std::uint32_t scrambledFlag = 0) {
  return DataBlob{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                  scrambledFlag};
}

// Lists the names directly in the folder, subfolders among them, without going deeper. A directory
// iterator gives no fixed order, so the sort is what lets tests compare the result with a
// written-out list.
std::vector<std::string> namesIn(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The blocks behind the plans below; a plan holds pointers into this object, so it must not
// outlive it. The numbers given to dataFile come back as versions when the device is opened: 2002
// from the voice file and 2004 from the GPS file.
struct RunData {
  Bytes tool = patternBytes(3000, 1);
  Bytes display = dataFile(2001, 0, 1500);
  Bytes voice = dataFile(2002, 0, 2500);
  Bytes radar = dataFile(2003, 0, 700);
  Bytes gps = dataFile(1, 2004, 5000);
  // Members are initialised in the order of their declaration, so this one has to stay below
  // voice.
  Bytes packedVoice = scrambled(voice);

  UpdatePlan fullPlan() const {
    UpdatePlan plan{};
    plan.writeTool = plan.writeDisplay = plan.writeVoice = plan.writeRadarMute = plan.writeGps = 1;
    plan.resetSettings = 1;
    plan.tool = blob(tool);
    plan.display = blob(display);
    plan.voice = blob(packedVoice, 1);
    plan.radarMute = blob(radar);
    plan.gps = blob(gps);
    return plan;
  }
  UpdatePlan gpsOnlyPlan() const {
    UpdatePlan plan{};
    plan.writeGps = 1;
    plan.resetSettings = 1;
    plan.gps = blob(gps);
    return plan;
  }
};

// A full run on the device's root: the old files go, the new ones come, and the device opens
// again with the new versions.
void checkFullRun(const fs::path& root) {
  // A settings reset takes "set.dat" from the temporary folder when there is one, so a folder of
  // the test's own keeps a stray file from changing the result.
  OwnTempFolder temp;
  writeFileDevice(root);
  writeTree(root / "old.txt", "left over");
  writeTree(root / "sub" / "deeper.bin", "x");
  DiskMachine device;
  ASSERT_TRUE(device.connect(root));
  const RunData data;
  UpdatePlan plan = data.fullPlan();
  ASSERT_EQ(KR_MachineDisk_update(&plan, device.session()), 0);
  // The list is exact, so it also proves that "old.txt" and "sub" are gone and that no work file
  // stays behind.
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"Veltrix.exe", "data.dat", "oled.dat", "radar.dat",
                                                     "set.dat", "upbuf.dat", "voice.dat"}));
  EXPECT_EQ(readWhole(root / "upbuf.dat"), std::string(5, '\xFF'));
  EXPECT_EQ(readWhole(root / "set.dat"), std::string(KR_SETTINGS_BLOCK_SIZE, '\xFF'))
      << "the settings reset reaches the root";
  EXPECT_EQ(bytesOfFile(root / "Veltrix.exe"), data.tool);
  EXPECT_EQ(bytesOfFile(root / "oled.dat"), data.display);
  EXPECT_EQ(bytesOfFile(root / "voice.dat"), data.voice) << "written plain";
  EXPECT_EQ(bytesOfFile(root / "radar.dat"), data.radar);
  EXPECT_EQ(bytesOfFile(root / "data.dat"), data.gps);
  const UpdateProgress& progress = device.machine()->progress;
  EXPECT_EQ(progress.position, progress.total);

  // Opening the root with a second machine reads the versions from the new files instead of values
  // the first one still holds.
  DiskMachine again;
  ASSERT_TRUE(again.connect(root)) << "every information file is there for the next open";
  EXPECT_EQ(again.machine()->mainSetting.voiceVersion, 2002u);
  EXPECT_EQ(again.machine()->mainSetting.gpsVersion, 2004u);
}

TEST(FileRun, FullRunReplacesTheRootsFilesOnAPlainFolder) {
  ScratchDir root;
  checkFullRun(root.path());
  EXPECT_TRUE(fs::is_directory(root.path())) << "the root itself stays";
}

TEST(FileRun, FullRunReplacesTheRootsFilesOnExfat) {
  MountedFolder disk;
  if (!disk.mountExfat(8 * 1024 * 1024)) GTEST_SKIP() << disk.whyNot();
  checkFullRun(disk.path());
}

// A GPS-only run rewrites only "data.dat": the other data files and the tool stay, or the
// device could not be opened again.
TEST(FileRun, GpsOnlyRunKeepsTheFilesItDoesNotRewrite) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFileDevice(root.path());
  // The upper-case name differs from the "Veltrix.exe" a full run writes, so the tool must be
  // recognised in either spelling. "notes.txt" is no device file and has to go.
  writeTree(root.file("VELTRIX.EXE"), "old tool");
  writeTree(root.file("notes.txt"), "x");
  const std::string oldVoice = readWhole(root.file("voice.dat"));
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  const RunData data;
  UpdatePlan plan = data.gpsOnlyPlan();
  ASSERT_EQ(KR_MachineDisk_update(&plan, device.session()), 0);
  EXPECT_EQ(namesIn(root.path()),
            (std::vector<std::string>{"VELTRIX.EXE", "data.dat", "oled.dat", "radar.dat", "set.dat",
                                      "upbuf.dat", "voice.dat"}));
  EXPECT_EQ(readWhole(root.file("voice.dat")), oldVoice);
  EXPECT_EQ(readWhole(root.file("VELTRIX.EXE")), "old tool");
  EXPECT_EQ(bytesOfFile(root.file("data.dat")), data.gps);
  DiskMachine again;
  EXPECT_TRUE(again.connect(root.path()));
}

TEST(FileRun, SettingsWorkFileIsCopiedWhenThereIsOne) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFileDevice(root.path());
  const Bytes settings = checkedSettings(0x41424344, 3, 0);
  // Placed before the run, because the reset copies this file to the root; without it the root
  // would get a block of 0xFF bytes, as in the full run.
  writeTree(temp.file("set.dat"), text(settings));
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  const RunData data;
  UpdatePlan plan = data.gpsOnlyPlan();
  ASSERT_EQ(KR_MachineDisk_update(&plan, device.session()), 0);
  EXPECT_EQ(bytesOfFile(root.file("set.dat")), settings);
  EXPECT_EQ(bytesOfFile(temp.file("upbuf.dat")), Bytes(5, 0xFF));
}

// A disk that fills up half-way through a file: the step fails with its code.
TEST(FileRun, EachFileThatCannotBeWrittenGivesItsCode) {
  const RunData data;
  struct Case {
    const char* what;
    std::uint32_t UpdatePlan::*option;
    DataBlob UpdatePlan::*block;
    int code;
  };
  // Tool and display share one code, and voice, radar and GPS share another, so the code names the
  // group and not the file.
  const Case cases[] = {
      {"tool", &UpdatePlan::writeTool, &UpdatePlan::tool, KR_DISK_TOOL_FAILED},
      {"display", &UpdatePlan::writeDisplay, &UpdatePlan::display, KR_DISK_TOOL_FAILED},
      {"voice", &UpdatePlan::writeVoice, &UpdatePlan::voice, KR_DISK_DATA_FAILED},
      {"radar", &UpdatePlan::writeRadarMute, &UpdatePlan::radarMute, KR_DISK_DATA_FAILED},
      {"gps", &UpdatePlan::writeGps, &UpdatePlan::gps, KR_DISK_DATA_FAILED},
  };
  const Bytes block = patternBytes(64 * 1024, 1);  // more than the disk holds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MountedFolder disk;
    if (!disk.mountTmpfs(48 * 1024)) GTEST_SKIP() << disk.whyNot();
    OwnTempFolder temp;
    writeFileDevice(disk.path());
    DiskMachine device;
    ASSERT_TRUE(device.connect(disk.path()));
    UpdatePlan plan{};
    plan.*c.option = 1;
    plan.*c.block = blob(block);
    EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), c.code) << "a full disk fails the step";
  }
}

// Pulling the cable part way through a file device's run, imitated by a disk that fills up at
// every page of the run in turn, then the same run again on a disk with room: the device opens
// again after the cut, no file under a device name is ever a part of one, and the second run
// leaves the root exactly as an uninterrupted run does.
TEST(FileRun, RunCutOffAnywhereIsMadeWholeByTheNextRun) {
  // tmpfs hands out space in whole pages, so a disk one page larger moves the cut to the next
  // possible place.
  constexpr std::size_t kPage = 4096;
  struct Blocks {
    Bytes tool = patternBytes(9000, 1);
    Bytes display = dataFile(2001, 0, 13000);
    Bytes voice = dataFile(2002, 0, 10000);
    Bytes radar = dataFile(2003, 0, 7000);
    Bytes gps = dataFile(1, 2004, 15000);
  } const b;
  const auto plan = [&] {
    UpdatePlan p{};
    p.writeTool = p.writeDisplay = p.writeVoice = p.writeRadarMute = p.writeGps = 1;
    p.tool = blob(b.tool);
    p.display = blob(b.display);
    p.voice = blob(b.voice);
    p.radarMute = blob(b.radar);
    p.gps = blob(b.gps);
    return p;
  };
  const auto contents = [](const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const std::string& name : namesIn(root)) files[name] = readWhole(root / name);
    return files;
  };
  // Opens the device anew for each run, as after plugging it in again. The -100 for a failed open
  // is not 0, so a first run that cannot open counts as cut and the checks for cut runs still
  // apply.
  const auto runOn = [&](const fs::path& root) {
    DiskMachine device;
    if (!device.connect(root)) return -100;
    UpdatePlan p = plan();
    return KR_MachineDisk_update(&p, device.session());
  };

  // The root after and before an uninterrupted run, taken on a plain folder; the files found on
  // the small disks below are compared with both.
  std::map<std::string, std::string> reference;
  std::map<std::string, std::string> before;
  {
    ScratchDir root;
    OwnTempFolder temp;
    writeFileDevice(root.path());
    before = contents(root.path());
    ASSERT_EQ(runOn(root.path()), 0);
    reference = contents(root.path());
  }
  const std::size_t pagesBefore = before.size();
  std::size_t pagesAfter = 1;  // the work file
  // Rounds each file up to whole pages: the 9000-byte tool gives (9000 + 4095) / 4096 = 3.
  for (const auto& [name, bytes] : reference) pagesAfter += (bytes.size() + kPage - 1) / kPage;

  int cutRuns = 0;
  // Starts with one page for each of the old files and ends with room for the old files, the new
  // ones and the work file together, so the cut moves from the start of the run towards its end.
  for (std::size_t pages = pagesBefore; pages <= pagesAfter + pagesBefore; ++pages) {
    SCOPED_TRACE("disk of " + std::to_string(pages) + " pages");
    MountedFolder disk;
    if (!disk.mountTmpfs(pages * kPage)) GTEST_SKIP() << disk.whyNot();
    OwnTempFolder temp;
    writeFileDevice(disk.path());
    const int first = runOn(disk.path());
    const auto cut = contents(disk.path());
    if (first != 0) {
      ++cutRuns;
      for (const auto& [name, bytes] : cut) {
        // The work file is the one name that may hold an unfinished file.
        if (name == "update.tmp") continue;
        // Old and new contents both count as whole. A name that is missing is not looked at here;
        // the reopening below fails if the device needs it.
        const bool whole = (reference.count(name) != 0 && reference.at(name) == bytes) ||
                           (before.count(name) != 0 && before.at(name) == bytes);
        EXPECT_TRUE(whole) << name << " is only a part of a file";
      }
      DiskMachine reopened;
      EXPECT_TRUE(reopened.connect(disk.path())) << "the device opens again after the cut";
    }
    // The files left by the cut stay on the disk while it grows, so the second run starts from
    // them, a leftover work file included.
    ASSERT_TRUE(disk.resizeTmpfs(4 * pagesAfter * kPage));
    EXPECT_EQ(runOn(disk.path()), 0);
    EXPECT_EQ(contents(disk.path()), reference);
  }
  // Without this count the test would pass even if no disk size ever cut a run.
  EXPECT_GT(cutRuns, 10) << "the disk sizes cut the run at many places";
}

TEST(FileRun, RootThatCannotBePreparedGivesMinusThree) {
  const RunData data;
  {
    SCOPED_TRACE("root vanished");
    ScratchDir root;
    OwnTempFolder temp;
    writeFileDevice(root.path());
    DiskMachine device;
    ASSERT_TRUE(device.connect(root.path()));
    // The root goes after the open, so the session still holds a path that leads nowhere; the run
    // must report that and not create the folder.
    fs::remove_all(root.path());
    UpdatePlan plan = data.fullPlan();
    EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), KR_DISK_ROOT_FAILED);
    EXPECT_FALSE(fs::exists(root.path()));
  }
  {
    SCOPED_TRACE("read-only root");
    ScratchDir source;
    writeFileDevice(source.path());
    MountedFolder readOnly;
    if (!readOnly.mountReadOnly(source.path())) GTEST_SKIP() << readOnly.whyNot();
    OwnTempFolder temp;
    DiskMachine device;
    ASSERT_TRUE(device.connect(readOnly.path()));
    UpdatePlan plan = data.fullPlan();
    EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), KR_DISK_ROOT_FAILED);
    EXPECT_EQ(namesIn(source.path()).size(), 6u) << "nothing was lost";
  }
  {
    SCOPED_TRACE("no folder");
    DiskMachine device;
    MachineDisk* session = KR_MachineDisk_new(device.machine());
    ASSERT_EQ(KR_MachineDisk_open(session, u"BR25XY37", nullptr), 1);
    session->frameMode = 0;
    UpdatePlan plan = data.fullPlan();
    EXPECT_EQ(KR_MachineDisk_update(&plan, session), KR_DISK_ROOT_FAILED);
    KR_MachineDisk_free(session);
  }
}

TEST(FileRun, ProgramOfTheChipFamilyFollowsTheFiles) {
  ScratchDir root;
  OwnTempFolder temp;
  writeFileDevice(root.path());
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path(), u"JL  DEVI"));
  const RunData data;
  UpdatePlan plan = data.gpsOnlyPlan();
  const Bytes image = patternBytes(900, 3);
  // The program step comes last: the run returns its refusal, yet the GPS file is already on the
  // root.
  plan.writeProgram = KR_PLAN_PROGRAM_ALWAYS;
  plan.program = blob(image);
  // A raw image is no container for the chip maker's program: refused with 2.
  EXPECT_EQ(KR_MachineDisk_update(&plan, device.session()), KR_DISK_PROGRAM_NOT_RAW);
  EXPECT_EQ(bytesOfFile(root.file("data.dat")), data.gps) << "the files were written before";
}

TEST(FileWrite, WritesPiecesAndCountsThem) {
  ScratchDir root;
  writeFileDevice(root.path());
  DiskMachine device;
  ASSERT_TRUE(device.connect(root.path()));
  device.countProgress();
  const Bytes plain = patternBytes(1300, 5);
  const Bytes packed = scrambled(plain);
  const std::u16string path = root.wide("x.dat");
  // Returns 1 for success and 0 for failure, unlike the update run, where 0 is success. The
  // scrambled input comes out plain, and the progress grows by the 1300 bytes written.
  ASSERT_EQ(KR_MachineDisk_writeFile(packed.data(), device.session(), path.c_str(), 1300, 1), 1);
  EXPECT_EQ(bytesOfFile(root.file("x.dat")), plain);
  EXPECT_EQ(device.progressPosition(), 1300u);
  const std::u16string nowhere = root.wide("missing/x.dat");
  EXPECT_EQ(KR_MachineDisk_writeFile(plain.data(), device.session(), nowhere.c_str(), 1300, 0), 0);
}

TEST(TempFiles, CleaningDeletesTheFourWorkFiles) {
  OwnTempFolder temp;
  // Two of the six must survive: "upbuf.dat", though an update run makes it in this folder as
  // well, and a file the cleaning does not know.
  for (const char* name : {"main.dat", "set.dat", "apn.dat", "tool.exe", "upbuf.dat", "other.bin"}) {
    writeTree(temp.file(name), "x");
  }
  KR_MachineDisk_cleanTempFiles();
  EXPECT_EQ(namesIn(temp.file("")), (std::vector<std::string>{"other.bin", "upbuf.dat"}));
}

}  // namespace
