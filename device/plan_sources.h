// Where the planner's built data comes from: the region builders of the camera data and the
// voice-table choices of the package module. Kept behind this one seam so that the planner's
// rules read apart from how each block is made.
#pragma once

#include <cstdint>

#include "package/package.h"

namespace kr::device {

// A block for the plan. built = 1: made for this plan, released with releaseBlock;
// built = 0: the package's own bytes.
struct PlanBlock {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t scrambled = 0;
  std::uint32_t built = 0;
};

struct GpsRequest {
  bool plain;  // the plain record form, else the compact one
  const ProgramEntry* entry;
  const char* const* countries;  // null: no countries chosen
  std::uint32_t countryCount;
  const std::uint8_t* provinceFlags;  // 34 bytes; null: no provinces chosen
};

PlanBlock chooseNamedVoice(const UpdatePackage& package, int kind, const char* name,
                           const ProgramEntry* entry);
PlanBlock chooseVoiceTable(const UpdatePackage& package, bool alternate, const ProgramEntry* entry);
PlanBlock buildGps(const UpdatePackage& package, const GpsRequest& request);
void releaseBlock(std::uint8_t* data);

}  // namespace kr::device
