/*
 * Cuts a name field at its terminator and decodes it to UTF-16.
 */
#include "package/name_encoding.h"

#include <algorithm>

#include "platform/codepage.h"

namespace kr::package {

std::u16string nameText(std::string_view field, NameEncoding encoding) {
  // Without a zero byte, find returns npos and min keeps the whole field.
  const std::string_view text = field.substr(0, std::min(field.find('\0'), field.size()));
  return encoding == NameEncoding::utf8 ? platform::utf8ToUtf16(text) : platform::ansiToUtf16(text);
}

}  // namespace kr::package
