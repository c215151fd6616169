// The longest time the window's event loop is kept from running during a full update of a
// simulated device with no link delay, driven through the window (package picked, "更新"
// pressed, the box answered). A 1 ms timer in the window notes when it runs; the longest gap
// between two runs, less the period, is the stall (goal: 16 ms, one frame).
#include <QApplication>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/log.h"
#include "goal_table.h"
#include "sample_package.h"
#include "ui/main_window.h"
#include "window_fixture.h"

namespace {

constexpr double kGoalMs = 16.0;
constexpr int kPeriodMs = 1;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  KR_Log_sink.store(nullptr);
  QApplication application(argc, argv);
  kr::test::WindowFixture fixture("");
  if (!fixture.show() || !kr::test::waitFor([&] { return fixture.titleHas(kr::ui::kConnectedTitle); })) {
    std::fprintf(stderr, "no window or no device\n");
    return 1;
  }
  kr::test::SampleOptions sample;
  sample.records = 100000;
  KR_Ui_choosePackage(fixture.updater(),
                      kr::platform::fromNativePath(fixture.writePackage(kr::test::samplePackage(sample))));

  double worstMs = 0;
  double totalMs = 0;
  for (int run = 0; run < kRuns; ++run) {
    double longestGapMs = 0;
    Clock::time_point last = Clock::now();
    QTimer ticker(&fixture.window());
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
    kr::test::BoxAnswerer boxes;
    QSignalSpy finished(&fixture.window(), &kr::gui::MainWindow::runFinished);
    const Clock::time_point start = Clock::now();
    last = start;
    ticker.start(kPeriodMs);
    fixture.press(kr::ui::kUpdateButton);
    if (!finished.wait(120000) || boxes.seen().size() != 1) {
      std::fprintf(stderr, "the run did not end with one box\n");
      return 1;
    }
    ticker.stop();
    totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worstMs = std::max(worstMs, longestGapMs - kPeriodMs);
  }
  std::printf("full update through the window (%d runs, %.0f ms each on average)\n", kRuns, totalMs / kRuns);
  kr::bench::reportGoal({"longest event-loop stall of an update (budget)", worstMs, kGoalMs, "ms",
                         kr::bench::Bound::atMost, 1.0});
  return 0;
}
