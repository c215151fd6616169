// JieLi flashing runs against simulated BR25 and AC690X devices and the stand-in flashing program
// (sim/standin/isd_download.cpp) under the Windows runner: a mounted simulated device listed
// among the removable drives, a Machine connected to it through the disk family, a container with
// the family's files and the stand-in, and the stand-in's scenario. The runs' waits are short.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/machine.h"
#include "device/plan.h"
#include "device/program_trust.h"
#include "disk/family.h"
#include "disk/jieli/runs.h"
#include "disk/session.h"
#include "file_tree.h"
#include "foundation/process.h"
#include "jieli_container.h"
#include "own_temp_folder.h"
#include "scratch_dir.h"
#include "sim/disk_device.h"
#include "sim/download_port.h"
#include "sim/removable_backend.h"

namespace kr::test {

enum class JlFamily { br25, ac690x };

inline const char* vendorOf(JlFamily family) {
  return family == JlFamily::br25 ? "BR25XY37" : "JL  DEVI";
}

inline std::vector<std::uint8_t> standInBytes() {
  const std::string bytes = readWhole(KR_ISD_STANDIN);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

inline std::vector<ContainerFile> familyFiles(JlFamily family) {
  return family == JlFamily::br25 ? br25Files() : ac690xFiles();
}

// The family's files with the stand-in as "isd_download.exe".
inline std::vector<std::uint8_t> flasherContainer(JlFamily family) {
  std::vector<ContainerFile> files = familyFiles(family);
  files.push_back({"isd_download.exe", standInBytes()});
  return containerOf(files);
}

// The short waits of the tests: the program's pause none, the rounds of the download-mode wait
// a few milliseconds each, the progress ticks frequent.
inline JlTimings shortTimings() {
  JlTimings t;
  t.br25TickMs = 5;
  t.ac690xTickMs = 5;
  t.leaveWaitMs = 2;
  t.stillThereMs = 1;
  t.programPauseMs = 0;
  return t;
}

// Messages for the user, as the window would show them.
class ToldMessages {
 public:
  ToldMessages() { KR_Process_setMessageSink(&record, this); }
  ~ToldMessages() { KR_Process_setMessageSink(nullptr, nullptr); }
  ToldMessages(const ToldMessages&) = delete;
  ToldMessages& operator=(const ToldMessages&) = delete;
  std::vector<std::u16string> texts() const {
    std::lock_guard hold(lock_);
    return texts_;
  }

 private:
  static void record(void* self, const char16_t* text) {
    auto* me = static_cast<ToldMessages*>(self);
    std::lock_guard hold(me->lock_);
    me->texts_.emplace_back(text);
  }
  mutable std::mutex lock_;
  std::vector<std::u16string> texts_;
};

// Counts the after-flashing events that runs raise on one Machine, as its owner gets them.
class FinishCalls {
 public:
  FinishCalls() = default;
  explicit FinishCalls(Machine* machine) { watch(machine); }
  FinishCalls(const FinishCalls&) = delete;
  FinishCalls& operator=(const FinishCalls&) = delete;
  void watch(Machine* machine) { KR_Machine_setEventHandler(machine, &record, this); }
  int count() const { return count_; }
  const UpdatePlan* lastPlan() const { return plan_; }

 private:
  static void record(void* self, int event, const UpdatePlan* plan) {
    auto* me = static_cast<FinishCalls*>(self);
    EXPECT_EQ(event, KR_MACHINE_EVENT_AFTER_FLASHING);
    ++me->count_;
    me->plan_ = plan;
  }
  std::atomic<int> count_{0};
  std::atomic<const UpdatePlan*> plan_{nullptr};
};

// One simulated device connected as the window connects it.
class JlDevice {
 public:
  explicit JlDevice(const char* vendor, bool fileDevice = false) : device_(optionsFor(vendor, fileDevice)) {}
  ~JlDevice() {
    if (machine_ != nullptr) KR_Machine_free(machine_);
    volumes_.remove(device_);
    device_.unmount();
  }
  JlDevice(const JlDevice&) = delete;
  JlDevice& operator=(const JlDevice&) = delete;

  // False with the reason when the device cannot be served (no FUSE here).
  bool start(std::string& whyNot) {
    if (!device_.mount(whyNot)) return false;
    volumes_.add(device_);
    machine_ = KR_Machine_new();
    KR_Machine_addFamily(machine_, KR_MachineDisk_family());
    finish_.watch(machine_);
    const std::string text = device_.vendorText();
    const std::u16string vendor(text.begin(), text.end());
    if (KR_Machine_connect(machine_, KR_MACHINE_KIND_DISK, nullptr, device_.root().c_str(), vendor.c_str()) ==
        0) {
      whyNot = "the simulated device did not connect";
      return false;
    }
    KR_Machine_setProgramConsent(machine_, &answer, this);
    KR_Progress_start(&machine_->progress, kProgressTotal);
    return true;
  }

  // Whether the user allows a program that no trust list names (yes unless told otherwise), and
  // the programs asked about.
  void setConsent(bool allow) { consent_ = allow; }
  std::vector<ProgramFacts> asked() const {
    std::lock_guard hold(lock_);
    return asked_;
  }

  sim::SimDiskDevice& sim() { return device_; }
  // The after-flashing events of the device's Machine.
  const FinishCalls& finish() const { return finish_; }
  Machine* machine() const { return machine_; }
  MachineDisk* session() const { return static_cast<MachineDisk*>(machine_->session); }
  std::uint32_t progress() const { return machine_->progress.position; }
  std::u16string port() const { return device_.root() + u"/" + sim::download_port::portName(); }

  static constexpr std::uint32_t kProgressTotal = 10'000'000;

 private:
  static sim::SimDiskDevice::Options optionsFor(const char* vendor, bool fileDevice) {
    sim::SimDiskDevice::Options o;
    o.vendorText = vendor;
    MainSetting record{};
    record.gpsVersion = 1700000000;
    o.record = record;
    if (fileDevice) {
      const std::vector<std::uint8_t> data = {1, 0, 0, 0, 2, 0, 0, 0};
      o.files =
          std::map<std::string, std::vector<std::uint8_t>>{{"upbuf.dat", std::vector<std::uint8_t>(5, 0xFF)},
                                                           {"set.dat", std::vector<std::uint8_t>(4096, 0)},
                                                           {"oled.dat", data},
                                                           {"voice.dat", data},
                                                           {"radar.dat", data},
                                                           {"data.dat", data}};
    }
    return o;
  }

  static int answer(void* self, const ProgramFacts* facts, int* remember) {
    auto* me = static_cast<JlDevice*>(self);
    std::lock_guard hold(me->lock_);
    me->asked_.push_back(*facts);
    *remember = 0;
    return me->consent_ ? 1 : 0;
  }

  sim::SimDiskDevice device_;
  sim::SimRemovableBackend volumes_;
  FinishCalls finish_;
  Machine* machine_ = nullptr;
  std::atomic<bool> consent_{true};
  mutable std::mutex lock_;
  std::vector<ProgramFacts> asked_;
};

// The stand-in's scenario for one test: the file that VELTRIX_ISD_SCENARIO names and the record
// of the program's starts.
class Scenario {
 public:
  Scenario(const std::string& lines, const std::u16string& port) {
    writeTree(dir_.file("scenario.txt"), lines + "\nrecord=" + dir_.file("starts.txt").string() + "\n");
    ::setenv("VELTRIX_ISD_SCENARIO", dir_.file("scenario.txt").c_str(), 1);
    const std::filesystem::path portPath(port);
    ::setenv(sim::download_port::kPortVariable, portPath.c_str(), 1);
    // The text viewer that shows a failed run's output: a stand-in that notes the path it got.
    writeTree(dir_.file("viewer"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.seen\"\n");
    std::filesystem::permissions(dir_.file("viewer"), std::filesystem::perms::owner_all);
    ::setenv("VELTRIX_TEXT_VIEWER", dir_.file("viewer").c_str(), 1);
  }
  ~Scenario() {
    ::unsetenv("VELTRIX_ISD_SCENARIO");
    ::unsetenv(sim::download_port::kPortVariable);
    ::unsetenv("VELTRIX_TEXT_VIEWER");
  }

  // What the text viewer was asked to show, one path per line.
  std::string shown() const { return readWhole(dir_.file("viewer.seen")); }
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // The command lines the program was started with, after its path, one per start.
  std::vector<std::string> starts() const {
    std::vector<std::string> lines;
    std::string line;
    for (char c : readWhole(dir_.file("starts.txt"))) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    return lines;
  }

 private:
  ScratchDir dir_;
};

inline std::string narrow(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; *p != 0; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

// Shortens the runs' waits for as long as it lives.
class ShortWaits {
 public:
  explicit ShortWaits(JlTimings timings = shortTimings()) { KR_Jl_setTimings(&timings); }
  ~ShortWaits() { KR_Jl_setTimings(nullptr); }
  ShortWaits(const ShortWaits&) = delete;
  ShortWaits& operator=(const ShortWaits&) = delete;
};

inline int runFamily(JlFamily family, const std::vector<std::uint8_t>& image, MachineDisk* session,
                     const UpdatePlan* plan, char16_t* logPath = nullptr) {
  const auto size = static_cast<std::uint32_t>(image.size());
  const std::uint8_t* data = image.empty() ? nullptr : image.data();
  return family == JlFamily::br25 ? KR_Jl_runBr25(size, session, plan, data, logPath)
                                  : KR_Jl_runAc690x(data, session, plan, size, logPath);
}

}  // namespace kr::test
