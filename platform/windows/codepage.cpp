#include "platform/codepage.h"

#include <cstring>
#include <optional>

#include "platform/windows/wide.h"

namespace kr::platform {
namespace {

// iconv names of the code pages that callers ask for by name; the number itself ("CP936")
// names the rest.
std::optional<UINT> codePageNumber(const char* name) {
  if (name == nullptr) return std::nullopt;
  if (_stricmp(name, "UTF-8") == 0) return CP_UTF8;
  if (_stricmp(name, "GBK") == 0) return 936u;
  if (_stricmp(name, "BIG5") == 0) return 950u;
  if (_strnicmp(name, "CP", 2) == 0 || _strnicmp(name, "MS", 2) == 0) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(name + 2, &end, 10);
    if (end != name + 2 && *end == 0) return static_cast<UINT>(number);
  }
  return std::nullopt;
}

// Without flags the system turns what it cannot decode into U+FFFD (towards UTF-16) or the code
// page's default character (towards 8 bits), as the header promises.
std::u16string toUtf16(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), length);
  return windows::fromWide(out);
}

std::string fromUtf16(UINT codePage, std::u16string_view text) {
  if (text.empty()) return {};
  const std::wstring in = windows::wide(text);
  const int size = static_cast<int>(in.size());
  const int length = WideCharToMultiByte(codePage, 0, in.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, in.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

// The "ANSI" code page is the system's own.
std::u16string ansiToUtf16(std::string_view text) {
  return toUtf16(CP_ACP, text);
}

std::string utf16ToAnsi(std::u16string_view text) {
  return fromUtf16(CP_ACP, text);
}

std::u16string utf8ToUtf16(std::string_view text) {
  return toUtf16(CP_UTF8, text);
}

std::string utf16ToUtf8(std::u16string_view text) {
  return fromUtf16(CP_UTF8, text);
}

std::u16string codePageToUtf16(const char* codePage, std::string_view text) {
  const auto number = codePageNumber(codePage);
  return number ? toUtf16(*number, text) : std::u16string{};
}

}  // namespace kr::platform
