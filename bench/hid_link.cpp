// Block writes and reads through the whole HID stack against the simulated device with no link
// delay: what the tool itself costs per report. Target: at least 1,000,000 reports per second
// (below 1% of a high-speed link's 8,000 reports per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "device/hid/family.h"
#include "device/hid/session.h"
#include "device/machine.h"
#include "goal_table.h"
#include "sim/hid_device.h"

namespace {

struct Rig {
  kr::sim::SimHidDevice device;
  kr::sim::SimHidBackend backend;
  Machine* machine = KR_Machine_new();
  MachineHid* session = nullptr;

  Rig() {
    backend.add(device);
    KR_Machine_addFamily(machine, KR_Hid_family());
    KR_Machine_connect(machine, KR_MACHINE_KIND_HID, device.options().path.c_str(), nullptr, nullptr);
    session = static_cast<MachineHid*>(machine->session);
    // A run in progress, so that every report also steps the progress record.
    machine->progress.mode = KR_PROGRESS_MODE_RUN;
    KR_Progress_start(&machine->progress, 0xFFFFFFF0u);
  }
  ~Rig() { KR_Machine_free(machine); }
};

void reportCounters(benchmark::State& state, std::uint64_t reports) {
  state.counters["reports/s"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
  // Shown with an SI prefix: "56n" is 56 ns of host time per report.
  state.counters["time/report"] = benchmark::Counter(
      static_cast<double>(reports), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WriteBlock(benchmark::State& state) {
  Rig rig;
  const auto length = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> data(length, 0x5A);
  const int scrambled = static_cast<int>(state.range(1));
  std::uint64_t reports = 0;
  for (auto _ : state) {
    if (!KR_MachineHid_writeBlock(scrambled, length, rig.session, 0x100000, data.data(), 0)) {
      state.SkipWithError("write failed");
      break;
    }
    reports += length / 64 + 2;  // data, command and reply
  }
  reportCounters(state, reports);
}
BENCHMARK(BM_WriteBlock)->ArgsProduct({{4096, 1 << 20}, {0, 1}})->ArgNames({"bytes", "scrambled"});

void BM_ReadBlock(benchmark::State& state) {
  Rig rig;
  const auto length = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> out(length);
  std::uint64_t reports = 0;
  for (auto _ : state) {
    if (!KR_MachineHid_readBlock(rig.session, 0x100000, out.data(), length, 0)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    reports += length / 64 + 2;
  }
  reportCounters(state, reports);
}
BENCHMARK(BM_ReadBlock)->Arg(4096)->Arg(1 << 20)->ArgName("bytes");

// Keeps the reports per second of each run (the median one with repetitions).
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (!kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        continue;
      const auto it = r.counters.find("reports/s");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const auto& [name, rate] : reporter.rates) {
    if (name.find("1048576") == std::string::npos) continue;
    kr::bench::reportGoal({"HID reports per second, " + name + " (budget)", rate, 1e6, "reports/s",
                           kr::bench::Bound::atLeast, 1.0});
  }
  benchmark::Shutdown();
  return 0;
}
