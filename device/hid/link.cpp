#include "device/hid/link.h"

#include <algorithm>
#include <cstring>

#include "device/records.h"
#include "foundation/byte_order.h"
#include "foundation/heap_record.h"
#include "foundation/memory.h"
#include "kr_settings.h"

namespace {

constexpr std::uint32_t kEraseUnit = KR_SECTOR_SIZE;
constexpr std::uint32_t kTransferUnit = 256;
constexpr std::size_t kCoveredBytes = HID_PACKET_COVERED;

void notify(DeviceLink* link, int event, std::uint32_t count, std::uint32_t value) {
  if (link->observer != nullptr) link->observer(link->observerUser, event, count, value);
}

int exchange(DeviceLink* link, std::uint8_t command, std::uint32_t w1, std::uint32_t w2, HidPacket* reply) {
  return KR_Hid_sendPacket(link, command, w1, w2, 0, 0, 0) && KR_Hid_checkReply(link, reply);
}

int guardedCommand(DeviceLink* link, std::uint8_t command) {
  return exchange(link, command, kr::settings::kHidGuard1, kr::settings::kHidGuard2, nullptr);
}

std::uint32_t guardedQuery(DeviceLink* link, std::uint8_t command) {
  HidPacket reply{};
  return exchange(link, command, kr::settings::kHidGuard1, kr::settings::kHidGuard2, &reply) ? reply.w2 : 0;
}

}  // namespace

std::array<std::uint8_t, HID_PACKET_SIZE> KR_HidPacket_encode(std::uint8_t command, std::uint32_t w1,
                                                              std::uint32_t w2, std::uint32_t w3, int flag,
                                                              std::uint32_t w4) {
  std::array<std::uint8_t, HID_PACKET_SIZE> p{};
  p[0] = command;
  p[1] = HID_PACKET_COVERED;
  kr::storeLe32(&p[2], w1);
  kr::storeLe32(&p[6], w2);
  kr::storeLe32(&p[10], w3);
  p[14] = flag != 0 ? 1 : 0;
  kr::storeLe32(&p[15], w4);
  kr::storeLe32(&p[19], HID_PACKET_TAG);
  kr::storeLe32(&p[23], KR_Mem_byteSum(p.data(), kCoveredBytes));
  return p;
}

HidPacket KR_HidPacket_decode(const std::uint8_t* b) {
  return HidPacket{b[0],
                   b[1],
                   kr::loadLe32(b + 2),
                   kr::loadLe32(b + 6),
                   kr::loadLe32(b + 10),
                   b[14],
                   kr::loadLe32(b + 15),
                   kr::loadLe32(b + 19),
                   kr::loadLe32(b + 23)};
}

DeviceLink* KR_DeviceLink_new(KR_TransferObserver observer, void* user) {
  DeviceLink* link = kr::newRecord<DeviceLink>();
  if (link != nullptr) {
    link->observer = observer;
    link->observerUser = user;
  }
  return link;
}

void KR_DeviceLink_free(DeviceLink* link) {
  if (link == nullptr) return;
  KR_DeviceLink_close(link);
  kr::freeRecord(link);
}

int KR_DeviceLink_isOpen(const DeviceLink* link) {
  return link != nullptr && link->transport != nullptr;
}

void KR_DeviceLink_attach(DeviceLink* link, HidTransport* transport) {
  KR_DeviceLink_close(link);
  link->transport = transport;
}

void KR_DeviceLink_close(DeviceLink* link) {
  if (link == nullptr) return;
  KR_Hid_close(link->transport);
  link->transport = nullptr;
}

int KR_Hid_receiveReport(DeviceLink* link, std::uint8_t* destination, std::size_t capacity) {
  if (!KR_DeviceLink_isOpen(link)) return -1;
  std::size_t transferred = 0;
  if (!KR_Hid_readReport(link->transport, link->report.data(), &transferred) || transferred == 0) return -1;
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
  return static_cast<int>(transferred - 1);
}

int KR_Hid_sendPacket(DeviceLink* link, std::uint8_t command, std::uint32_t w1, std::uint32_t w2,
                      std::uint32_t w3, int flag, std::uint32_t w4) {
  const auto packet = KR_HidPacket_encode(command, w1, w2, w3, flag, w4);
  // A report that went out short did not carry the whole packet.
  return KR_Hid_sendReport(link, packet.data(), packet.size()) >= static_cast<int>(packet.size()) ? 1 : 0;
}

int KR_Hid_checkReply(DeviceLink* link, HidPacket* out) {
  std::uint8_t bytes[HID_PACKET_SIZE] = {};
  if (KR_Hid_receiveReport(link, bytes, sizeof bytes) <= 0) return 0;
  if (bytes[1] != HID_PACKET_COVERED || kr::loadLe32(bytes + 19) != HID_PACKET_TAG ||
      kr::loadLe32(bytes + 23) != KR_Mem_byteSum(bytes, kCoveredBytes)) {
    return 0;
  }
  const HidPacket reply = KR_HidPacket_decode(bytes);
  if (out != nullptr) *out = reply;
  if (link->bootVersion >= HID_STATUS_BOOT_VERSION && reply.w1 != 0) return 0;
  return 1;
}

int KR_Hid_erase(DeviceLink* link, std::uint32_t address, std::uint32_t length) {
  if (length % kEraseUnit != 0) return HID_ERR_LENGTH;
  if (!KR_Hid_sendPacket(link, HID_CMD_ERASE, address / kEraseUnit, length / kEraseUnit, 0, 0, 0)) {
    return HID_ERR_SEND;
  }
  return KR_Hid_checkReply(link, nullptr) ? HID_OK : HID_ERR_DATA;
}

int KR_Hid_read(DeviceLink* link, std::uint32_t address, std::uint8_t* buffer, std::uint32_t length,
                int flag) {
  if (address % kTransferUnit != 0) return HID_ERR_ADDRESS;
  if (length % kTransferUnit != 0) return HID_ERR_LENGTH;
  if (!KR_Hid_sendPacket(link, HID_CMD_READ, address / kTransferUnit, length / kTransferUnit, 0, flag, 0)) {
    return HID_ERR_SEND;
  }
  notify(link, HID_EVENT_START, 0, length);
  int result = HID_OK;
  std::uint32_t received = 0;
  while (received < length) {
    const int n = KR_Hid_receiveReport(link, buffer + received, length - received);
    // An empty report would never finish the block: it counts as a failed one.
    if (n <= 0) {
      result = HID_ERR_DATA;
      break;
    }
    received += static_cast<std::uint32_t>(n);
    notify(link, HID_EVENT_STEP, static_cast<std::uint32_t>(n), received);
  }
  std::uint32_t endValue = 0;
  if (result == HID_OK) {
    HidPacket reply{};
    if (KR_Hid_checkReply(link, &reply)) {
      endValue = reply.w2;
    } else {
      result = HID_ERR_REPLY;
    }
  }
  notify(link, HID_EVENT_END, endValue, length);
  return result;
}

int KR_Hid_write(DeviceLink* link, std::uint32_t address, const std::uint8_t* buffer, std::uint32_t length,
                 std::uint32_t scrambledLength, int flag, std::uint32_t checksum) {
  if (address % kTransferUnit != 0) return HID_ERR_ADDRESS;
  if (length % kTransferUnit != 0) return HID_ERR_LENGTH;
  if (!KR_Hid_sendPacket(link, HID_CMD_WRITE, address / kTransferUnit, length / kTransferUnit,
                         scrambledLength, flag, checksum)) {
    return HID_ERR_SEND;
  }
  notify(link, HID_EVENT_START, 0, length);
  int result = HID_OK;
  std::uint32_t sent = 0;
  while (sent < length) {
    const std::uint32_t piece = std::min<std::uint32_t>(HID_PAYLOAD_SIZE, length - sent);
    if (KR_Hid_sendReport(link, buffer + sent, piece) < static_cast<int>(piece)) {
      result = HID_ERR_DATA;
      break;
    }
    sent += piece;
    notify(link, HID_EVENT_STEP, piece, sent);
  }
  if (result == HID_OK && !KR_Hid_checkReply(link, nullptr)) result = HID_ERR_REPLY;
  notify(link, HID_EVENT_END, sent, sent);
  return result;
}

int KR_Hid_finish(DeviceLink* link) {
  return guardedCommand(link, HID_CMD_FINISH);
}
int KR_Hid_decline(DeviceLink* link) {
  return guardedCommand(link, HID_CMD_DECLINE);
}
int KR_Hid_ping(DeviceLink* link) {
  return exchange(link, HID_CMD_PING, 0, kr::settings::kHidGuard2, nullptr);
}
std::uint32_t KR_Hid_getBootVersion(DeviceLink* link) {
  return guardedQuery(link, HID_CMD_GET_BOOT_VERSION);
}
std::uint32_t KR_Hid_getCapacity(DeviceLink* link) {
  return guardedQuery(link, HID_CMD_GET_CAPACITY);
}
