// URLs and list entries through the browser's navigation filter. The input is split at zero
// bytes: the first piece is the URL, the others are entries, put alternately into the
// blocked and the allowed list. Whatever the bytes, a URL whose normalised form holds a
// normalised, non-empty blocked entry is never let through, a URL without a host is never
// admitted by an allowed entry, and a URL the filter does not refuse has the host, port and
// path libcurl would fetch. What the blocked list stops in the spelling a folding server
// serves, it stops in every spelling of it; every spelling of the URL's host gets one
// verdict from the allowed list, and is blocked when the ASCII spelling is; the Unicode and
// punycode spellings of a name (in any case) get one verdict from the blocked list too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/url.h"
#include "xtras/netpane/url_filter.h"
#include "xtras/netpane/url_filter_oracle.h"

namespace {

// What follows the host of a plain "scheme://host[:port]..." URL (the port included);
// nullopt for URLs with user information, backslashes or blanks, whose host a respelling
// could move.
std::optional<std::string> AfterHost(const std::string& url) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  if (url.find_first_of("@\\ \t\r\n") != std::string::npos) return std::nullopt;
  size_t at = sep + 3;
  if (at < url.size() && url[at] == '[') {
    at = url.find(']', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  } else {
    at = url.find_first_of(":/?#", at);
    if (at == std::string::npos) at = url.size();
  }
  const std::string tail = url.substr(at);
  if (!tail.empty() && std::string_view("/?#:").find(tail[0]) == std::string_view::npos)
    return std::nullopt;
  return tail;
}

// Spellings of a canonical host, the canonical one first.
struct Spellings {
  std::vector<std::string> same_text;  // the name in other letters: one verdict throughout
  std::vector<std::string> other;      // other names of this machine
};

Spellings HostSpellings(const std::string& host) {
  Spellings out;
  out.same_text.push_back(host);
  std::string upper = host;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  out.same_text.push_back(upper);
  if (host == "127.0.0.1") {
    for (const char* name : {"localhost", "LOCALHOST", "a.localhost", "[::1]", "[::]", "0", "0x0",
                             "0.0.0.0", "2130706433", "127.0.0.2", "127.1.2.3", "127.255.255.255",
                             "[::ffff:127.0.0.1]", "[::ffff:7f01:203]"})
      out.other.emplace_back(name);
  }
  if (host.find("xn--") != std::string::npos) {
    // Only a name that maps back to this one is a spelling of it.
    const std::optional<std::string> unicode = platform::net::HostToUnicode(host);
    if (unicode && platform::net::HostToAscii(*unicode) == host) {
      out.same_text.push_back(*unicode);
      std::string ideographic;
      for (char c : *unicode)
        ideographic += c == '.' ? std::string("\xE3\x80\x82") : std::string(1, c);
      out.same_text.push_back(ideographic);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size && pieces.size() <= 2 * netpane::kMaxUrlEntries + 1; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  const std::string& url = pieces[0];

  const netpane::UrlParts parts = netpane::SplitUrl(url);
  if (!parts.refused && url.size() < 4096) {
    if (const std::optional<netpane::FetchedTarget> curl = netpane::CurlTarget(url)) {
      if (!parts.has_host || parts.host != curl->host || parts.port != curl->port) std::abort();
      if (!netpane::PathsMayDiffer(url) && parts.path != curl->path) std::abort();
    }
  }

  static netpane::UrlEntryTexts allowed;
  static netpane::UrlEntryTexts blocked;
  std::memset(allowed, 0, sizeof(allowed));
  std::memset(blocked, 0, sizeof(blocked));
  netpane::UrlFilterSwitches switches;
  switches.allow_enabled = 1;
  switches.block_enabled = 1;
  bool must_block = false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string entry = pieces[i].substr(0, netpane::kUrlEntrySize - 1);
    if (i % 2 == 1 && switches.blocked_count < netpane::kMaxUrlEntries) {
      std::memcpy(blocked[switches.blocked_count++], entry.data(), entry.size());
      const std::string needle = netpane::NormalizeUrlText(entry);
      if (!needle.empty() && netpane::NormalizeUrlText(url).find(needle) != std::string::npos) {
        must_block = true;
      }
    } else if (i % 2 == 0 && switches.allowed_count < netpane::kMaxUrlEntries) {
      std::memcpy(allowed[switches.allowed_count++], entry.data(), entry.size());
      if (netpane::AllowedEntryMatches(url, entry) && !parts.has_host) std::abort();
    }
  }

  const netpane::UrlVerdict verdict = netpane::FilterUrl(url, switches, allowed, blocked);
  if (must_block && verdict != netpane::UrlVerdict::kBlocked) std::abort();

  // The spelling a folding server serves (empty segments collapsed, ";parameters" dropped,
  // a default port left out): when the blocked list stops it, it stops the URL too.
  if (!parts.refused && url.size() < 4096 && !netpane::PathsMayDiffer(url) &&
      (parts.scheme == "http" || parts.scheme == "https")) {
    if (const std::optional<netpane::FetchedTarget> server = netpane::ServerTarget(url)) {
      const bool plain = std::all_of(server->path.begin(), server->path.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '?' && c != '#' && c != '%' && c != ';' && c != '\\';
      });
      if (plain) {
        std::string folded = parts.scheme + "://" + server->host;
        if (server->port != netpane::DefaultPort(parts.scheme)) folded += ":" + server->port;
        folded += server->path;
        // Only a spelling that names the same server again is the same resource: a host
        // that reads otherwise once written back (".." and the like) is another URL.
        const netpane::UrlParts again = netpane::SplitUrl(folded);
        auto port_of = [&](const netpane::UrlParts& p) {
          return p.port == netpane::DefaultPort(parts.scheme) ? std::string() : p.port;
        };
        const bool same_server = !again.refused && again.has_host && again.host == parts.host &&
                                 port_of(again) == port_of(parts);
        netpane::UrlFilterSwitches blocking = switches;
        blocking.allow_enabled = 0;
        if (same_server &&
            netpane::FilterUrl(folded, blocking, allowed, blocked) ==
                netpane::UrlVerdict::kBlocked &&
            netpane::FilterUrl(url, blocking, allowed, blocked) != netpane::UrlVerdict::kBlocked) {
          std::abort();
        }
      }
    }
  }
  // Every spelling of the URL's host (capitals, the Unicode form and its
  // ideographic full stops for a punycode name, this machine's other names for 127.0.0.1):
  // the allowed list alone gives each one verdict, and what the blocked list stops in the
  // ASCII spelling it stops in all.
  // A host without a label ("..") is no name a browser reaches; it has no other spellings.
  const bool labelled = !parts.host.empty() &&
                        parts.host.find_first_not_of('.') != std::string::npos &&
                        parts.host.find("..") == std::string::npos;
  if (!parts.refused && parts.has_host && labelled &&
      (parts.scheme == "http" || parts.scheme == "https") && url.size() < 4096) {
    const std::optional<std::string> tail = AfterHost(url);
    if (tail) {
      const Spellings hosts = HostSpellings(parts.host);
      auto spelt = [&](const std::string& host) { return parts.scheme + "://" + host + *tail; };
      netpane::UrlFilterSwitches allowing = switches;
      allowing.block_enabled = 0;
      netpane::UrlFilterSwitches blocking = switches;
      blocking.allow_enabled = 0;
      const std::string ascii = spelt(hosts.same_text[0]);
      const netpane::UrlVerdict allowed_verdict =
          netpane::FilterUrl(ascii, allowing, allowed, blocked);
      const bool ascii_blocked =
          netpane::FilterUrl(ascii, blocking, allowed, blocked) == netpane::UrlVerdict::kBlocked;
      for (const auto* list : {&hosts.same_text, &hosts.other}) {
        for (const std::string& host : *list) {
          const std::string other = spelt(host);
          // A spelling made by text (a dot after an escaped one, say) that the parser reads
          // as another host is no spelling of this one; the verdicts are asked of the rest.
          if (netpane::SplitUrl(other).host != parts.host) continue;
          if (netpane::FilterUrl(other, allowing, allowed, blocked) != allowed_verdict)
            std::abort();
          const bool other_blocked = netpane::FilterUrl(other, blocking, allowed, blocked) ==
                                     netpane::UrlVerdict::kBlocked;
          // This machine's other names may hold an entry's text the address does not.
          if (list == &hosts.same_text ? other_blocked != ascii_blocked
                                       : ascii_blocked && !other_blocked)
            std::abort();
        }
      }
    }
  }
  // With the allowed list switched off, the blocked entries still block.
  switches.allow_enabled = 0;
  const netpane::UrlVerdict alone = netpane::FilterUrl(url, switches, allowed, blocked);
  if (must_block && alone != netpane::UrlVerdict::kBlocked) std::abort();
  return 0;
}
