/*
 * Checks the URL parser and resolver against tables of exact results. Parsing and composing are
 * tried on CUrlRecord directly; resolution goes through ResolveUrlText, so a case with two
 * non-empty texts passes through backslash conversion, parsing, merging and composing in turn. The
 * long-path test sends thousands of segments along the same route.
 */
#include "player/host/url_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace plenar {
namespace {

TEST(UrlRecordTest, ParsesIntoSixParts) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* authority;
    const char* path;
    const char* parameters;
    const char* query;
    const char* fragment;
  };
  const Case kCases[] = {
      {"http://a/b/c/d;p?q#f", "http", "a", "/b/c/d", "p", "q", "f"},
      {"s:///C:/dir/a.kvx", "s", "", "/C:/dir/a.kvx", "", "", ""},
      {"page.htm?a=1;b=2", "", "", "page.htm", "", "a=1;b=2", ""},
      {"page.htm#s?x", "", "", "page.htm", "", "", "s?x"},
      {"a/b:c", "a/b", "", "c", "", "", ""},
      {"//host", "", "host", "", "", "", ""},
      {"s://h;p/x", "s", "h", "", "p/x", "", ""},
      {"s:/#//x", "s", "", "/", "", "", "//x"},
      {"", "", "", "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CUrlRecord url;
    // Parse must clear what the record held: a text without a colon, such as "//host", assigns no
    // scheme, so a leftover value would show here.
    url.scheme = "stale";
    url.Parse(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.authority, c.authority);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.parameters, c.parameters);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
  }
}

TEST(UrlRecordTest, ComposesWhatItParsed) {
  const char* kSame[] = {"http://a/b/c/d;p?q#f", "g:h", "page.htm?a=1;b=2", "//g", "http:"};
  for (const char* text : kSame) {
    CUrlRecord url;
    url.Parse(text);
    EXPECT_EQ(url.Compose(), text);
  }
  // Not in the list above because the text changes on the way: Parse stores the same empty
  // authority for a bare "//" as for none.
  CUrlRecord url;
  url.Parse("s:///C:/dir/a.kvx");
  EXPECT_EQ(url.Compose(), "s:/C:/dir/a.kvx");
}

// RFC 1808's examples on its base, then cases of our own bases.
TEST(UrlRecordTest, ResolvesAgainstABase) {
  struct Case {
    const char* base;
    const char* relative;
    const char* expected;
  };
  const char* kRfc = "http://a/b/c/d;p?q#f";
  // For "../../../g" the merged path is "/b/c/../../../g": two ".." cancel "c" and "b", the third
  // finds only the empty text before the first slash and stays. A relative path starting with '/'
  // returns before dot removal, so "/./g" keeps its dot. An empty segment counts as one: in
  // "/x//y/../../w" the ".." pair removes "y" and the empty segment. The "C:" of a Windows base is
  // parsed as its scheme.
  const Case kCases[] = {
      {kRfc, "g:h", "g:h"},
      {kRfc, "g", "http://a/b/c/g"},
      {kRfc, "./g", "http://a/b/c/g"},
      {kRfc, "g/", "http://a/b/c/g/"},
      {kRfc, "/g", "http://a/g"},
      {kRfc, "//g", "http://g"},
      {kRfc, "?y", "http://a/b/c/d;p?y"},
      {kRfc, "g?y", "http://a/b/c/g?y"},
      {kRfc, "g?y/./x", "http://a/b/c/g?y/./x"},
      {kRfc, "#s", "http://a/b/c/d;p?q#s"},
      {kRfc, "g#s", "http://a/b/c/g#s"},
      {kRfc, "g#s/./x", "http://a/b/c/g#s/./x"},
      {kRfc, "g?y#s", "http://a/b/c/g?y#s"},
      {kRfc, ";x", "http://a/b/c/d;x"},
      {kRfc, "g;x", "http://a/b/c/g;x"},
      {kRfc, "g;x?y#s", "http://a/b/c/g;x?y#s"},
      {kRfc, ".", "http://a/b/c/"},
      {kRfc, "./", "http://a/b/c/"},
      {kRfc, "..", "http://a/b/"},
      {kRfc, "../", "http://a/b/"},
      {kRfc, "../g", "http://a/b/g"},
      {kRfc, "../..", "http://a/"},
      {kRfc, "../../", "http://a/"},
      {kRfc, "../../g", "http://a/g"},
      {kRfc, "", "http://a/b/c/d;p?q#f"},
      {kRfc, "../../../g", "http://a/../g"},
      {kRfc, "../../../../g", "http://a/../../g"},
      {kRfc, "/./g", "http://a/./g"},
      {kRfc, "/../g", "http://a/../g"},
      {kRfc, "g.", "http://a/b/c/g."},
      {kRfc, ".g", "http://a/b/c/.g"},
      {kRfc, "g..", "http://a/b/c/g.."},
      {kRfc, "..g", "http://a/b/c/..g"},
      {kRfc, "./../g", "http://a/b/g"},
      {kRfc, "./g/.", "http://a/b/c/g/"},
      {kRfc, "g/./h", "http://a/b/c/g/h"},
      {kRfc, "g/../h", "http://a/b/c/h"},
      {kRfc, "http:g", "http:g"},
      {kRfc, "http:", "http:"},
      {"s://h/a/b/c.co", "d.co", "s://h/a/b/d.co"},
      {"s://h/a/b/c.co", "../d.co", "s://h/a/d.co"},
      {"s://h/a/b/c.co", "//g/x.co", "s://g/x.co"},
      {"s://h", "a.kvx", "s://h/a.kvx"},
      {"C:\\models\\car.co", "wheel.co", "C:/models/wheel.co"},
      {"s://h/a/b", "./././x", "s://h/a/x"},
      {"s://h/a/b", "../../b", "s://h/../b"},
      {"s://h/x//y/z", "../../w", "s://h/x/w"},
      {"s://h/a/b/c", "../..", "s://h/"},
      {"s://h/../c", "..", "s://h/../.."},
      {"rel/base", "x/../../y", "rel/../y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
    EXPECT_EQ(ResolveUrlText(c.base, c.relative).value_or("<none>"), c.expected);
  }
}

// Long paths of repeated segments resolve as short ones do, in one pass (rescanning from
// the left after each removal took seconds on a 64 KB URL).
TEST(UrlRecordTest, LongRepeatedSegmentsResolveInOnePass) {
  auto repeat = [](std::string_view part, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  constexpr int kN = 20000;
  struct Case {
    const char* name;
    std::string relative;
    std::string expected;
  };
  // The expected texts follow from counting. Past the root, two of the 20000 "../" cancel "c" and
  // "b" of the base, so 19998 remain. Ending in dots, 19999 "../" leave one "x", which the closing
  // ".." cancels while keeping the final slash.
  const Case kCases[] = {
      {"dot slashes", repeat("./", kN) + "g", "http://a/b/c/g"},
      {"down and up", repeat("x/", kN) + repeat("../", kN) + "g", "http://a/b/c/g"},
      {"nested pairs", repeat("x/y/../", kN) + "g", "http://a/b/c/" + repeat("x/", kN) + "g"},
      {"past the root", repeat("../", kN) + "g", "http://a/" + repeat("../", kN - 2) + "g"},
      {"ending in dots", repeat("x/", kN) + repeat("../", kN - 1) + "..", "http://a/b/c/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveUrlText("http://a/b/c/d;p?q#f", c.relative.c_str()).value_or("<none>"),
              c.expected);
  }
}

// Only the base has its backslashes converted, so without a base "x\y.co" comes back untouched.
// The result is absent just when the base is null or empty and the relative text is null.
TEST(UrlRecordTest, MissingTextsFallBackToTheOther) {
  EXPECT_EQ(ResolveUrlText("C:\\a\\b.co", nullptr), "C:/a/b.co");
  EXPECT_EQ(ResolveUrlText("C:\\a\\b.co", ""), "C:/a/b.co");
  EXPECT_EQ(ResolveUrlText(nullptr, "x\\y.co"), "x\\y.co");
  EXPECT_EQ(ResolveUrlText("", "x.co"), "x.co");
  EXPECT_FALSE(ResolveUrlText(nullptr, nullptr).has_value());
  EXPECT_FALSE(ResolveUrlText("", nullptr).has_value());
}

}  // namespace
}  // namespace plenar
