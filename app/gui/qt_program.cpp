#include "app/gui/qt_program.h"

#include <CLI/CLI.hpp>
#include <QFileInfo>

#include "app/gui/qt_main_view.h"
#include "app/gui/qt_main_window.h"
#include "app/gui/qt_selection_windows.h"
#include "app/gui/qt_settings_window.h"
#include "device/machine.h"
#include "foundation/log.h"
#include "platform/path.h"
#include "ui/main_window.h"
#include "ui/program_consent.h"
#include "ui/updater.h"
#include "ui/window_selections.h"

namespace kr::gui {

std::optional<ProgramOptions> parseProgramOptions(const QStringList& arguments, QString* error, bool* help) {
  if (help != nullptr) *help = false;
  ProgramOptions options;
  CLI::App parser{"veltrix: updates GPS speed-camera warning devices"};
  parser.name(arguments.isEmpty() ? std::string("veltrix")
                                  : QFileInfo(arguments.front()).fileName().toStdString());
  kr::cli::addDeviceOptions(parser, options);
  parser.add_option(
      "--package", options.package,
      "put the package file into the window as the open button would, once a device is connected");
  auto fail = [error](const std::string& text) -> std::optional<ProgramOptions> {
    if (error != nullptr) *error = QString::fromStdString(text);
    return std::nullopt;
  };
  std::vector<std::string> words;
  for (qsizetype i = arguments.size() - 1; i >= 1; --i) words.push_back(arguments[i].toStdString());
  try {
    parser.parse(words);
  } catch (const CLI::CallForHelp&) {
    if (help != nullptr) *help = true;
    return fail(parser.help());
  } catch (const CLI::ParseError& e) {
    return fail(e.what());
  }
  if (const auto problem = kr::cli::deviceOptionsProblem(options)) return fail(*problem);
  return options;
}

Program::Program(const ProgramOptions& options)
    : choice_(std::make_unique<kr::cli::DeviceChoice>("veltrix", options)), package_(options.package) {
  std::string why;
  if (!choice_->ready(why)) {
    deviceUnusable_ = true;
    problem_ = why.empty() ? QStringLiteral("the device named cannot be used") : QString::fromStdString(why);
  }
  view_ = std::make_unique<QtMainView>();
  updater_ = std::make_unique<kr::ui::Updater>();
  if (!updater_->valid()) problem_ = QStringLiteral("the device object could not be made");
  settingsHost_ = std::make_unique<QtSettingsHost>();
  window_ = std::make_unique<MainWindow>(*updater_, *view_);
  settingsHost_->setOwner(window_.get());
  selectionWindows_ = std::make_unique<SelectionWindows>(*window_, *view_);
  selections_ = std::make_unique<kr::ui::WindowSelections>(*selectionWindows_, *selectionWindows_);
  updater_->setView(view_.get());
  // The window asks before a chip maker's program that no trust list names is run.
  KR_Machine_setProgramConsent(updater_->machine(), kr::ui::KR_Ui_askProgramConsent,
                               static_cast<kr::ui::MainView*>(view_.get()));
  updater_->setSelections(selections_.get());
  updater_->setSettingsHost(settingsHost_.get());
  updater_->setFetchVersionOnRefresh(true);
  QObject::connect(window_.get(), &MainWindow::runFinished, window_.get(), [this] { saveFlash(); });
  QObject::connect(window_.get(), &MainWindow::configurationFinished, window_.get(), [this] { saveFlash(); });
  named_ = options.named();
}

Program::~Program() {
  relay_.reset();
  window_.reset();
  selections_.reset();
  selectionWindows_.reset();
  updater_->setView(nullptr);
}

bool Program::ready() const {
  return problem_.isEmpty();
}

void Program::show() {
  window_->placeOnScreen();
  window_->show();
  relay_ = std::make_unique<kr::ui::DeviceEventRelay>(*updater_);
  // A device named on the command line is connected in place of the scan.
  if (named_) {
    std::string why;
    if (!choice_->connect(*updater_, why)) KR_LOG("%s", why.c_str());
    updater_->refreshStatus();
  } else {
    updater_->start();
  }
  if (!package_.empty() && updater_->connected())
    KR_Ui_choosePackage(*updater_, kr::platform::fromNativePath(package_));
}

bool Program::finish() {
  window_->waitForRun();
  return saveFlash();
}

bool Program::saveFlash() {
  if (deviceUnusable_) return true;  // nothing was loaded, so nothing is saved over the image
  std::string why;
  if (choice_->save(why)) return true;
  if (!why.empty()) KR_LOG("%s", why.c_str());
  return false;
}

}  // namespace kr::gui
