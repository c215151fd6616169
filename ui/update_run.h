// The update run that the "更新" button starts, on the calling thread: takes the package (the
// request's file or the announced one), checks that it belongs to this edition, plans, lets the
// request's selections narrow the data when the plan asks for it, writes through the writer of
// the device's family and tells how it ended. It reads no control and shows nothing: its
// progress goes out as events and its end as the outcome, which the window's adapter and the
// command line show each in their way.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/machine.h"
#include "device/plan.h"
#include "ui/progress_captions.h"
#include "ui/update_events.h"
#include "ui/update_request.h"
#include "ui/update_steps.h"
#include "ui/version_check.h"

namespace kr::ui {

// Messages of the run.
inline constexpr char16_t kNoPackageMessage[] = u"沒有找到升級文件！";
inline constexpr char16_t kDownloadFailedMessage[] = u"下載出錯，請使用本地文件更新！";
inline constexpr char16_t kWrongPackageMessage[] = u"請選擇正確的更新文件！";
inline constexpr char16_t kNoVoiceMessage[] = u"程式使用不壓縮聲音，但數據中沒有找到！";
inline constexpr char16_t kTooLargeMessage[] = u"數據已超過長度！";
inline constexpr char16_t kUpdateFailedMessage[] = u"更新失敗！";
inline constexpr char16_t kSuccessCaption[] = u"數據更新服務";

// What the front object lends a run.
struct UpdateRunContext {
  Machine* machine = nullptr;
  Announcement announced;  // the package a request without a path takes
  // 1 while the run holds an opened package (closing the window is refused meanwhile).
  std::atomic<int>* updating = nullptr;
  // Set by the owner to end a download under way (the window closing).
  const std::atomic<bool>* downloadsStopped = nullptr;
};

// The run; its progress goes to `events` (none when null), on the threads that make it.
UpdateOutcome runUpdate(const UpdateRunContext& context, const UpdateRequest& request, UpdateEvents* events);

// A writer's progress report as an event: phase KR_PROGRESS_EVENT_START (value: the bar's range)
// or a step (value: 0..10000), with the record's message area, its byte counts and the seconds
// since `startTick`.
ProgressEvent writeProgressEvent(const UpdateProgress* record, int phase, std::uint32_t value,
                                 std::uint64_t startTick);

}  // namespace kr::ui
