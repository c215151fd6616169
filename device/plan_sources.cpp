#include "device/plan_sources.h"

#include "package/region.h"

namespace kr::device {
namespace {

PlanBlock fromBuilt(const BuiltData& data) { return PlanBlock{data.data, data.size, data.scrambled, data.built}; }

}  // namespace

// The voice-table choices join here once the package module offers them; until then a device
// that wants a voice table or a named voice gets none and the planner reports the voice as
// missing.
PlanBlock chooseNamedVoice(const UpdatePackage&, int, const char*, const ProgramEntry*) { return {}; }
PlanBlock chooseVoiceTable(const UpdatePackage&, bool, const ProgramEntry*) { return {}; }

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

void releaseBlock(std::uint8_t* data) {
  BuiltData built{data, 0, 0, 1};
  KR_BuiltData_release(&built);
}

}  // namespace kr::device
