#include "app/device_options/disk_choice.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "device/disk_scan.h"
#include "package/program_entry.h"
#include "platform/environment.h"
#include "platform/path.h"
#include "sim/download_port.h"

namespace kr::cli {
namespace {

constexpr std::uint32_t kLayoutKindAc690x = 2;
constexpr std::uint32_t kLayoutKindBr25 = 4;
constexpr std::uint32_t kLayoutKindWl82 = 5;
// Room for a whole sample package behind the WL82 data start (0x488000).
constexpr std::uint32_t kSimulatedDiskCapacity = 16u << 20;

char vendorChar(const std::string& vendor, std::size_t i) {
  return i < vendor.size() ? vendor[i] : '\0';
}

// A new simulated frame device carries the record of its chip family, as a device from the
// factory does: model code, variant and number as its vendor text names them (an AC690X device
// names none: "AC69"), its layout kind, and the sector places of the simulator.
MainSetting factoryRecord(const std::string& vendor) {
  MainSetting r{};
  const int kind = KR_Disk_kindOf(vendor.c_str(), nullptr);
  if (kind == KR_DISK_KIND_BR25 || kind == KR_DISK_KIND_WL82) {
    const std::string code = {'C', 'B', vendorChar(vendor, 4), vendorChar(vendor, 5)};
    r.modelCode = kr::package::modelCodeWord(code);
    r.modelVariant = static_cast<std::uint32_t>(vendorChar(vendor, 6) - '0');
    r.modelNumber = static_cast<std::uint32_t>(vendorChar(vendor, 7) - '0');
    r.layoutKind = kind == KR_DISK_KIND_BR25 ? kLayoutKindBr25 : kLayoutKindWl82;
  } else {
    r.modelCode = kr::package::modelCodeWord("AC69");
    r.layoutKind = kLayoutKindAc690x;
  }
  return r;
}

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
  if (!imageExists) o.record = factoryRecord(options.simulatedVendor);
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
    if (updater.findHid()) break;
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
