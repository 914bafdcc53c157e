/*
 * Checks the string helpers against fixed tables and by round trips. The tables pin exact results,
 * including the stored text form, while the round trips run over byte values and keys that no
 * table lists. Bad encoded input is expected to throw, but a length that disagrees with the text
 * is not an error.
 */
#include "desktop/controls/string_helpers.h"

#include <gtest/gtest.h>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

TEST(StringHelpersTest, BlankFillAndBackslashRules) {
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank("\t"));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_EQ(StringOfChars(3, '*'), "***");
  EXPECT_EQ(StringOfChars(0, '*'), "");
  EXPECT_EQ(StringOfChars(-2, '*'), "");
  struct Case {
    const char* in;
    const char* added;
    const char* removed;
  };
  // The last row ends in two backslashes: adding leaves both, removing takes just one.
  const Case kCases[] = {
      {"", "\\", ""},       {"C:", "C:\\", "C:"}, {"C:\\", "C:\\", "C:"},
      {"  ", "  \\", "  "}, {" ", " \\", " "},    {"a\\\\", "a\\\\", "a\\"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(AddBackslash(c.in), c.added);
    EXPECT_EQ(RemoveBackslash(c.in), c.removed);
  }
}

TEST(StringHelpersTest, TextEncodingOfKnownValues) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  const Case kCases[] = {
      {"abc", "3:HF9S"}, {"a", "1:HB0P"}, {"abcd", "4:HF9SI20P"}, {"", "0:8200"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(TextEncode(c.plain), c.encoded);
    EXPECT_EQ(TextDecode(c.encoded), c.plain);
  }
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  // n runs through 0, 37, 74 and so on to 222. With the n % 7 bytes added from the end, the
  // lengths are 0, 39, 78, 117, 149, 188 and 227, so the last group is either full or one byte
  // short; "a" and "abcd" above cover two bytes short.
  for (size_t n = 0; n <= every_byte.size(); n += 37) {
    // For n = 0 the second substr starts at 256, the string's size, which is allowed and gives an
    // empty string.
    const std::string s = every_byte.substr(0, n) + every_byte.substr(256 - n % 7);
    const std::string encoded = TextEncode(s);
    for (char c : encoded.substr(encoded.find(':') + 1)) {
      EXPECT_TRUE(c >= '0' && c <= 'o');
    }
    EXPECT_EQ(TextDecode(encoded), s);
  }
}

TEST(StringHelpersTest, TextDecodeRejectsBadAndTruncatedInput) {
  const char* kBad[] = {
      "HF9S",      // no colon
      "x:HF9S",    // no number before it
      "3:",        // nothing after it
      "3:HF9",     // a group cut short
      "4:HF9SI2",  // the last group cut short
  };
  for (const char* text : kBad) {
    EXPECT_THROW(TextDecode(text), platform::forms::EConvertError) << text;
  }
  // The sign is looked at only after the groups are checked, so the text here must be well formed
  // to reach the empty result.
  EXPECT_EQ(TextDecode("-1:HF9S"), "");
  EXPECT_EQ(TextDecode("99:HF9S"), "abc");
}

TEST(StringHelpersTest, CipherIsReversibleAndKeyed) {
  EXPECT_EQ(EncryptString("", 1234), "");
  EXPECT_EQ(DecryptString("", 1234), "");
  // The explicit length of 10 keeps the zero byte and the 0xFF after it; without it the string
  // would end at the zero.
  const std::string plain = std::string("Gain=0.8\0\xff", 10);
  for (uint32_t key : {0u, 1u, 0xBEEFu, 0xFFFFu, 0xFFFFFFFFu}) {
    const std::string cipher = EncryptString(plain, key);
    EXPECT_EQ(cipher.size(), plain.size());
    EXPECT_EQ(cipher, EncryptString(plain, key));
    EXPECT_EQ(DecryptString(cipher, key), plain);
  }
  // Keys 1 and 2 agree in bits 8 to 15, so the first cipher byte is the same; the results part
  // from the second byte on.
  EXPECT_NE(EncryptString(plain, 1), EncryptString(plain, 2));
  // The first byte uses bits 8 to 15 of the key.
  EXPECT_EQ(static_cast<uint8_t>(EncryptString("A", 0x1200)[0]), 'A' ^ 0x12);
  // Only bits 8 to 15 of the running key reach the output: the high half of a key is
  // never seen.
  EXPECT_EQ(EncryptString(plain, 0x0001BEEF), EncryptString(plain, 0xBEEF));
}

}  // namespace
}  // namespace brindle
