/*
 * Pins the exact text of the three value writers that output.h brings into this namespace: quoted
 * JSON strings, words that are quoted only when they must be, and numbers. The string tables give
 * input as raw bytes, so both valid UTF-8 and broken sequences are covered.
 */
#include "platform/plenar_host/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::plenar_host {
namespace {

TEST(OutputTest, JsonStringsEscapeWhatJsonNeeds) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  // Explicit lengths carry bytes past a NUL: "nul\0x" is five bytes. In the last row each rejected
  // byte becomes its own U+FFFD, three for the encoded surrogate ED A0 80 and two for the overlong
  // C0 AF.
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
      {std::string_view("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string_view("nul\0x", 5), "\"nul\\u0000x\""},
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad \xC3 \xFF \xED\xA0\x80 \xC0\xAF",
       "\"bad \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : kCases) EXPECT_EQ(JsonString(c.in), c.out);
}

TEST(OutputTest, WordsStayAsWrittenOnlyWhenPlain) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  // A blank forces quotes but a letter beyond ASCII does not, and an empty word needs them to be
  // visible at all. U+2028, U+2029 and U+0085 are escaped as well, while U+00A0 and U+202E stay as
  // bytes inside the quotes.
  const Case kCases[] = {
      {"plenar", "plenar"},
      {"a-b_c.1:2/x", "a-b_c.1:2/x"},
      {"gr\xC3\xBCn \xE2\x82\xAC", "\"gr\xC3\xBCn \xE2\x82\xAC\""},
      {"gr\xC3\xBCn\xE2\x82\xAC", "gr\xC3\xBCn\xE2\x82\xAC"},
      {"", "\"\""},
      {"a\nclosed b", "\"a\\nclosed b\""},
      {"a\rb", "\"a\\rb\""},
      {"say\"hi\"", "\"say\\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      // Breaks, blanks and marks beyond ASCII, and bytes that are no UTF-8.
      {"a\xE2\x80\xA8z", "\"a\\u2028z\""},
      {"a\xC2\x85z\xE2\x80\xA9", "\"a\\u0085z\\u2029\""},
      {"a\xC2\xA0z", "\"a\xC2\xA0z\""},
      {"a\xE2\x80\xAEz", "\"a\xE2\x80\xAEz\""},
      {"a\xFF", "\"a\xEF\xBF\xBD\""},
  };
  for (const Case& c : kCases) EXPECT_EQ(WordText(c.in), c.out) << c.in;
}

TEST(OutputTest, FloatsAreShortestRoundTrip) {
  EXPECT_EQ(ShortestFloat(0.1), "0.1");
  EXPECT_EQ(ShortestFloat(0.1f), "0.1");
  // Widened to double, 0.1f is no longer the double nearest 0.1, so it takes 17 digits to read
  // back the same.
  EXPECT_EQ(ShortestFloat(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(ShortestFloat(1e300), "1e+300");
  EXPECT_EQ(ShortestFloat(-0.0), "-0");
  EXPECT_EQ(ShortestFloat(3.0), "3");
  // JSON has no NaN or infinity, so both become null.
  EXPECT_EQ(ShortestFloat(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(ShortestFloat(-std::numeric_limits<float>::infinity()), "null");
}

}  // namespace
}  // namespace platform::plenar_host
