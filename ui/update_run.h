// The update run that the "更新" button starts (the Updater's runUpdate, KR_Ui_updateRun):
// takes the package (the local file of control 101 or the announced one), checks that it
// belongs to this edition, plans, lets the user narrow the data when the plan asks for it,
// writes through the writer of the device's family and reports the outcome in a message box and
// the caption of group box 102. Also the progress display that the writers drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/machine.h"
#include "device/plan.h"

namespace kr::ui {

// Messages of the run.
inline constexpr char16_t kNoPackageMessage[] = u"沒有找到升級文件！";
inline constexpr char16_t kDownloadFailedMessage[] = u"下載出錯，請使用本地文件更新！";
inline constexpr char16_t kWrongPackageMessage[] = u"請選擇正確的更新文件！";
inline constexpr char16_t kNoVoiceMessage[] = u"程式使用不壓縮聲音，但數據中沒有找到！";
inline constexpr char16_t kTooLargeMessage[] = u"數據已超過長度！";
inline constexpr char16_t kUpdateFailedMessage[] = u"更新失敗！";
inline constexpr char16_t kUpdateSucceededMessage[] = u"更新成功！";
inline constexpr char16_t kSuccessCaption[] = u"數據更新服務";
inline constexpr char16_t kUpdatingCaption[] = u"正在更新";

// The two run forms.
void fillFullRunOptions(UpdatePlan& plan, const Machine* machine);
void fillGpsOnlyRunOptions(UpdatePlan& plan);

// The caption of group box 102 while writing.
std::u16string writeProgressCaption(std::u16string_view message, std::uint32_t value,
                                    std::uint64_t elapsedSeconds);

}  // namespace kr::ui

// The Machine's progress callback (user value: the Updater): the bar and the caption of 102.
void KR_Ui_writeProgress(void* updater, UpdateProgress* record, int phase, std::uint32_t value,
                         std::uint64_t startTick);
