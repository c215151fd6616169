// Decoding a province map of the window's size (956 x 790), with PX_Ximage_DecodeMemory and, in
// the same run on the same file, with Qt's own PNG reader (QImage), with the ratios at the end
// (goal: at most 1.2 times Qt's time), and drawing it over the window's client area. The map is made here: 34
// provinces as flat areas with shaded edges and dark borders, written by Qt as a 24-bit RGB and as an 8-bit
// palette PNG. The machine is often shared: compare the ratios of one run, not times across runs.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

constexpr int kWidth = 956;
constexpr int kHeight = 790;
constexpr int kProvinces = 34;

struct Seed {
  int x, y;
};

std::vector<Seed> provinceSeeds() {
  std::vector<Seed> seeds;
  unsigned state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFF; };
  for (int i = 0; i < kProvinces; ++i)
    seeds.push_back({static_cast<int>(next() % kWidth), static_cast<int>(next() % kHeight)});
  return seeds;
}

// Each pixel's province and how close it lies to a border (0: on it).
void provinceAt(const std::vector<Seed>& seeds, int x, int y, int* province, double* edge) {
  double best = 1e18;
  double second = 1e18;
  for (int i = 0; i < kProvinces; ++i) {
    const double d = std::hypot(x - seeds[i].x, y - seeds[i].y);
    if (d < best) {
      second = best;
      best = d;
      *province = i;
    } else if (d < second) {
      second = d;
    }
  }
  *edge = second - best;
}

QImage mapPicture(bool palette) {
  const std::vector<Seed> seeds = provinceSeeds();
  QImage image(kWidth, kHeight, palette ? QImage::Format_Indexed8 : QImage::Format_RGB888);
  if (palette) {
    QVector<QRgb> colours;
    for (int i = 0; i < kProvinces; ++i)
      colours.push_back(qRgb(90 + i * 5, 200 - i * 3, 120 + (i * 37) % 120));
    colours.push_back(qRgb(40, 40, 40));  // borders
    image.setColorTable(colours);
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int province = 0;
      double edge = 0;
      provinceAt(seeds, x, y, &province, &edge);
      if (palette) {
        image.setPixel(x, y, edge < 2 ? kProvinces : province);
        continue;
      }
      const double shade = edge < 2 ? 0.25 : std::min(1.0, 0.7 + edge / 60);
      const int noise = (x * 7 + y * 13) % 5;
      image.setPixel(x, y,
                     qRgb(static_cast<int>((90 + province * 5) * shade) + noise,
                          static_cast<int>((200 - province * 3) * shade) + noise,
                          static_cast<int>((120 + (province * 37) % 120) * shade)));
    }
  }
  return image;
}

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

const QByteArray& mapFile(bool palette) {
  static const QByteArray rgb = pngOf(mapPicture(false));
  static const QByteArray indexed = pngOf(mapPicture(true));
  return palette ? indexed : rgb;
}

void decodeWithPx(benchmark::State& state, bool palette) {
  const QByteArray& file = mapFile(palette);
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  for (auto _ : state) {
    if (PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) != 1) {
      state.SkipWithError("the map does not decode");
      break;
    }
    benchmark::DoNotOptimize(image->bits);
  }
  PX_Ximage_Free(image);
}

void decodeWithQt(benchmark::State& state, bool palette) {
  const QByteArray& file = mapFile(palette);
  for (auto _ : state) {
    QImage image;
    if (!image.loadFromData(file, "PNG")) {
      state.SkipWithError("Qt does not read the map");
      break;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

// Drawing the decoded map over a client area of the window's size, as a repaint does (each side
// one pixel larger, as the window asks).
void drawWithPx(benchmark::State& state, bool palette) {
  const QByteArray& file = mapFile(palette);
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  if (PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) != 1) {
    state.SkipWithError("the map does not decode");
  }
  std::vector<std::uint8_t> pixels(std::size_t{kWidth + 1} * (kHeight + 1) * 4);
  PxSurface surface{pixels.data(), kWidth + 1, kHeight + 1, (kWidth + 1) * 4};
  for (auto _ : state) {
    PX_Ximage_Draw(image, &surface, 0, 0, kWidth + 1, kHeight + 1);
    benchmark::DoNotOptimize(pixels.data());
  }
  PX_Ximage_Free(image);
}

void px_rgb(benchmark::State& state) {
  decodeWithPx(state, false);
}
void qt_rgb(benchmark::State& state) {
  decodeWithQt(state, false);
}
void px_palette(benchmark::State& state) {
  decodeWithPx(state, true);
}
void qt_palette(benchmark::State& state) {
  decodeWithQt(state, true);
}

void px_draw_rgb(benchmark::State& state) {
  drawWithPx(state, false);
}
void px_draw_palette(benchmark::State& state) {
  drawWithPx(state, true);
}

BENCHMARK(px_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(px_palette)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_palette)->Unit(benchmark::kMillisecond);
BENCHMARK(px_draw_rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(px_draw_palette)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (plain || median) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() const {
    std::printf("\nratios for a %d x %d map, PX_Ximage_DecodeMemory / QImage:\n", kWidth, kHeight);
    for (const char* form : {"rgb", "palette"}) {
      const double px = time(std::string("px_") + form);
      const double qt = time(std::string("qt_") + form);
      if (px <= 0 || qt <= 0) continue;
      std::printf("  %-8s (%d bytes)  %.2f  (goal <= 1.20)\n", form,
                  static_cast<int>(mapFile(form[0] == 'p').size()), px / qt);
    }
    for (const char* form : {"rgb", "palette"}) {
      const double draw = time(std::string("px_draw_") + form);
      if (draw > 0)
        std::printf("  drawing the %s map over the window: %.2f ms (a repaint's budget: 5 ms)\n", form, draw);
    }
  }

 private:
  double time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
};

// Both readers must see the same picture, or the times mean nothing.
bool samePictureAsQt(bool palette) {
  const QByteArray& file = mapFile(palette);
  QImage qt;
  if (!qt.loadFromData(file, "PNG")) return false;
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  bool same = PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) == 1 &&
              PX_Ximage_width(image) == kWidth && PX_Ximage_height(image) == kHeight;
  for (int y = 0; same && y < kHeight; ++y) {
    const std::uint8_t* row = PX_Ximage_rowFromTop(image, static_cast<std::uint32_t>(y));
    for (int x = 0; same && x < kWidth; ++x) {
      const std::uint8_t* bgr = palette ? PX_Ximage_palette(image) + row[x] * 4 : row + x * 3;
      same = qt.pixel(x, y) == qRgb(bgr[2], bgr[1], bgr[0]);
    }
  }
  // Drawn 1:1 onto a QImage of Format_RGB32, the picture is Qt's own, pixel for pixel.
  QImage drawn(kWidth, kHeight, QImage::Format_RGB32);
  PxSurface surface{drawn.bits(), kWidth, kHeight, static_cast<std::int32_t>(drawn.bytesPerLine())};
  PX_Ximage_Draw(image, &surface, 0, 0, kWidth, kHeight);
  for (int y = 0; same && y < kHeight; ++y) {
    for (int x = 0; same && x < kWidth; ++x) same = drawn.pixel(x, y) == qt.pixel(x, y);
  }
  PX_Ximage_Free(image);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (bool palette : {false, true}) {
    if (!samePictureAsQt(palette)) {
      std::fprintf(stderr, "the decoded %s map differs from Qt's\n", palette ? "palette" : "RGB");
      return 1;
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
