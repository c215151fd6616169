// The HID report channel of the operating system: list the HID interfaces that are present,
// open one by path, move single 65-byte reports (report ID first) in each direction.
//
// Everything above goes through the active HidBackend. The system's backend is the default; a
// simulated device installs its own backend with replaceHidBackend(), so that the code above
// cannot tell it from a real device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform {

inline constexpr std::size_t kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

// One open HID interface. Not thread-safe: one thread alternates writes and reads.
class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Sends one output report whose byte 0 is the report ID; `transferred` gets the bytes that
  // went out, report ID included.
  virtual bool writeReport(const HidReport& report, std::size_t& transferred) = 0;
  // Receives one input report into `report` with the report ID in byte 0; gives up after
  // `timeoutMs`. `transferred` counts the report ID byte.
  virtual bool readReport(HidReport& report, std::size_t& transferred, int timeoutMs) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Paths of the present HID interfaces. A path carries the interface's USB ids in the form
  // "vid_xxxx&pid_xxxx" so that it can be recognised without opening it.
  virtual std::vector<std::u16string> listInterfaces() = 0;
  // Null when the path cannot be opened for reading and writing.
  virtual std::unique_ptr<HidConnection> open(std::u16string_view path) = 0;
};

// Why the system's HID channel cannot use the interface at `path` (a listed path, or a device
// node that the user named): the system's reason when the node cannot be opened for reading and
// writing ("No such file or directory", "Permission denied"), "not a HID device node" for
// anything that is no HID interface (a regular file, /dev/null); nothing when it can be used.
// The system's backend opens only paths that pass this check.
std::optional<std::string> hidNodeProblem(std::u16string_view path);

// The backend in use: the system's unless another one was installed.
HidBackend& hidBackend();
// Installs `backend` in place of the current one (null: back to the system's); returns the
// backend that was installed before, or null when that was the system's.
HidBackend* replaceHidBackend(HidBackend* backend);

}  // namespace kr::platform
