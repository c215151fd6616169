// Opening runtime-library FILE streams by UTF-16 path.
#pragma once

#include <cstdio>
#include <string_view>

namespace kr::platform {

// mode is a runtime-library mode text such as "rb"; null when the file cannot be opened.
std::FILE* openFile(std::u16string_view path, const char* mode);
// Creates or truncates the file for writing, unbuffered, so that every write has reached the
// medium when it returns: for files that a device reads as they are written.
std::FILE* openFileWriteThrough(std::u16string_view path);
// Hands what the stream still buffers to the system and waits until the medium holds it.
bool syncFile(std::FILE* file);

}  // namespace kr::platform
