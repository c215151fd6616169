#include "disk/small_writes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "disk/link.h"
#include "disk/root_files.h"
#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "platform/codepage.h"
#include "platform/fs.h"

namespace {

// The checksum covers bytes 4 to 268 of the settings block; a change beyond them does not alter
// it.
constexpr std::size_t kSettingsCovered = 265;

// A frame device's record files are rewritten only where they are, so a link put in their place
// fails the write before the flash is touched: the write into the root would be refused anyway,
// and the flash and the file would then tell different things.
bool isLinkInRoot(const std::u16string& path) {
  if (!kr::platform::isLink(path)) return false;
  KR_LOG("%s is a link out of the device's root: nothing written", kr::platform::utf16ToUtf8(path).c_str());
  return true;
}

bool isFrameDevice(const MachineDisk* session) {
  return session != nullptr && session->owner != nullptr && session->frameMode != 0;
}

// A file device reads its settings from "set.dat": the edited block goes there, with the checksum
// that the device checks, and becomes the Machine's settings block once it is on the medium.
int writeFileDeviceSettings(MachineDisk& session, const std::uint8_t* block4096) {
  Machine& machine = *session.owner;
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> settings{};
  // The caller's first four bytes are ignored, since the checksum word is computed afresh into
  // that place.
  std::memcpy(settings.data() + 4, block4096 + 4, KR_SETTINGS_BLOCK_SIZE - 4);
  kr::storeLe32(settings.data(), KR_Mem_byteSum(block4096 + 4, kSettingsCovered));
  if (!kr::disk::writeWholeFile(kr::disk::inRoot(session, KR_DISK_SETTINGS_FILE), settings)) {
    KR_LOG("set.dat could not be written");
    return 0;
  }
  std::memcpy(machine.settingsBlock, settings.data(), settings.size());
  return 1;
}

}  // namespace

namespace kr::disk {

bool recordGives(const MachineDisk& session, std::uint32_t address) {
  return session.frameMode != 0 && session.hasRecord != 0 && address != 0;
}

}  // namespace kr::disk

int KR_MachineDisk_writeMainSetting(MachineDisk* session, const MainSetting* record,
                                    const ModemSetting* modem) {
  if (!isFrameDevice(session)) return 0;
  Machine& machine = *session->owner;
  const std::uint32_t address = machine.mainSetting.mainSettingAddress;
  if (!kr::disk::recordGives(*session, address)) {
    KR_LOG("no main-setting sector known: nothing written");
    return 0;
  }
  const std::u16string shown = kr::disk::inRoot(*session, KR_DISK_MAIN_FILE);
  if (isLinkInRoot(shown)) return 0;
  const MainSetting& written = record != nullptr ? *record : machine.mainSetting;
  const auto sector = KR_Record_buildMainSector(written, modem, std::span(machine.auxArea));
  // The file shows the record only once the flash holds it: a device whose frames were refused
  // keeps showing the record it has.
  if (KR_MachineDisk_writeRegion(KR_SECTOR_SIZE, session, address, sector.data(), 0) == 0) return 0;
  if (kr::platform::isRegularFile(shown) && !kr::disk::writeWholeFile(shown, sector)) {
    KR_LOG("main.dat could not be rewritten");
  }
  return 1;
}

int KR_MachineDisk_writeClientId(MachineDisk* session, const char* clientName, int finish) {
  if (!isFrameDevice(session) || clientName == nullptr) return 0;
  Machine& machine = *session->owner;
  const std::uint32_t address = machine.mainSetting.clientIdAddress;
  if (!kr::disk::recordGives(*session, address)) {
    KR_LOG("no client-ID sector known: the device is not stamped");
    return 0;
  }
  std::array<std::uint8_t, KR_SECTOR_SIZE> block{};
  std::fill_n(block.begin(), KR_CLIENT_AREA_SIZE, 0xFF);
  // A longer name is cut to the area. No terminating zero is copied, so a shorter name is followed
  // by 0xFF bytes.
  const std::size_t length = std::min(std::strlen(clientName), KR_CLIENT_AREA_SIZE);
  std::memcpy(block.data(), clientName, length);
  // The region write replaces the whole sector, so area 2 has to be put back from the Machine's
  // copy or it would be lost.
  std::memcpy(block.data() + KR_CLIENT_AREA_SIZE, machine.clientAreas + KR_CLIENT_AREA_SIZE,
              KR_CLIENT_AREA_SIZE);
  if (KR_MachineDisk_writeRegion(KR_SECTOR_SIZE, session, address, block.data(), 0) == 0) return 0;
  if (finish != 0) KR_MachineDisk_finish(session);
  return 1;
}

int KR_MachineDisk_writeSetting(MachineDisk* session, const std::uint8_t* block4096) {
  if (session == nullptr || session->owner == nullptr || block4096 == nullptr) return 0;
  if (session->frameMode == 0) return writeFileDeviceSettings(*session, block4096);
  Machine& machine = *session->owner;
  const MainSetting& ms = machine.mainSetting;
  if (ms.settingsSize != KR_SECTOR_SIZE || !kr::disk::recordGives(*session, ms.settingsAddress)) return 0;
  const std::u16string shown = kr::disk::inRoot(*session, KR_DISK_SETTINGS_FILE);
  if (isLinkInRoot(shown)) return 0;
  std::memcpy(machine.settingsBlock + 4, block4096 + 4, KR_SETTINGS_BLOCK_SIZE - 4);
  kr::storeLe32(machine.settingsBlock, KR_Mem_byteSum(block4096 + 4, kSettingsCovered));
  const std::span<const std::uint8_t> settings(machine.settingsBlock, KR_SETTINGS_BLOCK_SIZE);
  if (!kr::disk::writeWholeFile(shown, settings)) {
    KR_LOG("set.dat could not be written");
  }
  return KR_MachineDisk_writeRegion(KR_SECTOR_SIZE, session, ms.settingsAddress, machine.settingsBlock, 0);
}
