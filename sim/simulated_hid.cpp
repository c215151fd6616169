#include "sim/simulated_hid.h"

#include <filesystem>
#include <system_error>

#include "platform/path.h"

namespace kr::sim {
namespace {

bool imageExists(const std::string& image) {
  std::error_code ignored;
  return !image.empty() && std::filesystem::exists(image, ignored);
}

// The size of an image that can stand for a device (whole sectors, 1 MiB to 64 MiB), or 0.
std::uint32_t deviceSizeOf(const std::string& image) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(image, error);
  const bool fits = !error && size >= (1u << 20) && size <= (64u << 20) && size % 4096 == 0;
  return fits ? static_cast<std::uint32_t>(size) : 0;
}

}  // namespace

SimulatedHid::SimulatedHid(const Options& options)
    : options_(options),
      image_(platform::fromNativePath(options.flashImage)),
      exists_(imageExists(options.flashImage)),
      device_(deviceOptions(options)) {
  // An image of a size no device has is never loaded, so it is never saved over either.
  if (exists_) loaded_ = deviceSizeOf(options.flashImage) != 0 && device_.loadImage(image_);
  backend_.add(device_);
}

bool SimulatedHid::save() const {
  if (options_.flashImage.empty()) return true;
  return usable() && device_.saveImage(image_);
}

SimHidDevice::Options SimulatedHid::deviceOptions(const Options& options) {
  SimHidDevice::Options o;
  o.bootVersion = options.bootVersion;
  // An existing image gives the device its capacity, so that it is saved back at its own size.
  if (imageExists(options.flashImage)) {
    if (const std::uint32_t size = deviceSizeOf(options.flashImage)) o.capacity = size;
  }
  return o;
}

}  // namespace kr::sim
