// HID transport: opens the device's HID interface and moves one 65-byte report at a time with a
// bounded wait. It knows nothing of packets or sessions; the link (device/hid/link.h) builds
// on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/hid.h"

inline constexpr std::uint16_t KR_HID_VENDOR_ID = 0x0416;
inline constexpr std::uint16_t KR_HID_PRODUCT_ID = 0xB500;
inline constexpr std::size_t KR_HID_REPORT_SIZE = kr::platform::kHidReportSize;
inline constexpr int KR_HID_REPORT_TIMEOUT_MS = 1000;

struct HidTransport {
  std::unique_ptr<kr::platform::HidConnection> connection;
};

// Null when the path cannot be opened for both directions.
HidTransport* KR_Hid_open(const char16_t* devicePath);
void KR_Hid_close(HidTransport* transport);
// 1/0; `transferred` counts the report ID byte. The read gives up after 1000 ms.
int KR_Hid_readReport(HidTransport* transport, std::uint8_t* buffer65, std::size_t* transferred);
int KR_Hid_writeReport(HidTransport* transport, const std::uint8_t* buffer65, std::size_t* transferred);
