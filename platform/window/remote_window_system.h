// The borrowing side of a lent window (lender.h): this process's window system becomes a
// remote backend on the connection. The lent window appears here as a mirror, a window of
// the memory tables whose client size and place, the screen and the pointer follow the
// lender's; what is drawn into the mirror is copied into the lender's shared framebuffer
// and presented. Posts and sends to the mirror leave as forwarded records (lend_protocol.h's
// EncodeRecord) and return at once, a send answering 1: this side never waits on a lender
// that may be waiting on it. SetCursorPos moves the lender's pointer; display changes,
// suspend and resume arrive as notices (notices.h).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window/window_system.h"

namespace platform::window {

// Starts serving the connected stream socket fd (owned from now on, closed on failure
// too). on_end runs once, on the connection's reader thread, when the connection ends; it
// must not call EndRemoteWindowSystem. False when a remote backend already runs in this
// process. Call it after any SelectBackend or AttachMainContext: the remote backend
// wraps the one installed before it.
bool UseRemoteWindowSystem(int fd, std::function<void()> on_end = {});

// The mirror of the lender's window lent_id, waiting up to timeout_ms for the lender's
// first state. 0 for another id, no state in time, or a connection that ended.
WindowId WaitForLentWindow(uint32_t lent_id, uint32_t timeout_ms);

// Posts and sends of this message to the mirror stay in this process: the handler gets
// them, in order, on the connection's writer thread (no lock of this layer held). An
// empty handler forwards the message again.
void KeepMessageInProcess(uint32_t message,
                          std::function<void(uint64_t wparam, int64_t lparam)> handler);

// Closes the connection, waits for its threads and gives the window system back to the
// backend it had. Forwards still queued are dropped.
void EndRemoteWindowSystem();

}  // namespace platform::window
