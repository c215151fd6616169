// Mounted file systems.
#pragma once

#include <string_view>

namespace kr::platform {

// Takes the file system mounted at `folder` out of the folder tree at once; it ends when the
// last file open on it is closed. False when that is not possible (nothing mounted there, or
// not permitted).
bool detachMount(std::u16string_view folder);

}  // namespace kr::platform
