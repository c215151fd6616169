// The compiler's check of printf-style format strings. GCC's "printf" means the target system's
// own set of conversions, which on Windows lacks "%zu" and "%lld"; "gnu_printf" is the C99 set
// that our formatting (mingw's own printf family) implements everywhere. Clang knows only
// "printf", which is the C99 set for it.
#pragma once

#if defined(__clang__)
#define KR_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define KR_PRINTF_FORMAT(formatIndex, firstArgument) \
  __attribute__((format(gnu_printf, formatIndex, firstArgument)))
#endif
