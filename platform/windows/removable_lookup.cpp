#include "platform/windows/removable_lookup.h"

#include <algorithm>

namespace kr::platform::windows_removable {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// STORAGE_DEVICE_DESCRIPTOR: Version, Size (4 bytes each), DeviceType, DeviceTypeModifier,
// RemovableMedia, CommandQueueing (1 each), then the offsets of the vendor, product, revision and
// serial texts and the bus type (4 each).
constexpr std::size_t kSizeAt = 4;
constexpr std::size_t kRemovableAt = 10;
constexpr std::size_t kVendorOffsetAt = 12;
constexpr std::size_t kBusTypeAt = 28;
constexpr std::size_t kFixedPart = 32;
constexpr std::size_t kVendorBytes = 8;

}  // namespace

std::vector<std::u16string> splitDriveStrings(std::u16string_view answer) {
  std::vector<std::u16string> roots;
  std::size_t start = 0;
  while (start < answer.size()) {
    const std::size_t end = answer.find(u'\0', start);
    const std::size_t stop = end == std::u16string_view::npos ? answer.size() : end;
    if (stop == start) break;
    roots.emplace_back(answer.substr(start, stop - start));
    start = stop + 1;
  }
  return roots;
}

std::optional<std::u16string> driveRootOf(std::u16string_view path) {
  if (path.size() < 2 || path.size() > 3 || path[1] != u':') return std::nullopt;
  char16_t letter = path[0];
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  if (path.size() == 3 && path[2] != u'\\' && path[2] != u'/') return std::nullopt;
  return std::u16string{letter, u':', u'\\'};
}

std::optional<StorageFacts> decodeStorageDescriptor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedPart) return std::nullopt;
  // The descriptor's own size bounds what it describes; a larger claim is cut to what arrived.
  const std::size_t size = std::min<std::size_t>(le32(bytes, kSizeAt), bytes.size());
  if (size < kFixedPart) return std::nullopt;
  StorageFacts facts;
  facts.removableMedia = bytes[kRemovableAt] != 0;
  facts.busType = le32(bytes, kBusTypeAt);
  const std::uint32_t vendorAt = le32(bytes, kVendorOffsetAt);
  if (vendorAt != 0 && vendorAt >= kFixedPart && vendorAt < size) {
    std::string vendor;
    for (std::size_t i = vendorAt; i < size && vendor.size() < kVendorBytes && bytes[i] != 0; ++i)
      vendor.push_back(static_cast<char>(bytes[i]));
    facts.vendor = vendor;
  }
  return facts;
}

bool countsAsRemovable(unsigned driveType, const std::optional<StorageFacts>& facts) {
  if (driveType == kDriveRemovable) return true;
  return driveType == kDriveFixed && facts && (facts->busType == kBusTypeUsb || facts->removableMedia);
}

}  // namespace kr::platform::windows_removable
