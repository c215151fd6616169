// The HID command protocol over the transport: 27-byte packets, one per report, the reply check,
// and the erase, read and write transfers that move bulk data in 64-byte report payloads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/hid/transport.h"

inline constexpr std::uint8_t HID_CMD_ERASE = 0xF1;
inline constexpr std::uint8_t HID_CMD_READ = 0xF2;
inline constexpr std::uint8_t HID_CMD_WRITE = 0xF3;
inline constexpr std::uint8_t HID_CMD_FINISH = 0xF4;
inline constexpr std::uint8_t HID_CMD_GET_BOOT_VERSION = 0xF7;
inline constexpr std::uint8_t HID_CMD_PING = 0xF8;
inline constexpr std::uint8_t HID_CMD_DECLINE = 0xF9;
inline constexpr std::uint8_t HID_CMD_GET_CAPACITY = 0xFB;

inline constexpr std::size_t HID_PACKET_SIZE = 27;
inline constexpr std::uint8_t HID_PACKET_COVERED = 0x17;     // the size byte: bytes under the checksum
inline constexpr std::uint32_t HID_PACKET_TAG = 0x43444948;  // "HIDC"
inline constexpr std::size_t HID_PAYLOAD_SIZE = 64;
inline constexpr std::uint8_t HID_FILLER = 0xCC;
// From this boot version on, a reply's W1 is a status that must be 0.
inline constexpr std::uint32_t HID_STATUS_BOOT_VERSION = 1046;

// Transfer results.
inline constexpr int HID_OK = 0;
inline constexpr int HID_ERR_ADDRESS = -1;
inline constexpr int HID_ERR_LENGTH = -2;
inline constexpr int HID_ERR_SEND = -3;
inline constexpr int HID_ERR_DATA = -4;  // also: the erase reply
inline constexpr int HID_ERR_REPLY = -5;

struct HidPacket {
  std::uint8_t command;
  std::uint8_t size;
  std::uint32_t w1;  // reply: status
  std::uint32_t w2;  // reply: result value
  std::uint32_t w3;
  std::uint8_t flag;
  std::uint32_t w4;
  std::uint32_t tag;
  std::uint32_t checksum;
};

// Builds a request (size byte, tag, checksum filled in; flag sent as 0/1).
std::array<std::uint8_t, HID_PACKET_SIZE> KR_HidPacket_encode(std::uint8_t command, std::uint32_t w1,
                                                              std::uint32_t w2, std::uint32_t w3, int flag,
                                                              std::uint32_t w4);
HidPacket KR_HidPacket_decode(const std::uint8_t* bytes27);

// Transfer events: 0 start (count 0, value = length), 1 step (count = bytes, value = bytes so
// far), 2 end (read: the final reply's W2 or 0; write: bytes sent).
inline constexpr int HID_EVENT_START = 0;
inline constexpr int HID_EVENT_STEP = 1;
inline constexpr int HID_EVENT_END = 2;
using KR_TransferObserver = void (*)(void* user, int event, std::uint32_t count, std::uint32_t value);

struct DeviceLink {
  std::array<std::uint8_t, KR_HID_REPORT_SIZE> report{};
  KR_TransferObserver observer = nullptr;
  void* observerUser = nullptr;
  HidTransport* transport = nullptr;  // null: closed
  std::uint32_t bootVersion = 0;
};

DeviceLink* KR_DeviceLink_new(KR_TransferObserver observer, void* user);
void KR_DeviceLink_free(DeviceLink* link);
int KR_DeviceLink_isOpen(const DeviceLink* link);
// Takes ownership of the transport; closes the one attached before.
void KR_DeviceLink_attach(DeviceLink* link, HidTransport* transport);
void KR_DeviceLink_close(DeviceLink* link);

// The payload channel of the packet layer: the payload length received (capped at `capacity`)
// or sent, -1 when the link is not open or the report failed.
int KR_Hid_receiveReport(DeviceLink* link, std::uint8_t* destination, std::size_t capacity);
int KR_Hid_sendReport(DeviceLink* link, const std::uint8_t* payload, std::size_t length);

// Packet layer: 1 success, 0 failure.
int KR_Hid_sendPacket(DeviceLink* link, std::uint8_t command, std::uint32_t w1, std::uint32_t w2,
                      std::uint32_t w3, int flag, std::uint32_t w4);
// Receives and checks one reply; `out` (optional) gets the 27 bytes even when only the status
// is wrong.
int KR_Hid_checkReply(DeviceLink* link, HidPacket* out);

// Block transfers: HID_OK or one of the HID_ERR_ codes.
int KR_Hid_erase(DeviceLink* link, std::uint32_t address, std::uint32_t length);
int KR_Hid_read(DeviceLink* link, std::uint32_t address, std::uint8_t* buffer, std::uint32_t length,
                int flag);
int KR_Hid_write(DeviceLink* link, std::uint32_t address, const std::uint8_t* buffer, std::uint32_t length,
                 std::uint32_t scrambledLength, int flag, std::uint32_t checksum);

int KR_Hid_finish(DeviceLink* link);
int KR_Hid_ping(DeviceLink* link);
int KR_Hid_decline(DeviceLink* link);
// The reply's W2; 0 on any failure.
std::uint32_t KR_Hid_getBootVersion(DeviceLink* link);
std::uint32_t KR_Hid_getCapacity(DeviceLink* link);
