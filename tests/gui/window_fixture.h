// One program as main() builds it, on a simulated device whose flash lives in a scratch folder,
// with or without a version-file URL (the run-time setting that the version check reads).
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/qt_main_window.h"
#include "app/gui/qt_program.h"
#include "loopback_server.h"
#include "package/authoring/builder.h"
#include "platform/path.h"
#include "ui/startup.h"
#include "ui/updater.h"
#include "ui/version_check.h"
#include "window_driver.h"

namespace kr::test {

// Nothing listens at the discard port of the loopback address: every fetch fails at once.
inline constexpr char kUnreachableVersionUrl[] = "http://127.0.0.1:9/AutoUpdate.txt";

class WindowFixture {
 public:
  // `versionUrl` empty: the build has no version-file URL.
  explicit WindowFixture(const std::string& versionUrl = kUnreachableVersionUrl, bool plugged = true,
                         std::uint32_t capacity = 0) {
    if (capacity != 0) writeFile(scratch_ / "flash.bin", std::string(capacity, '\xFF'));
    start(versionUrl, plugged);
  }
  // The simulated device starts with `flash` (a whole image).
  WindowFixture(const std::string& versionUrl, const std::vector<std::uint8_t>& flash) {
    writeFile(scratch_ / "flash.bin", std::string(flash.begin(), flash.end()));
    start(versionUrl, true);
  }
  ~WindowFixture() {
    program_.reset();
    unsetenv(kr::ui::kVersionUrlVariable);
  }
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;

  // False when the window did not come up.
  bool show() {
    program_->show();
    return QTest::qWaitForWindowExposed(&window());
  }

  kr::gui::Program& program() { return *program_; }
  kr::gui::MainWindow& window() { return program_->window(); }
  kr::ui::Updater& updater() { return program_->updater(); }
  kr::sim::SimHidDevice& device() { return *program_->simulatedDevice(); }
  const TempDir& scratch() const { return scratch_; }

  QWidget* control(int id) { return window().control(id); }
  QString text(int id) { return QString::fromStdU16String(window().controlText(id)); }
  bool enabled(int id) { return control(id) != nullptr && control(id)->isEnabled(); }
  bool titleHas(const char16_t* part) { return window().windowTitle().contains(QString::fromUtf16(part)); }
  void press(int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(control(id))) button->click();
  }

  std::string writePackage(const kr::package::PackageContent& content,
                           const std::string& name = "sample.dkr") {
    const auto built = kr::package::buildPackage(content);
    writeFile(scratch_ / name, std::string(built.bytes.begin(), built.bytes.end()));
    return (scratch_ / name).string();
  }

 private:
  void start(const std::string& versionUrl, bool plugged) {
    setenv(kr::ui::kVersionUrlVariable, versionUrl.c_str(), 1);
    KR_Ui_startup();
    kr::gui::ProgramOptions options;
    options.simulate = true;
    options.simReportMicroseconds = 0;  // the window tests want speed, not a real link's pace
    options.simFlash = (scratch_ / "flash.bin").string();
    program_ = std::make_unique<kr::gui::Program>(options);
    if (!plugged) device().unplug();
  }

  TempDir scratch_;
  std::unique_ptr<kr::gui::Program> program_;
};

}  // namespace kr::test
