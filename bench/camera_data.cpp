// Camera data for 500,000 records over the 34 provinces: the plain form built from the plain
// province packs, the compact form built from the compact ones, and the filter of a
// 500,000-record compact section. Goals: at most 100 ms each on one core, at most 3x the
// output's size in memory on top of the package (the output itself counted in), and each form
// at least 25% faster than the build was with the sort as it ran before the keyed form.
//
// The sort's part: the records each build sorts (read from the package as the build reads
// them) are sorted with the build's own sort, with the earlier steps (bench/support/
// sort_before.h: a comparator call per comparison, one element at a time) and with std::sort,
// in the same run. The earlier build is this build with its sort's time exchanged for the
// earlier sort's: a figure that gives this build every other gain, so the goal asks for at
// least 25% from the sort alone. The build's sort is held to 1.15x std::sort.
//
// Memory is measured by counting every heap block of this program: the C allocation functions
// are replaced by counting forwarders to the C library's own.
#include "package/camera_data.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "goal_table.h"
#include "package/authoring/builder.h"
#include "package/authoring/camera_pack.h"
#include "package/authoring/camera_synth.h"
#include "package/package.h"
#include "package/region.h"
#include "sort_before.h"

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

// ---- the sort's part of each build ----------------------------------------------------------

// The records a build sorts, as it reads them: every province's pack in province order, or the
// compact section.
std::vector<CameraWords> provinceRecords(bool compact) {
  const UpdatePackage* package = benchPackage();
  const ProvinceList& list = compact ? package->provincePacks : package->provincePacksPlain;
  kr::camera::CameraSetPtr set(KR_CameraData_newSet());
  for (int province = 0; province < static_cast<int>(KR_PROVINCE_COUNT); ++province) {
    const int index = KR_Region_findProvince(&list, province);
    if (index < 0) continue;
    const ProvincePack& item = list.items[index];
    const std::span<const std::uint8_t> bytes(item.records, std::size_t{item.recordCount} * list.recordSize);
    kr::camera::decodeRecords(bytes, list.recordSize, *set, item.recordCount, {}, !compact, !compact,
                              compact ? 12 : 9);
  }
  const auto* words = static_cast<const CameraWords*>(KR_List_items(set->records));
  return {words, words + set->records->count};
}

std::vector<CameraWords> compactSectionRecords() {
  const DataBlob& blob = benchPackage()->cameraDataCompact;
  kr::camera::CameraSetPtr set(KR_CameraData_newSet());
  kr::camera::readScrambledCompact({blob.data, blob.size}, *set, {});
  const auto* words = static_cast<const CameraWords*>(KR_List_items(set->records));
  return {words, words + set->records->count};
}

const std::vector<CameraWords>& recordsOf(const std::string& form) {
  static std::map<std::string, std::vector<CameraWords>> records = {
      {"PlainProvinces", provinceRecords(false)},
      {"CompactProvinces", provinceRecords(true)},
      {"FilterCompact", compactSectionRecords()}};
  return records.at(form);
}

// Sorts a fresh copy of the form's records in each iteration.
template <class Sort>
void runSort(benchmark::State& state, const std::string& form, Sort sort) {
  const std::vector<CameraWords>& records = recordsOf(form);
  kr::camera::CameraSetPtr set(KR_CameraData_newSet());
  for (const CameraWords& w : records)
    KR_CameraData_appendRecord(set.get(), CameraRecord{w.w0, w.w1, w.w2, {}});
  auto* words = static_cast<CameraWords*>(KR_List_items(set->records));
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(records.begin(), records.end(), words);
    state.ResumeTiming();
    sort(*set, words, records.size());
    benchmark::ClobberMemory();
  }
}

std::int32_t yOf(const CameraWords& w) {
  return KR_CameraRecord_y(w.w1, w.w2);
}

void sortNow(benchmark::State& state, const std::string& form) {
  runSort(state, form, [](CameraDataSet& set, CameraWords*, std::size_t) { kr::camera::sortByY(set); });
}

// The build's sort as it was: KR_SortIndexed's comparator and exchange before the keyed form.
void sortBefore(benchmark::State& state, const std::string& form) {
  runSort(state, form, [](CameraDataSet&, CameraWords* words, std::size_t count) {
    kr::bench::before::sortIndexed(
        count, [words](std::ptrdiff_t a, std::ptrdiff_t b) { return yOf(words[a]) - yOf(words[b]); },
        [words](std::ptrdiff_t a, std::ptrdiff_t b) {
          if (a != b) std::swap(words[a], words[b]);
        });
  });
}

void sortStd(benchmark::State& state, const std::string& form) {
  runSort(state, form, [](CameraDataSet&, CameraWords* words, std::size_t count) {
    std::sort(words, words + count,
              [](const CameraWords& a, const CameraWords& b) { return yOf(a) < yOf(b); });
  });
}

void registerSorts() {
  for (const char* form : {"PlainProvinces", "CompactProvinces", "FilterCompact"}) {
    const std::string name(form);
    benchmark::RegisterBenchmark(("BM_" + name + "_sort_now").c_str(), sortNow, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "_sort_before").c_str(), sortBefore, name)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "_std_sort").c_str(), sortStd, name)
        ->Unit(benchmark::kMillisecond);
  }
}

// Keeps each benchmark's time per iteration (the median one with repetitions) and the
// memory counters of the builds.
class GoalReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (!kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        continue;
      const std::string name = r.run_name.function_name;
      milliseconds[name] = r.GetAdjustedRealTime();
      for (const char* counter : {"extra_MB", "output_MB"}) {
        const auto it = r.counters.find(counter);
        if (it != r.counters.end()) counters[name + "." + counter] = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& name) const {
    const auto it = milliseconds.find(name);
    return it == milliseconds.end() ? 0.0 : it->second;
  }
  double counter(const std::string& name) const {
    const auto it = counters.find(name);
    return it == counters.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> milliseconds;
  std::map<std::string, double> counters;
};

void reportGoals(const GoalReporter& r) {
  using kr::bench::Bound;
  const std::map<std::string, std::string> labels = {{"PlainProvinces", "plain provinces"},
                                                     {"CompactProvinces", "compact provinces"},
                                                     {"FilterCompact", "compact filter"}};
  std::printf("\n");
  for (const char* form : {"PlainProvinces", "CompactProvinces", "FilterCompact"}) {
    const std::string f = std::string("BM_") + form;
    const std::string label = labels.at(form);
    const double build = r.time(f);
    const double now = r.time(f + "_sort_now");
    const double before = r.time(f + "_sort_before");
    std::printf("%s: build %.1f ms, its sort %.1f ms, the sort as before %.1f ms, std::sort %.1f ms\n",
                label.c_str(), build, now, before, r.time(f + "_std_sort"));
    kr::bench::reportGoal({"camera build, " + label + " (budget)", build, 100, "ms", Bound::atMost, 1.0});
    kr::bench::reportGoal({"camera build, " + label + " / with the sort as before", build,
                           build > 0 && now > 0 && before > 0 ? build - now + before : 0, "ms", Bound::atMost,
                           0.75});
    kr::bench::reportGoal({"camera sort, " + label + " records / std::sort", now, r.time(f + "_std_sort"),
                           "ms", Bound::atMost, 1.15});
    kr::bench::reportGoal({"camera build, " + label + ": heap on top / output", r.counter(f + ".extra_MB"),
                           r.counter(f + ".output_MB"), "MB", Bound::atMost, 3.0});
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerSorts();
  GoalReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reportGoals(reporter);
  benchmark::Shutdown();
  return 0;
}
