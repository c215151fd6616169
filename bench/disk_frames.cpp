// Frames per second through "temp.bin" on a mounted file system, the tool beside plain system
// calls, in turns within one run: KR_MachineDisk_writeRegion sends a 256 KiB region (a start
// frame, data frames of 510 bytes, an end frame), every frame written through to the medium
// and "temp.bin" opened afresh with truncation once more than 20480 data bytes went in; the raw
// side makes the same number of 512-byte writes with O_SYNC and the same reopens into the same
// file system. At the end: the file systems used, both rates and the ratio tool/raw of frames
// per second (the median over the iterations).
//
// Two file systems: a tmpfs, where a write costs least and so the tool's own work shows most
// (goal: at least 0.95), and, for information, an exFAT image on a loop device through
// exfat-fuse as on the devices' disks, where the medium hides the tool's work. Mounting either
// needs root; without it the tmpfs measurement goes to the temporary folder, and the output says
// so.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device/machine.h"
#include "disk/link.h"
#include "disk/session.h"
#include "foundation/log.h"
#include "goal_table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRegionLength = 256u << 10;
constexpr std::uint32_t kRegionAddress = 0x9B000;

// The frame schedule of one region: how many frames it takes and after which data frames the
// writer opens "temp.bin" afresh.
struct FrameSchedule {
  std::size_t frames = 2;
  std::vector<bool> reopenAfter;  // by data frame
};

FrameSchedule scheduleOf(std::uint32_t length) {
  FrameSchedule s;
  std::size_t sinceOpen = 0;
  for (std::uint32_t left = length; left != 0;) {
    const std::size_t piece = std::min<std::size_t>(left, KR_DISK_FRAME_DATA_MAX);
    left -= static_cast<std::uint32_t>(piece);
    sinceOpen += piece;
    const bool reopen = sinceOpen > KR_DISK_FRAME_FILE_LIMIT;
    if (reopen) sinceOpen = 0;
    s.reopenAfter.push_back(reopen);
    ++s.frames;
  }
  return s;
}

const FrameSchedule& schedule() {
  static const FrameSchedule s = scheduleOf(kRegionLength);
  return s;
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string shellQuoted(const std::string& text) {
  std::string q = "'";
  q += text;
  q += "'";
  return q;
}

enum class VolumeKind { tmpfs, exfat };

// The file system the frames go to, mounted for the run and released at its end.
class BenchVolume {
 public:
  explicit BenchVolume(VolumeKind kind) {
    std::string base = (fs::temp_directory_path() / "veltrix-bench-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
      description_ = "none: no scratch folder could be made";
      return;
    }
    base_ = base;
    mountPoint_ = base_ / "mnt";
    fs::create_directory(mountPoint_);
    std::string whyNot;
    if (kind == VolumeKind::exfat) {
      if (!mountExfat(whyNot)) description_ = "none: " + whyNot;
      return;
    }
    if (mountTmpfs(whyNot)) {
      description_ = "tmpfs";
      return;
    }
    root_ = base_;
    description_ = "the temporary folder " + base_.string() + " (no tmpfs: " + whyNot + ")";
  }
  ~BenchVolume() {
    if (mounted_ && ::umount(mountPoint_.c_str()) != 0) ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (!loop_.empty()) run("losetup -d " + shellQuoted(loop_));
    std::error_code ignored;
    if (!base_.empty()) fs::remove_all(base_, ignored);
  }
  BenchVolume(const BenchVolume&) = delete;
  BenchVolume& operator=(const BenchVolume&) = delete;

  bool ready() const { return !root_.empty(); }
  const fs::path& root() const { return root_; }
  const std::string& description() const { return description_; }

 private:
  bool mountExfat(std::string& whyNot) {
    if (::geteuid() != 0) {
      whyNot = "loop devices and mounts need root";
      return false;
    }
    for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) {
      if (!run(std::string("command -v ") + tool)) {
        whyNot = std::string(tool) + " is not installed (scripts/setup installs it)";
        return false;
      }
    }
    const fs::path image = base_ / "disk.img";
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, 32u << 20);
    loop_ = output("losetup -f --show " + shellQuoted(image.string()));
    if (loop_.empty()) {
      whyNot = "no loop device could be attached";
      return false;
    }
    if (!run("mkfs.exfat " + shellQuoted(loop_)) ||
        !run("mount.exfat-fuse " + shellQuoted(loop_) + " " + shellQuoted(mountPoint_.string()))) {
      whyNot = "exfat-fuse could not mount " + loop_;
      return false;
    }
    mounted_ = true;
    root_ = mountPoint_;
    description_ = "exFAT on " + loop_ + " (exfat-fuse)";
    return true;
  }

  bool mountTmpfs(std::string& whyNot) {
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=16m") != 0) {
      whyNot = "a tmpfs cannot be mounted here (needs root)";
      return false;
    }
    mounted_ = true;
    root_ = mountPoint_;
    return true;
  }

  fs::path base_;
  fs::path mountPoint_;
  fs::path root_;
  std::string loop_;
  std::string description_;
  bool mounted_ = false;
};

BenchVolume& volume(VolumeKind kind) {
  static BenchVolume tmpfs(VolumeKind::tmpfs);
  if (kind == VolumeKind::tmpfs) return tmpfs;
  static BenchVolume exfat(VolumeKind::exfat);
  return exfat;
}

// A disk session on the volume's root, opened as the tool opens a frame device.
class FrameDevice {
 public:
  explicit FrameDevice(const fs::path& root) : machine_(KR_Machine_new()) {
    const std::string blank(KR_SECTOR_SIZE, '\xFF');
    for (const char* name : {"main.dat", "apn.dat", "set.dat"})
      std::ofstream(root / name, std::ios::binary) << blank;
    session_ = machine_ != nullptr ? KR_MachineDisk_new(machine_) : nullptr;
    opened_ =
        session_ != nullptr && KR_MachineDisk_open(session_, u"JL  DEVI", root.u16string().c_str()) == 1;
  }
  ~FrameDevice() {
    KR_MachineDisk_free(session_);
    KR_Machine_free(machine_);
  }
  FrameDevice(const FrameDevice&) = delete;
  FrameDevice& operator=(const FrameDevice&) = delete;

  bool opened() const { return opened_; }
  MachineDisk* session() const { return session_; }

 private:
  Machine* machine_;
  MachineDisk* session_ = nullptr;
  bool opened_ = false;
};

std::vector<std::uint8_t> regionData() {
  std::vector<std::uint8_t> data(kRegionLength);
  std::uint32_t state = 20240229;
  for (auto& b : data) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  return data;
}

int openChannel(const fs::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0666);
}

bool writeFrame(int fd, const std::array<std::uint8_t, KR_DISK_FRAME_SIZE>& frame) {
  return ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
}

// The region's frames as plain synchronous writes: start, data frames with the reopens, end.
bool writeRawRegion(const fs::path& file, const std::array<std::uint8_t, KR_DISK_FRAME_SIZE>& frame) {
  int fd = openChannel(file);
  bool ok = fd >= 0 && writeFrame(fd, frame);
  for (const bool reopen : schedule().reopenAfter) {
    ok = ok && writeFrame(fd, frame);
    if (ok && reopen) {
      ::close(fd);
      fd = openChannel(file);
      ok = fd >= 0;
    }
  }
  ok = ok && writeFrame(fd, frame);
  if (fd >= 0) ::close(fd);
  return ok;
}

// A fresh file system is slow to take its first region (its daemon and the loop device's cache
// start cold): one region goes in untimed, so that neither side pays for it.
bool warmUp(BenchVolume& v) {
  if (!v.ready()) return false;
  const std::array<std::uint8_t, KR_DISK_FRAME_SIZE> frame{};
  return writeRawRegion(v.root() / "temp.bin", frame);
}

double secondsOf(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The middle of the values; the mean of the two middle ones for an even count.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each iteration sends the region both ways, the two taking turns to go first, so that a shared
// machine whose load changes during the run slows both alike. The ratio is the median of the
// iterations' ratios: a stall of the machine during one turn does not decide it.
void ToolBesideRaw(benchmark::State& state, VolumeKind kind) {
  BenchVolume& v = volume(kind);
  if (!v.ready()) return state.SkipWithError(("no file system to write to: " + v.description()).c_str());
  if (!warmUp(v)) return state.SkipWithError("the file system did not take a region");
  KR_Log_sink.store(nullptr);
  FrameDevice device(v.root());
  if (!device.opened()) return state.SkipWithError("the disk session could not be opened");
  const std::vector<std::uint8_t> data = regionData();
  const fs::path file = v.root() / "temp.bin";
  std::array<std::uint8_t, KR_DISK_FRAME_SIZE> frame{};
  std::copy_n(data.begin(), frame.size(), frame.begin());
  Clock::duration toolTotal{};
  Clock::duration rawTotal{};
  std::vector<double> ratios;
  bool toolFirst = true;
  for (auto _ : state) {
    Clock::duration tool{};
    Clock::duration raw{};
    for (const bool toolNow : {toolFirst, !toolFirst}) {
      const auto start = Clock::now();
      const bool ok = toolNow ? KR_MachineDisk_writeRegion(kRegionLength, device.session(), kRegionAddress,
                                                           data.data(), 0) == 1
                              : writeRawRegion(file, frame);
      (toolNow ? tool : raw) = Clock::now() - start;
      if (!ok) return state.SkipWithError(toolNow ? "a frame was not written" : "a raw write failed");
    }
    toolTotal += tool;
    rawTotal += raw;
    ratios.push_back(secondsOf(raw) / secondsOf(tool));
    toolFirst = !toolFirst;
  }
  const double frames = static_cast<double>(schedule().frames) * static_cast<double>(state.iterations());
  state.counters["tool_frames_per_s"] = frames / secondsOf(toolTotal);
  state.counters["raw_frames_per_s"] = frames / secondsOf(rawTotal);
  state.counters["tool_over_raw"] = median(ratios);
  state.SetLabel(v.description());
}

// Prints as usual and keeps the rates of each file system (the median run with repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (!kr::bench::standsForTheBenchmark(r.run_type == Run::RT_Aggregate, r.aggregate_name, r.repetitions))
        continue;
      for (const char* name : {"tool_frames_per_s", "raw_frames_per_s", "tool_over_raw"}) {
        const auto counter = r.counters.find(name);
        if (counter != r.counters.end()) values_[r.run_name.function_name + "." + name] = counter->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void reportGoals() const {
    std::printf("\na %u-byte region: %zu frames of %zu bytes\n", kRegionLength, schedule().frames,
                KR_DISK_FRAME_SIZE);
    for (const VolumeKind kind : {VolumeKind::tmpfs, VolumeKind::exfat}) {
      const std::string name = kind == VolumeKind::tmpfs ? "ToolBesideRaw/tmpfs" : "ToolBesideRaw/exfat";
      const double tool = value(name + ".tool_frames_per_s");
      const double raw = value(name + ".raw_frames_per_s");
      std::printf("%s: %s\n", name.c_str(), volume(kind).description().c_str());
      if (tool <= 0 || raw <= 0) continue;
      std::printf("  frames per second: tool %.0f, raw %.0f; tool/raw %.2f (median over the iterations)\n",
                  tool, raw, value(name + ".tool_over_raw"));
    }
    // The goal is the median of the iterations' ratios: its figures are the rates that ratio
    // stands for, the raw rate scaled by it.
    const double raw = value("ToolBesideRaw/tmpfs.raw_frames_per_s");
    const double ratio = value("ToolBesideRaw/tmpfs.tool_over_raw");
    kr::bench::reportGoal({"disk frames, tool / raw 512-byte synchronous writes (tmpfs)", raw * ratio, raw,
                           "frames/s", kr::bench::Bound::atLeast, 0.95});
  }

 private:
  double value(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> values_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("ToolBesideRaw/tmpfs", ToolBesideRaw, VolumeKind::tmpfs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(8.0);
  benchmark::RegisterBenchmark("ToolBesideRaw/exfat", ToolBesideRaw, VolumeKind::exfat)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(8.0);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.reportGoals();
  benchmark::Shutdown();
  return 0;
}
