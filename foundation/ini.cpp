#include "foundation/ini.h"

#include <cctype>
#include <cstring>
#include <optional>

#include "foundation/stream.h"
#include "foundation/text.h"

namespace {

bool startsWithNoCase(const char* text, const char* prefix) {
  return KR_Str_equalNoCaseN(text, prefix, std::strlen(prefix)) == 1;
}

bool isSectionLine(const char* line, const char* name) {
  const std::size_t n = std::strlen(name);
  // A matching prefix means the line has n characters after '[', so line[1 + n] is still inside
  // the text; for Part_0 it is line[7].
  return line[0] == '[' && startsWithNoCase(line + 1, name) && line[1 + n] == ']';
}

bool isHexPrefix(const char* value) {
  return value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
}

// The number that the hexadecimal digits at the start of `digits` spell, whatever their count;
// nothing when it needs more than 32 bits.
std::optional<std::uint32_t> hexNumber(const char* digits) {
  std::uint64_t number = 0;
  for (const char* d = digits; std::isxdigit(static_cast<unsigned char>(*d)) != 0; ++d) {
    number = (number << 4) | static_cast<std::uint64_t>(KR_Char_hexValue(*d));
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

}  // namespace

int KR_Ini_readPartSize(const char16_t* path, std::int32_t* value) {
  if (value != nullptr) *value = 0;
  if (path == nullptr || value == nullptr) return KR_INI_BAD_ARGUMENT;
  kr::StreamPtr stream(KR_Stream_openFile(path, KR_STREAM_READ));
  if (stream == nullptr) return KR_INI_CANNOT_OPEN;
  char line[256];
  for (;;) {
    if (KR_Stream_readLine(stream.get(), line, sizeof line) < 0) return KR_INI_NO_SECTION;
    if (isSectionLine(line, "Part_0")) break;
  }
  for (;;) {
    if (KR_Stream_readLine(stream.get(), line, sizeof line) < 0 || line[0] == '[') return KR_INI_NO_KEY;
    if (line[0] == ';') continue;
    if (startsWithNoCase(line, "Size") && line[4] == '=') break;
  }
  const char* text = line + 5;
  if (*text == '\0') return KR_INI_EMPTY_VALUE;
  if (!isHexPrefix(text)) {
    *value = KR_Str_parseScaled(text, 1);
    return KR_INI_OK;
  }
  const std::optional<std::uint32_t> number = hexNumber(text + 2);
  if (!number) return KR_INI_BAD_VALUE;
  *value = static_cast<std::int32_t>(*number);
  return KR_INI_OK;
}
