#include <gtest/gtest.h>

#include "platform/net/url.h"

namespace platform::net {
namespace {

TEST(HostNameTest, NamesMapToTheAsciiFormBrowsersConnectTo) {
  const struct {
    const char* host;
    const char* ascii;  // null: does not map
  } cases[] = {
      {"example.com", "example.com"},
      {"EXAMPLE.Com", "example.com"},
      {"b\xC3\xBC"
       "cher.example",
       "xn--bcher-kva.example"},  // precomposed
      {"B\xC3\x9C"
       "CHER.EXAMPLE",
       "xn--bcher-kva.example"},  // capitals
      {"bu\xCC\x88"
       "cher.example",
       "xn--bcher-kva.example"},  // decomposed (NFD)
      {"b\xC3\xBC"
       "cher\xE3\x80\x82"
       "example",
       "xn--bcher-kva.example"},  // U+3002
      {"xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
      // A Cyrillic "ra" is another name than the Latin one it looks like.
      {"\xD1\x80\xD0\xB0ypal.example", "xn--ypal-43d9g.example"},
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},  // nontransitional: the sharp s stays
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", "127.0.0.1"},  // full-width digits
      {"a_b.example", "a_b.example"},
      {"b\xC3\xBC"
       "cher\xE2\x80\xAE.example",
       nullptr},                      // a bidi override
      {"\xFF\xFE.example", nullptr},  // not UTF-8
  };
  for (const auto& c : cases) {
    const std::optional<std::string> ascii = HostToAscii(c.host);
    if (c.ascii) {
      EXPECT_EQ(ascii, std::optional<std::string>(c.ascii)) << c.host;
    } else {
      EXPECT_EQ(ascii, std::nullopt) << c.host;
    }
  }
}

TEST(HostNameTest, UrlsKeepAllButTheirHost) {
  const struct {
    const char* url;
    const char* fetched;
  } cases[] = {
      {"http://b\xC3\xBC"
       "cher.example:8080/B\xC3\xBC"
       "cher?q=\xC3\xBC#f",
       "http://xn--bcher-kva.example:8080/B\xC3\xBC"
       "cher?q=\xC3\xBC#f"},
      {"http://user:p@b%C3%BC"
       "cher.example/",
       "http://user:p@xn--bcher-kva.example/"},
      {"https://B\xC3\x9C"
       "CHER.example",
       "https://xn--bcher-kva.example"},
      {"http://Example.COM/Path", "http://Example.COM/Path"},  // ASCII: untouched
      {"http://[::1]:80/\xC3\xBC", "http://[::1]:80/\xC3\xBC"},
      {"about:blank", "about:blank"},
      {"file:///tmp/\xC3\xBC.html", "file:///tmp/\xC3\xBC.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlWithAsciiHost(c.url), std::string(c.fetched)) << c.url;
  EXPECT_EQ(UrlWithAsciiHost("http://\xFF.example/"), std::nullopt);
}

}  // namespace
}  // namespace platform::net
