// Camera data for 500,000 records over the 34 provinces: the plain form built from the plain
// province packs, the compact form built from the compact ones, and the filter of a
// 500,000-record compact section. Goals: at most 100 ms each on one core, and at most 3x the
// output's size in memory on top of the package (the output itself counted in).
//
// Memory is measured by counting every heap block of this program: the C allocation functions
// are replaced by counting forwarders to the C library's own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "package/authoring/builder.h"
#include "package/authoring/camera_pack.h"
#include "package/authoring/camera_synth.h"
#include "package/package.h"
#include "package/region.h"

// ---- heap counting ---------------------------------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::size_t> gInUse{0};
std::atomic<std::size_t> gPeak{0};

// Every block carries its base address and size just below the address handed out.
constexpr std::size_t kTag = 16;

void* tagged(void* base, std::size_t offset, std::size_t size) {
  if (base == nullptr) return nullptr;
  auto* user = static_cast<unsigned char*>(base) + offset;
  std::memcpy(user - 16, &base, sizeof base);
  std::memcpy(user - 8, &size, sizeof size);
  const std::size_t now = gInUse.fetch_add(size) + size;
  std::size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return user;
}

std::size_t sizeOf(void* user) {
  std::size_t size;
  std::memcpy(&size, static_cast<unsigned char*>(user) - 8, sizeof size);
  return size;
}

void* aligned(std::size_t alignment, std::size_t size) {
  if (alignment <= kTag) return tagged(__libc_malloc(size + kTag), kTag, size);
  return tagged(__libc_memalign(alignment, size + alignment), alignment, size);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return tagged(__libc_malloc(size + kTag), kTag, size);
}

void free(void* user) {
  if (user == nullptr) return;
  void* base;
  std::memcpy(&base, static_cast<unsigned char*>(user) - 16, sizeof base);
  gInUse.fetch_sub(sizeOf(user));
  __libc_free(base);
}

void* calloc(std::size_t n, std::size_t size) {
  if (size != 0 && n > SIZE_MAX / size) return nullptr;
  void* p = malloc(n * size);
  if (p != nullptr) std::memset(p, 0, n * size);
  return p;
}

void* realloc(void* user, std::size_t size) {
  if (user == nullptr) return malloc(size);
  if (size == 0) {
    free(user);
    return nullptr;
  }
  void* fresh = malloc(size);
  if (fresh == nullptr) return nullptr;
  const std::size_t old = sizeOf(user);
  std::memcpy(fresh, user, old < size ? old : size);
  free(user);
  return fresh;
}

void* memalign(std::size_t alignment, std::size_t size) {
  return aligned(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return aligned(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  *out = aligned(alignment, size);
  return *out == nullptr ? 12 : 0;
}
void* valloc(std::size_t size) {
  return aligned(4096, size);
}
void* pvalloc(std::size_t size) {
  return aligned(4096, (size + 4095) / 4096 * 4096);
}

}  // extern "C"

// ---- the package -------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kRecords = 500000;

// Plain province packs of 9-byte records, compact packs, and the same records as one compact
// section, in one enciphered package as the maker's server would publish it.
UpdatePackage* benchPackage() {
  static kr::package::PackagePtr package = [] {
    kr::camera::SyntheticOptions options;
    options.records = kRecords;
    options.seed = 20240601;
    const auto provinces = kr::camera::syntheticProvinces(options);
    kr::package::PackageContent content;
    content.enciphered = true;
    content.provincePacks = kr::camera::provinceListContent(1700000000, 12, false, provinces);
    content.provincePacksPlain = kr::camera::provinceListContent(1700000000, 16, true, provinces);
    kr::camera::BlobOptions blob;
    blob.form = kr::camera::BlobForm::compact;
    blob.date = 1700000000;
    kr::camera::ByteVector compact;
    kr::camera::buildCameraBlob(kr::camera::flatten(provinces), blob, &compact, nullptr);
    compact.resize((compact.size() + 7) / 8 * 8, 0);
    content.blobs[PackageSection::cameraDataCompact] = {compact};
    const kr::package::BuildResult built = kr::package::buildPackage(content);
    if (!built.ok()) std::abort();
    return kr::package::PackagePtr(KR_Package_openMemory(built.bytes.data(), built.bytes.size()));
  }();
  return package.get();
}

ProgramEntry entryAllowingAllBut(int type) {
  ProgramEntry entry;
  KR_ProgramEntry_setDefaults(&entry);
  if (type >= 0)
    entry.typeMask[type / 8] = static_cast<std::uint8_t>(entry.typeMask[type / 8] & ~(1u << (type % 8)));
  return entry;
}

template <class Build>
void runBuild(benchmark::State& state, Build build) {
  UpdatePackage* package = benchPackage();
  std::size_t output = 0;
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = gInUse.load();
    gPeak.store(before);
    BuiltData result{};
    if (!build(package, &result)) {
      state.SkipWithError("the builder made nothing");
      return;
    }
    extra = gPeak.load() - before;
    output = result.size;
    benchmark::DoNotOptimize(result.data);
    KR_BuiltData_release(&result);
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_MB"] = static_cast<double>(output) / 1e6;
  state.counters["extra_MB"] = static_cast<double>(extra) / 1e6;
  state.counters["extra_per_output"] =
      output == 0 ? 0.0 : static_cast<double>(extra) / static_cast<double>(output);
}

std::uint8_t allProvinces[KR_PROVINCE_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

void BM_PlainProvinces(benchmark::State& state) {
  const ProgramEntry entry = entryAllowingAllBut(-1);
  runBuild(state, [&](UpdatePackage* p, BuiltData* r) {
    return KR_Region_buildPlainProvinces(p, &entry, allProvinces, r);
  });
}

void BM_CompactProvinces(benchmark::State& state) {
  const ProgramEntry entry = entryAllowingAllBut(-1);
  runBuild(state, [&](UpdatePackage* p, BuiltData* r) {
    return KR_Region_buildCompactProvinces(p, &entry, allProvinces, r);
  });
}

void BM_FilterCompact(benchmark::State& state) {
  const ProgramEntry entry = entryAllowingAllBut(9);
  runBuild(state, [&](UpdatePackage* p, BuiltData* r) { return KR_Region_filterCompact(p, &entry, r); });
}

BENCHMARK(BM_PlainProvinces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactProvinces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterCompact)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
