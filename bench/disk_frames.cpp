// Frames per second through "temp.bin" on a real mounted file system, the tool beside plain
// system calls, in turns within one run: KR_MachineDisk_writeRegion sends a 256 KiB region (a
// start frame, data frames of 510 bytes, an end frame), every frame written through to the
// medium and "temp.bin" opened afresh with truncation once more than 20480 data bytes went in;
// the raw side makes the same number of 512-byte writes with O_SYNC and the same reopens into
// the same file system. At the end: the file system used, both rates and the ratio tool/raw of
// frames per second (the median over the iterations; goal: at least 0.9).
//
// The file system is an exFAT image on a loop device through exfat-fuse, as on the devices'
// disks, where root and loop devices can be had; else a tmpfs; else the temporary folder. The
// output says which, and why the others could not be used.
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

// The file system the frames go to, mounted for the run and released at its end.
class BenchVolume {
 public:
  BenchVolume() {
    std::string base = (fs::temp_directory_path() / "veltrix-bench-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
      description_ = "none: no scratch folder could be made";
      return;
    }
    base_ = base;
    mountPoint_ = base_ / "mnt";
    fs::create_directory(mountPoint_);
    std::string whyNotExfat;
    std::string whyNotTmpfs;
    if (mountExfat(whyNotExfat)) return;
    if (mountTmpfs(whyNotTmpfs)) {
      description_ = "tmpfs (no exFAT: " + whyNotExfat + ")";
      return;
    }
    root_ = base_;
    description_ = "the temporary folder " + base_.string() + " (no exFAT: " + whyNotExfat +
                   "; no tmpfs: " + whyNotTmpfs + ")";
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

BenchVolume& volume() {
  static BenchVolume v;
  return v;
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
bool warmUp() {
  if (!volume().ready()) return false;
  const std::array<std::uint8_t, KR_DISK_FRAME_SIZE> frame{};
  return writeRawRegion(volume().root() / "temp.bin", frame);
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
void ToolBesideRaw(benchmark::State& state) {
  if (!volume().ready()) return state.SkipWithError("no file system to write to");
  KR_Log_sink.store(nullptr);
  FrameDevice device(volume().root());
  if (!device.opened()) return state.SkipWithError("the disk session could not be opened");
  const std::vector<std::uint8_t> data = regionData();
  const fs::path file = volume().root() / "temp.bin";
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
}

BENCHMARK(ToolBesideRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8.0);

// Prints as usual and keeps the rates of the run (the median one with repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const bool plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (!plain && !median) continue;
      for (const char* name : {"tool_frames_per_s", "raw_frames_per_s", "tool_over_raw"}) {
        const auto counter = r.counters.find(name);
        if (counter != r.counters.end()) values_[name] = counter->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatio() const {
    std::printf("\nfile system: %s\n", volume().description().c_str());
    const double tool = value("tool_frames_per_s");
    const double raw = value("raw_frames_per_s");
    if (tool <= 0 || raw <= 0) return;
    std::printf("a %u-byte region: %zu frames of %zu bytes\n", kRegionLength, schedule().frames,
                KR_DISK_FRAME_SIZE);
    std::printf("frames per second: tool %.0f, raw %.0f\n", tool, raw);
    std::printf("tool/raw = %.2f  (median over the iterations; goal >= 0.90)\n", value("tool_over_raw"));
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
  std::printf("file system: %s\n", volume().description().c_str());
  if (!warmUp()) std::printf("the file system did not take a region before the measurements\n");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  benchmark::Shutdown();
  return 0;
}
