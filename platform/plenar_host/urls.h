// The URLs plenar-host is given: a path, or a file, http or https URL, on its command line;
// the base that relative URLs resolve against without a page; and which arguments are
// pages. Resolution itself is the download layer's.
#pragma once

#include <string>
#include <string_view>

namespace platform::plenar_host {

// Whether the argument names a file, http or https URL rather than a path.
bool IsSupportedUrl(std::string_view text);
// The argument as an absolute URL: URLs as they are, a path made absolute against cwd
// (an absolute directory) and normalised ("." and ".." segments gone).
std::string UrlFromArgument(std::string_view argument, std::string_view cwd);
// The current directory as a file URL ending in "/": the base without a page.
std::string CurrentDirectoryUrl();
// Whether the URL's or path's last path segment ends in ".html" or ".htm", in any case
// (the query and fragment of a URL do not count).
bool IsPageName(std::string_view text);

}  // namespace platform::plenar_host
