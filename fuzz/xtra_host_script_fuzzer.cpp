// xtra-host's script reader on any text. Invariants: a script read whole names only members
// and sprites made on earlier lines, and every number it keeps is within its command's
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/xtra_host/script.h"

namespace {

std::optional<std::string> Env(const std::string& name) {
  if (name == "PORT") return std::string("8080");
  if (name == "X") return std::string("${X}");  // expanded once, not again
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<platform::xtra_host::Command> commands;
  platform::xtra_host::ScriptError error;
  if (!platform::xtra_host::ParseScript(text, &Env, &commands, &error)) return 0;
  std::set<std::string> made;
  for (const platform::xtra_host::Command& c : commands) {
    if (c.args.size() != c.quoted.size()) std::abort();
    if (c.name == "member" || c.name == "member-in" || c.name == "sprite") {
      made.insert(c.args[0]);
      if (c.name == "sprite" && !made.count(c.args[1])) std::abort();
    } else if ((c.name == "get" || c.name == "set" || c.name == "call" || c.name == "move") &&
               !made.count(c.args[0])) {
      std::abort();
    }
    for (const int64_t n : c.numbers) {
      if (c.name == "frame" && (n < 1 || n > platform::xtra_host::kMaxFrames)) std::abort();
      if (c.name == "run" && (n < 0 || n > platform::xtra_host::kMaxMs)) std::abort();
    }
  }
  return 0;
}
