#include "device/hid/layout.h"

#include <cstdint>

#include "device/hid/map.h"
#include "device/kept_regions.h"
#include "device/layout_cursor.h"
#include "device/plan.h"

namespace {

using kr::device::clamp32;
using kr::device::RegionCursor;
using kr::device::roundToSectors;

void emptyBlock(DataBlob& block) {
  block = DataBlob{};
}

// The old map's regions have fixed places and sizes: a block larger than its region would run
// into the next one (radar-mute into the voice, the voice into the camera data).
bool fitsFixedMap(const MainSetting& record, const UpdatePlan& plan) {
  const std::uint32_t gpsRoom = record.flashSize > KR_OLD_MAP_GPS ? record.flashSize - KR_OLD_MAP_GPS : 0;
  return plan.radarMute.size <= KR_OLD_MAP_RADAR_SIZE && plan.voice.size <= KR_OLD_MAP_VOICE_SIZE &&
         plan.gps.size <= gpsRoom;
}

void planFixedLayout(MainSetting& record, UpdatePlan& plan) {
  // The fixed map has no room for an update tool, display data or resources: a block the
  // layout has no region for must not be written anywhere.
  emptyBlock(plan.tool);
  emptyBlock(plan.display);
  emptyBlock(plan.resources);
  record.resourceAddress = 0;
  record.resourceSize = 0;
  record.voiceAddress = KR_OLD_MAP_VOICE;
  record.radarAddress = KR_OLD_MAP_RADAR;
  record.toolAddress = 0;
  record.displayAddress = 0;
  record.gpsAddress = KR_OLD_MAP_GPS;
  record.gpsSize = record.flashSize > KR_OLD_MAP_GPS ? record.flashSize - KR_OLD_MAP_GPS : 0;
  record.mainSettingAddress = 0;
  record.mainSettingSize = 0;
  record.clientIdAddress = 0;
  record.clientIdSize = 0;
  record.settingsAddress = KR_OLD_MAP_SETTINGS;
  record.settingsSize = KR_SECTOR_SIZE;
}

// A record holds a layout to keep only when all its regions lie behind the map's system
// sectors: a blank device has no regions at all (its radar-mute and camera data would go over
// the boot image), and a device moving from the first map to the second has its data where the
// second map's settings, main-setting and client-ID sectors go.
bool holdsLayout(const MainSetting& r, std::uint32_t dataStart) {
  const std::uint32_t regions[][2] = {{r.serverAddress, r.serverSize},
                                      {r.resourceAddress, r.resourceSize},
                                      {r.voiceAddress, r.voiceSize},
                                      {r.toolAddress, r.toolSize},
                                      {r.displayAddress, r.displaySize}};
  for (const auto& region : regions) {
    if (region[1] != 0 && region[0] < dataStart) return false;
  }
  return r.trackAddress >= dataStart;
}

// A kept resource region must hold the new table; a larger one would run into the voice, so the
// regions are laid out afresh as when a voice, tool or display block changes their sizes.
bool keptResourcesFit(const MainSetting& record, const UpdatePlan& plan) {
  return roundToSectors(plan.resources.size) <= record.resourceSize;
}

void setSystemSectors(MainSetting& record, FlashMap target) {
  const FlashMapPlaces& map = KR_FlashMap_places(target);
  record.mainSettingAddress = map.mainSetting;
  record.clientIdAddress = map.clientId;
  record.settingsAddress = map.settings;
  record.mainSettingSize = KR_SECTOR_SIZE;
  record.clientIdSize = KR_SECTOR_SIZE;
  record.settingsSize = KR_SECTOR_SIZE;
  record.displayVersion = 0;
  record.voiceVersion = 0;
  record.radarVersion = 0;
  record.gpsVersion = 0;
}

}  // namespace

int KR_MachineHid_planLayout(MainSetting* record, UpdatePlan* plan, int recompute, std::uint32_t serverSize,
                             std::uint32_t trackSize) {
  if (record == nullptr || plan == nullptr) return KR_PLAN_TOO_LARGE;
  MainSetting& r = *record;
  if (KR_Hid_targetMap(*plan) == FlashMap::kFixed) {
    planFixedLayout(r, *plan);
    return fitsFixedMap(r, *plan) ? 0 : KR_PLAN_TOO_LARGE;
  }
  const std::uint32_t dataStart = KR_FlashMap_places(KR_Hid_targetMap(*plan)).dataStart;
  const MainSetting device = r;
  if (recompute != 0 || !holdsLayout(r, dataStart) || !keptResourcesFit(r, *plan)) {
    RegionCursor cursor(dataStart);
    r.dataStart = dataStart;
    cursor.place(r.serverAddress, r.serverSize, roundToSectors(serverSize));
    r.reserved107 = 0;
    cursor.place(r.resourceAddress, r.resourceSize, roundToSectors(plan->resources.size));
    cursor.place(r.voiceAddress, r.voiceSize, roundToSectors(plan->voice.size));
    cursor.place(r.toolAddress, r.toolSize, roundToSectors(plan->tool.size));
    if (r.toolSize != 0) r.hasToolRegion = 1;
    cursor.place(r.displayAddress, r.displaySize, roundToSectors(plan->display.size));
    cursor.place(r.trackAddress, r.trackSize, trackSize);
  }
  const bool keepRadar = KR_Layout_keepsRadarMute(device, *plan);
  if (kr::device::placeBehindTrack(r, plan->radarMute.size, plan->gps.size, keepRadar) > r.flashSize)
    return KR_PLAN_TOO_LARGE;
  if (!KR_Layout_keepsUnwrittenData(device, r, *plan, dataStart, true)) return KR_PLAN_TOO_LARGE;
  setSystemSectors(r, KR_Hid_targetMap(*plan));
  return 0;
}

FlashMap KR_Hid_targetMap(const UpdatePlan& plan) {
  return plan.fixedLayout != 0 ? FlashMap::kFixed : KR_FlashMap_ofLayoutKind(plan.newSetting.layoutKind);
}

int KR_Hid_programFits(const UpdatePlan* plan) {
  if (plan == nullptr) return 0;
  return plan->program.size <= KR_FlashMap_places(KR_Hid_targetMap(*plan)).settings - KR_HID_PROGRAM_ADDRESS
             ? 1
             : 0;
}
