// Line reading and the small text parsers on arbitrary bytes: whatever a configuration file, a
// device name or a header line holds, nothing is read or written past its buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/encoding.h"
#include "foundation/stream.h"
#include "foundation/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the line buffer size (1..64) and whether the text is marked UTF-16.
  const std::size_t capacity = 1 + data[0] % 64;
  std::vector<std::uint8_t> body(data + 1, data + size);
  kr::StreamPtr stream(KR_Stream_openMemory(body.data(), body.size(), KR_STREAM_READ));
  if (stream == nullptr) return 0;
  stream->textEncoding = (data[0] & 0x80) != 0 ? KR_TEXT_UTF16LE : KR_TEXT_PLAIN;
  std::vector<char> line(capacity);
  while (KR_Stream_readLine(stream.get(), line.data(), capacity) > 0) {
    if (line[capacity - 1] != '\0') __builtin_trap();
    const char* text = line.data();
    (void)KR_Str_parseScaled(text, 1000);
    std::uint8_t bytes[32];
    (void)KR_Str_hexToBytes(std::strlen(text), bytes, text);
    (void)KR_Str_findNoCase(text, "size=");
    char16_t wide[KR_TEXT_UTF8_WIDE_CAPACITY];
    KR_Text_utf8ToWide(wide, text);
    (void)KR_WStr_parseInt(wide);
    char ansi[KR_TEXT_UTF8_ANSI_CAPACITY];
    KR_Text_utf8ToAnsi(ansi, text);
    char16_t small[7];
    const std::size_t n = KR_Text_ansiToWide(small, sizeof small / sizeof small[0], text, 0);
    if (n >= 7 || small[n] != 0) __builtin_trap();
    char back[5];
    const std::size_t m = KR_Text_wideToAnsi(back, sizeof back, wide, 0);
    if (m >= sizeof back || back[m] != '\0') __builtin_trap();
    char16_t formatted[9];
    KR_WStr_format(formatted, 9, u"[%s|%hs]", wide, text);
  }
  return 0;
}
