// The disk device of a command: `--disk ROOT [--vendor TEXT]` (a mounted removable disk, or a
// folder standing as one), or `--simulate-disk VENDOR` with its flash in `--sim-flash FILE`. Set
// up for the command's lifetime, connected through the front object's disk scan as the window
// connects disks, and the simulated flash saved back at the end.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/device_options/given_disk.h"
#include "sim/disk_device.h"
#include "sim/hid_device.h"
#include "sim/removable_backend.h"
#include "ui/updater.h"

namespace kr::cli {

struct DiskOptions {
  std::string root;
  std::string vendor;
  std::string simulatedVendor;
};

// Adds --disk, --vendor and --simulate-disk; the simulated disk takes the command's --sim-flash.
// Returns the options that name a disk, so that the command can set what excludes them.
std::pair<CLI::Option*, CLI::Option*> addDiskOptions(CLI::App& command, DiskOptions& options,
                                                     CLI::Option* simFlash);

class DiskSetup {
 public:
  // `reportMicroseconds`: the pace of the HID link of a simulated disk-mode device once it has
  // switched to HID mode.
  DiskSetup(const DiskOptions& options, std::string simFlash, std::uint32_t reportMicroseconds);
  ~DiskSetup();
  DiskSetup(const DiskSetup&) = delete;
  DiskSetup& operator=(const DiskSetup&) = delete;

  bool named() const { return given_ != nullptr || device_ != nullptr; }
  // False with the reason when the disk cannot be used (a missing root, a simulated disk that
  // cannot be mounted or whose image cannot be read).
  bool ready(std::string& why) const;
  // Scans the disk; a switched disk-mode device is looked for as a HID device once it is back.
  bool connect(kr::ui::Updater& updater, std::string& why);
  // Saves the simulated flash; true when there is none to save.
  bool save(std::string& why) const;

 private:
  std::string simFlash_;
  std::string problem_;
  std::unique_ptr<GivenDisk> given_;
  std::unique_ptr<kr::sim::SimHidBackend> hid_;
  std::unique_ptr<kr::sim::SimDiskDevice> device_;
  std::unique_ptr<kr::sim::SimRemovableBackend> volumes_;
};

}  // namespace kr::cli
