// What a simulated frame device does with the frames written into its "temp.bin", as the real
// firmware must: executed as they arrive, regions committed only by a matching end frame, the
// WL82 program kept whole, the fixed bytes of the finish frame checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "disk_client.h"
#include "kr_settings.h"
#include "sim/disk_device.h"

namespace {

using kr::sim::DiskChip;
using kr::sim::SimDiskDevice;
using kr::sim::SimDiskFrame;
using kr::test::Bytes;
using kr::test::ChannelWriter;
using kr::test::pattern;
using kr::test::regionStart;
using kr::test::rootOf;

// The longest region sent here, 50000 bytes (0xC350), ends at 0x4C350, well inside the 1 MiB flash
// of these devices.
constexpr std::uint32_t kRegionAt = 0x40000;

SimDiskDevice::Options device(std::string vendor = "JL  DEVI") {
  SimDiskDevice::Options o;
  o.vendorText = std::move(vendor);
  o.capacity = 1u << 20;
  return o;
}

TEST(DiskFrameChannel, RegionIsStagedFrameByFrameAndCommittedByItsEnd) {
  SimDiskDevice d(device());
  KR_MOUNT_OR_SKIP(d);
  // 1021 bytes make two full frames of 510 and one that carries a single byte, so the shortest
  // last piece is covered as well.
  const Bytes data = pattern(1021, 1);
  ChannelWriter channel(rootOf(d));
  ASSERT_TRUE(channel.isOpen());

  ASSERT_TRUE(channel.send(kr::sim::kDiskFrameRegionStart, regionStart(kRegionAt, 1021)));
  EXPECT_EQ(d.frames().size(), 1u) << "a frame is executed as it is written, not when the file closes";
  for (std::size_t at = 0; at < data.size(); at += 510) {
    const auto piece = std::span(data).subspan(at, std::min<std::size_t>(510, data.size() - at));
    ASSERT_TRUE(channel.send(kr::sim::kDiskFrameRegionData, piece));
  }
  // One start frame and three data frames have been executed by now, yet the region is only
  // staged.
  EXPECT_EQ(d.frames().size(), 4u);
  EXPECT_EQ(d.readFlash(kRegionAt, data.size()), Bytes(data.size(), 0xFF))
      << "nothing reaches the flash before the end frame";

  // The end frame carries one byte, the exclusive-or of all the region's data. It is taken over
  // the whole region, not frame by frame.
  const std::uint8_t check = kr::test::exclusiveOr(data);
  ASSERT_TRUE(channel.send(kr::sim::kDiskFrameRegionEnd, std::span(&check, 1)));
  EXPECT_EQ(d.readFlash(kRegionAt, data.size()), data);
  EXPECT_EQ(d.readFlash(kRegionAt + 1021, 1), Bytes{0xFF}) << "the region ends where its length says";
  // Each entry is the command, the number of data bytes and whether the device took the frame. The
  // data lengths 510, 510 and 1 add up to 1021.
  const std::vector<SimDiskFrame> expected = {
      {125, 8, true}, {126, 510, true}, {126, 510, true}, {126, 1, true}, {127, 1, true}};
  EXPECT_EQ(d.frames(), expected);
}

TEST(DiskFrameChannel, RegionGoesOnAcrossReopensOfTheChannel) {
  SimDiskDevice d(device());
  KR_MOUNT_OR_SKIP(d);
  // 98 full pieces make 49980 bytes, which leaves 20 for a 99th data frame. With start and end
  // that is 101 frames, or 51712 bytes in the channel, enough to make the writer truncate and
  // reopen temp.bin twice on the way.
  const Bytes data = pattern(50000, 2);
  {
    ChannelWriter channel(rootOf(d));
    ASSERT_TRUE(channel.sendRegion(kRegionAt, data));
    EXPECT_EQ(channel.opens(), 3) << "the writer reopened temp.bin twice";
  }
  // The staged region belongs to the device and not to the open file, so truncating temp.bin in
  // the middle of it loses nothing.
  EXPECT_EQ(d.readFlash(kRegionAt, data.size()), data);
  EXPECT_EQ(d.count(kr::sim::kDiskFrameRegionData), 99);
  for (const SimDiskFrame& f : d.frames()) EXPECT_TRUE(f.taken) << f;
  const auto left = kr::test::readWhole(rootOf(d) / "temp.bin");
  ASSERT_TRUE(left.has_value());
  EXPECT_LT(left->size(), 20480u + 1024u) << "temp.bin holds only what came since the last truncation";
  // Frames are 512 bytes each, so a remainder would mean that part of a frame was left behind.
  EXPECT_EQ(left->size() % 512, 0u);
}

TEST(DiskFrameChannel, FrameSplitOverWritesRunsWhenItsLastByteArrives) {
  SimDiskDevice d(device());
  KR_MOUNT_OR_SKIP(d);
  // 600 bytes split into 510 and 90, which with the start frame makes a stream of three frames,
  // 1536 bytes.
  const Bytes data = pattern(600, 8);
  Bytes stream;
  for (const auto& frame :
       {kr::test::diskFrame(kr::sim::kDiskFrameRegionStart, regionStart(kRegionAt, 600)),
        kr::test::diskFrame(kr::sim::kDiskFrameRegionData, std::span(data).first(510)),
        kr::test::diskFrame(kr::sim::kDiskFrameRegionData, std::span(data).subspan(510))}) {
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const int fd = ::open((rootOf(d) / "temp.bin").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  struct Piece {
    std::size_t length;
    std::size_t framesAfter;
  };
  // The stream positions after the writes are 100, 511, 512, 1212 and 1536. The first frame runs
  // only at 512, not at 511; the write of 700 completes the second at 1024 and leaves 188 bytes of
  // the third waiting for the last write.
  const Piece pieces[] = {{100, 0}, {411, 0}, {1, 1}, {700, 2}, {324, 3}};
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    SCOPED_TRACE(at);
    // Even a write that ends inside a frame reports its full length, so the writer sees no short
    // count for a frame that is merely unfinished.
    EXPECT_EQ(::write(fd, stream.data() + at, p.length), static_cast<ssize_t>(p.length));
    at += p.length;
    EXPECT_EQ(d.frames().size(), p.framesAfter);
  }
  ::close(fd);
  // Guards the table above: the pieces have to use up the stream exactly, or the last frame would
  // never have been complete.
  ASSERT_EQ(at, stream.size());
  for (const SimDiskFrame& f : d.frames()) EXPECT_TRUE(f.taken) << f;
  // The end frame comes through a second opening of the channel and still closes the region that
  // was begun through the first.
  ChannelWriter channel(rootOf(d));
  const std::uint8_t check = kr::test::exclusiveOr(data);
  ASSERT_TRUE(channel.send(kr::sim::kDiskFrameRegionEnd, std::span(&check, 1)));
  EXPECT_EQ(d.readFlash(kRegionAt, data.size()), data);
}

TEST(DiskFrameChannel, RegionThatDoesNotEndWellLeavesTheFlashAsItWas) {
  struct Case {
    const char* what;
    std::uint8_t checkFlip;    // the tool's end byte, spoiled
    bool spoilDevice;          // the device's own exclusive-or comes out wrong
    std::size_t missingBytes;  // the end comes before all data
    int corruptFrame;          // data frame sent with a wrong frame check (-1: none)
  };
  const Case cases[] = {
      {"wrong exclusive-or from the tool", 0x01, false, 0, -1},
      {"wrong exclusive-or in the device", 0x00, true, 0, -1},
      {"end before the last data frame", 0x00, false, 510, -1},
      {"a data frame with a wrong frame check", 0x00, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDiskDevice d(device());
    KR_MOUNT_OR_SKIP(d);
    const Bytes before = pattern(2000, 3);
    // The flash holds a pattern and isn't blank, so an erase without a write, or a partial write,
    // would show as a change.
    ASSERT_TRUE(d.writeFlash(kRegionAt, before));
    // The spoiling is used up by the first end frame that fails. The good region at the bottom of
    // the loop therefore commits in this case too.
    if (c.spoilDevice) d.spoilNextCheck();
    const Bytes data = pattern(2000, 4);
    ChannelWriter channel(rootOf(d));
    ASSERT_TRUE(channel.send(kr::sim::kDiskFrameRegionStart, regionStart(kRegionAt, 2000)));
    std::uint8_t check = 0;
    int frame = 0;
    // With nothing missing the pieces are 510, 510, 510 and 470. With 510 missing the loop stops
    // once at reaches 1530, since 1530 + 510 is not below 2000, so three frames go out and the
    // last 470 bytes are never sent.
    for (std::size_t at = 0; at + c.missingBytes < data.size(); at += 510, ++frame) {
      const auto piece = std::span(data).subspan(at, std::min<std::size_t>(510, data.size() - at));
      auto raw = kr::test::diskFrame(kr::sim::kDiskFrameRegionData, piece);
      if (frame == c.corruptFrame) raw[511] ^= 0x40;
      const bool taken = channel.sendRaw(raw);
      // Only the corrupted frame itself is refused; the data frames after it are still taken. The
      // loss has to be noticed at the region's end.
      EXPECT_EQ(taken, frame != c.corruptFrame);
      // The check follows the bytes that were really meant for the device. In the short case it
      // matches what was sent, so the end can only be refused because data is missing, not because
      // the check differs.
      check ^= kr::test::exclusiveOr(piece);
    }
    if (c.missingBytes == 0) check = kr::test::exclusiveOr(data);
    check ^= c.checkFlip;
    EXPECT_FALSE(channel.send(kr::sim::kDiskFrameRegionEnd, std::span(&check, 1)))
        << "the end of a region that is not kept is refused, so the writer knows";
    EXPECT_EQ(d.readFlash(kRegionAt, 2000), before);

    // The device is not left stuck: a good region afterwards commits.
    channel.close();
    ASSERT_TRUE(channel.open());
    ASSERT_TRUE(channel.sendRegion(kRegionAt, data));
    EXPECT_EQ(d.readFlash(kRegionAt, 2000), data);
  }
}

TEST(DiskFrameChannel, FramesOutOfOrderOrUnknownAreRefused) {
  struct Case {
    const char* what;
    std::uint8_t command;
    Bytes data;
  };
  // The region start asks for 101 bytes where 100 are left, one too many. Program data is tried on
  // a WL82 device, which does take program frames, so its refusal comes from the missing size and
  // not from the chip.
  const Case cases[] = {
      {"region data without a region", kr::sim::kDiskFrameRegionData, {1, 2, 3}},
      {"region end without a region", kr::sim::kDiskFrameRegionEnd, {0}},
      {"region past the end of the flash", kr::sim::kDiskFrameRegionStart,
       regionStart((1u << 20) - 100, 101)},
      {"program data without a size", kr::sim::kDiskFrameProgramData, {1}},
      {"a command the device does not know", 0x55, {}},
  };
  // One device serves all the cases, so a refused frame must not leave a region or program open
  // that would let a later case pass.
  SimDiskDevice d(device("WL82A101"));
  KR_MOUNT_OR_SKIP(d);
  ChannelWriter channel(rootOf(d));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(channel.send(c.command, c.data));
    ASSERT_FALSE(d.frames().empty());
    // A refused frame is recorded too, marked as not taken.
    EXPECT_FALSE(d.frames().back().taken);
    channel.close();  // a refused write leaves the stream in error
    ASSERT_TRUE(channel.open());
  }
  EXPECT_TRUE(channel.send(kr::sim::kDiskFrameRegionStart, regionStart((1u << 20) - 100, 100)))
      << "a region up to the last byte of the flash is fine";
}

TEST(DiskFrameChannel, FinishFrameMustCarryItsFixedBytes) {
  using Five = std::array<std::uint8_t, 5>;
  const Five finish = kr::settings::kDiskFinishBytes;
  // One bit is flipped in the last byte here and one in the first byte below, which shows that the
  // comparison covers both ends of the five bytes.
  Five wrongLast = finish;
  wrongLast[4] ^= 1;
  Five wrongFirst = finish;
  wrongFirst[0] ^= 0x80;
  struct Case {
    const char* vendor;
    Five data;
    bool taken;
  };
  const Case cases[] = {{"JL  DEVI", finish, true},
                        {"BR25A101", finish, true},
                        {"WL82B203", finish, true},
                        {"JL  DEVI", wrongLast, false},
                        {"WL82B203", wrongFirst, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor);
    // A new device for each case keeps the frame record to the single finish frame that is
    // expected below.
    SimDiskDevice d(device(c.vendor));
    KR_MOUNT_OR_SKIP(d);
    ChannelWriter channel(rootOf(d));
    EXPECT_EQ(channel.send(kr::sim::kDiskFrameFinish, c.data), c.taken);
    channel.close();
    const std::vector<SimDiskFrame> expected = {{kr::sim::kDiskFrameFinish, 5, c.taken}};
    EXPECT_EQ(d.frames(), expected);
    EXPECT_TRUE(d.present()) << "finishing does not take the disk away";
  }
}

// Frames 108, 109 and 110 as the tool sends a program: size, the image in pieces of 510, check.
bool sendProgram(ChannelWriter& channel, std::span<const std::uint8_t> image, std::uint8_t checkFlip = 0) {
  Bytes size;
  kr::test::appendBe32(size, static_cast<std::uint32_t>(image.size()));
  // Sending stops at the first refused frame, so a device that doesn't take programs sees the size
  // frame and nothing more. The size is four bytes, highest first: 1000 goes out as 00 00 03 E8.
  if (!channel.send(kr::sim::kDiskFrameProgramSize, size)) return false;
  for (std::size_t at = 0; at < image.size(); at += 510) {
    if (!channel.send(kr::sim::kDiskFrameProgramData,
                      image.subspan(at, std::min<std::size_t>(510, image.size() - at))))
      return false;
  }
  // The flip spoils only the check byte, after it was worked out over the full image, so the size
  // and data still arrive as they should.
  const std::uint8_t check = kr::test::exclusiveOr(image) ^ checkFlip;
  return channel.send(kr::sim::kDiskFrameProgramEnd, std::span(&check, 1));
}

TEST(DiskFrameChannel, Wl82KeepsAProgramThatArrivedWhole) {
  SimDiskDevice d(device("WL82A101"));
  KR_MOUNT_OR_SKIP(d);
  ASSERT_EQ(d.chip(), DiskChip::wl82);
  const Bytes image = pattern(1000, 5);
  ChannelWriter channel(rootOf(d));
  ASSERT_TRUE(sendProgram(channel, image));
  ASSERT_TRUE(d.program().has_value());
  EXPECT_EQ(*d.program(), image);
  const std::vector<SimDiskFrame> expected = {
      {108, 4, true}, {109, 510, true}, {109, 490, true}, {110, 1, true}};
  EXPECT_EQ(d.frames(), expected);
  EXPECT_EQ(d.readFlash(0, 1000), Bytes(1000, 0xFF)) << "the program is kept apart from the data flash";

  // A program whose check does not match replaces nothing.
  const Bytes other = pattern(700, 6);
  EXPECT_FALSE(sendProgram(channel, other, 0x10)) << "the end frame of a program not kept is refused";
  EXPECT_EQ(*d.program(), image);
  ASSERT_TRUE(channel.open());  // a refused write leaves the stream in error
  // Here the sender's check is right and the device's own comes out wrong. The result must be the
  // same as for a wrong byte from the sender: the old program stays.
  d.spoilNextCheck();
  EXPECT_FALSE(sendProgram(channel, other));
  EXPECT_EQ(*d.program(), image);
  ASSERT_TRUE(channel.open());
  // Sent without any fault, the same image now replaces the old one whole: the program is 700
  // bytes long, with no tail of the earlier 1000.
  EXPECT_TRUE(sendProgram(channel, other));
  EXPECT_EQ(*d.program(), other);
}

TEST(DiskFrameChannel, OnlyWl82TakesProgramFrames) {
  for (const char* vendor : {"JL  DEVI", "BR25A101"}) {
    SCOPED_TRACE(vendor);
    SimDiskDevice d(device(vendor));
    KR_MOUNT_OR_SKIP(d);
    ChannelWriter channel(rootOf(d));
    EXPECT_FALSE(sendProgram(channel, pattern(100, 7)));
    EXPECT_FALSE(d.program().has_value());
    // Only the size frame arrived, because sendProgram gives up as soon as it is refused.
    ASSERT_EQ(d.frames().size(), 1u);
    EXPECT_FALSE(d.frames()[0].taken);
  }
}

}  // namespace
