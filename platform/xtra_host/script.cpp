/*
 * Turns an argument list into Options and script text into Command records, stopping at the first
 * problem with a message. ParseScript takes one line at a time: it splits the words, finds the
 * command's row in kCommands, expands the arguments, reads the numeric ones by the row's letters
 * and then checks names against the sets that earlier lines filled. Argument counts are checked
 * before arguments are indexed, and expansion comes before numbers are read. ReadValue is not part
 * of that pass: Command keeps each word with its quoted flag, the two things ReadValue takes.
 */
#include "platform/xtra_host/script.h"

#include <cstdlib>
#include <set>

#include "platform/base/json_text.h"
#include "platform/base/script_words.h"

namespace platform::xtra_host {
namespace {

using base::ReadInteger;

constexpr size_t kAny = SIZE_MAX;
constexpr int64_t kCoordinateMin = -32768, kCoordinateMax = 32767;

using R = ScriptRunner;
// Rows may share a handler, which then has Command::name to tell them apart. A new command that
// names a member or sprite also needs a branch in ParseScript, since the table covers counts and
// numbers but not names. For sprite, "--ccss" reads the third and fourth arguments as coordinates
// and the last two as sides.
const CommandRule kCommands[] = {
    {"load", 1, 1, "-", &R::Load},
    {"member", 2, 3, "--i", &R::NewMember},
    {"member-in", 3, 3, "---", &R::NewMember},
    {"save", 2, 3, "--b", &R::MemberFile},
    {"reload", 2, 3, "--b", &R::MemberFile},
    {"rect", 1, 1, "-", &R::Rect},
    {"props", 1, 1, "-", &R::Props},
    {"thumb", 4, 4, "-ss-", &R::Thumb},
    {"info", 1, 1, "-", &R::Info},
    {"reply", 3, 3, "--i", &R::Reply},
    {"sprite", 2, 6, "--ccss", &R::NewSprite},
    {"move", 5, 5, "-ccss", &R::Move},
    {"remove", 1, 1, "-", &R::Remove},
    {"get", 2, 2, "--", &R::Property},
    {"set", 3, 3, "---", &R::Property},
    {"call", 2, kAny, "---", &R::Property},
    {"play", 0, 0, "", &R::PlayStop},
    {"stop", 0, 0, "", &R::PlayStop},
    {"frame", 0, 1, "n", &R::Frames},
    {"run", 1, 1, "m", &R::Frames},
    {"wait", 3, 4, "---m", &R::Wait},
    {"event", 2, 4, "-icc", &R::Event},
    {"mouse-down", 3, 3, "-cc", &R::Mouse},
    {"mouse-up", 3, 3, "-cc", &R::Mouse},
    {"mouse-move", 3, 3, "-cc", &R::Mouse},
    {"png", 1, 1, "-", &R::StagePng},
    {"dialog", 1, kAny, "-", &R::QueueDialog},
    {"file", 1, 1, "-", &R::QueueFile},
    {"movie", 1, 1, "-", &R::Movie},
    {"ink", 2, 4, "-i--", &R::Ink},
    {"save-image", 2, 2, "--", &R::SaveSpriteImage},
    {"locate", 1, 1, "-", &R::QueueLocate},
    {"import", 2, 2, "--", &R::Import},
};

// An unlisted letter fails, "-" among them, so the caller has to skip plain words first.
bool ReadNumber(char kind, const std::string& word, int64_t* out) {
  switch (kind) {
    case 'i':
      return ReadInteger(word, INT32_MIN, INT32_MAX, out);
    case 'c':
      return ReadInteger(word, kCoordinateMin, kCoordinateMax, out);
    case 's':
      return ReadInteger(word, 1, kMaxSide, out);
    case 'm':
      return ReadInteger(word, 0, kMaxMs, out);
    case 'n':
      return ReadInteger(word, 1, kMaxFrames, out);
    case 'b':
      return ReadInteger(word, 0, INT64_MAX, out);
    default:
      return false;
  }
}

// Replaces each ${NAME} in word; false with a message for an unset or unclosed name.
bool Expand(std::string* word, EnvLookup env, std::string* message) {
  // The result is built apart from word, so a value that itself holds ${...} is copied as it is
  // and not expanded again, and word is unchanged when the call fails.
  std::string out;
  size_t i = 0;
  while (i < word->size()) {
    // At the last character compare sees a piece of length 1, which is unequal, so a closing "$"
    // is copied as text.
    if (word->compare(i, 2, "${") != 0) {
      out += (*word)[i++];
      continue;
    }
    const size_t close = word->find('}', i + 2);
    if (close == std::string::npos) {
      *message = "unclosed ${ in " + base::JsonString(*word);
      return false;
    }
    // For "${PORT}" at i = 0, close is 6 and the name is the 4 characters from index 2.
    const std::string name = word->substr(i + 2, close - i - 2);
    const std::optional<std::string> value = env(name);
    if (!value) {
      *message = "${" + name + "} is not set";
      return false;
    }
    out += *value;
    i = close + 1;
  }
  *word = std::move(out);
  return true;
}

// Checks one word of a dialog command: a bare word, or kind:rest with the form of rest set by
// kind. "check:3" needs a number up to 0xFFFF, "at:10,-5" two coordinates. v only gives
// ReadInteger a place to write; the step stays text in Command::args.
bool CheckDialogStep(const std::string& step) {
  if (step == "ok" || step == "cancel" || step == "key:RETURN" || step == "key:ESCAPE")
    return true;
  const size_t colon = step.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = step.substr(0, colon);
  // The first colon splits, so later ones belong to rest: "png:a:b.png" names a:b.png.
  const std::string rest = step.substr(colon + 1);
  int64_t v = 0;
  if (kind == "click" || kind == "check" || kind == "uncheck")
    return ReadInteger(rest, 0, 0xFFFF, &v);
  if (kind == "wait") return ReadInteger(rest, 0, kMaxMs, &v);
  if (kind == "png") return !rest.empty();
  const size_t eq = rest.find('=');
  // Only the part before the first "=" is checked. The text after it may be empty or hold further
  // "=" signs.
  if (kind == "text") return eq != std::string::npos && ReadInteger(rest.substr(0, eq), 0, 0xFFFF, &v);
  if (kind == "select" || kind == "dblclick") {
    // The number after "=" may be -1, unlike the one before it: "select:5=-1" passes.
    return eq != std::string::npos && ReadInteger(rest.substr(0, eq), 0, 0xFFFF, &v) &&
           ReadInteger(rest.substr(eq + 1), -1, 0xFFFF, &v);
  }
  if (kind == "down" || kind == "up" || kind == "at") {
    const size_t comma = rest.find(',');
    return comma != std::string::npos &&
           ReadInteger(rest.substr(0, comma), kCoordinateMin, kCoordinateMax, &v) &&
           ReadInteger(rest.substr(comma + 1), kCoordinateMin, kCoordinateMax, &v);
  }
  return false;
}

}  // namespace

const CommandRule* FindCommand(const std::string& name) {
  return base::FindCommandRow(kCommands, name);
}

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Only a null counts as unset; a variable set to nothing gives an empty string.
  if (!value) return std::nullopt;
  return std::string(value);
}

// The first argument decides the form: list and register take exactly one more word and no
// options, otherwise options and the script may come in any order. A script named list therefore
// has to be written as "./list" when it comes first. On failure options may hold what was read so
// far.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* message) {
  *options = Options();
  if (!args.empty() && (args[0] == "list" || args[0] == "register")) {
    if (args.size() != 2) {
      *message = args[0] + " takes one library";
      return false;
    }
    options->mode = args[0] == "list" ? Options::Mode::kList : Options::Mode::kRegister;
    options->target = args[1];
    return true;
  }
  bool have_target = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i onto it, so the loop's own step then goes past the
    // value. The value may start with "-".
    const auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) {
        *message = a + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (a == "--window") {
      options->window = true;
    } else if (a == "--offscreen") {
      options->offscreen = true;
    } else if (a == "--no-browser") {
      options->no_browser = true;
    } else if (a == "--no-grabber") {
      options->no_grabber = true;
    } else if (a == "--search") {
      if (!value(&v)) return false;
      options->search.push_back(v);
    } else if (a == "--size") {
      if (!value(&v)) return false;
      const size_t x = v.find('x');
      int64_t w = 0, h = 0;
      if (x == std::string::npos || !ReadInteger(v.substr(0, x), 1, kMaxSide, &w) ||
          !ReadInteger(v.substr(x + 1), 1, kMaxSide, &h)) {
        *message = "bad size " + base::JsonString(v);
        return false;
      }
      // Both sides were held to 1 through kMaxSide above, so the casts lose nothing.
      options->width = static_cast<int32_t>(w);
      options->height = static_cast<int32_t>(h);
    } else if (a == "--fps") {
      if (!value(&v)) return false;
      if (!ReadInteger(v, 1, 1000, &n)) {
        *message = "bad frame rate " + base::JsonString(v);
        return false;
      }
      options->fps = static_cast<int32_t>(n);
    } else if (a == "--timeout") {
      if (!value(&v)) return false;
      if (!ReadInteger(v, 1, 86400, &n)) {
        *message = "bad timeout " + base::JsonString(v);
        return false;
      }
      options->timeout_s = n;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *message = "unknown option " + a;
      return false;
    } else {
      // A lone "-" also lands here and becomes the target.
      if (have_target) {
        *message = "more than one script";
        return false;
      }
      have_target = true;
      options->target = a;
    }
  }
  if (!have_target) {
    *message = "no script";
    return false;
  }
  return true;
}

// Tries each kind in turn and leaves the word a string when none fits, so there is no failure to
// report: 99999999999 is past 32 bits, has no "." or exponent and stays text.
ScriptValue ReadValue(const std::string& word, bool quoted) {
  ScriptValue v;
  v.kind = ScriptValue::Kind::kString;
  v.text = word;
  if (quoted) return v;
  if (word == "void") {
    v.kind = ScriptValue::Kind::kVoid;
    v.text.clear();
    return v;
  }
  // A lone "#" has no name after it and stays a string.
  if (word.size() > 1 && word[0] == '#') {
    v.kind = ScriptValue::Kind::kSymbol;
    v.text = word.substr(1);
    return v;
  }
  if (ReadInteger(word, INT32_MIN, INT32_MAX, &v.integer)) {
    v.kind = ScriptValue::Kind::kInteger;
    v.text.clear();
    return v;
  }
  // strtod alone would also take "inf", "nan" and hexadecimal, so only decimal characters get this
  // far. Asking for a "." or an exponent keeps an oversized integer from turning into a rounded
  // float.
  if (word.find_first_of(".eE") != std::string::npos && !word.empty() &&
      word.find_first_not_of("0123456789+-.eE") == std::string::npos) {
    char* end = nullptr;
    const double d = std::strtod(word.c_str(), &end);
    // strtod stops where the number does, at the second point of "1.2.3" and at once for "e". Only
    // a word used up to its end is a float.
    if (end == word.c_str() + word.size()) {
      v.kind = ScriptValue::Kind::kFloat;
      v.number = d;
      v.text.clear();
    }
  }
  return v;
}

bool ParseScript(const std::string& text, EnvLookup env, std::vector<Command>* commands,
                 ScriptError* error) {
  // When a line fails, commands keeps the lines read before it. error is written only on failure.
  commands->clear();
  // The names made so far, in two sets so that one name cannot stand for both kinds. Making a name
  // again in its own kind is accepted.
  std::set<std::string> members, sprites;
  int line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs no newline: start then becomes size() + 1 and the loop ends.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    const auto fail = [&](const std::string& why) {
      error->line = line_number;
      error->message = why;
      return false;
    };
    std::vector<std::string> words;
    std::vector<bool> quoted;
    std::string message;
    if (!base::SplitWords(line, &words, &message, &quoted)) return fail(message);
    // A quoted first word may be empty, leaving front() nothing to read, so the quoted flag is
    // tested first. It also makes a quoted "#x" a command name and not a comment.
    if (words.empty() || (!quoted[0] && words[0].front() == '#')) continue;
    // The name is looked up as written; ${NAME} is expanded in arguments only.
    const CommandRule* rule = FindCommand(words[0]);
    if (!rule) return fail("unknown command " + base::JsonString(words[0]));
    Command c;
    c.line = line_number;
    c.name = words[0];
    c.args.assign(words.begin() + 1, words.end());
    c.quoted.assign(quoted.begin() + 1, quoted.end());
    if (c.args.size() < rule->min_args || c.args.size() > rule->max_args)
      return fail("wrong number of arguments for " + c.name);
    // The table gives one unbroken range, so counts inside it that leave a group half given are
    // refused here: sprite takes none or all four of its numbers, event none or both coordinates,
    // ink none or both colours.
    if ((c.name == "sprite" && c.args.size() != 2 && c.args.size() != 6) ||
        (c.name == "event" && c.args.size() == 3) || (c.name == "ink" && c.args.size() == 3))
      return fail("wrong number of arguments for " + c.name);
    // Expanding after the split keeps a value with spaces as one argument.
    for (std::string& word : c.args) {
      if (!Expand(&word, env, &message)) return fail(message);
    }
    const std::string letters = rule->words;
    for (size_t i = 0; i < c.args.size(); ++i) {
      // The last letter goes on: for the seventh argument of call, index 6 is brought down to 2.
      // The test for empty letters keeps size() - 1 from wrapping.
      const char kind = letters.empty() ? '-' : letters[std::min(i, letters.size() - 1)];
      if (kind == '-') continue;
      int64_t n = 0;
      if (!ReadNumber(kind, c.args[i], &n))
        return fail("bad number " + base::JsonString(c.args[i]));
      // numbers is packed, with no gaps for plain words: "move s 1 2 3 4" puts 1 in numbers[0]
      // although it is args[1].
      c.numbers.push_back(n);
    }
    // Names must have been made before.
    const auto member = [&](const std::string& m) { return members.count(m) > 0; };
    const auto sprite = [&](const std::string& s) { return sprites.count(s) > 0; };
    const std::string& n = c.name;
    if (n == "member" || n == "member-in") {
      if (sprite(c.args[0])) return fail(base::JsonString(c.args[0]) + " names a sprite");
      members.insert(c.args[0]);
    } else if (n == "sprite") {
      if (member(c.args[0])) return fail(base::JsonString(c.args[0]) + " names a member");
      if (!member(c.args[1])) return fail("no member " + base::JsonString(c.args[1]));
      sprites.insert(c.args[0]);
    } else if (n == "save" || n == "reload" || n == "rect" || n == "props" || n == "thumb" ||
               n == "info" || n == "reply") {
      if (!member(c.args[0])) return fail("no member " + base::JsonString(c.args[0]));
    } else if (n == "import") {
      if (!member(c.args[0])) return fail("no member " + base::JsonString(c.args[0]));
    } else if (n == "ink" || n == "save-image") {
      if (!sprite(c.args[0])) return fail("no sprite " + base::JsonString(c.args[0]));
      if (n == "ink") {
        // args[1] is the ink number, read above; colours follow it as six hex digits without "#",
        // in either case.
        for (size_t i = 2; i < c.args.size(); ++i) {
          const std::string& rgb = c.args[i];
          if (rgb.size() != 6 || rgb.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return fail("bad colour " + base::JsonString(rgb));
        }
      }
    } else if (n == "move" || n == "remove" || n == "event" || n.rfind("mouse-", 0) == 0) {
      // The three mouse- commands come here too: rfind with position 0 matches only a prefix.
      if (!sprite(c.args[0])) return fail("no sprite " + base::JsonString(c.args[0]));
    } else if (n == "get" || n == "set" || n == "call" || n == "wait") {
      if (!member(c.args[0]) && !sprite(c.args[0]))
        return fail("no member or sprite " + base::JsonString(c.args[0]));
    } else if (n == "dialog") {
      // Each argument of dialog is a step, so checking starts at index 0.
      for (const std::string& step : c.args) {
        if (!CheckDialogStep(step)) return fail("bad dialog step " + base::JsonString(step));
      }
    }
    commands->push_back(std::move(c));
  }
  return true;
}

}  // namespace platform::xtra_host
