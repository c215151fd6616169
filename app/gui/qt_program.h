// The desktop program put together: options, the simulated device when asked for, the front
// object, the window and its view, the selection windows and the device notifications. main()
// and the window tests and benchmarks build the same object.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "app/device_options/device_choice.h"

namespace kr::ui {
class Updater;
class DeviceEventRelay;
class WindowSelections;
}  // namespace kr::ui

namespace kr::gui {

class MainWindow;
class SelectionWindows;
class QtMainView;
class QtSettingsHost;

// The device options of veltrix-cli (a simulated device's flash is loaded now and saved after
// every run and at exit), and the package to pick.
struct ProgramOptions : kr::cli::DeviceOptions {
  std::string package;  // picked at the start as the open button would pick it (demonstrations)
};

// The command line: nothing (the tool as it ships), or the device options of veltrix-cli
// (--device PATH, --simulate [--sim-flash FILE] [--sim-boot-version N], --disk ROOT [--vendor
// TEXT], --simulate-disk VENDOR --sim-flash FILE), and --package FILE. Nothing returned and
// `error` set for anything else; `help` set (and nothing returned) for --help.
std::optional<ProgramOptions> parseProgramOptions(const QStringList& arguments, QString* error, bool* help);

class Program {
 public:
  explicit Program(const ProgramOptions& options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // False when the device object could not be made or the device named cannot be used.
  bool ready() const;
  QString problem() const { return problem_; }
  // The device named on the command line could not be set up (a flash image, a disk).
  bool deviceUnusable() const { return deviceUnusable_; }

  // Shows the window centred and looks for a device as the window's creation does.
  void show();
  // After the window has closed: waits for a run under way and saves the simulated flash.
  // False when the flash could not be saved.
  bool finish();

  MainWindow& window() { return *window_; }
  kr::ui::Updater& updater() { return *updater_; }
  QtMainView& view() { return *view_; }
  // The simulated HID device of --simulate, or null.
  kr::sim::SimHidDevice* simulatedDevice() { return choice_->simulatedHid(); }
  QtSettingsHost& settingsHost() { return *settingsHost_; }

 private:
  bool saveFlash();

  QString problem_;
  bool deviceUnusable_ = false;
  std::unique_ptr<kr::cli::DeviceChoice> choice_;
  std::unique_ptr<QtMainView> view_;
  std::unique_ptr<kr::ui::Updater> updater_;
  std::unique_ptr<QtSettingsHost> settingsHost_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<SelectionWindows> selectionWindows_;
  std::unique_ptr<kr::ui::WindowSelections> selections_;
  std::unique_ptr<kr::ui::DeviceEventRelay> relay_;
  std::string package_;
  bool named_ = false;
};

}  // namespace kr::gui
