// The frame channel: frames as the device reads them from "temp.bin", regions of frames, the
// reopen that keeps "temp.bin" short, the finish command and the program frames.
#include <gtest/gtest.h>

#include <thread>

#include "disk/firmware.h"
#include "disk/jieli/flashing_lock.h"
#include "disk_fixture.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "mounted_folder.h"
#include "scratch_dir.h"

namespace {

using namespace kr::test;

// Sends frames, regions, the finish command and program images through the channel of a connected
// frame device and compares what arrives in "temp.bin" byte by byte. SetUp builds the device's
// folder and connects to it; a test then hands session() to a writing function and takes the file
// apart with frames() and regionsOf(). A long region empties the file on its way, so frames()
// shows what came since the last opening. A test that wants the whole stream puts a FrameRecorder
// in place before it writes. The tests that need a full disk or exFAT build a second device on a
// mounted folder.
class FrameChannel : public testing::Test {
 protected:
  // The progress count starts after the connect, so that the positions the tests compare come from
  // the channel's frames alone. A failed connect ends the test here: GoogleTest skips the body
  // after a fatal failure in SetUp, and the bodies use session() without checking it.
  void SetUp() override {
    writeFrameDevice(root_.path(), frameRecord());
    ASSERT_TRUE(device_.connect(root_.path(), u"WL82AB12"));
    device_.countProgress();
  }
  MachineDisk* session() { return device_.session(); }
  // For a plain "temp.bin" only. While a FrameRecorder's pipe stands in its place, the bytes come
  // from the recorder's stop().
  std::vector<ReadFrame> frames() { return framesOf(bytesOfFile(root_.file("temp.bin"))); }

  // Declared before device_, so that it is destroyed after it and the folder outlasts the session
  // connected to it.
  ScratchDir root_;
  DiskMachine device_;
};

TEST_F(FrameChannel, FrameCarriesCommandDataZerosAndCheckByte) {
  const Bytes data = {0x10, 0x20, 0x30};
  kr::StreamPtr file(kr::disk::openFrameFile(*session()));
  ASSERT_NE(file, nullptr);
  // Starts at a value other than zero to show that sendFrame carries on a caller's running
  // exclusive-or instead of starting one. It takes in the data bytes only, while the frame's own
  // check byte takes in the command as well.
  std::uint8_t runningXor = 0x01;
  EXPECT_EQ(KR_MachineDisk_sendFrame(DISK_CMD_REGION_DATA, data.data(), session(), file.get(), data.size(),
                                     &runningXor),
            3u);
  EXPECT_EQ(runningXor, 0x01 ^ 0x10 ^ 0x20 ^ 0x30);
  const Bytes big = patternBytes(600, 3);
  // The return value is the number of bytes taken: of these 600 the frame takes 510, and a caller
  // has to send the other 90 in a further frame. A null pointer for the running exclusive-or is
  // allowed.
  EXPECT_EQ(
      KR_MachineDisk_sendFrame(DISK_CMD_REGION_DATA, big.data(), session(), file.get(), big.size(), nullptr),
      KR_DISK_FRAME_DATA_MAX)
      << "a frame takes at most 510 bytes";
  // The stream is given up before the file is read back, so that no part of the two frames can
  // still be held in it.
  file.reset();
  const std::vector<ReadFrame> got = frames();
  ASSERT_EQ(got.size(), 2u);
  const DiskFrame& f = got[0].bytes;
  EXPECT_EQ(f[0], DISK_CMD_REGION_DATA);
  EXPECT_EQ(Bytes(f.begin() + 1, f.begin() + 4), data);
  EXPECT_TRUE(std::all_of(f.begin() + 4, f.end() - 1, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(f[511], DISK_CMD_REGION_DATA ^ 0x10 ^ 0x20 ^ 0x30);
  EXPECT_EQ(Bytes(got[1].bytes.begin() + 1, got[1].bytes.end() - 1), Bytes(big.begin(), big.begin() + 510));
  EXPECT_EQ(KR_DiskFrame_check(got[1].bytes, 510), 1);
  // Progress counts whole frames, not data bytes: 3 and 510 data bytes both add 512, which makes
  // 1024.
  EXPECT_EQ(device_.progressPosition(), 2 * KR_DISK_FRAME_SIZE);
}

TEST_F(FrameChannel, ShortRegionIsOneFileOfFrames) {
  // 1021 = 510 + 510 + 1, so the third data frame carries a single byte. With the start and end
  // frames that makes five, and the data stays far below the amount that causes a reopen.
  const Bytes data = patternBytes(1021, 9);
  ASSERT_EQ(KR_MachineDisk_writeRegion(1021, session(), 0x123456, data.data(), 0), 1);
  const std::vector<ReadFrame> got = frames();
  std::vector<std::uint8_t> commands;
  for (const ReadFrame& f : got) commands.push_back(f.command);
  EXPECT_EQ(commands, Bytes({DISK_CMD_REGION_START, DISK_CMD_REGION_DATA, DISK_CMD_REGION_DATA,
                             DISK_CMD_REGION_DATA, DISK_CMD_REGION_END}));
  EXPECT_EQ(Bytes(got[0].bytes.begin() + 1, got[0].bytes.begin() + 9),
            Bytes({0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x03, 0xFD}))
      << "address and length go most significant byte first";
  const std::vector<ReadRegion> regions = regionsOf(got);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(regions[0].wellFormed);
  EXPECT_EQ(regions[0].data, data);
  EXPECT_EQ(device_.progressPosition(), 5 * KR_DISK_FRAME_SIZE);
}

TEST_F(FrameChannel, ScrambledRegionIsSentPlain) {
  // 2000 bytes take four data frames (three of 510 and one of 470), so the unscrambling has to
  // come out right across three frame boundaries.
  const Bytes plain = patternBytes(2000, 40);
  const Bytes packed = scrambled(plain);
  // If scrambling left the data as it was, the comparison at the end would pass even with nothing
  // unscrambled.
  ASSERT_NE(packed, plain);
  ASSERT_EQ(KR_MachineDisk_writeRegion(2000, session(), 0x9B000, packed.data(), 1), 1);
  const std::vector<ReadRegion> regions = regionsOf(frames());
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].data, plain);
}

// The device keeps up with a limited "temp.bin": after more than 20480 data bytes the file is
// opened afresh, so that it then holds only what came since.
TEST_F(FrameChannel, LongRegionReopensTheFileAfterEnoughData) {
  const Bytes data = patternBytes(50000, 1);
  // Has to exist before the write, which would otherwise make a plain file of that name. Opening a
  // pipe afresh discards nothing, so every frame of the region is kept.
  FrameRecorder recorder(root_.path());
  ASSERT_TRUE(recorder.ready());
  ASSERT_EQ(KR_MachineDisk_writeRegion(50000, session(), 0x200000, data.data(), 0), 1);
  const std::vector<ReadFrame> all = framesOf(recorder.stop());
  const std::vector<ReadRegion> regions = regionsOf(all);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_TRUE(regions[0].wellFormed);
  EXPECT_EQ(regions[0].data, data);
  // Rounded up: 98 full frames hold 49980 bytes and a 99th the last 20. With the start and end
  // frames the region has 101 frames, and the reopens add none.
  const std::size_t dataFrames = (50000 + 509) / 510;
  EXPECT_EQ(all.size(), dataFrames + 2);
  EXPECT_EQ(device_.progressPosition(), (dataFrames + 2) * KR_DISK_FRAME_SIZE);

  // Written to a plain file, only the frames after the second reopen (the 82nd data frame) stay.
  fs::remove(root_.file("temp.bin"));
  ASSERT_EQ(KR_MachineDisk_writeRegion(50000, session(), 0x200000, data.data(), 0), 1);
  const std::vector<ReadFrame> left = frames();
  // 41 data frames are the first to exceed 20480 bytes (41 * 510 = 20910), so the file is emptied
  // after the 41st and the 82nd. Of 99 data frames 17 remain, and the end frame makes 18. The
  // first one left therefore carries the data from byte 82 * 510 on.
  ASSERT_EQ(left.size(), dataFrames - 82 + 1);
  EXPECT_EQ(left.back().command, DISK_CMD_REGION_END);
  EXPECT_EQ(Bytes(left[0].bytes.begin() + 1, left[0].bytes.end() - 1),
            Bytes(data.begin() + 82 * 510, data.begin() + 83 * 510));
}

// The frame as the format defines it, made here from nothing: zeros, the command, the data and
// the exclusive-or of the command and the data at byte 511.
DiskFrame referenceFrame(std::uint8_t command, const std::uint8_t* data, std::size_t length) {
  DiskFrame frame{};
  frame[0] = command;
  std::uint8_t check = command;
  for (std::size_t i = 0; i < length; ++i) {
    frame[1 + i] = data[i];
    check ^= data[i];
  }
  frame[511] = check;
  return frame;
}

// Frames are built one after another in the same buffer: every one must still be the frame
// the format defines, byte for byte, whatever length came before it (short start frame, full
// data frames, a short last one, the one-byte end frame), and across the reopens.
TEST_F(FrameChannel, RegionFramesAreTheDefinedFramesByteForByte) {
  for (std::size_t length : {1u, 509u, 510u, 511u, 1021u, 20911u, 50000u}) {
    SCOPED_TRACE(length);
    const Bytes data = patternBytes(length, static_cast<std::uint8_t>(length));
    fs::remove(root_.file("temp.bin"));
    FrameRecorder recorder(root_.path());
    ASSERT_TRUE(recorder.ready());
    ASSERT_EQ(
        KR_MachineDisk_writeRegion(static_cast<std::uint32_t>(length), session(), 0xA1B2C3, data.data(), 0),
        1);
    const Bytes written = recorder.stop();
    const std::size_t dataFrames = (length + 509) / 510;
    ASSERT_EQ(written.size(), (dataFrames + 2) * KR_DISK_FRAME_SIZE);
    std::vector<DiskFrame> expected;
    const std::uint8_t start[8] = {0x00,
                                   0xA1,
                                   0xB2,
                                   0xC3,
                                   static_cast<std::uint8_t>(length >> 24),
                                   static_cast<std::uint8_t>(length >> 16),
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length)};
    expected.push_back(referenceFrame(DISK_CMD_REGION_START, start, 8));
    std::uint8_t all = 0;
    for (std::size_t at = 0; at < length; at += 510) {
      const std::size_t piece = std::min<std::size_t>(510, length - at);
      expected.push_back(referenceFrame(DISK_CMD_REGION_DATA, data.data() + at, piece));
      for (std::size_t i = 0; i < piece; ++i) all ^= data[at + i];
    }
    expected.push_back(referenceFrame(DISK_CMD_REGION_END, &all, 1));
    for (std::size_t f = 0; f < expected.size(); ++f) {
      ASSERT_TRUE(
          std::equal(expected[f].begin(), expected[f].end(), written.begin() + f * KR_DISK_FRAME_SIZE))
          << "frame " << f;
    }
  }
}

TEST_F(FrameChannel, EncodedFramesAreTheDefinedFrames) {
  const Bytes data = patternBytes(600, 11);
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 255u, 509u, 510u, 511u, 600u}) {
    SCOPED_TRACE(length);
    const DiskFrame frame = KR_DiskFrame_encode(DISK_CMD_PROGRAM_DATA, std::span(data).first(length));
    EXPECT_EQ(frame, referenceFrame(DISK_CMD_PROGRAM_DATA, data.data(), std::min<std::size_t>(length, 510)));
  }
}

// The progress record is stepped as a long region goes out, not only once it is over, and ends
// on the region's every frame.
TEST_F(FrameChannel, ProgressStepsDuringALongRegion) {
  struct Steps {
    std::vector<std::uint32_t> positions;
  } steps;
  UpdateProgress& progress = device_.machine()->progress;
  progress.callbackUser = &steps;
  progress.callback = [](void* user, UpdateProgress* record, int event, std::uint32_t, std::uint64_t) {
    if (event == KR_PROGRESS_EVENT_STEP) static_cast<Steps*>(user)->positions.push_back(record->position);
  };
  const std::uint32_t length = 256 * 1024;
  const std::size_t frames = (length + 509) / 510 + 2;
  KR_Progress_start(&progress, static_cast<std::uint32_t>(2 * frames * KR_DISK_FRAME_SIZE));
  const Bytes data = patternBytes(length, 6);
  ASSERT_EQ(KR_MachineDisk_writeRegion(length, session(), 0x1000, data.data(), 0), 1);
  EXPECT_EQ(progress.position, frames * KR_DISK_FRAME_SIZE);
  ASSERT_GE(steps.positions.size(), 10u);
  EXPECT_LT(steps.positions.front(), 64 * KR_DISK_FRAME_SIZE) << "the first step comes within a few frames";
  EXPECT_TRUE(std::is_sorted(steps.positions.begin(), steps.positions.end()));
}

TEST_F(FrameChannel, ExactlyTheLimitDoesNotReopen) {
  const Bytes data = patternBytes(40 * 510, 2);  // 20400 bytes: not more than the limit
  ASSERT_EQ(
      KR_MachineDisk_writeRegion(static_cast<std::uint32_t>(data.size()), session(), 0x1000, data.data(), 0),
      1);
  EXPECT_EQ(frames().size(), 42u);
  const Bytes more = patternBytes(41 * 510, 2);  // 20910 bytes: the reopen comes before the end frame
  ASSERT_EQ(
      KR_MachineDisk_writeRegion(static_cast<std::uint32_t>(more.size()), session(), 0x1000, more.data(), 0),
      1);
  // The amount is looked at after the last data frame too. The start frame and all 41 data frames
  // are gone by then, and the end frame stands alone in the file.
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].command, DISK_CMD_REGION_END);
}

TEST_F(FrameChannel, FinishSendsTheEditionsFiveBytes) {
  ASSERT_EQ(KR_MachineDisk_finish(session()), 1);
  const std::vector<ReadFrame> got = frames();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, DISK_CMD_FINISH);
  EXPECT_TRUE(std::equal(kr::settings::kDiskFinishBytes.begin(), kr::settings::kDiskFinishBytes.end(),
                         got[0].bytes.begin() + 1));
  EXPECT_EQ(KR_DiskFrame_check(got[0].bytes, 5), 1);
  // The literal bytes hold only for a build with kDefaults set. In another build the comparison
  // with kDiskFinishBytes above is the one that counts.
  if (kr::settings::kDefaults) {
    EXPECT_EQ(Bytes(got[0].bytes.begin() + 1, got[0].bytes.begin() + 6),
              Bytes({0x3B, 0x77, 0x88, 0xDA, 0xD7}));
  }
}

TEST_F(FrameChannel, ProgramImageGoesAsSizeDataAndCheckFrames) {
  // 1000 is 0x3E8, sent most significant byte first in the size frame. The image splits into 510
  // and 490 bytes, so four frames go out in all.
  const Bytes image = patternBytes(1000, 77);
  ASSERT_EQ(KR_Disk_writeProgramFrames(image.data(), session(), 1000), KR_DISK_PROGRAM_OK);
  const std::vector<ReadFrame> got = frames();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].command, DISK_CMD_PROGRAM_SIZE);
  EXPECT_EQ(Bytes(got[0].bytes.begin() + 1, got[0].bytes.begin() + 5), Bytes({0x00, 0x00, 0x03, 0xE8}));
  EXPECT_EQ(got[1].command, DISK_CMD_PROGRAM_DATA);
  EXPECT_EQ(Bytes(got[1].bytes.begin() + 1, got[1].bytes.end() - 1),
            Bytes(image.begin(), image.begin() + 510));
  EXPECT_EQ(got[2].command, DISK_CMD_PROGRAM_DATA);
  EXPECT_EQ(Bytes(got[2].bytes.begin() + 1, got[2].bytes.begin() + 491),
            Bytes(image.begin() + 510, image.end()));
  EXPECT_EQ(KR_DiskFrame_check(got[2].bytes, 490), 1);
  // The end frame carries the exclusive-or of the whole image, across both data frames, and not
  // that of the last frame.
  std::uint8_t all = 0;
  for (std::uint8_t b : image) all ^= b;
  EXPECT_EQ(got[3].command, DISK_CMD_PROGRAM_END);
  EXPECT_EQ(got[3].bytes[1], all);
  EXPECT_EQ(device_.progressPosition(), 4 * KR_DISK_FRAME_SIZE);
  EXPECT_EQ(KR_Disk_writeProgramFrames(nullptr, session(), 1000), KR_DISK_PROGRAM_EMPTY);
  EXPECT_EQ(KR_Disk_writeProgramFrames(image.data(), session(), 0), KR_DISK_PROGRAM_EMPTY);
}

// Another program write (the chip maker's program) must not start while the frames go out.
TEST_F(FrameChannel, ProgramFramesHoldTheFlashingLock) {
  struct Watch {
    int checks = 0;
    int lockFree = 0;
  } watch;
  device_.machine()->progress.callbackUser = &watch;
  device_.machine()->progress.callback = [](void* user, UpdateProgress*, int event, std::uint32_t,
                                            std::uint64_t) {
    // Only the steps are counted, as the lock is expected to be held while frames go out and not
    // at every other event.
    if (event != KR_PROGRESS_EVENT_STEP) return;
    auto* w = static_cast<Watch*>(user);
    bool free = false;
    // The attempt needs a thread of its own: try_lock on a std::mutex that the calling thread
    // already holds is undefined, and this callback may run on the thread that writes. The join
    // comes before `free` is read, and the attempt's lock is released when the thread ends.
    std::thread other([&] {
      std::unique_lock<std::mutex> attempt(kr::device::jieliFlashingLock(), std::try_to_lock);
      free = attempt.owns_lock();
    });
    other.join();
    ++w->checks;
    if (free) ++w->lockFree;
  };
  // A small total replaces the fixture's 0xFFFFFFF0. The image takes 79 data frames, with the size
  // and end frames 81 * 512 = 41472 bytes, so the progress moves well along without reaching
  // 100000.
  KR_Progress_start(&device_.machine()->progress, 100000);
  const Bytes image = patternBytes(40000, 5);
  ASSERT_EQ(KR_Disk_writeProgramFrames(image.data(), session(), 40000), KR_DISK_PROGRAM_OK);
  // Without this, a callback that never ran would leave lockFree at 0 and the test would pass.
  EXPECT_GT(watch.checks, 1);
  EXPECT_EQ(watch.lockFree, 0);
  std::unique_lock<std::mutex> after(kr::device::jieliFlashingLock(), std::try_to_lock);
  EXPECT_TRUE(after.owns_lock()) << "released at the end";
}

TEST_F(FrameChannel, WritesFailWhenTempBinCannotBeMade) {
  fs::create_directory(root_.file("temp.bin"));  // a folder where the channel file must go
  const Bytes data = patternBytes(100, 1);
  EXPECT_EQ(KR_MachineDisk_writeRegion(100, session(), 0x1000, data.data(), 0), 0);
  EXPECT_EQ(KR_MachineDisk_finish(session()), 0);
  EXPECT_EQ(KR_Disk_writeProgramFrames(data.data(), session(), 100), KR_DISK_PROGRAM_FAILED);
  // A frame that could not be written must not count as progress.
  EXPECT_EQ(device_.progressPosition(), 0u);
}

TEST_F(FrameChannel, FrameNotTakenWholeFailsTheRegion) {
  MountedFolder full;
  if (!full.mountTmpfs(16 * 1024)) GTEST_SKIP() << full.whyNot();
  writeFrameDevice(full.path(), frameRecord());
  DiskMachine device;
  ASSERT_TRUE(device.connect(full.path()));
  // The 16 KiB disk fills before a reopen could make room again: the first one comes after 42
  // frames, which are 21504 bytes.
  const Bytes data = patternBytes(64 * 1024, 3);  // more than the disk holds
  EXPECT_EQ(KR_MachineDisk_writeRegion(static_cast<std::uint32_t>(data.size()), device.session(), 0x1000,
                                       data.data(), 0),
            0);
}

// On the devices' own file system: every reopen empties "temp.bin" (a real truncation).
TEST(FrameChannelOnExfat, ReopenTruncatesOnTheDevicesFileSystem) {
  MountedFolder disk;
  if (!disk.mountExfat(8 * 1024 * 1024)) GTEST_SKIP() << disk.whyNot();
  writeFrameDevice(disk.path(), frameRecord());
  DiskMachine device;
  ASSERT_TRUE(device.connect(disk.path(), u"WL82AB12"));
  const Bytes data = patternBytes(50000, 4);
  ASSERT_EQ(KR_MachineDisk_writeRegion(50000, device.session(), 0x300000, data.data(), 0), 1);
  const std::vector<ReadFrame> left = framesOf(bytesOfFile(disk.path() / "temp.bin"));
  // 99 data frames less the 82 before the second reopen, and the end frame: 18.
  EXPECT_EQ(left.size(), (50000 + 509) / 510 - 82 + 1);
  const Bytes image = patternBytes(1000, 8);
  ASSERT_EQ(KR_Disk_writeProgramFrames(image.data(), device.session(), 1000), KR_DISK_PROGRAM_OK);
  // The program write starts the file afresh. Had it appended, the region's 18 frames would still
  // stand before these four.
  EXPECT_EQ(framesOf(bytesOfFile(disk.path() / "temp.bin")).size(), 4u);
}

}  // namespace
