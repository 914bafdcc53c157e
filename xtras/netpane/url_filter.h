// The navigation filter of a browser sprite: every URL the control is about to load (each
// frame, each redirect hop) is checked against the member's blocked and allowed entries.
//
// The URL is first split as a URL parser splits it (scheme, user information, host, port,
// path, query, fragment) from its raw text, so that an escape cannot move the end of the
// host; only then are the parts decoded and put into one canonical form:
//   - tabs and line breaks are removed wherever they stand (URL parsers drop them) and
//     blanks and control characters are trimmed from both ends; ASCII letters are folded;
//     where blocked entries are searched, text is folded by Unicode's rules (NFKC with case
//     folding: capitals beyond ASCII, decomposed and full-width letters read as one);
//   - the host is decoded once (an escape left after that is refused), mapped as
//     browsers map it (platform::net::HostToAscii) and loses one trailing dot; this
//     machine's names and addresses (localhost and names under it, 127.0.0.0/8, [::1], the
//     unspecified addresses, its interfaces' addresses) all read as 127.0.0.1; IPv4
//     addresses in any spelling a parser accepts (decimal, hex, octal, fewer than four
//     parts) become dotted decimal, IPv6 addresses their compressed form in brackets, and
//     IPv4-mapped IPv6 addresses the IPv4 address;
//   - backslashes in a web URL's path are slashes, %XX escapes are decoded (again and
//     again, at most four more rounds) and dot segments are removed;
//   - the path is kept in two readings: as a URL parser reads it, and as a server that
//     collapses empty segments ("//", "/.//", "/%2f") and drops ";parameters" from each
//     segment reads it;
//   - a port that is the scheme's default (80 for http, 443 for https) names the same
//     server as no port.
// A URL whose user information or host decodes to a character that ends a host ("/", "?",
// "#", "\", "@") or to a control character, or whose host no parser would accept, is
// refused whenever a list is in force: browsers disagree about such URLs.
//
// A blocked entry matches when it occurs anywhere in the URL: in the URL's text decoded
// as a whole (NormalizeUrlText), or, as written or with its own host part and path
// canonical, in any reading of the canonical URL (either path reading; the port left out
// when it is the default, or always named; the host as sent, in ASCII, and as a browser
// shows it, in Unicode). So a blocked entry blocks every spelling a server serves as the
// same resource, and "bücher" blocks the host sent as "xn--online-bcher-klb.example".
// An allowed entry names a host:
//   - "example.com" (with a dot) matches that host and every host below it;
//   - "intranet" (without a dot) matches a host having that whole label;
//   - an optional "scheme://" must equal the URL's scheme, an optional ":port" its port (the
//     scheme's default when the URL names none), and an optional "/path" must be the URL's
//     path or lie below it by whole segments ("/public" admits "/public/a", not
//     "/publicity"), in both path readings.
// A URL without a host (javascript:, data:, about:) matches no allowed entry. Empty entries
// never match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace netpane {

// Entries a list holds at most, and the size of one entry's slot with its terminating zero.
inline constexpr int kMaxUrlEntries = 48;
inline constexpr int kUrlEntrySize = 255;

// One list of entries as the member stores it: zero-terminated texts, of which the first
// count are in use.
using UrlEntryTexts = char[kMaxUrlEntries][kUrlEntrySize];

// The URL's text cleaned, decoded as a whole and folded by Unicode's rules (the form
// blocked entries are searched in besides the canonical URL).
std::string NormalizeUrlText(std::string_view text);

// The canonical form of a host (already percent-decoded, any case): nullopt when no URL
// parser would accept it (a bad IP literal, a character that ends a host, a control or
// non-ASCII byte).
std::optional<std::string> CanonicalHost(std::string_view host);

// The parts of a raw URL the filter looks at, canonical as described above. has_host is
// false for URLs without an authority (javascript:, data:, mailto:, file:///...).
struct UrlParts {
  std::string scheme;
  bool has_host = false;
  bool refused = false;  // user information or host that browsers may read differently
  std::string host;      // without user information, port and a trailing dot
  std::string port;      // empty when the URL names none; no leading zeros
  std::string path;      // "/" when the URL names none
  std::string server_path;  // the path as a server collapsing empty segments reads it
  std::string exact_path;   // the two readings again with the letters' case kept
  std::string exact_server_path;
  std::string rest;      // "?query#fragment", decoded
};
UrlParts SplitUrl(std::string_view url);

// The port a scheme's URLs use when they name none ("80" for http); empty when unknown.
std::string DefaultPort(std::string_view scheme);

// scheme://host:port/path?query#fragment of a URL with a host (lower case, the port left
// out when it is the scheme's default); empty without.
std::string CanonicalUrlText(const UrlParts& parts);

// Whether a blocked entry matches the URL (both taken as they are, unnormalised).
bool BlockedEntryMatches(std::string_view url, std::string_view entry);
// Whether an allowed entry admits the URL (both taken as they are, unnormalised).
bool AllowedEntryMatches(std::string_view url, std::string_view entry);

// What the filter does to one navigation.
enum class UrlVerdict {
  kProceed,  // no list had a say: the control's cancel flag is left as it is
  kAllowed,  // an allowed entry matched: cancel := false
  kBlocked,  // cancel := true and lastevent := "NavigationBlocked"
};

// The live switches and counts of the member; counts outside 0..48 are clamped.
struct UrlFilterSwitches {
  int32_t allowed_count = 0;
  int32_t blocked_count = 0;
  int32_t allow_enabled = 0;
  int32_t block_enabled = 0;
};

// Refuses a refused URL when a list is in force, then runs the blocked list (when switched
// on and not empty), then, when nothing was blocked, the allowed list (likewise): a
// switched-on allowed list admits only URLs one of its first count entries matches.
UrlVerdict FilterUrl(std::string_view url, const UrlFilterSwitches& switches,
                     const UrlEntryTexts& allowed, const UrlEntryTexts& blocked);

}  // namespace netpane
