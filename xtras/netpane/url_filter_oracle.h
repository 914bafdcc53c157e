// Test helpers for the URL filter: both lists as the browser window holds its copies, and
// what libcurl would fetch for a URL, put into the filter's canonical form with curl's and
// the C library's own functions only (so the filter is not checked against itself).
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/net/local_addresses.h"
#include "xtras/netpane/url_filter.h"

namespace netpane {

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
  UrlVerdict Filter(const std::string& url) const {
    return FilterUrl(url, switches, allowed, blocked);
  }
};

struct FetchedTarget {
  std::string host;  // lower case, no trailing dot; IPv4-mapped IPv6 as IPv4
  std::string port;  // empty when the URL names none
  std::string path;  // decoded, dot segments removed, backslashes as slashes, lower case
};

namespace oracle {

inline std::optional<std::string> Part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// The path of "http://x" + path as curl normalises it.
inline std::optional<std::string> CurlPath(const std::string& path) {
  CURLU* url = curl_url();
  std::optional<std::string> out;
  if (curl_url_set(url, CURLUPART_URL, ("http://x" + path).c_str(), 0) == CURLUE_OK) {
    out = Part(url, CURLUPART_PATH);
  }
  curl_url_cleanup(url);
  return out;
}

// Decodes curl's path and lets curl normalise it again until nothing changes: the path a
// server that decodes escapes would read.
inline std::optional<std::string> ServerPath(std::string path) {
  for (int round = 0; round < 8; ++round) {
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, path.c_str(), static_cast<int>(path.size()), &length);
    if (!raw) return std::nullopt;
    std::string decoded(raw, static_cast<size_t>(length));
    curl_free(raw);
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    std::string escaped;
    for (char c : decoded) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7F || c == '?' || c == '#') {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%%%02X", u);
        escaped += hex;
      } else {
        escaped += c;
      }
    }
    const std::optional<std::string> next = CurlPath(escaped);
    if (!next) return std::nullopt;
    if (*next == path) break;
    path = *next;
  }
  int length = 0;
  char* raw = curl_easy_unescape(nullptr, path.c_str(), static_cast<int>(path.size()), &length);
  if (!raw) return std::nullopt;
  std::string out(raw, static_cast<size_t>(length));
  curl_free(raw);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// This machine's other names (the unspecified addresses, every loopback address, the
// addresses of its interfaces, localhost and the names under it) as 127.0.0.1.
inline std::string ThisHost(const std::string& host, const in_addr* v4, const in6_addr* v6) {
  if (v4 && (v4->s_addr == 0 || (ntohl(v4->s_addr) >> 24) == 127)) return "127.0.0.1";
  if (v6 && (IN6_IS_ADDR_LOOPBACK(v6) || IN6_IS_ADDR_UNSPECIFIED(v6))) return "127.0.0.1";
  // Which addresses the interfaces have is a fact of the machine, not of parsing.
  if ((v4 || v6) && platform::net::IsThisMachine(host)) return "127.0.0.1";
  if (!v4 && !v6 && (host == "localhost" || host.ends_with(".localhost"))) return "127.0.0.1";
  return host;
}

inline std::optional<std::string> HostOf(std::string host) {
  // A name outside ASCII is looked up by its UTS 46 form.
  if (std::any_of(host.begin(), host.end(), [](char c) { return (c & 0x80) != 0; })) {
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
      return std::nullopt;
    }
    host = ascii;
    idn2_free(ascii);
  }
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!host.empty() && host.back() == '.') host.pop_back();
  // A host still holding an escape names nothing a resolver finds.
  if (host.empty() || host.find('%') != std::string::npos) return std::nullopt;
  if (host.front() != '[') {
    in_addr v4;
    if (inet_aton(host.c_str(), &v4) == 1) return ThisHost(inet_ntoa(v4), &v4, nullptr);
    return ThisHost(host, nullptr, nullptr);
  }
  const std::string inner = host.substr(1, host.size() - 2);
  in6_addr v6;
  if (inet_pton(AF_INET6, inner.c_str(), &v6) != 1) {
    return std::nullopt;
  }
  const unsigned char* bytes = v6.s6_addr;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[INET6_ADDRSTRLEN];
  if (std::memcmp(bytes, kMapped, sizeof(kMapped)) == 0) {
    in_addr v4;
    std::memcpy(&v4, bytes + 12, 4);
    inet_ntop(AF_INET, &v4, text, sizeof(text));
    return ThisHost(text, &v4, nullptr);
  }
  inet_ntop(AF_INET6, &v6, text, sizeof(text));
  return ThisHost("[" + std::string(text) + "]", nullptr, &v6);
}

}  // namespace oracle

// What curl fetches for url: nullopt when curl does not take it.
// Whether curl and WebKit may read the URL's path differently: WebKit takes a backslash as a
// slash and an escaped dot ("%2e") in a dot segment as a dot, curl neither. The filter reads
// such paths as WebKit does, so they are compared with curl's reading only without these.
inline bool PathsMayDiffer(const std::string& text) {
  if (text.find('\\') != std::string::npos) return true;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] == '2' && (text[i + 2] == 'e' || text[i + 2] == 'E'))
      return true;
  }
  return false;
}

inline std::optional<FetchedTarget> CurlTarget(const std::string& text) {
  CURLU* url = curl_url();
  std::optional<FetchedTarget> out;
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    const std::optional<std::string> host = oracle::Part(url, CURLUPART_HOST);
    const std::optional<std::string> path = oracle::Part(url, CURLUPART_PATH);
    if (host && path) {
      const std::optional<std::string> canonical_host = oracle::HostOf(*host);
      const std::optional<std::string> server_path = oracle::ServerPath(*path);
      if (canonical_host && server_path) {
        out = FetchedTarget{*canonical_host, oracle::Part(url, CURLUPART_PORT).value_or(""),
                            *server_path};
      }
    }
  }
  curl_url_cleanup(url);
  return out;
}

// What a server that folds spellings serves for a URL: the host curl fetches, the port with
// the scheme's default named (curl's own default), and the path with empty segments
// collapsed and ";parameters" dropped from each segment before curl resolves dot segments,
// decoded and read again until nothing changes.
namespace oracle {

inline std::string FoldSegments(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    segment = segment.substr(0, segment.find(';'));
    if (!segment.empty()) out += "/" + segment;
    if (end == path.size()) {
      if (segment.empty() || segment == "." || segment == "..") out += "/";
      break;
    }
    start = end + 1;
  }
  return out.empty() ? "/" : out;
}

inline std::optional<std::string> FoldedPath(std::string path) {
  for (int round = 0; round < 8; ++round) {
    const std::optional<std::string> resolved = CurlPath(FoldSegments(path));
    if (!resolved) return std::nullopt;
    int length = 0;
    char* raw =
        curl_easy_unescape(nullptr, resolved->c_str(), static_cast<int>(resolved->size()), &length);
    if (!raw) return std::nullopt;
    std::string decoded(raw, static_cast<size_t>(length));
    curl_free(raw);
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    std::string escaped;
    for (char c : decoded) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7F || c == '?' || c == '#' || c == '%') {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%%%02X", u);
        escaped += hex;
      } else {
        escaped += c;
      }
    }
    if (escaped == path) break;
    path = escaped;
  }
  std::string out = FoldSegments(path);
  int length = 0;
  char* raw = curl_easy_unescape(nullptr, out.c_str(), static_cast<int>(out.size()), &length);
  if (!raw) return std::nullopt;
  out.assign(raw, static_cast<size_t>(length));
  curl_free(raw);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace oracle

inline std::optional<FetchedTarget> ServerTarget(const std::string& text) {
  CURLU* url = curl_url();
  std::optional<FetchedTarget> out;
  // Dot segments are resolved only after the empty segments are collapsed.
  if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK) {
    const std::optional<std::string> host = oracle::Part(url, CURLUPART_HOST);
    const std::optional<std::string> path = oracle::Part(url, CURLUPART_PATH);
    char* port = nullptr;
    std::string port_text;
    if (curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
      port_text = port;
      curl_free(port);
    }
    if (host && path) {
      const std::optional<std::string> canonical_host = oracle::HostOf(*host);
      const std::optional<std::string> folded = oracle::FoldedPath(*path);
      if (canonical_host && folded) out = FetchedTarget{*canonical_host, port_text, *folded};
    }
  }
  curl_url_cleanup(url);
  return out;
}

}  // namespace netpane
