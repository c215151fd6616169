// What the firmware of a JieLi frame device does with the 512-byte frames written into its
// "temp.bin": byte 0 the command, bytes 1..510 the data, byte 511 the exclusive-or of the
// command and the data bytes. A frame whose check fails is refused.
//
// A region (start, data, end) is staged and reaches the flash only when its end frame carries
// the exclusive-or of all the region's data; a WL82 program (size, data, end) is kept whole the
// same way. An end frame that comes too early or carries another exclusive-or is refused, so
// that the writer learns that nothing was kept. The finish and download-mode frames must carry
// their fixed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kr::sim {

inline constexpr std::size_t kDiskFrameSize = 512;
inline constexpr std::size_t kDiskFrameDataSize = 510;

inline constexpr std::uint8_t kDiskFrameProgramSize = 108;  // WL82: image size, 4 bytes big-endian
inline constexpr std::uint8_t kDiskFrameProgramData = 109;
inline constexpr std::uint8_t kDiskFrameProgramEnd = 110;  // 1 byte: exclusive-or of the image
inline constexpr std::uint8_t kDiskFrameFinish = 122;
inline constexpr std::uint8_t kDiskFrameDownloadMode = 124;  // AC690X: the device leaves
inline constexpr std::uint8_t kDiskFrameRegionStart = 125;   // address, length: 4 bytes each, big-endian
inline constexpr std::uint8_t kDiskFrameRegionData = 126;
inline constexpr std::uint8_t kDiskFrameRegionEnd = 127;  // 1 byte: exclusive-or of the region

// The chip family, as the device's vendor text tells it.
enum class DiskChip { ac690x, br25, wl82, maker };

struct SimDiskFrame {
  std::uint8_t command;
  std::size_t dataLength;  // data bytes the command carries as the device reads it; 0 when unknown
  bool taken;
  friend bool operator==(const SimDiskFrame&, const SimDiskFrame&) = default;
};

class DiskFrameInterpreter {
 public:
  struct Outcome {
    SimDiskFrame frame;
    bool leaves;  // the device goes away (download mode)
  };

  // `flash` is the device's flash array; it must outlive the interpreter.
  DiskFrameInterpreter(DiskChip chip, std::vector<std::uint8_t>& flash);

  Outcome execute(std::span<const std::uint8_t, kDiskFrameSize> frame);
  // How many data bytes a frame of `command` carries as things stand.
  std::size_t dataLengthOf(std::uint8_t command) const;
  // The device's own exclusive-or of the next region or program comes out wrong, so that its
  // end frame does not match: it is refused and nothing is kept.
  void spoilNextCheck() { spoilCheck_ = true; }
  // A device that starts again has lost what it was receiving.
  void dropStaging() {
    region_.reset();
    programStaging_.reset();
  }
  // The last WL82 program received whole with a matching check.
  const std::optional<std::vector<std::uint8_t>>& program() const { return program_; }

 private:
  struct Staging {
    std::uint32_t address;
    std::uint32_t length;
    std::vector<std::uint8_t> data;
    std::uint8_t check;
    std::size_t remaining() const { return length - data.size(); }
  };
  using Data = std::span<const std::uint8_t, kDiskFrameDataSize>;

  bool run(std::uint8_t command, Data data);
  bool startRegion(Data data);
  bool startProgram(Data data);
  static bool take(std::optional<Staging>& staging, Data data);
  // Ends the staging; true when it was complete and `check` agrees with the device's own
  // exclusive-or of its data.
  bool end(std::optional<Staging>& staging, std::uint8_t check, Staging& ended);
  bool endRegion(Data data);
  bool endProgram(Data data);

  DiskChip chip_;
  std::vector<std::uint8_t>& flash_;
  std::optional<Staging> region_;
  std::optional<Staging> programStaging_;
  std::optional<std::vector<std::uint8_t>> program_;
  bool spoilCheck_ = false;
};

}  // namespace kr::sim
