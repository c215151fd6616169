/*
 * Reads the file once from front to back through one line buffer, first looking for the section
 * header and then for the key in the lines after it. The value is parsed only when both were
 * found, so every failure leaves the zero stored at the start.
 */
#include "foundation/ini.h"

#include <cstring>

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

std::int32_t parseValue(const char* value) {
  if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    constexpr std::size_t kMostDigits = 8;  // four bytes
    const char* digits = value + 2;
    // Digits after the eighth are ignored so that the number fits 32 bits: 0x123456789 gives
    // 0x12345678, and 0xFFFFFFFF becomes -1.
    const std::size_t length = std::strlen(digits) < kMostDigits ? std::strlen(digits) : kMostDigits;
    std::uint8_t bytes[4] = {};
    const std::size_t count = KR_Str_hexToBytes(length, bytes, digits);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < count; ++i) number = (number << 8) | bytes[i];
    return static_cast<std::int32_t>(number);
  }
  return KR_Str_parseScaled(value, 1);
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
    // The next header ends the search, so a Size in a later section is not used.
    if (KR_Stream_readLine(stream.get(), line, sizeof line) < 0 || line[0] == '[') return KR_INI_NO_KEY;
    if (line[0] == ';') continue;
    if (startsWithNoCase(line, "Size") && line[4] == '=') break;
  }
  const char* text = line + 5;
  if (*text == '\0') return KR_INI_EMPTY_VALUE;
  *value = parseValue(text);
  return KR_INI_OK;
}
