// UpdatePlan: what one update run will write into a device, decided before anything is
// written. The window zeroes the record and fills the options and selections; KR_Plan_build
// takes the data blocks from the package (or builds them), copies the device's records into
// `newSetting` and lays the flash out; the writer of the device's kind then only reads it.
//
// Blocks point into the package unless their `built` flag says otherwise; KR_Plan_releaseBuilt
// frees those after the run. The plan only borrows the package.
#pragma once

#include <cstdint>

#include "device/device_family.h"
#include "device/records.h"
#include "package/package.h"
#include "package/program_entry.h"

struct Machine;

inline constexpr std::size_t KR_PLAN_VOICE_NAME_SIZE = 100;

// Planner results: one of these values ...
inline constexpr int KR_PLAN_NO_PROGRAM = 32;
inline constexpr int KR_PLAN_NO_BOOT = 64;
inline constexpr int KR_PLAN_AIT_TOOL_MISSING = 512;
// ... or a combination of these bits.
inline constexpr int KR_PLAN_TOO_LARGE = 1;
inline constexpr int KR_PLAN_NO_VOICE = 2;
inline constexpr int KR_PLAN_NO_GPS = 4;
inline constexpr int KR_PLAN_NO_DISPLAY = 8;

// writeProgram values.
inline constexpr std::uint32_t KR_PLAN_PROGRAM_NEVER = 0;
inline constexpr std::uint32_t KR_PLAN_PROGRAM_WHEN_CHANGED = 1;
inline constexpr std::uint32_t KR_PLAN_PROGRAM_ALWAYS = 2;

struct UpdatePlan {
  // Options.
  std::uint32_t writeBoot;
  std::uint32_t writeProgram;
  std::uint32_t writeVoice;
  std::uint32_t writeRadarMute;
  std::uint32_t writeGps;
  std::uint32_t writeTool;
  std::uint32_t writeResources;
  std::uint32_t writeDisplay;
  std::uint32_t resetSettings;

  // Selections. The country names stay the selection's (the plan borrows them).
  char voiceName[KR_PLAN_VOICE_NAME_SIZE];
  const char* const* countries;
  std::uint32_t countryCount;
  std::uint32_t provincesChosen;
  std::uint32_t provinceFlags[KR_PROVINCE_COUNT];

  // Filled by the planner.
  const ProgramEntry* entry;
  MainSetting newSetting;
  ModemSetting modem;
  // 1: the new layout is the fixed one of older devices (a model of that layout, or an entry that
  // says so), which has no regions for the resources, the update tool and the display data.
  std::uint32_t fixedLayout;
  DataBlob boot;
  DataBlob program;
  DataBlob resources;
  DataBlob voice;
  DataBlob radarMute;
  DataBlob tool;
  DataBlob display;
  DataBlob gps;
  std::uint32_t voiceBuilt;
  std::uint32_t gpsBuilt;
  std::uint32_t usedEnd;
  std::uint32_t gpsRoom;
  std::uint32_t gpsVoiceRoom;
};

// `device` says what the device is (KR_Machine_planDevice); `machine` gives the installed families
// whose layouts the new record may name (null: none, the plan keeps the record's regions). Returns 0 when the
// plan is ready, else the KR_PLAN_ value or bits above. The device is not touched.
int KR_Plan_build(const MainSetting* current, const PlanDevice& device, Machine* machine, UpdatePlan* plan,
                  const UpdatePackage* package, const ModemSetting* currentModem);

// The record that a run puts on the device before the program: the new layout of `next` with the
// identity of `current` (the fields whose change makes the planner write the program). Until the
// program and boot images are on the device, the device keeps describing the program it holds,
// so that the next plan after a run cut off part way still writes the program; the run writes
// `next` itself once they are. Its version words are the data's that the device holds before the
// run: `current`'s for a region that stays in place, 0 (none) for one that moves; a run cut off
// part way never names the new data's versions for data it has only partly written.
MainSetting KR_Plan_recordBeforeProgram(const MainSetting& next, const MainSetting& current);

// Whether two records name the same program: every field whose change makes the planner write it.
bool KR_Plan_sameIdentity(const MainSetting& a, const MainSetting& b);

// The data choices; each leaves its block empty when nothing fits the device.
void KR_Plan_chooseVoice(UpdatePlan* plan, const UpdatePackage* package);
void KR_Plan_chooseGps(UpdatePlan* plan, const UpdatePackage* package);
void KR_Plan_chooseDisplay(UpdatePlan* plan, const UpdatePackage* package);

// Frees the voice and GPS blocks that the planner built for this plan and empties them.
void KR_Plan_releaseBuilt(UpdatePlan* plan);
