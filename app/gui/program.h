// The desktop program put together: options, the simulated device when asked for, the front
// object, the window and its view, the selection windows and the device notifications. main()
// and the window tests and benchmarks build the same object.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "sim/simulated_hid.h"

namespace kr::ui {
class Updater;
class DeviceEventRelay;
class WindowSelections;
}  // namespace kr::ui

namespace kr::gui {

class MainWindow;
class SelectionWindows;
class QtMainView;

struct ProgramOptions {
  bool simulate = false;
  std::string simFlash;  // with simulate: the flash image, loaded now and saved after every run and at exit
  std::uint32_t simBootVersion = kr::sim::SimulatedHid::Options{}.bootVersion;
  std::string package;  // picked at the start as the open button would pick it (demonstrations)
};

// The command line: nothing (the tool as it ships), or --simulate [--sim-flash FILE]
// [--sim-boot-version N], and --package FILE. Nothing returned and `error` set for anything
// else; `help` set (and nothing returned) for --help.
std::optional<ProgramOptions> parseProgramOptions(const QStringList& arguments, QString* error, bool* help);

class Program {
 public:
  explicit Program(const ProgramOptions& options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // False when the device object could not be made or the flash image could not be read.
  bool ready() const;
  QString problem() const { return problem_; }

  // Shows the window centred and looks for a device as the window's creation does.
  void show();
  // After the window has closed: waits for a run under way and saves the simulated flash.
  // False when the flash could not be saved.
  bool finish();

  MainWindow& window() { return *window_; }
  kr::ui::Updater& updater() { return *updater_; }
  QtMainView& view() { return *view_; }
  kr::sim::SimulatedHid* simulation() { return simulation_.get(); }

 private:
  bool saveFlash();

  QString problem_;
  std::unique_ptr<kr::sim::SimulatedHid> simulation_;
  std::unique_ptr<QtMainView> view_;
  std::unique_ptr<kr::ui::Updater> updater_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<SelectionWindows> selectionWindows_;
  std::unique_ptr<kr::ui::WindowSelections> selections_;
  std::unique_ptr<kr::ui::DeviceEventRelay> relay_;
  std::string package_;
};

}  // namespace kr::gui
