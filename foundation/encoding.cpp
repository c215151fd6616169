/*
 * Each conversion builds a complete temporary string with the platform's code page functions, then
 * cuts it to size and copies it into the caller's buffer. That buffer is cleared before anything
 * is stored and at most its size less one is filled, so the zero left over is the terminator.
 * UTF-8 reaches the ANSI code page by way of UTF-16.
 */
#include "foundation/encoding.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace {

bool isHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

std::string_view inputBytes(const char* input, int length) {
  // A positive length is taken as given, so zeros inside it count as text; the pointer must not be
  // null.
  return length > 0 ? std::string_view(input, static_cast<std::size_t>(length)) : std::string_view(input);
}

std::u16string_view inputChars(const char16_t* input, int length) {
  return length > 0 ? std::u16string_view(input, static_cast<std::size_t>(length))
                    : std::u16string_view(input);
}

// Stores at most `most` characters of `text`, not splitting a surrogate pair.
std::size_t storeWide(char16_t* output, std::size_t most, const std::u16string& text) {
  std::size_t n = text.size();
  if (n > most) {
    n = most;
    // With room for 4 and three letters followed by a surrogate pair, the fourth unit is the
    // pair's first half, so n drops to 3.
    if (n > 0 && isHighSurrogate(text[n - 1])) --n;
  }
  std::memcpy(output, text.data(), n * sizeof(char16_t));
  return n;
}

// The longest run of whole characters of `text` whose 8-bit form has at most `most` bytes.
std::string fittingAnsi(std::u16string_view text, std::size_t most) {
  std::string whole = kr::platform::utf16ToAnsi(text);
  if (whole.size() <= most) return whole;
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    // Both halves of a pair have to be converted together. With most = 3, two double-byte
    // characters need 4 bytes, so the second is dropped whole and 2 bytes are kept.
    const std::size_t units = isHighSurrogate(text[i]) && i + 1 < text.size() ? 2 : 1;
    const std::string piece = kr::platform::utf16ToAnsi(text.substr(i, units));
    if (kept.size() + piece.size() > most) break;
    kept += piece;
    i += units;
  }
  return kept;
}

}  // namespace

std::size_t KR_Text_ansiToWide(char16_t* output, std::size_t capacity, const char* input, int inputLength) {
  if (output == nullptr || capacity == 0) return 0;
  std::memset(output, 0, capacity * sizeof(char16_t));
  if (input == nullptr) return 0;
  return storeWide(output, capacity - 1, kr::platform::ansiToUtf16(inputBytes(input, inputLength)));
}

std::size_t KR_Text_wideToAnsi(char* output, std::size_t capacity, const char16_t* input, int inputLength) {
  if (output == nullptr || capacity == 0) return 0;
  std::memset(output, 0, capacity);
  if (input == nullptr) return 0;
  const std::string bytes = fittingAnsi(inputChars(input, inputLength), capacity - 1);
  std::memcpy(output, bytes.data(), bytes.size());
  return bytes.size();
}

std::size_t KR_Text_utf8ToWide(char16_t* output, const char* input) {
  if (output == nullptr || input == nullptr) return 0;
  std::memset(output, 0, KR_TEXT_UTF8_WIDE_CAPACITY * sizeof(char16_t));
  return storeWide(output, KR_TEXT_UTF8_WIDE_CAPACITY - 1, kr::platform::utf8ToUtf16(input));
}

std::size_t KR_Text_utf8ToAnsi(char* output, const char* input) {
  if (output == nullptr) return 0;
  std::memset(output, 0, KR_TEXT_UTF8_ANSI_CAPACITY);
  if (input == nullptr) return 0;
  const std::string bytes = kr::platform::utf16ToAnsi(kr::platform::utf8ToUtf16(input));
  // A result of 48 bytes passes (48 + 1 < 50); one of 49 is refused whole instead of being cut.
  if (bytes.size() + 1 >= KR_TEXT_UTF8_ANSI_CAPACITY) return 0;
  std::memcpy(output, bytes.data(), bytes.size());
  return bytes.size();
}
