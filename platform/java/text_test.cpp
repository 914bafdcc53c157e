/*
 * Checks conversion between UTF-8 and UTF-16 in both directions by comparing exact output, with
 * U+FFFD wherever the input is not well formed. Both converters are expected to stop at a NUL even
 * when the string's length runs past it. The last test feeds the output of one converter to the
 * other, so it relies on the two agreeing at the edges of each encoded length.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/java/java_vm.h"

namespace platform::java {
namespace {

TEST(JavaTextTest, Utf8ToUtf16ReplacesWhatIsNotWellFormed) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // C0 and F5 can start no sequence, so they are replaced alone and the continuation byte after
  // them is replaced as a stray: two marks. E0, ED and F4 are possible leads, so their full
  // sequence is read and then refused as one: a single mark.
  const Case kCases[] = {
      {"ascii", "Cube", u"Cube"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       u"\u00E9\u20AC\U0001F600"},
      {"ends at NUL", std::string("ab\0cd", 5), u"ab"},
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"broken sequence rereads the breaker", "\xE2(z", u"\uFFFD(z"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD"},
      // JNI's modified UTF-8 writes NUL as C0 80 and supplementary characters as surrogate
      // pairs; standard UTF-8 rejects both.
      {"modified NUL", "x\xC0\x80y", u"x\uFFFD\uFFFDy"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(JavaTextTest, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  // EF BF BD is U+FFFD in UTF-8. In "high then high" the first unit is replaced alone and the
  // second must still pair with DE00.
  const Case kCases[] = {
      {"plain", u"K\u00E9\u20AC", "K\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at end", std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {"lone low", std::u16string{u'a', char16_t(0xDE00), u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"high then high", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
       "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {"ends at NUL", std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(JavaTextTest, WellFormedTextRoundTrips) {
  std::u16string all;
  // U+0000 is left out because conversion ends there. D7FF and E000 are the neighbours of the
  // surrogate range.
  for (char32_t c : {U'\u0001', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                     U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    if (c >= 0x10000) {
      // For U+10FFFF the offset is 0xFFFFF, which splits into 0x3FF and 0x3FF and gives DBFF DFFF.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      all.push_back(static_cast<char16_t>(c));
    }
  }
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

}  // namespace
}  // namespace platform::java
