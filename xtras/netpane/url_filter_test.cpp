#include "xtras/netpane/url_filter.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/net/url.h"
#include "xtras/netpane/url_filter_oracle.h"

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
      {"HTTP://EXAMPLE.COM/X", true, "example.com", "", "/x"},
      {"http:\\\\example.com/x", true, "example.com", "", "/x"},
      {"http:example.com", true, "example.com", "", "/"},
      {"http://[::1]:81/", true, "127.0.0.1", "81", "/"},
      {"http://example.com:0081/", true, "example.com", "81", "/"},
      {"http://evil?allowed.com", true, "evil", "", "/"},
      {"http://ex%61mple.com/", true, "example.com", "", "/"},  // hosts are decoded
      // Dot segments (also escaped) and backslashes, before and after decoding.
      {"http://a.com/x/../ads.html", true, "a.com", "", "/ads.html"},
      {"http://a.com/x/%2e%2E/ads.html", true, "a.com", "", "/ads.html"},
      {"http://a.com/x/..%2fads.html", true, "a.com", "", "/ads.html"},
      {"http://a.com/x\\..\\ads.html", true, "a.com", "", "/ads.html"},
      {"http://a.com/../../ads", true, "a.com", "", "/ads"},
      {"http://a.com/x/.", true, "a.com", "", "/x/"},
      {"http://a.com/%61ds?q=%2e%2e", true, "a.com", "", "/ads"},
      {"http://a.com/%2525252561ds", true, "a.com", "", "/ads"},  // five rounds settle
      {"http://a.com/a%zz%4", true, "a.com", "", "/a%zz%4"},      // no escape to decode
      // IP literals in one form.
      {"http://2130706433/", true, "127.0.0.1", "", "/"},
      {"http://0x7f000001/", true, "127.0.0.1", "", "/"},
      {"http://0x7f.0.0.1/", true, "127.0.0.1", "", "/"},
      {"http://0177.0.0.1/", true, "127.0.0.1", "", "/"},
      {"http://127.1/", true, "127.0.0.1", "", "/"},
      {"http://127.0.1/", true, "127.0.0.1", "", "/"},
      {"http://127.0.0.1./", true, "127.0.0.1", "", "/"},
      {"http://[::ffff:7f00:1]/", true, "127.0.0.1", "", "/"},
      {"http://[::FFFF:127.0.0.1]:8000/", true, "127.0.0.1", "8000", "/"},
      {"http://[0:0:0:0:0:0:0:1]/", true, "127.0.0.1", "", "/"},  // this host, as one
      {"http://[::2]/", true, "[::2]", "", "/"},
      {"file:///etc/passwd", false, "", "", "/etc/passwd"},
      {"javascript:location='http://a.com/'", false, "", "", "/"},
      {"data:text/html,x", false, "", "", "/"},
      {"about:blank", false, "", "", "/"},
      {"no scheme", false, "", "", "/"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_FALSE(parts.refused);
    EXPECT_EQ(parts.has_host, c.has_host);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
  }
}

// A path that still decodes after the last round is read by each server by how often it
// decodes: one that decodes six times fetches "/ads" past an entry for it.
TEST(UrlFilterTest, PathsStillDecodingAfterTheLastRoundAreRefused) {
  Lists lists;
  lists.switches.block_enabled = 1;
  lists.Block("/ads");
  for (const char* url : {
           "http://a.example/%252525252561ds",
           "http://a.example/x/%252525252561ds?q",
           "http://a.example/Publi%%%%%%%%%%333333337f.1/am..",
       }) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(SplitUrl(url).refused);
    EXPECT_EQ(lists.Filter(url), UrlVerdict::kBlocked);
  }
  // Query texts are not paths: they stay as they were read.
  EXPECT_FALSE(SplitUrl("http://a.example/x?%252525252561ds").refused);
}

TEST(UrlFilterTest, RefusesUrlsBrowsersMayReadAsAnotherHost) {
  for (const char* url : {
           "http://allowed.example%2f@evil.example/",  // decoded userinfo that ends a host
           "http://allowed.example%23@evil.example/",
           "http://allowed.example%3f@evil.example/",
           "http://allowed.example%5c@evil.example/",
           "http://allowed.example%252f@evil.example/",  // decoded twice
           "http://allowed.example%40x@evil.example/",
           "http://a@allowed.example@evil.example/",  // parsers split at different @
           "http://allowed.example\\@evil.example/",  // one parser ends the host at the backslash
           "http://evil.example\\ads.html",
           "http://u%00@evil.example/",
           "http://evil.example%2fallowed.example/",  // hosts that decode to a delimiter
           "http://evil%2eexample%23.allowed.example/",
           "http://evil.example%00.allowed.example/",
           "http://ex ample.com/",
           "http://ex\xe2\x80\xae"
           "ample.com/",         // no UTS 46 mapping (a bidi control)
           "http://256.0.0.1/",  // numbers no parser reads as an address
           "http://1.2.3.4.5/",
           "http://0x100000000/",
           "http://08.0.0.1/",
           "http://0x/",
           "http://1.0x/",
           "http://[::1/",
           "http://[::1%25eth0]/",
           "http://[1:2]/",
           "http://example.com:80x/",
           "http://example.com:99999/",
           "http:///",
       }) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(SplitUrl(url).refused);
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
      // Entries and URLs meet in their canonical forms.
      {"http://2130706433/", "127.0.0.1", true},
      {"http://127.1/", "127.0.0.1", true},
      {"http://0x7f.0.0.1/", "127.0.0.1", true},
      {"http://[::ffff:7f00:1]/", "127.0.0.1", true},
      {"http://127.0.0.1/", "127.1", true},
      {"http://127.0.0.1:8000/", "http://0x7f000001:8000/", true},
      {"http://evil.example/x/../ads.html", "evil.example/ads", true},
      {"http://evil.example\\ads.html", "evil.example/ads", true},
      {"http://EVIL.EXAMPLE./%61ds.html", "evil.example/ads", true},
      {"http://evil.example/x/ads.html", "evil.example/ads", false},
      {"http://127.0.0.2/", "127.1", true},  // every loopback address is this machine
      {"http://128.0.0.1/", "127.1", false},
      // Spellings a server folds into the blocked resource: empty segments, ";parameters",
      // a default port named in the URL or in the entry.
      {"http://evil.example//ads.html", "evil.example/ads", true},
      {"http://evil.example/.//ads.html", "evil.example/ads", true},
      {"http://evil.example/%2fads.html", "evil.example/ads", true},
      {"http://evil.example/;x/ads.html", "evil.example/ads", true},
      {"HTTP://EVIL.EXAMPLE:80//ads.html", "evil.example/ads", true},
      {"http://evil.example:080/ads.html", "evil.example/ads", true},
      {"https://evil.example:443/ads.html", "evil.example/ads", true},
      {"http://evil.example/ads.html", "evil.example:80/ads", true},
      {"https://evil.example/ads.html", "https://evil.example:443/ads", true},
      {"http://evil.example/ads.html", "evil.example//ads", true},
      {"http://evil.example:8080/ads.html", "evil.example:80/ads", false},
      {"http://evil.example:8080/ads.html", "evil.example/ads", false},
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
      {"http://example.com/docs/../secret", "example.com/docs", false},
      {"http://example.com/docs/..%2fsecret", "example.com/docs", false},
      {"http://example.com/x/../docs/a", "example.com/docs", true},
      // A path matches by whole segments, in the reading of a parser and of a server.
      {"http://example.com/docs", "example.com/docs", true},
      {"http://example.com/docs/", "example.com/docs", true},
      {"http://example.com/docs", "example.com/docs/", true},
      {"http://example.com//docs//a", "example.com/docs", false},  // "//docs" to a parser
      {"http://example.com/docsity", "example.com/docs", false},
      {"http://example.com/docs-admin/", "example.com/docs", false},
      {"http://example.com/docs//../secret", "example.com/docs", false},
      {"http://example.com/docs/..;/secret", "example.com/docs", false},
      {"http://example.com/docs;x/../secret", "example.com/docs", false},
      {"http://example.com/", "example.com/", true},
      // A default port is the port of a URL naming none.
      {"http://example.com/", "example.com:80", true},
      {"http://example.com:80/", "example.com", true},
      {"https://example.com/", "example.com:443", true},
      {"https://example.com/", "example.com:80", false},
      {"http://example.com:8080/", "example.com:80", false},
      // IP literals in any spelling.
      {"http://2130706433/", "127.0.0.1", true},
      {"http://[::ffff:7f00:1]/", "127.1", true},
      {"http://127.0.0.2/", "127.0.0.1", true},  // every loopback address is this machine
      {"http://128.0.0.1/", "127.0.0.1", false},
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

// Internationalised hosts meet in the ASCII form a browser connects to, whichever way the
// entry and the URL spell them: Unicode, punycode, capitals, decomposed, ideographic full
// stop, escaped. A look-alike in another script is another host.
TEST(UrlFilterTest, InternationalHostsMatchAsTheBrowserReachesThem) {
  const std::string u =
      "b\xC3\xBC"
      "cher";  // "bücher"
  const std::string spellings[] = {
      "http://" + u + ".example",
      "http://xn--bcher-kva.example",
      "http://XN--BCHER-KVA.EXAMPLE",
      "http://B\xC3\x9C"
      "CHER.EXAMPLE",
      "http://bu\xCC\x88"
      "cher.example",
      "http://" + u +
          "\xE3\x80\x82"
          "example",
      "http://b%C3%BC"
      "cher.example",
      "http://" + u + ".example.",
  };
  const std::string lookalike = "http://b\xC3\xBC\xD1\x81her.example";  // Cyrillic "es"
  const std::string entries[] = {u + ".example", "xn--bcher-kva.example",
                                 "B\xC3\x9C"
                                 "CHER.example",
                                 "bu\xCC\x88"
                                 "cher.example",
                                 u + "\xE3\x80\x82"
                                     "example"};
  for (const std::string& entry : entries) {
    for (const std::string& url : spellings) {
      SCOPED_TRACE(url + " / " + entry);
      EXPECT_TRUE(BlockedEntryMatches(url + "/ads.html", entry + "/ads"));
      EXPECT_FALSE(BlockedEntryMatches(url + "/news.html", entry + "/ads"));
      EXPECT_TRUE(AllowedEntryMatches(url + "/a.html", entry));
      EXPECT_TRUE(AllowedEntryMatches(url + "/docs/a.html", entry + "/docs"));
      EXPECT_FALSE(SplitUrl(url).refused);
    }
    SCOPED_TRACE(entry);
    EXPECT_TRUE(AllowedEntryMatches("http://www." + u + ".example/", entry));
    EXPECT_FALSE(BlockedEntryMatches(lookalike + "/ads.html", entry + "/ads"));
    EXPECT_FALSE(AllowedEntryMatches(lookalike + "/", entry));
  }
  EXPECT_EQ(SplitUrl(lookalike).host, "xn--bher-0ra631c.example");
  EXPECT_TRUE(AllowedEntryMatches(lookalike + "/", "b\xC3\xBC\xD1\x81her.example"));
}

// A blocked entry is found in the URL as the browser sends it (hosts in punycode, paths
// escaped) and as it shows it (hosts in Unicode), folded by Unicode's rules: symbols and
// emoji are names, words of any script block the hosts and paths holding them in any case.
TEST(UrlFilterTest, WordsAndSymbolsMatchInEveryScriptAndCase) {
  const std::string casino = *platform::net::HostToAscii(
      "\xD0\xBE\xD0\xBD\xD0\xBB\xD0\xB0\xD0\xB9\xD0\xBD-"
      "\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD\xD0\xBE.example");  // онлайн-казино
  const char* kCasino = "\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD\xD0\xBE";
  const char* kCasinoCapitals = "\xD0\x9A\xD0\x90\xD0\x97\xD0\x98\xD0\x9D\xD0\x9E";
  const std::string u =
      "b\xC3\xBC"
      "cher";
  const struct {
    std::string url;
    std::string entry;
    bool blocked;
  } cases[] = {
      // Symbols and emoji, sent in punycode or typed.
      {"http://xn--g6h.example/", "\xE2\x99\xA5.example", true},
      {"http://\xE2\x99\xA5.example/", "\xE2\x99\xA5.example", true},
      {"http://\xE2\x99\xA5.example/", "xn--g6h.example", true},
      {"http://xn--ls8h.example/ads.html", "\xF0\x9F\x92\xA9.example", true},
      {"http://xn--ls8h.example/ads.html", "\xF0\x9F\x92\xA9", true},
      {"http://example.com/%E2%99%A5/", "\xE2\x99\xA5", true},
      {"http://xn--g6h.example/", "\xF0\x9F\x92\xA9", false},
      // A German word in a host sent in punycode, and in a path in capitals.
      {"http://xn--online-bcher-klb.example/", u, true},
      {"http://online-" + u + ".example/", u, true},
      {"http://shop.example/B%C3%9CCHER/", u, true},
      {"http://shop.example/B\xC3\x9C"
       "CHER/",
       u, true},
      {"http://shop.example/bu%CC%88cher/", u, true},  // decomposed
      {"http://xn--online-bcher-klb.example/",
       "B\xC3\x9C"
       "CHER",
       true},
      {"http://bucher.example/", u, false},
      // Cyrillic, in the host sent in punycode, entries in either case.
      {"http://" + casino + "/", kCasino, true},
      {"http://" + casino + "/", kCasinoCapitals, true},
      {"http://example.com/%D0%9A%D0%90%D0%97%D0%98%D0%9D%D0%9E", kCasino, true},
      // ASCII entries as before.
      {"http://online-books.example/", "books", true},
      {"http://online-books.example/", "BOOKS", true},
      {"http://example.com/news", u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " / " + c.entry);
    EXPECT_FALSE(SplitUrl(c.url).refused);
    EXPECT_EQ(BlockedEntryMatches(c.url, c.entry), c.blocked);
  }
  // An entry running from the host into a path as written meets the URL in either spelling
  // of its host (found by fuzzing).
  const std::string phags =
      "\xEA\xA1\x88"
      "5.ame";
  for (const std::string& host : {phags, *platform::net::HostToAscii(phags)}) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(BlockedEntryMatches("https://" + host + "/a;b/../c", "5.ame/a;b/."));
  }
  // Symbol hosts are hosts for the allowed list too.
  EXPECT_TRUE(AllowedEntryMatches("http://xn--g6h.example/", "\xE2\x99\xA5.example"));
  EXPECT_TRUE(AllowedEntryMatches("http://\xE2\x99\xA5.example/a", "xn--g6h.example"));
  EXPECT_FALSE(AllowedEntryMatches("http://xn--ls8h.example/", "\xE2\x99\xA5.example"));
}

// The addresses this machine's interfaces have now, as URLs write them (link-local IPv6
// aside: it needs a zone).
std::vector<std::string> InterfaceAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text,
                  sizeof text)) {
      out.emplace_back(text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (!IN6_IS_ADDR_LINKLOCAL(&a) && inet_ntop(AF_INET6, &a, text, sizeof text))
        out.push_back("[" + std::string(text) + "]");
    }
  }
  freeifaddrs(list);
  return out;
}

// This host answers to many names; a list that names one of them names them all.
TEST(UrlFilterTest, ThisHostsNamesAreOne) {
  const char* spellings[] = {
      "127.0.0.1",
      "0",
      "0.0.0.0",
      "0x0",
      "0x0.0",
      "localhost",
      "LOCALHOST",
      "localhost.",
      "a.localhost",
      "[::1]",
      "[::]",
      "[0:0::1]",
      "[::ffff:127.0.0.1]",
      "0177.0.0.01",
      "2130706433",
      // Every loopback address: a server listening on all addresses answers each.
      "127.0.0.2",
      "127.1.2.3",
      "127.255.255.254",
      "127.1",
      "0x7f.0x10.0.9",
      "[::ffff:127.0.0.2]",
      "[::ffff:7f01:203]",
      "[0:0:0:0:0:ffff:7f00:1]",
  };
  const char* entries[] = {"127.0.0.1:8000/ads", "localhost:8000/ads", "[::1]:8000/ads",
                           "0.0.0.0:8000/ads"};
  for (const char* entry : entries) {
    for (const char* host : spellings) {
      const std::string url = std::string("http://") + host + ":8000/ads.html";
      SCOPED_TRACE(url + " / " + entry);
      EXPECT_TRUE(BlockedEntryMatches(url, entry));
      EXPECT_FALSE(BlockedEntryMatches(std::string("http://") + host + ":8000/news.html", entry));
    }
  }
  for (const char* host : spellings) {
    SCOPED_TRACE(host);
    EXPECT_TRUE(AllowedEntryMatches(std::string("http://") + host + ":8000/", "localhost"));
    EXPECT_TRUE(AllowedEntryMatches(std::string("http://") + host + "/", "127.0.0.1"));
  }
  // Other names stay apart.
  EXPECT_FALSE(BlockedEntryMatches("http://localhost.example:8000/ads.html", "127.0.0.1:8000/ads"));
  EXPECT_FALSE(BlockedEntryMatches("http://128.0.0.1:8000/ads.html", "localhost:8000/ads"));
  EXPECT_FALSE(BlockedEntryMatches("http://[::2]:8000/ads.html", "localhost:8000/ads"));
  EXPECT_FALSE(BlockedEntryMatches("http://[::127.0.0.1]:8000/ads.html", "localhost:8000/ads"));
  // This machine's own interface addresses reach it too, whichever they are; an address
  // no interface has does not.
  for (const std::string& address : InterfaceAddresses()) {
    SCOPED_TRACE(address);
    EXPECT_TRUE(BlockedEntryMatches("http://" + address + ":8000/ads.html", "127.0.0.1:8000/ads"));
    EXPECT_TRUE(AllowedEntryMatches("http://" + address + ":8000/", "localhost"));
  }
  EXPECT_FALSE(BlockedEntryMatches("http://198.51.100.7:8000/ads.html", "127.0.0.1:8000/ads"));
  // A name that only looks like a loopback address is a name.
  EXPECT_FALSE(
      BlockedEntryMatches("http://127.0.0.1.example5:8000/ads.html", "127.0.0.1:8000/ads"));
  EXPECT_EQ(SplitUrl("http://127.1.2.3~80/").host, "127.1.2.3~80");
  EXPECT_FALSE(AllowedEntryMatches("http://localhost.example/", "localhost"));
}

// Allowed paths compare with case, as the servers they name do; scheme and host fold.
// Blocked entries keep folding: a block only grows.
TEST(UrlFilterTest, AllowedPathsKeepCaseAndBlockedEntriesFold) {
  const struct {
    const char* url;
    const char* entry;
    bool allowed;
  } cases[] = {
      {"http://allowed.example/public/a.html", "allowed.example/public", true},
      {"HTTP://ALLOWED.EXAMPLE/public/a.html", "Allowed.Example/public", true},
      {"http://allowed.example/public/Secret.html", "allowed.example/public", true},
      {"http://allowed.example/Public/secret.html", "allowed.example/public", false},
      {"http://allowed.example/PUBLIC", "allowed.example/public", false},
      {"http://allowed.example/%50ublic/x", "allowed.example/public", false},
      {"http://allowed.example/%70ublic/x", "allowed.example/public", true},
      {"http://allowed.example/public/../Public/x", "allowed.example/public", false},
      {"http://allowed.example/Public/x", "allowed.example/Public", true},
      {"http://allowed.example/public/x", "allowed.example/Public", false},
      {"http://allowed.example/Public/x", "HTTP://allowed.example/%50ublic", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.entry);
    EXPECT_EQ(AllowedEntryMatches(c.url, c.entry), c.allowed);
  }
  EXPECT_TRUE(BlockedEntryMatches("http://allowed.example/public/x", "allowed.example/Public"));
  EXPECT_TRUE(BlockedEntryMatches("http://allowed.example/PUBLIC/x", "allowed.example/public"));
}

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
       {"http://other.example:8000/?127.0.0.1", "data:text/html,127.0.0.1",
        "javascript:'127.0.0.1'", "http://127.0.0.1.evil.net/", "http://127.0.0.1@evil.net/"}) {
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
