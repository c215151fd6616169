// Bounded text functions over caller-owned buffers: 8-bit text (the ANSI code page unless said
// otherwise) and UTF-16 text (char16_t). Every copy and format leaves a terminated text and
// never writes past the capacity that the caller passes; null pointers and zero capacities give
// 0 or an empty result. Capacities count bytes for 8-bit text and characters for UTF-16 text.
//
// Code-page conversions: foundation/encoding.h. Dates: foundation/datetime.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/printf_format.h"

// ---- characters: ASCII classes only, whatever the code page ----

// 1 for tab, line feed, carriage return and space; else 0.
int KR_Char_isSpace(int c);
// 1 for a-z, A-Z and 0-9; else 0.
int KR_Char_isAlnum(int c);
// 0-9 for the digits, 10-15 for a-f and A-F, 0 for anything else.
int KR_Char_hexValue(int c);

// ---- text from outside: control characters ----
//
// Text that the tool did not make (a server's lines, names that people type or that files carry)
// goes into request lines and onto terminals. A control character there would end a request line
// early or move the terminal's cursor, change its colours or ring its bell. Control characters:
// the ASCII ones (0x00-0x1F), DEL (0x7F), and the C1 controls U+0080-U+009F in their UTF-8 form
// (C2 80 to C2 9F), which some terminals obey as well.

// True when the text holds a control character.
bool KR_Str_hasControl(std::string_view text);
// The text with every control character replaced by a blank.
std::string KR_Str_withoutControls(std::string_view text);

// ---- 8-bit text ----

// Copies up to capacity - 1 bytes and terminates. 0 for a null pointer or capacity 0.
int KR_Str_copy(const char* source, char* destination, std::size_t capacity);
// Copies at most `count` bytes and at most sourceCapacity - 1, stopping at the source's
// terminator, and terminates after them: the destination needs count + 1 bytes. 0 for a null
// pointer or count 0.
int KR_Str_copyN(const char* source, std::size_t sourceCapacity, char* destination, std::size_t count);
// A new block (KR_Mem_free it) with a copy of the text; null for null.
char* KR_Str_dup(const char* text);
// Zero-fills the buffer and formats at most capacity - 1 bytes into it (printf conventions).
// 1 when the whole text fitted; 0 when it was cut or an argument is null or the capacity 0.
int KR_Str_format(char* buffer, std::size_t capacity, const char* format, ...) KR_PRINTF_FORMAT(3, 4);
int KR_Str_vformat(char* buffer, std::size_t capacity, const char* format, std::va_list args);
// Replaces every trailing white-space character by a terminator; null is ignored.
void KR_Str_trimRight(char* text);
// 1 when the first n bytes of a and b are equal without regard to ASCII case (both end
// together at a terminator before n); 0 otherwise or for null.
int KR_Str_equalNoCaseN(const char* a, const char* b, std::size_t n);
// The first place where `pattern` starts in `text`, ASCII case ignored; null when either is
// null, the pattern is empty or it does not occur.
const char* KR_Str_findNoCase(const char* text, const char* pattern);
// A decimal text as a fixed-point integer: "1.25" with scale 100 gives 125, "-0.5" gives -50;
// digits below the scale are dropped ("12.5" with scale 1 gives 12). Leading white space and
// one sign are accepted; a null text gives 0. Out-of-range values wrap as 32-bit integers.
std::int32_t KR_Str_parseScaled(const char* text, std::int32_t scale);
// Pairs hexadecimal digits from the first `length` characters of `text` into bytes, skipping
// characters that are not ASCII letters or digits; a lone last digit pairs with the terminator
// (value 0). The output needs (length + 1) / 2 bytes. Returns the number of bytes stored.
std::size_t KR_Str_hexToBytes(std::size_t length, std::uint8_t* output, const char* text);
// Appends "1.txt" to a text of capacity 256, never beyond 255 characters. 0 for null.
int KR_Str_appendProbeName(char* text);

// ---- UTF-16 text ----

// Length up to the terminator; 0 for null.
std::size_t KR_WStr_length(const char16_t* text);
// Copies up to capacity - 1 characters and terminates. 0 for a null pointer or capacity 0.
int KR_WStr_copy(const char16_t* source, char16_t* destination, std::size_t capacity);
// Appends after the destination's text, keeping the whole below capacity characters. A
// destination that has no terminator within its capacity is first cut to capacity - 1.
int KR_WStr_append(const char16_t* source, char16_t* destination, std::size_t capacity);
// Copies at most `count` characters and never more than 1023, stopping at the terminator, and
// terminates: the destination needs min(count, 1023) + 1 characters. 0 for a null pointer.
int KR_WStr_copyN(const char16_t* source, char16_t* destination, std::size_t count);
// A new block (KR_Mem_free it) with a copy of the text; null for null.
char16_t* KR_WStr_dup(const char16_t* text);
// Signed decimal after optional white space and one "-" or "+"; 0 for null or no digits.
std::int32_t KR_WStr_parseInt(const char16_t* text);

// Formats at most capacity - 1 characters into the buffer, which is left terminated. The
// format is UTF-16 and follows the wide printf of the Windows runtime:
//   %s %ls   a UTF-16 text (const char16_t*)        %c %lc   a UTF-16 character
//   %hs %S   an 8-bit ANSI text (const char*)        %hc %C   an 8-bit character
//   %d %i %u %o %x %X with h, hh, l, ll, j, z, t; %e %f %g %a (and capitals) with L; %p; %%
// with the flags - + space # 0, a width and a precision (both may be *). %n writes nothing.
// 1 when the whole text fitted; 0 when it was cut or an argument is null or the capacity 0.
int KR_WStr_format(char16_t* buffer, std::size_t capacity, const char16_t* format, ...);
int KR_WStr_vformat(char16_t* buffer, std::size_t capacity, const char16_t* format, std::va_list args);
// Formats after the current text when it is shorter than capacity - 1, else does nothing.
// 1 when the appended text fitted whole; 0 otherwise.
int KR_WStr_appendFormat(char16_t* buffer, std::size_t capacity, const char16_t* format, ...);
