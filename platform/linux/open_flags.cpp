/*
 * Translates open(2) flags into separate booleans, masking the access mode first because it is a
 * value, not independent bits.
 */
#include "platform/open_flags.h"

#include <fcntl.h>

namespace kr::platform {

OpenRequest decodeOpenFlags(int flags) {
  const int access = flags & O_ACCMODE;
  return OpenRequest{access == O_WRONLY || access == O_RDWR, (flags & O_TRUNC) != 0, (flags & O_CREAT) != 0,
                     (flags & O_EXCL) != 0};
}

}  // namespace kr::platform
