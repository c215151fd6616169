// The update run that the "更新" button starts: takes the package (the local file of control
// 101 or the announced one), checks that it belongs to this edition, plans, lets the user
// narrow the data when the plan asks for it, writes through the writer of the device's kind
// and reports the outcome in a message box and the caption of group box 102. Also the
// progress callback that the writers drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device/machine.h"
#include "device/plan.h"
#include "package/package.h"
#include "ui/main_view.h"
#include "ui/selection_view.h"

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

// What the run works with. The main window fills it once; the callables left empty stand for
// parts this build does not have (the run then treats them as failing).
struct UpdateRunEnvironment {
  Machine* machine = nullptr;
  MainView* view = nullptr;
  SelectionView* selections = nullptr;
  std::u16string titleBase;
  // Whether check box 108 ("只更新GPS") is checked: the GPS-only run.
  std::function<bool()> gpsOnlyChecked;
  // Downloads the announced package into the temporary folder: its path, or empty on failure.
  std::function<std::u16string(const std::string& packageUrl)> downloadPackage;
  // Downloads the AIT tool package of the plan's entry, prepares the AIT session and plans
  // again: the new plan result, or 512 on any failure.
  std::function<int(UpdatePlan& plan, UpdatePackage& package)> downloadToolPackage;
  // The chip family of a JieLi disk session (3 is the "JL_AC79", whose program is always
  // written).
  std::function<int(void* session)> diskChipFamily;
  // The writers of the disk kinds (JieLi disk, AIT): writer result.
  std::function<int(UpdatePlan& plan, void* session)> writeDisk;
  std::function<int(UpdatePlan& plan, void* session)> writeAit;
  // The status refresh of the main window after the run.
  std::function<void()> refreshStatus;
};

// Installs the environment (copied) that the run and the progress callback use.
void setUpdateRunEnvironment(UpdateRunEnvironment environment);
UpdateRunEnvironment& updateRunEnvironment();

// 1 while a run holds an opened package (closing the window is refused meanwhile).
std::atomic<int>& updating();

// What the last run ended with: its result code (plan or writer result) and the message it
// showed (empty on success; also empty when a selection was cancelled).
struct UpdateRunOutcome {
  int resultCode = 0;
  std::u16string message;
  bool selectionCancelled = false;
};
UpdateRunOutcome lastUpdateRunOutcome();

// The two run forms.
void fillFullRunOptions(UpdatePlan& plan, const Machine* machine);
void fillGpsOnlyRunOptions(UpdatePlan& plan);

// The caption of group box 102 while writing.
std::u16string writeProgressCaption(std::u16string_view message, std::uint32_t value, std::uint64_t elapsedSeconds);

}  // namespace kr::ui

int KR_Ui_updateRun(void* threadArgument);
// -1 without a Machine or for an unknown kind.
int KR_Ui_planUpdate(UpdatePackage* package, UpdatePlan* plan);
int KR_Ui_writeUpdate(UpdatePlan* plan, UpdatePackage* package);
void KR_Ui_writeProgress(void* user, UpdateProgress* record, int phase, std::uint32_t value, std::uint64_t startTick);
