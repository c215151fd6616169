// ByteSource: random-access reads over a package, whether it is a file or bytes in memory.
// Every read is bounds-checked against the source's size, so a forged offset or size in a
// package can only make a read fail, never run past the data.
#pragma once

#include <cstdint>
#include <span>

struct DataStream;

namespace kr::package {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly out.size() bytes from `offset`; false when they are not all there.
  virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

  // True when [offset, offset + length) lies inside the source.
  bool holds(std::uint64_t offset, std::uint64_t length) const {
    const std::uint64_t total = size();
    return offset <= total && length <= total - offset;
  }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads through a DataStream; its size is taken once, when the source is made. The stream's
// position is not restored (see restorePosition).
class StreamSource final : public ByteSource {
 public:
  explicit StreamSource(DataStream* stream);
  std::uint64_t size() const override { return size_; }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  DataStream* stream_;
  std::uint64_t size_;
};

}  // namespace kr::package
