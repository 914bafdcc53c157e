// URL texts as downloads need them: the scheme, file URLs and local paths both ways, and a
// relative reference resolved against a base. Texts are UTF-8; nothing here touches the
// network or the file system.
#pragma once

#include <optional>
#include <string>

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
// (UTS 46, nontransitional, input normalised to NFC): letters folded, Unicode labels
// written as punycode, the ideographic and other full stops read as dots. Fetches and
// the browser's lists compare hosts through this one mapping, so that an entry and a URL
// that reach the same server name it the same way.
// The ASCII form of a host name (already percent-decoded): ASCII names lower-cased, others
// mapped by UTS 46. nullopt when the name does not map (a disallowed character, bad
// punycode, an empty label inside).
std::optional<std::string> HostToAscii(std::string_view host);

// `url` with its host in the ASCII form a browser connects to, every other byte as it was.
// A URL without a "scheme://" authority, or whose host is ASCII, comes back unchanged;
// nullopt when the host does not map.
std::optional<std::string> UrlWithAsciiHost(std::string_view url);

}  // namespace platform::net
