/*
 * Checks each argument both as a URL made against a fixed directory and as a page name, then the
 * shape of the current directory's URL.
 */
#include "platform/plenar_host/urls.h"

#include <gtest/gtest.h>

namespace platform::plenar_host {
namespace {

TEST(UrlsTest, ArgumentsAsUrlsAndPages) {
  struct Case {
    const char* argument;
    const char* url;
    bool page;
  };
  // "ftp:x.html" is taken as a path, so its colon is escaped, and ".html" in a query does not make
  // a page.
  const Case kCases[] = {
      {"page.html", "file:///work/d/page.html", true},
      {"../x/Page.HTM", "file:///work/x/Page.HTM", true},
      {"./a/../b.htm", "file:///work/d/b.htm", true},
      {"/abs/a b.kvx", "file:///abs/a%20b.kvx", false},
      {"http://h/p.html?x=1#y", "http://h/p.html?x=1#y", true},
      {"https://h/p.kvx?v=.html", "https://h/p.kvx?v=.html", false},
      {"FILE:///t/p.htm", "FILE:///t/p.htm", true},
      {"dir.html/obj", "file:///work/d/dir.html/obj", false},
      {"ftp:x.html", "file:///work/d/ftp%3Ax.html", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(UrlFromArgument(c.argument, "/work/d"), c.url);
    EXPECT_EQ(IsPageName(c.argument), c.page);
  }
  // Just the two ends are compared, as the directory the test runs in can differ.
  EXPECT_EQ(CurrentDirectoryUrl().substr(0, 8), "file:///");
  EXPECT_EQ(CurrentDirectoryUrl().back(), '/');
}

}  // namespace
}  // namespace platform::plenar_host
