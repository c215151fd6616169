#include "platform/codepage.h"

#include <algorithm>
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

// The bytes of one character at the start of `text` in the code page: a lead byte and its trail
// byte in a double-byte code page, a whole sequence in UTF-8.
std::size_t characterBytes(UINT codePage, std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (codePage == CP_UTF8) {
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size());
  }
  return IsDBCSLeadByteEx(codePage, lead) && text.size() >= 2 ? 2 : 1;
}

// Bytes that do not decode become U+FFFD, one for each byte that starts no character, whatever
// the system's own replacement would be (the default character of the code page, say).
std::u16string toUtf16(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  // A text that decodes whole goes through in one call; only a faulty one is taken apart.
  const int whole = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(text.size()), nullptr, 0);
  std::wstring out;
  if (whole > 0) {
    out.resize(static_cast<std::size_t>(whole));
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), whole);
    return windows::fromWide(out);
  }
  std::wstring unit(4, L'\0');
  while (!text.empty()) {
    std::size_t step = characterBytes(codePage, text);
    const int got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(step),
                                        unit.data(), static_cast<int>(unit.size()));
    if (got > 0) {
      out.append(unit.data(), static_cast<std::size_t>(got));
    } else {
      out.push_back(L'\xFFFD');
      step = 1;
    }
    text.remove_prefix(step);
  }
  return windows::fromWide(out);
}

bool isPair(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// Towards an 8-bit code page a character outside it becomes one '?', a surrogate pair included
// (the system would give one for each half); towards UTF-8 a lone surrogate becomes U+FFFD.
std::string fromUtf16(UINT codePage, std::u16string_view text) {
  if (text.empty()) return {};
  std::wstring in;
  in.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isPair(text, i)) {
      if (codePage == CP_UTF8) {
        in.push_back(static_cast<wchar_t>(text[i]));
        in.push_back(static_cast<wchar_t>(text[i + 1]));
      } else {
        in.push_back(L'?');
      }
      ++i;
      continue;
    }
    const bool lone = text[i] >= 0xD800 && text[i] <= 0xDFFF;
    in.push_back(lone ? (codePage == CP_UTF8 ? L'\xFFFD' : L'?') : static_cast<wchar_t>(text[i]));
  }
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
