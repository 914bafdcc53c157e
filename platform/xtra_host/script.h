// xtra-host's command line and scripts.
//
//   xtra-host list LIB
//   xtra-host register LIB
//   xtra-host [--window] [--size WxH] [--fps N] [--offscreen] [--no-browser] [--no-grabber]
//         [--timeout S] [--search DIR]... SCRIPT|-
//
// Scripts hold one command a line in plenar-host's word syntax (platform/base's word
// reader), "#" lines being comments; ${NAME} inside a word is replaced by the
// environment's NAME. A script is read and checked whole before anything runs: commands,
// argument counts, numbers, and that every member and sprite a line names was made on an
// earlier line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::xtra_host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;     // arguments or script, before anything runs
inline constexpr int kExitNoLibrary = 2;    // no library, entry or display
inline constexpr int kExitTimeout = 3;      // a wait or --timeout ran out
inline constexpr int kExitWriteFailed = 4;  // a file (a PNG, a saved member) could not be written

inline constexpr int32_t kDefaultWidth = 640;
inline constexpr int32_t kDefaultHeight = 480;
inline constexpr int32_t kDefaultFps = 25;
inline constexpr int64_t kDefaultTimeoutS = 60;
inline constexpr int64_t kDefaultWaitMs = 10000;
inline constexpr int32_t kMaxSide = 16384;
inline constexpr int64_t kMaxMs = 86400000;
inline constexpr int64_t kMaxFrames = 1000000;

struct Options {
  enum class Mode { kScript, kList, kRegister };
  Mode mode = Mode::kScript;
  std::string target;  // the script ("-" standard input) or the library
  bool window = false;
  bool offscreen = false;
  bool no_browser = false;
  bool no_grabber = false;          // video plug-ins grab no frames (KVX_VIDEO_GRABBER=none)
  std::vector<std::string> search;  // folders bare file names are looked for in
  int32_t width = kDefaultWidth;
  int32_t height = kDefaultHeight;
  int32_t fps = kDefaultFps;
  int64_t timeout_s = kDefaultTimeoutS;
};

// Reads the arguments after the program's name; false with a message for anything else.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* message);

// A value word of a script: an integer, a float (with "." or an exponent), #symbol, void,
// or else a string; a word written in quotes is always a string.
struct ScriptValue {
  enum class Kind { kInteger, kFloat, kSymbol, kVoid, kString };
  Kind kind = Kind::kVoid;
  int64_t integer = 0;
  double number = 0;
  std::string text;  // kString; kSymbol without its "#"
};
ScriptValue ReadValue(const std::string& word, bool quoted);

struct Command {
  int line = 0;
  std::string name;
  std::vector<std::string> args;  // expanded and unquoted
  std::vector<bool> quoted;       // per argument
  std::vector<int64_t> numbers;   // the command's numeric arguments, in order
};

struct ScriptError {
  int line = 0;
  std::string message;
};

// What runs a script's commands: each command of the table below calls one of these,
// with its words already checked. A handler returns an exit status (kExitOk goes on).
class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  virtual int Load(const Command& c) = 0;
  virtual int NewMember(const Command& c) = 0;   // member, member-in
  virtual int MemberFile(const Command& c) = 0;  // save, reload
  virtual int Rect(const Command& c) = 0;
  virtual int Props(const Command& c) = 0;
  virtual int Thumb(const Command& c) = 0;
  virtual int Info(const Command& c) = 0;
  virtual int Reply(const Command& c) = 0;
  virtual int NewSprite(const Command& c) = 0;
  virtual int Move(const Command& c) = 0;
  virtual int Remove(const Command& c) = 0;
  virtual int Event(const Command& c) = 0;
  virtual int Mouse(const Command& c) = 0;     // mouse-down, mouse-up, mouse-move
  virtual int Property(const Command& c) = 0;  // get, set, call
  virtual int PlayStop(const Command& c) = 0;
  virtual int Frames(const Command& c) = 0;  // frame, run
  virtual int Wait(const Command& c) = 0;
  virtual int StagePng(const Command& c) = 0;
  virtual int QueueDialog(const Command& c) = 0;
  virtual int QueueFile(const Command& c) = 0;
  virtual int QueueLocate(const Command& c) = 0;
  virtual int Movie(const Command& c) = 0;
  virtual int Ink(const Command& c) = 0;
  virtual int SaveSpriteImage(const Command& c) = 0;
  virtual int Import(const Command& c) = 0;
};

// A script command: its word counts and which words are numbers ("i" an integer of any
// 32-bit value, "c" a coordinate, "s" a side, "m" milliseconds, "n" a count of frames,
// "b" a byte offset, "-" a word; the last letter repeats), and what runs it.
struct CommandRule {
  const char* name;
  size_t min_args;
  size_t max_args;  // SIZE_MAX: any number
  const char* words;
  int (ScriptRunner::*run)(const Command& c);
};

// The command named name; null for none.
const CommandRule* FindCommand(const std::string& name);

// Reads and checks a script. env looks up ${NAME} (an unset name is an error).
using EnvLookup = std::optional<std::string> (*)(const std::string& name);
bool ParseScript(const std::string& text, EnvLookup env, std::vector<Command>* commands,
                 ScriptError* error);

// The process environment's value of name.
std::optional<std::string> ProcessEnv(const std::string& name);

}  // namespace platform::xtra_host
