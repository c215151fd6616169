#include "app/device_options/given_disk.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace kr::cli {
namespace {

std::u16string_view withoutTrailingSeparator(std::u16string_view path) {
  while (path.size() > 1 && kr::platform::isPathSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

GivenDisk::GivenDisk(std::u16string root, std::optional<std::string> vendor)
    : root_(withoutTrailingSeparator(root)),
      vendor_(std::move(vendor)),
      system_(kr::platform::removableBackend()),
      previous_(kr::platform::replaceRemovableBackend(this)) {}

GivenDisk::~GivenDisk() {
  kr::platform::replaceRemovableBackend(previous_);
}

bool GivenDisk::isOurs(std::u16string_view root) const {
  return withoutTrailingSeparator(root) == root_ && kr::platform::isFolder(root_);
}

std::vector<kr::platform::RemovableVolume> GivenDisk::listVolumes() {
  if (!kr::platform::isFolder(root_)) return {};
  return {kr::platform::RemovableVolume{root_}};
}

bool GivenDisk::isRemovableRoot(std::u16string_view root) {
  return isOurs(root);
}

std::optional<std::string> GivenDisk::vendorText(std::u16string_view root) {
  if (!isOurs(root)) return std::nullopt;
  return vendor_ ? vendor_ : system_.vendorText(root_);
}

bool GivenDisk::eject(std::u16string_view root) {
  return isOurs(root) && system_.eject(root_);
}

}  // namespace kr::cli
