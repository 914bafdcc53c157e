// formdraw's scripted input: one command a line, run against a shown form. Headless, the
// input goes through the window layer's scripted input and time is a manual clock that
// only `wait` moves on; with a display, the input reaches GTK as its own events and
// `wait` runs the loop for real time.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/controls.h"

namespace formdraw {

namespace pf = platform::forms;

// Runs the script's lines in order; false with *error ("LINE: why") at the first line
// that names an unknown command, component or key, or cannot be read. Popup answers are
// printed to out as they happen. clock is the headless run's manual clock (null: the
// form is on the display).
//
// A program may add to the language through hooks: `wait` then runs its own loop for the
// milliseconds, `command` is offered each line whose command the language does not know
// (its words, a quoted word kept with its quotes; false: unknown too; a std::exception
// names what is wrong; with check_only it only checks), `stop`, asked before each
// line, ends the script early when true, and `before` hears of each line about to run.
struct ScriptHooks {
  std::function<void(uint32_t ms)> wait;
  std::function<bool(const std::vector<std::string>& words, bool check_only)> command;
  std::function<bool()> stop;
  // Told each line's number (from 1) and words before it runs; not when only checking.
  std::function<void(int line, const std::vector<std::string>& words)> before;
  // Popup lines name each item by its path of captions from the top menu, joined by "/",
  // and add whether it is checked: [PATH, ENABLED, CHECKED]; "chosen" is a path too.
  bool popup_paths = false;
  // The form that input lines and their names act on now (another form the program shows,
  // a dialog); null or unset: the script's form. Asked when checking too.
  std::function<pf::TCustomForm*()> target;
};
bool RunScript(const std::string& text, pf::TCustomForm* form,
               platform::base::ManualClock* clock, std::ostream& out, std::string* error,
               const ScriptHooks* hooks = nullptr);

// Reads every line as RunScript would, names and all, and runs none: false with *error
// ("LINE: why") at the first that RunScript would refuse.
bool CheckScript(const std::string& text, pf::TCustomForm* form, std::string* error,
                 const ScriptHooks* hooks = nullptr);

// The text of a quoted word (a JSON string); throws std::invalid_argument when it is not
// one.
std::string ScriptString(const std::string& word);

// From a command's work while RunScript runs (each step of a modal loop the command
// opened, say): runs the line after the last one run, as RunScript would, and returns
// false at the end of the script, once `stop` asked to end, or when the line failed, in
// which case its error ends the run when the command returns.
bool RunFollowingLine();

// From a command's work while RunScript or CheckScript runs: runs (or checks) words as a
// line of the language now, on the form input acts on; throws std::invalid_argument for
// a line the language refuses.
void RunInputLine(const std::vector<std::string>& words);

// "WxH" with both sides 1 to 4096 into *w and *h; false otherwise.
bool ParseSize(const std::string& text, int* w, int* h);

// "--seconds" of a shown window: 0 to 3600, a point before any fraction under every
// locale, into *seconds; false otherwise.
bool ParseSeconds(const std::string& text, double* seconds);

// The whole file ("-": standard input), read as every input is (platform/base/file_bytes.h);
// throws std::runtime_error with the reason when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Dispatches until nothing is waiting or due (and, on a display, GTK is idle).
void Settle(bool shown_on_display);

// The fields the framework adds to a control's --print line (a leading comma each):
// visible, enabled, focused, mouse_above where known, and unnamed child controls.
std::string FrameworkFields(pf::TControl* control, pf::TComponent* form);

}  // namespace formdraw
