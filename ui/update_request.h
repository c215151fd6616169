// What an update run is asked to do and what became of it, as the front object's callers see
// them: the window builds the request from its controls and shows the outcome in a box, the
// command line takes both from its options and prints them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UpdatePlan;

namespace kr::ui {

class SelectionView;

struct UpdateRequest {
  std::u16string packagePath;  // empty: the package that the version text announced
  bool gpsOnly = false;
  // Answers the province and data selections; null: a selection that the plan asks for ends the
  // run as cancelled.
  SelectionView* selections = nullptr;
};

// Why a run ended.
enum class UpdateEnd {
  kSucceeded,
  kNoPackage,       // no path given and none announced
  kDownloadFailed,  // the announced package could not be had
  kWrongPackage,    // unreadable, another edition's, or a plan that cannot be written
  kTooLarge,        // the data does not fit the device
  kNoVoice,         // the program wants a voice that the data lacks
  kWriteFailed,
  kSelectionCancelled,
};

// The parts of a plan that a run writes.
enum class WrittenPart { kBoot, kProgram, kResources, kGps, kVoice, kRadarMute, kTool, kDisplay };

struct WrittenRegion {
  WrittenPart part;
  // Where the new record puts it; none for the boot and program images, which go where the
  // device's family keeps them.
  std::optional<std::uint32_t> address;
  std::uint32_t bytes;  // the block as the plan holds it
};

struct UpdateOutcome {
  UpdateEnd end = UpdateEnd::kSucceeded;
  int resultCode = 0;  // the last plan or writer result
  // The failure box's text as the window shows it, the code appended when not 0 ("更新失敗！  -3");
  // empty on success and after a cancelled selection.
  std::u16string message;
  // Which refusal or failure it was and why, in one sentence (UTF-8), where the message alone
  // does not tell: the command line prints it after the message; the window shows its box only.
  std::string detail;
  bool succeeded = false;
  bool selectionCancelled = false;
  // What a successful run wrote (boot, program, then the data regions); empty otherwise.
  std::vector<WrittenRegion> written;
};

inline constexpr char16_t kUpdateSucceededMessage[] = u"更新成功！";

// The line that tells how the run ended: the failure message, "更新成功！", or nothing after a
// cancelled selection (which shows no box).
std::u16string outcomeText(const UpdateOutcome& outcome);

std::string_view writtenPartName(WrittenPart part);

// The regions a plan ready to be written puts on the device: its non-empty blocks, the program
// only when the plan writes it.
std::vector<WrittenRegion> plannedRegions(const UpdatePlan& plan);

}  // namespace kr::ui
