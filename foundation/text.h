// Bounded text functions over caller-owned buffers: 8-bit text (the ANSI code page unless said
// otherwise) and UTF-16 text (char16_t). Every copy and format leaves a terminated text and
// never writes past the capacity that the caller passes; null pointers and zero capacities
// give 0 or an empty result.
#pragma once

// 1 for tab, line feed, carriage return and space; else 0.
int KR_Char_isSpace(int c);
// Replaces every trailing white-space character by a terminator; null is ignored.
void KR_Str_trimRight(char* text);
