#include "xtras/netpane/url_filter.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// Folds case, drops tabs and line breaks and trims blanks and control characters.
std::string Clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
  size_t first = 0;
  while (first < out.size() && blank(out[first])) ++first;
  size_t last = out.size();
  while (last > first && blank(out[last - 1])) --last;
  return out.substr(first, last - first);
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

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Schemes whose URLs always have a host, however many slashes follow the colon.
bool IsHostScheme(std::string_view scheme) {
  static constexpr std::array<std::string_view, 5> kSchemes = {"http", "https", "ftp", "ws", "wss"};
  return std::find(kSchemes.begin(), kSchemes.end(), scheme) != kSchemes.end();
}

// Splits "host[:port]" (or "[v6]:port") and drops one trailing dot of the host, which names
// the same host.
void SplitHostPort(std::string_view authority, std::string* host, std::string* port) {
  std::string_view h = authority;
  std::string_view p;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close != std::string_view::npos) {
      if (close + 1 < h.size() && h[close + 1] == ':') p = h.substr(close + 2);
      h = h.substr(0, close + 1);
    }
  } else if (const size_t colon = h.rfind(':'); colon != std::string_view::npos) {
    p = h.substr(colon + 1);
    h = h.substr(0, colon);
  }
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  host->assign(h);
  port->assign(p);
}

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

}  // namespace

std::string NormalizeUrlText(std::string_view text) {
  std::string current = Clean(text);
  for (int round = 0; round < kMaxDecodeRounds; ++round) {
    std::string decoded = PercentDecode(current);
    if (decoded == current) break;
    current = Clean(decoded);
  }
  return current;
}

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  parts.path = "/";
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !(url[0] >= 'a' && url[0] <= 'z') ||
      !std::all_of(url.begin(), url.begin() + colon, IsSchemeChar)) {
    return parts;
  }
  parts.scheme.assign(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  const bool host_scheme = IsHostScheme(parts.scheme);
  // Web schemes take any run of slashes and backslashes before the host; others (file:
  // among them) have a host only after exactly "//".
  if (host_scheme) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') &&
             (rest[1] == '/' || rest[1] == '\\')) {
    rest.remove_prefix(2);
  } else {
    return parts;
  }
  size_t end = rest.find_first_of("/\\?#");
  if (end == std::string_view::npos) end = rest.size();
  std::string_view authority = rest.substr(0, end);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  SplitHostPort(authority, &parts.host, &parts.port);
  parts.has_host = !parts.host.empty();
  std::string_view after = rest.substr(end);
  const size_t query = after.find_first_of("?#");
  std::string path(after.substr(0, query == std::string_view::npos ? after.size() : query));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty()) parts.path = std::move(path);
  return parts;
}

namespace {

bool NormalizedBlockedMatch(const std::string& url, const std::string& needle) {
  return !needle.empty() && url.find(needle) != std::string::npos;
}

bool NormalizedAllowedMatch(const UrlParts& target, const std::string& rule) {
  if (rule.empty() || !target.has_host) return false;

  std::string_view rest = rule;
  const size_t slash = rest.find('/');
  if (const size_t sep = rest.find("://"); sep != std::string_view::npos && sep < slash) {
    if (rest.substr(0, sep) != target.scheme) return false;
    rest.remove_prefix(sep + 3);
  }
  const size_t path_start = rest.find('/');
  std::string_view path;
  if (path_start != std::string_view::npos) {
    path = rest.substr(path_start);
    rest = rest.substr(0, path_start);
  }
  std::string host;
  std::string port;
  SplitHostPort(rest, &host, &port);
  if (host.empty()) return false;
  if (!port.empty() && port != target.port) return false;
  if (!path.empty() && target.path.compare(0, path.size(), path) != 0) return false;

  if (host.find('.') != std::string::npos) {
    const std::string& h = target.host;
    return h == host ||
           (h.size() > host.size() && h.ends_with(host) && h[h.size() - host.size() - 1] == '.');
  }
  return LabelOf(target.host, host);
}

}  // namespace

bool BlockedEntryMatches(std::string_view url, std::string_view entry) {
  return NormalizedBlockedMatch(NormalizeUrlText(url), NormalizeUrlText(entry));
}

bool AllowedEntryMatches(std::string_view url, std::string_view entry) {
  return NormalizedAllowedMatch(SplitUrl(NormalizeUrlText(url)), NormalizeUrlText(entry));
}

UrlVerdict FilterUrl(std::string_view url, const UrlFilterSwitches& switches,
                     const UrlEntryTexts& allowed, const UrlEntryTexts& blocked) {
  const std::string normalized = NormalizeUrlText(url);
  const int blocked_count = ClampCount(switches.blocked_count);
  if (switches.block_enabled != 0 && blocked_count != 0) {
    for (int i = 0; i < blocked_count; ++i) {
      if (NormalizedBlockedMatch(normalized, NormalizeUrlText(EntryText(blocked, i)))) {
        return UrlVerdict::kBlocked;
      }
    }
  }
  const int allowed_count = ClampCount(switches.allowed_count);
  if (switches.allow_enabled != 0 && allowed_count != 0) {
    const UrlParts parts = SplitUrl(normalized);
    for (int i = 0; i < allowed_count; ++i) {
      if (NormalizedAllowedMatch(parts, NormalizeUrlText(EntryText(allowed, i)))) {
        return UrlVerdict::kAllowed;
      }
    }
    return UrlVerdict::kBlocked;
  }
  return UrlVerdict::kProceed;
}

}  // namespace netpane
