#include "platform/path.h"

#include "platform/codepage.h"

namespace kr::platform {

const char16_t kPathSeparator = u'\\';

// The native narrow form is UTF-8 here too: the backends widen it again, and the system takes
// both separators, so a path keeps the ones it was given.
std::string toNativePath(std::u16string_view path) {
  return utf16ToUtf8(path);
}

std::u16string fromNativePath(std::string_view path) {
  return utf8ToUtf16(path);
}

}  // namespace kr::platform
