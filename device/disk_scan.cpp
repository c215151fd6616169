#include "device/disk_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/removable.h"

namespace {

bool isPrintable(unsigned char c) {
  return c >= 0x20 && c <= 0x7E;
}
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexDigit(char c) {
  if (isBlank(c)) return 0;  // padding inside a hex-encoded field counts as a zero digit
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= '0' && lower <= '9') return lower - '0';
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// Some disks report their vendor as hex digits. Nothing when the text is not such an encoding.
std::optional<std::string> decodeHex(std::string_view text) {
  // Digits are paired high first, so "42523235" becomes "BR25". A single digit left over at the
  // end is dropped, and the text stops at the first zero byte.
  std::string bytes;
  int high = -1;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
      continue;
    }
    const auto byte = static_cast<unsigned char>(high << 4 | digit);
    high = -1;
    // Zero is let through because it ends the text; any other unprintable byte shows that the
    // input was not hex-encoded text, and the caller falls back to reading it as plain.
    if (byte != 0 && !isPrintable(byte)) return std::nullopt;
    bytes.push_back(static_cast<char>(byte));
  }
  return bytes.substr(0, bytes.find('\0'));
}

// One unprintable character empties the whole text, so no partly readable vendor reaches the
// comparisons.
std::string plainText(std::string_view text) {
  const bool printable = std::all_of(text.begin(), text.end(),
                                     [](char c) { return isPrintable(static_cast<unsigned char>(c)); });
  return printable ? std::string(text) : std::string();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool beginsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A volume without vendor text gives an empty string, which leaves the decision to the marker
// file.
std::string vendorOf(std::u16string_view root) {
  const std::optional<std::string> raw = kr::platform::removableBackend().vendorText(root);
  if (!raw) return {};
  std::array<char, KR_DISK_VENDOR_MAX + 1> text{};
  KR_Disk_vendorString(raw->data(), raw->size(), text.data(), text.size());
  return text.data();
}

}  // namespace

// The output is terminated whenever it has room for at least one character, even on null input.
// Longer text is cut: "BR25" into a capacity of 4 gives "BR2" and returns 3.
std::size_t KR_Disk_vendorString(const char* raw, std::size_t rawLength, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  out[0] = '\0';
  if (raw == nullptr) return 0;
  const std::string_view text(raw, rawLength);
  // Hex is tried first because hex digits are printable too and would otherwise pass as plain
  // text. A valid decoding that comes out empty is kept as it is.
  const std::optional<std::string> decoded = decodeHex(text);
  const std::string whole = decoded ? *decoded : plainText(text);
  const std::string_view result = trimmed(whole);
  const std::size_t n = std::min(result.size(), capacity - 1);
  std::memcpy(out, result.data(), n);
  out[n] = '\0';
  return n;
}

int KR_Disk_kindOf(FamilyList families, const char* vendor, const char16_t* root) {
  const VolumeRecognition recognised = KR_Families_recogniseVolume(families, vendor, root, 0);
  return recognised.family != nullptr ? recognised.match.diskKind : KR_DISK_KIND_NONE;
}

const char* KR_Disk_kindName(int kind) {
  static constexpr const char* kNames[] = {"none", "HID mode", "JieLi AC690X", "BR25", "WL82", "AIT"};
  if (kind < 0 || kind >= static_cast<int>(std::size(kNames))) return "unknown";
  return kNames[kind];
}

bool KR_Disk_isRemovableRoot(const char16_t* root) {
  return root != nullptr && kr::platform::removableBackend().isRemovableRoot(root);
}

std::string KR_Disk_vendorOf(const char16_t* root) {
  return root != nullptr ? vendorOf(root) : std::string();
}

VolumeRecognition KR_Disk_classify(FamilyList families, const char16_t* root) {
  if (!KR_Disk_isRemovableRoot(root)) return {nullptr, VolumeMatch{}};
  return KR_Families_recogniseVolume(families, vendorOf(root).c_str(), root, 0);
}

int KR_Disk_scan(FamilyList families, KR_DiskFoundFunction found, void* user) {
  int reported = 0;
  for (const kr::platform::RemovableVolume& volume : kr::platform::removableBackend().listVolumes()) {
    const std::string vendor = vendorOf(volume.root);
    const VolumeRecognition recognised =
        KR_Families_recogniseVolume(families, vendor.c_str(), volume.root.c_str(), 1);
    if (recognised.family == nullptr) continue;
    if (found != nullptr)
      found(user,
            FoundVolume{recognised.family, recognised.match, volume.root, kr::platform::ansiToUtf16(vendor)});
    ++reported;
  }
  return reported;
}

namespace kr::device {

std::u16string inVolumeRoot(std::u16string_view root, std::u16string_view name) {
  std::u16string path(root);
  if (path.empty() || !kr::platform::isPathSeparator(path.back())) path += kr::platform::kPathSeparator;
  path += name;
  return path;
}

bool vendorIs(std::string_view vendor, std::string_view word) {
  return equalsIgnoringCase(vendor, word);
}

bool vendorBegins(std::string_view vendor, std::string_view prefix) {
  return beginsIgnoringCase(vendor, prefix);
}

}  // namespace kr::device
