// The pixels the controls of this process show, all of them together, are bounded: a
// page of many or of huge OBJECTs makes its players draw, and keep surfaces and window
// pictures for, no more than kShownPixels, in process or in their engine servers (a
// player draws only what its window's region leaves seen). While the controls ask for no
// more than that in all, each shows what it asks for; beyond it the bound is shared out
// evenly, no control getting more than it asked for and what one leaves going to the
// others. What is granted never passes the bound: a control that comes gets what the
// others leave free now, and a control whose share should change because another came,
// changed or went is told on its window (kMsgShownPixels) and asks again, shrinking at
// once or growing into what has been freed.
#pragma once

#include <cstdint>

#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace plenar {

// A little more than four screens of 3840 x 2160 show.
inline constexpr int64_t kShownPixels = int64_t{1} << 25;

// Posted to a control's window when its share changed (no parameters).
inline constexpr uint32_t kMsgShownPixels = platform::window::kWmUser + 1137;  // 2161

// Records that the control (any key unique to it) would show `wanted` pixels on `window`
// and returns how many it may show now. Any thread.
int64_t AskShownPixels(const void* control, platform::window::WindowId window, int64_t wanted);

// The control shows nothing any more; its share goes to the others.
void LeaveShownPixels(const void* control);

// The part of `seen` (a rectangle of the window) that fits `pixels`: its first rows.
platform::window::Rect FitPixels(const platform::window::Rect& seen, int64_t pixels);

}  // namespace plenar
