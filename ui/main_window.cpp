#include "ui/main_window.h"

#include <algorithm>
#include <array>

#include "foundation/log.h"
#include "foundation/thread.h"
#include "ui/main_view.h"
#include "ui/main_window_events.h"
#include "ui/startup.h"
#include "ui/update_run.h"
#include "ui/updater.h"
#include "ui/version_check.h"

namespace kr::ui {
namespace {

// The control table of the window with a version-file URL; `b` is the top of the package group.
std::vector<ControlSpec> controlsBelowNetworkGroup(int b) {
  using K = ControlKind;
  // Every y is an offset from b, so the block moves as one piece: the update button spans 245 to
  // 295 for b = 75 and 175 to 225 for b = 5.
  return {
      {0, "packageGroup", K::kGroupBox, kPackageGroupText, 10, b, 675, 60, true, false, false, false},
      {kPackagePathEdit, "101", K::kEdit, u"", 20, b + 25, 560, 22, true, false, false, false},
      {kOpenButton, "104", K::kPushButton, kOpenButtonText, 585, b + 25, 90, 22, true, false, false, false},
      {kProgressGroup, "102", K::kGroupBox, kProgressGroupText, 10, b + 70, 675, 65, true, false, false,
       false},
      {kProgressBar, "103", K::kProgress, u"", 20, b + 95, 655, 28, true, false, false, false},
      {kNoticeText, "107", K::kStaticText, kNoticeLineText, 0, b + 145, 700, 20, true, true, false, false},
      {kConfigureButton, "105", K::kPushButton, kConfigureButtonText, 10, b + 190, 90, 30, false, false, true,
       false},
      {kGpsOnlyCheck, "108", K::kCheckBox, kGpsOnlyText, 510, b + 190, 170, 30, false, false, false, true},
      {kUpdateButton, "106", K::kPushButton, kUpdateButtonText, 250, b + 170, 200, 50, true, false, true,
       false},
  };
}

}  // namespace

ScreenPlace popupPlace(int screenWidth, int screenHeight, int width, int height) {
  return {std::max(0, (screenWidth - width) / 2), std::max(0, (screenHeight - height) / 2)};
}

int widenedLeft(int createdLeft, int createdWidth, int width) {
  return std::max(0, createdLeft - (width - createdWidth) / 2);
}

bool isPackageName(std::u16string_view path) {
  constexpr std::u16string_view kExtension = u".dkr";
  // Without this test the subtraction below would wrap for a path shorter than four characters. A
  // bare ".dkr" passes.
  if (path.size() < kExtension.size()) return false;
  const std::u16string_view tail = path.substr(path.size() - kExtension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Folds only ASCII A to Z, so the result does not depend on the locale: "a.DKR" matches.
    const char16_t c =
        tail[i] >= u'A' && tail[i] <= u'Z' ? static_cast<char16_t>(tail[i] - u'A' + u'a') : tail[i];
    if (c != kExtension[i]) return false;
  }
  return true;
}

bool hasVersionUrl() {
  std::array<char, 256> url{};
  return KR_Ui_versionUrl(url) == 1;
}

int windowHeight(bool withVersionUrl) {
  return withVersionUrl ? kWindowHeightWithUrl : kWindowHeightWithUrl - kNoUrlShift;
}

std::vector<ControlSpec> mainWindowControls(bool withVersionUrl) {
  constexpr int kWithUrl = 75;
  std::vector<ControlSpec> controls;
  if (withVersionUrl) {
    controls.push_back({0, "networkGroup", ControlKind::kGroupBox, kNetworkGroupText, 10, 5, 675, 60, true,
                        false, false, false});
    controls.push_back(
        {kNetworkVersionEdit, "100", ControlKind::kEdit, u"", 20, 30, 655, 22, true, true, false, false});
  }
  // Without the URL the package group starts at 75 - 70 = 5, the y the network group would have
  // had.
  const auto rest = controlsBelowNetworkGroup(withVersionUrl ? kWithUrl : kWithUrl - kNoUrlShift);
  controls.insert(controls.end(), rest.begin(), rest.end());
  return controls;
}

UpdateRequest windowRequest(Updater& updater) {
  UpdateRequest request;
  request.selections = updater.selections();
  if (MainView* view = updater.view()) {
    request.packagePath = view->text(kPackagePathEdit);
    // Check box 108 ("只更新GPS") asks for the GPS-only run.
    request.gpsOnly = view->isChecked(kGpsOnlyCheck);
  }
  return request;
}

UpdateOutcome runWindowUpdate(Updater& updater, const UpdateRequest& request) {
  MainView* view = updater.view();
  if (view == nullptr) return updater.update(request, nullptr);
  MainWindowEvents events(*view, updater.titleBase());
  const UpdateOutcome outcome = updater.update(request, &events);
  events.showOutcome(outcome, updater.deviceStatus());
  updater.refreshStatus();
  return outcome;
}

UpdateOutcome runWindowUpdate(Updater& updater) {
  return runWindowUpdate(updater, windowRequest(updater));
}

bool UpdateRunThread::start(std::function<void()> finished) {
  if (runs_.running()) return false;
  UpdateRequest request = windowRequest(updater_);
  if (MainView* view = updater_.view()) {
    for (int control : {kOpenButton, kConfigureButton, kGpsOnlyCheck, kUpdateButton})
      view->setEnabled(control, false);
  }
  Updater* updater = &updater_;
  if (runs_.start([updater, request = std::move(request)] { runWindowUpdate(*updater, request); },
                  std::move(finished)))
    return true;
  KR_LOG("the update run's thread did not start");
  updater_.refreshStatus();
  return false;
}

DeviceEventRelay::DeviceEventRelay(Updater& updater)
    : watcher_(platform::watchDeviceEvents([&updater](const platform::DeviceEvent& event) {
        // The event is copied into the task since the reference may not outlive this callback. The
        // Updater is captured by reference and has to outlive the relay and any task still queued.
        if (MainView* view = updater.view())
          view->post([&updater, event] { KR_Ui_onDeviceChange(updater, event); });
      })) {
  if (watcher_ == nullptr)
    KR_LOG("device notifications are not available: plug the device in before starting");
}

}  // namespace kr::ui

bool KR_Ui_requestClose(kr::ui::Updater& updater) {
  if (updater.updating() != 0) {
    if (kr::ui::MainView* view = updater.view())
      view->messageBox(kr::ui::kCloseRefusedMessage, kr::ui::kSuccessCaption, kr::ui::MessageIcon::kError,
                       kr::ui::MessageButtons::kOk);
    return false;
  }
  updater.stopDownloads();
  KR_Ui_shutdown();
  return true;
}

int KR_Ui_updateRun(void* updater) {
  if (updater != nullptr) kr::ui::runWindowUpdate(*static_cast<kr::ui::Updater*>(updater));
  return 0;
}

// The path is taken as given: a dropped file has had its extension checked by then, a picked one
// has not.
void KR_Ui_choosePackage(kr::ui::Updater& updater, std::u16string_view path) {
  kr::ui::MainView* view = updater.view();
  if (view == nullptr) return;
  view->setText(kr::ui::kPackagePathEdit, path);
  view->setEnabled(kr::ui::kGpsOnlyCheck, true);
  view->setEnabled(kr::ui::kUpdateButton, true);
}

bool KR_Ui_dropPackage(kr::ui::Updater& updater, std::u16string_view path, bool openButtonEnabled) {
  if (!openButtonEnabled || !updater.connected() || updater.updating() != 0 || !kr::ui::isPackageName(path))
    return false;
  KR_Ui_choosePackage(updater, path);
  return true;
}

void KR_Ui_onDeviceChange(kr::ui::Updater& updater, const kr::platform::DeviceEvent& event) {
  updater.onDeviceChange(event);
}
