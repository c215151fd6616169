// What the open-flags word of a file-open request asks for, for code that serves files to the
// system (the simulated disk devices) instead of opening them.
#pragma once

namespace kr::platform {

struct OpenRequest {
  bool write;      // write or read-write access
  bool truncate;   // the file is to be emptied
  bool create;     // a missing file is to be made
  bool exclusive;  // with create: an existing file is an error
};

OpenRequest decodeOpenFlags(int flags);

}  // namespace kr::platform
