// Device events and found volumes as the system's watcher and the disk scan hand them to the
// front object, for the tests that play the system.
#pragma once

#include <cstdint>
#include <string>

#include "device/disk_scan.h"
#include "platform/device_events.h"
#include "sim/hid_device.h"

namespace kr::test {

// A HID interface of the simulated device arriving or going, with the ids its path names.
inline platform::DeviceEvent hidEvent(bool arrived, const sim::SimHidDevice& device) {
  const platform::UsbIds ids = device.usbIds();
  return {arrived, platform::DeviceEventKind::hidInterface, device.options().path, ids.vendorId,
          ids.productId};
}

inline platform::DeviceEvent hidEvent(bool arrived, std::u16string path, std::uint16_t vendorId,
                                      std::uint16_t productId) {
  return {arrived, platform::DeviceEventKind::hidInterface, std::move(path), vendorId, productId};
}

// A device of another kind (volume, disk, USB device, network) arriving or going.
inline platform::DeviceEvent deviceEvent(bool arrived, platform::DeviceEventKind kind,
                                         std::u16string path = {}) {
  return {arrived, kind, std::move(path)};
}

// A volume that `family` recognised as a device of disk kind `diskKind`.
inline FoundVolume foundVolume(const DeviceFamily* family, int diskKind, std::u16string root,
                               std::u16string vendor = {}) {
  return {family, VolumeMatch{diskKind, VolumeUse::kConnect}, std::move(root), std::move(vendor)};
}

// The maker's disk-mode device at `root`, told by the scan to come back as a HID device.
inline FoundVolume switchedDiskModeDevice(const DeviceFamily* hidFamily, std::u16string root) {
  return {hidFamily, VolumeMatch{KR_DISK_KIND_HID_MODE, VolumeUse::kAwaitHid}, std::move(root), u"koraltg"};
}

}  // namespace kr::test
