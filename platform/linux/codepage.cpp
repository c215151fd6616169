#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kr_settings.h"

namespace kr::platform {
namespace {

// One iconv descriptor for one conversion call; iconv state is not shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in`; an invalid, incomplete or unmappable input character emits `replacement` and
  // is skipped (`unitBytes` tells how many bytes it spans) so that the rest still comes through.
  std::string run(std::string_view in, std::string_view replacement,
                  std::size_t (*unitBytes)(const char* at, std::size_t left)) {
    std::string out;
    if (!valid()) return out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::size_t used = 0;
    while (srcLeft > 0) {
      char* dst = out.data() + used;
      std::size_t dstLeft = out.size() - used;
      const std::size_t rc = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (rc != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL: replace one unit and go on after it.
      const std::size_t unit = unitBytes(src, srcLeft);
      const std::size_t step = srcLeft < unit ? srcLeft : unit;
      src += step;
      srcLeft -= step;
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t handle_;
};

std::u16string bytesToUtf16(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

std::string utf16ToBytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

constexpr std::string_view kReplacementUtf16Le{"\xFD\xFF", 2};

// An undecodable 8-bit input is skipped one byte at a time.
std::size_t oneByte(const char*, std::size_t) {
  return 1;
}

// A UTF-16LE character: a surrogate pair counts as one, so that it is replaced only once.
std::size_t oneUtf16Character(const char* at, std::size_t left) {
  if (left < 4) return 2;
  const auto unit = [at](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(at[i]) |
                                 (static_cast<unsigned char>(at[i + 1]) << 8));
  };
  const bool pair = unit(0) >= 0xD800 && unit(0) <= 0xDBFF && unit(2) >= 0xDC00 && unit(2) <= 0xDFFF;
  return pair ? 4 : 2;
}

}  // namespace

std::u16string ansiToUtf16(std::string_view text) {
  Converter c("UTF-16LE", kr::settings::kAnsiCodePage);
  return bytesToUtf16(c.run(text, kReplacementUtf16Le, oneByte));
}

std::u16string codePageToUtf16(const char* codePage, std::string_view text) {
  Converter c("UTF-16LE", codePage);
  return bytesToUtf16(c.run(text, kReplacementUtf16Le, oneByte));
}

std::string utf16ToAnsi(std::u16string_view text) {
  Converter c(kr::settings::kAnsiCodePage, "UTF-16LE");
  return c.run(utf16ToBytes(text), "?", oneUtf16Character);
}

std::u16string utf8ToUtf16(std::string_view text) {
  Converter c("UTF-16LE", "UTF-8");
  return bytesToUtf16(c.run(text, kReplacementUtf16Le, oneByte));
}

std::string utf16ToUtf8(std::u16string_view text) {
  // ASCII is the same bytes in UTF-8, and most texts here are paths made of it: they need no
  // converter opened (for every file opened, as the frame channel's reopens do).
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    std::string ascii(text.size(), '\0');
    std::transform(text.begin(), text.end(), ascii.begin(), [](char16_t c) { return static_cast<char>(c); });
    return ascii;
  }
  Converter c("UTF-8", "UTF-16LE");
  return c.run(utf16ToBytes(text), "\xEF\xBF\xBD", oneUtf16Character);
}

}  // namespace kr::platform
