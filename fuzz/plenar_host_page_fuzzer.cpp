// plenar-host's page reader and script parser on hostile text. The first byte picks the
// reader (even: the page, bit 1 the scripting flag, or with bit 2 a window's object report;
// odd: a script, bit 1 the mode). What they return must keep
// their bounds: no more controls or PARAMs than allowed, sides within range, commands in
// line order with the words their command takes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/plenar_host/page_reader.h"
#include "platform/plenar_host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ph = platform::plenar_host;
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    const std::vector<ph::ControlEntry> controls =
        (data[0] & 4) ? ph::ReadObjectReport({reinterpret_cast<const char*>(data + 1), size - 1})
                      : ph::ReadPage({data + 1, size - 1}, (data[0] & 2) != 0);
    if (controls.size() > ph::kMaxControls) std::abort();
    for (const ph::ControlEntry& c : controls) {
      if (c.id.empty() || c.params.size() > ph::kMaxParams) std::abort();
      if (c.width < 0 || c.width > ph::kMaxSide || c.height < 0 || c.height > ph::kMaxSide)
        std::abort();
    }
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ph::RunMode mode = (data[0] & 2) ? ph::RunMode::kWindow : ph::RunMode::kHeadless;
  std::vector<ph::Command> commands;
  ph::ScriptError error;
  if (!ph::ParseScript(text, mode, {"plenar", "x"}, &commands, &error)) {
    if (error.line < 1 || error.message.empty()) std::abort();
    return 0;
  }
  int previous = 0;
  for (const ph::Command& c : commands) {
    if (c.line <= previous || c.ms < 0 || c.ms > ph::kMaxMs) std::abort();
    if (c.name == "drag" && (c.points.size() != 4 || c.steps < 1)) std::abort();
    previous = c.line;
  }
  return 0;
}
