// Opening a 64 MiB package whose enciphered sections are all present (magic 0x12345679),
// side by side with reading the same file into memory; TEA deciphering on one core; and the
// peak memory of an open. Targets: open <= 2x the plain read, TEA >= 1 GB/s, peak <= 1.3x the
// package size. The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "foundation/memory.h"
#include "foundation/stream.h"
#include "kr_settings.h"
#include "package/authoring/builder.h"
#include "package/cipher.h"
#include "package/package.h"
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

void BM_PlainRead(benchmark::State& state) {
  const std::u16string path = kr::platform::fromNativePath(gPath);
  for (auto _ : state) {
    std::size_t size = 0;
    std::uint8_t* bytes = KR_File_load(path.c_str(), &size);
    benchmark::DoNotOptimize(bytes);
    KR_Mem_free(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * gFileSize));
}

void BM_Open(benchmark::State& state) {
  const std::u16string path = kr::platform::fromNativePath(gPath);
  for (auto _ : state) {
    UpdatePackage* p = KR_Package_open(path.c_str());
    if (p == nullptr || p->cameraDataPlain.size == 0) state.SkipWithError("package did not open");
    KR_Package_free(p);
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

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeaDecipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeaDecipherOneBlockAtATime)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration and bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Names carry suffixes such as "/real_time"; the ratios go by the function's name.
      const std::string name = r.benchmark_name().substr(0, r.benchmark_name().find('/'));
      seconds[name] = r.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) bytesPerSecond[name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, double> bytesPerSecond;
};

// Peak resident memory of one open, above what the process held before it.
double openPeakRatio() {
  const std::u16string path = kr::platform::fromNativePath(gPath);
  if (!kr::platform::resetPeakResident()) return -1;
  const std::uint64_t before = kr::platform::residentBytes();
  UpdatePackage* p = KR_Package_open(path.c_str());
  const std::uint64_t peak = kr::platform::peakResidentBytes();
  KR_Package_free(p);
  std::printf("resident before the open %.1f MiB, at its peak %.1f MiB\n", static_cast<double>(before) / kMiB,
              static_cast<double>(peak) / kMiB);
  if (p == nullptr || peak == 0) return -1;
  return static_cast<double>(peak - before) / static_cast<double>(gFileSize);
}

}  // namespace

int main(int argc, char** argv) {
  writePackage();
  const double peak = openPeakRatio();  // first, before the benchmarks leave memory behind
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::remove(gPath.c_str());

  const auto time = [&](const char* name) {
    return reporter.seconds.count(name) ? reporter.seconds[name] : 0.0;
  };
  std::printf("\npackage: %zu bytes, every enciphered section present, magic 0x%08X\n", gFileSize,
              KR_PACKAGE_MAGIC_ENCIPHERED);
  if (time("BM_PlainRead") > 0) {
    std::printf("open / plain read:        %.2fx (target at most 2x)\n",
                time("BM_Open") / time("BM_PlainRead"));
  }
  if (reporter.bytesPerSecond.count("BM_TeaDecipher")) {
    std::printf("TEA deciphering, 1 core:  %.2f GB/s via %s (target at least 1 GB/s)\n",
                reporter.bytesPerSecond["BM_TeaDecipher"] / 1e9, kr::package::teaVectorPath());
  }
  if (reporter.bytesPerSecond.count("BM_TeaDecipherOneBlockAtATime")) {
    std::printf("TEA one block at a time:  %.2f GB/s\n",
                reporter.bytesPerSecond["BM_TeaDecipherOneBlockAtATime"] / 1e9);
  }
  if (peak >= 0) {
    std::printf("open peak memory / size:  %.2fx (target at most 1.3x)\n", peak);
  } else {
    std::printf("open peak memory / size:  not measurable here\n");
  }
  return 0;
}
