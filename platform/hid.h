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

// A present HID interface: the system's opaque path, which open() takes, and the USB ids of its
// device.
struct HidInterface {
  std::u16string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

struct UsbIds {
  std::uint16_t vendorId;
  std::uint16_t productId;
};

namespace hid_path {

inline int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

inline bool sameLetters(std::u16string_view text, std::u16string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c =
        text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] - u'A' + u'a') : text[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// Four hexadecimal digits after `word` at `at`.
inline std::optional<std::uint16_t> idAt(std::u16string_view path, std::size_t at, std::u16string_view word) {
  if (at + word.size() + 4 > path.size() || !sameLetters(path.substr(at, word.size()), word))
    return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at + word.size(); i < at + word.size() + 4; ++i) {
    const int digit = hexDigit(path[i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace hid_path

// The USB ids that a path names in the form "vid_xxxx&pid_xxxx" (letters in either case), as
// Windows device paths, this program's Linux interface paths and the paths given to the command
// line do; none when the path names no such pair.
inline std::optional<UsbIds> usbIdsInPath(std::u16string_view path) {
  constexpr std::u16string_view kVendor = u"vid_";
  constexpr std::u16string_view kProduct = u"&pid_";
  for (std::size_t at = 0; at < path.size(); ++at) {
    const std::optional<std::uint16_t> vendor = hid_path::idAt(path, at, kVendor);
    if (!vendor) continue;
    const std::optional<std::uint16_t> product = hid_path::idAt(path, at + kVendor.size() + 4, kProduct);
    if (product) return UsbIds{*vendor, *product};
  }
  return std::nullopt;
}

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The present HID interfaces.
  virtual std::vector<HidInterface> listInterfaces() = 0;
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
