#include "ui/update_run.h"

#include <cstring>
#include <string>

#include "device/plan_sections.h"
#include "foundation/log.h"
#include "kr_settings.h"
#include "package/reader.h"
#include "platform/clock.h"
#include "ui/download.h"
#include "ui/keep_awake.h"
#include "ui/ui_state.h"
#include "ui/updater.h"

namespace kr::ui {
namespace {

constexpr std::size_t kPathLimit = 1024;
constexpr std::size_t kMessageAreaChars = 256;

std::u16string number(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string twoDigits(unsigned value) {
  std::u16string text = number(value);
  return value < 10 ? u"0" + text : text;
}

bool holdsPacks(const ProvinceList& list) {
  return list.count != 0 && list.items != nullptr;
}
bool holdsPacks(const CountryList& list) {
  return list.count != 0 && list.items != nullptr;
}

bool entryPlain(const UpdatePlan& plan) {
  return plan.entry != nullptr && plan.entry->plainCameraData != 0;
}

bool hasProvincePacks(const UpdatePlan& plan, const UpdatePackage& package) {
  return holdsPacks(entryPlain(plan) ? package.provincePacksPlain : package.provincePacks);
}

bool hasCountryPacks(const UpdatePlan& plan, const UpdatePackage& package) {
  return holdsPacks(entryPlain(plan) ? package.countryPacksPlain : package.countryPacks);
}

// The edition's name must open the package's client block (no terminator compared).
bool belongsToEdition(const UpdatePackage& package) {
  const std::size_t length = std::strlen(kr::settings::kClientName);
  return length <= sizeof package.clientId &&
         std::memcmp(package.clientId, kr::settings::kClientName, length) == 0;
}

void setOptions(UpdatePlan& plan, bool gpsOnly, const Machine* machine) {
  if (gpsOnly) {
    fillGpsOnlyRunOptions(plan);
  } else {
    fillFullRunOptions(plan, machine);
  }
}

// One run of the button: the state that its steps share.
class UpdateRun {
 public:
  explicit UpdateRun(Updater& updater) : updater_(updater), view_(updater.view()) {}

  void run() {
    UpdatePlan plan{};
    gpsOnly_ = isGpsOnly();
    setOptions(plan, gpsOnly_, updater_.machine());
    std::u16string path = packagePath();
    if (path.empty()) {
      const std::string url = uiState().packageUrl();
      if (url.empty()) {
        message_ = kNoPackageMessage;
      } else {
        path = downloadAnnouncedPackage(url, uiState().packageDigest());
        if (path.empty()) message_ = kDownloadFailedMessage;
      }
    }
    if (message_.empty()) planAndWrite(path, plan);
    KR_Plan_releaseBuilt(&plan);
    updater_.setUpdating(0);
    KR_Package_free(package_);
    package_ = nullptr;
    // Whatever became of the run, what it downloaded goes: a few runs must not fill the disk.
    KR_Ui_removeRunDownloads();
    report();
  }

 private:
  // Check box 108 ("只更新GPS") asks for the GPS-only run.
  bool isGpsOnly() const { return view_ != nullptr && view_->isChecked(kGpsOnlyCheck); }

  std::u16string packagePath() const {
    if (view_ == nullptr) return {};
    return view_->text(kPackagePathEdit);
  }

  void planAndWrite(const std::u16string& path, UpdatePlan& plan) {
    updater_.setUpdating(1);
    const KeepAwake awake;
    // A path cut to the buffer would name another file, which could well be a package.
    if (path.size() >= kPathLimit) {
      message_ = kWrongPackageMessage;
      return;
    }
    package_ = kr::package::openPackageFile(path.c_str(), &opened_);
    if (package_ == nullptr || !belongsToEdition(*package_)) {
      message_ = kWrongPackageMessage;
      return;
    }
    result_ = KR_Ui_planUpdate(&updater_, package_, &plan);
    if (result_ == KR_PLAN_AIT_TOOL_MISSING && plan.entry != nullptr &&
        plan.entry->toolPackageUrl[0] != '\0') {
      result_ = KR_Ui_downloadToolPackage(&plan, package_, updater_);
    }
    if (lacksPlannedSection(plan)) return;
    if (!narrowSelections(plan)) return;
    if (lacksPlannedSection(plan)) return;
    const int low = result_ & 0xFF;
    if ((low & KR_PLAN_NO_VOICE) != 0) {
      message_ = kNoVoiceMessage;
    } else if ((low & KR_PLAN_TOO_LARGE) != 0) {
      message_ = kTooLargeMessage;
    } else if (result_ != 0) {
      message_ = kWrongPackageMessage;
    } else {
      write(plan);
    }
  }

  // A section that the plan would write but that the package could not give (its table points
  // outside the file, say) makes the package a wrong one: writing without it would leave the
  // device without that data and still report success. Sections the run does not use change
  // nothing.
  bool lacksPlannedSection(const UpdatePlan& plan) {
    const bool mapped = KR_Machine_offers(updater_.machine(), KR_FAMILY_FLASH_MAPS);
    for (const PackageSection section : kr::device::plannedSections(plan, mapped)) {
      const kr::package::SectionStatus& status = opened_.sections[static_cast<std::size_t>(section)];
      if (status.outcome != kr::package::SectionOutcome::dropped) continue;
      const std::string name(kr::package::sectionName(section));
      KR_LOG("package section %s was dropped (%s), but the update needs it", name.c_str(), status.reason);
      message_ = kWrongPackageMessage;
      result_ = 0;
      return true;
    }
    return false;
  }

  // The province or data selection when the plan asks for one; false when the user cancelled.
  bool narrowSelections(UpdatePlan& plan) {
    SelectionOutcome outcome = SelectionOutcome::kConfirmed;
    bool asked = false;
    if (result_ == KR_PLAN_TOO_LARGE && hasProvincePacks(plan, *package_)) {
      asked = true;
      outcome = select(plan, &SelectionView::selectProvinces);
    } else if ((result_ & (KR_PLAN_NO_VOICE | KR_PLAN_NO_GPS)) != 0) {
      if (hasCountryPacks(plan, *package_)) {
        asked = true;
        outcome = select(plan, &SelectionView::selectData);
      } else if (hasProvincePacks(plan, *package_)) {
        asked = true;
        outcome = select(plan, &SelectionView::selectProvinces);
      }
    }
    if (!asked) return true;
    if (outcome == SelectionOutcome::kCancelled) {
      cancelled_ = true;
      return false;
    }
    replan(plan);
    return true;
  }

  SelectionOutcome select(UpdatePlan& plan,
                          SelectionOutcome (SelectionView::*request)(UpdatePlan&, const UpdatePackage&)) {
    SelectionView* selections = updater_.selections();
    if (selections == nullptr) return SelectionOutcome::kCancelled;
    return (selections->*request)(plan, *package_);
  }

  // A confirmed selection plans again with the run's options and the new selections.
  void replan(UpdatePlan& plan) {
    KR_Plan_releaseBuilt(&plan);
    setOptions(plan, gpsOnly_, updater_.machine());
    result_ = KR_Ui_planUpdate(&updater_, package_, &plan);
  }

  void write(UpdatePlan& plan) {
    if (view_ != nullptr) {
      view_->setProgressPosition(0);
      view_->setText(kProgressGroup, kUpdatingCaption);
    }
    result_ = KR_Ui_writeUpdate(&updater_, &plan, package_);
    if (result_ != 0) message_ = kUpdateFailedMessage;
  }

  void report() {
    updater_.setOutcome(UpdateRunOutcome{result_, cancelled_ ? std::u16string() : message_, cancelled_});
    MainView* view = view_;
    if (!cancelled_ && view != nullptr) {
      if (!message_.empty()) {
        std::u16string text = message_;
        if (result_ != 0) text += u"  " + number(result_);
        view->messageBox(text, updater_.titleBase(), MessageIcon::kError, MessageButtons::kOk);
        view->setText(kProgressGroup, kUpdateFailedMessage);
      } else {
        view->messageBox(kUpdateSucceededMessage, kSuccessCaption, MessageIcon::kInformation,
                         MessageButtons::kOk);
        view->setText(kProgressGroup, kUpdateSucceededMessage);
      }
    }
    Machine* machine = updater_.machine();
    if (view != nullptr && KR_Machine_isConnected(machine)) {
      view->setEnabled(kOpenButton, true);
      if (KR_Machine_offers(machine, KR_FAMILY_SETTINGS)) view->setEnabled(kConfigureButton, true);
      view->setEnabled(kGpsOnlyCheck, true);
      view->setEnabled(kUpdateButton, true);
    }
    updater_.refreshStatus();
  }

  Updater& updater_;
  MainView* view_;
  UpdatePackage* package_ = nullptr;
  kr::package::OpenReport opened_;
  std::u16string message_;
  int result_ = 0;
  bool gpsOnly_ = false;
  bool cancelled_ = false;
};

}  // namespace

void fillFullRunOptions(UpdatePlan& plan, const Machine* machine) {
  plan.writeBoot = 1;
  // Some families always take their program (the disk devices of the JL_AC79 chips).
  plan.writeProgram =
      KR_Machine_alwaysWritesProgram(machine) != 0 ? KR_PLAN_PROGRAM_ALWAYS : KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeVoice = 1;
  plan.writeRadarMute = 1;
  plan.writeGps = 1;
  plan.writeTool = 1;
  plan.writeResources = 1;
  plan.writeDisplay = 1;
  plan.resetSettings = 1;
}

void fillGpsOnlyRunOptions(UpdatePlan& plan) {
  plan.writeBoot = 0;
  plan.writeProgram = KR_PLAN_PROGRAM_WHEN_CHANGED;
  plan.writeVoice = 0;
  plan.writeRadarMute = 0;
  plan.writeGps = 1;
  plan.writeTool = 0;
  plan.writeResources = 0;
  plan.writeDisplay = 0;
  plan.resetSettings = 1;
}

std::u16string writeProgressCaption(std::u16string_view message, std::uint32_t value,
                                    std::uint64_t elapsedSeconds) {
  std::u16string caption = kUpdatingCaption;
  caption += u" ";
  caption += message;
  caption += u"已更新 " + number(value / 100) + u"." + twoDigits(value % 100) + u"%   時間 ";
  const std::uint64_t hours = elapsedSeconds / 3600;
  if (hours != 0) caption += number(static_cast<long long>(hours)) + u"小時";
  const std::uint64_t rest = elapsedSeconds - hours * 3600;
  if (rest / 60 != 0) caption += number(static_cast<long long>(rest / 60)) + u"分鐘";
  caption += number(static_cast<long long>(rest % 60)) + u"秒";
  return caption;
}

}  // namespace kr::ui

int KR_Ui_updateRun(void* updater) {
  if (updater != nullptr) kr::ui::UpdateRun(*static_cast<kr::ui::Updater*>(updater)).run();
  return 0;
}

void KR_Ui_writeProgress(void* updater, UpdateProgress* record, int phase, std::uint32_t value,
                         std::uint64_t startTick) {
  kr::ui::MainView* view = updater != nullptr ? static_cast<kr::ui::Updater*>(updater)->view() : nullptr;
  if (view == nullptr) return;
  if (phase == KR_PROGRESS_EVENT_START) {
    view->setProgressRange(0, static_cast<int>(value));
    view->setProgressPosition(0);
    return;
  }
  const std::uint64_t now = kr::platform::tickMilliseconds();
  const std::uint64_t elapsed = now >= startTick ? (now - startTick) / 1000 : 0;
  view->setProgressPosition(static_cast<int>(value));
  std::u16string message;
  if (record != nullptr) {
    for (std::size_t i = 0; i < kr::ui::kMessageAreaChars; ++i) {
      const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(record->message[2 * i]) |
                                              static_cast<std::uint8_t>(record->message[2 * i + 1]) << 8);
      if (unit == 0) break;
      message.push_back(unit);
    }
  }
  view->setText(kr::ui::kProgressGroup, kr::ui::writeProgressCaption(message, value, elapsed));
}
