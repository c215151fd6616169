// DeviceFamily: what one family of devices (HID, JieLi disk, AIT) provides, as one table of
// operations on its session. The Machine connects, checks, writes and finishes through the table
// of its current kind; the planner lays the flash out with the table of the family whose layout
// kinds the new record names; the update run writes with it. The HID family is built into this
// library; the disk and AIT families live in the subsystems built on it and are handed to the
// Machine with KR_Machine_addFamily.
//
// A family leaves an operation null when its devices have no such thing; the Machine then
// answers as the comment of the operation says.
#pragma once

#include <cstdint>

#include "device/hid/map.h"

struct Machine;
struct MainSetting;
struct ModemSetting;
struct UpdatePackage;
struct UpdatePlan;

// What the planner needs to know of the device beyond its records.
struct PlanDevice {
  int kind;             // KR_MACHINE_KIND_ value
  FlashMap currentMap;  // HID devices: where the record was found; others: kFirst
  int stopResult;       // non-zero: every plan stops with this result before any data is chosen
  // Non-zero: the record shows an update that was cut off before its program was on the device
  // in a way the record's own fields cannot tell (HID: it names another map than the one it was
  // found in). The program is then written whatever the record says.
  int recordCutOff = 0;
};

// What the command line shows about a connected device.
struct DeviceSummary {
  const char16_t* location;  // device path or disk root; may be empty
  FlashMap map;
  std::uint32_t bootVersion;  // 0 where the family has none
};

struct DeviceFamily {
  int kind;                      // KR_MACHINE_KIND_ value
  std::uint32_t layoutKindMask;  // bit n: this family lays out records of layout kind n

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

  void (*planDevice)(const void* session, PlanDevice* out);
  // Null: the family plans no layout (the plan keeps the record's regions).
  int (*planLayout)(void* session, MainSetting* record, UpdatePlan* plan, int recompute,
                    std::uint32_t serverSize, std::uint32_t trackSize);
  // Null: 0 (the program is written only when the record changes).
  int (*alwaysWritesProgram)(const void* session);
  // The update run of a finished plan: 0 or the code of the step that failed.
  int (*update)(void* session, const UpdatePackage* package, const UpdatePlan* plan);

  // Null: 0.
  int (*writeMainSetting)(void* session, const ModemSetting* modem);
  // Writes this edition's client name into a blank device. Null: blank devices are refused.
  int (*stampClientName)(void* session);
  // Null: 0.
  int (*writeSettings)(void* session, const std::uint8_t* settingsBlock4096);
  // Sets the family's flashing program up from an unpacked tool folder. Null: 0.
  int (*takeToolFolder)(void* session, const char16_t* folder);
  // Null: an empty summary.
  void (*describe)(const void* session, DeviceSummary* out);
};
