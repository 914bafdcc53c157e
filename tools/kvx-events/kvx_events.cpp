// kvx-events: runs events on a small test engine from a text script of scene objects,
// event definitions and posted records, and prints one line per fired event.
//
//   kvx-events SCRIPT     (SCRIPT "-" reads standard input)
//   kvx-events --help
//
// Exit status 0 on success, 1 with a message (and the line at fault) on standard error.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/keyboard.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/test_engine.h"

namespace {

using plenar::CEvent;
using plenar::CTestEngine;
namespace pw = platform::window;

constexpr std::string_view kHelp =
    R"(usage: kvx-events SCRIPT    (SCRIPT - reads standard input)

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
)";

constexpr const char* kKindWords[plenar::kEventKindCount] = {
    "world-start",   "world-stop",        "world-step",         "manual",
    "timer",         "left-click-object", "right-click-object", "middle-click-object",
    "left-click",    "right-click",       "middle-click",       "left-release",
    "right-release", "middle-release",    "left-double-click",  "left-double-click-object",
    "motion-done",   "sound-done",        "property-change",    "key-press",
    "key-release",   "load-done",
};

class ScriptError {
 public:
  explicit ScriptError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string word;
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i++];
      }
      if (i >= line.size()) throw ScriptError("unterminated quote");
      ++i;
      words.push_back(word);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

long Number(const std::string& word, long low, long high) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  if (word.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
    throw ScriptError("'" + word + "' is not a number from " + std::to_string(low) + " to " +
                      std::to_string(high));
  }
  return value;
}

float Milliseconds(const std::string& word) {
  std::istringstream in(word);
  in.imbue(std::locale::classic());
  float value = 0;
  if (!(in >> value) || !in.eof() || !(value >= 0.0f) || value > 1e9f) {
    throw ScriptError("'" + word + "' is not a time in milliseconds");
  }
  return value;
}

class Runner {
 public:
  void Run(const std::vector<std::string>& words);
  void PrintFirings();

 private:
  void Need(const std::vector<std::string>& words, size_t low, size_t high) {
    if (words.size() < low || words.size() > high) {
      throw ScriptError("'" + words[0] + "' takes " + std::to_string(low - 1) + " to " +
                        std::to_string(high - 1) + " arguments");
    }
  }
  void DefineEvent(const std::vector<std::string>& words);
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

void Runner::DefineEvent(const std::vector<std::string>& words) {
  if (words.size() < 3) throw ScriptError("'event' takes a kind and a name");
  int32_t kind = -1;
  for (int k = 0; k < plenar::kEventKindCount; ++k) {
    if (words[1] == kKindWords[k]) kind = k;
  }
  if (kind < 0) kind = static_cast<int32_t>(Number(words[1], 0, plenar::kEventKindCount - 1));
  CEvent* event = engine_.AddEvent(kind);
  if (words[2] != "-") event->SetName(words[2].c_str());
  const auto takes = [&](bool ok, const std::string& option) {
    if (!ok) throw ScriptError("'" + option + "' does not apply to this kind");
  };
  const bool object_kind = plenar::IsObjectEventKind(kind);
  const bool key_kind = kind == plenar::kEventKeyPress || kind == plenar::kEventKeyRelease;
  for (size_t i = 3; i < words.size(); ++i) {
    const std::string& option = words[i];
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
      event->AddKey(Key(value()));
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
      event->SetInitiallyActive(0);
      event->SetActive(false);
    } else if (option == "once") {
      event->SetResettable(0);
    } else {
      throw ScriptError("unknown event option '" + option + "'");
    }
  }
  engine_.Watch(event);
}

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
      engine_.current_pointer.Store(x, y);
      engine_.PostMouseMove(nullptr, x, y, buttons);
      break;
  }
}

void Runner::KeyMessage(const std::vector<std::string>& words, bool down) {
  Need(words, 2, 4);
  uint32_t virtual_key = 0;
  const std::string& key = words[1];
  if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) {
    virtual_key = static_cast<uint8_t>(key[0]);
  } else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') {
    virtual_key = static_cast<uint32_t>(key[0] - 'a' + 'A');
  } else {
    virtual_key = static_cast<uint32_t>(Number(key, 1, 254));
  }
  bool shift = false;
  bool caps = false;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "shift") {
      shift = true;
    } else if (words[i] == "caps") {
      caps = true;
    } else {
      throw ScriptError("unknown key modifier '" + words[i] + "'");
    }
  }
  engine_.keyboard.SetKeyDown(pw::kVkShift, shift);
  engine_.keyboard.SetToggled(pw::kVkCapital, caps);
  const uint32_t key_data = 1u | (virtual_key << 16);  // repeat count 1, a scan code
  plenar::CKeyEntry* entry = engine_.key_table.Translate(key_data, virtual_key);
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
    DefineEvent(words);
  } else if (verb == "frame") {
    Need(words, 1, 3);
    float advance = 17.0f;
    bool draw = true;
    for (size_t i = 1; i < words.size(); ++i) {
      if (words[i] == "nodraw") {
        draw = false;
      } else {
        advance = Milliseconds(words[i]);
      }
    }
    engine_.FrameStep(advance, draw);
    PrintFirings();
  } else if (verb == "keydown" || verb == "keyup") {
    KeyMessage(words, verb == "keydown");
  } else {
    const long code = Number(verb, 1, 14);
    switch (code) {
      case plenar::kPostedKeyReleased:
      case plenar::kPostedKeyPressed:
        Need(words, 2, 2);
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
        throw ScriptError("records of code " + verb + " are made by the frame step");
    }
  }
}

void Runner::PrintFirings() {
  for (const plenar::CFiring& firing : engine_.firings) {
    std::printf("%d\t%s\t%s\n", firing.frame, engine_.GetKindName(firing.kind),
                firing.name.c_str());
  }
  engine_.firings.clear();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvx-events SCRIPT (kvx-events --help)\n");
    return 1;
  }
  const std::string path = argv[1];
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path);
    if (!file) {
      std::fprintf(stderr, "kvx-events: cannot read %s\n", path.c_str());
      return 1;
    }
    in = &file;
  }
  Runner runner;
  std::string line;
  int line_number = 0;
  while (std::getline(*in, line)) {
    ++line_number;
    try {
      const std::vector<std::string> words = Split(line);
      if (!words.empty()) runner.Run(words);
    } catch (const ScriptError& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s:%d: %s\n", path == "-" ? "<stdin>" : path.c_str(), line_number,
                   error.message().c_str());
      return 1;
    }
  }
  return 0;
}
