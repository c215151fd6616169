// DeviceFamily: what one family of devices (HID, JieLi disk, AIT) provides, as one table of
// operations. It is the only door between a family and the rest of the program:
// - the process's start-up and shut-down housekeeping (no device needed);
// - finding devices: a removable volume is handed to every family's recognition, the system's
//   HID interfaces to the families that look for devices there, a path the user names to the
//   family that takes such paths;
// - the session of a connected device: the Machine connects, checks, writes and finishes through
//   the table of its current kind; the planner lays the flash out with the table of the family
//   whose layout kinds the new record names; the update run writes with it;
// - what the window and the command line may offer for the device (capabilities, the summary).
//
// The program registers its families in one list (ui/device_families.h) and installs them in its
// Machine with KR_Machine_addFamily; nothing above the device library names a family. A family
// leaves an operation null when its devices have no such thing; the comment of the operation
// says what then happens.
#pragma once

#include <cstdint>
#include <string>

struct Machine;
struct MainSetting;
struct ModemSetting;
struct UpdatePackage;
struct UpdatePlan;

// What the planner needs to know of the device beyond its records.
struct PlanDevice {
  int kind;        // KR_MACHINE_KIND_ value
  int stopResult;  // non-zero: every plan stops with this result before any data is chosen
  // Non-zero: the record shows an update that was cut off before its program was on the device
  // in a way the record's own fields cannot tell (HID: it names another map than the one it was
  // found in). The program is then written whatever the record says.
  int recordCutOff = 0;
};

// What the command line shows about a connected device.
struct DeviceSummary {
  const char16_t* location;  // device path or disk root; may be empty
  const char* familyName;    // the family's short name ("hid", "disk", "ait")
  // Where the device keeps its records, as the text and the machine-readable output name it; "-"
  // for a family whose devices have one layout only.
  const char* mapText;
  const char* mapKey;
  std::uint32_t bootVersion;  // 0 where the family has none
};

// What a family's recognition makes of a removable volume.
enum class VolumeUse : std::uint8_t {
  kConnect,   // a device of the family: it is connected with the volume's root and vendor text
  kAwaitHid,  // it was told to come back as a HID device: the HID device is looked for a while later
};

struct VolumeMatch {
  int diskKind;  // KR_DISK_KIND_ value (device/disk_scan.h), as the disk listing shows it
  VolumeUse use;
};

// What a family's start-up housekeeping gives the program.
struct FamilyStartUp {
  // A folder the family made in the private temporary folder for the program's work, with a
  // trailing separator; empty when it made none.
  std::u16string workingFolder;
};

// Capability bits (DeviceFamily::capabilities): what the window offers for a connected device.
// The device keeps the settings sector that the settings window edits: the configure button is
// offered, the configuration run writes it, and the buttons come back after a run.
inline constexpr std::uint32_t KR_FAMILY_SETTINGS = 1u << 0;
// The GPS-only run (check box 108) is offered.
inline constexpr std::uint32_t KR_FAMILY_GPS_ONLY_RUN = 1u << 1;
// The layouts follow the plan's target map, so a plan for the fixed map of older devices has no
// regions for the resources, the update tool and the display data.
inline constexpr std::uint32_t KR_FAMILY_FLASH_MAPS = 1u << 2;
// The device cannot be updated without a boot image: a run that writes the boot needs one in the
// package.
inline constexpr std::uint32_t KR_FAMILY_NEEDS_BOOT = 1u << 3;

struct DeviceFamily {
  int kind;                      // KR_MACHINE_KIND_ value
  const char* name;              // short name, as the command line shows the kind
  std::uint32_t layoutKindMask;  // bit n: this family lays out records of layout kind n
  std::uint32_t capabilities;    // KR_FAMILY_ bits

  // ---- the process, no device needed ----

  // At the program's start, before any device is looked for: what earlier runs left behind goes,
  // the family's working folders and files are made. Null: nothing to do.
  void (*startUp)(FamilyStartUp* out);
  // When the work with devices is over. `programEnds`: the program itself ends, and foreign
  // programs of the family that may still have windows open are closed too; 0: one command
  // ended, and only what its own runs left behind goes. Null: nothing to do.
  void (*shutDown)(int programEnds);

  // ---- finding devices ----

  // Whether the removable volume at `root`, whose disk tells `vendor` (after the rules of
  // KR_Disk_vendorString), is one of this family's devices: 1 with `out` filled, or 0. `claim`
  // non-zero: the scan goes on to use the volume, so a device that must change its mode first is
  // told to; 0 only looks. Null: no volume is.
  int (*recogniseVolume)(const char* vendor, const char16_t* root, int claim, VolumeMatch* out);
  // Whether a device interface with these USB ids (as the system's HID interface arrivals and
  // removals give them) is one of this family's devices. Null: none is.
  int (*ownsInterface)(std::uint16_t vendorId, std::uint16_t productId);
  // Looks for this family's devices where no volume leads to them (HID: the system's HID
  // interfaces) and connects the first one found: 1 when one was found, whether or not it then
  // connected. Null: 0, its devices are found through volumes.
  int (*connectFirst)(Machine* machine);
  // Connects the device that the user named by `path` (a device node or interface path): 1 when
  // it is connected. Null: 0, the family's devices cannot be named so.
  int (*connectNamed)(Machine* machine, const char16_t* path);

  // ---- the session of a connected device ----

  // The zeroed session of `machine`; null when it cannot be made.
  void* (*create)(Machine* machine);
  void (*free)(void* session);
  // Opens the device and reads its information into the Machine. HID: `location` is the device
  // path; disk families: the disk root and the disk's vendor string.
  int (*open)(void* session, const char16_t* location, const char16_t* vendor);
  // Null: the device has client areas. 0: it has none, and the accept test is not asked for them.
  int (*hasClientAreas)(const void* session);
  int (*isConnected)(const void* session);
  int (*checkPresence)(void* session);
  void (*disconnect)(void* session);
  // Tells a device the accept test refused that it is dropped. Null: nothing to tell.
  void (*decline)(void* session);
  // The end-of-work command outside an update run. Null: 0.
  int (*finish)(void* session);
  // Reads the device's records into the Machine again after a configuration run wrote them, so
  // that the Machine holds what the device now keeps. Null: 1, the Machine holds it already.
  int (*reread)(void* session);

  void (*planDevice)(const void* session, PlanDevice* out);
  // Null: the family plans no layout (the plan keeps the record's regions). `session` is the
  // family's connected session, or null when the family's device is not the connected one.
  int (*planLayout)(void* session, MainSetting* record, UpdatePlan* plan, int recompute,
                    std::uint32_t serverSize, std::uint32_t trackSize);
  // Null: 0 (the program is written only when the record changes).
  int (*alwaysWritesProgram)(const void* session);
  // Whether the plan's program image fits where the device keeps its program (the plan's entry,
  // record and layout form are set): 0 makes the package one without a program for this device.
  // Null: every image fits.
  int (*programFits)(const UpdatePlan* plan);
  // The update run of a finished plan: 0 or the code of the step that failed.
  int (*update)(void* session, const UpdatePackage* package, const UpdatePlan* plan);

  // Null: 0.
  int (*writeMainSetting)(void* session, const ModemSetting* modem);
  // Writes this edition's client name into a blank device. Null: blank devices are refused.
  int (*stampClientName)(void* session);
  // Null: 0.
  int (*writeSettings)(void* session, const std::uint8_t* settingsBlock4096);
  // Sets the family's flashing program up from an unpacked tool package. Null: the family takes
  // no tool package (the run plans again without one).
  int (*takeToolFolder)(void* session, const char16_t* folder);
  // Fills the summary's location, map texts and boot version. Null: an empty summary.
  void (*describe)(const void* session, DeviceSummary* out);
};
