// Repainting the province window from its decoded map: a 956x790 picture (made by ImageMagick,
// decoded once as the window opens) drawn stretched over the window behind its 34 boxes. Prints
// the median time of a whole repaint of the window (goal: 5 ms) and of stretching the decoded
// picture to the window's size, which a repaint does only when the size is new.
#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/gui/qt_province_window.h"

namespace {

constexpr double kGoalMs = 5.0;
constexpr int kRepaints = 200;

using Clock = std::chrono::steady_clock;

QByteArray mapPicture(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("map.png"));
  QProcess convert;
  convert.start(QStringLiteral("convert"), {"-size", "956x790", "plasma:fractal", "-seed", "7", path});
  if (!convert.waitForFinished(60000) || convert.exitCode() != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
  QTemporaryDir dir;
  const QByteArray map = mapPicture(dir);
  if (map.isEmpty()) {
    std::fprintf(stderr, "ImageMagick made no map picture\n");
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
  std::printf("province window repaint (956x790 map, 34 boxes): %.3f ms median of %d (goal %.1f ms) %s\n",
              repaintMs, kRepaints, kGoalMs, repaintMs <= kGoalMs ? "ok" : "OVER");
  std::printf("stretching the decoded map to the window (once per size): %.3f ms\n", stretchMs);
  return 0;
}
