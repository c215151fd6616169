// The voice and GPS choices of the planner: which of the package's voice sets and camera data
// forms fits the device, and the builders that narrow the camera data to the chosen regions.
#include <cstring>

#include "device/plan.h"
#include "device/plan_sources.h"

namespace {

using kr::device::PlanBlock;

constexpr int kNamedVoiceKindAlternate = 0;
constexpr int kNamedVoiceKindDefault = 1;
constexpr int kNamedVoiceKindSetB = 2;
constexpr int kNamedVoiceKindNamed = 3;

// A null pointer or a zero size is enough, so either one starts the fallbacks below.
bool isEmpty(const DataBlob& block) {
  return block.data == nullptr || block.size == 0;
}

void takeVoice(UpdatePlan& plan, const PlanBlock& block) {
  plan.voice = DataBlob{block.data, block.size, block.scrambled};
  // The flag travels with the block: KR_Plan_releaseBuilt frees by it, and a block borrowed from
  // the package must keep it 0.
  plan.voiceBuilt = block.built;
}

void takeGps(UpdatePlan& plan, const PlanBlock& block) {
  plan.gps = DataBlob{block.data, block.size, block.scrambled};
  plan.gpsBuilt = block.built;
}

void takeNamedVoice(UpdatePlan& plan, const UpdatePackage& package, int kind, const char* name) {
  takeVoice(plan, kr::device::chooseNamedVoice(package, kind, name, plan.entry));
}

// A province flag set in the plan's 32-bit form, as the region builders take it.
struct ProvinceBytes {
  std::uint8_t flags[KR_PROVINCE_COUNT];
  explicit ProvinceBytes(const UpdatePlan& plan) {
    for (std::size_t i = 0; i < KR_PROVINCE_COUNT; ++i) flags[i] = plan.provinceFlags[i] != 0 ? 1 : 0;
  }
};

}  // namespace

// A chosen name goes first, then the record's flags decide in the order namedVoice,
// voiceTableForm, voiceSetC. The flags and `entry` must already be filled in, as KR_Plan_build
// does before calling.
void KR_Plan_chooseVoice(UpdatePlan* plan, const UpdatePackage* package) {
  if (plan == nullptr || package == nullptr) return;
  UpdatePlan& p = *plan;
  const MainSetting& ms = p.newSetting;
  p.voice = DataBlob{};
  p.voiceBuilt = 0;
  char name[KR_PLAN_VOICE_NAME_SIZE];
  std::memcpy(name, p.voiceName, sizeof name);
  // A name that fills all 100 bytes loses its last character instead of being read past its end.
  name[sizeof name - 1] = '\0';

  if (name[0] != '\0') {
    const int kind = ms.namedVoice != 0       ? kNamedVoiceKindNamed
                     : ms.alternateVoice != 0 ? kNamedVoiceKindAlternate
                                              : kNamedVoiceKindDefault;
    // No fallback here: a name that yields nothing leaves the voice empty, and KR_Plan_build then
    // reports KR_PLAN_NO_VOICE.
    takeNamedVoice(p, *package, kind, name);
  } else if (ms.namedVoice != 0) {
    takeNamedVoice(p, *package, kNamedVoiceKindNamed, "");
  } else if (ms.voiceTableForm != 0) {
    takeVoice(p, kr::device::chooseVoiceTable(*package, ms.alternateVoice != 0, p.entry));
    if (isEmpty(p.voice)) takeNamedVoice(p, *package, kNamedVoiceKindDefault, "");
  } else if (ms.voiceSetC == 0) {
    // Borrowed from the package, so voiceBuilt stays 0 unless the fallback below replaces the
    // block.
    p.voice = ms.alternateVoice != 0 ? package->voiceImageAlt : package->voiceImage;
    if (isEmpty(p.voice)) {
      takeNamedVoice(p, *package, ms.alternateVoice != 0 ? kNamedVoiceKindAlternate : kNamedVoiceKindSetB,
                     "");
    }
  } else {
    p.voice = ms.alternateVoice != 0 ? package->voiceImageCAlt : package->voiceImageC;
  }
}

void KR_Plan_chooseGps(UpdatePlan* plan, const UpdatePackage* package) {
  if (plan == nullptr || package == nullptr) return;
  UpdatePlan& p = *plan;
  p.gps = DataBlob{};
  p.gpsBuilt = 0;
  const MainSetting& ms = p.newSetting;
  // Plain data takes precedence when both flags are set. The ready form is used as it is, so the
  // chosen countries and provinces have no effect on it.
  if (ms.plainCameraData == 0 && ms.readyCameraData != 0) {
    p.gps = package->cameraDataReady;
    return;
  }
  kr::device::GpsRequest request{};
  request.plain = ms.plainCameraData != 0;
  request.entry = p.entry;
  // List and count are passed on only as a pair: a count of 3 with a null list becomes null and 0.
  request.countries = p.countryCount != 0 ? p.countries : nullptr;
  request.countryCount = p.countries != nullptr ? p.countryCount : 0;
  // Must outlive the buildGps call, because the request points into its array. Null flags mean
  // that no provinces were chosen, which differs from a set of zeros.
  const ProvinceBytes provinces(p);
  request.provinceFlags = p.provincesChosen != 0 ? provinces.flags : nullptr;
  takeGps(p, kr::device::buildGps(*package, request));
}

// Blocks borrowed from the package stay in the plan. Clearing the flags makes a second call
// harmless.
void KR_Plan_releaseBuilt(UpdatePlan* plan) {
  if (plan == nullptr) return;
  if (plan->voiceBuilt != 0) {
    kr::device::releaseBlock(plan->voice.data);
    plan->voice = DataBlob{};
  }
  if (plan->gpsBuilt != 0) {
    kr::device::releaseBlock(plan->gps.data);
    plan->gps = DataBlob{};
  }
  plan->voiceBuilt = 0;
  plan->gpsBuilt = 0;
}
