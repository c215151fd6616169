#include "platform/mount.h"

#include "platform/windows/wide.h"

namespace kr::platform {

// A volume mounted at a folder (a mount point made with SetVolumeMountPointW) is taken out of
// the tree by deleting the mount point; the volume itself stays with its drive letter.
bool detachMount(std::u16string_view folder) {
  if (folder.empty()) return false;
  std::wstring path = windows::widePath(folder);
  if (path.back() != L'\\') path.push_back(L'\\');
  return DeleteVolumeMountPointW(path.c_str()) != 0;
}

}  // namespace kr::platform
