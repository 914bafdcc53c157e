// Test side: entries and spellings of what each names, browsed through a loopback proxy that
// answers for any host, for the simulated browser's and WebKit's filter tests alike. Each
// spelling's fetch is the request the proxy would see; a list blocking the entry must leave
// it unseen.
#pragma once

#include <string>
#include <vector>

namespace netpane::testing {

struct ProxiedSpelling {
  std::string entry;    // blocked
  std::string url;      // navigated
  std::string fetched;  // the request the proxy would see
};

enum class Fetcher { kCurl, kWebKit };

// Symbols and emoji, a German word in a host and in a path in capitals, a Cyrillic word in a
// host, and other loopback addresses of this machine (on `port`) than the one an entry names.
inline std::vector<ProxiedSpelling> ProxiedSpellings(const std::string& port, Fetcher fetcher) {
  const std::string u = "b\xC3\xBC" "cher";
  const std::string casino = "\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD\xD0\xBE";
  return {
      {"\xE2\x99\xA5.example", "http://\xE2\x99\xA5.example/ads.html",
       "http://xn--g6h.example/ads.html"},
      {"\xF0\x9F\x92\xA9.example", "http://\xF0\x9F\x92\xA9.example/ads.html",
       "http://xn--ls8h.example/ads.html"},
      {u, "http://online-" + u + ".example/a.html", "http://xn--online-bcher-klb.example/a.html"},
      {u, "http://shop.example/B%C3%9CCHER/a.html", "http://shop.example/B%C3%9CCHER/a.html"},
      {casino,
       "http://\xD0\xBE\xD0\xBD\xD0\xBB\xD0\xB0\xD0\xB9\xD0\xBD-" + casino + ".example/a.html",
       "http://xn----7sbb2afcierdfbl.example/a.html"},
      {"127.0.0.1:" + port + "/ads", "http://127.0.0.2:" + port + "/ads.html",
       "http://127.0.0.2:" + port + "/ads.html"},
      // curl sends an address as typed, WebKit in its shortest form.
      {"localhost:" + port + "/ads", "http://[::ffff:127.1.2.3]:" + port + "/ads.html",
       fetcher == Fetcher::kCurl ? "http://[::ffff:127.1.2.3]:" + port + "/ads.html"
                                 : "http://[::ffff:7f01:203]:" + port + "/ads.html"},
  };
}

}  // namespace netpane::testing
