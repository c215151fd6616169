#include "foundation/text.h"

#include <cstring>

int KR_Char_isSpace(int c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' ? 1 : 0;
}

void KR_Str_trimRight(char* text) {
  if (text == nullptr) return;
  std::size_t n = std::strlen(text);
  while (n > 0 && KR_Char_isSpace(static_cast<unsigned char>(text[n - 1])) != 0) text[--n] = '\0';
}
