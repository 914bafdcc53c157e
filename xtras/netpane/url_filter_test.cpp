#include "xtras/netpane/url_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace netpane {
namespace {

TEST(UrlFilterTest, NormalizesCaseBlanksAndEscapes) {
  struct Case {
    const char* text;
    const char* normalized;
  };
  const Case kCases[] = {
      {"  HTTP://Example.COM/Ads \r\n", "http://example.com/ads"},
      {"/%61ds", "/ads"},
      {"/%2561ds", "/ads"},          // two rounds
      {"/%25252561ds", "/ads"},      // four rounds
      {"/%2525252561ds", "/%61ds"},  // the fifth round is not taken
      {"/a%4", "/a%4"},              // a cut escape stays as it is
      {"/%zz", "/%zz"},
      {"ja\tva\nscript:x", "javascript:x"},  // URL parsers drop tabs and line breaks
      {"%20x%20", "x"},                      // decoded blanks are trimmed too
      {"%41", "a"},                          // decoded letters are folded
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NormalizeUrlText(c.text), c.normalized);
  }
}

TEST(UrlFilterTest, SplitsTheHostAsABrowserReadsIt) {
  struct Case {
    const char* url;
    bool has_host;
    const char* host;
    const char* port;
    const char* path;
  };
  const Case kCases[] = {
      {"http://example.com", true, "example.com", "", "/"},
      {"https://user:pw@example.com:8080/a/b?q#f", true, "example.com", "8080", "/a/b"},
      {"http://allowed@evil/", true, "evil", "", "/"},
      {"http://example.com./x", true, "example.com", "", "/x"},
      {"http:\\\\example.com\\x", true, "example.com", "", "/x"},
      {"http:example.com", true, "example.com", "", "/"},
      {"http://[::1]:81/", true, "[::1]", "81", "/"},
      {"http://evil?allowed.com", true, "evil", "", "/"},
      {"file:///etc/passwd", false, "", "", "/etc/passwd"},
      {"javascript:location='http://a.com/'", false, "", "", "/"},
      {"data:text/html,x", false, "", "", "/"},
      {"about:blank", false, "", "", "/"},
      {"no scheme", false, "", "", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.has_host, c.has_host);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    if (c.has_host) {
      EXPECT_EQ(parts.path, c.path);
    }
  }
}

TEST(UrlFilterTest, BlockedEntriesMatchAnywhereInTheNormalizedUrl) {
  struct Case {
    const char* url;
    const char* entry;
    bool matches;
  };
  const Case kCases[] = {
      {"http://example.com/ads.html", "ads", true},
      {"http://example.com/Ads.html", "ADS", true},
      {"http://example.com/%61ds.html", "ads", true},
      {"http://example.com/%2561ds.html", "ads", true},
      {"http://example.com/x", " ADS ", false},
      {"http://ads.example.com/", "%61ds", true},  // entries are normalised too
      {"javascript:location='/ads.html'", "ads", true},
      {"data:text/html,<b>ads</b>", "ads", true},
      {"data:text/html,hello", "data:", true},
      {"http://example.com/", "", false},  // an empty entry never matches
      {"http://example.com/", " \t", false},
      {"http://example.com/news", "ads", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.entry);
    EXPECT_EQ(BlockedEntryMatches(c.url, c.entry), c.matches);
  }
}

TEST(UrlFilterTest, AllowedEntriesMatchTheHostOnly) {
  struct Case {
    const char* url;
    const char* entry;
    bool matches;
  };
  const Case kCases[] = {
      {"http://example.com/", "example.com", true},
      {"http://www.example.com/", "example.com", true},
      {"HTTP://WWW.EXAMPLE.COM/", "Example.Com", true},
      {"http://example.com./", "example.com", true},  // a trailing dot names the same host
      {"http://example.com/", "example.com.", true},
      {"http://badexample.com/", "example.com", false},
      {"http://example.com.evil.net/", "example.com", false},
      {"http://evil.net/?example.com", "example.com", false},
      {"http://evil.net/example.com", "example.com", false},
      {"http://example.com@evil.net/", "example.com", false},
      {"http://evil.net#example.com", "example.com", false},
      // Without a dot the entry must be a whole label.
      {"http://allowed.evil.net/", "allowed", true},
      {"http://intranet/", "intranet", true},
      {"http://notintranet/", "intranet", false},
      {"http://intranet.corp/", "intra", false},
      // Scheme, port and path of the entry.
      {"https://example.com/", "https://example.com", true},
      {"http://example.com/", "https://example.com", false},
      {"http://example.com:8080/", "example.com:8080", true},
      {"http://example.com:8081/", "example.com:8080", false},
      {"http://example.com/docs/a.html", "example.com/docs", true},
      {"http://example.com/%64ocs/a.html", "example.com/docs", true},
      {"http://example.com/blog/docs", "example.com/docs", false},
      // URLs without a host match no entry.
      {"javascript:alert(1)//example.com", "example.com", false},
      {"data:text/html,example.com", "example.com", false},
      {"about:blank", "blank", false},
      // Entries naming no host never match.
      {"http://example.com/", "", false},
      {"http://example.com/", "https://", false},
      {"http://example.com/", "/docs", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.entry);
    EXPECT_EQ(AllowedEntryMatches(c.url, c.entry), c.matches);
  }
}

// Both lists as the browser window holds its copies.
struct Lists {
  UrlEntryTexts allowed = {};
  UrlEntryTexts blocked = {};
  UrlFilterSwitches switches;

  void Allow(const char* entry) {
    std::strncpy(allowed[switches.allowed_count++], entry, kUrlEntrySize - 1);
  }
  void Block(const char* entry) {
    std::strncpy(blocked[switches.blocked_count++], entry, kUrlEntrySize - 1);
  }
  UrlVerdict Filter(const char* url) const { return FilterUrl(url, switches, allowed, blocked); }
};

TEST(UrlFilterTest, BlockedListComesFirstAndSwitchesDecide) {
  Lists lists;
  lists.Block("ads");
  lists.Allow("example.com");
  lists.switches.block_enabled = 1;
  lists.switches.allow_enabled = 1;
  EXPECT_EQ(lists.Filter("http://example.com/ads.html"), UrlVerdict::kBlocked);
  EXPECT_EQ(lists.Filter("http://example.com/news.html"), UrlVerdict::kAllowed);
  EXPECT_EQ(lists.Filter("http://other.org/"), UrlVerdict::kBlocked);

  lists.switches.block_enabled = 0;  // switched off: the allowed list alone decides
  EXPECT_EQ(lists.Filter("http://example.com/ads.html"), UrlVerdict::kAllowed);
  lists.switches.allow_enabled = 0;
  EXPECT_EQ(lists.Filter("http://other.org/ads"), UrlVerdict::kProceed);

  // A switched-on list with no entries does not filter.
  Lists empty;
  empty.switches.allow_enabled = 1;
  empty.switches.block_enabled = 1;
  EXPECT_EQ(empty.Filter("http://anything/ads"), UrlVerdict::kProceed);
}

TEST(UrlFilterTest, ReadsCountsLiveAndTextsFromItsCopies) {
  Lists lists;
  lists.switches.block_enabled = 1;
  lists.Block("ads");
  lists.Block("track");
  lists.switches.blocked_count = 1;  // the member removed an entry: only the first counts
  EXPECT_EQ(lists.Filter("http://a.com/track"), UrlVerdict::kProceed);
  lists.switches.blocked_count = 1000;  // out of range: clamped, not read past the list
  EXPECT_EQ(lists.Filter("http://a.com/track"), UrlVerdict::kBlocked);
  lists.switches.blocked_count = -3;
  EXPECT_EQ(lists.Filter("http://a.com/ads"), UrlVerdict::kProceed);
}

TEST(UrlFilterTest, EveryHopOfANavigationIsTested) {
  // The control asks once per frame and once per redirect hop: a clean first hop followed by
  // a hop to a blocked page, and javascript: or data: URLs under an allowed list.
  Lists lists;
  lists.switches.block_enabled = 1;
  lists.Block("ADS");
  for (const char* url : {"http://127.0.0.1:8000/Ads.html", "http://127.0.0.1:8000/%61ds.html",
                          "http://127.0.0.1:8000/ads.html", "javascript:location='/ads.html'"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(lists.Filter(url), UrlVerdict::kBlocked);
  }
  EXPECT_EQ(lists.Filter("http://127.0.0.1:8000/redirect"), UrlVerdict::kProceed);

  Lists allow;
  allow.switches.allow_enabled = 1;
  allow.Allow("127.0.0.1");
  EXPECT_EQ(allow.Filter("http://127.0.0.1:8000/a.html"), UrlVerdict::kAllowed);
  for (const char* url :
       {"http://localhost:8000/?127.0.0.1", "data:text/html,127.0.0.1", "javascript:'127.0.0.1'",
        "http://127.0.0.1.evil.net/", "http://127.0.0.1@evil.net/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(allow.Filter(url), UrlVerdict::kBlocked);
  }
}

TEST(UrlFilterTest, EmptyEntriesNeverMatch) {
  // An empty blocked entry would otherwise block everything, an empty allowed entry let
  // everything through.
  Lists lists;
  lists.switches.block_enabled = 1;
  lists.switches.allow_enabled = 1;
  lists.Block("");
  lists.Allow("");
  EXPECT_EQ(lists.Filter("http://example.com/"), UrlVerdict::kBlocked);  // nothing allowed it
  lists.switches.allow_enabled = 0;
  EXPECT_EQ(lists.Filter("http://example.com/"), UrlVerdict::kProceed);
}

}  // namespace
}  // namespace netpane
