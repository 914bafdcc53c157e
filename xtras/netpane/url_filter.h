// The navigation filter of a browser sprite: every URL the control is about to load (each
// frame, each redirect hop) is checked against the member's blocked and allowed entries.
//
// Both the URL and the entries are compared in a normalised form, so that case, stray
// blanks and percent-encoding cannot carry a URL past an entry:
//   - ASCII letters are folded to lower case;
//   - tabs and line breaks are removed wherever they stand (URL parsers drop them) and
//     blanks and control characters are trimmed from both ends;
//   - %XX escapes are decoded, again and again until nothing changes (at most four rounds,
//     so "%2561" becomes "a").
// A blocked entry matches when it occurs anywhere in the URL. An allowed entry names a host:
//   - "example.com" (with a dot) matches that host and every host below it;
//   - "intranet" (without a dot) matches a host having that whole label;
//   - an optional "scheme://" must equal the URL's scheme, an optional ":port" its port, and
//     an optional "/path" must begin its path.
// A URL without a host (javascript:, data:, about:) matches no allowed entry. Empty entries
// never match.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netpane {

// Entries a list holds at most, and the size of one entry's slot with its terminating zero.
inline constexpr int kMaxUrlEntries = 48;
inline constexpr int kUrlEntrySize = 255;

// One list of entries as the member stores it: zero-terminated texts, of which the first
// count are in use.
using UrlEntryTexts = char[kMaxUrlEntries][kUrlEntrySize];

// The normalised form described above.
std::string NormalizeUrlText(std::string_view text);

// The parts of a normalised URL the allowed entries look at. has_host is false for URLs
// without an authority (javascript:, data:, mailto:, file:///...).
struct UrlParts {
  std::string scheme;
  bool has_host = false;
  std::string host;  // without user information, port and a trailing dot
  std::string port;  // empty when the URL names none
  std::string path;  // "/" when the URL names none
};
UrlParts SplitUrl(std::string_view normalized_url);

// Whether a blocked entry occurs in the URL (both taken as they are, unnormalised).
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

// Runs the blocked list (when switched on and not empty), then, when nothing was blocked,
// the allowed list (likewise): a switched-on allowed list admits only URLs one of its first
// count entries matches.
UrlVerdict FilterUrl(std::string_view url, const UrlFilterSwitches& switches,
                     const UrlEntryTexts& allowed, const UrlEntryTexts& blocked);

}  // namespace netpane
