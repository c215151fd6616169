/*
 * Holds the view and the announced package behind one lock, and hands out copies, so a caller's
 * URL or digest stays intact when another thread changes the announcement.
 */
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

std::optional<std::string> UiState::packageDigest() const {
  std::lock_guard guard(lock_);
  return packageDigest_;
}

void UiState::setAnnouncement(int networkVersion, std::string packageUrl,
                              std::optional<std::string> packageDigest) {
  std::lock_guard guard(lock_);
  networkVersion_ = networkVersion;
  packageDigest_ = std::move(packageDigest);
  packageUrl_ = std::move(packageUrl);
  // A longer URL is cut, not refused: 1030 characters become 1023.
  if (packageUrl_.size() > kPackageUrlLimit) packageUrl_.resize(kPackageUrlLimit);
}

void UiState::clearAnnouncement() {
  std::lock_guard guard(lock_);
  networkVersion_ = -1;
  packageUrl_.clear();
  packageDigest_.reset();
}

UiState& uiState() {
  // Built on the first call; the language makes that first construction thread-safe.
  static UiState state;
  return state;
}

}  // namespace kr::ui
