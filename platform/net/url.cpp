#include "platform/net/url.h"

#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::net {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The parts of a URL that resolution works on.
struct Parts {
  std::string scheme;  // without ":"
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Parts Split(std::string_view url, bool with_scheme) {
  Parts p;
  if (with_scheme) {
    const size_t colon = url.find(':');
    p.scheme = std::string(url.substr(0, colon));
    url.remove_prefix(colon + 1);
  }
  if (const size_t hash = url.find('#'); hash != std::string_view::npos) {
    p.fragment = std::string(url.substr(hash + 1));
    url = url.substr(0, hash);
  }
  if (const size_t q = url.find('?'); q != std::string_view::npos) {
    p.query = std::string(url.substr(q + 1));
    url = url.substr(0, q);
  }
  if (url.substr(0, 2) == "//") {
    url.remove_prefix(2);
    const size_t slash = url.find('/');
    p.authority = std::string(url.substr(0, slash));
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  p.path = std::string(url);
  return p;
}

// Removes "." and ".." segments; ".." never climbs above the root.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = !path.empty() && path[0] == '/';
  if (absolute) path.remove_prefix(1);
  bool trailing_slash = false;
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    trailing_slash = false;
    if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (segment == ".") {
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  if (trailing_slash && !out.empty()) result += '/';
  return result;
}

std::string Compose(const Parts& p) {
  std::string url = p.scheme + ":";
  if (p.authority) url += "//" + *p.authority;
  url += p.path;
  if (p.query) url += "?" + *p.query;
  if (p.fragment) url += "#" + *p.fragment;
  return url;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A browser decodes a host's escapes before it maps the name.
std::string DecodeHostEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (!UrlScheme(reference).empty()) return reference;
  if (UrlScheme(base).empty()) return reference;
  const Parts b = Split(base, true);
  Parts r = Split(reference, false);
  Parts t;
  t.scheme = b.scheme;
  t.fragment = r.fragment;
  if (r.authority) {
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.query = r.query;
  } else {
    t.authority = b.authority;
    if (r.path.empty()) {
      t.path = b.path;
      t.query = r.query ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
      } else if (b.authority && b.path.empty()) {
        t.path = RemoveDotSegments("/" + r.path);
      } else {
        const size_t slash = b.path.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : b.path.substr(0, slash + 1);
        t.path = RemoveDotSegments(dir + r.path);
      }
      t.query = r.query;
    }
  }
  return Compose(t);
}

std::string UrlScheme(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool allowed =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

bool PageMayReach(const std::string& page_url, const std::string& target) {
  return UrlScheme(target) != "file" || UrlScheme(page_url) == "file";
}

std::optional<std::string> PathFromFileUrl(const std::string& url) {
  if (!StartsWithNoCase(url, "file:")) return std::nullopt;
  std::string_view rest(url);
  rest.remove_prefix(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !StartsWithNoCase(host, "localhost")) return std::nullopt;
    if (host.size() > 9) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // A NUL would cut the name short where the file system reads it: another file.
  if (rest.find('\0') != std::string_view::npos) return std::nullopt;
  // A query or fragment is not part of a file's name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
    if (lo < 0) {
      path += '%';
      continue;
    }
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}

std::string FileUrlFromPath(const std::string& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : absolute_path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || (c != 0 && std::strchr("-._~/", ch))) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::optional<std::string> HostToAscii(std::string_view host) {
  if (IsAscii(host)) {
    std::string out(host);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
  }
  // A zero byte would end the name early for the library: such a name maps to nothing.
  if (host.find('\0') != std::string_view::npos || host.size() > 4096) return std::nullopt;
  const std::string input(host);
  char* output = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &output, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || !output) {
    if (output) idn2_free(output);
    return std::nullopt;
  }
  std::string out(output);
  idn2_free(output);
  // Full stops other than "." are dots once mapped; a name must still be plain ASCII.
  if (!IsAscii(out)) return std::nullopt;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

std::optional<std::string> UrlWithAsciiHost(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || url.substr(0, sep).find_first_of("/?#") != url.npos)
    return std::string(url);
  const size_t start = sep + 3;
  size_t end = url.find_first_of("/?#\\", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  size_t host_start = start;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    host_start = start + at + 1;
  }
  std::string_view host = url.substr(host_start, end - host_start);
  if (host.starts_with('[')) return std::string(url);  // an IPv6 literal
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  const std::string decoded = DecodeHostEscapes(host);
  if (IsAscii(decoded)) return std::string(url);
  const std::optional<std::string> ascii = HostToAscii(decoded);
  if (!ascii) return std::nullopt;
  std::string out(url.substr(0, host_start));
  out += *ascii;
  out += url.substr(host_start + host.size());
  return out;
}

}  // namespace platform::net
