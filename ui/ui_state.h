// The process-wide state of the window logic: the main window's view and what the version text
// announced. Workers and the window thread share it; every access takes its lock.
#pragma once

#include <mutex>
#include <optional>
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
  // The SHA-256 digest (lower-case hex) that the version text announced for the package, if it
  // announced one; the downloaded package must have it.
  std::optional<std::string> packageDigest() const;
  void setAnnouncement(int networkVersion, std::string packageUrl,
                       std::optional<std::string> packageDigest = std::nullopt);
  void clearAnnouncement();

 private:
  mutable std::mutex lock_;
  MainView* view_ = nullptr;
  std::string packageUrl_;
  std::optional<std::string> packageDigest_;
  int networkVersion_ = -1;
};

UiState& uiState();

}  // namespace kr::ui
