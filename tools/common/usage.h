// How the command-line tools print their usage.
#pragma once

#include <cstdio>
#include <string_view>

namespace plenar::tools {

// A tool's usage follows the Linux convention: asked for with --help (or -h) it goes to
// standard output and the run succeeds; after a wrong argument it goes to standard error
// after the reason, and the run fails.
inline bool IsHelpOption(std::string_view arg) { return arg == "--help" || arg == "-h"; }

inline int PrintUsage(std::string_view usage) {
  std::fwrite(usage.data(), 1, usage.size(), stdout);
  if (!usage.empty() && usage.back() != '\n') std::fputc('\n', stdout);
  return 0;
}

inline int UsageError(std::string_view tool, std::string_view why, std::string_view usage,
                      int status = 1) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(),
               static_cast<int>(why.size()), why.data());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  if (!usage.empty() && usage.back() != '\n') std::fputc('\n', stderr);
  return status;
}

}  // namespace plenar::tools
