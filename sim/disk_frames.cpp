/*
 * Executes 512-byte frames against a flash array. execute() checks a frame's exclusive-or and
 * hands its data to run(), which picks the handler by command. Regions and programs share one
 * path: a start opens a staging, data frames fill it, and the end frame closes it. Only then does
 * a region reach the flash or a program become the kept one, so the frames must come in that
 * order.
 */
#include "sim/disk_frames.h"

#include <algorithm>
#include <array>

#include "kr_settings.h"

namespace kr::sim {
namespace {

std::uint32_t loadBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto b = bytes.subspan(at, 4);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> data, const std::array<std::uint8_t, N>& expected) {
  return std::equal(expected.begin(), expected.end(), data.begin());
}

std::uint8_t exclusiveOr(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (const std::uint8_t b : bytes) x ^= b;
  return x;
}

}  // namespace

DiskFrameInterpreter::DiskFrameInterpreter(DiskChip chip, std::vector<std::uint8_t>& flash)
    : chip_(chip), flash_(flash) {}

DiskFrameInterpreter::Outcome DiskFrameInterpreter::execute(
    std::span<const std::uint8_t, kDiskFrameSize> frame) {
  const std::uint8_t command = frame[0];
  // The length is read before the frame runs, because a data frame lowers the remaining count it
  // is taken from.
  SimDiskFrame record{command, dataLengthOf(command), false};
  // The check covers the command too, so the zero padding after the data changes nothing.
  if (exclusiveOr(frame.first<kDiskFrameSize - 1>()) != frame[kDiskFrameSize - 1]) return {record, false};
  record.taken = run(command, frame.subspan<1, kDiskFrameDataSize>());
  return {record, record.taken && command == kDiskFrameDownloadMode};
}

std::size_t DiskFrameInterpreter::dataLengthOf(std::uint8_t command) const {
  switch (command) {
    case kDiskFrameRegionStart:
      return 8;
    case kDiskFrameRegionData:
      return region_ ? std::min(kDiskFrameDataSize, region_->remaining()) : 0;
    case kDiskFrameProgramData:
      return programStaging_ ? std::min(kDiskFrameDataSize, programStaging_->remaining()) : 0;
    case kDiskFrameFinish:
    case kDiskFrameDownloadMode:
      return 5;
    case kDiskFrameProgramSize:
      return 4;
    case kDiskFrameRegionEnd:
    case kDiskFrameProgramEnd:
      return 1;
    default:
      return 0;
  }
}

bool DiskFrameInterpreter::run(std::uint8_t command, Data data) {
  switch (command) {
    case kDiskFrameRegionStart:
      return startRegion(data);
    case kDiskFrameRegionData:
      return take(region_, data);
    case kDiskFrameRegionEnd:
      return endRegion(data);
    case kDiskFrameFinish:
      return startsWith(data, settings::kDiskFinishBytes);
    case kDiskFrameDownloadMode:
      return chip_ == DiskChip::ac690x && startsWith(data, settings::kAc690xDownloadCmd);
    case kDiskFrameProgramSize:
      return startProgram(data);
    case kDiskFrameProgramData:
      return take(programStaging_, data);
    case kDiskFrameProgramEnd:
      return endProgram(data);
    default:
      return false;
  }
}

bool DiskFrameInterpreter::startRegion(Data data) {
  const std::uint32_t address = loadBe32(data, 0), length = loadBe32(data, 4);
  // Added in 64 bits, since 0xFFFFFF00 + 0x200 would wrap to 0x100 in 32 bits and pass. A refused
  // start leaves a region already being received untouched.
  if (std::uint64_t{address} + length > flash_.size()) return false;
  // A new start drops a region that never ended: the flash keeps what it had.
  region_ = Staging{address, length, {}, 0};
  region_->data.reserve(length);
  return true;
}

bool DiskFrameInterpreter::startProgram(Data data) {
  if (chip_ != DiskChip::wl82) return false;
  const std::uint32_t length = loadBe32(data, 0);
  // No program image is larger than the flash that would run it.
  if (length > flash_.size()) return false;
  programStaging_ = Staging{0, length, {}, 0};
  programStaging_->data.reserve(length);
  return true;
}

bool DiskFrameInterpreter::take(std::optional<Staging>& staging, Data data) {
  if (!staging || staging->remaining() == 0) return false;
  // Only the bytes still owed count. A region of 1000 bytes takes 510, then 490 with the rest of
  // that frame ignored; a third data frame is refused.
  const auto piece = data.first(std::min(kDiskFrameDataSize, staging->remaining()));
  staging->data.insert(staging->data.end(), piece.begin(), piece.end());
  staging->check ^= exclusiveOr(piece);
  return true;
}

bool DiskFrameInterpreter::end(std::optional<Staging>& staging, std::uint8_t check, Staging& ended) {
  if (!staging) return false;
  ended = std::move(*staging);
  // The staging is dropped whatever the result, so after a refused end frame the writer must begin
  // again from the start frame.
  staging.reset();
  if (ended.remaining() != 0) return false;
  // The inverted value differs from the true one in every bit, so a correct check such as 0x5A
  // meets 0xA5 and fails. An end frame that came too early returned above and leaves the spoiling
  // for the next complete one.
  const std::uint8_t own = spoilCheck_ ? static_cast<std::uint8_t>(~ended.check) : ended.check;
  spoilCheck_ = false;
  return own == check;
}

bool DiskFrameInterpreter::endRegion(Data data) {
  Staging ended{};
  if (!end(region_, data[0], ended)) return false;
  // startRegion() already checked that address and length fit the flash, and the staging is
  // complete here, so the copy stays inside.
  std::copy(ended.data.begin(), ended.data.end(), flash_.begin() + ended.address);
  return true;
}

bool DiskFrameInterpreter::endProgram(Data data) {
  Staging ended{};
  if (!end(programStaging_, data[0], ended)) return false;
  // Replaces the program kept before; a refused end frame leaves that one in place.
  program_ = std::move(ended.data);
  return true;
}

}  // namespace kr::sim
