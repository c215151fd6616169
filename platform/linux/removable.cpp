// Removable drives on Linux: udev's block devices whose disk has removable media or sits on USB,
// matched to the mount table. Every call looks afresh, so that a drive plugged in or mounted a
// moment ago is seen and a vanished one is not.
#include "platform/removable.h"

#include <atomic>

#include "platform/linux/removable_lookup.h"
#include "platform/path.h"

namespace kr::platform {
namespace {

namespace lookup = linux_removable;

struct SystemTables {
  std::vector<lookup::BlockDevice> devices;
  std::vector<lookup::MountEntry> mounts;
};

SystemTables currentTables() {
  return {lookup::listBlockDevices(), lookup::parseMountTable(lookup::readMountTable())};
}

std::optional<lookup::Volume> volumeAt(std::u16string_view root) {
  const SystemTables tables = currentTables();
  const std::vector<lookup::Volume> roots = lookup::volumeRoots(tables.devices, tables.mounts);
  const lookup::Volume* volume = lookup::findVolume(roots, toNativePath(root));
  if (volume == nullptr) return std::nullopt;
  return *volume;
}

class SystemRemovableBackend final : public RemovableBackend {
 public:
  std::vector<RemovableVolume> listVolumes() override {
    const SystemTables tables = currentTables();
    std::vector<RemovableVolume> volumes;
    for (const lookup::Volume& v : lookup::matchVolumes(tables.devices, tables.mounts))
      volumes.push_back({fromNativePath(v.root)});
    return volumes;
  }

  bool isRemovableRoot(std::u16string_view root) override { return volumeAt(root).has_value(); }

  std::optional<std::string> vendorText(std::u16string_view root) override {
    const std::optional<lookup::Volume> volume = volumeAt(root);
    if (!volume) return std::nullopt;
    return lookup::readVendor(volume->device.diskSysPath);
  }

  // The volume stays mounted: the device takes the request as its signal, and the mode-switch
  // file is written into the same root right after.
  bool eject(std::u16string_view root) override {
    const std::optional<lookup::Volume> volume = volumeAt(root);
    return volume && lookup::ejectDisk(volume->device.diskNode);
  }
};

std::atomic<RemovableBackend*> installed{nullptr};

RemovableBackend& systemBackend() {
  static SystemRemovableBackend backend;
  return backend;
}

}  // namespace

RemovableBackend& removableBackend() {
  RemovableBackend* b = installed.load();
  return b != nullptr ? *b : systemBackend();
}

RemovableBackend* replaceRemovableBackend(RemovableBackend* backend) {
  return installed.exchange(backend);
}

}  // namespace kr::platform
