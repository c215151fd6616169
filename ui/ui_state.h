// The process-wide state of the window logic: the main window's view and what the version text
// announced. Workers and the window thread share it; every access takes its lock.
#pragma once

#include <mutex>
#include <string>

#include "ui/main_view.h"

namespace kr::ui {

// Longest package URL kept from a version text, terminator excluded.
inline constexpr std::size_t kPackageUrlLimit = 1023;

class UiState {
 public:
  // The view stays the caller's; null detaches it (window logic then changes nothing visible).
  void setView(MainView* view);
  MainView* view() const;

  std::string packageUrl() const;
  int networkVersion() const;  // -1 when unknown
  void setAnnouncement(int networkVersion, std::string packageUrl);
  void clearAnnouncement();

 private:
  mutable std::mutex lock_;
  MainView* view_ = nullptr;
  std::string packageUrl_;
  int networkVersion_ = -1;
};

UiState& uiState();

}  // namespace kr::ui
