// The UTF-16 formatter behind KR_WStr_format. The standard library has no printf for char16_t,
// so conversions are read here one by one: numbers go through snprintf with the same
// conversion and come back as ASCII; texts and characters are placed directly.
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/text.h"
#include "platform/codepage.h"

namespace {

// va_list travels inside a struct so that helpers can take arguments from it in turn.
struct Arguments {
  // Where va_list is an array type, passing it by value hands over a pointer and its state is hard
  // to share portably; a reference to this struct makes each va_arg advance the same list.
  std::va_list list;
};

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff, kLongDouble };

// One parsed conversion. A width or precision of -1 means that none was given, which differs from
// 0: "%.0s" prints nothing, "%s" the whole text. A kind of 0 means that the format ended inside
// the conversion.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  Length length = Length::kNone;
  char16_t kind = 0;
};

class WideFormatter {
 public:
  // Keeps at most `keep` characters; anything beyond only counts towards `cut()`.
  explicit WideFormatter(std::size_t keep) : keep_(keep) {}

  // Copies plain characters and hands each conversion to parse and then convert. Arguments are
  // consumed strictly in format order: a "*" width, a "*" precision, then the value.
  void run(const char16_t* format, Arguments& args) {
    const char16_t* p = format;
    while (*p != 0) {
      if (*p != u'%') {
        put(*p++);
        continue;
      }
      const char16_t* start = p++;
      if (*p == u'%') {
        put(*p++);
        continue;
      }
      Conversion c;
      p = parse(p, c, args);
      if (c.kind == 0) {  // a lone '%' at the very end
        putText(std::u16string_view(start, static_cast<std::size_t>(p - start)));
        break;
      }
      // An unknown conversion is echoed as written, from its "%" through its kind character. No
      // value argument is taken for it, so later conversions read from the current place in the
      // list.
      if (!convert(c, args)) putText(std::u16string_view(start, static_cast<std::size_t>(p - start)));
    }
  }

  const std::u16string& text() const { return out_; }
  bool cut() const { return cut_; }

 private:
  // Widths and precisions beyond what can be kept only cost memory.
  int clampField(long long v) const {
    // One more than fits is enough for an oversized width to set cut_: with keep_ = 10, a width of
    // 100 becomes 11.
    const long long most = static_cast<long long>(keep_) + 1;
    return static_cast<int>(v < most ? v : most);
  }

  int readNumber(const char16_t*& p) const {
    long long v = 0;
    while (*p >= u'0' && *p <= u'9') {
      // Accumulation stops once the value exceeds a thousand million, so a long run of digits
      // cannot overflow; the digits are still consumed, or they would be taken for the conversion
      // kind.
      if (v <= 1000000000LL) v = v * 10 + (*p - u'0');
      ++p;
    }
    return clampField(v);
  }

  const char16_t* parse(const char16_t* p, Conversion& c, Arguments& args) const {
    // Zeros are taken as flags before the width is read, so "%05d" has the flag "0" and the width
    // 5.
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
      c.flags += static_cast<char>(*p++);
    if (*p == u'*') {
      ++p;
      const int w = va_arg(args.list, int);
      // As in printf, a negative "*" width means left alignment with its absolute value. It is
      // widened before the negation because the lowest int has no positive counterpart.
      if (w < 0) c.flags += '-';
      c.width = clampField(w < 0 ? -static_cast<long long>(w) : w);
    } else if (*p >= u'0' && *p <= u'9') {
      c.width = readNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        const int v = va_arg(args.list, int);
        // A negative "*" precision counts as not given.
        c.precision = v < 0 ? -1 : clampField(v);
      } else {
        // A "." without digits reads as precision 0, so "%.f" prints no decimals.
        c.precision = readNumber(p);
      }
    }
    switch (*p) {
      case u'h':
        ++p;
        c.length = Length::kShort;
        if (*p == u'h') {
          ++p;
          c.length = Length::kChar;
        }
        break;
      case u'l':
        ++p;
        c.length = Length::kLong;
        if (*p == u'l') {
          ++p;
          c.length = Length::kLongLong;
        }
        break;
      case u'j':
        ++p;
        c.length = Length::kMax;
        break;
      case u'z':
        ++p;
        c.length = Length::kSize;
        break;
      case u't':
        ++p;
        c.length = Length::kPtrdiff;
        break;
      case u'L':
        ++p;
        c.length = Length::kLongDouble;
        break;
      default:
        break;
    }
    c.kind = *p;
    // The terminator is not stepped over, so run can still see the end of the format.
    if (*p != 0) ++p;
    return p;
  }

  // Takes the value that the conversion calls for and emits it; false means that the kind is
  // unknown and nothing was taken. Integers are widened to 64 bits first, so putNumber needs only
  // the "ll" forms whatever length the format named.
  bool convert(const Conversion& c, Arguments& args) {
    switch (c.kind) {
      case u'd':
      case u'i':
        putNumber(c, "lld", static_cast<long long>(signedArgument(c.length, args)));
        return true;
      case u'u':
        putNumber(c, "llu", unsignedArgument(c.length, args));
        return true;
      case u'o':
        putNumber(c, "llo", unsignedArgument(c.length, args));
        return true;
      case u'x':
        putNumber(c, "llx", unsignedArgument(c.length, args));
        return true;
      case u'X':
        putNumber(c, "llX", unsignedArgument(c.length, args));
        return true;
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        // The argument must be read with the type that the caller passed, since float arrives as
        // double; after that both cases share the "L" form.
        const long double v = c.length == Length::kLongDouble
                                  ? va_arg(args.list, long double)
                                  : static_cast<long double>(va_arg(args.list, double));
        const char tail[] = {'L', static_cast<char>(c.kind), '\0'};
        putNumber(c, tail, v);
        return true;
      }
      case u'p':
        putNumber(c, "p", va_arg(args.list, void*));
        return true;
      case u'c':
      case u'C': {
        const int v = va_arg(args.list, int);
        // Only "h" or a capital letter selects 8-bit text, so "%ls" and "%s" both take UTF-16. A
        // narrow character passes through the ANSI code page; a wide one is stored as a single
        // UTF-16 unit.
        const bool narrow = c.kind == u'C' || c.length == Length::kShort;
        const char byte = static_cast<char>(v);
        putPadded(c,
                  narrow ? kr::platform::ansiToUtf16(std::string_view(&byte, 1))
                         : std::u16string(1, static_cast<char16_t>(v)),
                  false);
        return true;
      }
      case u's':
      case u'S': {
        const bool narrow = c.kind == u'S' || c.length == Length::kShort;
        if (narrow) {
          const char* s = va_arg(args.list, const char*);
          putPadded(c, s == nullptr ? u"(null)" : kr::platform::ansiToUtf16(s), true);
        } else {
          const char16_t* s = va_arg(args.list, const char16_t*);
          putPadded(c, s == nullptr ? u"(null)" : std::u16string(s), true);
        }
        return true;
      }
      // The pointer is still taken from the list, or the conversions that follow would read the
      // wrong arguments.
      case u'n':
        (void)va_arg(args.list, void*);
        return true;  // never written through
      default:
        return false;
    }
  }

  // Types shorter than int are promoted when passed, so they are read as int and then narrowed:
  // "%hhd" with 300 prints 44.
  static long long signedArgument(Length length, Arguments& args) {
    switch (length) {
      case Length::kChar:
        return static_cast<signed char>(va_arg(args.list, int));
      case Length::kShort:
        return static_cast<short>(va_arg(args.list, int));
      case Length::kLong:
        return va_arg(args.list, long);
      case Length::kLongLong:
        return va_arg(args.list, long long);
      case Length::kMax:
        return static_cast<long long>(va_arg(args.list, std::intmax_t));
      case Length::kSize:
        return static_cast<long long>(va_arg(args.list, std::ptrdiff_t));
      case Length::kPtrdiff:
        return static_cast<long long>(va_arg(args.list, std::ptrdiff_t));
      default:
        return va_arg(args.list, int);
    }
  }

  // Narrowing drops the upper bits, so "%hx" with 0x12345 prints 2345.
  static unsigned long long unsignedArgument(Length length, Arguments& args) {
    switch (length) {
      case Length::kChar:
        return static_cast<unsigned char>(va_arg(args.list, unsigned));
      case Length::kShort:
        return static_cast<unsigned short>(va_arg(args.list, unsigned));
      case Length::kLong:
        return va_arg(args.list, unsigned long);
      case Length::kLongLong:
        return va_arg(args.list, unsigned long long);
      case Length::kMax:
        return static_cast<unsigned long long>(va_arg(args.list, std::uintmax_t));
      case Length::kSize:
        return static_cast<unsigned long long>(va_arg(args.list, std::size_t));
      case Length::kPtrdiff:
        return static_cast<unsigned long long>(va_arg(args.list, std::ptrdiff_t));
      default:
        return va_arg(args.list, unsigned);
    }
  }

  // Rebuilds the conversion as an 8-bit format with the widened length: "%-8.3hd" becomes
  // "%-8.3lld". The type of value must match tail, because the format is built at run time and its
  // warning is switched off here.
  template <class T>
  void putNumber(const Conversion& c, const char* tail, T value) {
    std::string spec(1, '%');
    spec.append(c.flags);
    if (c.width >= 0) spec.append(std::to_string(c.width));
    if (c.precision >= 0) {
      spec.push_back('.');
      spec.append(std::to_string(c.precision));
    }
    spec += tail;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The first call only measures and the second writes, with one extra byte for the terminator
    // that is then trimmed off. Zero with precision 0 can yield no characters, and nothing is
    // emitted.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string ascii(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(ascii.data(), ascii.size(), spec.c_str(), value);
#pragma GCC diagnostic pop
    ascii.resize(static_cast<std::size_t>(n));
    // Going through unsigned char keeps a byte above 127 from being sign-extended into a different
    // UTF-16 unit.
    for (char ch : ascii) put(static_cast<char16_t>(static_cast<unsigned char>(ch)));
  }

  // Applies precision before width: "%-5.2s" with "abc" gives "ab" and three spaces. Characters
  // pass precisionCuts as false, so a precision does not remove them. Padding is done with spaces
  // even under the "0" flag.
  void putPadded(const Conversion& c, std::u16string_view text, bool precisionCuts) {
    if (precisionCuts && c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision)) {
      text = text.substr(0, static_cast<std::size_t>(c.precision));
    }
    const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    const bool left = c.flags.find('-') != std::string::npos;
    if (!left) putRepeated(u' ', pad);
    putText(text);
    if (left) putRepeated(u' ', pad);
  }

  void putRepeated(char16_t ch, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(ch);
  }
  void putText(std::u16string_view text) {
    for (char16_t ch : text) put(ch);
  }
  // All output passes through here, so out_ never grows beyond keep_ and the first character that
  // does not fit sets cut_ for good.
  void put(char16_t ch) {
    if (out_.size() < keep_) {
      out_.push_back(ch);
    } else {
      cut_ = true;
    }
  }

  std::size_t keep_;
  std::u16string out_;
  bool cut_ = false;
};

// Formats into buffer[0 .. capacity - 1) and terminates; a cut never leaves half a surrogate pair.
int formatInto(char16_t* buffer, std::size_t capacity, const char16_t* format, std::va_list list) {
  // The capacity must not be 0, or the subtraction wraps; both callers rule that out first.
  WideFormatter f(capacity - 1);
  Arguments args;
  // Working on a copy leaves the caller's list where it was.
  va_copy(args.list, list);
  f.run(format, args);
  va_end(args.list);
  std::size_t n = f.text().size();
  // With capacity 4, "ab" and a surrogate pair need four units but three are kept; the last is a
  // high surrogate without its partner, so n drops to 2. When nothing was cut, the text is left as
  // it is.
  if (f.cut() && n > 0 && f.text()[n - 1] >= 0xD800 && f.text()[n - 1] <= 0xDBFF) --n;
  f.text().copy(buffer, n);
  buffer[n] = 0;
  return f.cut() ? 0 : 1;
}

}  // namespace

int KR_WStr_vformat(char16_t* buffer, std::size_t capacity, const char16_t* format, std::va_list args) {
  if (buffer == nullptr || capacity == 0) return 0;
  // Cleared before the format is checked, so that a null format also leaves an empty text.
  buffer[0] = 0;
  if (format == nullptr) return 0;
  return formatInto(buffer, capacity, format, args);
}

int KR_WStr_format(char16_t* buffer, std::size_t capacity, const char16_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int result = KR_WStr_vformat(buffer, capacity, format, args);
  va_end(args);
  return result;
}

int KR_WStr_appendFormat(char16_t* buffer, std::size_t capacity, const char16_t* format, ...) {
  if (buffer == nullptr || capacity == 0 || format == nullptr) return 0;
  std::size_t used = 0;
  while (used < capacity && buffer[used] != 0) ++used;
  // A text that fills the buffer, or has no terminator within it, is left untouched: with capacity
  // 8, seven characters already leave no room.
  if (used + 1 >= capacity) return 0;
  std::va_list args;
  va_start(args, format);
  // Only the remaining space is passed on, so the new text starts on the old terminator and ends
  // with its own.
  const int result = formatInto(buffer + used, capacity - used, format, args);
  va_end(args);
  return result;
}
