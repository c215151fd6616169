// Conversions between UTF-16, UTF-8 and the "ANSI" 8-bit code page of device and package names.
//
// Bytes that are not valid in the source encoding become U+FFFD (or '?' towards an 8-bit code
// page) instead of failing the whole text, as the Windows conversions do without flags.
#pragma once

#include <string>
#include <string_view>

namespace kr::platform {

std::u16string ansiToUtf16(std::string_view text);
std::string utf16ToAnsi(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// From a named 8-bit code page (an iconv name such as "CP936"), whatever the ANSI one is.
std::u16string codePageToUtf16(const char* codePage, std::string_view text);

}  // namespace kr::platform
