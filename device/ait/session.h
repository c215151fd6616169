// MachineAit: the session with an AIT device reached through its SD card (Machine kind 2). The
// card is a folder (its root) holding "info.bin", the device's description; the device is
// written only by AIT's window program "DownloadTool.exe", which the tool starts from the
// unpacked tool package, feeds with data files in its "CodeRes" folder and drives by typing the
// output path into its text box and clicking its start button. The program then writes
// "SD_UpdateDV.bin" onto the card, which the device takes at its next start.
//
// Read this first; family.h is the family's entry of the device-family table, firmware.h the
// DownloadTool's start, update.h the run that writes its data files and drives it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/machine.h"
#include "platform/foreign_windows.h"

// The root path, separator included.
inline constexpr std::size_t KR_AIT_ROOT_MAX = 256;

inline constexpr char16_t KR_AIT_INFO_FILE[] = u"info.bin";
inline constexpr char16_t KR_AIT_TARGET_FILE[] = u"SD_UpdateDV.bin";
// The waits of the tool's start and of the clicks. The product uses the defaults; tests shorten
// them on their session.
struct AitTimings {
  std::uint32_t presenceSettleMs = 500;  // before the presence check looks
  std::uint32_t toolLookPeriodMs = 500;  // between looks for the started tool's window
  // A program's first start under the Windows runner (and on a loaded machine) takes longer than
  // a native start: the looks end as soon as the window is there, so more of them cost nothing.
  std::uint32_t toolLooks = 60;
  std::uint32_t toolSettleMs = 500;  // after the window appeared, before it is hidden
  std::uint32_t clickWaitMs = 2000;  // after each click, for the tool to write its file
  std::uint32_t clicks = 3;
};

struct MachineAit {
  Machine* owner = nullptr;
  // 1 after the open, 0 once disconnected.
  std::atomic<int> connected{0};
  std::u16string root;  // ends in a separator; at most KR_AIT_ROOT_MAX characters
  // The unpacked tool package the DownloadTool runs from (ends in a separator), and its window
  // once found: the tool is ready only with a window.
  std::u16string toolFolder;
  kr::platform::ForeignWindow toolWindow = 0;
  AitTimings timings;
};

// A session of `machine`; null when it cannot be made. Freeing closes the window of the tool
// that the session started.
MachineAit* KR_Ait_new(Machine* machine);
void KR_Ait_free(MachineAit* session);

// Stores the root (adding a separator), marks the session connected and reads "info.bin" into the
// Machine: layout kind 3, a 16 MiB flash, client area 1 from the file. 0 only when the root is
// missing or too long for a path of the card; a missing or unmarked file reads as nothing.
int KR_Ait_open(const char16_t* root, MachineAit* session);
// The fields that a (possibly short) "info.bin" gives, into the Machine's records; fields past
// the end of the bytes keep their values. Exposed for the tests.
void KR_Ait_readInfo(std::span<const std::uint8_t> infoBin, Machine* machine);
// After the settle wait: "info.bin" still lies in the root.
int KR_Ait_checkPresence(MachineAit* session);

namespace kr::ait {

// `name` in the card's root.
std::u16string inRoot(const MachineAit& session, std::u16string_view name);
// The flash size that "DiskInfo.ini"'s Size (in 512-byte blocks) gives: 128 KiB less than the
// card; none when that is negative or past 32 bits.
std::optional<std::uint32_t> flashSizeOfBlocks(std::int64_t blocks);

}  // namespace kr::ait
