#include "platform/plenar_host/urls.h"

#include <gtest/gtest.h>

namespace platform::plenar_host {
namespace {

TEST(UrlsTest, ResolvesReferencesAgainstABase) {
  // The generic syntax's own examples, then those of a file base.
  const char kBase[] = "http://a/b/c/d;p?q";
  struct Case { const char* base; const char* reference; const char* resolved; };
  const Case kCases[] = {
      {kBase, "g:h", "g:h"},           {kBase, "g", "http://a/b/c/g"},
      {kBase, "./g", "http://a/b/c/g"}, {kBase, "g/", "http://a/b/c/g/"},
      {kBase, "/g", "http://a/g"},     {kBase, "//g", "http://g"},
      {kBase, "?y", "http://a/b/c/d;p?y"}, {kBase, "g?y", "http://a/b/c/g?y"},
      {kBase, "#s", "http://a/b/c/d;p?q#s"}, {kBase, "g#s", "http://a/b/c/g#s"},
      {kBase, ";x", "http://a/b/c/;x"}, {kBase, "", "http://a/b/c/d;p?q"},
      {kBase, ".", "http://a/b/c/"},   {kBase, "..", "http://a/b/"},
      {kBase, "../g", "http://a/b/g"}, {kBase, "../..", "http://a/"},
      {kBase, "../../../g", "http://a/g"}, {kBase, "/./g", "http://a/g"},
      {kBase, "g.", "http://a/b/c/g."}, {kBase, "./../g", "http://a/b/g"},
      {kBase, "g/./h", "http://a/b/c/g/h"}, {kBase, "g;x=1/../y", "http://a/b/c/y"},
      {"http://a", "g", "http://a/g"},
      {"file:///home/u/page.html", "objects/x.kvx", "file:///home/u/objects/x.kvx"},
      {"file:///home/u/", "../x.kvx", "file:///home/x.kvx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveReference(c.base, c.reference), c.resolved);
  }
}

TEST(UrlsTest, ArgumentsPathsAndPages) {
  struct Case { const char* argument; const char* url; bool page; };
  const Case kCases[] = {
      {"page.html", "file:///work/d/page.html", true},
      {"../x/Page.HTM", "file:///work/x/Page.HTM", true},
      {"/abs/a b.kvx", "file:///abs/a%20b.kvx", false},
      {"http://h/p.html?x=1#y", "http://h/p.html?x=1#y", true},
      {"https://h/p.kvx?v=.html", "https://h/p.kvx?v=.html", false},
      {"FILE:///t/p.htm", "FILE:///t/p.htm", true},
      {"dir.html/obj", "file:///work/d/dir.html/obj", false},
      {"c:thing", "file:///work/d/c%3Athing", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(UrlFromArgument(c.argument, "/work/d"), c.url);
    EXPECT_EQ(IsPageName(c.argument), c.page);
  }
  EXPECT_EQ(PathFromFileUrl("file:///abs/a%20b.kvx"), "/abs/a b.kvx");
  EXPECT_EQ(PathFromFileUrl("file://localhost/x"), "/x");
  EXPECT_EQ(PathFromFileUrl("file://elsewhere/x"), std::nullopt);
  EXPECT_EQ(PathFromFileUrl("http://h/x"), std::nullopt);
  EXPECT_EQ(PathFromFileUrl("file:///bad%2"), "/bad%2");
  EXPECT_FALSE(IsSupportedUrl("ftp://h/x"));
  EXPECT_EQ(CurrentDirectoryUrl().back(), '/');
}

}  // namespace
}  // namespace platform::plenar_host
