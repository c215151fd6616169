/*
 * Reads the command line into options, then builds, shows and winds up the desktop program. The
 * constructor makes the view, the updater, the selections and the window and links them; a failure
 * there does not throw but leaves a text in problem_, which ready() reports. show() starts the
 * device side, and finish() waits for a run before it saves the simulated flash.
 */
#include "app/gui/program.h"

#include <QCommandLineParser>

#include "app/gui/main_window.h"
#include "app/gui/pending_selections.h"
#include "app/gui/qt_main_view.h"
#include "device/machine.h"
#include "foundation/log.h"
#include "platform/path.h"
#include "ui/main_window.h"
#include "ui/program_consent.h"
#include "ui/updater.h"

namespace kr::gui {

// An empty result means either a bad command line or --help. Only `help` tells them apart, since
// for --help the `error` string carries the help text. Both pointers may be null.
std::optional<ProgramOptions> parseProgramOptions(const QStringList& arguments, QString* error, bool* help) {
  if (help != nullptr) *help = false;
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Updates GPS speed-camera warning devices."));
  const QCommandLineOption simulate(
      QStringLiteral("simulate"), QStringLiteral("Connect a simulated HID device instead of the real ones."));
  const QCommandLineOption flash(
      QStringLiteral("sim-flash"),
      QStringLiteral("Flash image of the simulated device (a missing file is a blank "
                     "device); saved back after every update and at exit."),
      QStringLiteral("FILE"));
  const QCommandLineOption boot(QStringLiteral("sim-boot-version"),
                                QStringLiteral("Boot version of the simulated device."), QStringLiteral("N"));
  const QCommandLineOption package(
      QStringLiteral("package"),
      QStringLiteral("Put the package file into the window as the open button would, "
                     "once a device is connected."),
      QStringLiteral("FILE"));
  parser.addOptions({simulate, flash, boot, package});
  parser.addHelpOption();
  auto fail = [error](const QString& text) -> std::optional<ProgramOptions> {
    if (error != nullptr) *error = text;
    return std::nullopt;
  };
  // parse() leaves errors and --help to the caller, where QCommandLineParser::process() would
  // print and exit the process.
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help"))) {
    if (help != nullptr) *help = true;
    return fail(parser.helpText());
  }
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().front());
  ProgramOptions options;
  options.simulate = parser.isSet(simulate);
  // Refused rather than ignored: "--sim-flash FILE" alone would otherwise start the program
  // without the simulated device it describes.
  if ((parser.isSet(flash) || parser.isSet(boot)) && !options.simulate)
    return fail(QStringLiteral("--sim-flash and --sim-boot-version need --simulate"));
  options.simFlash = parser.value(flash).toStdString();
  options.package = parser.value(package).toStdString();
  if (parser.isSet(boot)) {
    bool ok = false;
    // toUInt() returns 0 both for "0" and for text such as "abc" or "-1"; `ok` separates the two.
    const uint value = parser.value(boot).toUInt(&ok);
    if (!ok) return fail(QStringLiteral("--sim-boot-version takes a number"));
    options.simBootVersion = value;
  }
  return options;
}

Program::Program(const ProgramOptions& options) : package_(options.package) {
  if (options.simulate) {
    simulation_ = std::make_unique<kr::sim::SimulatedHid>(
        kr::sim::SimulatedHid::Options{options.simFlash, options.simBootVersion});
    if (!simulation_->usable())
      problem_ = QStringLiteral("cannot read the flash image ") + QString::fromStdString(options.simFlash);
  }
  view_ = std::make_unique<QtMainView>();
  updater_ = std::make_unique<kr::ui::Updater>();
  if (!updater_->valid()) problem_ = QStringLiteral("the device object could not be made");
  selections_ = std::make_unique<PendingSelections>();
  // The window is handed references to the updater and the view, so both must exist before it and
  // outlive it.
  window_ = std::make_unique<MainWindow>(*updater_, *view_);
  updater_->setView(view_.get());
  // The window asks before a chip maker's program that no trust list names is run.
  KR_Machine_setProgramConsent(updater_->machine(), kr::ui::KR_Ui_askProgramConsent,
                               static_cast<kr::ui::MainView*>(view_.get()));
  updater_->setSelections(selections_.get());
  updater_->setFetchVersionOnRefresh(true);
  // The window is also the context object, so the connection ends with it. The result of this save
  // is dropped; finish() saves again and returns its result.
  QObject::connect(window_.get(), &MainWindow::runFinished, window_.get(), [this] { saveFlash(); });
}

// The relay and the window were built on *updater_, so they go first. The updater then lets go of
// the view before the remaining members are destroyed.
Program::~Program() {
  relay_.reset();
  window_.reset();
  updater_->setView(nullptr);
}

bool Program::ready() const {
  return problem_.isEmpty();
}

void Program::show() {
  window_->placeOnScreen();
  window_->show();
  relay_ = std::make_unique<kr::ui::DeviceEventRelay>(*updater_);
  updater_->start();
  // Tried once, after start() has run: if no device is connected by then, show() leaves the
  // package unpicked.
  if (!package_.empty() && updater_->connected())
    KR_Ui_choosePackage(*updater_, kr::platform::fromNativePath(package_));
}

bool Program::finish() {
  // The wait must come before the save, or the flash image could be written in the middle of a
  // run.
  window_->waitForRun();
  return saveFlash();
}

bool Program::saveFlash() {
  // The order of the tests matters: save() is reached only with a simulated device whose image is
  // usable. With nothing to save the result is true, so only a failed save gives false.
  if (simulation_ == nullptr || !simulation_->usable() || simulation_->save()) return true;
  KR_LOG("cannot save the flash image %s", simulation_->flashImage().c_str());
  return false;
}

}  // namespace kr::gui
