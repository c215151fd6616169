// The device of a program run, as its command line names it: a HID device node (`--device`), the
// simulated HID device (`--simulate [--sim-flash FILE] [--sim-boot-version N]`), or a disk
// device (`--disk ROOT [--vendor TEXT]`, `--simulate-disk VENDOR --sim-flash FILE`); none of them
// means the first device found. A simulated HID link is paced like a real one (`--sim-report-us
// N`, 125 microseconds per report unless given; 0 for tests that want speed). `veltrix-cli info`, `update`,
// `settings` and the window `veltrix` take the same options from here, and connect the device named in place
// of the scan.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/device_options/disk_choice.h"
#include "app/device_options/sim_flash_image.h"
#include "sim/hid_device.h"
#include "ui/updater.h"

namespace kr::cli {

struct DeviceOptions {
  std::string device;
  bool simulate = false;
  std::string simFlash;
  std::uint32_t simBootVersion = kr::sim::SimHidDevice::Options{}.bootVersion;
  // --sim-report-us: the time a simulated HID device takes per report; unset: a real link's.
  std::optional<std::uint32_t> simReportMicroseconds;
  DiskOptions disk;

  // Whether the options name a device (otherwise the first one found is taken).
  bool named() const;
  std::uint32_t reportMicroseconds() const {
    return simReportMicroseconds.value_or(kr::sim::kRealReportMicroseconds);
  }
};

enum class SimFlashRule { kOptional, kRequired };

// Adds the device options to `command`; with kRequired, --simulate needs --sim-flash.
void addDeviceOptions(CLI::App& command, DeviceOptions& options, SimFlashRule rule = SimFlashRule::kOptional);
// What is wrong with a combination that the parser cannot tell, or nothing.
std::optional<std::string> deviceOptionsProblem(const DeviceOptions& options);

class DeviceChoice {
 public:
  // `command` names the program or command in messages.
  DeviceChoice(const char* command, const DeviceOptions& options);
  ~DeviceChoice();
  DeviceChoice(const DeviceChoice&) = delete;
  DeviceChoice& operator=(const DeviceChoice&) = delete;

  // False with the reason (possibly empty when a message was printed already) when the device
  // named cannot be set up: a node that is no HID interface the tool can open, a flash image
  // that cannot be read, a disk that cannot be used.
  bool ready(std::string& why) const;
  bool named() const { return options_.named(); }
  // The simulated HID device, when --simulate was given.
  kr::sim::SimHidDevice* simulatedHid() { return hid_.get(); }

  // Connects the device named, or the first one found: true when one is connected.
  bool connect(kr::ui::Updater& updater, std::string& why);
  // Saves a simulated device's flash into its image; true when there is none to save.
  bool save(std::string& why) const;

 private:
  void checkDeviceNode();

  std::string command_;
  DeviceOptions options_;
  std::optional<std::string> nodeProblem_;  // why the node named cannot be used
  bool imageUnusable_ = false;
  std::optional<SimFlashImage> image_;
  std::unique_ptr<kr::sim::SimHidDevice> hid_;
  std::unique_ptr<kr::sim::SimHidBackend> hidBackend_;
  DiskSetup disk_;
};

}  // namespace kr::cli
