/*
 * Opens a HID connection, moves single reports through it and packs the link's payloads into them,
 * with the report ID in byte 0 and the payload behind it. Sending and receiving share the link's
 * one report buffer, so each overwrites what the other left there. The rest finds the device among
 * the listed interfaces by the IDs in its path, and turns interface class GUIDs into numbers.
 */
#include "device/hid_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "device/hid_link.h"
#include "device/machine.h"
#include "device/record_alloc.h"
#include "platform/device_events.h"

HidTransport* KR_Hid_open(const char16_t* devicePath) {
  if (devicePath == nullptr) return nullptr;
  auto connection = kr::platform::hidBackend().open(devicePath);
  if (!connection) return nullptr;
  HidTransport* transport = kr::device::newRecord<HidTransport>();
  if (transport != nullptr) transport->connection = std::move(connection);
  return transport;
}

void KR_Hid_close(HidTransport* transport) {
  kr::device::deleteRecord(transport);
}

int KR_Hid_readReport(HidTransport* transport, std::uint8_t* buffer65, std::size_t* transferred) {
  *transferred = 0;
  if (transport == nullptr || !transport->connection) return 0;
  kr::platform::HidReport report{};
  if (!transport->connection->readReport(report, *transferred, KR_HID_REPORT_TIMEOUT_MS)) return 0;
  *transferred = std::min(*transferred, report.size());
  std::memcpy(buffer65, report.data(), report.size());
  return 1;
}

int KR_Hid_writeReport(HidTransport* transport, const std::uint8_t* buffer65, std::size_t* transferred) {
  *transferred = 0;
  if (transport == nullptr || !transport->connection) return 0;
  kr::platform::HidReport report;
  std::memcpy(report.data(), buffer65, report.size());
  return transport->connection->writeReport(report, *transferred) ? 1 : 0;
}

int KR_Hid_receiveReport(DeviceLink* link, std::uint8_t* destination, std::size_t capacity) {
  if (!KR_DeviceLink_isOpen(link)) return -1;
  std::size_t transferred = 0;
  if (!KR_Hid_readReport(link->transport, link->report.data(), &transferred) || transferred == 0) return -1;
  // The count includes the report ID, so 65 bytes moved mean 64 of payload. A count of 0 is ruled
  // out above because subtracting 1 would wrap to a huge size. Bytes beyond `capacity` are
  // dropped.
  const std::size_t length = std::min(transferred - 1, capacity);
  std::memcpy(destination, link->report.data() + 1, length);
  return static_cast<int>(length);
}

int KR_Hid_sendReport(DeviceLink* link, const std::uint8_t* payload, std::size_t length) {
  if (!KR_DeviceLink_isOpen(link)) return -1;
  length = std::min(length, HID_PAYLOAD_SIZE);
  link->report[0] = 0;
  std::memcpy(link->report.data() + 1, payload, length);
  std::memset(link->report.data() + 1 + length, HID_FILLER, HID_PAYLOAD_SIZE - length);
  std::size_t transferred = 0;
  if (!KR_Hid_writeReport(link->transport, link->report.data(), &transferred) || transferred == 0) return -1;
  // The filler counts as well: a 10-byte payload sent in a full report returns 64.
  return static_cast<int>(transferred - 1);
}

int KR_Hid_findDevice(Machine* machine) {
  for (const std::u16string& path : kr::platform::hidBackend().listInterfaces()) {
    if (KR_Hid_matchPath(path.c_str())) {
      // The first match ends the search, and the 1 returned tells that an interface was found,
      // whatever came of the connect.
      KR_Machine_connect(machine, KR_MACHINE_KIND_HID, path.c_str(), nullptr, nullptr);
      return 1;
    }
  }
  return 0;
}

int KR_Hid_matchPath(const char16_t* devicePath) {
  if (devicePath == nullptr) return 0;
  // The pattern below comes out as vid_0416&pid_b500 with lower-case hex digits, so the path is
  // lowered before the search.
  std::u16string lowered(devicePath);
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  char pattern[32];
  std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", KR_HID_VENDOR_ID, KR_HID_PRODUCT_ID);
  const std::u16string wanted(pattern, pattern + std::strlen(pattern));
  return lowered.find(wanted) != std::u16string::npos ? 1 : 0;
}

int KR_Hid_interfaceClass(const std::uint8_t* classGuid16) {
  static const kr::platform::ClassGuid* const kClasses[] = {
      &kr::platform::kGuidUsbDevice, &kr::platform::kGuidVolume, &kr::platform::kGuidDisk,
      &kr::platform::kGuidHid, &kr::platform::kGuidNetwork};
  if (classGuid16 == nullptr) return KR_HID_CLASS_VOLUME;
  // The result is the place in the table counted from 1, so the HID GUID at index 3 gives 4 and
  // the table's order must stay. A GUID that is null or not listed counts as a volume.
  for (int i = 0; i < 5; ++i) {
    if (std::memcmp(kClasses[i]->data(), classGuid16, 16) == 0) return i + 1;
  }
  return KR_HID_CLASS_VOLUME;
}
