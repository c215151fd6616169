// The flash image file of a simulated device on the command line. An existing image gives the
// device its capacity (its size: a whole number of 4096-byte sectors from 1 MiB to 64 MiB) and
// its contents; a missing one stands for a blank 8 MiB device. An image is saved whole, at the
// device's capacity, so that a failed save leaves the previous image as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/hid_device.h"

namespace kr::cli {

class SimFlashImage {
 public:
  // The image at `name`, or nothing with a message on stderr (naming the command) when the name
  // or the file cannot serve as one: not a regular file, unreadable, or of a size no device has.
  static std::optional<SimFlashImage> open(const char* command, const std::string& name);

  // The capacity of the device the image stands for.
  std::uint32_t capacity() const { return capacity_; }
  // Fills the device's flash from the image (nothing to do for a missing one); false with a
  // message when the file cannot be read whole.
  bool load(sim::SimHidDevice& device) const;
  // Replaces the image with the device's flash; false with a message, the old image untouched.
  bool save(const sim::SimHidDevice& device) const;

 private:
  SimFlashImage(const char* command, std::string name, std::u16string path, std::uint32_t capacity,
                bool exists)
      : command_(command),
        name_(std::move(name)),
        path_(std::move(path)),
        capacity_(capacity),
        exists_(exists) {}

  const char* command_;
  std::string name_;
  std::u16string path_;
  std::uint32_t capacity_;
  bool exists_;
};

}  // namespace kr::cli
