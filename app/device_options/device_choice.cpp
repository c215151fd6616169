#include "app/device_options/device_choice.h"

#include "app/device_options/path_arguments.h"
#include "platform/hid.h"

namespace kr::cli {
namespace {

// A second per report is slower than any link; more would only look like a hang.
constexpr std::uint32_t kMaxReportMicroseconds = 1000000;

}  // namespace

bool DeviceOptions::named() const {
  return !device.empty() || simulate || !disk.root.empty() || !disk.simulatedVendor.empty();
}

void addDeviceOptions(CLI::App& command, DeviceOptions& options, SimFlashRule rule) {
  auto* device = command.add_option("--device", options.device, "the HID device node, opened without a scan");
  auto* simulate = command.add_flag("--simulate", options.simulate, "use the simulated HID device");
  auto* flash = command.add_option("--sim-flash", options.simFlash,
                                   "flash image of the simulated device (missing: a blank 8 MiB device)");
  command.add_option("--sim-boot-version", options.simBootVersion, "boot version of the simulated device")
      ->needs(simulate);
  command
      .add_option("--sim-report-us", options.simReportMicroseconds,
                  "microseconds that each report takes on a simulated device's HID link (default " +
                      std::to_string(kr::sim::kRealReportMicroseconds) + ", as a real one; 0: no pacing)")
      ->check(CLI::Range(std::uint32_t{0}, kMaxReportMicroseconds));
  simulate->excludes(device);
  if (rule == SimFlashRule::kRequired) simulate->needs(flash);
  const auto [disk, simulatedDisk] = addDiskOptions(command, options.disk, flash);
  disk->excludes(device)->excludes(simulate);
  simulatedDisk->excludes(device)->excludes(simulate);
}

std::optional<std::string> deviceOptionsProblem(const DeviceOptions& options) {
  if (!options.simFlash.empty() && !options.simulate && options.disk.simulatedVendor.empty())
    return "--sim-flash goes with --simulate or --simulate-disk.";
  if (options.simReportMicroseconds && !options.simulate && options.disk.simulatedVendor.empty())
    return "--sim-report-us goes with --simulate or --simulate-disk.";
  return std::nullopt;
}

DeviceChoice::DeviceChoice(const char* command, const DeviceOptions& options)
    : command_(command),
      options_(options),
      disk_(options.disk, options.simFlash, options.reportMicroseconds()) {
  if (!options.device.empty()) {
    checkDeviceNode();
    return;
  }
  if (!options.simulate) return;
  kr::sim::SimHidDevice::Options simOptions;
  simOptions.bootVersion = options.simBootVersion;
  simOptions.reportMicroseconds = options.reportMicroseconds();
  // The image gives the device its capacity; a missing one is a blank device.
  if (!options.simFlash.empty()) {
    image_ = SimFlashImage::open(command, options.simFlash);
    if (!image_) {
      imageUnusable_ = true;  // its message is printed already
      return;
    }
    simOptions.capacity = image_->capacity();
  }
  hid_ = std::make_unique<kr::sim::SimHidDevice>(simOptions);
  if (image_ && !image_->load(*hid_)) {
    imageUnusable_ = true;
    image_.reset();  // never saved over an image that could not be read
    return;
  }
  hidBackend_ = std::make_unique<kr::sim::SimHidBackend>();
  hidBackend_->add(*hid_);
}

DeviceChoice::~DeviceChoice() = default;

// A node is refused before anything is connected: only a HID interface that the tool can open is
// handed to the HID channel.
void DeviceChoice::checkDeviceNode() {
  const auto path = pathArgument(command_.c_str(), options_.device);
  if (!path) {
    nodeProblem_ = std::string();  // its message is printed already
    return;
  }
  if (const auto problem = kr::platform::hidNodeProblem(*path))
    nodeProblem_ = "The device " + printableName(options_.device) + " cannot be used: " + *problem + ".";
}

bool DeviceChoice::ready(std::string& why) const {
  if (imageUnusable_) {
    why.clear();
    return false;
  }
  if (nodeProblem_) {
    why = *nodeProblem_;
    return false;
  }
  return disk_.ready(why);
}

bool DeviceChoice::connect(kr::ui::Updater& updater, std::string& why) {
  if (disk_.named()) return disk_.connect(updater, why);
  if (!options_.device.empty()) {
    const auto path = pathArgument(command_.c_str(), options_.device);
    if (path && updater.connectNamed(path->c_str())) return true;
    why = "The device " + printableName(options_.device) + " did not answer.";
    return false;
  }
  if (updater.connectFirst()) return true;
  why = "No device connected.";
  return false;
}

bool DeviceChoice::save(std::string& why) const {
  if (hid_ != nullptr && image_ && !image_->save(*hid_)) {
    why.clear();  // the image's message is printed already
    return false;
  }
  return disk_.save(why);
}

}  // namespace kr::cli
