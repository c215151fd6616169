#include "disk/session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "foundation/byte_order.h"
#include "foundation/dir.h"
#include "foundation/heap_record.h"
#include "foundation/log.h"
#include "foundation/memory.h"
#include "foundation/stream.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace {

constexpr std::size_t kSettingsCovered = 265;  // the settings format these devices use
constexpr int kSettingsFormat = 5;
constexpr std::size_t kModemOffset = 256;
constexpr std::size_t kAuxOffset = 512;
constexpr std::size_t kVersionHead = 8;

// What one information file gave: its first bytes and its whole length.
struct FileHead {
  bool opened = false;
  std::int64_t length = 0;
};

FileHead readHead(const std::u16string& path, std::span<std::uint8_t> into) {
  FileHead head;
  kr::StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  if (stream == nullptr) return head;
  head.opened = true;
  head.length = KR_Stream_size(stream.get());
  std::size_t got = 0;
  while (got < into.size()) {
    const std::int64_t n = KR_Stream_read(stream.get(), into.data() + got, into.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return head;
}

bool equalsIgnoringCase(std::u16string_view text, std::u16string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != word[i]) return false;
  }
  return true;
}

int chipFamilyOf(std::u16string_view vendor) {
  if (equalsIgnoringCase(vendor, u"BR25")) return KR_DISK_CHIP_BR25;
  if (equalsIgnoringCase(vendor, u"WL82")) return KR_DISK_CHIP_WL82;
  return KR_DISK_CHIP_AC690X;
}

// The model named by characters 4 to 7 of a BR25 or WL82 vendor text: "CB" and two characters,
// then a variant and a number digit. A text too short to hold one gives 0 there.
struct VendorModel {
  std::uint32_t code = 0;
  std::uint32_t variant = 0;
  std::uint32_t number = 0;
};

VendorModel modelOf(std::u16string_view vendor, int chipFamily) {
  VendorModel model;
  if (chipFamily == KR_DISK_CHIP_AC690X) return model;
  const auto at = [&](std::size_t i) -> char16_t { return i < vendor.size() ? vendor[i] : 0; };
  const std::array<std::uint8_t, 4> code = {'C', 'B', static_cast<std::uint8_t>(at(4)),
                                            static_cast<std::uint8_t>(at(5))};
  model.code = kr::loadLe32(code.data());
  if (vendor.size() > 6) model.variant = static_cast<std::uint32_t>(at(6) - u'0');
  if (vendor.size() > 7) model.number = static_cast<std::uint32_t>(at(7) - u'0');
  return model;
}

std::u16string_view textOf(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

bool storeFolder(MachineDisk& session, std::u16string_view folder) {
  std::u16string root(folder);
  if (!kr::platform::isPathSeparator(root.back())) root += kr::platform::kPathSeparator;
  // A cut root would name another folder.
  if (root.size() > KR_DISK_FOLDER_MAX) return false;
  std::copy(root.begin(), root.end(), session.folder);
  session.folder[root.size()] = 0;
  return true;
}

struct SettingsChecks {
  bool sumMatches;
  bool magicPresent;
};

SettingsChecks checkSettings(const std::uint8_t* block) {
  const std::uint8_t* data = block + 4;
  return SettingsChecks{KR_Mem_byteSum(data, kSettingsCovered) == kr::loadLe32(block),
                        kr::loadLe32(data + kSettingsCovered - 4) == KR_RECORD_MAGIC};
}

bool readSettingsFile(MachineDisk& session) {
  Machine& machine = *session.owner;
  machine.settingsFormat = kSettingsFormat;
  std::memset(machine.settingsBlock, 0, sizeof machine.settingsBlock);
  return readHead(kr::disk::inRoot(session, KR_DISK_SETTINGS_FILE), machine.settingsBlock).opened;
}

bool readFrameDevice(MachineDisk& session) {
  Machine& machine = *session.owner;
  std::array<std::uint8_t, KR_SECTOR_SIZE> sector{};
  const bool mainOpened = readHead(kr::disk::inRoot(session, KR_DISK_MAIN_FILE), sector).opened;
  const auto bytes = std::span<const std::uint8_t>(sector);
  session.hasRecord = KR_Record_readMainSetting(bytes.first(kModemOffset), &machine.mainSetting);
  KR_Record_readModemSetting(bytes.subspan(kModemOffset, kModemOffset), &machine.modemSetting);
  std::memcpy(machine.auxArea, sector.data() + kAuxOffset, KR_AUX_AREA_SIZE);

  std::array<std::uint8_t, KR_SECTOR_SIZE> apn{};
  const bool apnOpened = readHead(kr::disk::inRoot(session, KR_DISK_APN_FILE), apn).opened;
  std::memcpy(machine.clientAreas, apn.data(), KR_CLIENT_AREAS_SIZE);

  const bool settingsOpened = readSettingsFile(session);
  const SettingsChecks checks = checkSettings(machine.settingsBlock);
  if (!checks.sumMatches && !checks.magicPresent) std::memset(machine.settingsBlock + 4, 0, kSettingsCovered);
  return mainOpened && apnOpened && settingsOpened;
}

// Version word and length of one data file.
bool readDataFile(const MachineDisk& session, std::u16string_view name, std::uint32_t& version,
                  std::uint32_t& size, bool gps) {
  std::array<std::uint8_t, kVersionHead> head{};
  const FileHead file = readHead(kr::disk::inRoot(session, name), head);
  if (!file.opened) return false;
  version = gps ? KR_Record_gpsVersion(head) : KR_Record_firstWord(head);
  size = file.length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(file.length);
  return true;
}

struct DataFileField {
  std::u16string_view name;
  std::uint32_t* version;
  std::uint32_t* size;
  bool gps;
};

bool readFileDevice(MachineDisk& session) {
  Machine& machine = *session.owner;
  MainSetting& ms = machine.mainSetting;
  ms.modelCode = 0;
  ms.reserved12 = 0xFF;
  const bool settingsOpened = readSettingsFile(session);
  const SettingsChecks checks = checkSettings(machine.settingsBlock);
  if (checks.sumMatches && checks.magicPresent) {
    const std::uint8_t* data = machine.settingsBlock + 4;
    ms.reserved12 = kSettingsFormat;
    ms.modelCode = kr::loadLe32(data);
    ms.reserved0 = kr::loadLe32(data + 4);
    ms.plainCameraData = data[60] & 1;
  }
  // A data file that is missing is data the device does not hold (version 0): an update cut off
  // after the root was cleared leaves the device like that, and the next update must be able to
  // open it and write the file again.
  const DataFileField fields[] = {
      {KR_DISK_DISPLAY_FILE, &ms.displayVersion, &ms.displaySize, false},
      {KR_DISK_VOICE_FILE, &ms.voiceVersion, &ms.voiceSize, false},
      {KR_DISK_RADAR_FILE, &ms.radarVersion, &ms.radarSize, false},
      {KR_DISK_GPS_FILE, &ms.gpsVersion, &ms.gpsSize, true},
  };
  for (const DataFileField& field : fields) {
    if (readDataFile(session, field.name, *field.version, *field.size, field.gps)) continue;
    *field.version = 0;
    *field.size = 0;
    KR_LOG("the device holds no %s: an earlier update may have been cut off",
           kr::platform::utf16ToUtf8(field.name).c_str());
  }
  return settingsOpened;
}

}  // namespace

MachineDisk* KR_MachineDisk_new(Machine* machine) {
  MachineDisk* session = kr::newRecord<MachineDisk>();
  if (session != nullptr) session->owner = machine;
  return session;
}

void KR_MachineDisk_free(MachineDisk* session) {
  kr::freeRecord(session);
}

std::uint8_t KR_MachineDisk_layoutKind(int chipFamily) {
  switch (chipFamily) {
    case KR_DISK_CHIP_BR25:
      return 4;
    case KR_DISK_CHIP_WL82:
      return 5;
    default:
      return 2;
  }
}

int KR_MachineDisk_open(MachineDisk* session, const char16_t* vendor, const char16_t* folder) {
  if (session == nullptr || session->owner == nullptr) return 0;
  const std::u16string_view vendorText = textOf(vendor);
  session->chipFamily = chipFamilyOf(vendorText);
  const VendorModel model = modelOf(vendorText, session->chipFamily);
  session->vendorModelCode = model.code;
  session->vendorModelVariant = model.variant;
  session->vendorModelNumber = model.number;
  session->connected = 1;
  session->folder[0] = 0;
  session->hasRecord = 0;
  const std::u16string_view root = textOf(folder);
  if (root.empty()) {
    session->frameMode = 1;
    return 1;
  }
  if (!storeFolder(*session, root)) return 0;
  return KR_MachineDisk_readInfo(session);
}

int KR_MachineDisk_readInfo(MachineDisk* session) {
  if (session == nullptr || session->owner == nullptr || !kr::disk::hasFolder(*session)) return 0;
  MachineDisk& s = *session;
  Machine& machine = *s.owner;
  {
    kr::StreamPtr marker(KR_Stream_openFile(kr::disk::inRoot(s, KR_DISK_UPBUF_FILE).c_str(), KR_STREAM_READ));
    s.frameMode = marker == nullptr ? 1 : 0;
  }
  machine.mainSetting = MainSetting{};
  machine.modemSetting = ModemSetting{};
  machine.mainSetting.modelCode = s.vendorModelCode;
  machine.mainSetting.modelVariant = s.vendorModelVariant;
  machine.mainSetting.modelNumber = s.vendorModelNumber;
  s.hasRecord = 0;
  const bool complete = s.frameMode != 0 ? readFrameDevice(s) : readFileDevice(s);
  if (!complete) return 0;
  machine.mainSetting.layoutKind = KR_MachineDisk_layoutKind(s.chipFamily);
  return 1;
}

namespace kr::disk {

bool hasFolder(const MachineDisk& session) {
  return session.folder[0] != 0;
}

std::u16string inRoot(const MachineDisk& session, std::u16string_view name) {
  std::u16string path(session.folder);
  path += name;
  return path;
}

std::u16string inTemp(std::u16string_view name) {
  std::u16string wanted(name);
  char16_t path[KR_PATH_CAPACITY];
  if (KR_Path_temp(path, wanted.c_str()) != 1) return {};
  return std::u16string(path);
}

void advanceProgress(MachineDisk& session, std::uint32_t bytes) {
  if (session.owner == nullptr) return;
  UpdateProgress& progress = session.owner->progress;
  KR_Progress_step(&progress, progress.position + bytes);
}

}  // namespace kr::disk
