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

// Reads and checks a script for the mode (commands of the other mode are errors) and the
// controls' ids (select names one). False with the first error.
bool ParseScript(std::string_view text, RunMode mode, const std::vector<std::string>& ids,
                 std::vector<Command>* commands, ScriptError* error);
// The same checks before the controls' ids are known: select may name any.
bool CheckScript(std::string_view text, RunMode mode, ScriptError* error);

}  // namespace platform::plenar_host
