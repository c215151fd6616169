#include "device/kept_regions.h"

#include "foundation/log.h"

namespace {

struct DataRegion {
  const char* name;
  std::uint32_t MainSetting::*address;
  std::uint32_t MainSetting::*size;
  // The option that makes the run write the region; null for the regions every run writes or
  // erases (both run forms write the GPS data).
  std::uint32_t UpdatePlan::*option;
  bool tool;
};

constexpr DataRegion kRegions[] = {
    {"server", &MainSetting::serverAddress, &MainSetting::serverSize, nullptr, false},
    {"resource", &MainSetting::resourceAddress, &MainSetting::resourceSize, &UpdatePlan::writeResources,
     false},
    {"voice", &MainSetting::voiceAddress, &MainSetting::voiceSize, &UpdatePlan::writeVoice, false},
    {"update tool", &MainSetting::toolAddress, &MainSetting::toolSize, &UpdatePlan::writeTool, true},
    {"display", &MainSetting::displayAddress, &MainSetting::displaySize, &UpdatePlan::writeDisplay, false},
    {"track", &MainSetting::trackAddress, &MainSetting::trackSize, nullptr, false},
    {"radar-mute", &MainSetting::radarAddress, &MainSetting::radarSize, &UpdatePlan::writeRadarMute, false},
    {"GPS", &MainSetting::gpsAddress, &MainSetting::gpsSize, nullptr, false},
};

bool leftOut(const DataRegion& region, const UpdatePlan& plan) {
  return region.option != nullptr && plan.*region.option == 0;
}

std::uint64_t endOf(const MainSetting& record, const DataRegion& region) {
  return std::uint64_t{record.*region.address} + record.*region.size;
}

bool overlaps(const MainSetting& a, const DataRegion& ra, const MainSetting& b, const DataRegion& rb) {
  if (a.*ra.size == 0 || b.*rb.size == 0) return false;
  return a.*ra.address < endOf(b, rb) && b.*rb.address < endOf(a, ra);
}

// The device's data of `kept` is still where `next` names it, and nothing the run writes lands
// on it.
bool keepsRegion(const MainSetting& device, const MainSetting& next, const UpdatePlan& plan,
                 const DataRegion& kept, std::uint32_t floor, bool withTool) {
  if (next.*kept.address != device.*kept.address || next.*kept.size != device.*kept.size) return false;
  if (next.*kept.address < floor) return false;
  for (const DataRegion& written : kRegions) {
    if ((written.tool && !withTool) || leftOut(written, plan)) continue;
    if (overlaps(next, kept, next, written)) return false;
  }
  return true;
}

}  // namespace

bool KR_Layout_keepsRadarMute(const MainSetting& device, const UpdatePlan& plan) {
  return plan.writeRadarMute == 0 && device.radarSize != 0;
}

bool KR_Layout_keepsUnwrittenData(const MainSetting& device, const MainSetting& next, const UpdatePlan& plan,
                                  std::uint32_t floor, bool withTool) {
  for (const DataRegion& region : kRegions) {
    if ((region.tool && !withTool) || !leftOut(region, plan) || device.*region.size == 0) continue;
    if (!keepsRegion(device, next, plan, region, floor, withTool)) {
      KR_LOG(
          "the %s data stays on the device in this run, but the new layout has no room for it where it "
          "lies: the data does not fit",
          region.name);
      return false;
    }
  }
  return true;
}
