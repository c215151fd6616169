// Settings blocks of the newest format for tests: group counts, band switches and ranges, the
// time zone in either place, the clock, unit and brightness fields, then sealed with the
// checksum over the 265 covered data bytes and the format's magic. Offsets count from the start
// of the block, its checksum word included, as the devices lay them out.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/records.h"
#include "foundation/byte_order.h"
#include "foundation/memory.h"
#include "kr_settings.h"

namespace kr::test {

// The second flash map's sectors.
inline constexpr std::uint32_t kSecondMapSettings = 0x19000;
inline constexpr std::uint32_t kSecondMapMainSetting = 0x1E000;
inline constexpr std::uint32_t kSecondMapClientId = 0x1F000;

// The groups in band order, as the window lists them.
enum class BandGroup { X, Ku, K, Ka, Laser, St, MtrCd, MtrCt, TFS, INS, SNG, LSNG, ROBOT, DAHUA };

class SettingsBlockMaker {
 public:
  SettingsBlockMaker() { bytes_.fill(0); }

  SettingsBlockMaker& count(BandGroup group, int n) {
    struct Place {
      std::size_t byte;
      int shift;  // -1: a signed byte; 0 or 4: a nibble
    };
    static constexpr Place kPlaces[] = {{19, -1}, {20, -1}, {21, -1}, {22, -1}, {23, -1}, {42, 0}, {42, 4},
                                        {43, 0},  {40, 0},  {40, 4},  {41, 0},  {41, 4},  {43, 4}, {44, 0}};
    const Place place = kPlaces[static_cast<int>(group)];
    std::uint8_t& b = bytes_[place.byte];
    if (place.shift < 0) {
      b = static_cast<std::uint8_t>(n);
    } else {
      b = static_cast<std::uint8_t>((b & ~(0x0F << place.shift)) | (n & 0x0F) << place.shift);
    }
    return *this;
  }
  SettingsBlockMaker& band(int n, bool on) {
    std::uint8_t& b = bytes_[24 + n / 8];
    b = static_cast<std::uint8_t>(on ? b | 1 << (n % 8) : b & ~(1 << (n % 8)));
    return *this;
  }
  SettingsBlockMaker& range(int n, std::uint16_t first, std::uint16_t second) {
    const std::size_t at = 269 + 4 * static_cast<std::size_t>(n);
    bytes_[at] = static_cast<std::uint8_t>(first);
    bytes_[at + 1] = static_cast<std::uint8_t>(first >> 8);
    bytes_[at + 2] = static_cast<std::uint8_t>(second);
    bytes_[at + 3] = static_cast<std::uint8_t>(second >> 8);
    return *this;
  }
  // The zone in the low 5 bits of byte 18 (byte 17 bit 7 set); `upperBits` go into its top 3.
  SettingsBlockMaker& zoneInBits(int zone, std::uint8_t upperBits = 0) {
    bytes_[17] |= 0x80;
    bytes_[18] = static_cast<std::uint8_t>((upperBits & 0xE0) | (zone & 0x1F));
    return *this;
  }
  SettingsBlockMaker& zoneInByte(int zone) {
    bytes_[17] &= 0x7F;
    bytes_[93] = static_cast<std::uint8_t>(zone);
    return *this;
  }
  SettingsBlockMaker& set(std::size_t offset, std::uint8_t value) {
    bytes_[offset] = value;
    return *this;
  }

  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> sealed() const {
    auto out = bytes_;
    kr::storeLe32(out.data() + 4 + 261, KR_RECORD_MAGIC);
    kr::storeLe32(out.data(), KR_Mem_byteSum(out.data() + 4, 265));
    return out;
  }
  std::vector<std::uint8_t> sealedBytes() const {
    const auto block = sealed();
    return {block.begin(), block.end()};
  }

 private:
  std::array<std::uint8_t, KR_SETTINGS_BLOCK_SIZE> bytes_;
};

// A valid modem record with the texts given (each cut to its field), the unused bytes patterned.
inline ModemSetting modemWith(std::string_view company, std::string_view apn, std::string_view user,
                              std::string_view password) {
  ModemSetting m{};
  m.unused0.fill(0x11);
  m.unused210.fill(0x22);
  m.magic = KR_RECORD_MAGIC;
  auto put = [](auto& field, std::string_view text) {
    std::memcpy(field.data(), text.data(), std::min(text.size(), field.size()));
  };
  put(m.companyName, company);
  put(m.accessPoint, apn);
  put(m.userName, user);
  put(m.password, password);
  return m;
}

// The flash of a HID device whose records are in the second map: a main-setting record of
// `modelCode` (with `modem` when given), this edition's name in client area 1 and `settings` in
// the settings sector; the rest erased.
inline std::vector<std::uint8_t> settingsDeviceFlash(const std::vector<std::uint8_t>& settings,
                                                     const ModemSetting* modem,
                                                     const char* modelCode = "C7PD",
                                                     std::size_t capacity = 8u << 20) {
  std::vector<std::uint8_t> flash(capacity, 0xFF);
  MainSetting record{};
  record.modelCode = kr::loadLe32(reinterpret_cast<const std::uint8_t*>(modelCode));
  record.magic = KR_RECORD_MAGIC;
  const std::array<std::uint8_t, KR_AUX_AREA_SIZE> aux{};
  const auto sector = KR_Record_buildMainSector(record, modem, aux);
  std::copy(sector.begin(), sector.end(), flash.begin() + kSecondMapMainSetting);
  const std::string_view name = kr::settings::kClientName;
  std::copy(name.begin(), name.end(), flash.begin() + kSecondMapClientId);
  std::copy(settings.begin(), settings.end(), flash.begin() + kSecondMapSettings);
  return flash;
}

// The checksum word that the newest format carries for `block`.
inline bool sealedAsNewest(const std::uint8_t* block) {
  return kr::loadLe32(block) == KR_Mem_byteSum(block + 4, 265) &&
         kr::loadLe32(block + 4 + 261) == KR_RECORD_MAGIC;
}

}  // namespace kr::test
