// Whether a file really is the camera blob or voice table that it is shown as. The readers of
// the package library take such data as the device does: counts that reach past the end are
// read only as far as the bytes go. A listing must not show records or prompts that are not
// there, so it first checks every size, count and offset of the header against the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kr::camera {

// Why `blob` is no camera blob in the form asked for (coded: the plain forms; otherwise the
// compact forms), or "" when every part that its header announces lies inside it. Bytes after
// those parts (padding to a cipher block, say) are allowed.
std::string cameraBlobProblem(std::span<const std::uint8_t> blob, bool coded);

// Why `table` is no voice table, or "" when its prompt entries and every prompt's data lie
// inside it.
std::string voiceTableProblem(std::span<const std::uint8_t> table);

}  // namespace kr::camera
