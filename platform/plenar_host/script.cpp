/*
 * Turns a script's text into checked Commands: each line is split into words, its first word is
 * looked up in one table, and the row's word counts and mode are checked before the arguments are
 * read. The table also ties a command to the runner method that carries it out, but nothing is run
 * here. ParseScript and CheckScript share one parser and differ in whether select is held to a
 * list of ids. The first bad line ends the parse with its number and a message.
 */
#include "platform/plenar_host/script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace platform::plenar_host {
namespace {

// Matching is exact, so "Left" is refused; button is left untouched on a refusal.
bool ReadButton(std::string_view text, int* button) {
  if (text == "left")
    *button = 1;
  else if (text == "middle")
    *button = 2;
  else if (text == "right")
    *button = 3;
  else
    return false;
  return true;
}

// The pair is taken in either order and gives 1 | 2 = 3. A missing word is the caller's case,
// while an empty one is refused here.
bool ReadMods(std::string_view text, uint32_t* mods) {
  if (text == "shift")
    *mods = kModShift;
  else if (text == "ctrl")
    *mods = kModCtrl;
  else if (text == "shift+ctrl" || text == "ctrl+shift")
    *mods = kModShift | kModCtrl;
  else
    return false;
  return true;
}

// As a max_args this sets no limit, since no args.size() can exceed SIZE_MAX.
constexpr size_t kAny = SIZE_MAX;
using R = ScriptRunner;
using Rule = CommandRule;
// The counts leave out the command word itself. Rows that share a handler, such as the four mouse
// ones, pass it a Command whose name still says which was written.
const CommandRule kCommandRules[] = {
    {"select", 1, 1, Rule::kBoth, Rule::kNone, nullptr, &R::Select},
    {"wait-loaded", 0, 1, Rule::kBoth, Rule::kOpen, nullptr, &R::WaitLoaded},
    {"wait-event", 1, 2, Rule::kBoth, Rule::kOpen, nullptr, &R::WaitEvent},
    {"pause", 1, 1, Rule::kBoth, Rule::kNone, nullptr, &R::Pause},
    {"mouse-move", 2, 3, Rule::kHeadless, Rule::kOpen, nullptr, &R::Mouse},
    {"mouse-down", 3, 4, Rule::kHeadless, Rule::kOpen, nullptr, &R::Mouse},
    {"mouse-up", 3, 4, Rule::kHeadless, Rule::kOpen, nullptr, &R::Mouse},
    {"drag", 5, 7, Rule::kHeadless, Rule::kOpen, nullptr, &R::Mouse},
    {"key-down", 1, 1, Rule::kHeadless, Rule::kOpen, nullptr, &R::KeyUpDown},
    {"key-up", 1, 1, Rule::kHeadless, Rule::kOpen, nullptr, &R::KeyUpDown},
    {"get", 1, 1, Rule::kBoth, Rule::kOpen, nullptr, &R::Property},
    {"set", 2, 2, Rule::kBoth, Rule::kOpen, nullptr, &R::Property},
    {"call", 1, kAny, Rule::kBoth, Rule::kOpen, nullptr, &R::Property},
    {"snapshot", 1, 1, Rule::kBoth, Rule::kOpen, "OUT.png", &R::Snapshot},
    {"window-png", 1, 1, Rule::kHeadless, Rule::kOpen, "OUT.png", &R::WindowPng},
    {"rects", 0, 0, Rule::kBoth, Rule::kOpen, nullptr, &R::Rects},
    {"resize", 2, 2, Rule::kHeadless, Rule::kOpen, nullptr, &R::Resize},
    {"user-mode", 1, 1, Rule::kBoth, Rule::kOpen, nullptr, &R::UserMode},
    {"screen-png", 1, 1, Rule::kWindow, Rule::kShown, "OUT.png", &R::ScreenPng},
    {"save-stream", 1, 1, Rule::kBoth, Rule::kOpen, "OUT", &R::SaveStream},
    {"close", 0, 0, Rule::kBoth, Rule::kOpen, nullptr, &R::CloseControl},
    {"end", 0, 0, Rule::kBoth, Rule::kNone, nullptr, &R::End},
    {"dialog", 1, kAny, Rule::kHeadless, Rule::kOpen, nullptr, &R::QueueDialogAnswer},
    {"file", 1, 1, Rule::kHeadless, Rule::kOpen, nullptr, &R::QueueFileAnswer},
    {"menu", 1, 1, Rule::kHeadless, Rule::kOpen, nullptr, &R::QueueMenuAnswer},
    {"version", 0, 0, Rule::kBoth, Rule::kNone, nullptr, &R::Version},
    {"page", 0, 0, Rule::kHeadless, Rule::kOpen, nullptr, &R::Page},
    {"js", 1, 1, Rule::kWindow, Rule::kNone, nullptr, &R::Js},
    {"window-size", 2, 2, Rule::kWindow, Rule::kShown, nullptr, &R::WindowSize},
    {"screen-click", 3, 3, Rule::kWindow, Rule::kShown, nullptr, &R::ScreenPointer},
    {"screen-drag", 5, 5, Rule::kWindow, Rule::kShown, nullptr, &R::ScreenPointer},
    {"screen-key", 1, 1, Rule::kWindow, Rule::kShown, nullptr, &R::ScreenKey},
    {"screen-pixel", 2, 3, Rule::kWindow, Rule::kShown, nullptr, &R::ScreenPixel},
};

// The range of a signed 16-bit number, so a checked coordinate fits the int32_t it is narrowed to.
constexpr int64_t kCoordinateMin = -32768, kCoordinateMax = 32767;
// Bounds each side in resize; window-size has a tighter range of its own.
constexpr int64_t kSizeMax = 1000000;

// Reads the command's words into it; the message for the first that is wrong.
// ids null: any id.
bool ReadArguments(Command* c, const std::vector<std::string>* ids, std::string* message) {
  // Parse must have checked the word counts first: the branches below index args without a size
  // test up to the row's min_args, so lowering a minimum in the table needs a test added here.
  const std::vector<std::string>& a = c->args;
  const std::string& n = c->name;
  // Appends in word order, so the four coordinates of a drag become x, y, x, y in points. The
  // caller vouches that the words from first to first + count - 1 exist.
  auto coordinates = [&](size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i) {
      int64_t v = 0;
      if (!ReadInteger(a[i], kCoordinateMin, kCoordinateMax, &v)) {
        *message = "bad coordinate \"" + a[i] + "\"";
        return false;
      }
      c->points.push_back(static_cast<int32_t>(v));
    }
    return true;
  };
  // Modifiers are optional and come last: with no word at index, mods stays 0 and the command is
  // good.
  auto mods = [&](size_t index) {
    if (a.size() <= index) return true;
    if (ReadMods(a[index], &c->mods)) return true;
    *message = "bad modifiers \"" + a[index] + "\"";
    return false;
  };
  auto button = [&]() {
    if (ReadButton(a[0], &c->button)) return true;
    *message = "bad button \"" + a[0] + "\"";
    return false;
  };
  // A missing word gives the fallback; one that is present must lie within 0 to kMaxMs, which is
  // one day.
  auto ms = [&](size_t index, int64_t fallback) {
    c->ms = fallback;
    if (a.size() <= index || ReadInteger(a[index], 0, kMaxMs, &c->ms)) return true;
    *message = "bad milliseconds \"" + a[index] + "\"";
    return false;
  };
  if (n == "select") {
    // The id must match in full, and an empty list, unlike a null one, refuses every name.
    if (!ids || std::find(ids->begin(), ids->end(), a[0]) != ids->end()) return true;
    *message = "no control \"" + a[0] + "\"";
    return false;
  }
  if (n == "wait-loaded") return ms(0, kDefaultWaitMs);
  if (n == "wait-event") return ms(1, kDefaultWaitMs);
  // The table demands a word for pause, so the fallback of 0 is not reached.
  if (n == "pause") return ms(0, 0);
  if (n == "window-size") {
    // Zero is refused here though resize takes it, so "0 10" fails at its first word.
    for (const std::string& word : a) {
      int64_t v = 0;
      if (!ReadInteger(word, 1, 16384, &v)) {
        *message = "bad size \"" + word + "\"";
        return false;
      }
      c->points.push_back(static_cast<int32_t>(v));
    }
    return true;
  }
  // The button is read first, so a line with a bad button and a bad coordinate reports the button.
  if (n == "screen-click") return button() && coordinates(1, 2);
  if (n == "screen-pixel") {
    if (!coordinates(0, 2)) return false;
    // Without a colour ms stays 0. With one it is the default wait, and that tells the two forms
    // apart where choice cannot, as 000000 is a colour too.
    if (a.size() < 3) return true;
    // A colour to wait for: six hexadecimal digits.
    int64_t colour = 0;
    // Each character is checked because stoll alone would also take a sign, leading blanks or a 0x
    // prefix, and would stop quietly at a bad character. Six digits reach at most 0xFFFFFF, so the
    // conversion cannot overflow; "FF8000" gives 16744448.
    const bool hex = a[2].size() == 6 && std::all_of(a[2].begin(), a[2].end(), [](char ch) {
                       return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
                     });
    if (hex) colour = std::stoll(a[2], nullptr, 16);
    if (!hex) {
      *message = "bad colour \"" + a[2] + "\"";
      return false;
    }
    c->choice = colour;
    c->ms = kDefaultWaitMs;
    return true;
  }
  if (n == "screen-drag") return button() && coordinates(1, 4);
  if (n == "resize") {
    // The page's layout may give any size; the control bounds its window itself.
    for (const std::string& word : a) {
      int64_t v = 0;
      if (!ReadInteger(word, 0, kSizeMax, &v)) {
        *message = "bad size \"" + word + "\"";
        return false;
      }
      c->points.push_back(static_cast<int32_t>(v));
    }
    return true;
  }
  if (n == "mouse-move") return coordinates(0, 2) && mods(2);
  if (n == "mouse-down" || n == "mouse-up") return button() && coordinates(1, 2) && mods(3);
  if (n == "drag") {
    if (!button() || !coordinates(1, 4)) return false;
    // Set before any STEPS is read, so "drag left 1 2 3 4 ctrl" keeps 10 steps.
    c->steps = kDefaultDragSteps;
    const auto steps = [&](size_t index) {
      if (ReadInteger(a[index], 1, kMaxDragSteps, &c->steps)) return true;
      *message = "bad steps \"" + a[index] + "\"";
      return false;
    };
    // STEPS is a number and MODS a word: one alone is told apart by its first character.
    if (a.size() == 7) return steps(5) && mods(6);
    // "5" goes to steps and "shift" to mods, while "5x" is refused as bad steps because of its
    // first digit. An empty quoted word falls through to mods and is refused there.
    if (a.size() == 6 && !a[5].empty() && std::isdigit(static_cast<unsigned char>(a[5][0])))
      return steps(5);
    // A drag of five words ends here too: mods finds no word 5 and passes.
    return mods(5);
  }
  if (n == "key-down" || n == "key-up" || n == "screen-key") {
    // A key of 0 stands for failure, so no script can send key code 0.
    c->key = ParseKey(a[0]);
    if (c->key != 0) return true;
    *message = "bad key \"" + a[0] + "\"";
    return false;
  }
  if (n == "user-mode") {
    if (a[0] == "on" || a[0] == "off") {
      c->on = a[0] == "on";
      return true;
    }
    *message = "user-mode takes on or off";
    return false;
  }
  if (n == "dialog") {
    // The word "default" leaves choice at 0, the same value a written 0 gives.
    if (a[0] != "default" && !ReadInteger(a[0], INT32_MIN, INT32_MAX, &c->choice)) {
      *message = "bad dialog answer \"" + a[0] + "\"";
      return false;
    }
    for (size_t i = 1; i < a.size(); ++i) {
      // The split is at the first "=", so a value may hold more of them: "205=a=b" gives 205 and
      // "a=b". "-3=" gives an empty value, and repeated ids are all kept, in order.
      const size_t equals = a[i].find('=');
      int64_t id = 0;
      if (equals == std::string::npos ||
          !ReadInteger(std::string_view(a[i]).substr(0, equals), INT32_MIN, INT32_MAX, &id)) {
        *message = "bad dialog setting \"" + a[i] + "\" (ID=VALUE)";
        return false;
      }
      c->states.emplace_back(static_cast<int32_t>(id), a[i].substr(equals + 1));
    }
    return true;
  }
  if (n == "menu") {
    // The word "none" leaves choice at 0, and the range starts at 1 so that no written number can
    // be mistaken for it.
    if (a[0] == "none" || ReadInteger(a[0], 1, 0xFFFF, &c->choice)) return true;
    *message = "bad menu item \"" + a[0] + "\"";
    return false;
  }
  // Commands without a branch above, such as set and call, have passed on their word count alone
  // and keep their words as text in args.
  return true;
}

// On failure the commands read before the bad line stay in the list, so it is complete only when
// the result is true. On success error is left as it was.
bool Parse(std::string_view text, RunMode mode, const std::vector<std::string>* ids,
           std::vector<Command>* commands, ScriptError* error) {
  commands->clear();
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // On the last line end is text.size(), so start passes it and the loop stops. A final newline
    // therefore adds no empty line.
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that the numbers match the script as
    // written.
    ++line_number;
    std::vector<std::string> words;
    std::string message;
    // Returns false so that an error can be recorded and returned in one statement.
    const auto fail = [&](const std::string& why) {
      error->line = line_number;
      error->message = why;
      return false;
    };
    if (!SplitWords(line, &words, &message)) return fail(message);
    if (words.empty() || words[0].front() == '#') continue;
    const CommandRule* rule = FindCommand(words[0]);
    if (!rule) return fail("unknown command \"" + words[0] + "\"");
    Command c;
    c.line = line_number;
    c.name = words[0];
    c.args.assign(words.begin() + 1, words.end());
    if (c.args.size() < rule->min_args || c.args.size() > rule->max_args)
      return fail("wrong number of arguments for " + c.name);
    // The mode comes after the word count, so "resize 10" in window mode reports its count and not
    // its mode.
    if (rule->only == CommandRule::kHeadless && mode != RunMode::kHeadless)
      return fail(c.name + " needs --headless");
    if (rule->only == CommandRule::kWindow && mode != RunMode::kWindow)
      return fail(c.name + " needs a window");
    if (!ReadArguments(&c, ids, &message)) return fail(message);
    commands->push_back(std::move(c));
  }
  // An empty script, or one of comments alone, is good and gives no commands.
  return true;
}

}  // namespace

// The rows have static storage, so a caller may keep the pointer.
const CommandRule* FindCommand(std::string_view name) {
  return base::FindCommandRow(kCommandRules, name);
}

// Built from the rows whose writes is set, so a new command that writes a file joins the usage
// through its row alone.
std::string FileCommandsUsage() {
  std::vector<std::string> items;
  for (const CommandRule& r : kCommandRules) {
    if (r.writes) items.push_back(std::string(r.name) + " " + r.writes);
  }
  return base::WrapList("script commands that write files:", items, 80, 19);
}

bool ParseScript(std::string_view text, RunMode mode, const std::vector<std::string>& ids,
                 std::vector<Command>* commands, ScriptError* error) {
  return Parse(text, mode, &ids, commands, error);
}

// The commands are read in full and then dropped; the caller gets just the verdict and the error.
bool CheckScript(std::string_view text, RunMode mode, ScriptError* error) {
  std::vector<Command> commands;
  return Parse(text, mode, nullptr, &commands, error);
}

}  // namespace platform::plenar_host
