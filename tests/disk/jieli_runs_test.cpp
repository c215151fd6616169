// The BR25 and AC690X flashing runs with the stand-in flashing program under the Windows runner:
// every result code, the marker rules, the download-mode wait, the progress timer, the flashing
// lock, the trust rule and the leftovers of an earlier run.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "disk/firmware.h"
#include "disk/jieli/flashing_lock.h"
#include "disk/jieli/runs_internal.h"
#include "disk/link.h"
#include "foundation/dir.h"
#include "jieli_run_fixture.h"
#include "kr_settings.h"
#include "wait_until.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

enum class Image { flasher, withoutProgram, emptyProgram, notContainer, none };

Bytes imageOf(Image kind, JlFamily family) {
  std::vector<ContainerFile> files = familyFiles(family);
  switch (kind) {
    case Image::flasher:
      return flasherContainer(family);
    case Image::withoutProgram:
      return containerOf(files);
    case Image::emptyProgram:
      files.push_back({"isd_download.exe", {}});
      return containerOf(files);
    case Image::notContainer:
      return bytesOfText("a raw program image, no container");
    case Image::none:
      return {};
  }
  return {};
}

struct RunCase {
  const char* what;
  JlFamily family;
  Image image;
  std::string scenario;
  int result;
  int starts;    // how often the program was started
  bool flashed;  // the device holds the container's program afterwards
  bool finishCalled;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.what;
}

const RunCase kRuns[] = {
    {"BR25 success", JlFamily::br25, Image::flasher, "", KR_JL_OK, 1, true, true},
    {"BR25 nonzero exit", JlFamily::br25, Image::flasher, "exit=1", KR_JL_NOT_RUN, 1, false, false},
    {"BR25 success text later in a line", JlFamily::br25, Image::flasher, "output=chatter,gbk-late",
     KR_JL_NO_MARKER, 1, false, false},
    {"BR25 with the AC690X text", JlFamily::br25, Image::flasher, "output=complete", KR_JL_NO_MARKER, 1,
     false, false},
    {"BR25 offline before success", JlFamily::br25, Image::flasher, "output=offline,gbk-start",
     KR_JL_DEVICE_OFFLINE, 1, false, false},
    {"BR25 no output", JlFamily::br25, Image::flasher, "output=nothing", KR_JL_NO_MARKER, 1, false, false},
    {"BR25 container without the program", JlFamily::br25, Image::withoutProgram, "", KR_JL_PROGRAM_MISSING,
     0, false, true},
    {"BR25 program of size 0", JlFamily::br25, Image::emptyProgram, "", KR_JL_PROGRAM_MISSING, 0, false,
     true},
    {"BR25 no container", JlFamily::br25, Image::notContainer, "", KR_JL_NOT_CONTAINER, 0, false, false},
    {"BR25 no image", JlFamily::br25, Image::none, "", KR_JL_NO_IMAGE, 0, false, false},
    {"AC690X success", JlFamily::ac690x, Image::flasher, "", KR_JL_OK, 1, true, true},
    {"AC690X success text anywhere", JlFamily::ac690x, Image::flasher, "output=chatter,complete,chatter",
     KR_JL_OK, 1, true, true},
    {"AC690X second line after a failed first", JlFamily::ac690x, Image::flasher, "exit=1,0", KR_JL_OK, 2,
     true, true},
    {"AC690X both lines fail", JlFamily::ac690x, Image::flasher, "exit=1,1", KR_JL_NOT_RUN, 2, false, false},
    {"AC690X with the BR25 text", JlFamily::ac690x, Image::flasher, "output=gbk-start", KR_JL_NO_MARKER, 1,
     false, false},
    {"AC690X offline before success", JlFamily::ac690x, Image::flasher, "output=offline,complete",
     KR_JL_DEVICE_OFFLINE, 1, false, false},
    {"AC690X container without the program", JlFamily::ac690x, Image::withoutProgram, "",
     KR_JL_PROGRAM_MISSING, 0, false, true},
    {"AC690X no container", JlFamily::ac690x, Image::notContainer, "", KR_JL_NOT_CONTAINER, 0, false, false},
    {"AC690X no image", JlFamily::ac690x, Image::none, "", KR_JL_NO_IMAGE, 0, false, false},
};

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.what; *p != 0; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

std::string programOf(JlFamily family) {
  return family == JlFamily::br25 ? "app.bin" : "sdk.app";
}

std::string firstLineOf(JlFamily family) {
  return narrow(family == JlFamily::br25 ? KR_JL_BR25_COMMAND : KR_JL_AC690X_COMMAND_KEY);
}

class JieliRun : public testing::TestWithParam<RunCase> {};

TEST_P(JieliRun, EndsWithItsCodeAndFlashesOnlyOnSuccess) {
  const RunCase& c = GetParam();
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(c.family));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario(c.scenario, device.port());
  UpdatePlan plan{};
  std::array<char16_t, KR_PATH_CAPACITY> log{};

  EXPECT_EQ(runFamily(c.family, imageOf(c.image, c.family), device.session(), &plan, log.data()), c.result);

  const std::vector<std::string> starts = scenario.starts();
  ASSERT_EQ(starts.size(), static_cast<std::size_t>(c.starts));
  if (!starts.empty()) {
    EXPECT_EQ(starts.front(), firstLineOf(c.family)) << "blank for blank";
  }
  if (starts.size() == 2) {
    EXPECT_EQ(starts[1], narrow(KR_JL_AC690X_COMMAND));
  }
  const auto delivered = device.sim().downloadedFiles();
  EXPECT_EQ(device.sim().downloads(), c.flashed ? 1 : 0);
  if (c.flashed) {
    const ContainerFile program = familyFiles(c.family)[1];
    ASSERT_EQ(program.name, programOf(c.family));
    EXPECT_EQ(delivered.at(program.name), program.bytes);
    EXPECT_EQ(device.sim().readFlash(0, program.bytes.size()), program.bytes);
  }
  // An AC690X device that left for its download mode comes back only with a new program.
  const bool left = c.family == JlFamily::ac690x && c.image != Image::notContainer && c.image != Image::none;
  EXPECT_EQ(device.sim().present(), !left || c.flashed);
  EXPECT_EQ(device.finish().count(), c.finishCalled ? 1 : 0);
  if (c.finishCalled) {
    EXPECT_EQ(device.finish().lastPlan(), &plan);
  }
  EXPECT_EQ(device.session()->busy.load(), 0);
  if (c.starts > 0) {
    // The saved output is what the program printed, shown to the user when the run failed.
    const fs::path saved(std::u16string(log.data()));
    EXPECT_EQ(saved.filename(), "download_info.txt");
    EXPECT_TRUE(fs::exists(saved));
    if (c.result != KR_JL_OK) {
      EXPECT_TRUE(waitUntil([&] { return scenario.shown() == saved.string() + "\n"; })) << scenario.shown();
    }
  }
  if (c.result == KR_JL_OK || c.starts == 0) {
    EXPECT_EQ(scenario.shown(), "") << "no output to show";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JieliRun, testing::ValuesIn(kRuns), caseName<RunCase>);

// The run's end goes to the owner of the Machine whose device was flashed, not to every owner in
// the process: another Machine's owner, watching at the same time, hears nothing.
TEST(JieliRunEnd, ReachesTheOwnerOfTheFlashedDevicesMachineOnly) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::br25));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Machine* other = KR_Machine_new();
  const FinishCalls otherOwner(other);
  Scenario scenario("", device.port());
  UpdatePlan plan{};
  EXPECT_EQ(runFamily(JlFamily::br25, flasherContainer(JlFamily::br25), device.session(), &plan), KR_JL_OK);
  EXPECT_EQ(device.finish().count(), 1);
  EXPECT_EQ(device.finish().lastPlan(), &plan);
  EXPECT_EQ(otherOwner.count(), 0);
  KR_Machine_free(other);
}

// ---- the download mode ----

TEST(JieliDownloadMode, AnAc690xDeviceThatStaysFailsAfterItsRoundsAndTheProgramNeverStarts) {
  OwnTempFolder temp;
  JlTimings timings = shortTimings();
  ShortWaits waits(timings);
  JlDevice device(vendorOf(JlFamily::ac690x));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  device.sim().stayOnDownloadCommand();
  Scenario scenario("", device.port());
  const std::uint32_t before = device.progress();
  UpdatePlan plan{};

  EXPECT_EQ(runFamily(JlFamily::ac690x, flasherContainer(JlFamily::ac690x), device.session(), &plan),
            KR_JL_NO_DOWNLOAD_MODE);

  EXPECT_TRUE(scenario.starts().empty());
  EXPECT_EQ(device.sim().count(DISK_CMD_DOWNLOAD_MODE), 1);
  EXPECT_EQ(device.finish().count(), 1);
  // Every round that found the device advanced the progress by a ten-thousandth of the total;
  // the frame and the timer's ticks add to it.
  EXPECT_GE(device.progress() - before,
            timings.leaveRounds * (JlDevice::kProgressTotal / 10000) + KR_DISK_FRAME_SIZE);
}

TEST(JieliDownloadMode, AnAc690xDeviceLeavesOnTheCommandAndTheWaitEndsAtOnce) {
  OwnTempFolder temp;
  JlTimings timings = shortTimings();
  timings.leaveRounds = 1;  // the device must be gone at the first look
  ShortWaits waits(timings);
  JlDevice device(vendorOf(JlFamily::ac690x));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  EXPECT_EQ(KR_Jl_enterDownloadMode(device.session()), 1);
  EXPECT_EQ(device.sim().departure(), sim::DiskDeparture::downloadMode);
  const auto frames = device.sim().frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].command, DISK_CMD_DOWNLOAD_MODE);
  EXPECT_TRUE(frames[0].taken);
}

TEST(JieliDownloadMode, AnAc690xFileDeviceLeavesOnTheCommandInUpbufAndComesBackFlashed) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::ac690x), true);
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  ASSERT_EQ(device.session()->frameMode, 0) << "a file device";
  Scenario scenario("", device.port());
  UpdatePlan plan{};
  EXPECT_EQ(runFamily(JlFamily::ac690x, flasherContainer(JlFamily::ac690x), device.session(), &plan),
            KR_JL_OK);
  EXPECT_EQ(device.sim().frames().size(), 0u) << "no frame channel on a file device";
  EXPECT_EQ(device.sim().downloads(), 1);
  EXPECT_TRUE(device.sim().present());
  // What the device took from "upbuf.dat" is the download-mode command.
  const std::string upbuf = readWhole(fs::path(device.sim().root()) / "upbuf.dat");
  EXPECT_EQ(upbuf, std::string(settings::kAc690xDownloadCmd.begin(), settings::kAc690xDownloadCmd.end()));
  EXPECT_EQ(device.finish().count(), 1);
}

TEST(JieliDownloadMode, ARefusedCommandFrameFailsWithoutWaiting) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::ac690x));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  device.sim().refuseFrame(sim::FrameRefusal::writeError);
  EXPECT_EQ(KR_Jl_enterDownloadMode(device.session()), 0);
  EXPECT_TRUE(device.sim().present());
}

// ---- the progress timer ----

TEST(JieliProgress, AdvancesWhileTheProgramRunsAndStopsWithTheRun) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::br25));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("", device.port());
  const Bytes image = flasherContainer(JlFamily::br25);
  const std::uint32_t before = device.progress();
  UpdatePlan plan{};
  ASSERT_EQ(runFamily(JlFamily::br25, image, device.session(), &plan), KR_JL_OK);
  const std::uint32_t after = device.progress();
  // Starting the runner takes far longer than a tick: several ticks of a hundredth each.
  EXPECT_GE(after - before, 2 * (image.size() / 100));
  EXPECT_EQ((after - before) % (image.size() / 100), 0u) << "only the timer moved it";
  // Once a timer of the same period has ticked a few times, nothing has moved it any more.
  UpdateProgress witness{};
  KR_Progress_start(&witness, 0xFFFFFF00u);
  kr::jieli::ProgressTimer clock(&witness, shortTimings().br25TickMs, 100);
  ASSERT_TRUE(waitUntil([&] { return clock.withProgress([&] { return witness.position >= 3; }); }));
  EXPECT_EQ(device.progress(), after);
}

// ---- the flashing lock ----

TEST(JieliLock, AWl82FrameWriteWaitsForARunningFlashingProgram) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice br25(vendorOf(JlFamily::br25));
  JlDevice wl82("WL82AB12");
  std::string whyNot;
  if (!br25.start(whyNot) || !wl82.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("", br25.port());
  const Bytes image = flasherContainer(JlFamily::br25);
  std::atomic<int> deliveriesSeenByFrameWrite{-1};
  UpdatePlan plan{};
  std::thread run([&] { EXPECT_EQ(runFamily(JlFamily::br25, image, br25.session(), &plan), KR_JL_OK); });
  // Once the program has started, the frame write can only run after the whole program run: by
  // then the program has delivered its files.
  while (scenario.starts().empty()) std::this_thread::yield();
  const Bytes program = bytesOfText("wl82 program image");
  std::thread frames([&] {
    EXPECT_EQ(KR_Disk_writeProgramFrames(program.data(), wl82.session(),
                                         static_cast<std::uint32_t>(program.size())),
              KR_DISK_PROGRAM_OK);
    deliveriesSeenByFrameWrite = br25.sim().downloads();
  });
  run.join();
  frames.join();
  EXPECT_EQ(deliveriesSeenByFrameWrite.load(), 1) << "the frame write ran while the flashing program did";
  EXPECT_EQ(wl82.sim().program(), program);
}

// ---- trust ----

class JieliTrust : public testing::TestWithParam<JlFamily> {};

TEST_P(JieliTrust, AnUntrustedProgramWithoutConsentIsRefusedAndNeverStarts) {
  const JlFamily family = GetParam();
  OwnTempFolder temp;
  ShortWaits waits;
  ToldMessages told;
  JlDevice device(vendorOf(family));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  device.setConsent(false);
  Scenario scenario("", device.port());
  UpdatePlan plan{};
  EXPECT_EQ(runFamily(family, flasherContainer(family), device.session(), &plan), KR_JL_NOT_RUN);
  EXPECT_TRUE(scenario.starts().empty());
  EXPECT_EQ(device.sim().downloads(), 0);
  ASSERT_EQ(device.asked().size(), 1u);
  EXPECT_EQ(device.asked()[0].name, u"isd_download.exe");
  EXPECT_EQ(device.asked()[0].size, standInBytes().size());
  const auto texts = told.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(u"not run"), std::u16string::npos);
  // An AC690X device is asked about before it is sent away: it stays on the disk.
  EXPECT_EQ(device.sim().count(DISK_CMD_DOWNLOAD_MODE), 0);
  EXPECT_TRUE(device.sim().present());
  EXPECT_EQ(device.session()->busy.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, JieliTrust, testing::Values(JlFamily::br25, JlFamily::ac690x),
                         [](const testing::TestParamInfo<JlFamily>& param) {
                           return std::string(param.param == JlFamily::br25 ? "BR25" : "AC690X");
                         });

TEST(JieliConsent, AConsentedProgramRunsAndTheUserIsAskedOncePerRun) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::ac690x));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("exit=1,0", device.port());  // both command lines run
  UpdatePlan plan{};
  EXPECT_EQ(runFamily(JlFamily::ac690x, flasherContainer(JlFamily::ac690x), device.session(), &plan),
            KR_JL_OK);
  EXPECT_EQ(device.asked().size(), 1u);
  EXPECT_EQ(device.sim().downloads(), 1);
}

// ---- what an earlier run left ----

TEST(JieliLeftovers, AnEarlierPackagesProgramIsNeverRunFromTheWorkingFolder) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::br25));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("", device.port());
  UpdatePlan plan{};
  // The first package brings the program, the second does not.
  ASSERT_EQ(runFamily(JlFamily::br25, flasherContainer(JlFamily::br25), device.session(), &plan), KR_JL_OK);
  writeTree(temp.file("GpsUpdateEx") / "stray.bin", "left by someone");
  EXPECT_EQ(runFamily(JlFamily::br25, containerOf(br25Files()), device.session(), &plan),
            KR_JL_PROGRAM_MISSING);
  EXPECT_EQ(scenario.starts().size(), 1u);
  EXPECT_FALSE(fs::exists(temp.file("GpsUpdateEx") / "stray.bin"));
  EXPECT_FALSE(fs::exists(temp.file("GpsUpdateEx") / "isd_download.exe"));
}

TEST(JieliLeftovers, TheAc690xKeyIsPreparedAgainAfterTheFolderWasEmptied) {
  OwnTempFolder temp;
  ShortWaits waits;
  JlDevice device(vendorOf(JlFamily::ac690x));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("", device.port());
  writeTree(temp.file("GpsUpdate") / "AC690X.key", "a stale key");
  UpdatePlan plan{};
  ASSERT_EQ(runFamily(JlFamily::ac690x, flasherContainer(JlFamily::ac690x), device.session(), &plan),
            KR_JL_OK);
  EXPECT_EQ(readWhole(temp.file("GpsUpdate") / "AC690X.key"), settings::kAc690xKey);
  // The stand-in found the key file that its first command line names.
  ASSERT_EQ(scenario.starts().size(), 1u);
}

TEST(JieliLeftovers, AHangingProgramHoldsTheLockUntilItIsEndedAfterTheLimit) {
  OwnTempFolder temp;
  JlTimings timings = shortTimings();
  timings.programLimitMs = 2000;
  ShortWaits waits(timings);
  ToldMessages told;
  JlDevice device(vendorOf(JlFamily::br25));
  std::string whyNot;
  if (!device.start(whyNot)) GTEST_SKIP() << whyNot;
  Scenario scenario("hang=1", device.port());
  UpdatePlan plan{};
  std::atomic<int> result{-1};
  std::thread run(
      [&] { result = runFamily(JlFamily::br25, flasherContainer(JlFamily::br25), device.session(), &plan); });
  while (scenario.starts().empty() && result < 0) std::this_thread::yield();
  // The program hangs: the run holds the flashing lock meanwhile.
  const bool lockFree = kr::device::jieliFlashingLock().try_lock();
  if (lockFree) kr::device::jieliFlashingLock().unlock();
  EXPECT_FALSE(lockFree);
  run.join();
  EXPECT_EQ(result.load(), KR_JL_NOT_RUN);
  const auto texts = told.texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find(u"was ended"), std::u16string::npos);
  EXPECT_TRUE(kr::device::jieliFlashingLock().try_lock()) << "released once the program was ended";
  kr::device::jieliFlashingLock().unlock();
}

}  // namespace
}  // namespace kr::test
