// The device's records in flash: the 231-byte MainSetting (what the device is and where its
// data lives), the 218-byte ModemSetting, the sectors that hold them, the client-ID and
// settings sectors and the version words at the head of the data regions. Every record has
// explicit little-endian encode/decode. Where a HID device keeps them: device/hid/map.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::uint32_t KR_RECORD_MAGIC = 0x12345678;
inline constexpr std::size_t KR_MAIN_SETTING_SIZE = 231;
inline constexpr std::size_t KR_MODEM_SETTING_SIZE = 218;
// The flash erase unit, and the size of every system sector (settings, main setting, client ID).
inline constexpr std::uint32_t KR_SECTOR_SIZE = 4096;
inline constexpr std::size_t KR_CLIENT_AREA_SIZE = 256;
inline constexpr std::size_t KR_CLIENT_AREAS_SIZE = 512;
inline constexpr std::size_t KR_AUX_AREA_SIZE = 512;
// Where the auxiliary area lies in the main-setting sector.
inline constexpr std::size_t KR_RECORD_AUX_OFFSET = 512;
inline constexpr std::size_t KR_SETTINGS_BLOCK_SIZE = KR_SECTOR_SIZE;  // the settings sector, whole

struct MainSetting {
  std::uint32_t reserved0;
  std::uint32_t modelCode;  // four ASCII characters, first one in the low byte
  std::uint32_t modelVariant;
  std::uint8_t reserved12;
  std::uint32_t reserved13;
  std::uint8_t reserved17;
  std::uint8_t hasToolRegion;
  std::uint8_t alternateVoice;
  std::uint8_t reserved20;
  std::uint8_t readyCameraData;
  std::uint8_t voiceSetC;
  std::uint8_t plainCameraData;
  std::uint8_t voiceTableForm;
  std::uint8_t regionFlagOff;
  std::uint8_t namedVoice;
  std::uint8_t layoutKind;
  std::uint8_t displayType;
  std::uint8_t feature29;
  std::uint8_t noVoice;
  std::uint32_t modelNumber;
  std::uint32_t diskDataStart;
  std::array<std::uint8_t, 20> unused39;
  std::uint32_t flashSize;
  std::uint32_t serverAddress;
  std::uint32_t serverSize;
  std::uint32_t toolAddress;
  std::uint32_t toolSize;
  std::uint32_t voiceAddress;
  std::uint32_t voiceSize;
  std::uint32_t radarAddress;
  std::uint32_t radarSize;
  std::uint32_t gpsAddress;
  std::uint32_t gpsSize;
  std::uint32_t dataStart;
  std::uint32_t reserved107;
  std::uint32_t usedEnd;
  std::uint32_t trackAddress;
  std::uint32_t trackSize;
  std::uint32_t displayAddress;
  std::uint32_t displaySize;
  std::uint32_t displayVersion;
  std::uint32_t voiceVersion;
  std::uint32_t radarVersion;
  std::uint32_t gpsVersion;
  std::uint32_t mainSettingAddress;
  std::uint32_t mainSettingSize;
  std::uint32_t clientIdAddress;
  std::uint32_t clientIdSize;
  std::uint32_t settingsAddress;
  std::uint32_t settingsSize;
  std::uint32_t reserved171;
  std::uint32_t reserved175;
  std::array<std::uint8_t, 12> unused179;
  std::uint32_t resourceAddress;
  std::uint32_t resourceSize;
  std::array<std::uint8_t, 28> unused199;
  std::uint32_t magic;
};

struct ModemSetting {
  std::array<std::uint8_t, 70> unused0;
  std::array<char, 30> companyName;
  std::array<char, 50> accessPoint;
  std::array<char, 30> userName;
  std::array<char, 30> password;  // the user's own entry, kept in the device
  std::array<std::uint8_t, 4> unused210;
  std::uint32_t magic;
};

void KR_MainSetting_encode(const MainSetting& record, std::span<std::uint8_t, KR_MAIN_SETTING_SIZE> out);
MainSetting KR_MainSetting_decode(std::span<const std::uint8_t, KR_MAIN_SETTING_SIZE> bytes);
void KR_ModemSetting_encode(const ModemSetting& record, std::span<std::uint8_t, KR_MODEM_SETTING_SIZE> out);
ModemSetting KR_ModemSetting_decode(std::span<const std::uint8_t, KR_MODEM_SETTING_SIZE> bytes);

// The first 256 bytes of a main-setting sector: 1 and the record when the magic is right and
// the leading word is the byte-sum of the record.
int KR_Record_readMainSetting(std::span<const std::uint8_t> sectorHead, MainSetting* out);
// The 256 bytes at the modem record's address, checked the same way.
int KR_Record_readModemSetting(std::span<const std::uint8_t> modemHead, ModemSetting* out);
// The 4096-byte main-setting sector; a modem record whose magic is wrong (or none) leaves its
// part 0xFF.
std::array<std::uint8_t, KR_SECTOR_SIZE> KR_Record_buildMainSector(
    const MainSetting& record, const ModemSetting* modem,
    std::span<const std::uint8_t, KR_AUX_AREA_SIZE> aux);

// Settings block: the checksum word, then data bytes of which the first N are covered.
inline constexpr int KR_SETTINGS_FORMAT_UNKNOWN = -1;
inline constexpr int KR_SETTINGS_FORMAT_MAX = 5;
// -1 or 0..5; `clientArea1` is the device's client area 1 (the "AMI" test).
int KR_Record_settingsFormat(std::span<const std::uint8_t, KR_SETTINGS_BLOCK_SIZE> block,
                             std::span<const std::uint8_t> clientArea1);
// N for writing in the given format; 0 for a format that cannot be written (above 5).
std::size_t KR_Record_settingsCovered(int format);

// The version word of erased flash: a record that carries it names no data of that region.
inline constexpr std::uint32_t KR_RECORD_NO_VERSION = 0xFFFFFFFF;

// Version words from the first bytes of a region (at least 8 bytes).
std::uint32_t KR_Record_voiceVersion(std::span<const std::uint8_t> head, int voiceTableForm);
std::uint32_t KR_Record_gpsVersion(std::span<const std::uint8_t> head);
std::uint32_t KR_Record_firstWord(std::span<const std::uint8_t> head);
