/*
 * Checks the conversions between UTF-8, the ANSI code page and UTF-16 text in buffers of limited
 * size. The results are lengths without the terminator, and guard characters behind the permitted
 * size show whether a call wrote too far. The general tests use ASCII or random bytes and so do
 * not depend on the code page; the exact double-byte answers are kept in the GbkCodePage fixture,
 * which runs with the default settings.
 */
#include "foundation/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "kr_settings.h"

namespace {

TEST(Utf8ToWide, ConvertsCutsAtWholeCharactersAndLeavesOutputAloneForNull) {
  // The four extra elements lie behind the size the function assumes. It takes no capacity
  // argument, so a caller's buffer must have at least KR_TEXT_UTF8_WIDE_CAPACITY elements.
  char16_t out[KR_TEXT_UTF8_WIDE_CAPACITY + 4];
  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(KR_Text_utf8ToWide(out, "\xE7\x9C\x81 Gu\xC3\xA4ngd\xC5\x8Dng"), 11u);
  EXPECT_EQ(std::u16string(out), u"省 Guängdōng");
  EXPECT_EQ(out[KR_TEXT_UTF8_WIDE_CAPACITY - 1], 0) << "zero-filled first";
  EXPECT_EQ(out[KR_TEXT_UTF8_WIDE_CAPACITY], u'#') << "never past the fixed size";

  EXPECT_EQ(KR_Text_utf8ToWide(out, nullptr), 0u);
  EXPECT_EQ(std::u16string(out), u"省 Guängdōng") << "a null input leaves the output untouched";

  // Of 150 letters 99 are kept, which leaves one element for the terminator.
  const std::string longText(150, 'a');
  EXPECT_EQ(KR_Text_utf8ToWide(out, longText.c_str()), 99u);
  EXPECT_EQ(std::u16string(out), std::u16string(99, u'a'));

  // 98 letters and a character outside the BMP: the pair does not fit, so neither half is kept.
  const std::string pairAtEnd = std::string(98, 'b') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(KR_Text_utf8ToWide(out, pairAtEnd.c_str()), 98u);
  EXPECT_EQ(out[98], 0);

  // 0xFF can never occur in UTF-8, and 0xC3 needs a following byte that z is not. Each gives one
  // replacement character and z itself is kept, so the count is 4.
  EXPECT_EQ(KR_Text_utf8ToWide(out, "a\xFF\xC3z"), 4u) << "invalid bytes become replacement characters";
  EXPECT_EQ(std::u16string(out), u"a\uFFFD\uFFFDz");
  EXPECT_EQ(KR_Text_utf8ToWide(nullptr, "x"), 0u);
}

TEST(AnsiWide, AsciiRoundTripsAndOutputsAreBounded) {
  char16_t wide[8];
  std::fill(std::begin(wide), std::end(wide), u'#');
  // The stated capacity is 6 although the buffer has 8 elements: five letters and the terminator
  // fit, and element 6 must keep its guard character.
  EXPECT_EQ(KR_Text_ansiToWide(wide, 6, "device-01", 0), 5u);
  EXPECT_EQ(std::u16string(wide), u"devic");
  EXPECT_EQ(wide[6], u'#');
  EXPECT_EQ(KR_Text_ansiToWide(wide, 8, "device-01", 3), 3u) << "an input length counts bytes";
  EXPECT_EQ(std::u16string(wide), u"dev");
  // A length of zero or below means that the input runs up to its terminator.
  EXPECT_EQ(KR_Text_ansiToWide(wide, 8, "xy", -4), 2u);

  char narrow[8];
  std::memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 6, u"device-01", 0), 5u);
  EXPECT_STREQ(narrow, "devic");
  EXPECT_EQ(narrow[6], '#');
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 8, u"device-01", 2), 2u);
  EXPECT_STREQ(narrow, "de");

  EXPECT_EQ(KR_Text_ansiToWide(nullptr, 8, "x", 0), 0u);
  EXPECT_EQ(KR_Text_ansiToWide(wide, 0, "x", 0), 0u);
  // A null input empties the output here, whereas KR_Text_utf8ToWide leaves its output as it was.
  EXPECT_EQ(KR_Text_ansiToWide(wide, 8, nullptr, 0), 0u);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(KR_Text_wideToAnsi(nullptr, 8, u"x", 0), 0u);
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 0, u"x", 0), 0u);
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 8, nullptr, 0), 0u);
  EXPECT_EQ(narrow[0], 0);
}

// Whatever bytes a device or package holds, the conversions stay inside their buffers.
TEST(AnsiWide, ArbitraryBytesStayTerminatedAndBounded) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(1 + rng() % 40, '\0');
    // Zero is left out so that the text does not end early at a random place.
    for (char& b : bytes) b = static_cast<char>(1 + rng() % 255);
    // Capacities run from 1 to 20 and inputs up to 40 bytes, so many texts are cut. With a
    // capacity of 1 just the terminator fits and the length has to be 0.
    const std::size_t capacity = 1 + rng() % 20;
    std::u16string wide(capacity, u'#');
    const std::size_t n = KR_Text_ansiToWide(wide.data(), capacity, bytes.c_str(), 0);
    ASSERT_LT(n, capacity);
    ASSERT_EQ(wide[n], 0);
    std::string back(capacity, '#');
    // The way back starts from text that may already be cut or hold replacement characters.
    const std::size_t m = KR_Text_wideToAnsi(back.data(), capacity, wide.c_str(), 0);
    ASSERT_LT(m, capacity);
    ASSERT_EQ(back[m], '\0');
    char small[KR_TEXT_UTF8_ANSI_CAPACITY];
    ASSERT_LT(KR_Text_utf8ToAnsi(small, bytes.c_str()), KR_TEXT_UTF8_ANSI_CAPACITY);
  }
}

TEST(Utf8ToAnsi, StoredOnlyWhenFewerThan50BytesWithTerminator) {
  char out[KR_TEXT_UTF8_ANSI_CAPACITY];
  // 48 letters and the terminator make 49 bytes, which is below 50; one letter more reaches 50 and
  // is refused.
  const std::string fits(48, 'k');
  EXPECT_EQ(KR_Text_utf8ToAnsi(out, fits.c_str()), 48u);
  EXPECT_EQ(std::string(out), fits);
  const std::string tooLong(49, 'k');
  EXPECT_EQ(KR_Text_utf8ToAnsi(out, tooLong.c_str()), 0u);
  EXPECT_STREQ(out, "") << "a text that does not fit leaves the output empty, not cut";
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(KR_Text_utf8ToAnsi(out, nullptr), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(KR_Text_utf8ToAnsi(nullptr, "x"), 0u);
}

// The shipped ANSI code page is GBK: the code page of the device and package names.
class GbkCodePage : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a build with another code page does not
  // fail on these bytes.
  void SetUp() override {
    if (!kr::settings::kDefaults) GTEST_SKIP() << "known answers for the shipped code page";
  }
};

TEST_F(GbkCodePage, KnownAnswersAndCutsBetweenDoubleByteCharacters) {
  char16_t wide[8];
  EXPECT_EQ(KR_Text_ansiToWide(wide, 8, "\xD6\xD0\xCE\xC4", 0), 2u);
  EXPECT_EQ(std::u16string(wide), u"中文");
  char narrow[8];
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 8, u"中文A", 0), 5u);
  EXPECT_STREQ(narrow,
               "\xD6\xD0\xCE\xC4"
               "A");
  // The second character would need bytes three and four, but the fourth is kept for the
  // terminator. Half a character is never stored.
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 4, u"中文", 0), 2u) << "three bytes of room hold one character";
  EXPECT_STREQ(narrow, "\xD6\xD0");
  // The emoji takes two UTF-16 units but gives a single '?', so the length is 3 and not 4.
  EXPECT_EQ(KR_Text_wideToAnsi(narrow, 8, u"a\U0001F600b", 0), 3u) << "unmappable characters become '?'";
  EXPECT_STREQ(narrow, "a?b");
  EXPECT_EQ(KR_Text_ansiToWide(wide, 8, "a\x81", 0), 2u) << "a lead byte without its trail byte";
  EXPECT_EQ(std::u16string(wide), u"a\uFFFD");

  char out[KR_TEXT_UTF8_ANSI_CAPACITY];
  EXPECT_EQ(KR_Text_utf8ToAnsi(out, "\xE5\xB9\xBF\xE4\xB8\x9C"), 4u);  // 广东
  EXPECT_STREQ(out, "\xB9\xE3\xB6\xAB");
}

}  // namespace
