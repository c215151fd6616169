// Removable drives on Windows: the drive letters whose drive holds removable media, or whose
// disk sits on USB, asked afresh on every call so that a drive plugged in a moment ago is seen
// and a vanished one is not.
#include "platform/removable.h"

#include <atomic>
#include <vector>

#include "platform/windows/removable_lookup.h"
#include "platform/windows/wide.h"

// After windows.h.
#include <winioctl.h>

namespace kr::platform {
namespace {

namespace lookup = windows_removable;
using windows::Handle;

// The volume's device ("\\.\E:"), opened for the storage queries only (no access to the data).
Handle openVolume(const std::u16string& root, DWORD access) {
  const std::wstring device = L"\\\\.\\" + windows::wide(root.substr(0, 2));
  return Handle(CreateFileW(device.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
}

std::optional<lookup::StorageFacts> storageFacts(const std::u16string& root) {
  Handle volume = openVolume(root, 0);
  if (!volume.valid()) return std::nullopt;
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<std::uint8_t> answer(1024);
  DWORD returned = 0;
  if (!DeviceIoControl(volume.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                       static_cast<DWORD>(answer.size()), &returned, nullptr))
    return std::nullopt;
  answer.resize(returned);
  return lookup::decodeStorageDescriptor(answer);
}

std::vector<std::u16string> driveRoots() {
  std::vector<wchar_t> buffer(512);
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length > buffer.size()) return {};
  return lookup::splitDriveStrings(windows::fromWide(std::wstring_view(buffer.data(), length)));
}

bool removable(const std::u16string& root) {
  const UINT type = GetDriveTypeW(windows::wide(root).c_str());
  if (type == DRIVE_REMOVABLE) return true;
  return type == DRIVE_FIXED && lookup::countsAsRemovable(type, storageFacts(root));
}

class SystemRemovableBackend final : public RemovableBackend {
 public:
  std::vector<RemovableVolume> listVolumes() override {
    std::vector<RemovableVolume> volumes;
    for (const std::u16string& root : driveRoots()) {
      if (removable(root)) volumes.push_back({root});
    }
    return volumes;
  }

  bool isRemovableRoot(std::u16string_view root) override {
    const auto drive = lookup::driveRootOf(root);
    return drive && removable(*drive);
  }

  std::optional<std::string> vendorText(std::u16string_view root) override {
    const auto drive = lookup::driveRootOf(root);
    if (!drive || !removable(*drive)) return std::nullopt;
    const auto facts = storageFacts(*drive);
    if (!facts) return std::nullopt;
    return facts->vendor;
  }

  // The volume stays as it is: the device takes the request as its signal, and the mode-switch
  // file is written into the same root right after.
  bool eject(std::u16string_view root) override {
    const auto drive = lookup::driveRootOf(root);
    if (!drive) return false;
    Handle volume = openVolume(*drive, GENERIC_READ);
    if (!volume.valid()) return false;
    DWORD returned = 0;
    return DeviceIoControl(volume.get(), IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned,
                           nullptr) != 0;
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
