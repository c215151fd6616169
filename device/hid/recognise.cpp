/*
 * Recognises the device in two guises: as a HID interface, by its USB ids, and as a removable
 * disk, by its vendor string. Both the interface search and the path check end in KR_Hid_matchIds,
 * so the id pair is compared in one place. A claimed disk is told to switch here, but finding the
 * HID device it becomes takes a later search.
 */
#include "device/hid/recognise.h"

#include <string>
#include <string_view>

#include "device/disk_scan.h"
#include "device/hid/transport.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "platform/hid.h"
#include "platform/removable.h"

int KR_Hid_findDevice(KR_HidConnectFunction connect, void* user) {
  for (const kr::platform::HidInterface& found : kr::platform::hidBackend().listInterfaces()) {
    if (KR_Hid_matchIds(found.vendorId, found.productId) == 0) continue;
    if (connect != nullptr) connect(user, found.path.c_str());
    return 1;
  }
  return 0;
}

int KR_Hid_matchIds(std::uint16_t vendorId, std::uint16_t productId) {
  return vendorId == KR_HID_VENDOR_ID && productId == KR_HID_PRODUCT_ID ? 1 : 0;
}

int KR_Hid_matchPath(const char16_t* devicePath) {
  // A null path, or one in which no ids are found, counts as no match.
  if (devicePath == nullptr) return 0;
  const std::optional<kr::platform::UsbIds> ids = kr::platform::usbIdsInPath(devicePath);
  return ids ? KR_Hid_matchIds(ids->vendorId, ids->productId) : 0;
}

int KR_Hid_recogniseVolume(const char* vendor, const char16_t* root, int claim, VolumeMatch* out) {
  if (vendor == nullptr || !kr::device::vendorIs(vendor, "koraltg")) return 0;
  if (claim != 0) KR_Hid_switchToHid(root);
  // The match is reported whether or not the switch got through, since KR_Hid_switchToHid returns
  // nothing.
  if (out != nullptr) *out = VolumeMatch{KR_DISK_KIND_HID_MODE, VolumeUse::kAwaitHid};
  return 1;
}

void KR_Hid_switchToHid(const char16_t* root) {
  if (root == nullptr) return;
  kr::platform::removableBackend().eject(root);
  const std::u16string path = kr::device::inVolumeRoot(root, u"1.txt");
  // The file is the device's signal: it must reach the medium, not wait in a cache.
  kr::StreamPtr file(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE_THROUGH));
  if (file == nullptr) return;
  const std::string_view trigger = kr::settings::kModeSwitchTrigger;
  KR_Stream_write(file.get(), trigger.data(), trigger.size());
  // Pushes the trigger out before the stream is released.
  KR_Stream_sync(file.get());
}
