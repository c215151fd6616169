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
#include "ui/refusal_detail.h"
#include "ui/selection_view.h"

namespace kr::ui {
namespace {

// A path of 1023 characters passes; one of 1024 is refused.
constexpr std::size_t kPathLimit = 1024;
// Counted in UTF-16 units, so the message area is read as up to 512 bytes.
constexpr std::size_t kMessageAreaChars = 256;

std::u16string number(long long value) {
  const std::string digits = std::to_string(value);
  // The digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
  return std::u16string(digits.begin(), digits.end());
}

bool holdsPacks(const ProvinceList& list) {
  return list.count != 0 && list.items != nullptr;
}
bool holdsPacks(const CountryList& list) {
  return list.count != 0 && list.items != nullptr;
}

// Tells which of the package's two pack lists fits the plan. The entry is set by planning, so this
// means something only after a plan was built; a null entry selects the lists that are not plain.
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
  // The size test comes first, so that memcmp never reads past clientId.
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

// The message area of the writers' progress record: UTF-16 text, little-endian, up to its first 0.
std::u16string messageAreaText(const UpdateProgress& record) {
  std::u16string message;
  for (std::size_t i = 0; i < kMessageAreaChars; ++i) {
    const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(record.message[2 * i]) |
                                            static_cast<std::uint8_t>(record.message[2 * i + 1]) << 8);
    if (unit == 0) break;
    message.push_back(unit);
  }
  return message;
}

// One run: the state that its steps share.
class UpdateRun {
 public:
  UpdateRun(const UpdateRunContext& context, const UpdateRequest& request, UpdateEvents* events)
      : context_(context), request_(request), events_(events), downloads_(events, context.downloadsStopped) {}

  UpdateOutcome run() {
    UpdatePlan plan{};
    setOptions(plan, request_.gpsOnly, context_.machine);
    std::u16string path = request_.packagePath;
    if (path.empty()) {
      const Announcement& announced = context_.announced;
      if (announced.packageUrl.empty()) {
        fail(UpdateEnd::kNoPackage, kNoPackageMessage);
      } else {
        path = downloadAnnouncedPackage(downloads_, announced.packageUrl, announced.packageDigest);
        if (path.empty()) fail(UpdateEnd::kDownloadFailed, kDownloadFailedMessage);
      }
    }
    if (message_.empty()) planAndWrite(path, plan);
    if (succeeded()) written_ = plannedRegions(plan);
    KR_Plan_releaseBuilt(&plan);
    setUpdating(0);
    KR_Package_free(package_);
    package_ = nullptr;
    // Whatever became of the run, what it downloaded goes: a few runs must not fill the disk.
    downloads_.remove();
    return outcome();
  }

 private:
  bool succeeded() const { return message_.empty() && !cancelled_; }

  void fail(UpdateEnd end, const char16_t* message, std::string detail = {}) {
    end_ = end;
    message_ = message;
    detail_ = std::move(detail);
  }

  void setUpdating(int value) {
    if (context_.updating != nullptr) context_.updating->store(value);
  }

  void planAndWrite(const std::u16string& path, UpdatePlan& plan) {
    setUpdating(1);
    const KeepAwake awake;
    // A path cut to the buffer would name another file, which could well be a package.
    if (path.size() >= kPathLimit)
      return fail(UpdateEnd::kWrongPackage, kWrongPackageMessage, pathTooLongDetail(kPathLimit));
    package_ = kr::package::openPackageFile(path.c_str(), &opened_);
    if (package_ == nullptr) return fail(UpdateEnd::kWrongPackage, kWrongPackageMessage, notAPackageDetail());
    if (!belongsToEdition(*package_))
      return fail(UpdateEnd::kWrongPackage, kWrongPackageMessage, otherClientDetail(*package_));
    if (!givenAnswersHold()) return;
    result_ = KR_Ui_planUpdate(context_.machine, package_, &plan);
    if (result_ == KR_PLAN_AIT_TOOL_MISSING && plan.entry != nullptr &&
        plan.entry->toolPackageUrl[0] != '\0') {
      result_ = KR_Ui_downloadToolPackage(&plan, package_, context_.machine, downloads_);
    }
    if (lacksPlannedSection(plan)) return;
    if (!narrowSelections(plan)) return;
    if (lacksPlannedSection(plan)) return;
    const int low = result_ & 0xFF;
    if ((low & KR_PLAN_NO_VOICE) != 0) {
      fail(UpdateEnd::kNoVoice, kNoVoiceMessage);
    } else if ((low & KR_PLAN_TOO_LARGE) != 0) {
      fail(UpdateEnd::kTooLarge, kTooLargeMessage);
    } else if (result_ != 0) {
      fail(UpdateEnd::kWrongPackage, kWrongPackageMessage,
           planRefusalDetail(result_, plan, context_.machine));
    } else {
      write(plan);
    }
  }

  // A section that the plan would write but that the package could not give (its table points
  // outside the file, say) makes the package a wrong one: writing without it would leave the
  // device without that data and still report success. Sections the run does not use change
  // nothing.
  bool lacksPlannedSection(const UpdatePlan& plan) {
    const bool mapped = KR_Machine_offers(context_.machine, KR_FAMILY_FLASH_MAPS);
    for (const PackageSection section : kr::device::plannedSections(plan, mapped)) {
      const kr::package::SectionStatus& status = opened_.sections[static_cast<std::size_t>(section)];
      if (status.outcome != kr::package::SectionOutcome::dropped) continue;
      const std::string name(kr::package::sectionName(section));
      KR_LOG("package section %s was dropped (%s), but the update needs it", name.c_str(), status.reason);
      fail(UpdateEnd::kWrongPackage, kWrongPackageMessage, droppedSectionDetail(name, status.reason));
      result_ = 0;
      return true;
    }
    return false;
  }

  bool givenAnswersHold() {
    SelectionView* selections = request_.selections;
    if (selections == nullptr || selections->checkGivenAnswers(*package_) == SelectionOutcome::kConfirmed)
      return true;
    cancelSelection();
    return false;
  }

  void cancelSelection() {
    cancelled_ = true;
    end_ = UpdateEnd::kSelectionCancelled;
  }

  // The province or data selection when the plan asks for one; false when it was cancelled.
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
      cancelSelection();
      return false;
    }
    replan(plan);
    return true;
  }

  SelectionOutcome select(UpdatePlan& plan,
                          SelectionOutcome (SelectionView::*request)(UpdatePlan&, const UpdatePackage&)) {
    SelectionView* selections = request_.selections;
    if (selections == nullptr) return SelectionOutcome::kCancelled;
    return (selections->*request)(plan, *package_);
  }

  // A confirmed selection plans again with the run's options and the new selections.
  void replan(UpdatePlan& plan) {
    KR_Plan_releaseBuilt(&plan);
    setOptions(plan, request_.gpsOnly, context_.machine);
    result_ = KR_Ui_planUpdate(context_.machine, package_, &plan);
  }

  void write(UpdatePlan& plan) {
    if (events_ != nullptr) {
      ProgressEvent begun;
      begun.phase = ProgressPhase::kWriting;
      begun.kind = ProgressKind::kBegun;
      events_->onProgress(begun);
    }
    result_ = KR_Ui_writeUpdate(context_.machine, &plan, package_);
    if (result_ != 0) fail(UpdateEnd::kWriteFailed, kUpdateFailedMessage);
  }

  UpdateOutcome outcome() const {
    UpdateOutcome outcome;
    outcome.end = end_;
    outcome.resultCode = result_;
    outcome.selectionCancelled = cancelled_;
    outcome.succeeded = succeeded();
    if (!cancelled_ && !message_.empty())
      outcome.message = result_ != 0 ? message_ + u"  " + number(result_) : message_;
    outcome.written = written_;
    if (!outcome.message.empty()) outcome.detail = detail_;
    return outcome;
  }

  const UpdateRunContext& context_;
  const UpdateRequest& request_;
  UpdateEvents* events_;
  RunDownloads downloads_;
  UpdatePackage* package_ = nullptr;
  kr::package::OpenReport opened_;
  UpdateEnd end_ = UpdateEnd::kSucceeded;
  std::u16string message_;
  std::string detail_;
  std::vector<WrittenRegion> written_;
  int result_ = 0;
  bool cancelled_ = false;
};

}  // namespace

UpdateOutcome runUpdate(const UpdateRunContext& context, const UpdateRequest& request, UpdateEvents* events) {
  return UpdateRun(context, request, events).run();
}

ProgressEvent writeProgressEvent(const UpdateProgress* record, int phase, std::uint32_t value,
                                 std::uint64_t startTick) {
  ProgressEvent event;
  event.phase = ProgressPhase::kWriting;
  if (record != nullptr) {
    event.bytesDone = record->position;
    event.bytesTotal = record->total;
  }
  if (phase == KR_PROGRESS_EVENT_START) {
    event.kind = ProgressKind::kStarted;
    event.range = static_cast<int>(value);
    event.bytesDone = 0;
    return event;
  }
  const std::uint64_t now = kr::platform::tickMilliseconds();
  event.kind = ProgressKind::kMoved;
  event.value = static_cast<int>(value);
  event.range = static_cast<int>(KR_PROGRESS_FULL);
  event.elapsedSeconds = now >= startTick ? (now - startTick) / 1000 : 0;
  if (record != nullptr) event.stepMessage = messageAreaText(*record);
  return event;
}

}  // namespace kr::ui
