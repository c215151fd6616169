// The flash maps of HID devices. A device keeps its system sectors (settings, main setting with
// the modem record and the auxiliary area, client ID) at the fixed places of one of two maps,
// and its data regions behind them; older devices without a main setting use a fixed map whose
// data regions have fixed places and sizes.
//
// Two values of this type are kept apart: a session's current map (where the device's record was
// found, so where its sectors are read and written now) and a plan's target map (where the new
// layout goes). An update that changes maps moves the client name along.
#pragma once

#include <cstddef>
#include <cstdint>

enum class FlashMap : std::uint8_t { kFirst, kSecond, kFixed };

struct FlashMapPlaces {
  std::uint32_t settings;
  std::uint32_t mainSetting;
  std::uint32_t modem;
  std::uint32_t aux;
  std::size_t auxRead;  // how much of the auxiliary area the information read takes
  std::uint32_t clientId;
  std::uint32_t dataStart;
};

inline constexpr FlashMapPlaces KR_HID_FIRST_MAP = {0x11000, 0x16000, 0x16100, 0x16200,
                                                    256,     0x18000, 0x19000};
inline constexpr FlashMapPlaces KR_HID_SECOND_MAP = {0x19000, 0x1E000, 0x1E100, 0x1E200,
                                                     512,     0x1F000, 0x21000};

inline constexpr std::uint32_t KR_HID_BOOT_ADDRESS = 0;
inline constexpr std::uint32_t KR_HID_BOOT_MAX = 0x8000;
inline constexpr std::uint32_t KR_HID_PROGRAM_FLAG_ADDRESS = 0x8000;
inline constexpr std::uint32_t KR_HID_PROGRAM_ADDRESS = 0x9000;

// The fixed map of older devices that carry no main setting.
inline constexpr std::uint32_t KR_OLD_MAP_SETTINGS = 0x11000;
inline constexpr std::uint32_t KR_OLD_MAP_RADAR = 0x16000;
inline constexpr std::uint32_t KR_OLD_MAP_RADAR_SIZE = 0xC8000;
inline constexpr std::uint32_t KR_OLD_MAP_VOICE = 0xDE000;
inline constexpr std::uint32_t KR_OLD_MAP_VOICE_SIZE = 0x200000;
inline constexpr std::uint32_t KR_OLD_MAP_GPS = 0x2DE000;
inline constexpr std::uint32_t KR_OLD_MAP_GPS_SIZE = 0x522000;
inline constexpr std::uint32_t KR_OLD_FLASH_SIZE = 0x800000;

// A device of the fixed map has no main setting to find, so it is read where the first map
// keeps its sectors (its settings at 0x11000 and its client name at 0x18000 are the same places),
// and its data starts with the radar-mute region.
inline constexpr FlashMapPlaces KR_HID_FIXED_MAP = {
    KR_OLD_MAP_SETTINGS,      KR_HID_FIRST_MAP.mainSetting, KR_HID_FIRST_MAP.modem, KR_HID_FIRST_MAP.aux,
    KR_HID_FIRST_MAP.auxRead, KR_HID_FIRST_MAP.clientId,    KR_OLD_MAP_RADAR};

constexpr const FlashMapPlaces& KR_FlashMap_places(FlashMap map) {
  return map == FlashMap::kSecond  ? KR_HID_SECOND_MAP
         : map == FlashMap::kFixed ? KR_HID_FIXED_MAP
                                   : KR_HID_FIRST_MAP;
}

// The record's layout kind of a map: 1 for the second, 0 for the others.
constexpr std::uint8_t KR_FlashMap_layoutKind(FlashMap map) {
  return map == FlashMap::kSecond ? 1 : 0;
}

// The map a HID record's layout kind names when the fixed map is not in force.
constexpr FlashMap KR_FlashMap_ofLayoutKind(std::uint32_t layoutKind) {
  return layoutKind == 1 ? FlashMap::kSecond : FlashMap::kFirst;
}

// The text the command line shows for a map.
constexpr const char* KR_FlashMap_name(FlashMap map) {
  return map == FlashMap::kSecond  ? "second"
         : map == FlashMap::kFixed ? "none (fixed layout of older devices)"
                                   : "first";
}
