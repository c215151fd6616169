#include "disk/link.h"

#include <algorithm>
#include <cstring>

#include "device/word_chain.h"
#include "foundation/heap_record.h"
#include "foundation/stream.h"
#include "kr_settings.h"

namespace {

void storeBe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

// Eight bytes at a time: a frame goes out every few microseconds on a fast medium, and a byte
// loop over every frame would be a good part of that.
std::uint8_t xorOf(std::span<const std::uint8_t> bytes, std::uint8_t start = 0) {
  std::uint64_t wide = 0;
  std::size_t at = 0;
  for (; at + sizeof wide <= bytes.size(); at += sizeof wide) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    wide ^= word;
  }
  wide ^= wide >> 32;
  wide ^= wide >> 16;
  wide ^= wide >> 8;
  start ^= static_cast<std::uint8_t>(wide);
  for (; at < bytes.size(); ++at) start ^= bytes[at];
  return start;
}

// The frame of `command` with the first up to 510 bytes of `data`, built in `frame` (whatever it
// held before) in one pass that copies the data and folds it into the check byte, eight bytes at
// a time; the number of data bytes taken.
std::size_t buildFrame(DiskFrame& frame, std::uint8_t command, std::span<const std::uint8_t> data) {
  const std::size_t taken = std::min(data.size(), KR_DISK_FRAME_DATA_MAX);
  std::uint8_t* out = frame.data() + 1;
  std::uint64_t wide = 0;
  std::size_t at = 0;
  for (; at + sizeof wide <= taken; at += sizeof wide) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + at, sizeof word);
    std::memcpy(out + at, &word, sizeof word);
    wide ^= word;
  }
  wide ^= wide >> 32;
  wide ^= wide >> 16;
  wide ^= wide >> 8;
  auto check = static_cast<std::uint8_t>(command ^ static_cast<std::uint8_t>(wide));
  for (; at < taken; ++at) {
    out[at] = data[at];
    check ^= data[at];
  }
  frame[0] = command;
  std::memset(out + taken, 0, KR_DISK_FRAME_DATA_MAX - taken);
  frame[KR_DISK_FRAME_SIZE - 1] = check;
  return taken;
}

// One region's frames into "temp.bin", which is opened afresh whenever the device has been given
// enough of it, so that the file never grows past what the device keeps up with. Every frame is
// built in the same buffer, and the progress record is stepped once per few frames (and for
// the last ones at the end) rather than for each.
class RegionSender {
 public:
  explicit RegionSender(MachineDisk& session) : session_(session) {}
  ~RegionSender() {
    KR_Stream_close(file_);
    if (unreported_ > 0) kr::disk::advanceProgress(session_, unreported_);
  }
  RegionSender(const RegionSender&) = delete;
  RegionSender& operator=(const RegionSender&) = delete;

  bool send(std::uint32_t address, std::span<const std::uint8_t> data) {
    file_ = kr::disk::openFrameFile(session_);
    if (file_ == nullptr) return false;
    std::array<std::uint8_t, 8> start{};
    storeBe32(start.data(), address);
    storeBe32(start.data() + 4, static_cast<std::uint32_t>(data.size()));
    if (!sendFrame(DISK_CMD_REGION_START, start)) return false;
    std::uint8_t runningXor = 0;
    std::size_t sinceOpen = 0;
    while (!data.empty()) {
      const std::size_t piece = std::min(data.size(), KR_DISK_FRAME_DATA_MAX);
      if (!sendFrame(DISK_CMD_REGION_DATA, data.first(piece))) return false;
      // The frame's check already holds the data's exclusive-or, with the command folded in.
      runningXor ^= static_cast<std::uint8_t>(frame_[KR_DISK_FRAME_SIZE - 1] ^ DISK_CMD_REGION_DATA);
      data = data.subspan(piece);
      sinceOpen += piece;
      if (sinceOpen > KR_DISK_FRAME_FILE_LIMIT) {
        if (!reopen()) return false;
        sinceOpen = 0;
      }
    }
    const std::array<std::uint8_t, 1> end = {runningXor};
    return sendFrame(DISK_CMD_REGION_END, end);
  }

 private:
  // Frames between two steps of the progress record: 8 KiB, beyond the record's own spacing of
  // its reports.
  static constexpr std::uint32_t kProgressStep = 16 * KR_DISK_FRAME_SIZE;

  bool sendFrame(std::uint8_t command, std::span<const std::uint8_t> data) {
    buildFrame(frame_, command, data);
    if (KR_Stream_write(file_, frame_.data(), frame_.size()) != static_cast<std::int64_t>(frame_.size()))
      return false;
    unreported_ += KR_DISK_FRAME_SIZE;
    if (unreported_ >= kProgressStep) {
      kr::disk::advanceProgress(session_, unreported_);
      unreported_ = 0;
    }
    return true;
  }

  bool reopen() {
    KR_Stream_close(file_);
    file_ = kr::disk::openFrameFile(session_);
    return file_ != nullptr;
  }

  MachineDisk& session_;
  DataStream* file_ = nullptr;
  DiskFrame frame_{};
  std::uint32_t unreported_ = 0;
};

}  // namespace

DiskFrame KR_DiskFrame_encode(std::uint8_t command, std::span<const std::uint8_t> data) {
  DiskFrame frame;
  buildFrame(frame, command, data);
  return frame;
}

int KR_DiskFrame_check(const DiskFrame& frame, std::size_t dataLength) {
  if (dataLength > KR_DISK_FRAME_DATA_MAX) return 0;
  const auto covered = std::span<const std::uint8_t>(frame).first(1 + dataLength);
  return xorOf(covered) == frame[KR_DISK_FRAME_SIZE - 1] ? 1 : 0;
}

std::size_t KR_MachineDisk_sendFrame(std::uint8_t command, const std::uint8_t* data, MachineDisk* session,
                                     DataStream* frameFile, std::size_t length, std::uint8_t* runningXor) {
  if (session == nullptr || frameFile == nullptr || (data == nullptr && length != 0)) return 0;
  const std::size_t taken = std::min(length, KR_DISK_FRAME_DATA_MAX);
  const std::span<const std::uint8_t> bytes(data, taken);
  const DiskFrame frame = KR_DiskFrame_encode(command, bytes);
  if (KR_Stream_write(frameFile, frame.data(), frame.size()) != static_cast<std::int64_t>(frame.size()))
    return 0;
  // The frame's check already holds the data's exclusive-or, with the command folded in.
  if (runningXor != nullptr)
    *runningXor ^= static_cast<std::uint8_t>(frame[KR_DISK_FRAME_SIZE - 1] ^ command);
  kr::disk::advanceProgress(*session, KR_DISK_FRAME_SIZE);
  return taken;
}

int KR_MachineDisk_writeRegion(std::uint32_t length, MachineDisk* session, std::uint32_t address,
                               const std::uint8_t* data, int scrambled) {
  if (session == nullptr || !kr::disk::hasFolder(*session) || (data == nullptr && length != 0)) return 0;
  const kr::device::PlainBytes plain(std::span<const std::uint8_t>(data, length), scrambled != 0);
  if (!plain.ok()) return 0;
  return RegionSender(*session).send(address, plain.bytes()) ? 1 : 0;
}

int KR_MachineDisk_finish(MachineDisk* session) {
  if (session == nullptr) return 0;
  kr::StreamPtr file(kr::disk::openFrameFile(*session));
  if (file == nullptr) return 0;
  return kr::disk::sendWhole(*session, file.get(), DISK_CMD_FINISH, kr::settings::kDiskFinishBytes) ? 1 : 0;
}

namespace kr::disk {

DataStream* openFrameFile(const MachineDisk& session) {
  if (!hasFolder(session)) return nullptr;
  return KR_Stream_openFile(inRoot(session, KR_DISK_FRAME_FILE).c_str(), KR_STREAM_WRITE_THROUGH);
}

bool sendWhole(MachineDisk& session, DataStream* frameFile, std::uint8_t command,
               std::span<const std::uint8_t> data, std::uint8_t* runningXor) {
  if (data.size() > KR_DISK_FRAME_DATA_MAX) return false;
  return KR_MachineDisk_sendFrame(command, data.data(), &session, frameFile, data.size(), runningXor) ==
         data.size();
}

}  // namespace kr::disk
