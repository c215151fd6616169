// HID transport: finds the device's HID interface, opens it, moves one 65-byte report at a
// time with a bounded wait, and tells device paths and interface classes apart for the
// window's arrival and removal handling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/hid.h"

struct DeviceLink;
struct Machine;

inline constexpr std::uint16_t KR_HID_VENDOR_ID = 0x0416;
inline constexpr std::uint16_t KR_HID_PRODUCT_ID = 0xB500;
inline constexpr std::size_t KR_HID_REPORT_SIZE = kr::platform::kHidReportSize;
inline constexpr int KR_HID_REPORT_TIMEOUT_MS = 1000;

// Interface classes of device notifications (KR_Hid_interfaceClass).
inline constexpr int KR_HID_CLASS_USB_DEVICE = 1;
inline constexpr int KR_HID_CLASS_VOLUME = 2;
inline constexpr int KR_HID_CLASS_DISK = 3;
inline constexpr int KR_HID_CLASS_HID = 4;
inline constexpr int KR_HID_CLASS_NETWORK = 5;

struct HidTransport {
  std::unique_ptr<kr::platform::HidConnection> connection;
};

// Null when the path cannot be opened for both directions.
HidTransport* KR_Hid_open(const char16_t* devicePath);
void KR_Hid_close(HidTransport* transport);
// 1/0; `transferred` counts the report ID byte. The read gives up after 1000 ms.
int KR_Hid_readReport(HidTransport* transport, std::uint8_t* buffer65, std::size_t* transferred);
int KR_Hid_writeReport(HidTransport* transport, const std::uint8_t* buffer65, std::size_t* transferred);

// The payload channel of the packet layer: the payload length received (capped at `capacity`)
// or sent, -1 when the link is not open or the report failed.
int KR_Hid_receiveReport(DeviceLink* link, std::uint8_t* destination, std::size_t capacity);
int KR_Hid_sendReport(DeviceLink* link, const std::uint8_t* payload, std::size_t length);

// Connects `machine` to the first present interface whose path belongs to the device; the
// count (0 or 1) says whether one was found, whether or not the connect then worked.
int KR_Hid_findDevice(Machine* machine);
int KR_Hid_matchPath(const char16_t* devicePath);
// 1 to 5 (the KR_HID_CLASS_ values); an unknown class counts as a volume.
int KR_Hid_interfaceClass(const std::uint8_t* classGuid16);
