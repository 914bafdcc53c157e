/*
 * Turns a text script into timed commands and plays them into a headless engine. ReadPlayScript
 * checks the '@F COMMAND' shape of a line and splits off its arguments. CScriptInput::Check then
 * judges the arguments and answers with a message, and Run converts the same strings again and
 * acts on them. Run reports no errors, so a command must pass Check first. The set of held mouse
 * buttons lives on between commands, so presses and releases depend on the order in which they are
 * run.
 */
#include "tools/common/play_script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/file_bytes.h"
#include "platform/window/window_system.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/examine_record.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_view.h"
#include "player/scene/number_text.h"
#include "tools/common/command_line.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

// One bit per button, so held buttons combine by OR: left with middle gives 2 | 4 = 6. Any other
// name gives 0, which Check uses as its test for a bad button.
uint8_t ButtonBit(const std::string& name) {
  if (name == "left") return 2;
  if (name == "right") return 1;
  if (name == "middle") return 4;
  return 0;
}

// A finite decimal: digits with an optional sign, point and fraction, read with the
// number helpers so that no locale enters.
bool ParseFinite(const std::string& text, float* out) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // At least one digit is required, so '-' and '.' fail while '5.' and '.5' pass. '1e5', 'nan' and
  // 'inf' fail on their letters.
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  *out = ParseFloat(text.c_str());
  // The form alone sets no limit on size, so a number too large for a float is refused here. *out
  // is already overwritten by then.
  return std::isfinite(*out);
}

}  // namespace

// Commands are appended in file order and not sorted by frame. After a bad line the commands
// before it stay in *out, so go by the result.
bool ReadPlayScript(const char* tool, const std::string& path, long frames,
                    std::vector<ScriptCommand>* out) {
  std::string whole, why;
  if (!platform::base::ReadInputText(path, &whole, &why, platform::base::kMaxScriptBytes)) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return false;
  }
  std::istringstream in(whole);
  std::string text;
  int line_number = 0;
  while (std::getline(in, text)) {
    ++line_number;
    // '\r' counts as space, so an empty line of a CRLF file is skipped like any other.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream words(text.substr(first));
    std::string at;
    ScriptCommand c;
    c.line = line_number;
    words >> at >> c.name;
    // '@12' gives frame 12. The size test refuses a lone '@' before substr would pass on an empty
    // number.
    if (at.size() < 2 || at[0] != '@' || !ParseLong(at.substr(1), 1, frames, &c.frame) ||
        c.name.empty()) {
      std::fprintf(stderr, "%s:%d: expected '@F COMMAND' with 1 <= F <= %ld\n", path.c_str(),
                   line_number, frames);
      return false;
    }
    std::string word;
    while (words >> word) c.args.push_back(word);
    // A key name may hold spaces, which the split into words would lose. '@5 key down Page Up'
    // gives args down, Page, Up but rest 'Page Up'. The search starts after 'key', and trailing
    // blanks and the '\r' are cut so that the name matches exactly.
    if (c.name == "key" && !c.args.empty()) {
      const size_t at_kind = text.find(c.args[0], text.find("key") + 3);
      size_t start = text.find_first_not_of(" \t", at_kind + c.args[0].size());
      if (start != std::string::npos) {
        c.rest = text.substr(start);
        while (!c.rest.empty() && (c.rest.back() == '\r' || c.rest.back() == ' '))
          c.rest.pop_back();
      }
    }
    out->push_back(std::move(c));
  }
  return true;
}

// Keep this list in step with the branches of Check and Run: Run does nothing for a name it has no
// branch for.
bool CScriptInput::Knows(const std::string& name) {
  for (const char* known : {"move", "down", "up", "key", "spin", "zoom", "pan", "background",
                            "stereo", "arcball", "resize"})
    if (name == known) return true;
  return false;
}

std::string CScriptInput::Check(const ScriptCommand& c) const {
  const auto count = [&](size_t n) { return c.args.size() == n; };
  // Parsed values land in these two only to prove that they parse; Run converts the strings again.
  long value = 0;
  float f = 0;
  const auto int16 = [&](const std::string& s) { return ParseLong(s, -32768, 32767, &value); };
  if (c.name == "move") {
    if (!count(2) || !int16(c.args[0]) || !int16(c.args[1])) return "move wants X Y";
  } else if (c.name == "down" || c.name == "up") {
    if (!count(3) || !int16(c.args[0]) || !int16(c.args[1]) || !ButtonBit(c.args[2])) {
      return c.name + " wants X Y left|right|middle";
    }
  } else if (c.name == "key") {
    if (c.args.empty() || (c.args[0] != "down" && c.args[0] != "up") || c.rest.empty()) {
      return "key wants down|up NAME";
    }
    // Run uses the key map and the found key without a test, so both must be proved to exist here.
    CKeyTriggerMap* keys = engine_->GetKeyMap();
    if (!keys || !keys->FindByName(c.rest.c_str())) return "unknown key '" + c.rest + "'";
  } else if (c.name == "spin") {
    if (!count(4)) return "spin wants AX AY AZ A";
    for (const std::string& a : c.args) {
      if (!ParseFinite(a, &f)) return "spin wants finite numbers";
    }
  } else if (c.name == "zoom") {
    if (!count(1) || !ParseFinite(c.args[0], &f)) return "zoom wants a finite number";
  } else if (c.name == "pan") {
    if (!count(2) || !ParseFinite(c.args[0], &f) || !ParseFinite(c.args[1], &f)) {
      return "pan wants DX DY";
    }
  } else if (c.name == "background") {
    if (!count(1) || c.args[0].size() != 6 ||
        c.args[0].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return "background wants RRGGBB";
    }
  } else if (c.name == "stereo") {
    if (!count(0)) return "stereo takes no arguments";
  } else if (c.name == "arcball") {
    if (!count(1)) return "arcball wants NAME or off";
  } else if (c.name == "resize") {
    if (!count(2) || !ParseLong(c.args[0], 1, 4096, &value) ||
        !ParseLong(c.args[1], 1, 4096, &value)) {
      return "resize wants W H (1-4096)";
    }
  } else {
    return "unknown command '" + c.name + "'";
  }
  return "";
}

void CScriptInput::Run(const ScriptCommand& c, long frame) {
  CHeadlessEngine& engine = *engine_;
  CExamineRecord& record = *record_;
  const auto arg16 = [&](size_t i) { return static_cast<int16_t>(std::atoi(c.args[i].c_str())); };
  const auto argf = [&](size_t i) { return ParseFloat(c.args[i].c_str()); };
  if (c.name == "move") {
    engine.HoverPosition().Store(arg16(0), arg16(1));
    engine.PostMouseMove(view_, arg16(0), arg16(1), held_);
  } else if (c.name == "down") {
    const uint8_t bit = ButtonBit(c.args[2]);
    // A press of a button already held is dropped whole: no pick line and no event.
    if (held_ & bit) return;
    engine.LockViewer();
    CPropertyObject* hit = engine.PickNode(view_, arg16(0), arg16(1));
    engine.UnlockViewer();
    // '-' stands for no hit and null for an object without a name; a name is printed as a JSON
    // string, so the two cannot be confused with one.
    std::string name = "-";
    if (hit) name = hit->GetName() ? JsonString(hit->GetName()) : "null";
    std::printf("pick %ld %d %d %s\n", frame, arg16(0), arg16(1), name.c_str());
    // Set before posting, so the event's button set includes the new press: right pressed while
    // left is held posts bit 1 with set 3.
    held_ |= bit;
    engine.PostMouseDown(view_, arg16(0), arg16(1), bit, held_);
  } else if (c.name == "up") {
    const uint8_t bit = ButtonBit(c.args[2]);
    if (!(held_ & bit)) return;
    held_ &= static_cast<uint8_t>(~bit);
    engine.PostMouseUp(view_, arg16(0), arg16(1), bit, bit);
  } else if (c.name == "key") {
    CKeyEntry* key = engine.GetKeyMap()->FindByName(c.rest.c_str());
    if (c.args[0] == "down")
      engine.PostKeyDown(key);
    else
      engine.PostKeyUp(key);
  } else {
    // The commands below write the examine record and the view directly, so they run under the
    // viewer lock.
    engine.LockViewer();
    if (c.name == "spin") {
      record.axis = {argf(0), argf(1), argf(2)};
      // Angles add up while the axis is replaced: two spins of 8 before an update add 2 + 2 around
      // the second axis.
      record.pending_angle += argf(3) / 4.0f;
    } else if (c.name == "zoom") {
      record.zoom = argf(0);
    } else if (c.name == "pan") {
      *record.centring.ElementAt(0, 3) += argf(0);
      *record.centring.ElementAt(1, 3) += argf(1);
    } else if (c.name == "background") {
      // Check has ensured six hex digits, so the value stays within 24 bits: 'FF8000' gives
      // 0xFF8000.
      record.background_colour = static_cast<uint32_t>(std::strtoul(c.args[0].c_str(), nullptr, 16));
      record.background_changed = true;
    } else if (c.name == "stereo") {
      engine.RequestStereoToggle();
    } else if (c.name == "arcball") {
      CPropertyObject* target = c.args[0] == "off" || !engine.GetRootNode()
                                    ? nullptr
                                    : engine.GetRootNode()->FindByName(c.args[0].c_str());
      // An object that is not a transform becomes null in the cast, which ends like 'off': no
      // target and the arcball unbound.
      engine.SetArcballTarget(dynamic_cast<CTransformObject*>(target));
      engine.SetArcballBound(engine.GetArcballTarget() != nullptr);
    } else if (c.name == "resize") {
      const int32_t w = std::atoi(c.args[0].c_str()), h = std::atoi(c.args[1].c_str());
      platform::window::ResizeWindow(window_, w, h);
      engine.ResizeView(view_, w, h, false);
    }
    engine.UnlockViewer();
  }
}

}  // namespace plenar::tools
