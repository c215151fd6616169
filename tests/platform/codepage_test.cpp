// UTF-16 to UTF-8: texts of ASCII alone take a path of their own; every text must come out as
// the encoding defines it, whichever path it takes.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf16ToUtf8, GivesTheDefinedBytesForAsciiAndForEverythingElse) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"temp.bin", "temp.bin"},
      {u"/media/a b/\x7F", "/media/a b/\x7F"},
      {u"\x80", "\xC2\x80"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"/\u8DEF\u5F84/temp.bin", "/\xE8\xB7\xAF\xE5\xBE\x84/temp.bin"},
      {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
      {std::u16string(u"a") + char16_t{0xD800} + u"b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(kr::platform::utf16ToUtf8(c.text), c.utf8);
  }
}

}  // namespace
