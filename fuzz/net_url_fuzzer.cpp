// URL texts of the download layer on hostile input: the input splits at its first line break
// into a base and a reference. Resolution never fails and keeps the base's scheme when the
// reference has none; a file URL read back into a path and written again reads back the
// same path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::net;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string base = input.substr(0, split);
  const std::string reference =
      split == std::string::npos ? std::string() : input.substr(split + 1);

  const std::string resolved = ResolveUrl(base, reference);
  if (UrlScheme(reference).empty() && !UrlScheme(base).empty() &&
      UrlScheme(resolved) != UrlScheme(base)) {
    std::abort();
  }
  for (const std::string& url : {base, resolved}) {
    const std::optional<std::string> path = PathFromFileUrl(url);
    if (!path) continue;
    if (path->empty() || (*path)[0] != '/' || path->find('\0') != std::string::npos) std::abort();
    if (PathFromFileUrl(FileUrlFromPath(*path)) != path) std::abort();
  }
  return 0;
}
