#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/path.h"

namespace kr::platform {

std::FILE* openFile(std::u16string_view path, const char* mode) {
  if (path.empty() || mode == nullptr) return nullptr;
  const std::string native = toNativePath(path);
  return std::fopen(native.c_str(), mode);
}

std::FILE* openFileWriteThrough(std::u16string_view path) {
  if (path.empty()) return nullptr;
  const std::string native = toNativePath(path);
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // A buffer would hold back what the device is waiting for.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool syncFile(std::FILE* file) {
  if (file == nullptr || std::fflush(file) != 0) return false;
  return ::fsync(::fileno(file)) == 0;
}

}  // namespace kr::platform
