/*
 * Sorts arguments into URLs and paths by their scheme, where any scheme but file, http and https
 * makes the text a path, and builds file URLs from paths and the current directory.
 */
#include "platform/plenar_host/urls.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/net/url.h"

namespace platform::plenar_host {

bool IsSupportedUrl(std::string_view text) {
  const std::string scheme = net::UrlScheme(std::string(text));
  return scheme == "file" || scheme == "http" || scheme == "https";
}

std::string UrlFromArgument(std::string_view argument, std::string_view cwd) {
  if (IsSupportedUrl(argument)) return std::string(argument);
  std::filesystem::path path(argument);
  if (path.is_relative()) path = std::filesystem::path(cwd) / path;
  // Normalised as text alone: the file need not exist, and links are not followed.
  return net::FileUrlFromPath(path.lexically_normal().string());
}

std::string CurrentDirectoryUrl() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  std::string cwd = error ? std::string() : here.string();
  // A failed lookup falls back to "/". Without the final slash, resolving a relative URL would
  // drop the last directory.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return net::FileUrlFromPath(cwd);
}

bool IsPageName(std::string_view text) {
  if (IsSupportedUrl(text)) {
    // Cut for URLs alone, since "?" and "#" may be part of a path's file name.
    const size_t end = text.find_first_of("?#");
    if (end != std::string_view::npos) text = text.substr(0, end);
  }
  const size_t dot = text.rfind('.');
  // A slash after the last dot puts the dot in a directory's name, as in "dir.html/obj".
  if (dot == std::string_view::npos || text.find('/', dot) != std::string_view::npos) return false;
  std::string ext;
  for (const char c : text.substr(dot + 1))
    ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "html" || ext == "htm";
}

}  // namespace platform::plenar_host
