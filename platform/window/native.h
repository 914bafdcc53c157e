// What the window system's tables tell a native backend, when one is selected (internal
// to this layer). Without one, the tables are the whole window system.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/window/common_dialogs.h"
#include "platform/window/cursors.h"
#include "platform/window/dialogs.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/printing.h"
#include "platform/window/window_system.h"

namespace platform::window::native {

class Hooks {
 public:
  virtual ~Hooks() = default;
  // On the UI thread, after the tables changed.
  virtual void Destroyed(WindowId window) = 0;
  virtual void Resized(WindowId window, int32_t width, int32_t height) = 0;
  virtual void Moved(WindowId window, int32_t x, int32_t y) = 0;
  virtual void Shown(WindowId window, bool show) {}
  // Any thread, and never waiting: the picture changed inside rect; a message was
  // posted; the cursor or its visibility changed; the cursor should move on screen.
  virtual void Changed(WindowId window, const Rect& rect) = 0;
  virtual void Wake() = 0;
  virtual void CursorChanged() = 0;
  virtual void WarpCursor(int32_t x, int32_t y) = 0;
  // Any thread, never waiting: the capture went to the window (0: released); a backend
  // with a real pointer grabs it for that window.
  virtual void CaptureChanged(WindowId window) {}
  // UI thread: shows the dialog modally and fills the result; false when the backend shows
  // no dialogs.
  virtual bool RunDialog(WindowId owner, const DialogTemplate& dialog, DialogResult* result) {
    return false;
  }
  // UI thread: shows the open-file dialog modally; *chosen stays empty when cancelled.
  // False when the backend shows no dialogs.
  virtual bool RunFileDialog(WindowId owner, const OpenFileRequest& request,
                             std::optional<std::string>* chosen, bool save = false) {
    return false;
  }
  // UI thread: shows a common dialog modally and fills the answer (ok false when
  // cancelled); false when the backend shows no dialogs.
  virtual bool RunCommonDialog(const CommonDialogRequest& request, CommonDialogAnswer* answer) {
    return false;
  }
  // UI thread: the backend's printers and the index of its default (-1: none); false when
  // the backend has no printers of its own (the memory service's then serve).
  virtual bool Printers(std::vector<std::string>* names, int32_t* default_index) {
    return false;
  }
  // UI thread: prints the document, setting *ok and, on failure, *error; false when the
  // backend does not print (the memory service takes the document).
  virtual bool Print(const PrintDocument& document, bool* ok, std::string* error) {
    return false;
  }
  // UI thread: shows a dialog with a procedure modally until it ends (the procedure has
  // had WM_INITDIALOG); false when the backend shows no dialogs.
  virtual bool RunProcDialog(Dialog& dialog) { return false; }
  // UI thread: the window's region changed (null: none).
  virtual void RegionChanged(WindowId window, const Rect* region) {}
  // UI thread: shows the popup menu at (x, y) on screen, placed by the kTpm* alignment
  // flags, and waits until it closes; the chosen item's id, 0 for none. False when the
  // backend shows no menus.
  virtual bool RunMenu(WindowId owner, const PopupMenu& menu, uint32_t flags, int32_t x,
                       int32_t y, uint32_t* chosen) {
    return false;
  }
  // Any thread, never waiting: a post or send to a window whose owner lives in another
  // process goes there instead of into the queue. True when the backend took it (the
  // caller returns at once, a send answering 1).
  virtual bool Forward(const Message& message) { return false; }
};

// Null while the memory backend serves alone.
Hooks* Current();

// A process-wide handler that a host or test installs in place of the user (dialog and
// menu responders), swapped and read under a lock.
template <class Handler>
class Installed {
 public:
  Handler Swap(Handler handler) {
    std::lock_guard lock(mutex_);
    std::swap(handler_, handler);
    return handler;
  }
  Handler Get() {
    std::lock_guard lock(mutex_);
    return handler_;
  }

 private:
  std::mutex mutex_;
  Handler handler_;
};

// As a modal dialog or menu comes up, the window that holds the mouse gets WM_CANCELMODE
// and loses the capture. UI thread.
void CancelCaptureForModal();
void Install(Hooks* hooks);

// The cursor state that a backend shows: the current cursor's image, and whether the show
// counter lets it show.
CursorImage ShownCursor(bool* visible);
// Records where the pointer is, as the backend saw it, without moving it.
void RecordCursorPos(int32_t x, int32_t y);
// The screen's size in pixels (1024 x 768 until a backend says otherwise).
void SetScreenSize(int32_t width, int32_t height);

}  // namespace platform::window::native

namespace platform::window {
// Scripted input as GDK events (gtk_backend.cpp): button 0 moves (notches != 0 turns the
// wheel).
bool GtkInputMouse(WindowId window, int button, bool down, int32_t x, int32_t y,
                   int32_t notches);
bool GtkInputKey(WindowId window, uint32_t virtual_key, bool down);
// Resizes a top-level window's toplevel as its user would, through GTK alone (the window
// tables hear of it as of any resize the user makes); false for a window without one.
bool GtkResizeTopLevel(WindowId window, int32_t width, int32_t height);
// Gives the X11 window the input focus (GTK only); false without GTK or for a window that
// is gone.
bool FocusForeignWindow(uint64_t xid);
}  // namespace platform::window

namespace platform::window::native {

}  // namespace platform::window::native
