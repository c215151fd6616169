/*
 * Turns a 16-byte class GUID into its KR_HID_CLASS_ value by its place in a table, so the table's
 * order must follow those constants: index 3 gives 4.
 */
#include "device/device_events.h"

#include <cstring>

#include "platform/device_events.h"

int KR_Hid_interfaceClass(const std::uint8_t* classGuid16) {
  static const kr::platform::ClassGuid* const kClasses[] = {
      &kr::platform::kGuidUsbDevice, &kr::platform::kGuidVolume, &kr::platform::kGuidDisk,
      &kr::platform::kGuidHid, &kr::platform::kGuidNetwork};
  if (classGuid16 == nullptr) return KR_HID_CLASS_VOLUME;
  for (int i = 0; i < 5; ++i) {
    if (std::memcmp(kClasses[i]->data(), classGuid16, 16) == 0) return i + 1;
  }
  return KR_HID_CLASS_VOLUME;
}
