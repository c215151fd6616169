// Showing a text file to the user (the chip maker's program's output after a failed run) in the
// desktop's text viewer: the KR_TEXT_VIEWER setting, or the VELTRIX_TEXT_VIEWER variable when
// set (tests put a stand-in there). The viewer is started with the path as its one argument and
// not waited for.
#pragma once

#include <string_view>

namespace kr::platform {

// True when the viewer was started.
bool showTextFile(std::u16string_view path);

}  // namespace kr::platform
