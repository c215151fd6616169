// Updater: the front object of the tool, which the window and the command line both drive. It
// owns the Machine (the one device), installs the accept test and the progress display in it,
// connects devices, reports the device's status after every refresh, keeps what the version
// check announced, and runs an update from a request to its outcome (update()), its progress
// reported as typed events.
//
// The Machine gets every device family of ui/device_families.h; addFamily replaces one of a
// kind. The views and listeners stay their owners'; without them nothing is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "device/disk_scan.h"
#include "device/machine.h"
#include "platform/device_events.h"
#include "ui/main_view.h"
#include "ui/main_window_events.h"
#include "ui/selection_view.h"
#include "ui/update_events.h"
#include "ui/update_request.h"
#include "ui/version_check.h"

struct WorkerThread;

namespace kr::ui {

class SettingsHost;

// Whether the configure button (105) is shown: while the connected device's settings are in the
// one format the settings window edits (5); a block of that format with impossible band counts
// still gets the button, and the run's error box says why nothing can be edited.
bool configureShown(const Machine* machine);

// How long after switching the maker's disk-mode device to HID mode the window refreshes, by
// which time the device has come back as a HID device.
inline constexpr std::uint32_t kConnectWaitMs = 2000;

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

  // The main window: the status refresh and the version check are shown in it through its
  // adapter (windowEvents), and the connect wait's refresh is posted to its thread. The view and
  // the listener are set before the Updater works, not while it refreshes.
  void setView(MainView* view);
  MainView* view() const { return view_; }
  MainWindowEvents* windowEvents() const { return windowEvents_.get(); }
  // Who hears of the status and the version check instead of the window's adapter (null: the
  // window's adapter again, when there is a view).
  void setEvents(UpdateEvents* events);
  // The window's selection windows, which its runs ask.
  void setSelections(SelectionView* selections) { selections_ = selections; }
  SelectionView* selections() const { return selections_; }
  // The settings window of the configure button's run.
  void setSettingsHost(SettingsHost* host) { settingsHost_ = host; }
  SettingsHost* settingsHost() const { return settingsHost_; }
  // The start of every title and message-box caption: client name and version text.
  const std::u16string& titleBase() const { return titleBase_; }
  void setTitleBase(std::u16string title);
  // The window fetches the network version on every refresh that finds a device; the command
  // line fetches it itself when it needs it.
  void setFetchVersionOnRefresh(bool fetch) { fetchVersionOnRefresh_ = fetch; }

  // Connects the device the user named by its path, or the first one that the families find
  // outside the volumes; true when it is connected.
  bool connectNamed(const char16_t* devicePath);
  bool connectFirst();
  bool connected() const { return KR_Machine_isConnected(machine_) != 0; }
  // What the status refresh reports of the device.
  DeviceStatus deviceStatus() const;
  // Reports the status after a connect, a removal or a run, and starts the version check.
  void refreshStatus();

  // What the window does once it is created: take the Machine's events, look at the removable
  // disks, then for a device outside them, then show the status.
  void start();
  // Scans the removable disks, each recognised one going to onDiskFound.
  void scanDisks();
  // A recognised removable disk: connected by its family (a device that was told to come back
  // as a HID device is not: the window then shows that it is connecting and refreshes after
  // kConnectWaitMs, unless the HID device arrives first).
  void onDiskFound(const FoundVolume& found);
  // A device notification of the system: a HID interface of one of the families' devices is
  // looked for again or disconnected, a volume rescans the disks, a removed disk checks whether
  // the disk device is still there.
  void onDeviceChange(const kr::platform::DeviceEvent& event);
  // The end of a flashing program's run: is the device still there? No refresh.
  void recheck();
  bool connectPending() const;

  // What the version check announced last; cleared when the device goes.
  Announcement announcement() const;
  void setAnnouncement(Announcement announced);
  // Fetches the version text at `url`, keeps its announcement when it has one and reports it to
  // the listener.
  VersionCheck checkVersionAt(const std::string& url);
  // The same with the build's version-file URL.
  VersionCheck checkVersion();

  // An update run on the calling thread; its progress goes to `events` (may be null).
  UpdateOutcome update(const UpdateRequest& request, UpdateEvents* events);
  UpdateOutcome lastOutcome() const;
  // 1 while a run holds an opened package (closing the window is refused meanwhile).
  int updating() const { return updating_.load(); }
  void setUpdating(int value) { updating_.store(value); }
  // The window is closing: a download under way ends at its next progress report.
  void stopDownloads() { downloadsStopped_.store(true); }
  const std::atomic<bool>& downloadsStopped() const { return downloadsStopped_; }

  // The writers' progress of the run under way, for the Machine's progress callback.
  void reportWriteProgress(const UpdateProgress* record, int phase, std::uint32_t value,
                           std::uint64_t startTick);

 private:
  // What the Updater shares with the version checks of its refreshes, which may outlive it: the
  // listener and the announcement.
  struct Shared;
  static int versionFetchThread(WorkerThread* thread, void* job);

  Machine* machine_;
  MainView* view_ = nullptr;
  std::unique_ptr<MainWindowEvents> windowEvents_;
  UpdateEvents* events_ = nullptr;
  std::shared_ptr<Shared> shared_;
  SelectionView* selections_ = nullptr;
  SettingsHost* settingsHost_ = nullptr;
  std::u16string titleBase_;
  bool fetchVersionOnRefresh_ = false;
  friend void connectWaitOver(std::uint64_t timer, void* updater);
  void startConnectWait();
  void cancelConnectWait();
  void installListener();
  void startVersionFetch();
  mutable std::mutex connectLock_;
  std::uint64_t connectTimer_ = 0;
  std::atomic<int> updating_{0};
  std::atomic<bool> downloadsStopped_{false};
  std::atomic<UpdateEvents*> runEvents_{nullptr};
  mutable std::mutex outcomeLock_;
  UpdateOutcome outcome_;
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
// The Machine's progress callback (user value: the Updater): the progress of the run under way.
void KR_Ui_writeProgress(void* updater, UpdateProgress* record, int phase, std::uint32_t value,
                         std::uint64_t startTick);
// The version check on the calling thread (argument: the Updater): the build's version-file URL
// fetched, its announcement kept and reported. Returns 0.
int KR_Ui_fetchVersion(void* updater);
void KR_Ui_refreshStatus(kr::ui::Updater* updater);
