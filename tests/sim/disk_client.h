// The tool's side of a simulated disk device, as plain file calls on its mounted root: frames
// built and written into "temp.bin" the way the tool writes them (reopened with truncation
// once more than 20480 bytes went out since the last open), and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "sim/disk_device.h"
#include "sim_disk_mount.h"

namespace kr::sim {

inline std::ostream& operator<<(std::ostream& out, const SimDiskFrame& f) {
  return out << "{" << int(f.command) << ", " << f.dataLength << ", " << (f.taken ? "taken" : "refused")
             << "}";
}

}  // namespace kr::sim

namespace kr::test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path rootOf(const sim::SimDiskDevice& device) {
  return std::filesystem::path(device.root());
}

inline std::array<std::uint8_t, sim::kDiskFrameSize> diskFrame(std::uint8_t command,
                                                               std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, sim::kDiskFrameSize> frame{};
  frame[0] = command;
  std::uint8_t check = command;
  for (std::size_t i = 0; i < data.size() && i < sim::kDiskFrameDataSize; ++i) {
    frame[1 + i] = data[i];
    check ^= data[i];
  }
  frame[sim::kDiskFrameSize - 1] = check;
  return frame;
}

inline void appendBe32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes regionStart(std::uint32_t address, std::uint32_t length) {
  Bytes data;
  appendBe32(data, address);
  appendBe32(data, length);
  return data;
}

inline std::uint8_t exclusiveOr(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (const std::uint8_t b : bytes) x ^= b;
  return x;
}

inline Bytes pattern(std::size_t size, unsigned seed) {
  Bytes out(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : out) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return out;
}

inline std::optional<Bytes> readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

class ChannelWriter {
 public:
  static constexpr std::size_t kReopenAfter = 20480;

  explicit ChannelWriter(std::filesystem::path root) : path_(std::move(root) / "temp.bin") { open(); }
  ~ChannelWriter() { close(); }
  ChannelWriter(const ChannelWriter&) = delete;
  ChannelWriter& operator=(const ChannelWriter&) = delete;

  bool isOpen() const { return file_ != nullptr; }
  int opens() const { return opens_; }

  // One frame, flushed out of the stream's buffer at once; true when the whole frame was taken.
  bool send(std::uint8_t command, std::span<const std::uint8_t> data) {
    if (file_ == nullptr) return false;
    const auto frame = diskFrame(command, data);
    return sendRaw(frame);
  }
  bool sendRaw(std::span<const std::uint8_t> frame) {
    if (file_ == nullptr) return false;
    const bool written = std::fwrite(frame.data(), 1, frame.size(), file_) == frame.size();
    return std::fflush(file_) == 0 && written;
  }

  // Start, data in pieces of 510 bytes with a reopen whenever more than 20480 bytes went out
  // since the last open, and end with `check` (the exclusive-or of the data unless given).
  bool sendRegion(std::uint32_t address, std::span<const std::uint8_t> data,
                  std::optional<std::uint8_t> check = std::nullopt) {
    if (!send(sim::kDiskFrameRegionStart, regionStart(address, static_cast<std::uint32_t>(data.size()))))
      return false;
    std::size_t sinceOpen = 0;
    for (std::size_t at = 0; at < data.size(); at += sim::kDiskFrameDataSize) {
      const auto piece = data.subspan(at, std::min(sim::kDiskFrameDataSize, data.size() - at));
      if (!send(sim::kDiskFrameRegionData, piece)) return false;
      sinceOpen += piece.size();
      if (sinceOpen > kReopenAfter) {
        close();
        if (!open()) return false;
        sinceOpen = 0;
      }
    }
    const std::uint8_t end = check.value_or(exclusiveOr(data));
    return send(sim::kDiskFrameRegionEnd, std::span(&end, 1));
  }

  bool open() {
    close();
    file_ = std::fopen(path_.c_str(), "wb");
    if (file_ != nullptr) ++opens_;
    return file_ != nullptr;
  }
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  int opens_ = 0;
};

}  // namespace kr::test
