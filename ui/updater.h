// Updater: the front object of the tool, which the window and the command line both drive. It
// owns the Machine (the one device), installs the accept test and the progress display in it,
// connects devices, refreshes the main window's status, and runs the "更新" button's update with
// its options (the package in control 101, GPS-only from check box 108) and its outcome.
//
// The device families beyond HID join with addFamily. The views stay their owners'; a null view
// shows nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "device/machine.h"
#include "ui/main_view.h"
#include "ui/selection_view.h"

namespace kr::ui {
class SettingsHost;
}

struct UpdatePackage;
struct UpdatePlan;

namespace kr::ui {

// Whether the configure button (105) is shown: while the connected device's settings are in the
// one format the settings window edits (5); a block of that format with impossible band counts
// still gets the button, and the run's error box says why nothing can be edited.
bool configureShown(const Machine* machine);

// Title texts of the status refresh.
inline constexpr char16_t kConnectedTitle[] = u"   連接成功！";
inline constexpr char16_t kCurrentVersionTitle[] = u"   當前版本：";
inline constexpr char16_t kNotConnectedTitle[] = u"   未連接硬件！";
inline constexpr char16_t kConnectingTitle[] = u"    正在連接...";

// How long after switching the maker's disk-mode device to HID mode the window refreshes, by
// which time the device has come back as a HID device.
inline constexpr std::uint32_t kConnectWaitMs = 2000;

// What the last run ended with: its result code (plan or writer result) and the message it
// showed (empty on success; also empty when a selection was cancelled).
struct UpdateRunOutcome {
  int resultCode = 0;
  std::u16string message;
  bool selectionCancelled = false;
};

class Updater {
 public:
  Updater();
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // False when the Machine could not be made; nothing else works then.
  bool valid() const { return machine_ != nullptr; }
  Machine* machine() const { return machine_; }
  void addFamily(const DeviceFamily* family);

  // The main window: the run's messages and progress, the status refresh, the downloads.
  void setView(MainView* view);
  MainView* view() const { return view_; }
  void setSelections(SelectionView* selections) { selections_ = selections; }
  SelectionView* selections() const { return selections_; }
  // The settings window of the configure button's run.
  void setSettingsHost(SettingsHost* host) { settingsHost_ = host; }
  SettingsHost* settingsHost() const { return settingsHost_; }
  // The start of every title and message-box caption: client name and version text.
  const std::u16string& titleBase() const { return titleBase_; }
  void setTitleBase(std::u16string title) { titleBase_ = std::move(title); }
  // The window fetches the network version on every refresh that finds a device; the command
  // line fetches it itself when it needs it.
  void setFetchVersionOnRefresh(bool fetch) { fetchVersionOnRefresh_ = fetch; }

  // Connects the HID device at the path, or the first one found; true when it is connected.
  bool connectHid(const char16_t* devicePath);
  bool findHid();
  bool connected() const { return KR_Machine_isConnected(machine_) != 0; }
  // Title, buttons and network version after a connect, a removal or a run.
  void refreshStatus();

  // What the window does once it is created: look at the removable disks, then for a HID
  // device, then show the status.
  void start();
  // Scans the removable disks, each recognised one going to onDiskFound.
  void scanDisks();
  // A recognised removable disk: connects it as its kind says (a disk-mode device is switched to
  // HID mode by the scan; the window then shows that it is connecting and refreshes after
  // kConnectWaitMs, unless the HID device arrives first).
  void onDiskFound(int diskKind, const char16_t* root, const char16_t* vendor);
  // A device notification of the system: an interface of the class (KR_HID_CLASS_ value)
  // arrived or was removed; `devicePath` is the interface's path (HID notifications).
  void onDeviceChange(bool arrived, int interfaceClass, const char16_t* devicePath);
  // The JieLi flashing path's end of a run: is the device still there? No refresh.
  void recheck();
  bool connectPending() const;

  // The button's run on the calling thread (KR_Ui_updateRun is its thread form).
  UpdateRunOutcome runUpdate();
  UpdateRunOutcome lastOutcome() const;
  // 1 while a run holds an opened package (closing the window is refused meanwhile).
  int updating() const { return updating_.load(); }
  void setUpdating(int value) { updating_.store(value); }
  void setOutcome(UpdateRunOutcome outcome);

 private:
  Machine* machine_;
  MainView* view_ = nullptr;
  SelectionView* selections_ = nullptr;
  SettingsHost* settingsHost_ = nullptr;
  std::u16string titleBase_;
  bool fetchVersionOnRefresh_ = false;
  friend void connectWaitOver(std::uint64_t timer, void* updater);
  void startConnectWait();
  void cancelConnectWait();
  mutable std::mutex connectLock_;
  std::uint64_t connectTimer_ = 0;
  std::atomic<int> updating_{0};
  mutable std::mutex outcomeLock_;
  UpdateRunOutcome outcome_;
};

// The title base: the running program's base name followed by the build's version text, with
// no blank between them ("veltrix(V3.0.4)"); the second form for a given base name.
std::u16string buildTitleBase();
std::u16string buildTitleBase(std::u16string_view programBaseName);

}  // namespace kr::ui

// The Machine's accept test (user value: the Updater): no client areas given is accepted; a
// blank client area 1 is stamped with this edition's name through the device's family (a family
// without a stamp refuses it); otherwise client area 1 must begin with the edition's name.
int KR_Ui_acceptDevice(void* updater, const std::uint8_t* clientAreas512);
// Thread body of the update run (argument: the Updater). Returns 0.
int KR_Ui_updateRun(void* updater);
// -1 without a connected device.
int KR_Ui_planUpdate(kr::ui::Updater* updater, UpdatePackage* package, UpdatePlan* plan);
int KR_Ui_writeUpdate(kr::ui::Updater* updater, UpdatePlan* plan, UpdatePackage* package);
void KR_Ui_refreshStatus(kr::ui::Updater* updater);
