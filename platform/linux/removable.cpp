// Removable drives on Linux. The system backend is filled in with the udev/sysfs/mount-table
// lookups; until then it knows no removable volume, so the scan finds nothing.
#include "platform/removable.h"

#include <atomic>

namespace kr::platform {
namespace {

class SystemRemovableBackend final : public RemovableBackend {
 public:
  std::vector<RemovableVolume> listVolumes() override { return {}; }
  bool isRemovableRoot(std::u16string_view) override { return false; }
  std::optional<std::string> vendorText(std::u16string_view) override { return std::nullopt; }
  bool eject(std::u16string_view) override { return false; }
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
