#include "platform/file.h"

#include <string>

#include "platform/path.h"

namespace kr::platform {

std::FILE* openFile(std::u16string_view path, const char* mode) {
  if (path.empty() || mode == nullptr) return nullptr;
  const std::string native = toNativePath(path);
  return std::fopen(native.c_str(), mode);
}

}  // namespace kr::platform
