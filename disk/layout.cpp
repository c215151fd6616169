#include "disk/layout.h"

#include <algorithm>
#include <array>

#include "device/kept_regions.h"
#include "device/layout_cursor.h"
#include "device/word_chain.h"

using kr::device::clamp32;
using kr::device::RegionCursor;
using kr::device::roundToSectors;

namespace {

bool holds(const DataBlob& block) {
  return block.data != nullptr && block.size != 0;
}

// The first two words of a block as the device will store it: a scrambled block is undone first,
// or its version would be scrambled bytes.
std::array<std::uint8_t, 8> plainHead(const DataBlob& block) {
  std::array<std::uint8_t, 8> head{};
  const std::size_t n = std::min<std::size_t>(head.size(), block.size);
  std::copy(block.data, block.data + n, head.begin());
  if (block.scrambled != 0) kr::device::descrambleFresh(head.data(), static_cast<std::uint32_t>(n));
  return head;
}

void takeVersions(MainSetting& r, const UpdatePlan& plan) {
  if (holds(plan.voice)) r.voiceVersion = KR_Record_firstWord(plainHead(plan.voice));
  if (holds(plan.radarMute)) r.radarVersion = KR_Record_firstWord(plainHead(plan.radarMute));
  if (holds(plan.gps)) r.gpsVersion = KR_Record_gpsVersion(plainHead(plan.gps));
  if (holds(plan.display)) r.displayVersion = KR_Record_firstWord(plainHead(plan.display));
}

std::uint32_t dataStartOf(int chipFamily, std::uint32_t deviceDataStart) {
  if (chipFamily != KR_DISK_CHIP_WL82) return KR_DISK_DATA_START;
  return deviceDataStart != 0 ? deviceDataStart : KR_DISK_WL82_DATA_START;
}

}  // namespace

int KR_MachineDisk_chipFamilyOfLayout(std::uint32_t layoutKind) {
  switch (layoutKind) {
    case 2:
      return KR_DISK_CHIP_AC690X;
    case 4:
      return KR_DISK_CHIP_BR25;
    case 5:
      return KR_DISK_CHIP_WL82;
    default:
      return 0;
  }
}

int KR_MachineDisk_planLayout(MainSetting* record, UpdatePlan* plan, const MachineDisk* session,
                              int recompute, std::uint32_t serverSize, std::uint32_t trackSize) {
  if (record == nullptr || plan == nullptr) return KR_PLAN_TOO_LARGE;
  MainSetting& r = *record;
  const MainSetting device = r;
  takeVersions(r, *plan);
  const bool connected = session != nullptr && session->owner != nullptr;
  const int chipFamily = connected ? session->chipFamily : KR_MachineDisk_chipFamilyOfLayout(r.layoutKind);
  const std::uint32_t deviceDataStart =
      connected ? session->owner->mainSetting.diskDataStart : r.diskDataStart;
  r.dataStart = dataStartOf(chipFamily, deviceDataStart);
  if (recompute != 0) {
    r.reserved107 = 0;
    RegionCursor cursor(r.dataStart);
    cursor.place(r.serverAddress, r.serverSize, roundToSectors(serverSize));
    cursor.place(r.resourceAddress, r.resourceSize, roundToSectors(plan->resources.size));
    cursor.place(r.voiceAddress, r.voiceSize, roundToSectors(plan->voice.size));
    cursor.place(r.displayAddress, r.displaySize, roundToSectors(plan->display.size));
    cursor.place(r.trackAddress, r.trackSize, trackSize);
  }
  const bool keepRadar = KR_Layout_keepsRadarMute(device, *plan);
  const std::uint64_t end = kr::device::placeBehindTrack(r, plan->radarMute.size, plan->gps.size, keepRadar);
  if (r.flashSize != 0 && end > r.flashSize) return KR_PLAN_TOO_LARGE;
  if (!KR_Layout_keepsUnwrittenData(device, r, *plan, r.dataStart, false)) return KR_PLAN_TOO_LARGE;
  r.reserved171 = 0;
  r.reserved175 = 0;
  return 0;
}
