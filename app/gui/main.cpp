// veltrix: the desktop program. Without options it looks for real devices; the device options of
// veltrix-cli connect the device they name instead (a node, a disk root, a simulated device: for
// demonstrations, tests and screenshots).
#include <QApplication>
#include <cstdio>

#include "app/gui/qt_icon.h"
#include "app/gui/qt_language.h"
#include "app/gui/qt_program.h"
#include "foundation/log.h"
#include "ui/startup.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitNoDevice = 3;
constexpr int kExitNoWindow = 16;

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("veltrix"));
  QApplication::setWindowIcon(kr::gui::programIcon());
  QString missing;
  if (!kr::gui::loadQtTranslations(application, &missing))
    KR_LOG("no Qt translation %s: Qt's own dialogs stay in English", missing.toLocal8Bit().constData());
  QString error;
  bool help = false;
  const auto options = kr::gui::parseProgramOptions(QApplication::arguments(), &error, &help);
  if (!options) {
    std::fprintf(help ? stdout : stderr, "%s\n", error.toLocal8Bit().constData());
    return help ? 0 : kExitBadOptions;
  }
  KR_Ui_startup();
  kr::gui::Program program(*options);
  if (!program.ready()) {
    std::fprintf(stderr, "veltrix: %s\n", program.problem().toLocal8Bit().constData());
    return program.deviceUnusable() ? kExitNoDevice : kExitNoWindow;
  }
  program.show();
  const int status = QApplication::exec();
  return program.finish() ? status : 1;
}
