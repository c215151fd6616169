// A full update of an 8 MiB simulated HID device (every region planned): open the package,
// plan, build and write, as the update run does it.
//
// LinkModel125us: every report takes 125 us on the link, during which the device does its
// part; the counters give the link time alone, the total over it, and the tool's share: its
// time outside the transfers over the link time (goal: below 1 %). NoLinkDelay: the tool's own
// time for the whole run (open, plan, build, write), the simulated device's work included.
#include "ui/update_run.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "device/machine.h"
#include "foundation/log.h"
#include "goal_table.h"
#include "sample_package.h"
#include "sim/hid_device.h"
#include "ui/update_events.h"
#include "ui/updater.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each report ends a fixed time after it was started, the device's work hidden inside it.
class TimedConnection final : public kr::platform::HidConnection {
 public:
  TimedConnection(std::unique_ptr<kr::platform::HidConnection> inner, Clock::duration perReport,
                  std::uint64_t& reports, Clock::duration& inLink)
      : inner_(std::move(inner)), perReport_(perReport), reports_(reports), inLink_(inLink) {}

  bool writeReport(const kr::platform::HidReport& report, std::size_t& transferred) override {
    const auto start = Clock::now();
    const bool ok = inner_->writeReport(report, transferred);
    finish(start);
    return ok;
  }
  bool readReport(kr::platform::HidReport& report, std::size_t& transferred, int timeoutMs) override {
    const auto start = Clock::now();
    const bool ok = inner_->readReport(report, transferred, timeoutMs);
    finish(start);
    return ok;
  }

 private:
  void finish(Clock::time_point start) {
    ++reports_;
    const auto end = start + perReport_;
    auto now = Clock::now();
    while (now < end) now = Clock::now();
    inLink_ += now - start;
  }

  std::unique_ptr<kr::platform::HidConnection> inner_;
  Clock::duration perReport_;
  std::uint64_t& reports_;
  Clock::duration& inLink_;
};

class TimedBackend final : public kr::platform::HidBackend {
 public:
  TimedBackend(kr::sim::SimHidDevice& device, Clock::duration perReport) : perReport_(perReport) {
    sim_.add(device);
    previous_ = kr::platform::replaceHidBackend(this);
  }
  ~TimedBackend() override { kr::platform::replaceHidBackend(previous_); }

  std::vector<kr::platform::HidInterface> listInterfaces() override { return sim_.listInterfaces(); }
  std::unique_ptr<kr::platform::HidConnection> open(std::u16string_view path) override {
    auto inner = sim_.open(path);
    if (!inner) return nullptr;
    return std::make_unique<TimedConnection>(std::move(inner), perReport_, reports, inLink);
  }

  std::uint64_t reports = 0;
  Clock::duration inLink{};  // wall time spent inside report transfers, device work included

 private:
  kr::sim::SimHidBackend sim_;
  kr::platform::HidBackend* previous_ = nullptr;
  Clock::duration perReport_;
};

// Takes the run's progress as a front end would, and keeps the last bar position.
class ProgressSink : public kr::ui::UpdateEvents {
 public:
  void onProgress(const kr::ui::ProgressEvent& event) override { position = event.value; }
  int position = 0;
};

// A package that fills most of the 8 MiB: 2 MiB voice, about 4.4 MiB of camera data.
const std::filesystem::path& packageFile() {
  static const std::filesystem::path path = [] {
    kr::test::SampleOptions options;
    options.records = 380000;
    options.voiceSize = 2u << 20;
    const auto built = kr::package::buildPackage(kr::test::samplePackage(options));
    auto file = std::filesystem::temp_directory_path() / "bench_update_run.dkr";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(built.bytes.data()),
               static_cast<std::streamsize>(built.bytes.size()));
    return file;
  }();
  return path;
}

// One whole run into a blank device: connect, then the button's run.
struct RunFigures {
  std::uint64_t reports = 0;
  double inLinkSeconds = 0;
  std::uint32_t usedEnd = 0;
};

bool updateOnce(Clock::duration perReport, RunFigures& figures) {
  kr::sim::SimHidDevice device;
  TimedBackend backend(device, perReport);
  ProgressSink progress;
  kr::ui::UpdateRequest request;
  request.packagePath = packageFile().u16string();
  kr::ui::Updater updater;
  bool ok = updater.connectNamed(device.options().path.c_str());
  if (ok) {
    ok = updater.update(request, &progress).succeeded;
    figures.usedEnd = updater.machine()->mainSetting.usedEnd;
  }
  figures.reports = backend.reports;
  figures.inLinkSeconds = std::chrono::duration<double>(backend.inLink).count();
  return ok;
}

void runUpdate(benchmark::State& state, Clock::duration perReport) {
  packageFile();
  KR_Log_sink.store(nullptr);  // the run's trace lines would only clutter the report
  RunFigures figures;
  double seconds = 0;
  double toolSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!updateOnce(perReport, figures)) {
      state.SkipWithError("the update did not succeed");
      return;
    }
    const double run = std::chrono::duration<double>(Clock::now() - start).count();
    seconds += run;
    toolSeconds += run - figures.inLinkSeconds;
  }
  const double runs = static_cast<double>(state.iterations());
  const double linkSeconds =
      static_cast<double>(figures.reports) * std::chrono::duration<double>(perReport).count();
  state.counters["reports"] = static_cast<double>(figures.reports);
  state.counters["flash_used_MiB"] = figures.usedEnd / 1048576.0;
  state.counters["total_s"] = seconds / runs;
  state.counters["tool_s"] = toolSeconds / runs;  // outside the report transfers
  if (perReport.count() != 0) {
    // total over the link time alone; a busy machine that preempts the transfers adds to it.
    state.counters["link_s"] = linkSeconds;
    state.counters["total_over_link_pct"] = (seconds / runs - linkSeconds) / linkSeconds * 100.0;
    state.counters["tool_share_pct"] = toolSeconds / runs / linkSeconds * 100.0;
  }
}

void LinkModel125us(benchmark::State& state) {
  runUpdate(state, std::chrono::microseconds(125));
}
void NoLinkDelay(benchmark::State& state) {
  runUpdate(state, Clock::duration::zero());
}

BENCHMARK(LinkModel125us)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(NoLinkDelay)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Keeps the counters of each run (the median one with repetitions).
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (!kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        continue;
      for (const auto& [name, counter] : r.counters)
        counters[r.run_name.function_name + "." + name] = counter;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double counter(const std::string& name) const {
    const auto it = counters.find(name);
    return it == counters.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> counters;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  kr::bench::reportGoal({"update run, the tool's time outside the 125 us link / the link's",
                         reporter.counter("LinkModel125us.tool_s"), reporter.counter("LinkModel125us.link_s"),
                         "s", kr::bench::Bound::atMost, 0.01});
  benchmark::Shutdown();
  return 0;
}
