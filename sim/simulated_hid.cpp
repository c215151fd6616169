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

}  // namespace

SimulatedHid::SimulatedHid(const Options& options)
    : options_(options),
      image_(platform::fromNativePath(options.flashImage)),
      exists_(imageExists(options.flashImage)),
      device_(deviceOptions(options)) {
  if (exists_) loaded_ = device_.loadImage(image_);
  backend_.add(device_);
}

bool SimulatedHid::save() const {
  if (options_.flashImage.empty()) return true;
  return usable() && device_.saveImage(image_);
}

SimHidDevice::Options SimulatedHid::deviceOptions(const Options& options) {
  SimHidDevice::Options o;
  o.bootVersion = options.bootVersion;
  return o;
}

}  // namespace kr::sim
