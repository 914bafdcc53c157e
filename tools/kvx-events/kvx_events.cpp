// kvx-events: runs events on a small test engine from a text script of scene objects,
// event definitions and posted records, and prints one line per fired event.
//
//   kvx-events [--object FILE] SCRIPT     (SCRIPT "-" reads standard input)
//   kvx-events --help
//
// Exit status 0 on success, 1 with a message (and the line at fault) on standard error.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/base/program.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/window/keyboard.h"
#include "platform/window/window_system.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/test_engine.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/render/render_system_win.h"
#include "player/scene/scene_classes.h"
#include "player/sound/sound_manager.h"
#include "testing/common/feed_producer.h"
#include "tools/common/usage.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

using plenar::CEvent;
using plenar::CTestEngine;
namespace pw = platform::window;

// Main prints this text unchanged for the help option. Nothing checks it against the code, so a
// change to kKindWords, to the options in DefineEvent or to the statements in the two Run methods
// has to be repeated here by hand.
constexpr std::string_view kHelp =
    R"(usage: kvx-events [--object FILE] SCRIPT    (SCRIPT - reads standard input)

Runs the events of a script on a small test engine, frame by frame, and prints one
line per fired event, in firing order:
  FRAME<TAB>KIND<TAB>NAME
FRAME counts the frame lines from 1, KIND is the kind's name ("Timer"), NAME is the
event's name or - for none.

SYNTAX
  One statement per line. Words are separated by blanks; "quoted words" may hold
  blanks (\" and \\ escape). '#' outside quotes starts a comment. Numbers are
  decimal or 0x hex.

SCENE
  object NAME [X0 Y0 X1 Y1]   a node below the root node; with a rectangle, pointer
                              presses inside it (inclusive) hit the node
  sound NAME                  a sound

EVENTS
  event KIND NAME [OPTION...]  an event; NAME - for none. KIND is 0-21 or one of
      world-start world-stop world-step manual timer left-click-object
      right-click-object middle-click-object left-click right-click middle-click
      left-release right-release middle-release left-double-click
      left-double-click-object motion-done sound-done property-change key-press
      key-release load-done
    OPTIONS
      object NAME    a watched object (click and motion kinds; repeatable)
      sequence       the objects must be clicked in the listed order
      sound NAME     a watched sound (sound-done; repeatable)
      key NAME       a watched key by its name in the key table: a, A, 7, *,
                     Space, Enter, "Arrow Up", "Page Down" ... (key kinds;
                     repeatable)
      suppress       key records never fire the event
      watch NAME     the watched object of property-change (node:world.NAME or NAME)
      interval MS    the timer's interval (default 1000)
      inactive       the event starts inactive
      once           not resettable: fires once until the world starts again

RECORDS (posted in order; they fire events in the next frame that draws)
  1 KEY            key released          2 KEY            key pressed
  3 X Y BUTTONS    pointer up            4 X Y BUTTONS    pointer down
  7 X Y BUTTONS    pointer moved         (BUTTONS: 2 left, 1 right, 4 middle)
  5 NAME [TEXT]    trigger the event of that name (case ignored)
  8                start the world (posts the world-start record)
  9                stop the world (posts the world-stop record)
  12 OBJECT        motion completed      13 SOUND         sound completed
  14 OBJECT        property changed
  Codes 6, 10 and 11 are made by the frame step and are refused.
  keydown VK [shift] [caps]   a key message, translated on the US layout (VK a
                   number, or a letter or digit for its key); posts a press
                   unless the key is already down
  keyup VK [shift] [caps]     posts a release when the key is down

FRAMES
  frame [MS] [nodraw]   one frame step advancing world time by MS (default 17).
                   It posts due timers and the world step, moves the records in,
                   turns pointer presses that hit an object into clicks and drops
                   other pointer records. With nodraw the frame does not update
                   the views: its records wait for the next frame that does.

OBJECT FILES
  With --object FILE the events and actions come from the object file, loaded
  completely into a headless engine with one 320 x 240 view; its actions run. The
  script's object and sound statements are refused, and event adds an event
  without actions. 8 resets the engine for a start, then starts the world.
  Pointer records post through the view and the frame picks the object under
  them; 12 and 14 name objects of the file. frame [MS] [nodraw] advances the
  clocks by MS and runs the engine's frame update. Each firing line is followed
  by a line for each effect of its actions, in the order they run; delayed
  actions and sequence steps print in the frame where they run:
  FRAME<TAB>action<TAB>ID<TAB>TYPE<TAB>EFFECT
  transform NAME   after each frame's lines, in the order of these statements, the
                   local and world transforms of the object NAME after the update:
                   FRAME<TAB>transform<TAB>NAME<TAB>LOCAL<TAB>WORLD
                   (NAME a JSON string; 16 numbers each, row by row, separated by
                   single spaces, null when not finite), or
                   FRAME<TAB>transform<TAB>NAME<TAB>- without such a transform object.
  While the engine holds the mouse capture, 7 X Y BUTTONS posts the move X Y as the
  offset from the pointer position before the capture, with buttons 0.
  The file's sounds play on the same clock, silently: a play that reaches its end
  within a frame's advance ends before that frame's update, so a repeat or a loop
  plays again and a sound that is done fires its sound-done events.
)";

// A word's index here is its kind number: DefineEvent passes the index straight to AddEvent, so
// "left-click" gives kind 8. The order must therefore follow the engine's numbering, and a new
// kind needs its word at the matching place.
constexpr const char* kKindWords[plenar::kEventKindCount] = {
    "world-start",   "world-stop",        "world-step",         "manual",
    "timer",         "left-click-object", "right-click-object", "middle-click-object",
    "left-click",    "right-click",       "middle-click",       "left-release",
    "right-release", "middle-release",    "left-double-click",  "left-double-click-object",
    "motion-done",   "sound-done",        "property-change",    "key-press",
    "key-release",   "load-done",
};

// A mistake in one script statement. It holds just the message, because the code that throws it
// does not know the line; RunScript adds path and line number when it catches it. It has no base
// class, so a handler for std::exception would not see it.
class ScriptError {
 public:
  explicit ScriptError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Cuts one script line into words. A blank or comment-only line gives an empty vector, which
// RunScript skips, so the Run methods may read words[0] without a check. For example, event timer
// "my \"t\"" # note gives three words, the last being my "t".
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // The carriage return counts as a blank so that scripts with CRLF line ends read the same;
    // getline strips just the line feed.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      while (i < line.size() && line[i] != '"') {
        // Skips the backslash and takes the next character literally, so an escaped quote does not
        // end the word. A backslash that is the last character of the line is kept as itself, and
        // the line then fails as an unterminated quote.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i++];
      }
      if (i >= line.size()) throw ScriptError("unterminated quote");
      ++i;
      // Pushed even when it is empty: "" is a real, empty word, which counts as an argument.
      words.push_back(word);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

// Reads a whole word as an integer from low to high, both included, or throws. Base 0 lets strtol
// pick the base from the prefix: "0x1F" gives 31 and "31" gives the same.
long Number(const std::string& word, long low, long high) {
  // strtol reports overflow through errno but never clears it, so an old value would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  // The empty test is needed on its own: for "" strtol leaves end at the terminating zero, which
  // otherwise looks like a fully read number. Trailing text such as "12x" fails because end stops
  // at the x.
  if (word.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    throw ScriptError("'" + word + "' is not a number from " + std::to_string(low) + " to " +
                      std::to_string(high));
  }
  return value;
}

float Milliseconds(const std::string& word) {
  std::istringstream in(word);
  // With the classic locale the decimal sign is a point whatever locale the process runs under.
  in.imbue(std::locale::classic());
  float value = 0;
  // Reading "17" runs into the end of the word and sets eof, while "17ms" stops at the m and is
  // refused. The test is written as not >= 0 so that a NaN fails too. The upper bound of 1e9 also
  // keeps the value within uint32_t, which ObjectRunner::Run relies on when it casts it.
  if (!(in >> value) || !in.eof() || !(value >= 0.0f) || value > 1e9f) {
    throw ScriptError("'" + word + "' is not a time in milliseconds");
  }
  return value;
}

// Adds the event of an "event" statement to the manager; keys by name from the table.
CEvent* DefineEvent(plenar::CEventManager& manager, const plenar::CKeyTriggerMap& keys,
                    const std::vector<std::string>& words) {
  if (words.size() < 3) throw ScriptError("'event' takes a kind and a name");
  // Stays -1 until a kind word matches. Anything else is tried as a number, so a misspelt kind is
  // reported as not being a number from 0 to 21.
  int32_t kind = -1;
  for (int k = 0; k < plenar::kEventKindCount; ++k) {
    if (words[1] == kKindWords[k]) kind = k;
  }
  if (kind < 0) kind = static_cast<int32_t>(Number(words[1], 0, plenar::kEventKindCount - 1));
  // The manager gets the event before its options are read. If an option then throws, the event
  // stays there half defined; that does not matter because RunScript ends the script at the first
  // error.
  CEvent* event = manager.AddEvent(kind);
  if (words[2] != "-") event->SetName(words[2].c_str());
  // Refuses an option that has no meaning for the kind. It is called before value(), so a
  // misplaced option is reported as such even when its value is missing as well.
  const auto takes = [&](bool ok, const std::string& option) {
    if (!ok) throw ScriptError("'" + option + "' does not apply to this kind");
  };
  const bool object_kind = plenar::IsObjectEventKind(kind);
  const bool key_kind = kind == plenar::kEventKeyPress || kind == plenar::kEventKeyRelease;
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& option = words[i];
    // Takes the word after the option and moves i onto it, so that the loop's own increment goes
    // on to the next option. The reference option still names the option word, which keeps the
    // error text right.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= words.size()) throw ScriptError("'" + option + "' needs a value");
      return words[++i];
    };
    if (option == "object") {
      takes(object_kind, option);
      event->AddObjectName(value().c_str());
    } else if (option == "sequence") {
      takes(object_kind, option);
      event->SetSequence(1);
    } else if (option == "sound") {
      takes(kind == plenar::kEventSoundCompletion, option);
      event->AddSoundName(value().c_str());
    } else if (option == "key") {
      takes(key_kind, option);
      plenar::CKeyEntry* key = keys.FindByName(value().c_str());
      // value() has already moved i on, so words[i] is the key's name here and not the word "key".
      if (!key) throw ScriptError("no key named '" + words[i] + "'");
      event->AddKey(key);
    } else if (option == "suppress") {
      takes(key_kind, option);
      event->SetSuppress(1);
    } else if (option == "watch") {
      takes(kind == plenar::kEventPropertyChange, option);
      event->SetWatchedObjectName(value().c_str());
    } else if (option == "interval") {
      takes(kind == plenar::kEventTimer, option);
      event->SetTimerInterval(Milliseconds(value()));
    } else if (option == "inactive") {
      // Clears the initial state as well as the current one; an event is thus inactive from its
      // definition and not just from the next start.
      event->SetInitiallyActive(0);
      event->SetActive(false);
    } else if (option == "once") {
      event->SetResettable(0);
    } else {
      throw ScriptError("unknown event option '" + option + "'");
    }
  }
  return event;
}

// The arguments of a frame statement: [MS] [nodraw].
struct FrameWords {
  float advance_ms = 17.0f;
  bool draw = true;
};

// The two words may come in either order: "frame 40 nodraw" and "frame nodraw 40" mean the same. A
// word other than nodraw has to be a time, and if two times are given the last one counts. The
// callers limit the number of words.
FrameWords ParseFrameWords(const std::vector<std::string>& words) {
  FrameWords out;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "nodraw") {
      out.draw = false;
    } else {
      out.advance_ms = Milliseconds(words[i]);
    }
  }
  return out;
}

// Runs a script without an object file. Statements build the scene and events in the engine or
// post records to it; a frame statement then steps the engine and prints what fired. No state is
// kept outside engine_, so a statement affects later ones through the engine alone.
class Runner {
 public:
  void Run(const std::vector<std::string>& words);
  void PrintFirings();

 private:
  // low and high count the verb itself, while the message counts arguments: Need(words, 2, 3)
  // accepts one or two arguments and says "takes 1 to 2 arguments".
  void Need(const std::vector<std::string>& words, size_t low, size_t high) {
    if (words.size() < low || words.size() > high) {
      throw ScriptError("'" + words[0] + "' takes " + std::to_string(low - 1) + " to " +
                        std::to_string(high - 1) + " arguments");
    }
  }
  plenar::CKeyEntry* Key(const std::string& name) {
    plenar::CKeyEntry* key = engine_.key_table.FindByName(name.c_str());
    if (!key) throw ScriptError("no key named '" + name + "'");
    return key;
  }
  plenar::CPropertyList* Object(const std::string& name) {
    plenar::CPropertyList* object = engine_.FindNodeByName(name.c_str());
    if (!object) throw ScriptError("no object named '" + name + "'");
    return object;
  }
  void PostPointer(uint8_t code, const std::vector<std::string>& words);
  void KeyMessage(const std::vector<std::string>& words, bool down);

  CTestEngine engine_;
};

// Handles the three pointer codes. Run passes no others, so the default branch is the move.
// Coordinates are range-checked before the casts to int16_t, so a value that does not fit is an
// error and is not wrapped.
void Runner::PostPointer(uint8_t code, const std::vector<std::string>& words) {
  Need(words, 4, 4);
  const auto x = static_cast<int16_t>(Number(words[1], INT16_MIN, INT16_MAX));
  const auto y = static_cast<int16_t>(Number(words[2], INT16_MIN, INT16_MAX));
  const auto buttons = static_cast<uint8_t>(Number(words[3], 0, 255));
  switch (code) {
    case plenar::kPostedPointerUp:
      engine_.PostMouseUp(nullptr, x, y, buttons, 1);
      break;
    case plenar::kPostedPointerDown:
      engine_.PostMouseDown(nullptr, x, y, buttons, 1);
      break;
    default:
      // A move also sets the engine's current pointer position, which presses and releases leave
      // as it is.
      engine_.current_pointer.Store(x, y);
      engine_.PostMouseMove(nullptr, x, y, buttons);
      break;
  }
}

// The key message of a keydown or keyup statement: its virtual key and modifiers.
struct KeyWords {
  uint32_t virtual_key = 0;
  bool shift = false;
  bool caps = false;
};

// Checks its own argument count, because both runners call it and neither does so for these verbs.
KeyWords ParseKeyWords(const std::vector<std::string>& words) {
  if (words.size() < 2 || words.size() > 4) {
    throw ScriptError("'" + words[0] + "' takes 1 to 3 arguments");
  }
  KeyWords out;
  const std::string& key = words[1];
  // A single letter or digit means that key, since virtual-key codes of letters and digits equal
  // their upper-case ASCII codes: "a" and "A" both give 65, and "7" gives 55, not code 7. To name
  // a key by a one-digit code, write it in hex, such as 0x9. Letter case does not imply shift;
  // that takes the modifier word.
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    out.virtual_key = static_cast<uint8_t>(key[0]);
  } else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    out.virtual_key = static_cast<uint32_t>(key[0] - 'a' + 'A');
  } else {
    out.virtual_key = static_cast<uint32_t>(Number(key, 1, 254));
  }
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "shift") {
      out.shift = true;
    } else if (words[i] == "caps") {
      out.caps = true;
    } else {
      throw ScriptError("unknown key modifier '" + words[i] + "'");
    }
  }
  return out;
}

// Repeat count 1 and a scan code.
uint32_t KeyData(uint32_t virtual_key) { return 1u | (virtual_key << 16); }

void Runner::KeyMessage(const std::vector<std::string>& words, bool down) {
  const KeyWords key = ParseKeyWords(words);
  // Both modifiers are written for each message, also when absent, so a shift given on one line
  // does not carry over to the next. This has to come before Translate, which turns the key into a
  // table entry under that state.
  engine_.keyboard.SetKeyDown(pw::kVkShift, key.shift);
  engine_.keyboard.SetToggled(pw::kVkCapital, key.caps);
  plenar::CKeyEntry* entry = engine_.key_table.Translate(KeyData(key.virtual_key), key.virtual_key);
  if (!entry) return;  // a key that is not reported
  if (down) {
    engine_.PostKeyDown(entry);
  } else {
    engine_.PostKeyUp(entry);
  }
}

void Runner::Run(const std::vector<std::string>& words) {
  const std::string& verb = words[0];
  if (verb == "object") {
    if (words.size() != 2 && words.size() != 6) {
      throw ScriptError("'object' takes a name and optionally a rectangle");
    }
    plenar::CTestNode* node = engine_.AddNode(words[1].c_str());
    if (words.size() == 6) {
      int corner[4];
      for (int i = 0; i < 4; ++i) corner[i] = static_cast<int>(Number(words[2 + i], -32768, 32767));
      node->SetPickRect(corner[0], corner[1], corner[2], corner[3]);
    }
  } else if (verb == "sound") {
    Need(words, 2, 2);
    engine_.AddSound(words[1].c_str());
  } else if (verb == "event") {
    engine_.Watch(DefineEvent(engine_, engine_.key_table, words));
  } else if (verb == "frame") {
    Need(words, 1, 3);
    const FrameWords frame = ParseFrameWords(words);
    engine_.FrameStep(frame.advance_ms, frame.draw);
    PrintFirings();
  } else if (verb == "keydown" || verb == "keyup") {
    KeyMessage(words, verb == "keydown");
  } else {
    // Any verb not matched above must be a record code, so a misspelt statement is reported as not
    // being a number from 1 to 14.
    const long code = Number(verb, 1, 14);
    switch (code) {
      case plenar::kPostedKeyReleased:
      case plenar::kPostedKeyPressed:
        Need(words, 2, 2);
        // Pushed straight onto the incoming queue and not through PostKeyDown or PostKeyUp, so the
        // held state of the key plays no part: two "2 a" lines give two press records. The record
        // is stamped with the world time of this moment, not of the frame that handles it.
        engine_.GetIncomingQueue().Push(plenar::CPostedEvent::FromKey(
            Key(words[1]), code == plenar::kPostedKeyPressed, engine_.GetWorldTime()));
        break;
      case plenar::kPostedPointerUp:
      case plenar::kPostedPointerDown:
      case plenar::kPostedPointerMoved:
        PostPointer(static_cast<uint8_t>(code), words);
        break;
      case plenar::kPostedTrigger:
        Need(words, 2, 3);
        // An absent text is passed as null, which keeps it distinct from an empty text written as
        // "".
        engine_.PostStringEvent(words[1].c_str(), words.size() == 3 ? words[2].c_str() : nullptr);
        break;
      case plenar::kPostedWorldStarted:
      case plenar::kPostedWorldStopped:
        Need(words, 1, 1);
        engine_.StartStop(code == plenar::kPostedWorldStarted);
        break;
      case plenar::kPostedMotionCompleted:
      case plenar::kPostedPropertyChanged:
        Need(words, 2, 2);
        engine_.PostEvent(static_cast<uint8_t>(code), Object(words[1]));
        break;
      case plenar::kPostedSoundCompleted: {
        Need(words, 2, 2);
        plenar::CPropertyList* sound = engine_.FindSoundByName(words[1].c_str());
        if (!sound) throw ScriptError("no sound named '" + words[1] + "'");
        engine_.PostEvent(static_cast<uint8_t>(code), sound);
        break;
      }
      default:
        // Codes 6, 10 and 11 end up here; the other codes from 1 to 14 have a case above.
        throw ScriptError("records of code " + verb + " are made by the frame step");
    }
  }
}

// Prints what the engine collected during the step and empties the list, since otherwise the next
// frame would print the same firings again.
void Runner::PrintFirings() {
  for (const plenar::CFiring& firing : engine_.firings) {
    std::printf("%d\t%s\t%s\n", firing.frame, engine_.GetKindName(firing.kind),
                firing.name.c_str());
  }
  engine_.firings.clear();
}

// Runs a script on a headless engine holding an object file: the file's events and
// actions, and a trace printing each firing and each effect of an action.
class ObjectRunner : public plenar::CActionTrace {
 public:
  // Reports failure through *error, as the object is built either way. The caller must check that
  // the text is still empty before it calls Run.
  ObjectRunner(const std::vector<uint8_t>& file, std::string* error);
  ~ObjectRunner() override;
  // Not copyable, because the engine holds this object's address as its trace and the media notify
  // sink captures it too; a copy would leave both pointing at the first object.
  ObjectRunner(const ObjectRunner&) = delete;
  ObjectRunner& operator=(const ObjectRunner&) = delete;
  void Run(const std::vector<std::string>& words);

  // Called by the engine as an event fires, so the line is printed at once and its place in the
  // output is the firing order. frame_ is already the number of the running frame, since Run
  // raises it before the update.
  void Fired(const CEvent& event) override {
    std::printf("%d\t%s\t%s\n", frame_, engine_.GetKindName(event.GetKind()),
                event.GetName() ? event.GetName() : "-");
  }
  void Report(const plenar::CAction& action, std::string_view effect) override {
    const plenar::CActionType* type = action.GetType();
    // effect is a string_view and need not end in a zero, hence the explicit length.
    std::printf("%d\taction\t%d\t%s\t%.*s\n", frame_, action.GetId(),
                type && type->GetName() ? type->GetName() : "-", static_cast<int>(effect.size()),
                effect.data());
  }

 private:
  plenar::CPropertyList* Object(const std::string& name) {
    plenar::CPropertyObject* root = engine_.GetRootNode();
    plenar::CPropertyList* object = root ? root->FindByName(name.c_str()) : nullptr;
    if (!object) throw ScriptError("no object named '" + name + "'");
    return object;
  }
  plenar::CKeyEntry* Key(const std::string& name) {
    plenar::CKeyEntry* key = engine_.GetKeyMap()->FindByName(name.c_str());
    if (!key) throw ScriptError("no key named '" + name + "'");
    return key;
  }

  // The transforms the script asked for, printed after each frame.
  void PrintTransforms();
  // Hands the ends of the file's plays to the engine.
  void HearSounds();

  // Members are destroyed in reverse order, so the clock and the keyboard outlive engine_. The
  // constructor gives the engine's key map a pointer to keyboard_; keep these declared before the
  // engine.
  platform::base::ManualClock clock_{0};
  // Names as the script gave them, in statement order. They are neither checked nor made unique,
  // so a name listed twice prints twice per frame.
  std::vector<std::string> transforms_;
  pw::UsKeyboard keyboard_;
  pw::WindowId window_;
  plenar::CHeadlessEngine engine_;
  plenar::CRenderView* view_ = nullptr;
  // The mask of buttons now down, kept across statements. Pressing 2 and then 1 gives 3, and
  // releasing 2 leaves 1. Moves without capture report this mask and not the BUTTONS word of the
  // statement.
  uint8_t held_ = 0;
  // The last pointer position before a capture.
  int16_t anchor_x_ = 0;
  int16_t anchor_y_ = 0;
  int frame_ = 0;
};

ObjectRunner::ObjectRunner(const std::vector<uint8_t>& file, std::string* error)
    : window_(pw::CreateWindow(0, 0, 320, 240)) {
  HearSounds();
  engine_.SetFrameRate(false, 60.0f);
  view_ = engine_.CreateView(window_, true, 1);
  engine_.BeginLoad(0);
  plenar::CContentRoot* root = engine_.GetContentRoot();
  if (!root || !view_) {
    *error = "out of memory";
    return;
  }
  const int load_status = plenar::tools::LoadObjectFile(*root, file, 4096);
  // Called whether or not the load succeeded, to close the BeginLoad above; the status is judged
  // afterwards.
  engine_.EndLoad(true);
  if (!plenar::tools::LoadSucceeded(load_status)) {
    *error = "the object did not load: " + plenar::tools::DescribeLoadStatus(load_status);
    return;
  }
  if (engine_.GetKeyMap()) engine_.GetKeyMap()->SetKeyboard(&keyboard_);
  // Attached last, so nothing that happens during loading is printed, and a failed load leaves no
  // trace attached.
  engine_.SetActionTrace(this);
}

// Joins both ends of the notice path: the sound manager names window_ as the receiver, and the
// sink hands what is sent to the engine's OnMciNotify. The sink sits on the process-wide media
// control, so Main must install the simulated one before it builds an ObjectRunner.
void ObjectRunner::HearSounds() {
  // A play's end reaches the engine as its window's notice would.
  if (plenar::CSoundManager* sounds = engine_.GetSoundManager()) sounds->SetNotifyWindow(window_);
  platform::media::ProcessMediaControl().SetNotifySink(
      [this](platform::media::NotifyWindow window, uint32_t message, uint64_t wparam,
             uint64_t lparam) { engine_.OnMciNotify(window, message, wparam, lparam); });
}

namespace {

// Sixteen numbers, each the shortest text that reads back to the same float.
std::string MatrixText(const plenar::CMatrix4x4& m) {
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i) out += ' ';
    // to_chars would write inf or nan here, which are not JSON values.
    if (!std::isfinite(m.m[i])) {
      out += "null";
      continue;
    }
    char text[32];
    // to_chars writes no terminating zero, so the text is taken up to result.ptr. The shortest
    // form of a float, such as -1.17549435e-38, is far below 32 characters, so the result needs no
    // error check.
    const auto result = std::to_chars(text, text + sizeof text, m.m[i]);
    out.append(text, result.ptr);
  }
  return out;
}

}  // namespace

// Looks the names up anew in each frame, so an object that appears, goes or is replaced between
// frames is shown as it is now. A missing name is not an error, unlike in Object(); it prints a
// dash.
void ObjectRunner::PrintTransforms() {
  plenar::CPropertyObject* root = engine_.GetRootNode();
  for (const std::string& name : transforms_) {
    plenar::CPropertyObject* found = root ? root->FindByName(name.c_str()) : nullptr;
    // Both the flag and the real type must agree before the object is used as a transform; if
    // either fails, object is null and the dash line is printed.
    auto* object = found && found->HasFlags(plenar::kObjectTransform)
                       ? dynamic_cast<plenar::CTransformObject*>(found)
                       : nullptr;
    // JSON quoting escapes tabs and line breaks in a name, so these cannot split the tab-separated
    // columns.
    const std::string quoted = plenar::tools::JsonString(name);
    if (!object) {
      std::printf("%d\ttransform\t%s\t-\n", frame_, quoted.c_str());
      continue;
    }
    std::printf("%d\ttransform\t%s\t%s\t%s\n", frame_, quoted.c_str(),
                MatrixText(object->GetTransform()).c_str(),
                MatrixText(object->GetWorldTransform()).c_str());
  }
}

// The body runs before the members are destroyed, so the sink and the trace are detached while
// engine_ still exists.
ObjectRunner::~ObjectRunner() {
  // No notice may reach the engine once it goes.
  platform::media::ProcessMediaControl().SetNotifySink(nullptr);
  engine_.SetActionTrace(nullptr);
  pw::DestroyWindow(window_);
}

void ObjectRunner::Run(const std::vector<std::string>& words) {
  const auto need = [&](size_t low, size_t high) {
    if (words.size() < low || words.size() > high) {
      throw ScriptError("'" + words[0] + "' takes " + std::to_string(low - 1) + " to " +
                        std::to_string(high - 1) + " arguments");
    }
  };
  const std::string& verb = words[0];
  if (verb == "object" || verb == "sound") {
    throw ScriptError("'" + verb + "' is refused: the scene comes from the object file");
  }
  if (verb == "event") {
    DefineEvent(engine_, *engine_.GetKeyMap(), words);
    return;
  }
  if (verb == "frame") {
    need(1, 3);
    const FrameWords frame = ParseFrameWords(words);
    // Raised after the words are parsed and before the update, so a faulty frame statement is not
    // counted and lines printed during the update carry this frame's number.
    ++frame_;
    // The clock moves in whole milliseconds; the cast drops a fraction, so "frame 16.7" advances
    // it by 16.
    clock_.Advance(static_cast<uint32_t>(frame.advance_ms));
    // Must come after the clock moves and before the update: plays that end within this advance
    // then send their notices now, and the update below already sees them. Pumping after the
    // update would delay sound-done events by a frame.
    platform::media::ProcessMediaControl().Pump();
    engine_.LockViewer();
    plenar::EngineUpdate(&engine_, frame.draw, false, true);
    engine_.UnlockViewer();
    // Printed after the update, so the values are those it produced and the lines follow the
    // frame's firing and action lines.
    PrintTransforms();
    return;
  }
  if (verb == "transform") {
    need(2, 2);
    transforms_.push_back(words[1]);
    return;
  }
  if (verb == "keydown" || verb == "keyup") {
    const KeyWords key = ParseKeyWords(words);
    // Set anew for each message and before Translate, as in Runner::KeyMessage.
    keyboard_.SetKeyDown(pw::kVkShift, key.shift);
    keyboard_.SetToggled(pw::kVkCapital, key.caps);
    plenar::CKeyEntry* entry =
        engine_.GetKeyMap()->Translate(KeyData(key.virtual_key), key.virtual_key);
    if (!entry) return;
    if (verb == "keydown") {
      engine_.PostKeyDown(entry);
    } else {
      engine_.PostKeyUp(entry);
    }
    return;
  }
  const long code = Number(verb, 1, 14);
  switch (code) {
    case plenar::kPostedKeyReleased:
    case plenar::kPostedKeyPressed:
      need(2, 2);
      engine_.GetIncomingQueue().Push(plenar::CPostedEvent::FromKey(
          Key(words[1]), code == plenar::kPostedKeyPressed, engine_.GetWorldTime()));
      break;
    case plenar::kPostedPointerUp:
    case plenar::kPostedPointerDown:
    case plenar::kPostedPointerMoved: {
      need(4, 4);
      const auto x = static_cast<int16_t>(Number(words[1], INT16_MIN, INT16_MAX));
      const auto y = static_cast<int16_t>(Number(words[2], INT16_MIN, INT16_MAX));
      const auto buttons = static_cast<uint8_t>(Number(words[3], 0, 255));
      if (code == plenar::kPostedPointerDown) {
        // The mask is updated before posting, so it already includes the button being pressed.
        held_ |= buttons;
        engine_.PostMouseDown(view_, x, y, buttons, held_);
      } else if (code == plenar::kPostedPointerUp) {
        held_ &= static_cast<uint8_t>(~buttons);
        engine_.PostMouseUp(view_, x, y, buttons, buttons);
      } else if (engine_.HasMouseCapture()) {
        // A host under capture reports moves as offsets from where the pointer was held.
        engine_.PostMouseMove(view_, static_cast<int16_t>(x - anchor_x_),
                              static_cast<int16_t>(y - anchor_y_), 0);
      } else {
        engine_.HoverPosition().Store(x, y);
        engine_.PostMouseMove(view_, x, y, held_);
      }
      // Any pointer statement outside a capture moves the anchor, not just a move. It freezes when
      // the capture begins and follows the pointer again with the first statement that finds the
      // capture gone.
      if (!engine_.HasMouseCapture()) {
        anchor_x_ = x;
        anchor_y_ = y;
      }
      break;
    }
    case plenar::kPostedTrigger:
      need(2, 3);
      engine_.PostStringEvent(words[1].c_str(), words.size() == 3 ? words[2].c_str() : nullptr);
      break;
    case plenar::kPostedWorldStarted:
      need(1, 1);
      // The reset comes before the start, so the world starts from the state that the reset
      // leaves.
      engine_.ResetForStart();
      engine_.StartStop(/*start=*/true, /*release_sound_manager=*/false);
      break;
    case plenar::kPostedWorldStopped:
      need(1, 1);
      engine_.StartStop(/*start=*/false, /*release_sound_manager=*/false);
      break;
    case plenar::kPostedMotionCompleted:
    case plenar::kPostedPropertyChanged:
      need(2, 2);
      engine_.PostEvent(static_cast<uint8_t>(code), Object(words[1]));
      break;
    case plenar::kPostedSoundCompleted: {
      need(2, 2);
      plenar::CPropertyList* sound = engine_.FindSoundByName(words[1].c_str());
      if (!sound) throw ScriptError("no sound named '" + words[1] + "'");
      engine_.PostEvent(static_cast<uint8_t>(code), sound);
      break;
    }
    default:
      throw ScriptError("records of code " + verb + " are made by the frame step");
  }
}

// Feeds a script to run line by line and returns the exit status. It stops at the first
// ScriptError, so later lines have no effect, while output of earlier frames stands. Exceptions of
// other types pass through to the caller.
int RunScript(std::istream& in, const std::string& path,
              const std::function<void(const std::vector<std::string>&)>& run) {
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    // Counted before parsing and also for blank and comment lines, so the number in a message
    // matches the one an editor shows.
    ++line_number;
    try {
      const std::vector<std::string> words = Split(line);
      if (!words.empty()) run(words);
    } catch (const ScriptError& error) {
      // Flushes the frame lines first, so that they come before the message when both streams go
      // to the same place.
      std::fflush(stdout);
      std::fprintf(stderr, "%s:%d: %s\n", path == "-" ? "<stdin>" : path.c_str(), line_number,
                   error.message().c_str());
      return 1;
    }
  }
  // stdout is buffered, so a failed write, such as on a full disk, may show up just here; it turns
  // the status to 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  std::string object_path;
  int first = 1;
  if (argc == 4 && std::string_view(argv[1]) == "--object") {
    object_path = argv[2];
    first = 3;
  }
  // The count is tested first, so argv[first] is read only when it exists. A lone "-" passes as
  // standard input, while "-x" is refused as an unknown option. "--object FILE" without a script
  // has three arguments, leaves first at 1 and ends here too.
  if (argc != first + 1 || (argv[first][0] == '-' && argv[first][1] != '\0')) {
    std::fprintf(stderr, "usage: kvx-events [--object FILE] SCRIPT (kvx-events --help)\n");
    return 1;
  }
  const std::string path = argv[first];
  std::string text, why;
  // The script is read whole before anything runs, so a read failure leaves no partial output.
  if (!platform::base::ReadInputText(path, &text, &why, platform::base::kMaxScriptBytes)) {
    std::fprintf(stderr, "kvx-events: %s\n", why.c_str());
    return 1;
  }
  std::istringstream script(text);
  std::istream* in = &script;
  // The test engine needs none of the class registration, rendering and media setup below, so this
  // path returns before it.
  if (object_path.empty()) {
    Runner runner;
    return RunScript(*in, path, [&](const std::vector<std::string>& words) { runner.Run(words); });
  }
  std::vector<uint8_t> bytes;
  if (!platform::base::ReadInputBytes(object_path, &bytes, &why)) {
    std::fprintf(stderr, "kvx-events: %s\n", why.c_str());
    return 1;
  }
  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  // The classes must be registered before the object file is loaded, which happens in the
  // ObjectRunner constructor. The chain stops at the first registration that fails.
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry)) {
    std::fprintf(stderr, "kvx-events: out of memory\n");
    return 1;
  }
  plenar::InstallRenderLayerServices();
  plenar::CRenderSystemWin render_system(platform::base::QueryCpuFeatures,
                                         plenar::CRenderSystemWin::NoRuntime());
  render_system.Init();
  // Sounds play on the manual clock too, with nothing heard.
  platform::media::SetProcessMediaControl(std::make_unique<platform::media::MediaControl>(
      std::make_unique<platform::media::SimulatedBackend>()));
  // Declared outside the block so that it survives it. The block makes the runner, and with it the
  // engine and its view, go before render_system.Shutdown() is called, on the failure path as
  // well.
  int status = 0;
  {
    std::string error;
    ObjectRunner runner(bytes, &error);
    // An empty text means the constructor finished. Otherwise the runner is not used, and it is
    // still destroyed at the end of the block.
    if (!error.empty()) {
      std::fprintf(stderr, "kvx-events: %s\n", error.c_str());
      status = 1;
    } else {
      status =
          RunScript(*in, path, [&](const std::vector<std::string>& words) { runner.Run(words); });
    }
  }
  render_system.Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-events", argc, argv, Main);
}
