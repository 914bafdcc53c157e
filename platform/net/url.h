// URL texts as downloads need them: the scheme, file URLs and local paths both ways, and a
// relative reference resolved against a base. Texts are UTF-8; nothing here touches the
// network or the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

// The scheme of a URL in lower case ("http"), empty when it has none.
std::string UrlScheme(const std::string& url);

// Whether content from page_url may lead to target (a binding, a redirect hop): a file:
// target only from a file: page, as browsers let no remote page reach a local file.
bool PageMayReach(const std::string& page_url, const std::string& target);
// The local path of a file URL ("file:///p", "file://localhost/p", "file:/p"), percent-escapes
// decoded; nothing for another scheme or host, or a NUL (escaped or not).
std::optional<std::string> PathFromFileUrl(const std::string& url);
// The file URL of an absolute path: bytes other than letters, digits, "-._~/" escaped.
std::string FileUrlFromPath(const std::string& absolute_path);

// A reference resolved against an absolute base URL (the generic syntax's rules: a
// reference with a scheme stands as it is; "//host" keeps the base's scheme; "/p" keeps the
// authority; a relative path merges with the base's directory; "." and ".." segments are
// removed). The reference as it stands when the base has no scheme.
std::string ResolveUrl(const std::string& base, const std::string& reference);

// Host names as the network reaches them: a name is mapped to ASCII as browsers map it
// (UTS 46, nontransitional, as WebKit asks of it): letters folded, compatibility forms and
// the ideographic and other full stops read as their plain forms, the result in NFC, Unicode
// labels written as punycode. Labels are checked as browsers check them: "xn--" labels must
// decode to what they would encode from, the bidi and joiner rules hold, and no character is
// disallowed by the mapping; symbols and emoji are names like others (no IDNA2008 list of
// valid characters), and hyphens and label lengths are not checked. Fetches and the
// browser's lists compare hosts through this one mapping, so that an entry and a URL that
// reach the same server name it the same way.
// The ASCII form of a host name (already percent-decoded). nullopt when the name does not
// map: a disallowed character, bad punycode, a broken bidi or joiner rule, an empty label
// (a trailing dot aside), or a character a URL's host may not hold (a control, a blank,
// "#%/:<>?@[\]^|").
std::optional<std::string> HostToAscii(std::string_view host);

// The Unicode form of a host name, its punycode labels decoded; nullopt when the name does
// not map (as above).
std::optional<std::string> HostToUnicode(std::string_view host);

// Text as case-blind matching compares it: Unicode's NFKC_Casefold (compatibility forms,
// capitals beyond ASCII and decomposed letters all read as one), with the ideographic full
// stop read as a dot as host names read it. Bytes that are not UTF-8 stay as they are.
std::string FoldText(std::string_view text);

// `url` with its host spelt as a browser sends it (ASCII) or shows it (Unicode), every
// other byte as it was (a "scheme://" URL; any other comes back unchanged, as does an IPv6
// literal or an empty host). nullopt when the host does not map.
enum class HostSpelling { kAscii, kUnicode };
std::optional<std::string> UrlWithHostSpelt(std::string_view url, HostSpelling spelling);

// `url` with its host in the ASCII form a browser connects to, every other byte as it was.
// A URL without a "scheme://" authority, or whose host is ASCII, comes back unchanged;
// nullopt when the host does not map.
std::optional<std::string> UrlWithAsciiHost(std::string_view url);

}  // namespace platform::net
