// A disk device named on the command line (--disk ROOT [--vendor TEXT]): its root counts as a
// removable volume while it exists, with the vendor text given (for a folder or an image mounted
// by hand) or else the one its disk reports. The whole run sees that one volume: the scan, the
// classification, the presence check and the waits all use the same root and text.
#pragma once

#include <optional>
#include <string>

#include "platform/removable.h"

namespace kr::cli {

class GivenDisk final : public kr::platform::RemovableBackend {
 public:
  GivenDisk(std::u16string root, std::optional<std::string> vendor);
  ~GivenDisk() override;
  GivenDisk(const GivenDisk&) = delete;
  GivenDisk& operator=(const GivenDisk&) = delete;

  std::vector<kr::platform::RemovableVolume> listVolumes() override;
  bool isRemovableRoot(std::u16string_view root) override;
  std::optional<std::string> vendorText(std::u16string_view root) override;
  bool eject(std::u16string_view root) override;

 private:
  bool isOurs(std::u16string_view root) const;

  std::u16string root_;
  std::optional<std::string> vendor_;
  kr::platform::RemovableBackend& system_;
  kr::platform::RemovableBackend* previous_;
};

}  // namespace kr::cli
