// The window system behind this copy of the layer: memory (the default: windows are
// tables and pictures, input and notices are scripted) or GTK 3 (top-level windows, or
// windows embedded in another program's XEmbed socket, painted through Cairo from their
// pictures). The choice is made once, on the thread that becomes the UI thread, before
// the first window. Under GTK that thread runs the GLib main loop; a source of ours in it
// dispatches the posted queue, WM_PAINT and due timers in the queue's order, and GDK's
// pointer, key, focus and size events arrive as window messages.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/window/window_system.h"

struct KvxVirtualParent;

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
// Shows a top-level window as a dialog that draws itself: without caption or border, and
// modal (memory: nothing changes). False for a dead window or, under GTK, a child.
bool MakeDialogWindow(WindowId window);
// Keeps a top-level window above the other windows (GTK: keep-above, which the window
// manager honours) or lets it go back among them; both backends record it. False for a
// dead window or, under GTK, one that is not a top-level window.
bool SetWindowTopmost(WindowId window, bool topmost);
// Whether the window was made topmost (false once it dies).
bool IsWindowTopmost(WindowId window);
// A window whose client area is shown inside the XEmbed socket with this X11 id (GTK),
// or recorded with it (memory). 0 when the size is negative.
WindowId CreateEmbeddedWindow(uint64_t parent_socket, int32_t width, int32_t height);
// A plain X11 window as a parent (GTK): the host offers one of its windows' client area
// (OfferNativeParent marks it and gives its X11 id, 0 without GTK); a control's window
// in it is a GtkPlug realised inside that window at (x, y), which we map and move
// ourselves, as no XEmbed socket does it. CreateWindowInParent picks this for a marked
// window.
uint64_t OfferNativeParent(WindowId window);
// The X11 property (CARDINAL 1) that marks an offered window; a host whose window is not
// one of ours sets it itself.
inline constexpr char kPlainParentProperty[] = "_KVX_PLAIN_PARENT";
bool IsPlainNativeParent(uint64_t xid);
WindowId CreatePlainChildWindow(uint64_t parent, int32_t x, int32_t y, int32_t width,
                                int32_t height);
// Places it at (x, y) of its parent with the size; false for another window.
bool PlacePlainChildWindow(WindowId window, int32_t x, int32_t y, int32_t width,
                           int32_t height);
// The socket or plain parent a window lives in (0: a top-level window or a dead one).
uint64_t GetNativeParent(WindowId window);
// The X11 property (CARDINAL 1) on our X11 window in a native parent while a view laid
// over the window has a picture on its way to the screen (a web page not drawn yet): a
// host that reads its screen back waits until it goes.
inline constexpr char kDrawingProperty[] = "_KVX_DRAWING";
// Sets or takes away that mark for the window (a child window marks its top-level
// ancestor). GTK; memory: nothing, true. False for a dead window.
bool MarkDrawing(WindowId window, bool drawing);

// Under GTK, where a view of another toolkit (a web page) can be laid over a window's
// client area: the GtkOverlay holding it, as an opaque pointer, and the client area's
// offset in that overlay. Null under the memory backend or for a dead window.
void* GetGtkOverlay(WindowId window, int32_t* x, int32_t* y);

// Serves this copy's queue from the calling thread's default GLib main context under the
// memory backend too: a source there dispatches posted window messages, WM_PAINT and due
// timers, as GTK's does, so that one GLib loop runs every copy of this layer in the
// process (a host and the controls it loaded). The calling thread becomes the UI thread.
// True when the queue is served that way (GTK always is); idempotent.
bool AttachMainContext();

// The kinds of native parent a host hands a control: nothing, an XEmbed socket's X11 id,
// or a virtual parent made through this copy's virtual-parent table.
enum class ParentKind { kNone, kSocket, kVirtual };
ParentKind NativeParentKind(uint64_t parent);
// The control's window in a native parent; the parent's kind picks the backend. In a
// virtual parent: a window of the memory backend at (x, y) of the parent, served from the
// GLib main context. In a socket: the GTK backend is selected (0 when no display can be
// opened) and the window embedded. 0 for no parent or a negative size.
WindowId CreateWindowInParent(uint64_t parent, int32_t x, int32_t y, int32_t width,
                              int32_t height);
// Places a window made by CreateWindowInParent at (x, y) of its parent with the size. An
// embedded window fills its socket, which its host places: only the size applies. False
// for another window.
bool PlaceInParent(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height);
// The control side of a native parent. A post addressed to a virtual parent goes to its
// host at the next dispatch of the table; false for a socket or another X11 window.
bool PostToNativeParent(uint64_t parent, uint32_t message, uint64_t wparam, int64_t lparam);
// Gives the key focus to the native parent: our window holding it loses it (WM_KILLFOCUS),
// then a virtual parent's host is told; an X11 window gets the input focus (GTK). False for
// no parent or one that is gone.
bool FocusNativeParent(uint64_t parent);
// The child windows made in a window (CreateChildWindow), in creation order; the dead ones
// left out.
std::vector<WindowId> ChildWindows(WindowId window);
// This copy's virtual-parent table (virtual_parent.h), for the library that exports it;
// null for a version it does not provide.
const KvxVirtualParent* GetVirtualParentTable(uint32_t version);
// What the table's run_property_frame calls, over the parent's area: the library that
// serves property pages installs it (none: the member answers -1).
using PropertyFrameRunner = std::function<int32_t(WindowId owner, void* object, void* page)>;
void SetPropertyFrameRunner(PropertyFrameRunner runner);

// Lets the pointer pass through the window to what lies below it (GTK): a picture laid on
// its parent that must not take the parent's clicks. The memory backend still hands the
// window its scripted input. False for a dead window.
bool SetInputTransparent(WindowId window, bool transparent);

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
