/*
 * Converts paths between UTF-16 and native UTF-8; backslashes become slashes on the way out, and
 * nothing is turned back on return.
 */
#include "platform/path.h"

#include "platform/codepage.h"

namespace kr::platform {

const char16_t kPathSeparator = u'/';

std::string toNativePath(std::u16string_view path) {
  std::u16string unified(path);
  for (char16_t& c : unified) {
    if (c == u'\\') c = u'/';
  }
  return utf16ToUtf8(unified);
}

std::u16string fromNativePath(std::string_view path) {
  return utf8ToUtf16(path);
}

}  // namespace kr::platform
