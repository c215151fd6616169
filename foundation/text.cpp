#include "foundation/text.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory.h"

namespace {

int lowerAscii(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Length of a text that may lack a terminator within `capacity`; at most `capacity`.
template <class Char>
std::size_t boundedLength(const Char* text, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return n;
}

template <class Char>
bool isDigit(Char c) {
  return c >= '0' && c <= '9';
}

template <class Char>
int digitValue(Char c) {
  return static_cast<int>(c - '0');
}

// Skips white space and one sign; tells whether the sign was "-".
template <class Char>
const Char* skipSpaceAndSign(const Char* text, bool& negative) {
  while (*text != 0 && KR_Char_isSpace(static_cast<int>(*text)) != 0) ++text;
  // One sign at most is consumed: "--5" leaves the second "-" in front, where readDigits finds no
  // digit and gives 0.
  negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  return text;
}

// Decimal digits from `text` on. Arithmetic wraps like the 32-bit integers that the values
// are stored in, so an overlong number cannot overflow.
template <class Char>
std::uint32_t readDigits(const Char*& text) {
  // The caller's pointer is left on the first character that is not a digit, which is how
  // KR_Str_parseScaled finds the decimal point. "4294967297" wraps to 1.
  std::uint32_t value = 0;
  for (; isDigit(*text); ++text) value = value * 10u + static_cast<std::uint32_t>(digitValue(*text));
  return value;
}

std::int32_t withSign(std::uint32_t value, bool negative) {
  // Negating as unsigned is defined for every value: "-2147483648" arrives as 2147483648 and comes
  // out as the lowest 32-bit integer.
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

}  // namespace

int KR_Char_isSpace(int c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' ? 1 : 0;
}

int KR_Char_isAlnum(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? 1 : 0;
}

namespace {

// The length of the control character at the start of `text` (1 or 2 bytes), or 0 for none.
std::size_t controlLength(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x20 || first == 0x7F) return 1;
  if (first == 0xC2 && text.size() > 1) {
    const auto second = static_cast<unsigned char>(text[1]);
    if (second >= 0x80 && second <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

bool KR_Str_hasControl(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (controlLength(text.substr(at)) != 0) return true;
  }
  return false;
}

std::string KR_Str_withoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t control = controlLength(text.substr(at));
    if (control != 0) {
      out.push_back(' ');
      at += control;
    } else {
      out.push_back(text[at]);
      ++at;
    }
  }
  return out;
}

int KR_Char_hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int KR_Str_copy(const char* source, char* destination, std::size_t capacity) {
  if (source == nullptr || destination == nullptr || capacity == 0) return 0;
  // One place is held back for the terminator. memmove allows source and destination to overlap,
  // as when a text is shifted within its own buffer.
  const std::size_t n = boundedLength(source, capacity - 1);
  std::memmove(destination, source, n);
  destination[n] = '\0';
  return 1;
}

int KR_Str_copyN(const char* source, std::size_t sourceCapacity, char* destination, std::size_t count) {
  if (source == nullptr || destination == nullptr || count == 0) return 0;
  // A source capacity of 0 must not wrap around in the subtraction; it gives an empty text and
  // still returns 1. With sourceCapacity 8 and count 20 the limit is 7.
  std::size_t limit = sourceCapacity == 0 ? 0 : sourceCapacity - 1;
  if (count < limit) limit = count;
  const std::size_t n = boundedLength(source, limit);
  std::memmove(destination, source, n);
  destination[n] = '\0';
  return 1;
}

char* KR_Str_dup(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t bytes = std::strlen(text) + 1;
  char* copy = static_cast<char*>(KR_Mem_alloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

int KR_Str_vformat(char* buffer, std::size_t capacity, const char* format, std::va_list args) {
  if (buffer == nullptr || capacity == 0) return 0;
  std::memset(buffer, 0, capacity);
  if (format == nullptr) return 0;
  const int n = std::vsnprintf(buffer, capacity, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length that the whole text needs, so "hello" with capacity 5 gives n =
  // 5, stores "hell" and returns 0.
  return static_cast<std::size_t>(n) < capacity ? 1 : 0;
}

int KR_Str_format(char* buffer, std::size_t capacity, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int result = KR_Str_vformat(buffer, capacity, format, args);
  va_end(args);
  return result;
}

void KR_Str_trimRight(char* text) {
  if (text == nullptr) return;
  std::size_t n = std::strlen(text);
  while (n > 0 && KR_Char_isSpace(static_cast<unsigned char>(text[n - 1])) != 0) text[--n] = '\0';
}

int KR_Str_equalNoCaseN(const char* a, const char* b, std::size_t n) {
  if (a == nullptr || b == nullptr) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int x = lowerAscii(static_cast<unsigned char>(a[i]));
    if (x != lowerAscii(static_cast<unsigned char>(b[i]))) return 0;
    // Both characters are equal here, so a zero means that both texts have ended; going on would
    // read past their terminators.
    if (x == 0) break;
  }
  return 1;
}

const char* KR_Str_findNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *pattern == '\0') return nullptr;
  const std::size_t n = std::strlen(pattern);
  for (const char* p = text; *p != '\0'; ++p) {
    // The rest of the text may be shorter than n: the pattern has no zero in its first n bytes, so
    // the comparison differs at the text's terminator and stops there.
    if (KR_Str_equalNoCaseN(p, pattern, n) == 1) return p;
  }
  return nullptr;
}

std::int32_t KR_Str_parseScaled(const char* text, std::int32_t scale) {
  if (text == nullptr) return 0;
  bool negative = false;
  text = skipSpaceAndSign(text, negative);
  std::uint32_t value = readDigits(text) * static_cast<std::uint32_t>(scale);
  std::int32_t weight = scale / 10;
  if (*text == '.' && weight != 0) {
    // Each digit adds its value times a shrinking weight. "1.259" with scale 100 starts at 100,
    // adds 2 * 10 and 5 * 1 for 125, then the weight is 0 and the 9 is dropped without rounding.
    for (++text; isDigit(*text) && weight != 0; ++text, weight /= 10) {
      value += static_cast<std::uint32_t>(digitValue(*text)) * static_cast<std::uint32_t>(weight);
    }
  }
  // The sign is applied last because the whole part of "-0.5" is 0 and could not carry it.
  return withSign(value, negative);
}

std::size_t KR_Str_hexToBytes(std::size_t length, std::uint8_t* output, const char* text) {
  if (output == nullptr || text == nullptr) return 0;
  std::size_t produced = 0;
  std::size_t i = 0;
  while (i < length && text[i] != '\0') {
    const int high = static_cast<unsigned char>(text[i]);
    // Separators are skipped only where a pair starts: "41-42" gives 0x41 and 0x42. Letters after
    // f pass this test with value 0, so "G1" gives 0x01.
    if (KR_Char_isAlnum(high) == 0) {
      ++i;
      continue;
    }
    const int low = static_cast<unsigned char>(text[i + 1]);
    output[produced++] = static_cast<std::uint8_t>(KR_Char_hexValue(high) * 16 + KR_Char_hexValue(low));
    // Without this exit, i += 2 would step over the terminator and the loop could read on behind
    // it.
    if (low == 0) break;  // the lone last digit paired with the terminator
    i += 2;
  }
  return produced;
}

int KR_Str_appendProbeName(char* text) {
  constexpr std::size_t kCapacity = 256;
  if (text == nullptr) return 0;
  const char suffix[] = "1.txt";
  std::size_t n = boundedLength(text, kCapacity - 1);
  // The suffix is cut when room runs out: after 253 characters only "1." is added, and the
  // terminator lands in the last place, text[255].
  for (const char* s = suffix; *s != '\0' && n < kCapacity - 1; ++s) text[n++] = *s;
  text[n] = '\0';
  return 1;
}

std::size_t KR_WStr_length(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int KR_WStr_copy(const char16_t* source, char16_t* destination, std::size_t capacity) {
  if (source == nullptr || destination == nullptr || capacity == 0) return 0;
  const std::size_t n = boundedLength(source, capacity - 1);
  std::memmove(destination, source, n * sizeof(char16_t));
  destination[n] = 0;
  return 1;
}

int KR_WStr_append(const char16_t* source, char16_t* destination, std::size_t capacity) {
  if (source == nullptr || destination == nullptr || capacity == 0) return 0;
  // A destination that is already full gives at = capacity - 1, so the loop adds nothing and the
  // terminator goes into the last place.
  std::size_t at = boundedLength(destination, capacity - 1);
  for (const char16_t* s = source; *s != 0 && at < capacity - 1; ++s) destination[at++] = *s;
  destination[at] = 0;
  return 1;
}

int KR_WStr_copyN(const char16_t* source, char16_t* destination, std::size_t count) {
  constexpr std::size_t kMostCharacters = 1023;
  if (source == nullptr || destination == nullptr) return 0;
  // A count of 0 stores an empty text and returns 1, whereas KR_Str_copyN refuses it with 0.
  const std::size_t n = boundedLength(source, count < kMostCharacters ? count : kMostCharacters);
  std::memmove(destination, source, n * sizeof(char16_t));
  destination[n] = 0;
  return 1;
}

char16_t* KR_WStr_dup(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const std::size_t bytes = (KR_WStr_length(text) + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(KR_Mem_alloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

std::int32_t KR_WStr_parseInt(const char16_t* text) {
  if (text == nullptr) return 0;
  bool negative = false;
  text = skipSpaceAndSign(text, negative);
  return withSign(readDigits(text), negative);
}
