// KR_Sort over 500,000 camera-sized records (72 bytes, keyed on a 32-bit field), beside the
// plain byte-swapping rendering of the same steps and std::sort, with the goals at the end.
// Every form is measured: KR_Sort with a comparator function pointer, KR_SortWith with the
// comparator inlined (std::sort inlines its comparator too) and KR_SortWithKey, the keyed form
// that the product's sorts use; and the voice table's sort of its prompts by id (pointers to
// prompts, keyed on the 16-bit id). Goals: the keyed forms within 1.15x of std::sort, the
// comparator forms within 1.3x, and every form at least 2x faster than the byte-swapping sort.
// The camera data's own sort is measured on its records by bench_camera_data. The machine is
// shared, so compare the ratios of one run, not times across runs.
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

#include "goal_table.h"
#include "package/voice.h"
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

void KR_SortWithKey_keyed(benchmark::State& state) {
  runSort(state, [](std::vector<Record>& v) {
    KR_SortWithKey(v.data(), v.size(), sizeof(Record), [](const void* record) { return keyOf(record); });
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

// A voice table's prompts, as the table keeps them: pointers to records, the ids repeating.
constexpr std::size_t kPrompts = 20000;

const std::vector<VoicePrompt>& prompts() {
  static const std::vector<VoicePrompt> all = [] {
    std::mt19937 rng(77);
    std::vector<VoicePrompt> v(kPrompts);
    for (auto& p : v) p = VoicePrompt{static_cast<std::uint16_t>(rng() % 6000), 100, 0, nullptr};
    return v;
  }();
  return all;
}

template <class Sort>
void runPromptSort(benchmark::State& state, Sort&& sort) {
  std::vector<const VoicePrompt*> input;
  for (const VoicePrompt& p : prompts()) input.push_back(&p);
  std::shuffle(input.begin(), input.end(), std::mt19937(5));
  std::vector<const VoicePrompt*> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = input;
    state.ResumeTiming();
    sort(work);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
}

// The voice table writer's sort: KR_SortWithKey over the prompt pointers, keyed on the id.
void voice_prompts_keyed(benchmark::State& state) {
  runPromptSort(state, [](std::vector<const VoicePrompt*>& v) {
    KR_SortWithKey(v.data(), v.size(), sizeof(void*), [](const void* element) {
      const VoicePrompt* prompt;
      std::memcpy(&prompt, element, sizeof prompt);
      return prompt->id;
    });
  });
}

void voice_prompts_std_sort(benchmark::State& state) {
  runPromptSort(state, [](std::vector<const VoicePrompt*>& v) {
    std::sort(v.begin(), v.end(), [](const VoicePrompt* a, const VoicePrompt* b) { return a->id < b->id; });
  });
}

BENCHMARK(KR_Sort_callback)->Unit(benchmark::kMillisecond);
BENCHMARK(KR_SortWith_inlined)->Unit(benchmark::kMillisecond);
BENCHMARK(KR_SortWithKey_keyed)->Unit(benchmark::kMillisecond);
BENCHMARK(byte_swapping)->Unit(benchmark::kMillisecond);
BENCHMARK(byte_swapping_vectorised)->Unit(benchmark::kMillisecond);
BENCHMARK(std_sort)->Unit(benchmark::kMillisecond);
BENCHMARK(std_sort_callback)->Unit(benchmark::kMillisecond);
BENCHMARK(voice_prompts_keyed)->Unit(benchmark::kMicrosecond);
BENCHMARK(voice_prompts_std_sort)->Unit(benchmark::kMicrosecond);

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
    using kr::bench::Bound;
    using kr::bench::reportGoal;
    const double standard = time("std_sort");
    const double bytes = time("byte_swapping");
    std::printf("\n%zu records of %zu bytes, %zu voice prompts:\n", kCount, sizeof(Record), kPrompts);
    reportGoal({"KR_SortWithKey (keyed), 72-byte records / std::sort", time("KR_SortWithKey_keyed"), standard,
                "ms", Bound::atMost, 1.15});
    reportGoal({"voice table sort (keyed) / std::sort", time("voice_prompts_keyed"),
                time("voice_prompts_std_sort"), "us", Bound::atMost, 1.15});
    reportGoal({"KR_SortWith (comparator inlined) / std::sort", time("KR_SortWith_inlined"), standard, "ms",
                Bound::atMost, 1.3});
    reportGoal({"KR_Sort (comparator callback) / std::sort with the callback", time("KR_Sort_callback"),
                time("std_sort_callback"), "ms", Bound::atMost, 1.3});
    reportGoal({"KR_Sort (callback) / byte-swapping sort", time("KR_Sort_callback"), bytes, "ms",
                Bound::atMost, 0.5});
    reportGoal({"KR_SortWith (inlined) / byte-swapping sort", time("KR_SortWith_inlined"), bytes, "ms",
                Bound::atMost, 0.5});
    reportGoal({"KR_SortWithKey (keyed) / byte-swapping sort", time("KR_SortWithKey_keyed"), bytes, "ms",
                Bound::atMost, 0.5});
    const double callback = time("KR_Sort_callback");
    const double vectorised = time("byte_swapping_vectorised");
    if (callback > 0 && standard > 0 && vectorised > 0) {
      std::printf("  KR_Sort (callback) / std::sort (inlined)    = %.2f  (for information)\n",
                  callback / standard);
      std::printf("  byte-swapping auto-vectorised / KR_Sort    = %.2f  (for information)\n",
                  vectorised / callback);
    }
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
  std::vector<Record> keyed = input();
  std::vector<Record> plain = input();
  KR_Sort(fast.data(), fast.size(), sizeof(Record), compareKeys, nullptr);
  KR_SortWithKey(keyed.data(), keyed.size(), sizeof(Record),
                 [](const void* record) { return keyOf(record); });
  kr::bench::sortBytewise(plain.data(), plain.size(), sizeof(Record), compareKeys, nullptr);
  return std::memcmp(fast.data(), plain.data(), kCount * sizeof(Record)) == 0 &&
         std::memcmp(keyed.data(), plain.data(), kCount * sizeof(Record)) == 0;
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
  reporter.reportGoals();
  benchmark::Shutdown();
  return 0;
}
