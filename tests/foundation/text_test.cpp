#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory.h"

namespace {

TEST(Chars, ClassesAreAsciiOnly) {
  // Runs from -1 through all byte values, so nothing from 128 up may count as a letter. Vertical
  // tab (11) and form feed (12) are not spaces here.
  for (int c = -1; c < 256; ++c) {
    SCOPED_TRACE(c);
    const bool space = c == 9 || c == 10 || c == 13 || c == 32;
    EXPECT_EQ(KR_Char_isSpace(c), space ? 1 : 0);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    EXPECT_EQ(KR_Char_isAlnum(c), alnum ? 1 : 0);
  }
  EXPECT_EQ(KR_Char_hexValue('0'), 0);
  EXPECT_EQ(KR_Char_hexValue('9'), 9);
  EXPECT_EQ(KR_Char_hexValue('a'), 10);
  EXPECT_EQ(KR_Char_hexValue('F'), 15);
  // A character that is no hex digit gives 0, the same as '0', so a caller cannot tell the two
  // apart.
  EXPECT_EQ(KR_Char_hexValue('g'), 0);
  // 0xB0 is '0' (0x30) with the high bit set; it must not be taken for a digit.
  EXPECT_EQ(KR_Char_hexValue(0xB0), 0);
}

// Every control character becomes one blank, whether ASCII, DEL or a C1 control in UTF-8; the
// rest of the text, other UTF-8 characters included, stays as it was.
TEST(Str, ControlCharactersAreFoundAndBlanked) {
  struct Case {
    const char* what;
    std::string text;
    bool has;
    std::string without;
  };
  const Case cases[] = {
      {"plain", "isd_download.exe 3.1", false, "isd_download.exe 3.1"},
      {"empty", "", false, ""},
      {"Chinese", "\xE6\x9B\xB4\xE6\x96\xB0", false, "\xE6\x9B\xB4\xE6\x96\xB0"},
      {"U+00A0 is no control", "a\xC2\xA0z", false, "a\xC2\xA0z"},
      {"escape sequence", "a\x1B[31mred", true, "a [31mred"},
      {"bell", "ring\x07", true, "ring "},
      {"tab, line feed, carriage return", "a\tb\nc\rd", true, "a b c d"},
      {"NUL", std::string("a\0b", 3), true, "a b"},
      {"DEL",
       "a\x7F"
       "b",
       true, "a b"},
      {"C1 CSI in UTF-8",
       "a\xC2\x9B"
       "31mred",
       true, "a 31mred"},
      {"first and last C1", "\xC2\x80x\xC2\x9F", true, " x "},
      {"a lone C2 at the end", "a\xC2", false, "a\xC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KR_Str_hasControl(c.text), c.has);
    EXPECT_EQ(KR_Str_withoutControls(c.text), c.without);
    EXPECT_FALSE(KR_Str_hasControl(KR_Str_withoutControls(c.text)));
  }
}

TEST(Str, CopyIsBoundedAndTerminated) {
  char out[8];
  std::memset(out, 'Z', sizeof out);
  // The capacity includes the terminator: 4 leaves room for "abc" and its zero in out[3]. A cut
  // copy still returns 1, unlike a cut KR_Str_format.
  EXPECT_EQ(KR_Str_copy("abcdef", out, 4), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'Z') << "nothing written past the capacity";
  EXPECT_EQ(KR_Str_copy("ab", out, sizeof out), 1);
  EXPECT_STREQ(out, "ab");
  // Capacity 1 holds just the terminator and succeeds; capacity 0 cannot hold even that and gives
  // 0.
  EXPECT_EQ(KR_Str_copy("ab", out, 1), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(KR_Str_copy(nullptr, out, 8), 0);
  EXPECT_EQ(KR_Str_copy("ab", nullptr, 8), 0);
  EXPECT_EQ(KR_Str_copy("ab", out, 0), 0);
}

TEST(Str, CopyNHonoursBothLimits) {
  struct Case {
    const char* source;
    std::size_t sourceCapacity;
    std::size_t count;
    const char* expected;
  };
  // The source capacity allows one character less than its value, while count is the number of
  // characters without the terminator; the smaller limit wins. With capacity 3 and count 10, two
  // characters are copied. Capacities 0 and 1 both give an empty string.
  const Case cases[] = {
      {"abcdef", 100, 3, "abc"}, {"abcdef", 3, 10, "ab"}, {"ab", 100, 10, "ab"},
      {"abcdef", 0, 5, ""},      {"abcdef", 1, 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceCapacity << "/" << c.count);
    char out[16];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(KR_Str_copyN(c.source, c.sourceCapacity, out, c.count), 1);
    EXPECT_STREQ(out, c.expected);
  }
  // A source block without a terminator is read no further than its capacity says.
  const char raw[4] = {'w', 'x', 'y', 'z'};
  // The destination needs count + 1 bytes: 7 characters and the terminator.
  char out[8];
  EXPECT_EQ(KR_Str_copyN(raw, 4, out, 7), 1);
  EXPECT_STREQ(out, "wxy");
  // A count of 0 is refused here, whereas KR_WStr_copyN accepts it and writes an empty string.
  EXPECT_EQ(KR_Str_copyN("ab", 10, out, 0), 0);
  EXPECT_EQ(KR_Str_copyN(nullptr, 10, out, 3), 0);
  EXPECT_EQ(KR_Str_copyN("ab", 10, nullptr, 3), 0);
}

TEST(Str, DupAndTrim) {
  char* copy = KR_Str_dup("name");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "name");
  KR_Mem_free(copy);
  EXPECT_EQ(KR_Str_dup(nullptr), nullptr);

  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{" \r\n\t \n", ""}, Case{"value \t\r\n", "value"},
                        Case{" in\tside ", " in\tside"}, Case{"", ""}, Case{"x\v", "x\v"}}) {
    // Trimming works in place, so the literal is copied to a writable buffer. The comparison goes
    // through c_str() because the string object's own size does not follow the shortened text.
    std::string buf = c.in;
    KR_Str_trimRight(buf.data());
    EXPECT_STREQ(buf.c_str(), c.out);
  }
  KR_Str_trimRight(nullptr);
}

TEST(Str, FormatZeroFillsAndCuts) {
  char out[8];
  std::memset(out, 'Z', sizeof out);
  EXPECT_EQ(KR_Str_format(out, sizeof out, "%d-%s", 12, "ab"), 1);
  EXPECT_STREQ(out, "12-ab");
  EXPECT_EQ(out[6], '\0') << "the rest is zero-filled";
  EXPECT_EQ(out[7], '\0');
  // Of ten characters seven fit beside the terminator.
  EXPECT_EQ(KR_Str_format(out, sizeof out, "%s", "0123456789"), 0) << "a cut text reports 0";
  EXPECT_STREQ(out, "0123456");
  EXPECT_EQ(KR_Str_format(out, 1, "abc"), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(KR_Str_format(nullptr, 8, "abc"), 0);
  EXPECT_EQ(KR_Str_format(out, 0, "abc"), 0);
  EXPECT_EQ(KR_Str_format(out, sizeof out, nullptr), 0);
}

TEST(Str, FindNoCase) {
  const char* line = "Content-Length: 1024";
  // A match is returned as a pointer into the searched line: "Content-" is 8 characters long, so
  // "LENGTH" is found at line + 8.
  EXPECT_EQ(KR_Str_findNoCase(line, "Content-length"), line);
  EXPECT_EQ(KR_Str_findNoCase(line, "LENGTH"), line + 8);
  EXPECT_EQ(KR_Str_findNoCase(line, "1024"), line + 16);
  EXPECT_EQ(KR_Str_findNoCase(line, "10245"), nullptr) << "a pattern running past the end";
  // An empty pattern counts as not found, unlike strstr, which would return the start of the text.
  EXPECT_EQ(KR_Str_findNoCase(line, ""), nullptr);
  EXPECT_EQ(KR_Str_findNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(KR_Str_findNoCase(line, nullptr), nullptr);
  EXPECT_EQ(KR_Str_findNoCase("", "a"), nullptr);
  EXPECT_EQ(KR_Str_equalNoCaseN("SIZE=1", "size", 4), 1);
  EXPECT_EQ(KR_Str_equalNoCaseN("Siz", "size", 4), 0);
  EXPECT_EQ(KR_Str_equalNoCaseN("ab", "AB", 10), 1) << "both end together";
}

TEST(Str, ParseScaled) {
  struct Case {
    const char* text;
    std::int32_t scale;
    std::int32_t value;
  };
  // Digits the scale has no room for are dropped, not rounded: "1.999" at scale 100 gives 199. A
  // second dot ends the number, so "1.2.3" at 1000 gives 1200. A sign must stand directly before
  // the number, which makes "- 5" zero. 4294967297 is 2^32 + 1 and wraps to 1.
  const Case cases[] = {
      {"1.25", 100, 125},  {"-0.5", 100, -50},    {"12.5", 1, 12},      {"2.5", 1000, 2500},
      {" +7", 1000, 7000}, {"3.0.4", 100, 300},   {"1.999", 100, 199},  {"\t\r\n-12", 10, -120},
      {"abc", 100, 0},     {"", 100, 0},          {".5", 100, 50},      {"7.", 100, 700},
      {"- 5", 100, 0},     {"1.2.3", 1000, 1200}, {"4294967297", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" scale " << c.scale);
    EXPECT_EQ(KR_Str_parseScaled(c.text, c.scale), c.value);
  }
  EXPECT_EQ(KR_Str_parseScaled(nullptr, 100), 0);
  (void)KR_Str_parseScaled("99999999999999999999.99999", 1000000);  // wraps, never overflows
}

TEST(Str, HexToBytes) {
  struct Case {
    const char* text;
    std::size_t length;
    std::vector<std::uint8_t> bytes;
  };
  // The length limits the characters read, not the bytes written: "abcdef" with 2 gives only 0xAB,
  // and a length past the terminator stops at the terminator. Spaces and dashes are skipped, other
  // non-hex characters count as digit 0. A last single digit becomes the high half of its byte, so
  // "123" gives 0x12, 0x30.
  const Case cases[] = {
      {"8000", 4, {0x80, 0x00}},
      {"12 3a-FF", 8, {0x12, 0x3A, 0xFF}},
      {"123", 3, {0x12, 0x30}},
      {"123", 8, {0x12, 0x30}},
      {"abcdef", 2, {0xAB}},
      {"zz", 2, {0x00}},
      {"", 4, {}},
      {"1", 1, {0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    const std::size_t n = KR_Str_hexToBytes(c.length, out, c.text);
    // Must be an ASSERT, because n is used as an index into out below.
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes);
    EXPECT_EQ(out[n], 0xEE);
  }
  std::uint8_t out[4];
  EXPECT_EQ(KR_Str_hexToBytes(4, nullptr, "1234"), 0u);
  EXPECT_EQ(KR_Str_hexToBytes(4, out, nullptr), 0u);
}

TEST(Str, AppendProbeNameStaysWithin256) {
  char text[256] = "E:\\";
  EXPECT_EQ(KR_Str_appendProbeName(text), 1);
  EXPECT_STREQ(text, "E:\\1.txt");

  std::memset(text, 'p', sizeof text);
  // 252 characters leave room for three more and the terminator in 256, so "1.txt" is cut to "1.t"
  // and the call still returns 1.
  text[252] = '\0';
  EXPECT_EQ(KR_Str_appendProbeName(text), 1);
  EXPECT_EQ(std::strlen(text), 255u);
  EXPECT_EQ(std::string(text + 252), "1.t");

  std::memset(text, 'p', sizeof text);  // no terminator at all
  EXPECT_EQ(KR_Str_appendProbeName(text), 1);
  EXPECT_EQ(text[255], '\0');
  EXPECT_EQ(KR_Str_appendProbeName(nullptr), 0);
}

TEST(WStr, CopyAppendAndCopyN) {
  char16_t out[6];
  // Capacities count char16_t units, not bytes, and include the terminator: 3 holds two
  // characters.
  EXPECT_EQ(KR_WStr_copy(u"數據更新", out, 3), 1);
  EXPECT_EQ(std::u16string(out), u"數據");
  EXPECT_EQ(KR_WStr_copy(u"x", out, 0), 0);
  EXPECT_EQ(KR_WStr_copy(nullptr, out, 6), 0);

  EXPECT_EQ(KR_WStr_copy(u"ab", out, 6), 1);
  // "ab" is already there, so only three of the six new characters fit into capacity 6; the cut
  // still returns 1.
  EXPECT_EQ(KR_WStr_append(u"cdefgh", out, 6), 1);
  EXPECT_EQ(std::u16string(out), u"abcde");
  EXPECT_EQ(KR_WStr_append(u"x", out, 6), 1);
  EXPECT_EQ(std::u16string(out), u"abcde") << "a full buffer takes nothing more";
  EXPECT_EQ(KR_WStr_append(u"x", out, 0), 0);
  EXPECT_EQ(KR_WStr_append(nullptr, out, 6), 0);

  char16_t unterminated[4] = {u'a', u'b', u'c', u'd'};
  EXPECT_EQ(KR_WStr_append(u"x", unterminated, 4), 1);
  EXPECT_EQ(std::u16string(unterminated), u"abc") << "cut to capacity - 1, never written past";

  // KR_WStr_copyN stops at 1023 characters whatever the count asks for. The marker at index 1024
  // shows that nothing is written behind the terminator at 1023.
  std::u16string longText(2000, u'w');
  std::u16string big(1100, u'#');
  EXPECT_EQ(KR_WStr_copyN(longText.c_str(), big.data(), 2000), 1);
  EXPECT_EQ(KR_WStr_length(big.c_str()), 1023u);
  EXPECT_EQ(big[1024], u'#');
  EXPECT_EQ(KR_WStr_copyN(u"abcdef", big.data(), 2), 1);
  EXPECT_EQ(std::u16string(big.c_str()), u"ab");
  EXPECT_EQ(KR_WStr_copyN(u"ab", big.data(), 0), 1);
  EXPECT_EQ(big[0], 0);
  EXPECT_EQ(KR_WStr_copyN(nullptr, big.data(), 3), 0);
}

TEST(WStr, DupLengthAndParseInt) {
  char16_t* copy = KR_WStr_dup(u"路徑");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"路徑");
  KR_Mem_free(copy);
  EXPECT_EQ(KR_WStr_dup(nullptr), nullptr);
  EXPECT_EQ(KR_WStr_length(nullptr), 0u);

  struct Case {
    const char16_t* text;
    std::int32_t value;
  };
  // Parsing skips leading blanks, takes one sign and stops at the first character that is no
  // digit: "-17x" gives -17, but "--3" gives 0.
  for (const Case& c : {Case{u"42", 42}, Case{u" \t-17x", -17}, Case{u"+5", 5}, Case{u"abc", 0}, Case{u"", 0},
                        Case{u"--3", 0}, Case{u"2147483647", 2147483647}}) {
    EXPECT_EQ(KR_WStr_parseInt(c.text), c.value);
  }
  EXPECT_EQ(KR_WStr_parseInt(nullptr), 0);
  (void)KR_WStr_parseInt(u"999999999999999999999999");  // wraps, never overflows
}

TEST(WStr, FormatConversions) {
  struct Case {
    std::u16string expected;
    std::u16string got;
  };
  // Returns a copy because out is local to the lambda; the expected 1 also proves that no row was
  // cut.
  auto fmt = [](const char16_t* format, auto... args) {
    char16_t out[128];
    EXPECT_EQ(KR_WStr_format(out, 128, format, args...), 1);
    return std::u16string(out);
  };
  const char16_t* folder = u"C:\\暫存";
  // Both %s and %ls take char16_t text here, while %hs and %hc take narrow text. In "%5.2s" the
  // precision cuts "abc" to "ab" before the width pads it with three spaces. A negative "*" width
  // aligns left. An unknown conversion and a lone % at the end are copied as they stand.
  const Case cases[] = {
      {u"C:\\暫存\\GpsUpdateEx", fmt(u"%s\\%ls", folder, u"GpsUpdateEx")},
      {u"當前版本：2403", fmt(u"當前版本：%02d%02d", 24, 3)},
      {u"[  -42][0X1F][1f][17][  7]", fmt(u"[%5d][%#X][%x][%o][%3u]", -42, 31u, 31u, 15u, 7u)},
      {u"[ab   ][   ab][abc]", fmt(u"[%-5s][%5.2s][%.*s]", u"ab", u"abc", 3, u"abcdef")},
      {u"[ab   ]", fmt(u"[%*s]", -5, u"ab")},
      {u"3.14 1e+06 100%", fmt(u"%.2f %g 100%%", 3.14159, 1e6)},
      {u"[9223372036854775807][65535][255][-1]",
       fmt(u"[%lld][%hu][%hhu][%zd]", 9223372036854775807LL, 65535u, 255u, static_cast<std::ptrdiff_t>(-1))},
      {u"[ascii][Q][字]", fmt(u"[%hs][%hc][%c]", "ascii", 'Q', static_cast<int>(u'字'))},
      {u"[(null)][(null)]",
       fmt(u"[%s][%hs]", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr))},
      {u"%y %", fmt(u"%y %")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(WStr, FormatIsBoundedAndAppendFormatFillsTheRest) {
  char16_t out[8];
  std::fill(std::begin(out), std::end(out), u'#');
  // "abcd-123" needs 8 units and a terminator; capacity 6 keeps five, puts the zero in out[5] and
  // leaves out[6] alone.
  EXPECT_EQ(KR_WStr_format(out, 6, u"%s-%d", u"abcd", 123), 0) << "cut";
  EXPECT_EQ(std::u16string(out), u"abcd-");
  EXPECT_EQ(out[6], u'#');
  // A huge width must neither allocate its size nor write past the buffer.
  EXPECT_EQ(KR_WStr_format(out, 8, u"%999999999d", 1), 0);
  EXPECT_EQ(std::u16string(out), u"       ");
  EXPECT_EQ(KR_WStr_format(out, 8, u"%.999999999f", 1.0), 0);
  EXPECT_EQ(std::u16string(out), u"1.00000");
  // A surrogate pair is never split by the cut.
  EXPECT_EQ(KR_WStr_format(out, 3, u"a%s", u"\U0001F600"), 0);
  // Capacity 3 leaves two units for text. The letter takes one, and the pair needs two, so it is
  // dropped whole.
  EXPECT_EQ(std::u16string(out), u"a");
  EXPECT_EQ(KR_WStr_format(out, 0, u"x"), 0);
  EXPECT_EQ(KR_WStr_format(nullptr, 8, u"x"), 0);
  EXPECT_EQ(KR_WStr_format(out, 8, nullptr), 0);
  // The buffer held "a" before; a null format fails but still empties it.
  EXPECT_EQ(out[0], 0);

  char16_t buf[10] = u"ab";
  EXPECT_EQ(KR_WStr_appendFormat(buf, 10, u"[%d]", 5), 1);
  EXPECT_EQ(std::u16string(buf), u"ab[5]");
  // The capacity covers the text already present: 5 of 9 usable units are taken, so four digits
  // fit and the cut gives 0.
  EXPECT_EQ(KR_WStr_appendFormat(buf, 10, u"%s", u"123456"), 0);
  EXPECT_EQ(std::u16string(buf), u"ab[5]1234");
  EXPECT_EQ(KR_WStr_appendFormat(buf, 10, u"zz"), 0) << "a full buffer is left alone";
  EXPECT_EQ(std::u16string(buf), u"ab[5]1234");
  char16_t full[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(KR_WStr_appendFormat(full, 3, u"x"), 0);
  EXPECT_EQ(full[2], u'c') << "no terminator within the capacity: untouched";
}

}  // namespace
