/*
 * Converts the main and modem settings between structs and their packed little-endian bytes,
 * checks stored records, and builds the sector that holds them. Each record is stored behind a
 * 4-byte sum of its bytes. Encoding and decoding walk the same field table with a Writer or a
 * Reader, and the read functions check sum and magic before they decode. Further functions
 * recognise the format of a settings block and pick version words out of data heads.
 */
#include "device/records.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/memory.h"

namespace {

// One field table serves both directions, so encode and decode cannot drift apart.
template <class Record, class Visit>
void forEachMainField(Record& r, Visit visit) {
  // Offsets count from the start of the record, after its sum. The field's type sets how many
  // bytes are moved, so changing a type shifts what follows: reserved13 has the four bytes 13 to
  // 16.
  visit(0, r.reserved0);
  visit(4, r.modelCode);
  visit(8, r.modelVariant);
  visit(12, r.reserved12);
  visit(13, r.reserved13);
  visit(17, r.reserved17);
  visit(18, r.hasToolRegion);
  visit(19, r.alternateVoice);
  visit(20, r.reserved20);
  visit(21, r.readyCameraData);
  visit(22, r.voiceSetC);
  visit(23, r.plainCameraData);
  visit(24, r.voiceTableForm);
  visit(25, r.regionFlagOff);
  visit(26, r.namedVoice);
  visit(27, r.layoutKind);
  visit(28, r.displayType);
  visit(29, r.feature29);
  visit(30, r.noVoice);
  visit(31, r.modelNumber);
  visit(35, r.diskDataStart);
  visit(39, r.unused39);
  visit(59, r.flashSize);
  visit(63, r.serverAddress);
  visit(67, r.serverSize);
  visit(71, r.toolAddress);
  visit(75, r.toolSize);
  visit(79, r.voiceAddress);
  visit(83, r.voiceSize);
  visit(87, r.radarAddress);
  visit(91, r.radarSize);
  visit(95, r.gpsAddress);
  visit(99, r.gpsSize);
  visit(103, r.dataStart);
  visit(107, r.reserved107);
  visit(111, r.usedEnd);
  visit(115, r.trackAddress);
  visit(119, r.trackSize);
  visit(123, r.displayAddress);
  visit(127, r.displaySize);
  visit(131, r.displayVersion);
  visit(135, r.voiceVersion);
  visit(139, r.radarVersion);
  visit(143, r.gpsVersion);
  visit(147, r.mainSettingAddress);
  visit(151, r.mainSettingSize);
  visit(155, r.clientIdAddress);
  visit(159, r.clientIdSize);
  visit(163, r.settingsAddress);
  visit(167, r.settingsSize);
  visit(171, r.reserved171);
  visit(175, r.reserved175);
  visit(179, r.unused179);
  visit(191, r.resourceAddress);
  visit(195, r.resourceSize);
  visit(199, r.unused199);
  visit(227, r.magic);
}

template <class Record, class Visit>
void forEachModemField(Record& r, Visit visit) {
  visit(0, r.unused0);
  visit(70, r.companyName);
  visit(100, r.accessPoint);
  visit(150, r.userName);
  visit(180, r.password);
  visit(210, r.unused210);
  visit(214, r.magic);
}

// The overload chosen by the field's type sets the width: four little-endian bytes, one byte, or
// an array. The array form copies N bytes for N elements, so it suits one-byte elements only.
struct Writer {
  std::uint8_t* out;
  void operator()(std::size_t at, std::uint32_t v) const { kr::storeLe32(out + at, v); }
  void operator()(std::size_t at, std::uint8_t v) const { out[at] = v; }
  template <class T, std::size_t N>
  void operator()(std::size_t at, const std::array<T, N>& v) const {
    std::memcpy(out + at, v.data(), N);
  }
};

// Takes the fields by reference to fill them, so its overloads must match the field types exactly;
// a type added to Writer needs its counterpart here.
struct Reader {
  const std::uint8_t* in;
  void operator()(std::size_t at, std::uint32_t& v) const { v = kr::loadLe32(in + at); }
  void operator()(std::size_t at, std::uint8_t& v) const { v = in[at]; }
  template <class T, std::size_t N>
  void operator()(std::size_t at, std::array<T, N>& v) const {
    std::memcpy(v.data(), in + at, N);
  }
};

constexpr std::size_t kModemOffset = 256;
constexpr std::size_t kAuxOffset = KR_RECORD_AUX_OFFSET;

// The length is tested first because both loads and the sum rely on it. Since the record starts at
// byte 4, offset recordSize is where its last four bytes begin, and the magic is expected there.
// The sum covers the magic too.
int readChecked(std::span<const std::uint8_t> head, std::size_t recordSize) {
  if (head.size() < 4 + recordSize) return 0;
  return kr::loadLe32(head.data() + recordSize) == KR_RECORD_MAGIC &&
         kr::loadLe32(head.data()) == KR_Mem_byteSum(head.data() + 4, recordSize);
}

}  // namespace

// Record deduces to a const type here and to a mutable one in decode, which lets one table serve
// both.
void KR_MainSetting_encode(const MainSetting& record, std::span<std::uint8_t, KR_MAIN_SETTING_SIZE> out) {
  forEachMainField(record, Writer{out.data()});
}

MainSetting KR_MainSetting_decode(std::span<const std::uint8_t, KR_MAIN_SETTING_SIZE> bytes) {
  MainSetting record{};
  forEachMainField(record, Reader{bytes.data()});
  return record;
}

void KR_ModemSetting_encode(const ModemSetting& record, std::span<std::uint8_t, KR_MODEM_SETTING_SIZE> out) {
  forEachModemField(record, Writer{out.data()});
}

ModemSetting KR_ModemSetting_decode(std::span<const std::uint8_t, KR_MODEM_SETTING_SIZE> bytes) {
  ModemSetting record{};
  forEachModemField(record, Reader{bytes.data()});
  return record;
}

// A null out only checks the record. On failure out is left as it was.
int KR_Record_readMainSetting(std::span<const std::uint8_t> head, MainSetting* out) {
  if (!readChecked(head, KR_MAIN_SETTING_SIZE)) return 0;
  if (out != nullptr) *out = KR_MainSetting_decode(head.subspan<4, KR_MAIN_SETTING_SIZE>());
  return 1;
}

// The head must begin at the modem record's own sum, which is kModemOffset bytes into a sector
// made by KR_Record_buildMainSector.
int KR_Record_readModemSetting(std::span<const std::uint8_t> head, ModemSetting* out) {
  if (!readChecked(head, KR_MODEM_SETTING_SIZE)) return 0;
  if (out != nullptr) *out = KR_ModemSetting_decode(head.subspan<4, KR_MODEM_SETTING_SIZE>());
  return 1;
}

std::array<std::uint8_t, KR_SECTOR_SIZE> KR_Record_buildMainSector(
    const MainSetting& record, const ModemSetting* modem,
    std::span<const std::uint8_t, KR_AUX_AREA_SIZE> aux) {
  std::array<std::uint8_t, KR_SECTOR_SIZE> sector;
  // Bytes that no part fills stay 0xFF, the state of erased flash.
  sector.fill(0xFF);
  auto main = std::span(sector).subspan<4, KR_MAIN_SETTING_SIZE>();
  KR_MainSetting_encode(record, main);
  // Summed after encoding, since the sum is taken over the stored bytes. The main record is
  // written whatever its magic, but reading it back needs KR_RECORD_MAGIC, so the caller must have
  // set that.
  kr::storeLe32(sector.data(), KR_Mem_byteSum(main.data(), main.size()));
  // A modem record without the magic is left out, and its place stays 0xFF.
  if (modem != nullptr && modem->magic == KR_RECORD_MAGIC) {
    auto part = std::span(sector).subspan<kModemOffset + 4, KR_MODEM_SETTING_SIZE>();
    KR_ModemSetting_encode(*modem, part);
    kr::storeLe32(sector.data() + kModemOffset, KR_Mem_byteSum(part.data(), part.size()));
  }
  std::copy(aux.begin(), aux.end(), sector.begin() + kAuxOffset);
  return sector;
}

namespace {

// covered counts the bytes after the 4-byte sum that the sum is taken over; where a magic is
// needed, it fills the last four of them.
struct SettingsRule {
  int format;
  std::size_t covered;
  bool needsMagic;
};
constexpr SettingsRule kSettingsRules[] = {
    {5, 265, true}, {4, 64, true}, {3, 170, true}, {2, 72, false}, {1, 24, false}};

}  // namespace

// Tries the rules in table order and the first match wins, so the two formats without a magic come
// last, after the stricter ones. For format 4 the sum runs over block bytes 4 to 67 and the magic
// is at byte 64. The client area is looked at only when no rule matches.
int KR_Record_settingsFormat(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                             std::span<const std::uint8_t> clientArea1) {
  const std::uint8_t* data = block.data() + 4;
  const std::uint32_t stored = kr::loadLe32(block.data());
  for (const SettingsRule& rule : kSettingsRules) {
    if (KR_Mem_byteSum(data, rule.covered) != stored) continue;
    if (rule.needsMagic && kr::loadLe32(data + rule.covered - 4) != KR_RECORD_MAGIC) continue;
    return rule.format;
  }
  if (clientArea1.size() >= 3 && std::memcmp(clientArea1.data(), "AMI", 3) == 0) return 0;
  return KR_SETTINGS_FORMAT_UNKNOWN;
}

// Format 4 gives 64, while 0, 1 and negative values fall through to 24. A format above the maximum
// gives 0.
std::size_t KR_Record_settingsCovered(int format) {
  if (format > KR_SETTINGS_FORMAT_MAX) return 0;
  for (const SettingsRule& rule : kSettingsRules) {
    if (rule.format == format && format >= 2) return rule.covered;
  }
  return 24;
}

std::uint32_t KR_Record_firstWord(std::span<const std::uint8_t> head) {
  return head.size() >= 4 ? kr::loadLe32(head.data()) : 0;
}

// A first word of 1 is a marker, and the version then follows it: words 1 and 20 give 20, and a
// first word of 20 gives 20 as well. Fewer than 8 bytes give 0, even if the first word is there.
std::uint32_t KR_Record_gpsVersion(std::span<const std::uint8_t> head) {
  if (head.size() < 8) return 0;
  const std::uint32_t first = kr::loadLe32(head.data());
  return first == 1 ? kr::loadLe32(head.data() + 4) : first;
}

// Only a voiceTableForm of exactly 1 takes the first word; other values take the second.
std::uint32_t KR_Record_voiceVersion(std::span<const std::uint8_t> head, int voiceTableForm) {
  if (head.size() < 8) return 0;
  return voiceTableForm == 1 ? kr::loadLe32(head.data()) : kr::loadLe32(head.data() + 4);
}
