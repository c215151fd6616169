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

// One region's frames into "temp.bin", which is opened afresh whenever the device has been given
// enough of it, so that the file never grows past what the device keeps up with.
class RegionSender {
 public:
  explicit RegionSender(MachineDisk& session) : session_(session) {}
  ~RegionSender() { KR_Stream_close(file_); }
  RegionSender(const RegionSender&) = delete;
  RegionSender& operator=(const RegionSender&) = delete;

  bool send(std::uint32_t address, std::span<const std::uint8_t> data) {
    file_ = kr::disk::openFrameFile(session_);
    if (file_ == nullptr) return false;
    std::array<std::uint8_t, 8> start{};
    storeBe32(start.data(), address);
    storeBe32(start.data() + 4, static_cast<std::uint32_t>(data.size()));
    if (!kr::disk::sendWhole(session_, file_, DISK_CMD_REGION_START, start)) return false;
    std::uint8_t runningXor = 0;
    std::size_t sinceOpen = 0;
    while (!data.empty()) {
      const std::size_t piece = std::min(data.size(), KR_DISK_FRAME_DATA_MAX);
      if (!kr::disk::sendWhole(session_, file_, DISK_CMD_REGION_DATA, data.first(piece), &runningXor))
        return false;
      data = data.subspan(piece);
      sinceOpen += piece;
      if (sinceOpen > KR_DISK_FRAME_FILE_LIMIT) {
        if (!reopen()) return false;
        sinceOpen = 0;
      }
    }
    const std::array<std::uint8_t, 1> end = {runningXor};
    return kr::disk::sendWhole(session_, file_, DISK_CMD_REGION_END, end);
  }

 private:
  bool reopen() {
    KR_Stream_close(file_);
    file_ = kr::disk::openFrameFile(session_);
    return file_ != nullptr;
  }

  MachineDisk& session_;
  DataStream* file_ = nullptr;
};

}  // namespace

DiskFrame KR_DiskFrame_encode(std::uint8_t command, std::span<const std::uint8_t> data) {
  DiskFrame frame{};
  const std::span<const std::uint8_t> taken = data.first(std::min(data.size(), KR_DISK_FRAME_DATA_MAX));
  frame[0] = command;
  std::copy(taken.begin(), taken.end(), frame.begin() + 1);
  frame[KR_DISK_FRAME_SIZE - 1] = xorOf(taken, command);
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
