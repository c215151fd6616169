// KR_Sort over 500,000 camera-sized records (72 bytes, keyed on a 32-bit field), beside the
// plain byte-swapping rendering of the same steps and std::sort, with the ratios at the end.
// Goals: within 1.3x of std::sort and at least 2x faster than the byte-swapping sort. Both
// forms are measured: KR_Sort with a comparator function pointer, and KR_SortWith with the
// comparator inlined (std::sort inlines its comparator too). The machine is shared, so
// compare the ratios of one run, not times across runs.
#include "foundation/sort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sort_bytewise.h"

namespace {

struct Record {
  std::uint32_t x;
  std::uint32_t y;  // the sort key, as in camera data
  std::uint8_t rest[64];
};
static_assert(sizeof(Record) == 72);

constexpr std::size_t kCount = 500000;

// Keys repeat (several cameras share a latitude), so the order of equal keys matters.
const std::vector<Record>& input() {
  static const std::vector<Record> records = [] {
    std::mt19937 rng(20240229);
    std::vector<Record> v(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
      v[i].x = static_cast<std::uint32_t>(i);
      v[i].y = static_cast<std::uint32_t>(rng() % 150000);
      for (auto& b : v[i].rest) b = static_cast<std::uint8_t>(rng());
    }
    return v;
  }();
  return records;
}

std::uint32_t keyOf(const void* record) {
  std::uint32_t y;
  std::memcpy(&y, static_cast<const std::uint8_t*>(record) + offsetof(Record, y), 4);
  return y;
}

int compareKeys(void*, const void* a, const void* b) {
  const std::uint32_t x = keyOf(a);
  const std::uint32_t y = keyOf(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

template <class Sort>
void runSort(benchmark::State& state, Sort&& sort) {
  std::vector<Record> work(kCount);
  for (auto _ : state) {
    state.PauseTiming();
    work = input();
    state.ResumeTiming();
    sort(work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
}

void KR_Sort_callback(benchmark::State& state) {
  runSort(state,
          [](std::vector<Record>& v) { KR_Sort(v.data(), v.size(), sizeof(Record), compareKeys, nullptr); });
}

void KR_SortWith_inlined(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    KR_SortWith(v.data(), v.size(), sizeof(Record), [](const void* a, const void* b) {
      const std::uint32_t x = keyOf(a);
      const std::uint32_t y = keyOf(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    });
  });
}

void byte_swapping(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    kr::bench::sortBytewise(v.data(), v.size(), sizeof(Record), compareKeys, nullptr);
  });
}

void byte_swapping_vectorised(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    kr::bench::sortBytewiseVectorised(v.data(), v.size(), sizeof(Record), compareKeys, nullptr);
  });
}

void std_sort(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    std::sort(v.begin(), v.end(), [](const Record& a, const Record& b) { return a.y < b.y; });
  });
}

// std::sort handed the same comparator function pointer as KR_Sort gets.
void std_sort_callback(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    KR_SortCompare compare = compareKeys;
    benchmark::DoNotOptimize(compare);
    std::sort(v.begin(), v.end(),
              [compare](const Record& a, const Record& b) { return compare(nullptr, &a, &b) < 0; });
  });
}

BENCHMARK(KR_Sort_callback)->Unit(benchmark::kMillisecond);
BENCHMARK(KR_SortWith_inlined)->Unit(benchmark::kMillisecond);
BENCHMARK(byte_swapping)->Unit(benchmark::kMillisecond);
BENCHMARK(byte_swapping_vectorised)->Unit(benchmark::kMillisecond);
BENCHMARK(std_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(std_sort_callback)->Unit(benchmark::kMillisecond);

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
    const double fast = time("KR_Sort_callback");
    const double inlined = time("KR_SortWith_inlined");
    const double bytes = time("byte_swapping");
    const double vectorised = time("byte_swapping_vectorised");
    const double standard = time("std_sort");
    const double standardCallback = time("std_sort_callback");
    if (fast <= 0 || inlined <= 0 || bytes <= 0 || vectorised <= 0 || standard <= 0 ||
        standardCallback <= 0) {
      return;
    }
    std::printf("\nratios over %zu records of %zu bytes:\n", kCount, sizeof(Record));
    std::printf("  KR_Sort (comparator callback) / std::sort  = %.2f  (goal <= 1.30)\n", fast / standard);
    std::printf("  KR_SortWith (comparator inlined) / std::sort = %.2f  (goal <= 1.30)\n",
                inlined / standard);
    std::printf("  KR_Sort / std::sort, both with the callback = %.2f  (for information)\n",
                fast / standardCallback);
    std::printf("  byte-swapping / KR_Sort (callback)         = %.2f  (goal >= 2.00)\n", bytes / fast);
    std::printf("  byte-swapping / KR_SortWith (inlined)      = %.2f  (goal >= 2.00)\n", bytes / inlined);
    std::printf("  byte-swapping auto-vectorised / KR_Sort    = %.2f  (for information)\n",
                vectorised / fast);
    std::printf("  byte-swapping auto-vectorised / KR_SortWith = %.2f  (for information)\n",
                vectorised / inlined);
  }

 private:
  double time(const std::string& name) const {
    const auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
};

// The order must be the byte-swapping sort's, bit for bit, or the speed means nothing.
bool sameOrderAsReference() {
  std::vector<Record> fast = input();
  std::vector<Record> plain = input();
  KR_Sort(fast.data(), fast.size(), sizeof(Record), compareKeys, nullptr);
  kr::bench::sortBytewise(plain.data(), plain.size(), sizeof(Record), compareKeys, nullptr);
  return std::memcmp(fast.data(), plain.data(), kCount * sizeof(Record)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sameOrderAsReference()) {
    std::fprintf(stderr, "KR_Sort does not give the byte-swapping sort's order\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
