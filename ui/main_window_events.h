// The main window's adapter of the front object: turns the progress of a run, the device's
// status after a refresh and the version check's outcome into the controls' texts and states,
// the title and the progress bar of a MainView, and a run's end into its box and caption, as the
// main window shows them. The events come on the threads that make them; the view hands its
// calls to the window's thread.
#pragma once

#include <mutex>
#include <string>

#include "ui/main_view.h"
#include "ui/update_events.h"
#include "ui/update_request.h"

namespace kr::ui {

// Title texts of the status refresh.
inline constexpr char16_t kConnectedTitle[] = u"   連接成功！";
inline constexpr char16_t kCurrentVersionTitle[] = u"   當前版本：";
inline constexpr char16_t kNotConnectedTitle[] = u"   未連接硬件！";
inline constexpr char16_t kConnectingTitle[] = u"    正在連接...";

class MainWindowEvents final : public UpdateEvents {
 public:
  // `titleBase` starts every title and the failure box's caption.
  MainWindowEvents(MainView& view, std::u16string titleBase);

  MainView& view() const { return view_; }
  void setTitleBase(std::u16string titleBase);

  // The bar and the caption of group box 102.
  void onProgress(const ProgressEvent& event) override;
  // The title, the buttons by the connection and by control 101's package, control 100.
  void onDeviceStatus(const DeviceStatus& status) override;
  // Control 100, and 108 and 106 enabled once a version is known.
  void onVersionChecked(const VersionCheck& check) override;
  // A run's end: its box (none after a cancelled selection) and caption; the buttons come back
  // while the device is still connected.
  void showOutcome(const UpdateOutcome& outcome, const DeviceStatus& status);

 private:
  std::u16string titleBase() const;

  MainView& view_;
  mutable std::mutex lock_;
  std::u16string titleBase_;
};

}  // namespace kr::ui
