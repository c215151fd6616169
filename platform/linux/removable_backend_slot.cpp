// The active removable-drive backend, and a system backend that sees no drives: holds the place
// of the system's own backend until that one is built.
#include <atomic>

#include "platform/removable.h"

namespace kr::platform {
namespace {

class NoRemovableDrives final : public RemovableBackend {
 public:
  std::vector<RemovableVolume> listVolumes() override { return {}; }
  bool isRemovableRoot(std::u16string_view) override { return false; }
  std::optional<std::string> vendorText(std::u16string_view) override { return std::nullopt; }
  bool eject(std::u16string_view) override { return false; }
};

std::atomic<RemovableBackend*> installed{nullptr};

RemovableBackend& systemBackend() {
  static NoRemovableDrives backend;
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
