// plenar-host's scripts: one command a line, read and checked whole before anything runs.
// Words split at blanks; a word in double quotes may hold blanks, with \" and \\ inside;
// a line whose first word starts with "#" is a comment. Numbers, keys, buttons and
// modifiers are read here, so that a bad one stops the script at its line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/script_words.h"

namespace platform::plenar_host {

enum class RunMode { kHeadless, kWindow };

// Modifier bits of the input commands.
inline constexpr uint32_t kModShift = 1;
inline constexpr uint32_t kModCtrl = 2;

inline constexpr int64_t kDefaultWaitMs = 10000;
inline constexpr int64_t kMaxMs = 86400000;
inline constexpr int64_t kDefaultDragSteps = 10;
inline constexpr int64_t kMaxDragSteps = 10000;

struct Command {
  int line = 0;
  std::string name;               // the command word, as listed
  std::vector<std::string> args;  // the words after it, unquoted
  // What the words say, where the command has it:
  int64_t ms = 0;               // waits (their default filled in) and pause
  int button = 0;               // 1 left, 2 middle, 3 right
  std::vector<int32_t> points{};  // x, y pairs of the input commands
  int64_t steps = 0;            // drag
  uint32_t mods = 0;            // kMod* bits
  uint32_t key = 0;             // virtual key
  int64_t choice = 0;           // dialog, menu: the id (0: default / none); screen-pixel: colour
  // dialog: ID=VALUE settings in order (on / off, click, or an edit's text)
  std::vector<std::pair<int32_t, std::string>> states{};
  bool on = false;              // user-mode
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// The word reader is shared with the other hosts.
using base::ParseKey;
using base::ReadInteger;
using base::SplitWords;

// What runs a script's commands: each command of the table below calls one of these,
// its words already read into the Command. A handler returns kExitOk, or the status that
// ends the script.
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  virtual int Select(const Command& command) = 0;
  virtual int Version(const Command& command) = 0;
  virtual int End(const Command& command) = 0;
  virtual int Js(const Command& command) = 0;
  virtual int Pause(const Command& command) = 0;
  virtual int WaitLoaded(const Command& command) = 0;
  virtual int WaitEvent(const Command& command) = 0;
  virtual int Mouse(const Command& command) = 0;  // mouse-move, mouse-down, mouse-up, drag
  virtual int KeyUpDown(const Command& command) = 0;
  virtual int Property(const Command& command) = 0;  // get, set, call
  virtual int Snapshot(const Command& command) = 0;
  virtual int WindowPng(const Command& command) = 0;
  virtual int WindowSize(const Command& command) = 0;
  virtual int ScreenPng(const Command& command) = 0;
  virtual int ScreenPixel(const Command& command) = 0;
  virtual int ScreenKey(const Command& command) = 0;
  virtual int ScreenPointer(const Command& command) = 0;  // screen-click, screen-drag
  virtual int Resize(const Command& command) = 0;
  virtual int Rects(const Command& command) = 0;
  virtual int UserMode(const Command& command) = 0;
  virtual int SaveStream(const Command& command) = 0;
  virtual int Page(const Command& command) = 0;
  virtual int CloseControl(const Command& command) = 0;
  virtual int QueueDialogAnswer(const Command& command) = 0;
  virtual int QueueFileAnswer(const Command& command) = 0;
  virtual int QueueMenuAnswer(const Command& command) = 0;
};

// A script command: its word counts, the mode it runs in, what it needs of the control
// selected, the file it writes (its word in the usage, null for none) and what runs it.
struct CommandRule {
  const char* name;
  size_t min_args;
  size_t max_args;  // SIZE_MAX: any number
  enum Only { kBoth, kHeadless, kWindow } only;
  // kOpen: the control must still be open; kShown: the display's commands act where a
  // closed control's box was; kNone: the control is not used.
  enum Needs { kOpen, kShown, kNone } needs;
  const char* writes;
  int (ScriptRunner::*run)(const Command& command);
};

// The command named name; null for none.
const CommandRule* FindCommand(std::string_view name);
// The usage's list of the commands that write files: "snapshot OUT.png, ...", its lines
// wrapped before column 80 and indented under the usage's first line.
std::string FileCommandsUsage();

// Reads and checks a script for the mode (commands of the other mode are errors) and the
// controls' ids (select names one). False with the first error.
bool ParseScript(std::string_view text, RunMode mode, const std::vector<std::string>& ids,
                 std::vector<Command>* commands, ScriptError* error);
// The same checks before the controls' ids are known: select may name any.
bool CheckScript(std::string_view text, RunMode mode, ScriptError* error);

}  // namespace platform::plenar_host
