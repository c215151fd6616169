// Decoding the province map with PX_Ximage_DecodeMemory and, in the same run on the same file,
// with Qt's own PNG reader (QImage), for every colour type (8-bit samples) at the window's size
// (956 x 790) and at 4096 x 4096; drawing it over the window's client area; and the peak memory
// of the picture command, `veltrix-cli picture MAP -o MAP.bmp --alpha MAP.pgm` run as a process
// of its own, beside a Qt program that reads the same file and writes it as a bitmap (this
// program, started again as `--qt-picture MAP OUT`), each less what the same process takes for a
// 1 x 1 picture. Goals: decoding at most 1.0x Qt's time for every form and size; the command's
// peak memory at most 1.2x Qt's on the 4096 x 4096 RGBA map. The maps are made here (no outside
// program). The machine is often shared: compare the ratios of one run, not times across runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "goal_table.h"
#include "map_picture.h"
#include "picture/picture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kr::bench::PngForm;

struct Size {
  int width;
  int height;
};

constexpr Size kWindow{956, 790};
constexpr Size kLarge{4096, 4096};
constexpr PngForm kForms[] = {PngForm::grey, PngForm::greyAlpha, PngForm::palette, PngForm::rgb,
                              PngForm::rgba};

std::string sizeName(Size s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::string caseName(PngForm form, Size size) {
  return kr::bench::nameOf(form) + "/" + sizeName(size);
}

const QByteArray& mapFile(PngForm form, Size size) {
  static std::map<std::string, QByteArray> files;
  const std::string name = caseName(form, size);
  auto it = files.find(name);
  if (it == files.end()) {
    const std::vector<std::uint8_t> png = kr::bench::provinceMapPng(size.width, size.height, form);
    it = files
             .emplace(name, QByteArray(reinterpret_cast<const char*>(png.data()),
                                       static_cast<qsizetype>(png.size())))
             .first;
  }
  return it->second;
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The decodes of every case, ours and Qt's, for the medians.
std::map<std::string, std::vector<double>> gPxMs;
std::map<std::string, std::vector<double>> gQtMs;

// Each reader makes its image afresh and lets it go, as a window that opens does.
bool decodeWithPx(const QByteArray& file) {
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  const bool ok = PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) == 1;
  benchmark::DoNotOptimize(image->bits);
  PX_Ximage_Free(image);
  return ok;
}

bool decodeWithQt(const QByteArray& file) {
  QImage image;
  const bool ok = image.loadFromData(file, "PNG");
  benchmark::DoNotOptimize(image.constBits());
  return ok;
}

// Each iteration decodes the file with both readers, the two taking turns to go first, so that
// a shared machine whose load changes, and whatever one leaves behind in memory for the other,
// weigh on both alike. The time reported is ours.
void decodeBesideQt(benchmark::State& state, PngForm form, Size size) {
  const QByteArray& file = mapFile(form, size);
  const std::string name = caseName(form, size);
  bool pxFirst = true;
  for (auto _ : state) {
    double px = 0;
    double qt = 0;
    for (const bool pxNow : {pxFirst, !pxFirst}) {
      const Clock::time_point start = Clock::now();
      const bool ok = pxNow ? decodeWithPx(file) : decodeWithQt(file);
      (pxNow ? px : qt) = millisecondsSince(start);
      if (!ok) return state.SkipWithError(pxNow ? "the map does not decode" : "Qt does not read the map");
    }
    gPxMs[name].push_back(px);
    gQtMs[name].push_back(qt);
    state.SetIterationTime(px / 1e3);
    pxFirst = !pxFirst;
  }
}

// Drawing the decoded map over a client area of the window's size, as a repaint does (each side
// one pixel larger, as the window asks).
void drawWithPx(benchmark::State& state, PngForm form) {
  const QByteArray& file = mapFile(form, kWindow);
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  if (PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) != 1) {
    state.SkipWithError("the map does not decode");
  }
  std::vector<std::uint8_t> pixels(std::size_t{kWindow.width + 1} * (kWindow.height + 1) * 4);
  PxSurface surface{pixels.data(), kWindow.width + 1, kWindow.height + 1, (kWindow.width + 1) * 4};
  for (auto _ : state) {
    PX_Ximage_Draw(image, &surface, 0, 0, kWindow.width + 1, kWindow.height + 1);
    benchmark::DoNotOptimize(pixels.data());
  }
  PX_Ximage_Free(image);
}

// The colour of a decoded pixel, and its alpha when the picture keeps a plane of it.
QRgb pxPixel(const Ximage* image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = PX_Ximage_rowFromTop(image, y);
  const std::uint8_t* bgr =
      PX_Ximage_bitsPerPixel(image) == 8 ? PX_Ximage_palette(image) + row[x] * 4 : row + x * 3;
  const std::uint8_t* alpha = PX_Ximage_alphaRowFromTop(image, y);
  return qRgba(bgr[2], bgr[1], bgr[0], alpha != nullptr ? alpha[x] : 255);
}

// Both readers must see the same picture, or the times mean nothing. The grey+alpha form is
// flattened onto its background by the decoder (the DIB layout keeps no alpha for it), so only
// its sides are compared.
bool samePictureAsQt(PngForm form, Size size) {
  const QByteArray& file = mapFile(form, size);
  QImage qt;
  if (!qt.loadFromData(file, "PNG")) return false;
  Ximage* image = PX_Ximage_New(PX_KIND_PNG);
  bool same = PX_Ximage_DecodeMemory(image, file.constData(), static_cast<std::size_t>(file.size())) == 1 &&
              PX_Ximage_width(image) == static_cast<std::uint32_t>(size.width) &&
              PX_Ximage_height(image) == static_cast<std::uint32_t>(size.height);
  if (form != PngForm::greyAlpha) {
    for (int y = 0; same && y < size.height; ++y) {
      for (int x = 0; same && x < size.width; ++x) {
        same = pxPixel(image, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == qt.pixel(x, y);
      }
    }
  }
  PX_Ximage_Free(image);
  return same;
}

// ---- peak memory of the picture command and of Qt's reader and writer --------------------

// The peak resident memory of a program run to its end, in bytes; 0 when it failed. A process
// started from this one would count this one's memory as its own until it replaced its
// program, so a small process between them (this program again, as `--peak-of`) starts it and
// hands its figure back.
std::string gSelf;

bool spawnAndWait(const std::vector<std::string>& arguments, struct rusage* usage) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return false;
  int status = 0;
  return wait4(child, &status, 0, usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The small process's side: runs the program, writes its peak (bytes) into `figureFile`.
int peakOf(const char* figureFile, int count, char** program) {
  struct rusage usage {};
  if (!spawnAndWait(std::vector<std::string>(program, program + count), &usage)) return 1;
  std::ofstream(figureFile) << static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
  return 0;
}

std::uint64_t peakOfRun(const std::vector<std::string>& arguments, const fs::path& scratch) {
  const std::string figure = (scratch / "peak.txt").string();
  std::vector<std::string> run = {gSelf, "--peak-of", figure};
  run.insert(run.end(), arguments.begin(), arguments.end());
  struct rusage ignored {};
  if (!spawnAndWait(run, &ignored)) return 0;
  std::uint64_t peak = 0;
  std::ifstream(figure) >> peak;
  return peak;
}

std::uint64_t medianPeak(const std::vector<std::string>& arguments, const fs::path& scratch) {
  std::vector<std::uint64_t> peaks;
  for (int i = 0; i < 3; ++i) peaks.push_back(peakOfRun(arguments, scratch));
  std::sort(peaks.begin(), peaks.end());
  return peaks[1];
}

struct MemoryFigures {
  double product = 0;  // MiB above the 1 x 1 run
  double qt = 0;
};

MemoryFigures pictureMemory(const fs::path& dir) {
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (dir / name).string();
  };
  const std::string large =
      write("large.png", kr::bench::provinceMapPng(kLarge.width, kLarge.height, PngForm::rgba));
  const std::string tiny = write("tiny.png", kr::bench::provinceMapPng(1, 1, PngForm::rgba));
  const auto command = [&](const std::string& in) {
    return std::vector<std::string>{KR_VELTRIX_CLI,
                                    "picture",
                                    in,
                                    "-o",
                                    (dir / "out.bmp").string(),
                                    "--alpha",
                                    (dir / "out.pgm").string()};
  };
  const auto qtProgram = [&](const std::string& in) {
    return std::vector<std::string>{gSelf, "--qt-picture", in, (dir / "qt.bmp").string()};
  };
  MemoryFigures m;
  const std::uint64_t productLarge = medianPeak(command(large), dir);
  const std::uint64_t productTiny = medianPeak(command(tiny), dir);
  const std::uint64_t qtLarge = medianPeak(qtProgram(large), dir);
  const std::uint64_t qtTiny = medianPeak(qtProgram(tiny), dir);
  const auto mib = [](std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; };
  std::printf("peak resident memory, 4096 x 4096 RGBA map (%ju bytes of PNG):\n",
              static_cast<std::uintmax_t>(fs::file_size(large)));
  std::printf("  veltrix-cli picture: %.1f MiB (%.1f MiB for a 1 x 1 picture)\n", mib(productLarge),
              mib(productTiny));
  std::printf("  Qt reader and writer: %.1f MiB (%.1f MiB for a 1 x 1 picture)\n", mib(qtLarge), mib(qtTiny));
  if (productLarge > productTiny && qtLarge > qtTiny) {
    m.product = mib(productLarge - productTiny);
    m.qt = mib(qtLarge - qtTiny);
  }
  return m;
}

// Qt's side of the memory comparison: the file read and written as a bitmap, as Qt does it.
int qtPicture(const char* in, const char* out) {
  QImage image;
  if (!image.load(QString::fromLocal8Bit(in), "PNG")) return 1;
  return image.save(QString::fromLocal8Bit(out), "BMP") ? 0 : 1;
}

// Prints as usual and keeps each benchmark's time per iteration (the median one with
// repetitions) for the goals.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void reportGoals() const {
    std::printf("\n");
    for (const Size size : {kWindow, kLarge}) {
      for (const PngForm form : kForms) {
        const std::string name = caseName(form, size);
        kr::bench::reportGoal({"picture decode, " + name + " / Qt", median(gPxMs[name]), median(gQtMs[name]),
                               "ms", kr::bench::Bound::atMost, 1.0});
      }
    }
    for (const PngForm form : {PngForm::rgb, PngForm::palette}) {
      const double draw = time("draw/" + kr::bench::nameOf(form));
      if (draw > 0) {
        std::printf("drawing the %s map over the window: %.2f ms (a repaint's budget: 5 ms)\n",
                    kr::bench::nameOf(form).c_str(), draw);
      }
    }
  }

 private:
  double time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--qt-picture") == 0) return qtPicture(argv[2], argv[3]);
  if (argc > 3 && std::strcmp(argv[1], "--peak-of") == 0) return peakOf(argv[2], argc - 3, argv + 3);
  gSelf = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const PngForm form : kForms) {
    if (!samePictureAsQt(form, kWindow)) {
      std::fprintf(stderr, "the decoded %s map differs from Qt's\n", kr::bench::nameOf(form).c_str());
      return 1;
    }
  }
  for (const Size size : {kWindow, kLarge}) {
    for (const PngForm form : kForms) {
      const std::string name = caseName(form, size);
      benchmark::RegisterBenchmark(("decode/" + name).c_str(), decodeBesideQt, form, size)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->MinTime(1.0);
    }
  }
  for (const PngForm form : {PngForm::rgb, PngForm::palette}) {
    benchmark::RegisterBenchmark(("draw/" + kr::bench::nameOf(form)).c_str(), drawWithPx, form)
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.reportGoals();
  char scratch[] = "/tmp/veltrix-bench-picture-XXXXXX";
  if (::mkdtemp(scratch) != nullptr) {
    const MemoryFigures memory = pictureMemory(scratch);
    kr::bench::reportGoal({"picture command peak memory, 4096x4096 rgba / Qt", memory.product, memory.qt,
                           "MiB", kr::bench::Bound::atMost, 1.2});
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  benchmark::Shutdown();
  return 0;
}
