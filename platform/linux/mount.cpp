/*
 * Detaches a mount lazily: it leaves the folder tree at once, while files still open keep working
 * until closed.
 */
#include "platform/mount.h"

#include <sys/mount.h>

#include <string>

#include "platform/path.h"

namespace kr::platform {

bool detachMount(std::u16string_view folder) {
  const std::string native = toNativePath(folder);
  return !native.empty() && ::umount2(native.c_str(), MNT_DETACH) == 0;
}

}  // namespace kr::platform
