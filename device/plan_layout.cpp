// Flash layouts of HID and AIT devices: where each data region of the new record goes.
#include <atomic>
#include <cstdint>

#include "device/plan.h"

namespace {

constexpr std::uint64_t kSector = 4096;
constexpr std::uint32_t kSystemSectorSize = 0x1000;
constexpr std::uint32_t kFirstMapDataStart = 0x19000;
constexpr std::uint32_t kSecondMapDataStart = 0x21000;

std::atomic<int> gAitToolReady{0};

// Sizes and addresses are summed in 64 bits so that a huge block cannot wrap round and look
// as if it fitted; a region that ends past 4 GiB is clamped and never fits any flash.
std::uint32_t clamp32(std::uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

std::uint64_t roundUp(std::uint64_t size) { return (size + kSector - 1) / kSector * kSector; }

// Places regions one after the other from a start address.
class RegionCursor {
 public:
  explicit RegionCursor(std::uint64_t start) : next_(start) {}

  void place(std::uint32_t& address, std::uint32_t& size, std::uint64_t length) {
    address = clamp32(next_);
    size = clamp32(length);
    next_ += length;
  }
  std::uint64_t end() const { return next_; }

 private:
  std::uint64_t next_;
};

void emptyBlock(DataBlob& block) { block = DataBlob{}; }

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
  record.settingsSize = kSystemSectorSize;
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
  return roundUp(plan.resources.size) <= record.resourceSize;
}

void setSystemSectors(MainSetting& record) {
  const HidFlashMap& map = record.layoutKind == 1 ? KR_HID_SECOND_MAP : KR_HID_FIRST_MAP;
  record.mainSettingAddress = map.mainSetting;
  record.clientIdAddress = map.clientId;
  record.settingsAddress = map.settings;
  record.mainSettingSize = kSystemSectorSize;
  record.clientIdSize = kSystemSectorSize;
  record.settingsSize = kSystemSectorSize;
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
  if (plan->fixedLayout != 0) {
    planFixedLayout(r, *plan);
    return fitsFixedMap(r, *plan) ? 0 : KR_PLAN_TOO_LARGE;
  }
  const std::uint32_t dataStart = r.layoutKind == 1 ? kSecondMapDataStart : kFirstMapDataStart;
  if (recompute != 0 || !holdsLayout(r, dataStart) || !keptResourcesFit(r, *plan)) {
    RegionCursor cursor(dataStart);
    r.dataStart = dataStart;
    cursor.place(r.serverAddress, r.serverSize, roundUp(serverSize));
    r.reserved107 = 0;
    cursor.place(r.resourceAddress, r.resourceSize, roundUp(plan->resources.size));
    cursor.place(r.voiceAddress, r.voiceSize, roundUp(plan->voice.size));
    cursor.place(r.toolAddress, r.toolSize, roundUp(plan->tool.size));
    if (r.toolSize != 0) r.hasToolRegion = 1;
    cursor.place(r.displayAddress, r.displaySize, roundUp(plan->display.size));
    cursor.place(r.trackAddress, r.trackSize, trackSize);
  }
  RegionCursor cursor(std::uint64_t{r.trackAddress} + r.trackSize);
  cursor.place(r.radarAddress, r.radarSize, roundUp(plan->radarMute.size));
  cursor.place(r.gpsAddress, r.gpsSize, roundUp(plan->gps.size));
  r.usedEnd = clamp32(cursor.end());
  if (cursor.end() > r.flashSize) return KR_PLAN_TOO_LARGE;
  setSystemSectors(r);
  return 0;
}

int KR_Ait_planLayout(MainSetting* record, UpdatePlan* plan, std::uint32_t trackSize) {
  if (!KR_Ait_toolReady()) return KR_PLAN_AIT_TOOL_MISSING;
  if (record == nullptr || plan == nullptr) return KR_PLAN_TOO_LARGE;
  MainSetting& r = *record;
  r.reserved107 = 0;
  r.serverSize = 0;
  r.serverAddress = r.dataStart;
  RegionCursor cursor(r.dataStart);
  cursor.place(r.resourceAddress, r.resourceSize, roundUp(plan->resources.size));
  cursor.place(r.voiceAddress, r.voiceSize, roundUp(plan->voice.size));
  cursor.place(r.displayAddress, r.displaySize, roundUp(plan->display.size));
  cursor.place(r.trackAddress, r.trackSize, trackSize);
  cursor.place(r.radarAddress, r.radarSize, roundUp(plan->radarMute.size));
  cursor.place(r.gpsAddress, r.gpsSize, roundUp(plan->gps.size));
  r.usedEnd = clamp32(cursor.end());
  return cursor.end() > r.flashSize ? KR_PLAN_TOO_LARGE : 0;
}

int KR_Ait_toolReady() { return gAitToolReady.load(); }

void KR_Ait_setToolReady(int ready) { gAitToolReady.store(ready != 0 ? 1 : 0); }
