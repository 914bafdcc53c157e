/*
 * Reads the arguments in one pass from left to right and stores each result in the caller's
 * Options as it goes. An option with a value takes the next argument too, so the index moves
 * inside the value helper as well as in the loop. The first bad argument ends the pass with a
 * message; what was stored before it stays. A repeated --param adds a pair, while other repeated
 * options with values overwrite.
 */
#include "platform/plenar_host/options.h"

#include "platform/plenar_host/page_reader.h"
#include "platform/plenar_host/script.h"

namespace platform::plenar_host {

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* message) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument even if it begins with a dash: "--script --headless" names a script
    // "--headless". arg stays bound to the option itself, so messages after this call can still
    // name it.
    const auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *message = arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--script" || arg == "--snapshot" || arg == "--stream" || arg == "--embed" ||
               arg == "--library") {
      if (!value(&v)) return false;
      if (v.empty()) {
        *message = arg + " needs a value";
        return false;
      }
      std::optional<std::string>* slot = arg == "--script"     ? &options->script
                                         : arg == "--snapshot" ? &options->snapshot
                                         : arg == "--stream"   ? &options->stream
                                         : arg == "--embed"    ? &options->embed
                                                               : &options->library;
      *slot = v;
    } else if (arg == "--param") {
      if (!value(&v)) return false;
      const size_t equals = v.find('=');
      // Position 0 means an empty name. The cut is at the first '=', so "SRC=a=b.kvx" gives SRC
      // and "a=b.kvx", and "SPEED=" gives an empty value.
      if (equals == std::string::npos || equals == 0) {
        *message = "--param takes NAME=VALUE";
        return false;
      }
      options->params.emplace_back(v.substr(0, equals), v.substr(equals + 1));
    } else if (arg == "--size") {
      if (!value(&v)) return false;
      const size_t x = v.find('x');
      int64_t w = 0, h = 0;
      if (x == std::string::npos ||
          !ReadInteger(std::string_view(v).substr(0, x), 1, kMaxSide, &w) ||
          !ReadInteger(std::string_view(v).substr(x + 1), 1, kMaxSide, &h)) {
        *message = "--size takes WxH, each 1 to " + std::to_string(kMaxSide);
        return false;
      }
      // Stored only after both sides were read, so a bad height leaves the earlier size as it was.
      options->width = static_cast<int32_t>(w);
      options->height = static_cast<int32_t>(h);
      options->sized = true;
    } else if (arg == "--timeout") {
      if (!value(&v)) return false;
      if (!ReadInteger(v, 1, kMaxTimeoutS, &options->timeout_s)) {
        *message = "--timeout takes seconds, 1 to " + std::to_string(kMaxTimeoutS);
        return false;
      }
    } else if (arg.size() > 1 && arg.front() == '-') {
      *message = "unknown option " + arg;
      return false;
    } else if (options->target) {
      *message = "one page or object only";
      return false;
    } else if (arg.empty()) {
      *message = "empty page or object";
      return false;
    } else {
      // A lone "-" also ends up here, since the option check asks for more than one character.
      options->target = arg;
    }
  }
  return true;
}

}  // namespace platform::plenar_host
