// Stands in for the system's removable drives while it exists: lists the mounted simulated disk
// devices added to it, tells their vendor texts and passes eject requests to them, and nothing
// else. Installed in place of the current backend for its lifetime.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/removable.h"
#include "sim/disk_device.h"

namespace kr::sim {

class SimRemovableBackend final : public platform::RemovableBackend {
 public:
  SimRemovableBackend();
  ~SimRemovableBackend() override;
  SimRemovableBackend(const SimRemovableBackend&) = delete;
  SimRemovableBackend& operator=(const SimRemovableBackend&) = delete;

  // The device must outlive its place here (or be removed first).
  void add(SimDiskDevice& device);
  void remove(SimDiskDevice& device);

  // The devices that are present, in the order they were added.
  std::vector<platform::RemovableVolume> listVolumes() override;
  // Roots match with or without a trailing separator.
  bool isRemovableRoot(std::u16string_view root) override;
  std::optional<std::string> vendorText(std::u16string_view root) override;
  bool eject(std::u16string_view root) override;

 private:
  SimDiskDevice* presentAt(std::u16string_view root);

  std::mutex mutex_;
  std::vector<SimDiskDevice*> devices_;
  platform::RemovableBackend* previous_;
};

}  // namespace kr::sim
