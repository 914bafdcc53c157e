// The window system behind this copy of the layer: memory (the default: windows are
// tables and pictures, input and notices are scripted) or GTK 3 (top-level windows, or
// windows embedded in another program's XEmbed socket, painted through Cairo from their
// pictures). The choice is made once, on the thread that becomes the UI thread, before
// the first window. Under GTK that thread runs the GLib main loop; a source of ours in it
// dispatches the posted queue, WM_PAINT and due timers in the queue's order, and GDK's
// pointer, key, focus and size events arrive as window messages.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

enum class Backend { kMemory, kGtk };

// Makes the backend this copy's window system. kGtk answers false when no display can be
// opened (the layer stays in memory). Choosing kMemory again leaves GTK untouched once it
// runs. GTK brings the display's clipboard as the clipboard service (UI thread only).
bool SelectBackend(Backend backend);
Backend CurrentBackend();

// Windows the backend shows (CreateWindow's windows stay in the tables only; a form
// composes its controls itself). A top-level window's client area lies at (x, y) on
// screen; a child window's client area at (x, y) of its parent's; 0 when the size is
// negative or the parent is dead.
WindowId CreateTopLevelWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                              const char* title);
WindowId CreateChildWindow(WindowId parent, int32_t x, int32_t y, int32_t width,
                           int32_t height);
// A window whose client area is shown inside the XEmbed socket with this X11 id (GTK),
// or recorded with it (memory). 0 when the size is negative.
WindowId CreateEmbeddedWindow(uint64_t parent_socket, int32_t width, int32_t height);
// The socket a window lives in (0: a top-level window or a dead one).
uint64_t GetNativeParent(WindowId window);

// One turn of the backend's loop (UI thread): under GTK one iteration of the GLib main
// context, waiting for something to happen when may_block; whether anything was handled.
// Memory: nothing, false. Thread messages (window 0, WM_QUIT) are left in the queue for
// the caller's PeekMessage.
bool PumpEvents(bool may_block);

// Runs the loop for ms milliseconds of real time (UI thread, GTK); memory: returns at once.
void RunEventsFor(uint32_t ms);

// Whether the window's picture as it stands is on screen: mapped and drawn since its
// last change (memory: always, for a live window).
bool IsPresented(WindowId window);
// The client area as the screen shows it, 0x00RRGGBB row by row (memory: the picture);
// empty for a dead or unmapped window.
std::vector<uint32_t> ReadBackWindow(WindowId window);

}  // namespace platform::window
