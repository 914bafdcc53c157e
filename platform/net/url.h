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

}  // namespace platform::net
