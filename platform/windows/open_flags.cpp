#include "platform/open_flags.h"

#include <fcntl.h>

namespace kr::platform {

// The runtime library's open flags, as a file server on this system would receive them.
OpenRequest decodeOpenFlags(int flags) {
  const int access = flags & (_O_RDONLY | _O_WRONLY | _O_RDWR);
  return OpenRequest{access == _O_WRONLY || access == _O_RDWR, (flags & _O_TRUNC) != 0,
                     (flags & _O_CREAT) != 0, (flags & _O_EXCL) != 0};
}

}  // namespace kr::platform
