// Time from the start of the process's main() to the first shown main window, under Qt's
// offscreen platform: the application object, the start-up, a simulated device connected and
// the window exposed (goal: 300 ms). The process start itself comes before main and is not in it.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>

#include "app/gui/qt_main_window.h"
#include "app/gui/qt_program.h"
#include "foundation/log.h"
#include "goal_table.h"
#include "ui/startup.h"

namespace {

constexpr double kGoalMs = 300.0;

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  KR_Log_sink.store(nullptr);
  QApplication application(argc, argv);
  KR_Ui_startup();
  kr::gui::ProgramOptions options;
  options.simulate = true;
  options.simReportMicroseconds = 0;  // the program's own time, not a real link's
  kr::gui::Program program(options);
  program.show();
  if (!QTest::qWaitForWindowExposed(&program.window())) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  kr::bench::reportGoal(
      {"time to the first shown window (budget)", ms, kGoalMs, "ms", kr::bench::Bound::atMost, 1.0});
  return 0;
}
