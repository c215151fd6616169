// ProgramEntry: one device model's record in a package's program table: the model's program
// image and the parameters that the update plan copies into the device's main-setting record.
//
// In the file an entry is 16, 220 or up to 756 bytes; whatever is stored is laid over the
// 756-byte record prefilled with defaults, so fields beyond the stored length keep them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t KR_PROGRAM_ENTRY_SIZE = 756;
inline constexpr std::size_t KR_PROVINCE_COUNT = 34;

struct ProgramEntry {
  std::uint32_t modelCode;    // 4 ASCII characters compared as one little-endian word
  std::uint32_t imageOffset;  // from the start of the program table section
  std::uint32_t imageSize;    // 0 = no program image
  std::uint8_t* image;        // memory only; owned by the entry
  std::uint32_t serverSize;
  std::uint32_t alternateVoice;
  std::uint32_t modelVariant;
  std::uint32_t layoutKind;  // 0, 1 HID devices; 2, 4, 5 disk devices; 3 AIT devices
  std::uint32_t voiceSetC;
  std::uint32_t readyCameraData;
  std::uint32_t fixedLayout;
  std::uint32_t trackSize;
  std::uint32_t feature29;
  std::uint32_t displayType;  // 0..4, low byte used
  std::uint32_t plainCameraData;
  std::uint32_t voiceTableForm;
  std::uint32_t regionFlagOff;
  std::uint32_t namedVoice;
  std::uint32_t noVoice;
  std::uint32_t modelNumber;
  std::uint8_t unused80[136];
  std::uint32_t imageScrambled;  // memory only: 1 once the image has been read
  std::uint8_t hasRadarMute;
  std::uint8_t provinceFlags[KR_PROVINCE_COUNT];
  std::uint8_t typeMask[16];         // record types and voice ids 0..127
  std::uint8_t voiceMask10000[50];   // ids 10000..19999
  std::uint8_t voiceMask20000[10];   // ids 20000..20079
  std::uint8_t voiceMask30000[100];  // ids 30000..30799
  std::uint8_t voiceMask40000[100];  // ids 40000..40799
  std::uint8_t voiceMask800[25];     // ids 800..999
  char toolPackageUrl[100];          // zero-terminated; empty = none
  std::uint8_t voiceMask50000[100];  // ids 50000..50799
};

// Fills every field with its default (layout kind 2, flags and masks all ones ...).
void KR_ProgramEntry_setDefaults(ProgramEntry* entry);

struct UpdatePackage;

inline constexpr int KR_LAYOUT_ANY = -1;

// The entry for the layout kind (0 and 1 count as one; KR_LAYOUT_ANY matches any) and model
// code; a "703R" device also takes a "703J" entry. A package with a single entry gives it
// whatever its model code.
const ProgramEntry* KR_Package_findProgram(const UpdatePackage* package, int layoutKind,
                                           std::uint32_t modelCode);

namespace kr::package {

using ProgramEntryBytes = std::array<std::uint8_t, KR_PROGRAM_ENTRY_SIZE>;

// The 756 bytes of a record with every default.
ProgramEntryBytes defaultProgramEntryBytes();
// Lays `stored` (at most 756 bytes; more is cut) over the defaults. The image pointer is null and
// the scrambled flag 0 whatever the bytes say; the tool URL is always terminated.
ProgramEntry decodeProgramEntry(std::span<const std::uint8_t> stored);
// The file form of the record (image pointer and scrambled flag stored as 0).
ProgramEntryBytes encodeProgramEntry(const ProgramEntry& entry);

// Model codes as words: "CDP7" -> 'C' | 'D' << 8 | 'P' << 16 | '7' << 24 (missing characters 0).
std::uint32_t modelCodeWord(std::string_view text);
// The four characters of a model code word, cut at the first zero.
std::string modelCodeText(std::uint32_t word);

}  // namespace kr::package
