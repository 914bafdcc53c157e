// formdraw's scripted input: one command a line, run against a shown form. Headless, the
// input goes through the window layer's scripted input and time is a manual clock that
// only `wait` moves on; with a display, the input reaches GTK as its own events and
// `wait` runs the loop for real time.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/base/clock.h"
#include "platform/forms/controls.h"

namespace formdraw {

namespace pf = platform::forms;

// Runs the script's lines in order; false with *error ("LINE: why") at the first line
// that names an unknown command, component or key, or cannot be read. Popup answers are
// printed to out as they happen. clock is the headless run's manual clock (null: the
// form is on the display).
bool RunScript(const std::string& text, pf::TCustomForm* form,
               platform::base::ManualClock* clock, std::ostream& out, std::string* error);

// Dispatches until nothing is waiting or due (and, on a display, GTK is idle).
void Settle(bool shown_on_display);

// The fields the framework adds to a control's --print line (a leading comma each):
// visible, enabled, focused, mouse_above where known, and unnamed child controls.
std::string FrameworkFields(pf::TControl* control, pf::TComponent* form);

}  // namespace formdraw
