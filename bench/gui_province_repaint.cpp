// Repainting the province window from its decoded map: a 956x790 picture (the province map of
// bench/support/map_picture.h, made here, decoded once as the window opens) drawn stretched
// over the window behind its 34 boxes. Prints the median time of a whole repaint of the window
// (goal: 5 ms) and of stretching the decoded picture to the window's size, which a repaint does
// only when the size is new.
#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/gui/qt_province_window.h"
#include "goal_table.h"
#include "map_picture.h"

namespace {

constexpr double kGoalMs = 5.0;
constexpr int kRepaints = 200;

using Clock = std::chrono::steady_clock;

QByteArray mapPicture() {
  const std::vector<std::uint8_t> png = kr::bench::provinceMapPng(956, 790, kr::bench::PngForm::rgb);
  return QByteArray(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
}

template <typename Step>
double medianMs(Step step) {
  std::vector<double> times;
  for (int i = 0; i < kRepaints; ++i) {
    const Clock::time_point start = Clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const QByteArray map = mapPicture();
  if (map.isEmpty()) {
    std::fprintf(stderr, "no map picture could be made\n");
    return 1;
  }
  kr::ui::ProvinceRequest request;
  request.capacity = 1 << 20;
  request.map = reinterpret_cast<const std::uint8_t*>(map.constData());
  request.mapSize = static_cast<std::uint32_t>(map.size());
  kr::ui::ProvinceWindow logic(request);
  kr::gui::ProvinceSelectionWindow window(logic, nullptr);
  window.show();
  if (!window.hasPicture()) {
    std::fprintf(stderr, "the map did not decode\n");
    return 1;
  }
  QApplication::processEvents();
  const double repaintMs = medianMs([&] { window.repaint(); });
  const double stretchMs = medianMs([&] { window.stretchPicture(); });
  std::printf("province window repaint (956x790 map, 34 boxes): %.3f ms median of %d\n", repaintMs,
              kRepaints);
  kr::bench::reportGoal(
      {"province window repaint (budget)", repaintMs, kGoalMs, "ms", kr::bench::Bound::atMost, 1.0});
  std::printf("stretching the decoded map to the window (once per size): %.3f ms\n", stretchMs);
  return 0;
}
