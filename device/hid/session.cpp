/*
 * Runs a session with one HID device: opening it, filling the owner's Machine from its flash, and
 * writing records back. KR_MachineHid_open attaches a transport to the link and then relies on
 * KR_MachineHid_readInfo, which decides the current map; the settings and client-name writes take
 * their addresses from that map, so they need a successful information read first. Block traffic
 * passes through KR_MachineHid_readBlock and KR_MachineHid_writeBlock, which hide the 256-byte
 * unit from callers. The link reports transfers back through KR_MachineHid_observeTransfer, which
 * moves the owner's progress.
 */
#include "device/hid/session.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/word_chain.h"
#include "foundation/heap_record.h"
#include "foundation/memory.h"
#include "kr_settings.h"

namespace {

constexpr std::uint32_t kUnit = 256;
// Pads the tail of a write and stands in for a client area that could not be read.
constexpr std::uint8_t kBlank = 0xFF;
constexpr std::uint32_t kCapacityBootVersion = 1011;

// Rounds up to whole 256-byte units; false when that does not fit in 32 bits.
bool roundToUnits(std::uint32_t length, std::uint32_t& rounded) {
  // 300 becomes 512, and 512 stays 512. A length of 0xFFFFFF01 wraps round to 0, which is below
  // the length and so is refused.
  rounded = (length + (kUnit - 1)) & ~(kUnit - 1);
  return rounded >= length;
}

bool linkOpen(const MachineHid* session) {
  return session != nullptr && KR_DeviceLink_isOpen(session->link);
}

bool readHead(MachineHid* session, std::uint32_t address, std::array<std::uint8_t, 256>& head, int flag = 0) {
  return KR_MachineHid_readBlock(session, address, head.data(), static_cast<std::uint32_t>(head.size()),
                                 flag) != 0;
}

// Steps 4 and 5 of the information read: one flash map's main-setting sector.
bool readMainSettingAt(MachineHid* session, const FlashMapPlaces& map, std::uint32_t& modemAddress,
                       std::uint32_t& clientIdAddress) {
  Machine* machine = session->owner;
  std::array<std::uint8_t, 256> head{};
  if (!readHead(session, map.mainSetting, head) || !KR_Record_readMainSetting(head, &machine->mainSetting)) {
    return false;
  }
  // Set only once the record has been accepted, so a map without one leaves the caller's addresses
  // as they were.
  modemAddress = map.modem;
  clientIdAddress = map.clientId;
  // Refreshes just the bytes this map reads, 256 in the first and 512 in the second. The result is
  // not looked at: a record without its auxiliary area still counts as found.
  KR_MachineHid_readBlock(session, map.aux, machine->auxArea, static_cast<std::uint32_t>(map.auxRead), 0);
  return true;
}

struct Region {
  std::uint32_t address;
  std::uint32_t size;
};

// Fills in the versions the record leaves at 0 from the first 256 bytes of each region. A non-zero
// version is kept and costs no transfer, a region of size 0 is skipped, and a failed read leaves
// the version at 0.
void readVersions(MachineHid* session, Region voice, Region radar, Region gps) {
  MainSetting& ms = session->owner->mainSetting;
  const int flag = ms.regionFlagOff == 0 ? 1 : 0;
  std::array<std::uint8_t, 256> head{};
  if (ms.voiceVersion == 0 && voice.size != 0 && readHead(session, voice.address, head, flag)) {
    ms.voiceVersion = KR_Record_voiceVersion(head, ms.voiceTableForm);
  }
  if (ms.radarVersion == 0 && radar.size != 0 && readHead(session, radar.address, head, flag)) {
    ms.radarVersion = KR_Record_firstWord(head);
  }
  if (ms.gpsVersion == 0 && gps.size != 0 && readHead(session, gps.address, head, flag)) {
    ms.gpsVersion = KR_Record_gpsVersion(head);
  }
  if (ms.displayVersion == 0 && ms.displaySize != 0 && readHead(session, ms.displayAddress, head, flag)) {
    ms.displayVersion = KR_Record_firstWord(head);
  }
}

void readClientArea(MachineHid* session, std::uint32_t address, std::uint8_t* area) {
  // After a failed read the area looks the same as a blank one, so blank bytes here do not prove
  // that the device has no name.
  if (!KR_MachineHid_readBlock(session, address, area, KR_CLIENT_AREA_SIZE, 0)) {
    std::memset(area, kBlank, KR_CLIENT_AREA_SIZE);
  }
}

}  // namespace

MachineHid* KR_MachineHid_new(Machine* machine) {
  MachineHid* session = kr::newRecord<MachineHid>();
  if (session == nullptr) return nullptr;
  // The link keeps the session as its observer's argument. Until the owner is set below, the
  // observer ignores events because it checks for a null owner.
  session->link = KR_DeviceLink_new(KR_MachineHid_observeTransfer, session);
  if (session->link == nullptr) {
    kr::freeRecord(session);
    return nullptr;
  }
  session->owner = machine;
  if (machine != nullptr) machine->settingsFormat = KR_SETTINGS_FORMAT_UNKNOWN;
  return session;
}

void KR_MachineHid_free(MachineHid* session) {
  if (session == nullptr) return;
  // The link goes first, because its observer still points at the session.
  KR_DeviceLink_free(session->link);
  kr::freeRecord(session);
}

int KR_MachineHid_open(MachineHid* session, const char16_t* devicePath) {
  if (session == nullptr || session->link == nullptr || devicePath == nullptr) return 0;
  // One link serves the session for its whole life, so an earlier connection is closed before the
  // next is attached.
  KR_DeviceLink_close(session->link);
  HidTransport* transport = KR_Hid_open(devicePath);
  if (transport == nullptr) return 0;
  KR_DeviceLink_attach(session->link, transport);
  if (!KR_MachineHid_readInfo(session)) return 0;
  std::size_t n = 0;
  while (n < KR_DEVICE_PATH_MAX && devicePath[n] != 0) ++n;
  // Stored only after the information read has succeeded. A path longer than 1024 characters is
  // cut there; the array's extra element holds the terminator.
  std::copy(devicePath, devicePath + n, session->devicePath);
  session->devicePath[n] = 0;
  return 1;
}

int KR_MachineHid_readInfo(MachineHid* session) {
  if (session == nullptr || session->link == nullptr || session->owner == nullptr) return 0;
  Machine* machine = session->owner;
  // A device that does not answer the first command of the session does not speak the
  // protocol; taking it for a blank device would invite writes into it.
  session->link->bootVersion = 0;
  const std::uint32_t bootVersion = KR_Hid_getBootVersion(session->link);
  if (bootVersion == 0) {
    // Puts back the last known version. Neither the Machine's records nor the current map have
    // been touched yet, so they still describe the last successful read.
    session->link->bootVersion = session->bootVersion;
    return 0;
  }
  session->currentMap = FlashMap::kFixed;
  session->recordNamesOtherMap = 0;
  session->bootVersion = bootVersion;
  session->link->bootVersion = bootVersion;

  // Cleared first because a model code of 0 is the sign below that no record was found; one left
  // from an earlier device would pass for a find.
  machine->mainSetting = MainSetting{};
  machine->modemSetting = ModemSetting{};
  machine->mainSetting.magic = KR_RECORD_MAGIC;
  machine->mainSetting.layoutKind = 1;

  std::uint32_t modemAddress = 0;
  std::uint32_t clientIdAddress = KR_HID_FIRST_MAP.clientId;
  // The second map is tried first, and the first map is read only while the model code is still 0.
  const bool inSecond = readMainSettingAt(session, KR_HID_SECOND_MAP, modemAddress, clientIdAddress);
  if (machine->mainSetting.modelCode == 0) {
    readMainSettingAt(session, KR_HID_FIRST_MAP, modemAddress, clientIdAddress);
  }
  MainSetting& ms = machine->mainSetting;
  const bool found = ms.modelCode != 0;
  // A record read in the second map counts there even when its model code is 0 and the first
  // map's record was taken: its sectors are the ones the device uses.
  session->currentMap = inSecond ? FlashMap::kSecond : found ? FlashMap::kFirst : FlashMap::kFixed;
  // Without a record the regions' places and sizes come from the fixed map, so their versions can
  // still be read from their heads.
  const Region voice =
      found ? Region{ms.voiceAddress, ms.voiceSize} : Region{KR_OLD_MAP_VOICE, KR_OLD_MAP_VOICE_SIZE};
  const Region radar =
      found ? Region{ms.radarAddress, ms.radarSize} : Region{KR_OLD_MAP_RADAR, KR_OLD_MAP_RADAR_SIZE};
  const Region gps = found ? Region{ms.gpsAddress, ms.gpsSize} : Region{KR_OLD_MAP_GPS, KR_OLD_MAP_GPS_SIZE};

  // Boot versions below 1011 are not asked for their capacity and are taken to have 0x800000 bytes
  // (8 MiB); from 1011 on the device reports it.
  ms.flashSize = bootVersion < kCapacityBootVersion ? KR_OLD_FLASH_SIZE : KR_Hid_getCapacity(session->link);

  std::array<std::uint8_t, 256> head{};
  // Without a found record the modem setting stays cleared.
  if (found && readHead(session, modemAddress, head))
    KR_Record_readModemSetting(head, &machine->modemSetting);

  // The whole sector: the newest format's checked bytes and the band ranges lie past its first 256
  // bytes, and the settings write puts back all 4096 bytes of the block.
  machine->settingsFormat = KR_SETTINGS_FORMAT_UNKNOWN;
  // The current map must be settled by now, as it picks the settings sector: 0x19000 for the
  // second map, 0x11000 for the other two.
  if (KR_MachineHid_readBlock(session, KR_FlashMap_places(session->currentMap).settings,
                              machine->settingsBlock, KR_SETTINGS_BLOCK_SIZE, 0)) {
    machine->settingsFormat = KR_Record_settingsFormat(std::span(machine->settingsBlock),
                                                       std::span(machine->clientAreas, KR_CLIENT_AREA_SIZE));
  }

  readClientArea(session, clientIdAddress, machine->clientAreas);
  readClientArea(session, clientIdAddress + KR_CLIENT_AREA_SIZE, machine->clientAreas + KR_CLIENT_AREA_SIZE);

  readVersions(session, voice, radar, gps);
  const std::uint8_t mapOfRecord = KR_FlashMap_layoutKind(session->currentMap);
  // Compared before the next line overwrites the record's kind. A record found in the first map
  // with layout kind 1 sets the flag, and its kind then becomes 0 in memory; the device's copy is
  // not changed.
  session->recordNamesOtherMap = found && ms.layoutKind != mapOfRecord ? 1 : 0;
  ms.layoutKind = mapOfRecord;
  return 1;
}

int KR_MachineHid_readBlock(MachineHid* session, std::uint32_t address, std::uint8_t* destination,
                            std::uint32_t length, int flag) {
  if (!linkOpen(session) || destination == nullptr) return 0;
  std::uint32_t rounded = 0;
  if (!roundToUnits(length, rounded)) return 0;
  // The device is read in whole units into a scratch buffer, so a 300-byte request transfers 512
  // bytes but the destination receives exactly 300. A failed read leaves the destination
  // untouched.
  kr::MemBlock scratch(rounded);
  if (rounded != 0 && !scratch) return 0;
  if (KR_Hid_read(session->link, address, scratch.data(), rounded, flag) != HID_OK) return 0;
  if (length != 0) std::memcpy(destination, scratch.data(), length);
  return 1;
}

int KR_MachineHid_writeBlock(int scrambled, std::uint32_t length, MachineHid* session, std::uint32_t address,
                             const std::uint8_t* data, int flag) {
  // The length may be anything but zero, while the address must be a multiple of 256; nothing is
  // moved to fit.
  if (data == nullptr || length == 0 || !linkOpen(session) || address % kUnit != 0) return 0;
  std::uint32_t rounded = 0;
  if (!roundToUnits(length, rounded)) return 0;
  kr::MemBlock buffer(rounded);
  if (!buffer) return 0;
  std::memcpy(buffer.data(), data, length);
  const std::uint32_t padding = rounded - length;
  std::uint32_t checksum = 0;
  std::uint32_t scrambledLength = 0;
  if (scrambled) {
    // The checksum describes the block as the device stores it: descrambled, then padding.
    kr::device::descrambleFresh(buffer.data(), length);
    // Padding is added by arithmetic because the buffer's tail is not filled yet. For 300 bytes it
    // is 212 bytes of 0xFF, adding 54060 to the sum.
    checksum = KR_Mem_byteSum(buffer.data(), length) + padding * 0xFFu;
    // The data goes out still scrambled, so the descrambled copy made for the sum is replaced. The
    // scrambled length excludes the padding, which is sent plain.
    std::memcpy(buffer.data(), data, length);
    scrambledLength = length;
  }
  std::memset(buffer.data() + length, kBlank, padding);
  if (!scrambled) checksum = KR_Mem_byteSum(buffer.data(), rounded);
  return KR_Hid_write(session->link, address, buffer.data(), rounded, scrambledLength, flag, checksum) ==
         HID_OK;
}

int KR_MachineHid_writeMainSetting(const MainSetting* record, MachineHid* session, FlashMap map,
                                   const ModemSetting* modem) {
  if (session == nullptr || session->owner == nullptr) return 0;
  Machine* machine = session->owner;
  const FlashMapPlaces& places = KR_FlashMap_places(map);
  auto sector = KR_Record_buildMainSector(record != nullptr ? *record : machine->mainSetting, modem,
                                          std::span<const std::uint8_t, KR_AUX_AREA_SIZE>(machine->auxArea));
  // The part of the auxiliary area that this map's information read never takes stays blank:
  // what the Machine holds there came from another map or another device, and a device moved
  // into the first map would otherwise keep it only when the move was not cut off.
  const auto unread = sector.begin() + static_cast<std::ptrdiff_t>(KR_RECORD_AUX_OFFSET + places.auxRead);
  // For the first map this keeps 256 auxiliary bytes and blanks the rest, and for the second it
  // keeps 512. It has to precede the write, which computes its checksum over this buffer.
  std::fill(unread, sector.begin() + static_cast<std::ptrdiff_t>(KR_RECORD_AUX_OFFSET + KR_AUX_AREA_SIZE),
            kBlank);
  return KR_MachineHid_writeBlock(0, KR_SECTOR_SIZE, session, places.mainSetting, sector.data(), 0);
}

int KR_MachineHid_writeSetting(MachineHid* session, const std::uint8_t* settingsBlock4096) {
  if (session == nullptr || session->owner == nullptr || settingsBlock4096 == nullptr) return 0;
  Machine* machine = session->owner;
  // The format found by the information read decides how many bytes the checksum covers; a format
  // with no covered bytes is not written at all.
  const std::size_t covered = KR_Record_settingsCovered(machine->settingsFormat);
  if (covered == 0) return 0;
  if (machine->settingsBlock != settingsBlock4096) {
    // The caller may pass the Machine's own block, which needs no copy, or one overlapping it,
    // which memmove allows.
    std::memmove(machine->settingsBlock, settingsBlock4096, KR_SETTINGS_BLOCK_SIZE);
  }
  // The sum starts behind its own four bytes and is stored low byte first: 0x00012345 becomes 45
  // 23 01 00. It must be renewed after the copy, which brings in the caller's old sum.
  const std::uint32_t sum = KR_Mem_byteSum(machine->settingsBlock + 4, covered);
  for (int i = 0; i < 4; ++i) machine->settingsBlock[i] = static_cast<std::uint8_t>(sum >> (8 * i));
  return KR_MachineHid_writeBlock(0, KR_SETTINGS_BLOCK_SIZE, session,
                                  KR_FlashMap_places(session->currentMap).settings, machine->settingsBlock,
                                  0);
}

int KR_MachineHid_writeClientId(MachineHid* session) {
  if (session == nullptr) return 0;
  const std::uint32_t address = KR_FlashMap_places(session->currentMap).clientId;
  std::array<std::uint8_t, KR_CLIENT_AREAS_SIZE> areas{};
  // Reads the device afresh instead of using the Machine's copy, and gives up if that fails. Both
  // areas are fetched because both are written back below.
  if (!KR_MachineHid_readBlock(session, address, areas.data(), static_cast<std::uint32_t>(areas.size()), 0))
    return 0;
  // Only a blank device is stamped: an area that merely failed to read earlier must not lose
  // another edition's name.
  if (std::any_of(areas.begin(), areas.begin() + KR_CLIENT_AREA_SIZE,
                  [](std::uint8_t b) { return b != kBlank; })) {
    return 0;
  }
  // The name is stored without a terminator and cut to one area, so the bytes behind a shorter
  // name stay 0xFF.
  const std::size_t nameLength = std::min(std::strlen(kr::settings::kClientName), KR_CLIENT_AREA_SIZE);
  std::memcpy(areas.data(), kr::settings::kClientName, nameLength);
  if (!KR_MachineHid_writeBlock(0, static_cast<std::uint32_t>(areas.size()), session, address, areas.data(),
                                0)) {
    return 0;
  }
  // Brings the Machine's copy up to date. The name is already written, so a failure here does not
  // change the result.
  KR_MachineHid_readInfo(session);
  return 1;
}

void KR_MachineHid_observeTransfer(void* user, int event, std::uint32_t count, std::uint32_t /*value*/) {
  auto* session = static_cast<MachineHid*>(user);
  if (session == nullptr || session->owner == nullptr || event != HID_EVENT_STEP) return;
  UpdateProgress& progress = session->owner->progress;
  // Reads and writes outside a run pass through the same link and must not move the progress.
  if (progress.mode != KR_PROGRESS_MODE_RUN) return;
  KR_Progress_step(&progress, progress.position + count);
}
