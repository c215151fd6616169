// Removable drives of the operating system: the mounted removable volumes with their roots, the
// vendor identification of the disk behind a volume, and the eject request.
//
// Everything above goes through the active RemovableBackend. The system's backend is the
// default; a simulated disk device installs its own backend with replaceRemovableBackend(), so
// that the code above cannot tell it from a real drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::platform {

struct RemovableVolume {
  std::u16string root;  // the folder the volume is mounted at
};

class RemovableBackend {
 public:
  virtual ~RemovableBackend() = default;
  // The mounted removable volumes (removable media or disks on USB), in a stable order.
  virtual std::vector<RemovableVolume> listVolumes() = 0;
  // Whether `root` is the mount root of a removable volume.
  virtual bool isRemovableRoot(std::u16string_view root) = 0;
  // The SCSI vendor identification of the disk behind the volume mounted at `root`: the bytes of
  // the INQUIRY vendor field as the disk reports them (up to 8, unchanged); nullopt when there is
  // no such volume or its disk tells none.
  virtual std::optional<std::string> vendorText(std::u16string_view root) = 0;
  // Asks the disk behind the volume to eject its medium; false when the request failed.
  virtual bool eject(std::u16string_view root) = 0;
};

// The backend in use: the system's unless another one was installed.
RemovableBackend& removableBackend();
// Installs `backend` in place of the current one (null: back to the system's); returns the
// backend that was installed before, or null when that was the system's.
RemovableBackend* replaceRemovableBackend(RemovableBackend* backend);

}  // namespace kr::platform
