#include "platform/windows/device_broadcast.h"

#include <algorithm>

#include "platform/hid.h"

namespace kr::platform::windows {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

constexpr std::size_t kDeviceTypeAt = 4;
constexpr std::size_t kClassGuidAt = 12;

bool carriesUsbIds(DeviceEventKind kind) {
  return kind == DeviceEventKind::hidInterface || kind == DeviceEventKind::usbDevice;
}

std::u16string nameAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::u16string name;
  for (std::size_t i = at; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == u'\0') break;
    name.push_back(unit);
  }
  return name;
}

}  // namespace

DeviceEvent interfaceEvent(bool arrived, const ClassGuid& guid, std::u16string path) {
  DeviceEvent event{arrived, eventKindOfClass(guid), std::move(path)};
  if (carriesUsbIds(event.kind)) {
    if (const std::optional<UsbIds> ids = usbIdsInPath(event.path)) {
      event.vendorId = ids->vendorId;
      event.productId = ids->productId;
    }
  }
  return event;
}

std::optional<DeviceEvent> decodeInterfaceBroadcast(bool arrived, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBroadcastNameAt || le32(bytes, kDeviceTypeAt) != kBroadcastDeviceInterface)
    return std::nullopt;
  ClassGuid guid{};
  std::copy_n(bytes.begin() + kClassGuidAt, guid.size(), guid.begin());
  return interfaceEvent(arrived, guid, nameAt(bytes, kBroadcastNameAt));
}

}  // namespace kr::platform::windows
