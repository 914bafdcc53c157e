// Runs what the window system has queued (timers due on the manual clock, posted
// messages) until nothing is left, for tests of controls on a shown form.
#pragma once

#include "platform/window/messages.h"

namespace brindle::testing {

inline void PumpMessages() {
  namespace win = platform::window;
  win::Message m;
  while (win::PeekMessage(&m, 0, 0, 0, win::kPmRemove)) win::DispatchMessage(m);
}

}  // namespace brindle::testing
