/*
 * Wraps the platform's HID connection in a handle that moves single reports. Reading and writing
 * set the transferred count to 0 before anything can fail, so after a refused call it never holds
 * an old value.
 */
#include "device/hid/transport.h"

#include <algorithm>
#include <cstring>

#include "foundation/heap_record.h"

HidTransport* KR_Hid_open(const char16_t* devicePath) {
  if (devicePath == nullptr) return nullptr;
  auto connection = kr::platform::hidBackend().open(devicePath);
  if (!connection) return nullptr;
  HidTransport* transport = kr::newRecord<HidTransport>();
  // If the record could not be allocated, the connection is still held by the local pointer and is
  // released on return.
  if (transport != nullptr) transport->connection = std::move(connection);
  return transport;
}

void KR_Hid_close(HidTransport* transport) {
  kr::freeRecord(transport);
}

int KR_Hid_readReport(HidTransport* transport, std::uint8_t* buffer65, std::size_t* transferred) {
  *transferred = 0;
  if (transport == nullptr || !transport->connection) return 0;
  kr::platform::HidReport report{};
  if (!transport->connection->readReport(report, *transferred, KR_HID_REPORT_TIMEOUT_MS)) return 0;
  *transferred = std::min(*transferred, report.size());
  // Copies the full report size however few bytes arrived, so the caller's buffer must hold a
  // whole report.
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
