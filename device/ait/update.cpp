// The AIT update run: the plan's data go into the tool's "CodeRes" files, then the DownloadTool
// window is driven until it has written "SD_UpdateDV.bin" onto the card.
#include "device/ait/update.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "device/ait/firmware.h"
#include "device/plan.h"
#include "device/word_chain.h"
#include "foundation/dir.h"
#include "foundation/log.h"
#include "foundation/stream.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/windows_programs.h"

namespace {

constexpr std::size_t kPieceSize = 512;

bool holds(const DataBlob& block) {
  return block.data != nullptr && block.size != 0;
}

std::string utf8(std::u16string_view text) {
  return kr::platform::utf16ToUtf8(text);
}

std::uint32_t progressTotal(const UpdatePlan& plan) {
  const struct {
    std::uint32_t option;
    const DataBlob& block;
  } chosen[] = {
      {plan.writeBoot, plan.boot},           {plan.writeProgram, plan.program},
      {plan.writeResources, plan.resources}, {plan.writeTool, plan.tool},
      {plan.writeDisplay, plan.display},     {plan.writeVoice, plan.voice},
      {plan.writeRadarMute, plan.radarMute}, {plan.writeGps, plan.gps},
  };
  std::uint64_t total = plan.newSetting.serverSize;
  for (const auto& c : chosen) {
    if (c.option != 0) total += c.block.size;
  }
  return total > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(total);
}

void startProgress(UpdateProgress& progress, const UpdatePlan& plan) {
  progress.mode = KR_PROGRESS_MODE_RUN;
  std::memset(progress.message, 0, sizeof progress.message);
  KR_Progress_start(&progress, progressTotal(plan));
}

// One data file for the tool, written plain in pieces that each move the progress on.
bool writeDataFile(const MachineAit& session, std::u16string_view name, const DataBlob& block) {
  if (session.toolFolder.empty()) return false;
  const kr::device::PlainBytes plain({block.data, block.size}, block.scrambled != 0);
  if (!plain.ok()) return false;
  const std::u16string path =
      session.toolFolder + KR_AIT_CODE_FOLDER + kr::platform::kPathSeparator + std::u16string(name);
  // The tool folder came from a download: a link in it is never written through.
  kr::StreamPtr file(KR_Stream_openFile(path.c_str(), KR_STREAM_WRITE_NO_LINK));
  if (file == nullptr) {
    KR_LOG("cannot create %s", utf8(path).c_str());
    return false;
  }
  UpdateProgress& progress = session.owner->progress;
  const std::span<const std::uint8_t> bytes = plain.bytes();
  for (std::size_t at = 0; at < bytes.size(); at += kPieceSize) {
    const std::size_t piece = std::min(kPieceSize, bytes.size() - at);
    if (KR_Stream_write(file.get(), bytes.data() + at, piece) != static_cast<std::int64_t>(piece)) {
      KR_LOG("cannot write %s", utf8(path).c_str());
      return false;
    }
    KR_Progress_step(&progress, progress.position + static_cast<std::uint32_t>(piece));
  }
  if (KR_Stream_sync(file.get()) != 1) {
    KR_LOG("cannot write %s", utf8(path).c_str());
    return false;
  }
  return true;
}

struct DataFileStep {
  bool wanted;
  std::u16string_view name;
  const DataBlob& block;
  int failure;
};

int writeDataFiles(const UpdatePlan& plan, const MachineAit& session) {
  const DataFileStep steps[] = {
      {true, KR_AIT_RESOURCE_FILE, plan.resources, KR_AIT_RUN_NO_PLAN_OR_DATA_FILE},
      {plan.writeDisplay != 0, KR_AIT_DISPLAY_FILE, plan.display, KR_AIT_RUN_NO_PLAN_OR_DATA_FILE},
      {plan.writeVoice != 0, KR_AIT_VOICE_FILE, plan.voice, KR_AIT_RUN_VOICE_OR_GPS_FILE},
      {plan.writeGps != 0, KR_AIT_GPS_FILE, plan.gps, KR_AIT_RUN_VOICE_OR_GPS_FILE},
  };
  for (const DataFileStep& step : steps) {
    if (step.wanted && holds(step.block) && !writeDataFile(session, step.name, step.block))
      return step.failure;
  }
  return KR_AIT_RUN_OK;
}

bool exists(const std::u16string& path) {
  return kr::platform::isRegularFile(path);
}

// A window that is gone (the user closed the tool) makes the tool not ready, so that the next
// plan asks for it again.
bool findControls(MachineAit& session, kr::platform::ForeignWindow& box,
                  kr::platform::ForeignWindow& button) {
  const auto pathBox = kr::platform::dialogControl(session.toolWindow, KR_AIT_PATH_BOX);
  const auto start = kr::platform::dialogControl(session.toolWindow, KR_AIT_START_BUTTON);
  if (!pathBox || !start) {
    KR_LOG("the DownloadTool window or its controls are gone");
    session.toolWindow = 0;
    return false;
  }
  box = *pathBox;
  button = *start;
  return true;
}

bool driveToolWindow(MachineAit& session) {
  const std::u16string target = kr::ait::inRoot(session, KR_AIT_TARGET_FILE);
  KR_File_delete(target.c_str());
  // An old file that stays would pass for the tool's work.
  if (exists(target)) {
    KR_LOG("the old %s cannot be removed", utf8(target).c_str());
    return false;
  }
  if (session.toolWindow == 0) return false;
  kr::platform::ForeignWindow box = 0;
  kr::platform::ForeignWindow button = 0;
  if (!findControls(session, box, button)) return false;
  const std::optional<std::u16string> toolPath = kr::platform::windowsPathOf(target);
  if (!toolPath || !kr::platform::setWindowText(box, *toolPath)) {
    KR_LOG("the path of %s cannot be given to the DownloadTool", utf8(target).c_str());
    return false;
  }
  for (std::uint32_t click = 0; click < session.timings.clicks && !exists(target); ++click) {
    kr::platform::postButtonClick(button, KR_AIT_START_BUTTON);
    std::this_thread::sleep_for(std::chrono::milliseconds(session.timings.clickWaitMs));
  }
  return exists(target);
}

}  // namespace

int KR_Ait_runUpdate(const UpdatePlan* plan, MachineAit* session) {
  if (plan == nullptr || session == nullptr || session->owner == nullptr)
    return KR_AIT_RUN_NO_PLAN_OR_DATA_FILE;
  UpdateProgress& progress = session->owner->progress;
  startProgress(progress, *plan);
  const int written = writeDataFiles(*plan, *session);
  if (written != KR_AIT_RUN_OK) return written;
  if (!driveToolWindow(*session)) return KR_AIT_RUN_TOOL_DID_NOT_WRITE;
  KR_Progress_finish(&progress);
  return KR_AIT_RUN_OK;
}
