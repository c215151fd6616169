#include "ui/update_request.h"

#include "device/plan.h"

namespace kr::ui {

std::u16string outcomeText(const UpdateOutcome& outcome) {
  if (outcome.selectionCancelled) return {};
  return outcome.succeeded ? std::u16string(kUpdateSucceededMessage) : outcome.message;
}

std::string_view writtenPartName(WrittenPart part) {
  switch (part) {
    case WrittenPart::kBoot:
      return "boot";
    case WrittenPart::kProgram:
      return "program";
    case WrittenPart::kResources:
      return "resources";
    case WrittenPart::kGps:
      return "gps";
    case WrittenPart::kVoice:
      return "voice";
    case WrittenPart::kRadarMute:
      return "radar mute";
    case WrittenPart::kTool:
      return "tool";
    case WrittenPart::kDisplay:
      return "display";
  }
  return "";
}

std::vector<WrittenRegion> plannedRegions(const UpdatePlan& plan) {
  const MainSetting& r = plan.newSetting;
  struct Block {
    WrittenPart part;
    std::optional<std::uint32_t> address;
    const DataBlob& blob;
  };
  const Block blocks[] = {
      {WrittenPart::kBoot, std::nullopt, plan.boot},
      {WrittenPart::kProgram, std::nullopt, plan.program},
      {WrittenPart::kResources, r.resourceAddress, plan.resources},
      {WrittenPart::kGps, r.gpsAddress, plan.gps},
      {WrittenPart::kVoice, r.voiceAddress, plan.voice},
      {WrittenPart::kRadarMute, r.radarAddress, plan.radarMute},
      {WrittenPart::kTool, r.toolAddress, plan.tool},
      {WrittenPart::kDisplay, r.displayAddress, plan.display},
  };
  std::vector<WrittenRegion> regions;
  for (const Block& block : blocks) {
    // The plan keeps the entry's program also when the device has it already.
    const bool skipped = block.part == WrittenPart::kProgram && plan.writeProgram == KR_PLAN_PROGRAM_NEVER;
    if (block.blob.size != 0 && !skipped) regions.push_back({block.part, block.address, block.blob.size});
  }
  return regions;
}

}  // namespace kr::ui
