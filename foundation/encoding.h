// Conversions between the three encodings of the system's text: UTF-16 (windows, paths), the
// ANSI code page (names stored in packages and devices; a build setting on Linux, CP936 by
// default) and UTF-8 (some names that arrive from packages).
//
// Every output is zero-filled first and stays terminated. Bytes that are invalid in the source
// encoding become U+FFFD (or '?' in an 8-bit code page) rather than failing the whole text. A
// text that does not fit is cut after the last whole character that does (never half a
// surrogate pair or half a double-byte character), except where a function says otherwise.
// Results are the number of characters (UTF-16) or bytes (8-bit) stored, 0 for bad arguments.
#pragma once

#include <cstddef>

// Fixed output sizes of the two UTF-8 conversions.
inline constexpr std::size_t KR_TEXT_UTF8_WIDE_CAPACITY = 100;  // characters
inline constexpr std::size_t KR_TEXT_UTF8_ANSI_CAPACITY = 50;   // bytes

// inputLength in bytes; 0 or less: up to the terminator. At most capacity - 1 characters.
std::size_t KR_Text_ansiToWide(char16_t* output, std::size_t capacity, const char* input, int inputLength);
// inputLength in characters; 0 or less: up to the terminator. At most capacity - 1 bytes.
std::size_t KR_Text_wideToAnsi(char* output, std::size_t capacity, const char16_t* input, int inputLength);
// Output of KR_TEXT_UTF8_WIDE_CAPACITY characters; a longer text is cut to 99. A null input
// leaves the output untouched.
std::size_t KR_Text_utf8ToWide(char16_t* output, const char* input);
// Output of KR_TEXT_UTF8_ANSI_CAPACITY bytes. The result is stored only when it needs fewer
// than 50 bytes with its terminator; otherwise (and for a null input) the output stays empty.
std::size_t KR_Text_utf8ToAnsi(char* output, const char* input);
