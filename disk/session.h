// MachineDisk: the session with a JieLi device reached as a removable disk (Machine kind 0). The
// tool talks to such a device only through files in the disk's root. Frame devices (no
// "upbuf.dat" in the root) show their records in "main.dat", "apn.dat" and "set.dat" and take
// everything as 512-byte frames written into "temp.bin" (disk/link.h); file devices
// ("upbuf.dat" present) show their state in "set.dat" and one file per data kind, and an update
// replaces those files (disk/update.h).
//
// Read this first; the other headers of disk/ are the frame channel, the flash layout, the update
// run, the small writes, the files in the root, the program writers and the family entry.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/machine.h"

// The root path, separator included.
inline constexpr std::size_t KR_DISK_FOLDER_MAX = 255;

// Chip families; the main window names them "JL_6925", "JL_6082" and "JL_AC79".
inline constexpr int KR_DISK_CHIP_AC690X = 1;
inline constexpr int KR_DISK_CHIP_BR25 = 2;
inline constexpr int KR_DISK_CHIP_WL82 = 3;

// Planner and update-run result for a frame device whose "main.dat" gave no usable record: its
// flash addresses are unknown, so nothing is written into it.
inline constexpr int KR_DISK_NO_RECORD = 1024;

// Files in the disk's root and in the temporary folder.
inline constexpr char16_t KR_DISK_UPBUF_FILE[] = u"upbuf.dat";
inline constexpr char16_t KR_DISK_MAIN_FILE[] = u"main.dat";
inline constexpr char16_t KR_DISK_APN_FILE[] = u"apn.dat";
inline constexpr char16_t KR_DISK_SETTINGS_FILE[] = u"set.dat";
inline constexpr char16_t KR_DISK_DISPLAY_FILE[] = u"oled.dat";
inline constexpr char16_t KR_DISK_VOICE_FILE[] = u"voice.dat";
inline constexpr char16_t KR_DISK_RADAR_FILE[] = u"radar.dat";
inline constexpr char16_t KR_DISK_GPS_FILE[] = u"data.dat";
inline constexpr char16_t KR_DISK_TOOL_FILE[] = u"Veltrix.exe";
inline constexpr char16_t KR_DISK_FRAME_FILE[] = u"temp.bin";
inline constexpr char16_t KR_DISK_TEMP_TOOL_FILE[] = u"tool.exe";
// A file of a file device's root is written under this name and renamed once it is whole.
inline constexpr char16_t KR_DISK_WORK_FILE[] = u"update.tmp";

struct MachineDisk {
  Machine* owner;
  // 1 after the open, 0 once disconnected, -1 while a presence check found it busy.
  std::atomic<int> connected;
  // Set while the chip maker's flashing program works on the device.
  std::atomic<int> busy;
  char16_t folder[KR_DISK_FOLDER_MAX + 1];  // empty, or the root ending in a separator
  int frameMode;                            // 1 frame device, 0 file device
  int chipFamily;                           // KR_DISK_CHIP_
  // The model that the vendor text names (BR25 and WL82 chips; 0 for the others).
  std::uint32_t vendorModelCode;
  std::uint32_t vendorModelVariant;
  std::uint32_t vendorModelNumber;
  // Frame devices: "main.dat" held a checked record, so its sector addresses are the device's.
  int hasRecord;
};

// A zeroed session of `machine`; null when it cannot be made.
MachineDisk* KR_MachineDisk_new(Machine* machine);
void KR_MachineDisk_free(MachineDisk* session);
// Takes the chip family and model from the vendor text, then reads the device's files in
// `folder` into the Machine. Without a folder nothing is read (a frame device). 0 when an
// information file is missing or the folder does not fit.
int KR_MachineDisk_open(MachineDisk* session, const char16_t* vendor, const char16_t* folder);
// Reads the device's information files of the session's folder into the Machine: 1/0.
int KR_MachineDisk_readInfo(MachineDisk* session);

// The layout kind of a chip family's records: 2, 4 or 5.
std::uint8_t KR_MachineDisk_layoutKind(int chipFamily);

namespace kr::disk {

bool hasFolder(const MachineDisk& session);
// `name` in the disk's root.
std::u16string inRoot(const MachineDisk& session, std::u16string_view name);
// `name` in the user's temporary folder; empty when there is none.
std::u16string inTemp(std::u16string_view name);
// Advances the owner's progress by `bytes`.
void advanceProgress(MachineDisk& session, std::uint32_t bytes);

}  // namespace kr::disk
