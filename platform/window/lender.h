// Lending a window to another process (the engine server) over a Unix stream connection
// (messages in lend_protocol.h). The lending side keeps the window: it tells the borrower
// the window's size, place, the screen and the pointer, hands it a shared framebuffer
// (a new memfd on every resize), and shows the rectangles the borrower presents. The
// borrower's posts and sends to the window arrive as WM_COPYDATA records (messages.h's
// kWmCopyData). Capture and the cursor's look stay with the lender.
//
// Presents are merged into one dirty rectangle until the window's UI thread copies it
// (one queued message however many came); a present of an older framebuffer generation is
// dropped (it was drawn before a resize); the rectangle is clipped to the framebuffer and
// to the window. A message for another window, a present of a generation not yet handed
// out, or any malformed message closes the connection. Forwarded records wait in the
// lender, charged, until the window's thread hands them on, one a turn of its loop (one
// message queued for them however many wait), and stay charged until the window's
// procedure has returned; a record of a message below WM_USER (the window system's own,
// WM_COPYDATA among them) is dropped and logged. A pointer move is honoured only while
// the lent window holds the capture, and kept inside its client area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/window/window_system.h"

namespace platform::window {

// What a borrower may cost the lender before the lending ends (as a failed write does).
struct LendLimits {
  // A write that cannot finish within this (a hung or stopped borrower stopped reading).
  uint32_t send_timeout_ms = 10000;
  // Forwarded records read but not yet handed to the window or still being handled by it,
  // in bytes (each record is charged 64 bytes more, so that empty ones count too). At
  // least one largest record.
  size_t max_undelivered_bytes = 2 * size_t{64} * 1024 * 1024;
};

// Lends the window over the connected stream socket fd, which the lender owns from now
// on (closed on every failure too). UI thread of the window. Sends the window's state and
// its first framebuffer, sealed against resizing. on_end runs once on the UI thread when
// the connection ends for any reason other than EndLending (the borrower closed it, a
// write failed or passed its time-out, a malformed message came, the forwarded records
// passed their cap). False for a dead window, one already lent, or a failed first send.
bool LendWindow(WindowId window, int fd, std::function<void()> on_end = {},
                LendLimits limits = {});

// Tells the borrower what changed since the last call: the window's size and place (with a
// new framebuffer when the size changed), the screen, the pointer's position. UI thread,
// after WM_SIZE, WM_MOVE and mouse moves. A window that died ends the lending (as
// EndLending). False when the window is not lent (any more).
bool SyncLentWindow(WindowId window);

// Tells the borrower the window is gone, closes the connection and frees the framebuffer.
// UI thread. on_end does not run. False when the window was not lent.
bool EndLending(WindowId window);

// The part of the client area the shared framebuffer covers (what the window's region
// leaves seen, or the whole client area). UI thread. False when the window is not lent.
bool GetLentFramebufferPart(WindowId window, Rect* out);

// Whether the window is lent over a connection that is still open.
bool IsWindowLent(WindowId window);

}  // namespace platform::window
