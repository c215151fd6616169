// The simulated HID device that the programs offer with --simulate: one SimHidDevice in place of
// the system's HID layer while the object lives, its flash kept in an image file (loaded at the
// start, a missing file being a blank device, and saved back on request).
#pragma once

#include <cstdint>
#include <string>

#include "sim/hid_device.h"

namespace kr::sim {

class SimulatedHid {
 public:
  struct Options {
    std::string flashImage;  // native path; empty: the flash lives in memory only
    std::uint32_t bootVersion = SimHidDevice::Options{}.bootVersion;
  };

  explicit SimulatedHid(const Options& options);
  SimulatedHid(const SimulatedHid&) = delete;
  SimulatedHid& operator=(const SimulatedHid&) = delete;

  // False when an existing image could not be read: nothing may then be saved over it.
  bool usable() const { return loaded_ || !exists_; }
  // Writes the flash back to the image; true at once when there is no image file.
  bool save() const;
  const std::string& flashImage() const { return options_.flashImage; }
  SimHidDevice& device() { return device_; }

 private:
  static SimHidDevice::Options deviceOptions(const Options& options);

  Options options_;
  std::u16string image_;
  bool exists_;
  bool loaded_ = false;
  SimHidDevice device_;
  SimHidBackend backend_;
};

}  // namespace kr::sim
