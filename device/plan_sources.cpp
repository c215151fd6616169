/*
 * Turns the planner's voice and camera-data requests into calls to the package module and hands
 * each result back as a PlanBlock. Each function fills a zeroed BuiltData and converts it, so a
 * call that fills in nothing yields an empty block with null data.
 */
#include "device/plan_sources.h"

#include "package/region.h"
#include "package/voice.h"

namespace kr::device {
namespace {

// Keeps the built flag, which later tells the planner whether the block has to go to releaseBlock.
PlanBlock fromBuilt(const BuiltData& data) {
  return PlanBlock{data.data, data.size, data.scrambled, data.built};
}

}  // namespace

// A named voice is plain data whatever the package section says.
PlanBlock chooseNamedVoice(const UpdatePackage& package, int kind, const char* name,
                           const ProgramEntry* entry) {
  BuiltData data{};
  KR_Voice_chooseNamed(&package, static_cast<std::uint8_t>(kind), name, entry, &data);
  data.scrambled = 0;
  return fromBuilt(data);
}

PlanBlock chooseVoiceTable(const UpdatePackage& package, bool alternate, const ProgramEntry* entry) {
  BuiltData data{};
  KR_Voice_chooseTable(&package, alternate ? 1 : 0, entry, &data);
  return fromBuilt(data);
}

// A country list needs both a pointer and a non-zero count, while provinces count as chosen as
// soon as the flag array is given, whatever it holds. With plain set, two countries and no flags,
// KR_Region_buildPlainCountries is called.
PlanBlock buildGps(const UpdatePackage& package, const GpsRequest& request) {
  BuiltData data{};
  const bool countries = request.countries != nullptr && request.countryCount != 0;
  const bool provinces = request.provinceFlags != nullptr;
  const UpdatePackage* p = &package;
  const ProgramEntry* e = request.entry;
  if (request.plain) {
    if (provinces && countries) {
      KR_Region_buildPlainMixed(p, e, request.countries, request.countryCount, request.provinceFlags, &data);
    } else if (provinces) {
      KR_Region_buildPlainProvinces(p, e, request.provinceFlags, &data);
    } else if (countries) {
      KR_Region_buildPlainCountries(p, e, request.countries, request.countryCount, &data);
    } else {
      KR_Region_filterPlain(p, e, &data);
    }
  } else if (provinces && countries) {
    KR_Region_buildCompactMixed(p, e, request.countries, request.countryCount, request.provinceFlags, &data);
  } else if (provinces) {
    KR_Region_buildCompactProvinces(p, e, request.provinceFlags, &data);
  } else if (countries) {
    KR_Region_buildCompactCountries(p, e, request.countries, request.countryCount, &data);
  } else {
    KR_Region_filterCompact(p, e, &data);
  }
  return fromBuilt(data);
}

// Marks the bare pointer as built so that the package module frees it; pass only data from a block
// whose built is 1, not the package's own bytes.
void releaseBlock(std::uint8_t* data) {
  BuiltData built{data, 0, 0, 1};
  KR_BuiltData_release(&built);
}

}  // namespace kr::device
