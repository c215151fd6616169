/*
 * Answers drive queries from a list of borrowed device pointers. Lookups by root share one search,
 * made under the mutex that guards the list. Destruction reinstates the previous backend, so
 * nested instances must end in reverse order.
 */
#include "sim/removable_backend.h"

#include <algorithm>

#include "platform/path.h"

namespace kr::sim {
namespace {

// Keeps at least one character: "/" stays "/", while "/media/a//" becomes "/media/a".
std::u16string_view withoutTrailingSeparators(std::u16string_view root) {
  while (root.size() > 1 && platform::isPathSeparator(root.back())) root.remove_suffix(1);
  return root;
}

}  // namespace

// previous_ is declared last, so the mutex and list exist before the platform gets this pointer.
SimRemovableBackend::SimRemovableBackend() : previous_(platform::replaceRemovableBackend(this)) {}

SimRemovableBackend::~SimRemovableBackend() {
  platform::replaceRemovableBackend(previous_);
}

void SimRemovableBackend::add(SimDiskDevice& device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(&device);
}

void SimRemovableBackend::remove(SimDiskDevice& device) {
  std::lock_guard lock(mutex_);
  std::erase(devices_, &device);
}

std::vector<platform::RemovableVolume> SimRemovableBackend::listVolumes() {
  std::lock_guard lock(mutex_);
  std::vector<platform::RemovableVolume> volumes;
  for (SimDiskDevice* d : devices_) {
    if (d->present()) volumes.push_back({d->root()});
  }
  return volumes;
}

// The caller must hold mutex_.
SimDiskDevice* SimRemovableBackend::presentAt(std::u16string_view root) {
  const std::u16string_view wanted = withoutTrailingSeparators(root);
  if (wanted.empty()) return nullptr;
  for (SimDiskDevice* d : devices_) {
    if (d->root() != wanted) continue;
    // Comes before the presence check, so looks at absent devices are noted too.
    d->noteLook();
    if (d->present()) return d;
  }
  return nullptr;
}

bool SimRemovableBackend::isRemovableRoot(std::u16string_view root) {
  std::lock_guard lock(mutex_);
  return presentAt(root) != nullptr;
}

std::optional<std::string> SimRemovableBackend::vendorText(std::u16string_view root) {
  std::lock_guard lock(mutex_);
  SimDiskDevice* d = presentAt(root);
  if (d == nullptr) return std::nullopt;
  return d->vendorText();
}

bool SimRemovableBackend::eject(std::u16string_view root) {
  SimDiskDevice* d = nullptr;
  {
    // Released before requestEject, which can then re-enter this backend without deadlock.
    std::lock_guard lock(mutex_);
    d = presentAt(root);
  }
  return d != nullptr && d->requestEject();
}

}  // namespace kr::sim
