/*
 * Runs a text script of user input against a form. Each line is split into words, and Runner::Line
 * turns them into mouse, key, text, clipboard, wait or menu actions, then drains the messages they
 * caused. RunScript and CheckScript go through the same loop, but a check returns from each
 * built-in command once its words are parsed and leaves the form alone. The current place in the
 * text is kept in a ScriptRun that current_run points to, so a command hook can run further lines
 * while its own is still working. Menu answers are queued, so a menu line must come before the
 * line that opens the popup.
 */
#include "tools/formdraw/script.h"

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_bytes.h"
#include "platform/base/script_words.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/menus.h"
#include "platform/forms/stream.h"
#include "platform/forms/text_utils.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"
#include "tools/common/command_line.h"
#include "tools/formdraw/face_swatches.h"

namespace formdraw {
namespace {

namespace pw = platform::window;

// Not derived from std::exception, so a catch of that type lets it pass. ScriptRun::Next,
// RunInputLine and ScriptString catch it by name and turn it into an error text or a standard
// exception.
struct ScriptError {
  std::string why;
};

// A line's words; a word starting with '"' is a JSON string, kept with its quotes. A '#'
// starting a word begins a comment, unless a digit follows it (an item number, #2).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    // Tested at the start of a word only, so a#b stays one word.
    if (line[i] == '#' && !(i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9')) break;
    const size_t start = i;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
      // A backslash as the line's last character steps i one past the end, hence >= and not ==.
      if (i >= line.size()) throw ScriptError{"unterminated string"};
      // The word ends at the closing quote even when no space follows, so "a"b gives two words.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Reads exactly four hex digits from at, most significant first: 00e9 goes 0, 0, 14, 14 * 16 + 9 =
// 233. Too few characters or a character that is no hex digit raises an error.
int HexValue(const std::string& s, size_t at) {
  if (at + 4 > s.size()) throw ScriptError{"bad \\u escape"};
  int v = 0;
  for (size_t k = at; k < at + 4; ++k) {
    const int d = pf::HexDigitValue(s[k]);
    if (d < 0) throw ScriptError{"bad \\u escape"};
    v = v * 16 + d;
  }
  return v;
}

// The text of a JSON string word.
std::string JsonText(const std::string& word) {
  // The size test refuses a lone quote, which would otherwise pass as both the first and the last
  // character.
  if (word.size() < 2 || word.front() != '"' || word.back() != '"')
    throw ScriptError{"expected a JSON string, got " + word};
  std::string out;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    const char c = word[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char e = word[++i];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // i stands on the u here, and after += 4 on the last hex digit, so the loop's own ++i
        // moves to the next character.
        uint32_t cp = static_cast<uint32_t>(HexValue(word, i + 1));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < word.size() && word[i + 1] == '\\' &&
            word[i + 2] == 'u') {
          const uint32_t low = static_cast<uint32_t>(HexValue(word, i + 3));
          if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (!pf::AppendUtf8(cp, &out)) throw ScriptError{"bad \\u escape"};
        break;
      }
      default:
        throw ScriptError{std::string("bad escape \\") + e};
    }
  }
  return out;
}

// A whole word as a decimal number within 100000 of zero, otherwise nothing. Pos relies on the
// empty result to tell a coordinate from a name. An unfinished parse such as 12px is refused, and
// a number too large for long is clamped by strtol and so falls outside the range.
std::optional<int32_t> Integer(const std::string& word) {
  // Without this, strtol would read an empty word as 0 and leave end at the terminator, which
  // looks like success.
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (*end != 0 || v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int32_t>(v);
}

// A printable ASCII character's key on the US layout, and whether it needs Shift.
bool KeyOfChar(char c, uint32_t* vk, bool* shift) {
  *shift = false;
  if (c >= 'a' && c <= 'z') {
    *vk = pw::kVkA + (c - 'a');
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *vk = pw::kVkA + (c - 'A');
    *shift = true;
    return true;
  }
  if (c >= '0' && c <= '9') {
    *vk = pw::kVk0 + (c - '0');
    return true;
  }
  // Each character's index is the digit it shares a key with: # is at index 3, so it becomes kVk0
  // + 3 with Shift.
  static const std::string shifted_digits = ")!@#$%^&*(";
  if (const size_t at = shifted_digits.find(c); at != std::string::npos) {
    *vk = pw::kVk0 + static_cast<uint32_t>(at);
    *shift = true;
    return true;
  }
  struct Entry { char plain, shifted; uint32_t vk; };
  static const Entry table[] = {
      {' ', 0, pw::kVkSpace},          {';', ':', pw::kVkOemSemicolon},
      {'=', '+', pw::kVkOemPlus},      {',', '<', pw::kVkOemComma},
      {'-', '_', pw::kVkOemMinus},     {'.', '>', pw::kVkOemPeriod},
      {'/', '?', pw::kVkOemSlash},     {'`', '~', pw::kVkOemBacktick},
      {'[', '{', pw::kVkOemOpenBracket}, {'\\', '|', pw::kVkOemBackslash},
      {']', '}', pw::kVkOemCloseBracket}, {'\'', '"', pw::kVkOemQuote},
  };
  for (const Entry& e : table) {
    // A shifted value of 0 means the key has no second character here, as for space. The test
    // keeps a NUL character from matching that entry.
    if (c == e.plain || (e.shifted != 0 && c == e.shifted)) {
      *vk = e.vk;
      *shift = c == e.shifted;
      return true;
    }
  }
  return false;
}

struct Key {
  uint32_t vk = 0;
  bool shift = false;
};

// The forms are tried in order: a key name, F1 to F12, one printable character, then a key code
// from 1 to 254. A single digit is therefore the digit's key and not a code: 7 presses the 7 key,
// while 07 or 65 is taken as a code. F5 gives kVkF1 + 4, and a lone F is the letter with Shift.
Key ParseKey(const std::string& word) {
  if (const uint32_t vk = platform::base::NamedKey(word); vk != 0) return {vk, false};
  if (word.size() >= 2 && word[0] == 'F') {
    if (const auto n = Integer(word.substr(1)); n && *n >= 1 && *n <= 12)
      return {pw::kVkF1 + static_cast<uint32_t>(*n - 1), false};
  }
  if (word.size() == 1 && word[0] >= 0x20 && word[0] < 0x7F) {
    Key k;
    if (KeyOfChar(word[0], &k.vk, &k.shift)) return k;
  }
  if (word.size() >= 2) {
    if (const auto n = Integer(word); n && *n >= 1 && *n <= 254)
      return {static_cast<uint32_t>(*n), false};
  }
  throw ScriptError{"unknown key " + word};
}

// Carries out one line at a time. Each built-in command reads its words first, returns if
// check_only_ is set, and only then acts. A new command must keep that order, or a check would
// change the form.
class Runner {
 public:
  Runner(pf::TCustomForm* form, platform::base::ManualClock* clock, std::ostream& out,
         const ScriptHooks* hooks, bool check_only)
      : form_(form),
        on_display_(clock == nullptr),
        out_(out),
        clock_(clock),
        hooks_(hooks),
        check_only_(check_only) {
    if (check_only_) return;
    // Both hooks capture this, so the destructor has to take them down before the runner goes
    // away.
    pf::SetPopupShownHook([this](const pf::PopupView& view) { AnswerPopup(view); });
    pf::SetPopupClosedHook(
        [this](const pf::PopupView& view, pf::TMenuItem* chosen) { PrintPopup(view, chosen); });
  }
  ~Runner() {
    // A check installed no hooks. Clearing them here would take away those of a run that is still
    // going when a command starts a check.
    if (check_only_) return;
    pf::SetPopupShownHook(nullptr);
    pf::SetPopupClosedHook(nullptr);
  }

  // w must hold at least one word, since w[0] is read at once; Next skips empty lines and
  // RunInputLine refuses them. at is the index of the next unread word, and the parsing helpers
  // move it forward.
  void Line(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    size_t at = 1;
    if (cmd == "click" || cmd == "down" || cmd == "up" || cmd == "dblclick") {
      const pf::TPoint p = Pos(w, &at);
      int button = 1;
      if (at < w.size() && (w[at] == "left" || w[at] == "right" || w[at] == "middle")) {
        button = w[at] == "left" ? 1 : w[at] == "middle" ? 2 : 3;
        ++at;
      }
      // Mods reads to the end of the line and refuses any word that is not a modifier, so this
      // command needs no Expect.
      const std::vector<uint32_t> mods = Mods(w, at);
      if (check_only_) return;
      HoldMods(mods, true);
      const int presses = cmd == "dblclick" ? 2 : 1;
      for (int i = 0; i < presses; ++i) {
        pw::InputMouseMove(Window(), p.x, p.y);
        // down leaves out the release and up leaves out the press, so a drag is written as down,
        // move, up on three lines.
        if (cmd != "up") pw::InputMouseButton(Window(), button, true, p.x, p.y);
        if (cmd != "down") pw::InputMouseButton(Window(), button, false, p.x, p.y);
        Settle(on_display_);
      }
      // Modifiers are held for this line only. A drag with Shift must name shift on each of its
      // lines.
      HoldMods(mods, false);
    } else if (cmd == "move") {
      const pf::TPoint p = Pos(w, &at);
      const std::vector<uint32_t> mods = Mods(w, at);
      if (check_only_) return;
      HoldMods(mods, true);
      pw::InputMouseMove(Window(), p.x, p.y);
      Settle(on_display_);
      HoldMods(mods, false);
    } else if (cmd == "wheel") {
      const pf::TPoint p = Pos(w, &at);
      if (at >= w.size() || (w[at] != "up" && w[at] != "down"))
        throw ScriptError{"wheel needs up or down"};
      // The count and direction go out as one signed number: up 3 sends 3, down 3 sends -3.
      const int direction = w[at++] == "up" ? 1 : -1;
      int32_t n = 1;
      if (at < w.size()) {
        const auto v = Integer(w[at++]);
        if (!v || *v < 1 || *v > 100) throw ScriptError{"bad wheel count"};
        n = *v;
      }
      Expect(w, at);
      if (check_only_) return;
      pw::InputMouseMove(Window(), p.x, p.y);
      pw::InputMouseWheel(Window(), p.x, p.y, direction * n);
    } else if (cmd == "key" || cmd == "keydown" || cmd == "keyup") {
      if (at >= w.size()) throw ScriptError{cmd + " needs a key"};
      const Key k = ParseKey(w[at++]);
      std::vector<uint32_t> mods = Mods(w, at);
      // Only key adds the Shift a character needs. key A presses Shift around the letter, while
      // keydown A and keyup A send the letter's key alone.
      if (k.shift && cmd == "key") mods.push_back(pw::kVkShift);
      if (check_only_) return;
      HoldMods(mods, true);
      if (cmd != "keyup") KeyEvent(k.vk, true);
      if (cmd != "keydown") KeyEvent(k.vk, false);
      HoldMods(mods, false);
    } else if (cmd == "type") {
      if (at >= w.size()) throw ScriptError{"type needs a string"};
      const std::string text = JsonText(w[at++]);
      Expect(w, at);
      if (check_only_) return;
      Type(text);
    } else if (cmd == "focus") {
      if (at >= w.size()) throw ScriptError{"focus needs a name"};
      auto* control = dynamic_cast<pf::TWinControl*>(Find(w[at++]));
      // Find has already refused unknown names, so a null here means the name exists but is not a
      // TWinControl.
      if (control == nullptr) throw ScriptError{"focus: " + w[at - 1] + " is not a windowed control"};
      Expect(w, at);
      if (check_only_) return;
      control->SetFocus();
    } else if (cmd == "clipboard" && (at >= w.size() || w[at].starts_with('"') ||
                                      hooks_ == nullptr || !hooks_->command)) {
      // Other words than a string after it are a program's own clipboard command.
      if (at >= w.size()) throw ScriptError{"clipboard needs a string"};
      const std::string text = JsonText(w[at++]);
      Expect(w, at);
      if (check_only_) return;
      pf::Clipboard().SetAsText(text);
    } else if (cmd == "wait") {
      // A missing word and a word that is no number end in the same error. Integer's range limits
      // one wait to 100000 milliseconds.
      const auto ms = at < w.size() ? Integer(w[at++]) : std::nullopt;
      if (!ms || *ms < 0) throw ScriptError{"wait needs milliseconds"};
      Expect(w, at);
      if (check_only_) return;
      if (hooks_ != nullptr && hooks_->wait) {
        hooks_->wait(static_cast<uint32_t>(*ms));
      } else {
        Wait(static_cast<uint32_t>(*ms));
      }
    } else if (cmd == "menu") {
      if (at >= w.size()) throw ScriptError{"menu needs a caption or cancel"};
      const std::string& a = w[at++];
      Expect(w, at);
      if (check_only_) return;
      // An empty optional stands for cancel. It still takes a place in the queue, so the answers
      // after it stay matched to their own popups.
      answers_.push_back(a == "cancel" ? std::optional<std::string>() : JsonText(a));
    } else if (hooks_ == nullptr || !hooks_->command || !hooks_->command(w, check_only_)) {
      // The command hook is asked last, so it cannot replace a built-in command, apart from the
      // clipboard case above. Returning false tells the runner that the word is unknown.
      throw ScriptError{"unknown command " + cmd};
    }
    if (check_only_) return;
    // The next line then starts after this line's messages have been handled.
    Settle(on_display_);
  }

 private:
  // The form input acts on now.
  pf::TCustomForm* Form() const {
    // Asked anew at each use, because one event of a line may change which form is the target for
    // the next. A null answer falls back to the form the run was started with.
    if (hooks_ != nullptr && hooks_->target) {
      if (pf::TCustomForm* f = hooks_->target()) return f;
    }
    return form_;
  }
  pw::WindowId Window() { return Form()->Handle(); }

  void Expect(const std::vector<std::string>& w, size_t at) {
    if (at < w.size()) throw ScriptError{"unexpected " + w[at]};
  }

  pf::TComponent* Find(const std::string& name) {
    pf::TCustomForm* form = Form();
    // Components come before the form itself, so a component that shares the form's name wins.
    pf::TComponent* c = form->FindComponent(name);
    if (c == nullptr && pf::SameText(name, form->Name())) c = form;
    if (c == nullptr) throw ScriptError{"unknown name " + name};
    return c;
  }

  // X Y, or NAME[/K] [DX DY].
  pf::TPoint Pos(const std::vector<std::string>& w, size_t* at) {
    if (*at >= w.size()) throw ScriptError{"a position is needed"};
    // A number in first place means plain form coordinates, and a second number must follow.
    if (const auto x = Integer(w[*at])) {
      const auto y = *at + 1 < w.size() ? Integer(w[*at + 1]) : std::nullopt;
      if (!y) throw ScriptError{"a position needs X and Y"};
      *at += 2;
      return {*x, *y};
    }
    std::string name = w[(*at)++];
    int child = -1;
    // The child index counts from 0, so Panel1/2 is the third child control of Panel1.
    if (const size_t slash = name.find('/'); slash != std::string::npos) {
      const auto k = Integer(name.substr(slash + 1));
      if (!k || *k < 0) throw ScriptError{"bad child index in " + name};
      child = *k;
      name = name.substr(0, slash);
    }
    auto* control = dynamic_cast<pf::TControl*>(Find(name));
    if (control == nullptr) throw ScriptError{name + " is not a control"};
    if (child >= 0) {
      auto* parent = dynamic_cast<pf::TWinControl*>(control);
      if (parent == nullptr || child >= parent->ControlCount())
        throw ScriptError{name + " has no child control " + std::to_string(child)};
      control = parent->Controls(child);
    }
    pf::TPoint origin{control->Left(), control->Top()};
    // Positions count from the form's own corner, so the form starts at 0, 0 and its Left and Top
    // play no part.
    if (control != Form()) {
      const platform::gdi::Point o = control->FormOrigin();
      origin = {o.x, o.y};
    } else {
      origin = {0, 0};
    }
    // An offset is taken only when both words are numbers; otherwise they stay unread for the
    // caller. In wheel Grid up 3, the words up and 3 are not an offset, so the 3 is still the
    // wheel count.
    if (*at + 1 < w.size()) {
      const auto dx = Integer(w[*at]);
      const auto dy = Integer(w[*at + 1]);
      if (dx && dy) {
        *at += 2;
        return {origin.x + *dx, origin.y + *dy};
      }
    }
    // Without an offset the point is the middle: origin 10, 20 with size 80 by 25 gives 50, 32.
    return {origin.x + control->Width() / 2, origin.y + control->Height() / 2};
  }

  std::vector<uint32_t> Mods(const std::vector<std::string>& w, size_t at) {
    std::vector<uint32_t> mods;
    for (; at < w.size(); ++at) {
      if (w[at] == "shift") {
        mods.push_back(pw::kVkShift);
      } else if (w[at] == "ctrl") {
        mods.push_back(pw::kVkControl);
      } else if (w[at] == "alt") {
        mods.push_back(pw::kVkMenu);
      } else {
        throw ScriptError{"unexpected " + w[at]};
      }
    }
    return mods;
  }

  // One key event, dispatched before the next: the keyboard's state is recorded when the
  // event is made, so the messages of a held modifier must run while it is held.
  void KeyEvent(uint32_t vk, bool down) {
    pw::InputKey(Window(), vk, down);
    Settle(on_display_);
  }

  void HoldMods(const std::vector<uint32_t>& mods, bool down) {
    if (down) {
      for (uint32_t vk : mods) KeyEvent(vk, true);
    } else {
      // Released in the reverse of the order pressed, so modifiers nest: shift ctrl goes down as
      // Shift, Ctrl and up as Ctrl, Shift.
      for (auto it = mods.rbegin(); it != mods.rend(); ++it) KeyEvent(*it, false);
    }
  }

  // Sends a key press and release for each character that KeyOfChar knows, and a plain character
  // event for the rest, such as an accented letter. Events are settled after every character, and
  // Window is asked again, so the text follows a change of target.
  void Type(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      const uint32_t cp = pf::DecodeUtf8(text, &pos);
      uint32_t vk = 0;
      bool shift = false;
      // The range is tested before the cast to char, which could otherwise turn a larger code
      // point into an ASCII one: U+0141 would become A.
      bool keyed = cp < 0x7F && cp >= 0x20 && KeyOfChar(static_cast<char>(cp), &vk, &shift);
      if (cp == '\t') vk = pw::kVkTab, keyed = true;
      if (cp == '\n' || cp == '\r') vk = pw::kVkReturn, keyed = true;
      if (cp == '\b') vk = pw::kVkBack, keyed = true;
      if (keyed) {
        if (shift) KeyEvent(pw::kVkShift, true);
        KeyEvent(vk, true);
        KeyEvent(vk, false);
        if (shift) KeyEvent(pw::kVkShift, false);
      } else {
        pw::InputChar(Window(), cp);
      }
      Settle(on_display_);
    }
  }

  // On a display this runs real events for the given time. With a manual clock it moves time in
  // steps from timer to timer, so a wait of 100 with a timer every 30 advances 30, 30, 30 and then
  // 10.
  void Wait(uint32_t ms) {
    if (on_display_) {
      pw::RunEventsFor(ms);
      return;
    }
    // Each timer fires at its own deadline, in deadline order.
    uint32_t left = ms;
    for (;;) {
      const int32_t next = pw::NextTimerDelay();
      // A negative delay means no timer is waiting. A timer due exactly at the end is not cut off
      // here: it fires below, and the next round finishes.
      if (next < 0 || static_cast<uint32_t>(next) > left) {
        clock_->Advance(left);
        Settle(false);
        return;
      }
      clock_->Advance(static_cast<uint32_t>(next));
      left -= static_cast<uint32_t>(next);
      Settle(false);
      // A timer that is due again at once would keep this loop at the same moment forever, so time
      // is pushed on by 1 ms. The test for zero comes first because left is unsigned and would
      // wrap.
      if (next == 0 && pw::NextTimerDelay() == 0) {
        if (left == 0) return;
        clock_->Advance(1);
        --left;
      }
    }
  }

  // Called when a popup or sub-menu appears. It answers with input events, as a user would: a
  // click on the wanted item, or Escape.
  void AnswerPopup(const pf::PopupView& view) {
    std::optional<std::string> answer;
    if (view.depth > 0) {
      // A sub-menu takes the rest of the path that opened it.
      answer = std::move(sub_answer_);
      // Used up here, so that the rest of one path cannot answer a later sub-menu.
      sub_answer_.reset();
    } else if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    // "Style/Period": the first caption here, the rest in the sub-menu it opens.
    std::optional<std::string> rest;
    // Style/Period/Short looks for Style here and leaves Period/Short, which the sub-menu splits
    // again in the same way.
    if (answer) {
      const size_t slash = answer->find('/');
      if (slash != std::string::npos) {
        rest = answer->substr(slash + 1);
        answer->resize(slash);
      }
    }
    // Case and hotkey marks are ignored on both sides, so open finds &Open. The loop below also
    // tests answer itself, or an empty wanted text could match an item without a caption.
    const std::string wanted = answer ? pf::AnsiUpperCase(pf::StripHotkey(*answer)) : "";
    for (size_t i = 0; answer && i < view.items.size(); ++i) {
      pf::TMenuItem* item = view.items[i];
      if (pf::AnsiUpperCase(pf::StripHotkey(item->Caption())) != wanted) continue;
      // A disabled item or a line cannot be chosen: the menu goes as with no answer.
      if (!item->Enabled() || item->IsLine()) break;
      // Set before the click, since the click may open the sub-menu that reads it. Assigning an
      // empty rest also drops what an earlier path left behind.
      sub_answer_ = rest;
      const pf::TRect r = view.rects[i];
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      pw::InputMouseMove(view.window, x, y);
      pw::InputMouseButton(view.window, 1, true, x, y);
      pw::InputMouseButton(view.window, 1, false, x, y);
      return;
    }
    // No answer waiting, cancel, or no such item to choose: the menu is dismissed.
    pw::InputKey(Window(), pw::kVkEscape, true);
    pw::InputKey(Window(), pw::kVkEscape, false);
  }

  // Writes one line of JSON per closed popup: every item with its caption and enabled state, then
  // the chosen caption, or null if nothing was chosen. With popup_paths set, captions become full
  // paths and the checked state is added.
  void PrintPopup(const pf::PopupView& view, pf::TMenuItem* chosen) {
    const bool paths = hooks_ != nullptr && hooks_->popup_paths;
    out_ << "{\"popup\": [";
    bool first = true;
    // With paths, the visible items of every sub-menu follow their parent item.
    const std::function<void(pf::TMenuItem*)> print = [&](pf::TMenuItem* item) {
      out_ << (first ? "" : ", ") << "[" << Json(paths ? MenuPath(item) : item->Caption())
           << ", " << (item->Enabled() ? "true" : "false");
      if (paths) out_ << ", " << (item->Checked() ? "true" : "false");
      out_ << "]";
      first = false;
      for (int k = 0; paths && k < item->Count(); ++k)
        if (item->Items(k)->Visible()) print(item->Items(k));
    };
    for (pf::TMenuItem* item : view.items) print(item);
    out_ << "], \"chosen\": "
         << (chosen ? Json(paths ? MenuPath(chosen) : chosen->Caption()) : std::string("null"))
         << "}\n";
  }

  // The captions from the top menu down to item, joined by "/".
  static std::string MenuPath(pf::TMenuItem* item) {
    // The topmost item, which has no parent, is left out of the path. Captions keep their hotkey
    // marks here, unlike in the matching of answers.
    std::string path = item->Caption();
    for (pf::TMenuItem* p = item->Parent(); p != nullptr && p->Parent() != nullptr;
         p = p->Parent()) {
      path = p->Caption() + "/" + path;
    }
    return path;
  }

  pf::TCustomForm* form_;
  bool on_display_;
  std::ostream& out_;
  // One entry for each top-level popup still to come, in script order.
  std::deque<std::optional<std::string>> answers_;
  // The part of a menu path that the next sub-menu is to answer.
  std::optional<std::string> sub_answer_;
  // Null on a display and during a check. Wait uses it only when on_display_ is false.
  platform::base::ManualClock* clock_;
  const ScriptHooks* hooks_;
  bool check_only_;
};

}  // namespace

// Handling one message may bring others, so rounds repeat until one finds nothing to do. The limit
// of 1000 stops rounds that keep feeding each other, and the caller is not told when it is
// reached.
void Settle(bool on_display) {
  for (int round = 0; round < 1000; ++round) {
    bool any = false;
    if (on_display) {
      while (pw::PumpEvents(false)) any = true;
    }
    while (pf::Application().ProcessMessage()) any = true;
    if (!any) return;
  }
}

namespace {

// One run through a script's lines. A command's work may take the lines after its own
// (RunFollowingLine), so the place in the text is the run's, not the loop's.
struct ScriptRun {
  Runner& runner;
  std::istringstream lines;
  const ScriptHooks* hooks;
  bool check_only;
  // Counts blank and comment lines too, so the number in an error matches the text.
  int number = 0;
  bool ended = false;  // the text ran out or `stop` asked to end
  std::optional<std::string> error;

  // Runs the next line that holds words; false when there is none left to run.
  bool Next() {
    std::string line;
    while (!ended && !error && std::getline(lines, line)) {
      ++number;
      // Kept apart from number, which moves on if this line's command runs the lines after it. An
      // error in this line must still carry its own number.
      const int at = number;
      try {
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (!check_only && hooks != nullptr && hooks->stop && hooks->stop()) {
          ended = true;
          return false;
        }
        if (!check_only && hooks != nullptr && hooks->before) hooks->before(at, words);
        runner.Line(words);
      } catch (const ScriptError& e) {
        // The first error stays. A following line run by this command may have failed already, and
        // this exception may be just its result.
        if (!error) error = std::to_string(at) + ": " + e.why;
      } catch (const std::exception& e) {
        if (!error) error = std::to_string(at) + ": " + e.what();
      }
      // Looked at again after the line, since a nested Next may have failed or reached the end in
      // the meantime.
      return !error && !ended;
    }
    ended = true;
    return false;
  }
};

// The run whose command is working now, for RunFollowingLine and RunInputLine.
thread_local ScriptRun* current_run = nullptr;

bool RunLines(const std::string& text, pf::TCustomForm* form, platform::base::ManualClock* clock,
              std::ostream& out, std::string* error, const ScriptHooks* hooks, bool check_only) {
  Runner runner(form, clock, out, hooks, check_only);
  ScriptRun run{runner, std::istringstream(text), hooks, check_only, 0, false, std::nullopt};
  // A hook may start a whole script inside another, so the outer run is kept and put back
  // afterwards. Next turns script errors and standard exceptions into run.error, so they do not
  // skip the restore.
  ScriptRun* const outer = std::exchange(current_run, &run);
  while (run.Next()) {
  }
  current_run = outer;
  if (!run.error) return true;
  *error = *run.error;
  return false;
}

}  // namespace

// Returns false when no line was left or when the line failed. A failure is stored in the run, so
// the script ends once the calling command returns.
bool RunFollowingLine() {
  if (current_run == nullptr) throw std::logic_error("RunFollowingLine outside a script's run");
  return current_run->Next();
}

// Runs the given words at once, without taking a line from the text. A bad word reaches the caller
// as an exception; if the caller lets it go, Next reports it under the line being worked on.
void RunInputLine(const std::vector<std::string>& words) {
  if (current_run == nullptr) throw std::logic_error("RunInputLine outside a script's run");
  if (words.empty()) throw std::invalid_argument("an empty line");
  try {
    current_run->runner.Line(words);
  } catch (const ScriptError& e) {
    throw std::invalid_argument(e.why);
  }
}

bool RunScript(const std::string& text, pf::TCustomForm* form,
               platform::base::ManualClock* clock, std::ostream& out, std::string* error,
               const ScriptHooks* hooks) {
  return RunLines(text, form, clock, out, error, hooks, false);
}

bool CheckScript(const std::string& text, pf::TCustomForm* form, std::string* error,
                 const ScriptHooks* hooks) {
  // The form is still needed for a check, because names are looked up in it. Nothing is printed,
  // and the null clock is never used, as each built-in command returns before it acts.
  std::ostringstream unused;
  return RunLines(text, form, nullptr, unused, error, hooks, true);
}

// Accepts WIDTHxHEIGHT with both sides from 1 to 4096. Each number must use up its whole part: in
// 640x480x2, stoi stops after 480 and the text is refused. Empty or huge numbers make stoi throw,
// which also gives false. *w and *h may have been written even then.
bool ParseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  try {
    size_t used = 0;
    *w = std::stoi(text.substr(0, x), &used);
    if (used != x) return false;
    const std::string rest = text.substr(x + 1);
    *h = std::stoi(rest, &used);
    if (used != rest.size()) return false;
  } catch (const std::exception&) {
    return false;
  }
  return *w >= 1 && *w <= 4096 && *h >= 1 && *h <= 4096;
}

bool ParseSeconds(const std::string& text, double* seconds) {
  return plenar::tools::ParseDouble(text, 0, 3600, seconds);
}

std::string ReadTextFile(const std::string& path) {
  std::string text, error;
  if (!platform::base::ReadInputText(path, &text, &error)) throw std::runtime_error(error);
  return text;
}

// Gives command hooks the same reading of string words as the built-in commands, with an exception
// type they can catch.
std::string ScriptString(const std::string& word) {
  try {
    return JsonText(word);
  } catch (const ScriptError& e) {
    throw std::invalid_argument(e.why);
  }
}

// Returns a fragment that begins with a comma, to be put inside an existing JSON object. Controls
// that are not windowed report focused as false and have no children list.
std::string FrameworkFields(pf::TControl* control, pf::TComponent* form) {
  std::string s = std::string(",\"visible\":") + (control->Visible() ? "true" : "false") +
                  ",\"enabled\":" + (control->Enabled() ? "true" : "false");
  auto* w = dynamic_cast<pf::TWinControl*>(control);
  s += std::string(",\"focused\":") + (w != nullptr && w->Focused() ? "true" : "false");
  if (w == nullptr) return s;
  std::string children;
  for (int i = 0; i < w->ControlCount(); ++i) {
    pf::TControl* c = w->Controls(i);
    // Only children without a name are listed. A named child is passed over together with
    // everything inside it.
    if (!c->Name().empty()) continue;
    std::string line = DescribeComponent(c, form);
    // Inserts before the last character, the object's closing brace, so the child's own fields and
    // its nested children end up inside its object.
    line.insert(line.size() - 1, FrameworkFields(c, form));
    children += (children.empty() ? "" : ",") + line;
  }
  if (!children.empty()) s += ",\"children\":[" + children + "]";
  return s;
}

}  // namespace formdraw
