// plenar-host's command line:
//
//   plenar-host [--headless] [--script FILE|-] [--snapshot OUT.png] [--param NAME=VALUE]...
//               [--stream FILE] [--embed FILE] [--size WxH] [--timeout S]
//               [--library PATH] [PAGE|OBJECT]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::plenar_host {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;     // arguments, unreadable input, script errors
inline constexpr int kExitNoControl = 2;    // no library or control; no display for a window
inline constexpr int kExitTimeout = 3;      // a wait or --timeout ran out
inline constexpr int kExitImageFailed = 4;  // a snapshot, window-png or save-stream failed

inline constexpr int32_t kDefaultWidth = 320;
// A window showing a page, unless --size says otherwise.
inline constexpr int32_t kDefaultPageWidth = 800;
inline constexpr int32_t kDefaultPageHeight = 600;
inline constexpr int32_t kDefaultHeight = 240;
inline constexpr int64_t kDefaultTimeoutS = 300;
inline constexpr int64_t kMaxTimeoutS = 86400;

struct Options {
  bool headless = false;
  std::optional<std::string> script;  // a path, or "-" for standard input
  std::optional<std::string> snapshot;
  std::vector<std::pair<std::string, std::string>> params;  // in command-line order
  std::optional<std::string> stream;
  std::optional<std::string> embed;
  int32_t width = kDefaultWidth;
  int32_t height = kDefaultHeight;
  bool sized = false;  // --size was given: in window mode it sizes the window
  int64_t timeout_s = kDefaultTimeoutS;
  std::optional<std::string> library;
  std::optional<std::string> target;  // the page or object
};

// Reads the arguments after the program's name; false with a message for an unknown
// option, a missing or bad value, or more than one page or object.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* message);

}  // namespace platform::plenar_host
