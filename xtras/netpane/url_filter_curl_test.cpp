// The filter against libcurl's URL parser: for every URL of a table (the known bypasses,
// their mixes and random escapes), the host and path the filter decides on are the ones
// curl would fetch, or the filter refuses the URL; and no URL reaches a host or path the
// lists forbid.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xtras/netpane/url_filter.h"
#include "xtras/netpane/url_filter_oracle.h"

namespace netpane {
namespace {

std::vector<std::string> TableOfUrls() {
  const char* kSchemes[] = {"http://", "https://", "HTTP://", "http:"};
  const char* kUsers[] = {"",
                          "allowed.example@",
                          "user:pw@",
                          "allowed.example%2f@",
                          "allowed.example%23@",
                          "allowed.example%3f@",
                          "allowed.example%5c@",
                          "allowed.example%252f@",
                          "allowed.example%2F%2F@",
                          "a%40b@",
                          "allowed.example:80@",
                          "allowed.example\\@",
                          "allowed.example%5C\\@"};
  const char* kHosts[] = {"allowed.example", "www.allowed.example", "Allowed.Example.",
                          "evil.example",    "EVIL.example.",       "allowed.example.evil.example",
                          "127.0.0.1",       "2130706433",          "0x7f000001",
                          "0177.0.0.1",      "127.1",               "0x7f.0.0.1",
                          "127.0.1",         "[::ffff:7f00:1]",     "[::ffff:127.0.0.1]",
                          "[::1]",           "[0:0::1]",            "127.0.0.2"};
  const char* kPorts[] = {"", ":8080", ":0080", ":80", ":080", ":443"};
  const char* kPaths[] = {"",
                          "/",
                          "/ads.html",
                          "/x/../ads.html",
                          "/x/./ads.html",
                          "/a/b/../../ads.html",
                          "/%2e%2e/ads",
                          "/x/%2E%2E/ads.html",
                          "/x/..%2fads.html",
                          "/ads%2ehtml",
                          "/%61ds.html",
                          "/%2561ds.html",
                          "/x/..",
                          "?q=/ads",
                          "#/ads",
                          "/p?q#f",
                          "/docs/../ads",
                          // Decoded once, the segment before ".." ends in an escaped slash.
                          "//allowed.example%252f/..%2fads",
                          // Spellings a server folds into one resource.
                          "//ads.html",
                          "/.//ads.html",
                          "/%2fads.html",
                          "/%252f%2fads.html",
                          "/ads.html;jsessionid=1",
                          "/;x/ads.html",
                          "/x/..;/ads.html",
                          "/x//../ads.html",
                          "/ads.html/",
                          "//ads.html//",
                          "/public",
                          "/public/",
                          "/public/a.html",
                          "//public//a.html",
                          "/publicity",
                          "/public-admin/",
                          "/public/..;/secret",
                          "/public//../secret",
                          "/public/x//../../secret",
                          "/public%2f..%2fsecret"};
  std::vector<std::string> urls;
  size_t turn = 0;
  for (const char* user : kUsers) {
    for (const char* host : kHosts) {
      for (const char* path : kPaths) {
        ++turn;
        urls.push_back(std::string(kSchemes[turn % 4]) + user + host + kPorts[turn % 6] + path);
      }
    }
  }
  // Random escapes of random characters of some of them.
  std::mt19937 random(59);
  const size_t plain = urls.size();
  for (int i = 0; i < 600; ++i) {
    std::string url = urls[random() % plain];
    std::string escaped;
    for (size_t k = 0; k < url.size(); ++k) {
      const unsigned roll = random() % 8;
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(url[k]));
      if (k > 8 && roll == 0) {
        escaped += hex;
      } else if (k > 8 && roll == 1) {
        escaped += "%25" + std::string(hex + 1);
      } else {
        escaped += url[k];
      }
    }
    urls.push_back(escaped);
  }
  return urls;
}

TEST(UrlFilterCurlTest, DecidesOnTheHostAndPathCurlFetches) {
  for (const std::string& url : TableOfUrls()) {
    SCOPED_TRACE(url);
    const UrlParts parts = SplitUrl(url);
    const std::optional<FetchedTarget> curl = CurlTarget(url);
    if (parts.refused || !curl) continue;
    ASSERT_TRUE(parts.has_host);
    EXPECT_EQ(parts.host, curl->host);
    if (!PathsMayDiffer(url)) {
      EXPECT_EQ(parts.path, curl->path);
    }
    EXPECT_EQ(parts.port, curl->port);
  }
}

TEST(UrlFilterCurlTest, NoUrlReachesWhatTheListsForbid) {
  Lists lists;
  lists.Allow("allowed.example");
  lists.Allow("127.0.0.2");
  lists.Block("127.0.0.1");
  lists.Block("evil.example/ads");
  lists.switches.allow_enabled = 1;
  lists.switches.block_enabled = 1;
  for (const std::string& url : TableOfUrls()) {
    SCOPED_TRACE(url);
    const std::optional<FetchedTarget> curl = CurlTarget(url);
    if (!curl) continue;
    const bool allowed = curl->host == "allowed.example" || curl->host.ends_with(".allowed.example") ||
                         curl->host == "127.0.0.2";
    const bool blocked = curl->host == "127.0.0.1" ||
                         (curl->host == "evil.example" && curl->path.starts_with("/ads"));
    if (!allowed || blocked) {
      EXPECT_EQ(lists.Filter(url), UrlVerdict::kBlocked);
    }
  }
}

// A server that collapses empty segments, drops ";parameters" and reads a default port as
// none serves one resource under many spellings: every spelling of a blocked resource stays
// blocked, and an allowed entry with a path admits nothing that such a server (or curl)
// reads outside that path.
TEST(UrlFilterCurlTest, NoSpellingAServerFoldsEscapesTheLists) {
  Lists blocking;
  blocking.Block("evil.example/ads");
  blocking.Block("http://127.0.0.1:80/ads");
  blocking.Block("https://0x7f000001:443/ads");
  blocking.switches.block_enabled = 1;
  Lists allowing;
  allowing.Allow("allowed.example/public");
  allowing.switches.allow_enabled = 1;
  const auto under_public = [](const std::string& path) {
    return path == "/public" || path.starts_with("/public/");
  };
  size_t folded = 0;
  for (const std::string& url : TableOfUrls()) {
    SCOPED_TRACE(url);
    const std::optional<FetchedTarget> server = ServerTarget(url);
    if (!server) continue;
    const std::optional<FetchedTarget> curl = CurlTarget(url);
    if (curl && curl->path != server->path) ++folded;
    // The entries name no port, or the default one: they name the scheme's default server.
    const bool http = url.starts_with("http:") || url.starts_with("HTTP:");
    const bool ads = server->path.starts_with("/ads") && server->port == (http ? "80" : "443");
    if ((server->host == "evil.example" || server->host == "127.0.0.1") && ads) {
      EXPECT_EQ(blocking.Filter(url), UrlVerdict::kBlocked);
    }
    if (allowing.Filter(url) == UrlVerdict::kAllowed) {
      EXPECT_TRUE(server->host == "allowed.example" || server->host.ends_with(".allowed.example"));
      EXPECT_TRUE(under_public(server->path)) << server->path;
      if (curl) {
        EXPECT_TRUE(under_public(curl->path)) << curl->path;
      }
    }
  }
  // The table holds spellings that curl keeps apart and the server folds.
  EXPECT_GT(folded, 0u);
}

}  // namespace
}  // namespace netpane
