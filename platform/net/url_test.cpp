/*
 * Table-driven checks of the helpers that read file URLs, make them from paths, take out a scheme
 * and resolve references. Rows run under SCOPED_TRACE, so a failure names the input that caused
 * it. The first test goes from URL to path and back; the second resolves references against one
 * base, then tries three bases of other shapes.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::net {
namespace {

TEST(UrlTest, FileUrls) {
  struct Case {
    const char* url;
    // nullopt marks a URL that must be refused. A malformed escape is no such case and stays in
    // the path as written, but an encoded NUL is.
    std::optional<std::string> path;
  };
  const Case kCases[] = {
      {"file:///tmp/a%20b.bin", "/tmp/a b.bin"}, {"FILE://localhost/tmp/x", "/tmp/x"},
      {"file:/tmp/x?query#frag", "/tmp/x"},      {"file:///tmp/100%", "/tmp/100%"},
      {"file:///tmp/%zz", "/tmp/%zz"},           {"file:///tmp/a%00b", std::nullopt},
      {"file://host/tmp/x", std::nullopt},       {"file://localhostx/tmp/x", std::nullopt},
      {"file:relative", std::nullopt},           {"http://127.0.0.1/x", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PathFromFileUrl(c.url), c.path);
  }
  // A raw NUL would cut the name short where the file system reads it.
  EXPECT_EQ(PathFromFileUrl(std::string("file:///tmp/a\0b", 15)), std::nullopt);
  // Blank, '#', '?' and '%' need escaping in a URL, and C3 A9 is one two-byte UTF-8 letter; the
  // path must survive the round trip byte for byte.
  const std::string odd = "/tmp/dir with space/#x?y%z\xC3\xA9.html";
  const std::string url = FileUrlFromPath(odd);
  EXPECT_EQ(url.find_first_of(" #?"), std::string::npos);
  EXPECT_EQ(PathFromFileUrl(url), odd);
  EXPECT_EQ(UrlScheme("HTTPS://x"), "https");
  EXPECT_EQ(UrlScheme("c:\\x"), "c");
  EXPECT_EQ(UrlScheme("1http://x"), "");
}

// The generic syntax's examples against one base, the abnormal ones included.
TEST(UrlTest, ResolvesReferences) {
  const std::string base = "http://a/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* resolved;
  };
  // Dot segments count in the path only: "g;x=1/../y" shrinks to "y", while "g?y/./x" keeps its
  // dots. Climbing past the root stops there.
  const Case kCases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveUrl(base, c.reference), c.resolved);
  }
  EXPECT_EQ(ResolveUrl("http://host", "x.kvx"), "http://host/x.kvx");
  EXPECT_EQ(ResolveUrl("file:///srv/page.html", "obj/scene.kvx"), "file:///srv/obj/scene.kvx");
  // Without a scheme in the base, the reference comes back unchanged.
  EXPECT_EQ(ResolveUrl("no base", "x.kvx"), "x.kvx");
}

}  // namespace
}  // namespace platform::net
