// Opening a 64 MiB package whose enciphered sections are all present (magic 0x12345679),
// side by side with reading the same file into memory; TEA deciphering on one core; and the
// peak memory of an open. Goals: open <= 1.3x the plain read (the medians of the two, taken in
// turns within each iteration), TEA >= 1 GB/s, peak <= 1.3x the package size. The goals are
// printed after the benchmark table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "goal_table.h"
#include "kr_settings.h"
#include "package/authoring/builder.h"
#include "package/cipher.h"
#include "package/package.h"
#include "package/tea_workers.h"
#include "platform/memory_stats.h"
#include "platform/path.h"

namespace {

using kr::package::Bytes;
using S = PackageSection;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPackageSize = 64 * kMiB;

Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const auto v = static_cast<std::uint32_t>(rng());
    b[i] = static_cast<std::uint8_t>(v);
    b[i + 1] = static_cast<std::uint8_t>(v >> 8);
    b[i + 2] = static_cast<std::uint8_t>(v >> 16);
    b[i + 3] = static_cast<std::uint8_t>(v >> 24);
  }
  return b;
}

// GCC 12 at -O3 warns wrongly (-Wrestrict) about string + to_string; a formatted name avoids it.
std::string numbered(const char* prefix, int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%d", prefix, i);
  return text;
}

// Sizes after the old forms' limits, which real packages follow: camera data up to 0x522000,
// radar mute up to 0xC8000; voice images and tool copies fill the rest up to 64 MiB.
kr::package::PackageContent content() {
  kr::package::PackageContent c;
  c.enciphered = true;
  std::uint32_t seed = 1;
  const std::size_t camera = 0x522000;
  c.blobs[S::radarMute] = {noise(0xC8000, seed++)};
  c.blobs[S::cameraDataCompact] = {noise(camera, seed++)};
  c.blobs[S::cameraDataReady] = {noise(camera, seed++)};
  c.blobs[S::cameraDataPlain] = {noise(camera, seed++)};
  c.blobs[S::bootImage] = {noise(0x8000, seed++)};
  c.blobs[S::provinceMap] = {noise(256 * 1024, seed++)};
  // 34 provinces of compact and of 24-byte plain records, about 5 MiB per list.
  kr::package::ProvinceListContent compact, plain;
  plain.recordSize = 24;
  for (int i = 0; i < 34; ++i) {
    compact.items.push_back({numbered("p", i), noise(12 * 12800, seed++)});
    plain.items.push_back({numbered("p", i), noise(24 * 6400, seed++)});
  }
  c.provincePacks = compact;
  c.provincePacksPlain = plain;
  kr::package::ProgramTableContent table;
  for (int i = 0; i < 4; ++i) {
    table.entries.push_back(
        {kr::package::programEntryWith(numbered("M00", i), 2), noise(512 * 1024, seed++)});
  }
  c.programTable = table;
  std::size_t used = 0;
  for (const auto& [s, b] : c.blobs) used += b.bytes.size();
  used += 34 * (12 * 12800 + 24 * 6400) + 4 * 512 * 1024;
  const std::size_t rest = kPackageSize - used - 64 * 1024;
  c.blobs[S::voiceImage] = {noise(rest / 2, seed++)};
  c.blobs[S::toolCopyHid] = {noise(rest / 4, seed++)};
  c.blobs[S::toolCopyDisk] = {noise(rest / 4, seed++)};
  return c;
}

std::string gPath;
std::size_t gFileSize = 0;

void writePackage() {
  const kr::package::BuildResult built = kr::package::buildPackage(content());
  if (!built.ok()) {
    std::fprintf(stderr, "cannot build the benchmark package: %s\n", built.error.c_str());
    std::exit(1);
  }
  char name[64];
  std::snprintf(name, sizeof name, "bench_package_open_%u.dkr", std::random_device{}());
  gPath = (std::filesystem::temp_directory_path() / name).string();
  std::FILE* f = std::fopen(gPath.c_str(), "wb");
  if (f == nullptr || std::fwrite(built.bytes.data(), 1, built.bytes.size(), f) != built.bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", gPath.c_str());
    std::exit(1);
  }
  std::fclose(f);
  gFileSize = built.bytes.size();
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Every plain read and every open of the run, for the medians.
std::vector<double> gReadSeconds;
std::vector<double> gOpenSeconds;

bool plainRead(const std::u16string& path) {
  std::size_t size = 0;
  std::uint8_t* bytes = KR_File_load(path.c_str(), &size);
  benchmark::DoNotOptimize(bytes);
  KR_Mem_free(bytes);
  return bytes != nullptr && size == gFileSize;
}

bool open(const std::u16string& path) {
  UpdatePackage* p = KR_Package_open(path.c_str());
  const bool ok = p != nullptr && p->cameraDataPlain.size != 0;
  KR_Package_free(p);
  return ok;
}

// Each iteration reads the file into memory and opens it as a package, the two taking turns to
// go first, so that a shared machine whose load changes slows both alike. The time reported is
// the open's.
void BM_OpenBesidePlainRead(benchmark::State& state) {
  const std::u16string path = kr::platform::fromNativePath(gPath);
  bool readFirst = true;
  for (auto _ : state) {
    double read = 0;
    double opened = 0;
    for (const bool readNow : {readFirst, !readFirst}) {
      const Clock::time_point start = Clock::now();
      const bool ok = readNow ? plainRead(path) : open(path);
      (readNow ? read : opened) = secondsSince(start);
      if (!ok) return state.SkipWithError(readNow ? "the file was not read" : "the package did not open");
    }
    gReadSeconds.push_back(read);
    gOpenSeconds.push_back(opened);
    state.SetIterationTime(opened);
    readFirst = !readFirst;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFileSize));
}

void BM_TeaDecipher(benchmark::State& state) {
  Bytes buffer = noise(16 * kMiB, 99);
  for (auto _ : state) {
    KR_Tea_decipherBuffer(buffer.data(), kr::settings::kSectionKey, buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
  state.SetLabel(kr::package::teaVectorPath());
}

void BM_TeaDecipherOneBlockAtATime(benchmark::State& state) {
  Bytes buffer = noise(4 * kMiB, 98);
  const kr::package::TeaKey key = kr::package::teaKeyFromText(kr::settings::kSectionKey);
  for (auto _ : state) {
    kr::package::teaDecipherBufferReference(buffer.data(), key, buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

BENCHMARK(BM_OpenBesidePlainRead)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_TeaDecipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeaDecipherOneBlockAtATime)->Unit(benchmark::kMillisecond);

// Keeps the bytes per second of each benchmark (the median one with repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (!kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        continue;
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) bytesPerSecond[r.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> bytesPerSecond;
};

// Peak resident memory of one open, above what the process held before it; 0 when it cannot
// be measured here.
std::uint64_t openPeakBytes() {
  const std::u16string path = kr::platform::fromNativePath(gPath);
  if (!kr::platform::resetPeakResident()) return 0;
  const std::uint64_t before = kr::platform::residentBytes();
  UpdatePackage* p = KR_Package_open(path.c_str());
  const std::uint64_t peak = kr::platform::peakResidentBytes();
  KR_Package_free(p);
  std::printf("resident before the open %.1f MiB, at its peak %.1f MiB\n", static_cast<double>(before) / kMiB,
              static_cast<double>(peak) / kMiB);
  if (p == nullptr || peak <= before) return 0;
  return peak - before;
}

}  // namespace

int main(int argc, char** argv) {
  writePackage();
  const std::uint64_t peak = openPeakBytes();  // first, before the benchmarks leave memory behind
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(gPath.c_str());

  using kr::bench::Bound;
  std::printf(
      "\npackage: %zu bytes, every enciphered section present, magic 0x%08X, %u deciphering workers\n",
      gFileSize, KR_PACKAGE_MAGIC_ENCIPHERED, kr::package::teaWorkersForOpen());
  if (!gOpenSeconds.empty()) {
    std::printf("open and plain read: medians of %zu turns\n", gOpenSeconds.size());
    kr::bench::reportGoal({"package open / plain read of the file", median(gOpenSeconds) * 1e3,
                           median(gReadSeconds) * 1e3, "ms", Bound::atMost, 1.3});
  }
  if (reporter.bytesPerSecond.count("BM_TeaDecipher")) {
    kr::bench::reportGoal({std::string("TEA deciphering on one core (") + kr::package::teaVectorPath() + ")",
                           reporter.bytesPerSecond["BM_TeaDecipher"] / 1e9, 1.0, "GB/s", Bound::atLeast,
                           1.0});
  }
  if (reporter.bytesPerSecond.count("BM_TeaDecipherOneBlockAtATime")) {
    std::printf("TEA one block at a time:  %.2f GB/s\n",
                reporter.bytesPerSecond["BM_TeaDecipherOneBlockAtATime"] / 1e9);
  }
  kr::bench::reportGoal({"package open peak memory / package size", static_cast<double>(peak) / kMiB,
                         static_cast<double>(gFileSize) / kMiB, "MiB", Bound::atMost, 1.3});
  return 0;
}
