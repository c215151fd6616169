// The mount table's text and the disks' sysfs attributes, turned into the removable volumes.
#include "platform/linux/removable_lookup.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace kr::platform::linux_removable {
namespace {

// The kernel prints the INQUIRY vendor field, 8 bytes, and a line feed after it.
constexpr std::size_t kInquiryVendorBytes = 8;
// Sysfs attributes are at most a page; anything longer is not one.
constexpr std::size_t kAttributeMaxBytes = 4096;

bool isOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

std::optional<unsigned> parseNumber(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<DeviceNumber> parseDeviceNumber(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto major = parseNumber(text.substr(0, colon));
  const auto minor = parseNumber(text.substr(colon + 1));
  if (!major || !minor) return std::nullopt;
  return DeviceNumber{*major, *minor};
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    const std::string_view field = line.substr(0, blank);
    if (!field.empty()) fields.push_back(field);
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return fields;
}

// id parent major:minor root mount-point options [optional fields...] - type source super-options
std::optional<MountEntry> parseMountLine(std::string_view line) {
  const std::vector<std::string_view> fields = splitFields(line);
  constexpr std::size_t kFixedFields = 6;
  if (fields.size() < kFixedFields + 3) return std::nullopt;
  const auto separator = std::find(fields.begin() + kFixedFields, fields.end(), "-");
  if (fields.end() - separator < 3) return std::nullopt;
  const auto id = parseNumber(fields[0]);
  const auto parentId = parseNumber(fields[1]);
  const auto device = parseDeviceNumber(fields[2]);
  if (!id || !parentId || !device) return std::nullopt;
  MountEntry entry;
  entry.id = *id;
  entry.parentId = *parentId;
  entry.device = *device;
  entry.fsRoot = decodeMountEscapes(fields[3]);
  entry.mountPoint = decodeMountEscapes(fields[4]);
  entry.fsType = decodeMountEscapes(separator[1]);
  entry.source = decodeMountEscapes(separator[2]);
  return entry;
}

std::string withoutOneLineFeed(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A later mount right on top of this one (same place, this one its parent) hides it: a file
// written there would land in the other file system.
bool isCovered(const MountEntry& mount, std::span<const MountEntry> mounts) {
  return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& other) {
    return other.parentId == mount.id && other.id != mount.id && other.mountPoint == mount.mountPoint;
  });
}

// File systems on a device are known by its number; a FUSE file system that does not mount a block
// device (anonymous number, major 0) names the device only as its source.
const BlockDevice* deviceOf(const MountEntry& mount, std::span<const BlockDevice> devices) {
  const auto byNumber = std::find_if(devices.begin(), devices.end(),
                                     [&](const BlockDevice& d) { return d.device == mount.device; });
  if (byNumber != devices.end()) return &*byNumber;
  if (mount.device.major != 0) return nullptr;
  const auto bySource = std::find_if(devices.begin(), devices.end(), [&](const BlockDevice& d) {
    return !d.node.empty() && d.node == mount.source;
  });
  return bySource != devices.end() ? &*bySource : nullptr;
}

}  // namespace

std::string decodeMountEscapes(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash and three octal digits (at most \377) is one byte; anything else stands as it is.
    const bool escape = field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) &&
                        field[i + 1] <= '3' && isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3]);
    if (!escape) {
      text.push_back(field[i]);
      continue;
    }
    const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
    text.push_back(static_cast<char>(value));
    i += 3;
  }
  return text;
}

std::vector<MountEntry> parseMountTable(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto entry = parseMountLine(text.substr(0, end))) entries.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

std::optional<std::string> readAttribute(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(kAttributeMaxBytes, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return std::nullopt;
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::optional<std::string> readVendor(std::string_view diskSysPath) {
  std::optional<std::string> vendor = readAttribute(diskSysPath, "device/vendor");
  if (!vendor) return std::nullopt;
  std::string bytes = withoutOneLineFeed(std::move(*vendor));
  if (bytes.size() > kInquiryVendorBytes) bytes.resize(kInquiryVendorBytes);
  return bytes;
}

bool isRemovableDisk(const BlockDevice& device) {
  if (device.onUsb) return true;
  const std::optional<std::string> removable = readAttribute(device.diskSysPath, "removable");
  if (removable && withoutOneLineFeed(*removable) == "1") return true;
  // A card in a built-in reader sits on the MMC bus, whose disks never say "removable"; the
  // card's type tells an SD card from soldered-in eMMC storage ("MMC") and SDIO functions.
  const std::optional<std::string> cardType = readAttribute(device.diskSysPath, "device/type");
  return cardType && withoutOneLineFeed(*cardType) == "SD";
}

std::vector<Volume> volumeRoots(std::span<const BlockDevice> devices, std::span<const MountEntry> mounts) {
  std::vector<Volume> roots;
  for (const MountEntry& mount : mounts) {
    if (mount.fsRoot != "/" || isCovered(mount, mounts)) continue;  // a bind mount of a folder
    const BlockDevice* device = deviceOf(mount, devices);
    if (device == nullptr || !isRemovableDisk(*device)) continue;
    roots.push_back({mount.mountPoint, *device});
  }
  return roots;
}

std::vector<Volume> matchVolumes(std::span<const BlockDevice> devices, std::span<const MountEntry> mounts) {
  std::vector<Volume> volumes;
  std::set<DeviceNumber> seen;
  for (Volume& root : volumeRoots(devices, mounts)) {
    if (seen.insert(root.device.device).second) volumes.push_back(std::move(root));
  }
  std::stable_sort(volumes.begin(), volumes.end(),
                   [](const Volume& a, const Volume& b) { return a.root < b.root; });
  return volumes;
}

std::string normalisedPath(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !text.empty() && text.back() == '/') continue;
    text.push_back(c);
  }
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

const Volume* findVolume(std::span<const Volume> volumes, std::string_view root) {
  const std::string wanted = normalisedPath(root);
  if (wanted.empty()) return nullptr;
  const auto found = std::find_if(volumes.begin(), volumes.end(),
                                  [&](const Volume& v) { return normalisedPath(v.root) == wanted; });
  return found != volumes.end() ? &*found : nullptr;
}

}  // namespace kr::platform::linux_removable
