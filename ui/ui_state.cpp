#include "ui/ui_state.h"

namespace kr::ui {

void UiState::setView(MainView* view) {
  std::lock_guard guard(lock_);
  view_ = view;
}

MainView* UiState::view() const {
  std::lock_guard guard(lock_);
  return view_;
}

std::string UiState::packageUrl() const {
  std::lock_guard guard(lock_);
  return packageUrl_;
}

int UiState::networkVersion() const {
  std::lock_guard guard(lock_);
  return networkVersion_;
}

void UiState::setAnnouncement(int networkVersion, std::string packageUrl) {
  std::lock_guard guard(lock_);
  networkVersion_ = networkVersion;
  packageUrl_ = std::move(packageUrl);
  if (packageUrl_.size() > kPackageUrlLimit) packageUrl_.resize(kPackageUrlLimit);
}

void UiState::clearAnnouncement() {
  std::lock_guard guard(lock_);
  networkVersion_ = -1;
  packageUrl_.clear();
}

UiState& uiState() {
  static UiState state;
  return state;
}

}  // namespace kr::ui
