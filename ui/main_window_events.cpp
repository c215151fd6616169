#include "ui/main_window_events.h"

#include "foundation/stream.h"
#include "ui/progress_captions.h"
#include "ui/update_run.h"
#include "ui/version_check.h"

namespace kr::ui {
namespace {

bool packageFileReadable(const std::u16string& path) {
  if (path.empty()) return false;
  StreamPtr stream(KR_Stream_openFile(path.c_str(), KR_STREAM_READ));
  return stream != nullptr;
}

void showConnected(MainView& view, const DeviceStatus& status) {
  const bool readable = packageFileReadable(view.text(kPackagePathEdit));
  view.setEnabled(kGpsOnlyCheck, readable);
  view.setEnabled(kUpdateButton, readable);
  view.setEnabled(kOpenButton, true);
  if (!status.hasSettingsSector) {
    view.setVisible(kConfigureButton, false);
    view.setVisible(kGpsOnlyCheck, status.offersGpsOnlyRun);
  } else {
    view.setVisible(kGpsOnlyCheck, status.offersGpsOnlyRun);
    view.setEnabled(kConfigureButton, true);
    view.setVisible(kConfigureButton, status.settingsEditable);
  }
  if (status.checkingVersion) view.setText(kNetworkVersionEdit, kFetchingVersionText);
}

void showDisconnected(MainView& view) {
  view.setVisible(kConfigureButton, false);
  view.setVisible(kGpsOnlyCheck, false);
  for (int control : {kOpenButton, kConfigureButton, kGpsOnlyCheck, kUpdateButton})
    view.setEnabled(control, false);
  view.setText(kNetworkVersionEdit, u"");
  view.setText(kPackagePathEdit, u"");
}

}  // namespace

MainWindowEvents::MainWindowEvents(MainView& view, std::u16string titleBase)
    : view_(view), titleBase_(std::move(titleBase)) {}

void MainWindowEvents::setTitleBase(std::u16string titleBase) {
  std::lock_guard hold(lock_);
  titleBase_ = std::move(titleBase);
}

std::u16string MainWindowEvents::titleBase() const {
  std::lock_guard hold(lock_);
  return titleBase_;
}

void MainWindowEvents::onProgress(const ProgressEvent& event) {
  switch (event.kind) {
    case ProgressKind::kBegun:
      view_.setProgressPosition(0);
      break;
    case ProgressKind::kStarted:
      view_.setProgressRange(0, event.range);
      view_.setProgressPosition(0);
      break;
    case ProgressKind::kMoved:
      view_.setProgressPosition(event.value);
      break;
    case ProgressKind::kMeasured:
      break;
  }
  if (const auto caption = progressCaption(event)) view_.setText(kProgressGroup, *caption);
}

void MainWindowEvents::onDeviceStatus(const DeviceStatus& status) {
  if (status.connected) {
    view_.setTitle(titleBase() + kConnectedTitle + kCurrentVersionTitle + status.dataVersion);
    showConnected(view_, status);
  } else {
    view_.setTitle(titleBase() + kNotConnectedTitle);
    showDisconnected(view_);
  }
  view_.setVisible(kGpsOnlyCheck, false);
}

void MainWindowEvents::onVersionChecked(const VersionCheck& check) {
  view_.setText(kNetworkVersionEdit, check.shownText);
  if (!check.succeeded) return;
  view_.setEnabled(kGpsOnlyCheck, true);
  view_.setEnabled(kUpdateButton, true);
}

void MainWindowEvents::showOutcome(const UpdateOutcome& outcome, const DeviceStatus& status) {
  if (!outcome.selectionCancelled) {
    if (!outcome.succeeded) {
      view_.messageBox(outcome.message, titleBase(), MessageIcon::kError, MessageButtons::kOk);
      view_.setText(kProgressGroup, kUpdateFailedMessage);
    } else {
      view_.messageBox(kUpdateSucceededMessage, kSuccessCaption, MessageIcon::kInformation,
                       MessageButtons::kOk);
      view_.setText(kProgressGroup, kUpdateSucceededMessage);
    }
  }
  if (!status.connected) return;
  view_.setEnabled(kOpenButton, true);
  if (status.hasSettingsSector) view_.setEnabled(kConfigureButton, true);
  view_.setEnabled(kGpsOnlyCheck, true);
  view_.setEnabled(kUpdateButton, true);
}

}  // namespace kr::ui
