// The URLs plenar-host deals in: what it is given on its command line (a path, or a file,
// http or https URL), the base that the page's relative URLs resolve against, and the
// resolution itself (the generic syntax's reference resolution, with dot segments
// removed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::plenar_host {

// The scheme of an absolute URL ("http", lower case), empty for a text without one.
std::string SchemeOf(std::string_view url);
// Whether the argument names a file, http or https URL rather than a path.
bool IsSupportedUrl(std::string_view text);
// An absolute path as a file URL, its bytes percent-encoded where URLs need it.
std::string FileUrlFromPath(std::string_view absolute_path);
// The path of a file URL ("file:///a%20b" -> "/a b"); nullopt for another URL or a host
// other than empty or "localhost".
std::optional<std::string> PathFromFileUrl(std::string_view url);
// The argument as an absolute URL: URLs as they are, a path made absolute against cwd
// (an absolute directory).
std::string UrlFromArgument(std::string_view argument, std::string_view cwd);
// The current directory as a file URL ending in "/": the base without a page.
std::string CurrentDirectoryUrl();
// A reference resolved against an absolute base URL.
std::string ResolveReference(std::string_view base, std::string_view reference);
// Whether the URL's or path's last path segment ends in ".html" or ".htm", in any case
// (the query and fragment of a URL do not count).
bool IsPageName(std::string_view text);

}  // namespace platform::plenar_host
