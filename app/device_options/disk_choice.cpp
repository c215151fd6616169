#include "app/device_options/disk_choice.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/path.h"
#include "sim/download_port.h"

namespace kr::cli {
namespace {

// Room for a whole sample package behind the WL82 data start (0x488000).
constexpr std::uint32_t kSimulatedDiskCapacity = 16u << 20;

std::u16string nativePath(const std::string& path) {
  return kr::platform::fromNativePath(path);
}

}  // namespace

std::pair<CLI::Option*, CLI::Option*> addDiskOptions(CLI::App& command, DiskOptions& options,
                                                     CLI::Option* simFlash) {
  CLI::Option* disk =
      command.add_option("--disk", options.root, "the root of a disk device (a mounted disk or folder)");
  CLI::Option* vendor = command.add_option(
      "--vendor", options.vendor,
      "the disk's vendor text, for a root whose disk tells none (a folder, a hand-mounted image)");
  CLI::Option* simulated =
      command.add_option("--simulate-disk", options.simulatedVendor,
                         "a simulated disk device with this vendor text (JL  DEVI, BR25...., WL82...., "
                         "koraltg), its flash in --sim-flash");
  vendor->needs(disk);
  simulated->needs(simFlash)->excludes(disk);
  return {disk, simulated};
}

DiskSetup::DiskSetup(const DiskOptions& options, std::string simFlash, std::uint32_t reportMicroseconds)
    : simFlash_(std::move(simFlash)) {
  if (!options.root.empty()) {
    std::optional<std::string> vendor;
    if (!options.vendor.empty()) vendor = options.vendor;
    given_ = std::make_unique<GivenDisk>(nativePath(options.root), vendor);
    if (!std::filesystem::is_directory(options.root))
      problem_ = "The disk root " + options.root + " is not a folder.";
    return;
  }
  if (options.simulatedVendor.empty()) return;
  hid_ = std::make_unique<kr::sim::SimHidBackend>();
  kr::sim::SimDiskDevice::Options o;
  o.vendorText = options.simulatedVendor;
  o.capacity = kSimulatedDiskCapacity;
  o.hid.reportMicroseconds = reportMicroseconds;
  const bool imageExists = std::filesystem::exists(simFlash_);
  // A new simulated frame device carries the record of its chip family, as a device from the
  // factory does.
  if (!imageExists) o.record = kr::sim::factoryRecord(options.simulatedVendor);
  device_ = std::make_unique<kr::sim::SimDiskDevice>(o, hid_.get());
  if (imageExists) {
    kr::sim::SimHidDevice* hid = device_->hidDevice();
    const bool loaded =
        hid != nullptr ? hid->loadImage(nativePath(simFlash_)) : device_->loadImage(nativePath(simFlash_));
    if (!loaded) problem_ = "Cannot read the flash image " + simFlash_ + ".";
  }
  volumes_ = std::make_unique<kr::sim::SimRemovableBackend>();
  std::string whyNot;
  if (problem_.empty() && !device_->mount(whyNot)) problem_ = "Cannot serve the simulated disk: " + whyNot;
  if (problem_.empty()) volumes_->add(*device_);
  // The stand-in flashing program delivers what it flashes to this device.
  if (problem_.empty()) {
    const std::u16string port = device_->root() + u"/" + kr::sim::download_port::portName();
    kr::platform::setEnvironmentValue(kr::sim::download_port::kPortVariable, port);
  }
}

DiskSetup::~DiskSetup() {
  if (volumes_ && device_) volumes_->remove(*device_);
  if (device_) device_->unmount();
}

bool DiskSetup::ready(std::string& why) const {
  why = problem_;
  return problem_.empty();
}

bool DiskSetup::connect(kr::ui::Updater& updater, std::string& why) {
  updater.scanDisks();
  // A disk-mode device was told to come back as a HID device: look for it a while later, as the
  // window does when the connect wait ends (or the HID device's arrival comes first).
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kr::ui::kConnectWaitMs);
  while (updater.connectPending() && !updater.connected() && std::chrono::steady_clock::now() < deadline) {
    if (updater.connectFirst()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (updater.connected()) return true;
  why = "The disk is not a device of this tool, or it did not answer.";
  return false;
}

bool DiskSetup::save(std::string& why) const {
  if (!device_) return true;
  const kr::sim::SimHidDevice* hid = device_->hidDevice();
  const bool saved =
      hid != nullptr ? hid->saveImage(nativePath(simFlash_)) : device_->saveImage(nativePath(simFlash_));
  if (!saved) why = "Cannot save the flash image " + simFlash_ + ".";
  return saved;
}

}  // namespace kr::cli
