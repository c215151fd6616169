// Opening runtime-library FILE streams by UTF-16 path.
#pragma once

#include <cstdio>
#include <string_view>

namespace kr::platform {

// mode is a runtime-library mode text such as "rb"; null when the file cannot be opened.
std::FILE* openFile(std::u16string_view path, const char* mode);

}  // namespace kr::platform
