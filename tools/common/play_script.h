// Input scripts of the headless players (kvx-play, kvx-sound): lines '@F COMMAND ARGS',
// F the update the command comes before. One reader and one set of input and navigation
// commands serve every player; a player may add commands of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plenar {
class CExamineRecord;
class CHeadlessEngine;
class CRenderView;
}  // namespace plenar

namespace plenar::tools {

struct ScriptCommand {
  int line = 0;
  long frame = 0;
  std::string name;
  std::vector<std::string> args;
  std::string rest;  // the text after "key down|up "
};

// The shared commands, for the players' usage texts.
inline constexpr const char* kScriptCommandsHelp =
    "move X Y; down X Y BUTTON; up X Y BUTTON\n"
    "                      (left|right|middle); key down|up NAME; spin AX AY AZ A; zoom Z;\n"
    "                      pan DX DY; background RRGGBB; stereo; arcball NAME|off;\n"
    "                      resize W H";

// Reads the script, skipping blank lines and '#' comments; 1 <= F <= frames. False with
// "SCRIPT:LINE: message" (or "TOOL: cannot open SCRIPT") on standard error.
bool ReadPlayScript(const char* tool, const std::string& path, long frames,
                    std::vector<ScriptCommand>* out);

// The shared commands against one view of an engine: pointer and keys, the examine
// record's spin, zoom, pan and background, stereo, the arcball, a resize of the window.
class CScriptInput {
 public:
  CScriptInput(CHeadlessEngine* engine, CRenderView* view, CExamineRecord* record,
               uint32_t window)
      : engine_(engine), view_(view), record_(record), window_(window) {}

  // True when the command is one of the shared ones.
  static bool Knows(const std::string& name);
  // "" when the command is a shared one with good arguments; else the message.
  std::string Check(const ScriptCommand& c) const;
  // Runs a checked command before the frame's update; a press prints its pick.
  void Run(const ScriptCommand& c, long frame);

 private:
  CHeadlessEngine* engine_;
  CRenderView* view_;
  CExamineRecord* record_;
  uint32_t window_;
  uint8_t held_ = 0;  // the buttons down
};

}  // namespace plenar::tools
