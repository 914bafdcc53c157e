#include "xtras/netpane/url_filter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/net/local_addresses.h"
#include "platform/net/url.h"

namespace netpane {
namespace {

// Decoding rounds after the first clean-up; "%252561" needs three.
constexpr int kMaxDecodeRounds = 4;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Drops tabs and line breaks and trims blanks and control characters, as URL parsers do.
std::string Strip(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  size_t first = 0;
  while (first < out.size() && IsBlank(out[first])) ++first;
  size_t last = out.size();
  while (last > first && IsBlank(out[last - 1])) --last;
  return out.substr(first, last - first);
}

// Whether letters are folded: everywhere for blocked entries and the URL text they are
// searched in; in the scheme and host only for allowed entries, whose paths keep case as a
// server does.
enum class Fold { kAll, kSchemeAndHost };

std::string Clean(std::string_view text, Fold fold) {
  return fold == Fold::kAll ? LowerText(Strip(text)) : Strip(text);
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Decodes until nothing changes, at most 1 + kMaxDecodeRounds times; *settled (when asked)
// says whether it got there.
std::string DecodeFully(std::string_view text, bool* settled = nullptr) {
  std::string current(text);
  bool done = false;
  for (int round = 0; round <= kMaxDecodeRounds && !done; ++round) {
    std::string decoded = PercentDecode(current);
    done = decoded == current;
    current = std::move(decoded);
  }
  if (settled) *settled = done || PercentDecode(current) == current;
  return current;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Schemes whose URLs always have a host, however many slashes or backslashes follow.
bool IsHostScheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "ftp", "ws", "wss"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// One part of an IPv4 address as URL parsers read it: 0x.. hex, 0.. octal, else decimal.
std::optional<uint64_t> Ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    // "0x" alone: one parser reads 0, the C library's none: refused.
    if (part.empty()) return std::nullopt;
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    const int digit = HexValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

bool EndsInNumber(std::string_view host) {
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return HexValue(c) >= 0; });
}

std::string DottedIpv4(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<std::string> CanonicalIpv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  uint64_t address = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::optional<uint64_t> n = Ipv4Number(parts[i]);
    if (!n) return std::nullopt;
    if (i + 1 < parts.size()) {
      if (*n > 255) return std::nullopt;
      address = address << 8 | *n;
    } else {
      const int bytes = 5 - static_cast<int>(parts.size());
      if (*n >> (8 * bytes) != 0) return std::nullopt;
      address = address << (8 * bytes) | *n;
    }
  }
  return DottedIpv4(static_cast<uint32_t>(address));
}

// "[v6]" as one compressed form; an IPv4-mapped address as its IPv4 address.
std::optional<std::string> CanonicalIpv6(std::string_view bracketed) {
  const std::string inner(bracketed.substr(1, bracketed.size() - 2));
  unsigned char bytes[16];
  if (inner.empty() || inner.size() > 45 || inet_pton(AF_INET6, inner.c_str(), bytes) != 1) {
    return std::nullopt;
  }
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(bytes, kMapped, sizeof(kMapped)) == 0) {
    return DottedIpv4(platform::base::LoadBE32(bytes + 12));
  }
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, bytes, text, sizeof(text))) return std::nullopt;
  return "[" + std::string(text) + "]";
}

std::string StripLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits);
}

// Splits "host[:port]" (or "[v6]:port"); false when the port is not a number.
bool SplitHostPort(std::string_view authority, std::string_view* host, std::string* port) {
  std::string_view h = authority;
  std::string_view p;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 < h.size()) {
      if (h[close + 1] != ':') return false;
      p = h.substr(close + 2);
    }
    h = h.substr(0, close + 1);
  } else if (const size_t colon = h.rfind(':'); colon != std::string_view::npos) {
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  if (p.size() > 5 ||
      !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  if (!p.empty() && std::stoul(std::string(p)) > 65535) return false;
  *host = h;
  *port = p.empty() ? std::string() : StripLeadingZeros(p);
  return true;
}

bool IsDotSegment(std::string_view s) { return s == "." || s == "%2e"; }
bool IsDotDotSegment(std::string_view s) {
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// How a path's segments are read: as a URL parser reads them, or as a server that
// collapses empty segments and drops ";parameters" before resolving dot segments reads them.
enum class PathReading { kParser, kServer };

// Removes "." and ".." segments (also written with %2e) of a lower-case path.
std::string RemoveDotSegments(std::string_view path, PathReading reading) {
  std::vector<std::string_view> out;
  bool trailing_slash = false;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    trailing_slash = false;
    if (reading == PathReading::kServer) {
      segment = segment.substr(0, segment.find(';'));
    }
    if (IsDotDotSegment(segment)) {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (IsDotSegment(segment)) {
      trailing_slash = true;
    } else if (segment.empty() && reading == PathReading::kServer) {
      trailing_slash = true;
    } else {
      out.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string result;
  for (std::string_view segment : out) {
    result += '/';
    result += segment;
  }
  if (trailing_slash || result.empty()) result += '/';
  return result;
}

// The path as a server may read it, also one that decodes again: decoded a round at a
// time, with the dot segments taken out before the first round and after each. A path that
// still decodes after the last round reads differently to each server by how often it
// decodes: *settled (when asked) is false for it.
std::string CanonicalPath(std::string_view raw_path, bool web, PathReading reading, Fold fold,
                          bool* settled = nullptr) {
  auto folded = [fold](std::string_view text) {
    return fold == Fold::kAll ? LowerText(text) : std::string(text);
  };
  std::string path = folded(raw_path);
  if (web) std::replace(path.begin(), path.end(), '\\', '/');
  if (settled) *settled = true;
  if (path.empty()) return "/";
  if (path.front() != '/') return folded(DecodeFully(path, settled));
  path = RemoveDotSegments(path, reading);
  for (int round = 0; round <= kMaxDecodeRounds; ++round) {
    std::string decoded = folded(PercentDecode(path));
    if (web) std::replace(decoded.begin(), decoded.end(), '\\', '/');
    if (decoded == path) return path;
    path = RemoveDotSegments(decoded, reading);
  }
  if (settled) *settled = folded(PercentDecode(path)) == path;
  return path;
}

// User information a parser could read as part of the host or the path.
bool AmbiguousUserInfo(std::string_view userinfo) {
  const std::string decoded = DecodeFully(userinfo);
  return std::any_of(decoded.begin(), decoded.end(), [](char c) {
    return IsControl(c) || c == '/' || c == '?' || c == '#' || c == '\\' || c == '@';
  });
}

}  // namespace

namespace {

// The text cleaned and decoded; with Fold::kAll then folded by Unicode's rules, as blocked
// entries and the URL texts they are searched in compare.
std::string NormalizeText(std::string_view text, Fold fold) {
  std::string current = Clean(text, fold);
  for (int round = 0; round < kMaxDecodeRounds; ++round) {
    std::string decoded = PercentDecode(current);
    if (decoded == current) break;
    current = Clean(decoded, fold);
  }
  return fold == Fold::kAll ? platform::net::FoldText(current) : current;
}

// This machine's names and addresses as one: "localhost" and the names under it, and every
// address of this machine (platform::net::IsThisMachine: loopback, unspecified, its
// interfaces'; IPv4-mapped IPv6 forms arrive here as IPv4) all name the server at
// 127.0.0.1: a server listening on all addresses answers each of them.
// `host` is canonical: a name, or an address (dotted IPv4 or bracketed IPv6).
enum class HostKind { kName, kAddress };
std::string ThisHostAsOne(std::string host, HostKind kind) {
  const bool this_machine = kind == HostKind::kAddress
                                ? platform::net::IsThisMachine(host)
                                : host == "localhost" || host.ends_with(".localhost");
  return this_machine ? "127.0.0.1" : host;
}

// The host as a browser shows it: punycode labels decoded; empty when that is no other
// spelling (an ASCII name, an address, or labels that do not decode).
std::string UnicodeSpelling(const std::string& ascii_host) {
  if (ascii_host.find("xn--") == std::string::npos) return std::string();
  const std::optional<std::string> unicode = platform::net::HostToUnicode(ascii_host);
  return unicode && *unicode != ascii_host ? *unicode : std::string();
}

}  // namespace

std::string NormalizeUrlText(std::string_view text) { return NormalizeText(text, Fold::kAll); }

std::optional<std::string> CanonicalHost(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  if (raw.front() == '[') {
    if (raw.size() < 3 || raw.back() != ']') return std::nullopt;
    const std::optional<std::string> address = CanonicalIpv6(LowerText(raw));
    if (!address) return std::nullopt;
    return ThisHostAsOne(*address, HostKind::kAddress);
  }
  // Mapped first, as a browser maps it: full-width digits and other full stops may make
  // an address of it.
  const std::optional<std::string> ascii = platform::net::HostToAscii(raw);
  if (!ascii || ascii->empty()) return std::nullopt;
  std::string host = *ascii;
  if (host.back() == '.') host.pop_back();
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (IsBlank(c) || static_cast<unsigned char>(c) >= 0x80 ||
        std::strchr("#%/:<>?@[\\]^|", c) != nullptr) {
      return std::nullopt;
    }
  }
  if (EndsInNumber(host)) {
    const std::optional<std::string> address = CanonicalIpv4(host);
    if (!address) return std::nullopt;
    return ThisHostAsOne(*address, HostKind::kAddress);
  }
  return ThisHostAsOne(host, HostKind::kName);
}

UrlParts SplitUrl(std::string_view raw_url) {
  UrlParts parts;
  parts.path = parts.server_path = parts.exact_path = parts.exact_server_path = "/";
  const std::string url = Strip(raw_url);
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0])) ||
      !std::all_of(url.begin(), url.begin() + colon,
                   [](char c) { return IsSchemeChar(Lower(c)); })) {
    return parts;
  }
  parts.scheme = LowerText(std::string_view(url).substr(0, colon));
  std::string rest = url.substr(colon + 1);
  const bool host_scheme = IsHostScheme(parts.scheme);
  const bool web = host_scheme || parts.scheme == "file";
  // The path ends at the query or fragment; in web URLs backslashes before it are slashes.
  size_t query = rest.find_first_of("?#");
  if (query == std::string::npos) query = rest.size();
  if (web) {
    // Where a backslash stands in the host's place, curl reads the host on to the next
    // slash (past an "@" behind it) and WebKit ends it there: the parsers disagree.
    const size_t start = rest.find_first_not_of("/\\");
    if (start != std::string::npos && start < query) {
      const size_t end = rest.find_first_of("/?#", start);
      if (rest.find('\\', start) < end) parts.refused = true;
    }
  }
  if (web) std::replace(rest.begin(), rest.begin() + query, '\\', '/');
  std::string_view tail = rest;
  bool has_authority = false;
  if (host_scheme) {
    while (!tail.empty() && tail.front() == '/') tail.remove_prefix(1);
    has_authority = true;
  } else if (tail.starts_with("//")) {
    tail.remove_prefix(2);
    has_authority = true;
  }
  if (has_authority) {
    size_t end = tail.find_first_of("/?#");
    if (end == std::string_view::npos) end = tail.size();
    std::string_view authority = tail.substr(0, end);
    tail.remove_prefix(end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (AmbiguousUserInfo(authority.substr(0, at))) parts.refused = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host;
    if (!SplitHostPort(authority, &host, &parts.port)) {
      parts.refused = true;
    } else if (!host.empty()) {
      const std::optional<std::string> canonical =
          CanonicalHost(host.front() == '[' ? std::string(host) : PercentDecode(host));
      if (canonical) {
        parts.host = *canonical;
        parts.has_host = true;
      } else {
        parts.refused = true;
      }
    } else if (host_scheme) {
      parts.refused = true;  // a web URL needs a host
    }
  }
  if (!has_authority && !web) return parts;  // an opaque URL: no path to speak of
  const size_t path_end = std::min(tail.find_first_of("?#"), tail.size());
  const std::string_view path = tail.substr(0, path_end);
  bool settled[2] = {};
  parts.path = CanonicalPath(path, web, PathReading::kParser, Fold::kAll, &settled[0]);
  parts.server_path = CanonicalPath(path, web, PathReading::kServer, Fold::kAll, &settled[1]);
  parts.exact_path = CanonicalPath(path, web, PathReading::kParser, Fold::kSchemeAndHost);
  parts.exact_server_path = CanonicalPath(path, web, PathReading::kServer, Fold::kSchemeAndHost);
  parts.rest = LowerText(DecodeFully(tail.substr(path_end)));
  // A path that still decodes after the last round names no one resource: each server that
  // decodes again reads another, and no entry could be written for all of them.
  if (!settled[0] || !settled[1]) parts.refused = true;
  return parts;
}

std::string DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return std::string();
}

std::string CanonicalUrlText(const UrlParts& parts) {
  if (!parts.has_host) return std::string();
  std::string text = parts.scheme + "://" + parts.host;
  if (!parts.port.empty() && parts.port != DefaultPort(parts.scheme)) text += ":" + parts.port;
  return text + parts.path + parts.rest;
}

namespace {

bool LabelOf(std::string_view host, std::string_view label) {
  size_t start = 0;
  while (start <= host.size()) {
    size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    if (host.substr(start, end - start) == label) return true;
    start = end + 1;
  }
  return false;
}

int ClampCount(int32_t count) { return std::clamp<int32_t>(count, 0, kMaxUrlEntries); }

std::string_view EntryText(const UrlEntryTexts& list, int index) {
  return std::string_view(list[index], strnlen(list[index], kUrlEntrySize));
}

std::string EffectivePort(const UrlParts& parts) {
  return parts.port.empty() ? DefaultPort(parts.scheme) : parts.port;
}

// Whether path is base or lies below it, by whole segments ("/public" holds "/public/x" but
// not "/publicity").
bool PathUnder(std::string_view path, std::string_view base) {
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  if (base == "/") return true;
  return path.starts_with(base) && (path.size() == base.size() || path[base.size()] == '/');
}

// The canonical URL as every reading a server may give it: each path reading, once with
// the port left out when it is the scheme's default and once with the port always named,
// so that entries with and without a default port both find it; each with the host as it
// is sent and as a browser shows it (punycode decoded), folded as entries are.
std::vector<std::string> CanonicalUrlForms(const UrlParts& parts) {
  std::vector<std::string> forms;
  if (!parts.has_host) return forms;
  const std::string port = EffectivePort(parts);
  const bool default_port = port == DefaultPort(parts.scheme);
  const std::string unicode = UnicodeSpelling(parts.host);
  for (const std::string* host : {&parts.host, &unicode}) {
    if (host->empty()) continue;
    const std::string bare = parts.scheme + "://" + *host;
    const std::string named = port.empty() ? bare : bare + ":" + port;
    for (const std::string* path : {&parts.path, &parts.server_path}) {
      forms.push_back(platform::net::FoldText((default_port ? bare : named) + *path + parts.rest));
      if (default_port && !port.empty())
        forms.push_back(platform::net::FoldText(named + *path + parts.rest));
    }
  }
  return forms;
}

// An entry split as "[scheme://]host[:port][/path]" after the same clean-up as URLs; the
// path in both readings.
struct EntryParts {
  std::string scheme;
  std::string host;  // canonical; empty when the entry names none or a bad one
  std::string port;
  std::string path;         // canonical; empty when the entry names none
  std::string server_path;  // likewise, as a server reads it
  bool valid = false;
};

EntryParts SplitEntry(std::string_view text, Fold fold) {
  EntryParts entry;
  std::string clean = NormalizeText(text, fold);
  std::string_view rest = clean;
  const size_t slash = rest.find_first_of("/\\");
  if (const size_t sep = rest.find("://"); sep != std::string_view::npos && sep < slash) {
    entry.scheme = LowerText(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  const size_t path_start = rest.find_first_of("/\\");
  if (path_start != std::string_view::npos) {
    entry.path = CanonicalPath(rest.substr(path_start), true, PathReading::kParser, fold);
    entry.server_path = CanonicalPath(rest.substr(path_start), true, PathReading::kServer, fold);
    rest = rest.substr(0, path_start);
  }
  std::string_view host;
  if (rest.empty() || !SplitHostPort(rest, &host, &entry.port)) return entry;
  const std::optional<std::string> canonical = CanonicalHost(host);
  if (!canonical) return entry;
  entry.host = *canonical;
  entry.valid = true;
  return entry;
}

// The blocked entry with its host part and path canonical, in both path readings and with
// the host as sent and as shown, to be found in a canonical URL; empty when the entry does
// not read as a host.
std::vector<std::string> CanonicalEntryForms(std::string_view text) {
  const EntryParts entry = SplitEntry(text, Fold::kAll);
  if (!entry.valid) return {};
  std::vector<std::string> forms;
  const std::string unicode = UnicodeSpelling(entry.host);
  for (const std::string* host : {&entry.host, &unicode}) {
    if (host->empty()) continue;
    std::string out = entry.scheme.empty() ? std::string() : entry.scheme + "://";
    out += *host;
    if (!entry.port.empty()) out += ":" + entry.port;
    // A path of just "/" from an entry like "host/" keeps its slash.
    forms.push_back(platform::net::FoldText(out + entry.path));
    if (entry.path != entry.server_path)
      forms.push_back(platform::net::FoldText(out + entry.server_path));
  }
  return forms;
}

// The URL's text as it is written, and with its host as a browser sends it (ASCII) and
// shows it (Unicode), each decoded and folded: entries meet the text the same way whichever
// spelling of the host it holds.
std::vector<std::string> UrlTexts(std::string_view url) {
  std::vector<std::string> texts = {NormalizeUrlText(url)};
  for (const auto spelling :
       {platform::net::HostSpelling::kAscii, platform::net::HostSpelling::kUnicode}) {
    const std::optional<std::string> spelt = platform::net::UrlWithHostSpelt(url, spelling);
    if (!spelt || *spelt == url) continue;
    std::string text = NormalizeUrlText(*spelt);
    if (std::find(texts.begin(), texts.end(), text) == texts.end())
      texts.push_back(std::move(text));
  }
  return texts;
}

bool BlockedMatch(const std::vector<std::string>& url_texts,
                  const std::vector<std::string>& url_forms, std::string_view entry) {
  const std::string needle = NormalizeUrlText(entry);
  if (needle.empty()) return false;
  for (const std::string& text : url_texts) {
    if (text.find(needle) != std::string::npos) return true;
  }
  // The entry's text in any reading of the URL, too: a block only grows.
  for (const std::string& url : url_forms) {
    if (url.find(needle) != std::string::npos) return true;
  }
  for (const std::string& form : CanonicalEntryForms(entry)) {
    for (const std::string& url : url_forms) {
      if (url.find(form) != std::string::npos) return true;
    }
  }
  return false;
}

bool AllowedMatch(const UrlParts& target, std::string_view text) {
  if (!target.has_host || target.refused) return false;
  // Paths compare with case: "/public" admits neither "/Public" nor another folder a
  // case-blind server would serve for it.
  const EntryParts entry = SplitEntry(text, Fold::kSchemeAndHost);
  if (!entry.valid) return false;
  if (!entry.scheme.empty() && entry.scheme != target.scheme) return false;
  if (!entry.port.empty() && entry.port != EffectivePort(target)) return false;
  // Whichever way the server reads the path, it must lie under the entry's.
  const std::string& path = target.exact_path;
  const std::string& server_path = target.exact_server_path;
  if (!entry.path.empty() &&
      !(PathUnder(path, entry.path) && PathUnder(server_path, entry.path) &&
        PathUnder(path, entry.server_path) && PathUnder(server_path, entry.server_path))) {
    return false;
  }
  const std::string& host = entry.host;
  const std::string& h = target.host;
  if (host.find('.') != std::string::npos) {
    return h == host ||
           (h.size() > host.size() && h.ends_with(host) && h[h.size() - host.size() - 1] == '.');
  }
  return LabelOf(h, host);
}

}  // namespace

bool BlockedEntryMatches(std::string_view url, std::string_view entry) {
  return BlockedMatch(UrlTexts(url), CanonicalUrlForms(SplitUrl(url)), entry);
}

bool AllowedEntryMatches(std::string_view url, std::string_view entry) {
  return AllowedMatch(SplitUrl(url), entry);
}

UrlVerdict FilterUrl(std::string_view url, const UrlFilterSwitches& switches,
                     const UrlEntryTexts& allowed, const UrlEntryTexts& blocked) {
  const int blocked_count = switches.block_enabled != 0 ? ClampCount(switches.blocked_count) : 0;
  const int allowed_count = switches.allow_enabled != 0 ? ClampCount(switches.allowed_count) : 0;
  if (blocked_count == 0 && allowed_count == 0) return UrlVerdict::kProceed;
  const UrlParts parts = SplitUrl(url);
  if (parts.refused) return UrlVerdict::kBlocked;
  const std::vector<std::string> texts = UrlTexts(url);
  const std::vector<std::string> forms = CanonicalUrlForms(parts);
  for (int i = 0; i < blocked_count; ++i) {
    if (BlockedMatch(texts, forms, EntryText(blocked, i))) return UrlVerdict::kBlocked;
  }
  if (allowed_count == 0) return UrlVerdict::kProceed;
  for (int i = 0; i < allowed_count; ++i) {
    if (AllowedMatch(parts, EntryText(allowed, i))) return UrlVerdict::kAllowed;
  }
  return UrlVerdict::kBlocked;
}

}  // namespace netpane
