// The backend choice, and the GTK 3 window system: native widgets over the tables'
// windows, a GLib source that runs our queue, and GDK's events turned into messages.
#include "platform/window/backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/window/common_dialogs.h"
#include "platform/window/cursors.h"
#include "platform/window/gtk_dialogs.h"
#include "platform/window/gtk_printing.h"
#include "platform/window/dialogs.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/notices.h"

// Last: X11's headers define macros that would clash with names above.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/Xatom.h>

namespace platform::window {
namespace {

std::atomic<native::Hooks*> installed{nullptr};

int64_t PointParam(int32_t x, int32_t y) {
  return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                              static_cast<uint16_t>(x));
}

// GDK's key values as virtual keys; 0 for keys without one.
uint32_t VirtualKeyOf(guint keyval) {
  const guint upper = gdk_keyval_to_upper(keyval);
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return kVkA + (upper - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return kVk0 + (keyval - GDK_KEY_0);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return kVkNumpad0 + (keyval - GDK_KEY_KP_0);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return kVkF1 + (keyval - GDK_KEY_F1);
  static const std::map<guint, uint32_t> table = {
      {GDK_KEY_BackSpace, kVkBack},     {GDK_KEY_Tab, kVkTab},
      {GDK_KEY_Return, kVkReturn},      {GDK_KEY_KP_Enter, kVkReturn},
      {GDK_KEY_Shift_L, kVkShift},      {GDK_KEY_Shift_R, kVkShift},
      {GDK_KEY_Control_L, kVkControl},  {GDK_KEY_Control_R, kVkControl},
      {GDK_KEY_Alt_L, kVkMenu},         {GDK_KEY_Alt_R, kVkMenu},
      {GDK_KEY_Caps_Lock, kVkCapital},  {GDK_KEY_Escape, kVkEscape},
      {GDK_KEY_space, kVkSpace},        {GDK_KEY_Page_Up, kVkPrior},
      {GDK_KEY_Page_Down, kVkNext},     {GDK_KEY_End, kVkEnd},
      {GDK_KEY_Home, kVkHome},          {GDK_KEY_Left, kVkLeft},
      {GDK_KEY_Up, kVkUp},              {GDK_KEY_Right, kVkRight},
      {GDK_KEY_Down, kVkDown},          {GDK_KEY_Insert, kVkInsert},
      {GDK_KEY_Delete, kVkDelete},      {GDK_KEY_KP_Multiply, kVkMultiply},
      {GDK_KEY_KP_Add, kVkAdd},         {GDK_KEY_KP_Subtract, kVkSubtract},
      {GDK_KEY_KP_Decimal, kVkDecimal}, {GDK_KEY_KP_Divide, kVkDivide},
      {GDK_KEY_Num_Lock, kVkNumLock},   {GDK_KEY_semicolon, kVkOemSemicolon},
      {GDK_KEY_colon, kVkOemSemicolon}, {GDK_KEY_equal, kVkOemPlus},
      {GDK_KEY_plus, kVkOemPlus},       {GDK_KEY_comma, kVkOemComma},
      {GDK_KEY_less, kVkOemComma},      {GDK_KEY_minus, kVkOemMinus},
      {GDK_KEY_underscore, kVkOemMinus}, {GDK_KEY_period, kVkOemPeriod},
      {GDK_KEY_greater, kVkOemPeriod},  {GDK_KEY_slash, kVkOemSlash},
      {GDK_KEY_question, kVkOemSlash},  {GDK_KEY_grave, kVkOemBacktick},
      {GDK_KEY_asciitilde, kVkOemBacktick}, {GDK_KEY_bracketleft, kVkOemOpenBracket},
      {GDK_KEY_braceleft, kVkOemOpenBracket}, {GDK_KEY_backslash, kVkOemBackslash},
      {GDK_KEY_bar, kVkOemBackslash},   {GDK_KEY_bracketright, kVkOemCloseBracket},
      {GDK_KEY_braceright, kVkOemCloseBracket}, {GDK_KEY_apostrophe, kVkOemQuote},
      {GDK_KEY_quotedbl, kVkOemQuote},
  };
  const auto it = table.find(keyval);
  return it == table.end() ? 0 : it->second;
}

uint64_t MouseBits(guint state) {
  uint64_t bits = 0;
  if (state & GDK_BUTTON1_MASK) bits |= kMkLButton;
  if (state & GDK_BUTTON3_MASK) bits |= kMkRButton;
  if (state & GDK_BUTTON2_MASK) bits |= kMkMButton;
  if (state & GDK_SHIFT_MASK) bits |= kMkShift;
  if (state & GDK_CONTROL_MASK) bits |= kMkControl;
  return bits;
}

class GtkSystem;
GtkSystem* gtk_system = nullptr;

struct NativeWindow {
  WindowId id = 0;
  WindowId parent = 0;          // a child window's parent
  uint64_t socket = 0;          // an embedded window's socket (or plain parent)
  bool plain = false;           // socket is a plain X11 window: we place the plug ourselves
  int32_t plain_x = 0;          // where, in that window
  int32_t plain_y = 0;
  uint64_t holder = 0;          // the bare X11 window holding the plug there
  GtkWidget* top = nullptr;     // the GtkWindow or GtkPlug (top-level and embedded)
  GtkWidget* overlay = nullptr;  // holds the client area and the child windows
  GtkWidget* area = nullptr;    // the client area
};

struct Source {
  GSource base;
  GtkSystem* system;
};

class GtkSystem final : public native::Hooks {
 public:
  GtkSystem() {
    static GSourceFuncs funcs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
    context_ = g_main_context_default();
    auto* source = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    source->system = this;
    source_ = &source->base;
    // Below GDK's events, layout and redraw: a busy queue (a flood of posts, a paint
    // that never validates) must not keep the display from showing what was drawn.
    g_source_set_priority(source_, GDK_PRIORITY_REDRAW + 10);
    g_source_attach(source_, context_);
    if (GdkScreen* screen = gdk_screen_get_default()) {
      NoteScreen(screen);
      g_signal_connect(screen, "size-changed", G_CALLBACK(&OnScreenChanged), this);
    }
    WatchSleep();
  }

  WindowId Create(WindowId parent, uint64_t socket, int32_t x, int32_t y, int32_t width,
                  int32_t height, const char* title, bool floating = false, bool plain = false) {
    NativeWindow* host = nullptr;
    if (parent != 0) {
      const auto it = windows_.find(parent);
      if (it == windows_.end()) return 0;
      host = &it->second;
    }
    int32_t sx = x, sy = y;
    if (host && !ClientToScreen(parent, &sx, &sy)) return 0;
    const WindowId id = CreateWindow(sx, sy, width, height);
    if (id == 0) return 0;
    NativeWindow& w = windows_[id];
    w.id = id;
    w.parent = parent;
    w.socket = socket;
    w.plain = plain;
    w.plain_x = x;
    w.plain_y = y;
    w.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(w.area, width, height);
    gtk_widget_set_can_focus(w.area, TRUE);
    gtk_widget_add_events(w.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                      GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK |
                                      GDK_SCROLL_MASK);
    const gpointer key = GUINT_TO_POINTER(id);
    g_signal_connect(w.area, "draw", G_CALLBACK(&OnDraw), key);
    g_signal_connect(w.area, "motion-notify-event", G_CALLBACK(&OnMotion), key);
    g_signal_connect(w.area, "button-press-event", G_CALLBACK(&OnButton), key);
    g_signal_connect(w.area, "button-release-event", G_CALLBACK(&OnButton), key);
    g_signal_connect(w.area, "leave-notify-event", G_CALLBACK(&OnLeave), key);
    g_signal_connect(w.area, "scroll-event", G_CALLBACK(&OnScroll), key);
    g_signal_connect(w.area, "key-press-event", G_CALLBACK(&OnKey), key);
    g_signal_connect(w.area, "key-release-event", G_CALLBACK(&OnKey), key);
    g_signal_connect(w.area, "focus-in-event", G_CALLBACK(&OnFocus), key);
    g_signal_connect(w.area, "focus-out-event", G_CALLBACK(&OnFocus), key);
    g_signal_connect(w.area, "size-allocate", G_CALLBACK(&OnAllocate), key);
    g_signal_connect(w.area, "map", G_CALLBACK(&OnMap), key);
    g_signal_connect(w.area, "grab-broken-event", G_CALLBACK(&OnGrabBroken), key);
    if (host) {
      gtk_widget_set_halign(w.area, GTK_ALIGN_START);
      gtk_widget_set_valign(w.area, GTK_ALIGN_START);
      gtk_widget_set_margin_start(w.area, x);
      gtk_widget_set_margin_top(w.area, y);
      gtk_overlay_add_overlay(GTK_OVERLAY(host->overlay), w.area);
      gtk_widget_show(w.area);
    } else {
      if (plain) {
        // GTK refuses a plug in a window of this process that is not a socket (a host's
        // stage is one): the plug goes into a bare window of ours made inside it, which
        // GTK takes for another program's socket, and which we place.
        w.holder = MakeHolder(socket, x, y, width, height);
        if (w.holder == 0) {
          windows_.erase(id);
          DestroyWindow(id);
          return 0;
        }
        w.top = gtk_plug_new(static_cast<Window>(w.holder));
      } else if (socket != 0) {
        w.top = gtk_plug_new(static_cast<Window>(socket));
      } else if (floating) {
        // Popup windows stay above the others and never take the focus.
        w.top = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_set_keep_above(GTK_WINDOW(w.top), TRUE);
        gtk_window_set_accept_focus(GTK_WINDOW(w.top), FALSE);
        gtk_window_move(GTK_WINDOW(w.top), x, y);
      } else {
        w.top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w.top), title ? title : "");
        gtk_window_move(GTK_WINDOW(w.top), x, y);
      }
      g_signal_connect(w.top, "delete-event", G_CALLBACK(&OnDelete), key);
      if (!floating) g_signal_connect(w.top, "notify::is-active", G_CALLBACK(&OnActive), key);
      g_signal_connect_after(w.top, "configure-event", G_CALLBACK(&OnConfigure), key);
      w.overlay = gtk_overlay_new();
      gtk_container_add(GTK_CONTAINER(w.overlay), w.area);
      gtk_container_add(GTK_CONTAINER(w.top), w.overlay);
      if (plain) {
        PlacePlug(w, x, y, width, height);
      } else {
        gtk_widget_show_all(w.top);
      }
    }
    ApplyCursor(w);
    return id;
  }

  // The overlay a window's client area lies in, and the area's offset in it.
  GtkWidget* OverlayOf(WindowId window, int32_t* x, int32_t* y) const {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return nullptr;
    const NativeWindow& w = it->second;
    *x = *y = 0;
    if (w.overlay) return w.overlay;
    const auto host = windows_.find(w.parent);
    if (host == windows_.end()) return nullptr;
    *x = gtk_widget_get_margin_start(w.area);
    *y = gtk_widget_get_margin_top(w.area);
    return host->second.overlay;
  }

  // Device pixels per window pixel (GDK_SCALE): bare X11 calls count the device's, while
  // the window's size and its input are in GDK's.
  static int DeviceScale() {
    GdkWindow* root = gdk_get_default_root_window();
    return root ? std::max(gdk_window_get_scale_factor(root), 1) : 1;
  }

  // A plug in a plain window has no socket to map and place it: we do, as for a child
  // window of that window.
  // A mapped bare window at (x, y) of the parent; 0 when the parent is gone.
  static uint64_t MakeHolder(uint64_t parent, int32_t x, int32_t y, int32_t width,
                             int32_t height) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return 0;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const int scale = DeviceScale();
    gdk_x11_display_error_trap_push(display);
    const Window holder = XCreateSimpleWindow(
        xdisplay, static_cast<Window>(parent), x * scale, y * scale,
        static_cast<unsigned>(std::max(width, 1) * scale),
        static_cast<unsigned>(std::max(height, 1) * scale), 0, 0, 0);
    XMapWindow(xdisplay, holder);
    gdk_display_sync(display);
    if (gdk_x11_display_error_trap_pop(display) != 0) return 0;
    return holder;
  }

  // Moves the holder and sizes the plug to fill it. The plug is mapped by us: no socket
  // answers its embedding.
  void PlacePlug(NativeWindow& w, int32_t x, int32_t y, int32_t width, int32_t height) {
    w.plain_x = x;
    w.plain_y = y;
    const unsigned cw = static_cast<unsigned>(std::max(width, 1));
    const unsigned ch = static_cast<unsigned>(std::max(height, 1));
    gtk_window_resize(GTK_WINDOW(w.top), static_cast<gint>(cw), static_cast<gint>(ch));
    if (!gtk_widget_get_visible(w.top)) gtk_widget_show_all(w.top);
    GdkWindow* gdk = gtk_widget_get_window(w.top);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    GdkDisplay* display = gdk_window_get_display(gdk);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const int scale = DeviceScale();
    gdk_x11_display_error_trap_push(display);
    XMoveResizeWindow(xdisplay, static_cast<Window>(w.holder), x * scale, y * scale, cw * scale,
                      ch * scale);
    XMoveResizeWindow(xdisplay, gdk_x11_window_get_xid(gdk), 0, 0, cw * scale, ch * scale);
    XMapWindow(xdisplay, gdk_x11_window_get_xid(gdk));
    gdk_display_flush(display);
    gdk_x11_display_error_trap_pop_ignored(display);
  }

  bool PlacePlain(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || !it->second.plain) return false;
    applying_ = true;
    ResizeWindow(window, width, height);
    applying_ = false;
    gtk_widget_set_size_request(it->second.area, width, height);
    PlacePlug(it->second, x, y, width, height);
    // The plug does not move within the holder: no configure event tells the tables.
    SyncOrigins();
    return true;
  }

  // Marks the window's client area as a plain parent for controls (of any copy of this
  // layer) and gives its X11 id.
  // A top-level window shown as a dialog that draws itself: no frame or caption, modal.
  bool MakeDialog(WindowId window) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || !GTK_IS_WINDOW(it->second.top) || it->second.parent != 0)
      return false;
    GtkWindow* top = GTK_WINDOW(it->second.top);
    gtk_window_set_decorated(top, FALSE);
    gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(top, TRUE);
    gtk_window_set_resizable(top, FALSE);
    return true;
  }

  bool KeepAbove(WindowId window, bool above) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || !GTK_IS_WINDOW(it->second.top) || it->second.parent != 0)
      return false;
    gtk_window_set_keep_above(GTK_WINDOW(it->second.top), above);
    return true;
  }

  uint64_t Offer(WindowId window) {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    gtk_widget_realize(it->second.area);
    GdkWindow* gdk = gtk_widget_get_window(it->second.area);
    if (!gdk || !gdk_window_ensure_native(gdk) || !GDK_IS_X11_WINDOW(gdk)) return 0;
    GdkDisplay* display = gdk_window_get_display(gdk);
    const Window xid = gdk_x11_window_get_xid(gdk);
    const long mark = 1;
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), xid, PlainParentAtom(display), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&mark), 1);
    gdk_display_flush(display);
    return xid;
  }

  static Atom PlainParentAtom(GdkDisplay* display) {
    return gdk_x11_get_xatom_by_name_for_display(display, kPlainParentProperty);
  }

  // Whether the X11 window was offered as a plain parent (false for a socket, or a window
  // that is gone).
  static bool IsPlain(uint64_t xid) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), static_cast<Window>(xid),
                                          PlainParentAtom(display), 0, 1, False, XA_CARDINAL,
                                          &type, &format, &count, &after, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    const bool plain = !failed && status == Success && type == XA_CARDINAL && format == 32 &&
                       count == 1 && data && *reinterpret_cast<long*>(data) == 1;
    if (data) XFree(data);
    return plain;
  }

  // Sets or takes away the drawing mark on the X11 window of ours that lies in the native
  // parent: a plain parent's holder, or the plug or top-level window of the window (a child
  // window's, its ancestor's). False for a dead window.
  bool MarkDrawing(WindowId window, bool drawing) {
    auto it = windows_.find(window);
    while (it != windows_.end() && !it->second.top && it->second.parent != 0)
      it = windows_.find(it->second.parent);
    if (it == windows_.end()) return false;
    const NativeWindow& w = it->second;
    GdkWindow* top = w.top ? gtk_widget_get_window(w.top) : nullptr;
    const uint64_t xid = w.holder                        ? w.holder
                         : top && GDK_IS_X11_WINDOW(top) ? gdk_x11_window_get_xid(top)
                                                         : 0;
    GdkDisplay* display = gdk_display_get_default();
    // Not on the screen yet: there is nothing a reader could wait for.
    if (xid == 0 || !display || !GDK_IS_X11_DISPLAY(display)) return true;
    Display* x11 = GDK_DISPLAY_XDISPLAY(display);
    const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, kDrawingProperty);
    gdk_x11_display_error_trap_push(display);
    if (drawing) {
      const long mark = 1;
      XChangeProperty(x11, static_cast<Window>(xid), atom, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&mark), 1);
    } else {
      XDeleteProperty(x11, static_cast<Window>(xid), atom);
    }
    gdk_display_flush(display);
    gdk_x11_display_error_trap_pop_ignored(display);
    return true;
  }

  // Ids grow with creation: the map's order is the creation order.
  std::vector<WindowId> ChildrenOf(WindowId window) const {
    std::vector<WindowId> children;
    for (const auto& [id, w] : windows_) {
      if (w.parent == window) children.push_back(id);
    }
    return children;
  }

  uint64_t SocketOf(WindowId window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.socket;
  }

  bool Presented(WindowId window) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || !gtk_widget_get_mapped(it->second.area)) return false;
    std::lock_guard lock(mutex_);
    const auto d = drawn_.find(window);
    return d != drawn_.end() && d->second == changes_[window];
  }

  std::vector<uint32_t> ReadBack(WindowId window) {
    const auto it = windows_.find(window);
    if (it == windows_.end() || !gtk_widget_get_mapped(it->second.area)) return {};
    GdkWindow* gdk = gtk_widget_get_window(it->second.area);
    const int width = gtk_widget_get_allocated_width(it->second.area);
    const int height = gtk_widget_get_allocated_height(it->second.area);
    gdk_display_sync(gdk_window_get_display(gdk));
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, 0, 0, width, height);
    if (!pixbuf) return {};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        const guchar* p = data + static_cast<size_t>(row) * stride + col * channels;
        out[static_cast<size_t>(row) * width + col] = (uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
      }
    }
    g_object_unref(pixbuf);
    return out;
  }

  // Hooks.
  void Destroyed(WindowId window) override {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return;
    NativeWindow w = it->second;
    windows_.erase(it);
    pending_moves_.erase(window);
    // Its grab goes with its GDK window.
    if (grabbed_ == window) grabbed_ = 0;
    {
      std::lock_guard lock(mutex_);
      dirty_.erase(window);
      changes_.erase(window);
      drawn_.erase(window);
    }
    // Children die with their parent, as in the tables' owner's order: first theirs.
    std::vector<WindowId> children;
    for (const auto& [id, child] : windows_) {
      if (child.parent == window) children.push_back(id);
    }
    for (WindowId child : children) DestroyWindow(child);
    gtk_widget_destroy(w.top ? w.top : w.area);
    if (w.holder != 0) {
      GdkDisplay* display = gdk_display_get_default();
      gdk_x11_display_error_trap_push(display);
      XDestroyWindow(GDK_DISPLAY_XDISPLAY(display), static_cast<Window>(w.holder));
      gdk_display_flush(display);
      gdk_x11_display_error_trap_pop_ignored(display);
    }
  }

  void Resized(WindowId window, int32_t width, int32_t height) override {
    const auto it = windows_.find(window);
    if (it == windows_.end() || applying_) return;
    gtk_widget_set_size_request(it->second.area, width, height);
    if (it->second.top) gtk_window_resize(GTK_WINDOW(it->second.top), width, height);
  }

  void Shown(WindowId window, bool show) override {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return;
    GtkWidget* widget = it->second.top ? it->second.top : it->second.area;
    if (show)
      gtk_widget_show(widget);
    else
      gtk_widget_hide(widget);
    // A plug in a plain parent sits in a bare holder of ours, which would stay behind as a
    // black box: it goes and comes with the window.
    GdkDisplay* display = gdk_display_get_default();
    if (it->second.plain && it->second.holder != 0 && display && GDK_IS_X11_DISPLAY(display)) {
      Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
      if (show)
        XMapWindow(xdisplay, static_cast<Window>(it->second.holder));
      else
        XUnmapWindow(xdisplay, static_cast<Window>(it->second.holder));
      XFlush(xdisplay);
    }
  }

  void Moved(WindowId window, int32_t x, int32_t y) override {
    const auto it = windows_.find(window);
    if (it == windows_.end() || applying_) return;
    if (it->second.parent != 0) {
      int32_t px = 0, py = 0;
      ClientToScreen(it->second.parent, &px, &py);
      gtk_widget_set_margin_start(it->second.area, x - px);
      gtk_widget_set_margin_top(it->second.area, y - py);
    } else if (it->second.plain) {
      // Screen coordinates: the plug moves by as much within its parent.
      int32_t cx = 0, cy = 0;
      GdkWindow* gdk = gtk_widget_get_window(it->second.area);
      if (gdk) gdk_window_get_origin(gdk, &cx, &cy);
      Rect client;
      GetClientRect(window, &client);
      PlacePlug(it->second, it->second.plain_x + (x - cx), it->second.plain_y + (y - cy),
                client.right, client.bottom);
      SyncOrigins();
    } else if (it->second.top && it->second.socket == 0) {
      gtk_window_move(GTK_WINDOW(it->second.top), x, y);
      pending_moves_[window] = {Point{x, y}, std::chrono::steady_clock::now()};
    }
  }

  // True while a top-level we moved has not reached its place yet and (x, y), reported for
  // window or a window inside it, may be from before the move: events and configure notices
  // already on their way would put the tables back where the window was.
  bool Settling(WindowId window, int32_t x, int32_t y) {
    WindowId top = window;
    for (auto it = windows_.find(top); it != windows_.end() && it->second.parent != 0;
         it = windows_.find(top)) {
      top = it->second.parent;
    }
    const auto pending = pending_moves_.find(top);
    if (pending == pending_moves_.end()) return false;
    const auto& [where, when] = pending->second;
    // A window manager may place it elsewhere: after a while what it reports wins.
    constexpr auto kPatience = std::chrono::seconds(1);
    if ((window == top && x == where.x && y == where.y) ||
        std::chrono::steady_clock::now() - when > kPatience) {
      pending_moves_.erase(pending);
      return false;
    }
    return true;
  }

  void Changed(WindowId window, const Rect& rect) override {
    {
      std::lock_guard lock(mutex_);
      Rect& box = dirty_[window];
      if (box.right <= box.left || box.bottom <= box.top) {
        box = rect;
      } else {
        box = {std::min(box.left, rect.left), std::min(box.top, rect.top),
               std::max(box.right, rect.right), std::max(box.bottom, rect.bottom)};
      }
      ++changes_[window];
    }
    Wake();
  }

  void Wake() override { g_main_context_wakeup(context_); }

  void CursorChanged() override {
    cursor_changed_ = true;
    Wake();
  }

  bool RunDialog(WindowId owner, const DialogTemplate& dialog, DialogResult* result) override {
    return gtk_dialogs::RunTemplate(AreaOf(owner), dialog, result);
  }

  bool RunProcDialog(Dialog& dialog) override {
    return gtk_dialogs::RunProc(AreaOf(dialog.Owner()), dialog);
  }

  bool RunFileDialog(WindowId owner, const OpenFileRequest& request,
                     std::optional<std::string>* chosen, bool save) override {
    return gtk_dialogs::RunFile(TopWindowOf(owner), request, chosen, save);
  }

  bool RunCommonDialog(const CommonDialogRequest& request, CommonDialogAnswer* answer) override {
    return gtk_dialogs::RunCommon(request, TopWindowOf(request.owner), answer);
  }

  // The GTK window that holds the owner's window, a dialog's parent; null for none.
  GtkWindow* TopWindowOf(WindowId owner) const {
    GtkWidget* area = AreaOf(owner);
    GtkWidget* top = area != nullptr ? gtk_widget_get_toplevel(area) : nullptr;
    return top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }


  bool Printers(std::vector<std::string>* names, int32_t* default_index) override {
    // GTK's print backends answer slowly: asked once, kept for the process.
    if (!printers_) printers_ = gtk_printing::EnumeratePrinters(&default_printer_);
    *names = *printers_;
    *default_index = default_printer_;
    return true;
  }

  bool Print(const PrintDocument& document, bool* ok, std::string* error) override {
    *ok = gtk_printing::Print(document, nullptr, error);
    return true;
  }

  void RegionChanged(WindowId window, const Rect* region) override {
    const auto it = windows_.find(window);
    if (it == windows_.end()) return;
    GtkWidget* widget = it->second.top ? it->second.top : it->second.area;
    cairo_region_t* shape = nullptr;
    if (region) {
      const cairo_rectangle_int_t box{region->left, region->top,
                                      std::max(region->right - region->left, 0),
                                      std::max(region->bottom - region->top, 0)};
      shape = cairo_region_create_rectangle(&box);
    }
    gtk_widget_shape_combine_region(widget, shape);
    gtk_widget_input_shape_combine_region(widget, shape);
    if (shape) cairo_region_destroy(shape);
  }

  bool RunMenu(WindowId owner, const PopupMenu& menu, uint32_t flags, int32_t x, int32_t y,
               uint32_t* chosen) override {
    const auto it = windows_.find(owner);
    if (it == windows_.end()) return false;
    GdkWindow* gdk = gtk_widget_get_window(it->second.area);
    if (!gdk) return false;
    struct Tracking {
      GMainLoop* loop = nullptr;
      uint32_t chosen = 0;
    } tracking;
    tracking.loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* popup = gtk_menu_new();
    for (const MenuItem& item : menu.items) {
      GtkWidget* widget = nullptr;
      if (item.separator) {
        widget = gtk_separator_menu_item_new();
      } else {
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        gtk_widget_set_sensitive(widget, !item.grayed);
        g_object_set_data(G_OBJECT(widget), "kvx-id", GUINT_TO_POINTER(item.id));
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
          static_cast<Tracking*>(data)->chosen =
              GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(self), "kvx-id"));
        }), &tracking);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(popup), widget);
    }
    // The item's "activate" follows the menu's "deactivate": the loop ends on the turn
    // after.
    g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
      g_idle_add(+[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, static_cast<Tracking*>(data)->loop);
    }), &tracking);
    gtk_widget_show_all(popup);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdk, &ox, &oy);
    const GdkRectangle at{x - ox, y - oy, 1, 1};
    // GTK places a menu for the event that asked for it; a scripted or posted click has
    // none in GDK's hands, so one stands in.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
      trigger = gdk_event_new(GDK_BUTTON_PRESS);
      trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
      trigger->button.button = 3;
      trigger->button.time = GDK_CURRENT_TIME;
      GdkDisplay* display = gdk_window_get_display(gdk);
      gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    }
    // The menu's corner or edge centre that lies at the point.
    const bool bottom = (flags & kTpmBottomAlign) != 0;
    GdkGravity anchor = bottom ? GDK_GRAVITY_SOUTH_WEST : GDK_GRAVITY_NORTH_WEST;
    if (flags & kTpmCenterAlign) anchor = bottom ? GDK_GRAVITY_SOUTH : GDK_GRAVITY_NORTH;
    if (flags & kTpmRightAlign) anchor = bottom ? GDK_GRAVITY_SOUTH_EAST : GDK_GRAVITY_NORTH_EAST;
    gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &at, GDK_GRAVITY_NORTH_WEST, anchor, trigger);
    gdk_event_free(trigger);
    if (gtk_widget_get_visible(popup)) g_main_loop_run(tracking.loop);
    gtk_widget_destroy(popup);
    g_main_loop_unref(tracking.loop);
    *chosen = tracking.chosen;
    return true;
  }

  void CaptureChanged(WindowId window) override {
    // Always queued, never run in place: g_main_context_invoke would run it on the calling
    // thread (the engine's) whenever that thread can acquire the context, and the grab and
    // the window tables belong to the UI thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &ApplyCapture, new WindowId(window),
                          [](gpointer data) { delete static_cast<WindowId*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  void WarpCursor(int32_t x, int32_t y) override {
    {
      std::lock_guard lock(mutex_);
      warp_ = Point{x, y};
    }
    Wake();
  }

 private:
  // The source: ready when a message, a paint, a due timer or a redraw waits.
  static gboolean Prepare(GSource* source, gint* timeout) {
    GtkSystem* self = reinterpret_cast<Source*>(source)->system;
    *timeout = NextTimerDelay();
    return self->Ready();
  }
  static gboolean Check(GSource* source) {
    return reinterpret_cast<Source*>(source)->system->Ready();
  }
  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<Source*>(source)->system->Run();
    return G_SOURCE_CONTINUE;
  }

  bool Ready() {
    if (cursor_changed_) return true;
    {
      std::lock_guard lock(mutex_);
      if (!dirty_.empty() || warp_) return true;
    }
    Message m;
    // A thread message at the head is the application's: it takes it after this turn.
    return PeekWindowMessage(&m, kPmNoRemove);
  }

  void Run() {
    std::map<WindowId, Rect> dirty;
    std::optional<Point> warp;
    {
      std::lock_guard lock(mutex_);
      dirty.swap(dirty_);
      warp.swap(warp_);
    }
    for (const auto& [id, box] : dirty) {
      const auto it = windows_.find(id);
      if (it == windows_.end()) continue;
      gtk_widget_queue_draw_area(it->second.area, box.left, box.top, box.right - box.left,
                                 box.bottom - box.top);
    }
    if (warp) {
      GdkDisplay* display = gdk_display_get_default();
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gdk_device_warp(pointer, gdk_display_get_default_screen(display), warp->x, warp->y);
    }
    if (cursor_changed_.exchange(false)) {
      for (auto& [id, w] : windows_) ApplyCursor(w);
    }
    // A bounded batch keeps GDK's own events flowing under a flood of posts.
    for (int i = 0; i < 256; ++i) {
      Message m;
      if (!PeekWindowMessage(&m, kPmRemove)) break;
      DispatchFromLoop(m);
    }
  }

  void ApplyCursor(const NativeWindow& w) {
    GdkWindow* gdk = gtk_widget_get_window(w.area);
    if (!gdk) return;
    bool visible = false;
    const CursorImage image = native::ShownCursor(&visible);
    GdkDisplay* display = gdk_window_get_display(gdk);
    GdkCursor* cursor = nullptr;
    if (!visible) {
      cursor = gdk_cursor_new_from_name(display, "none");
    } else if (image.standard_id != 0 && image.standard_id != kIdcArrow) {
      cursor = gdk_cursor_new_from_name(display, StandardCursorName(image.standard_id));
    } else if (image.standard_id == 0 && !image.pixels.empty()) {
      // Cairo's ARGB32 is premultiplied; the cursor's pixels are straight alpha.
      cairo_surface_t* surface =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
      auto* data = cairo_image_surface_get_data(surface);
      const int stride = cairo_image_surface_get_stride(surface);
      for (int row = 0; row < image.height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
        for (int col = 0; col < image.width; ++col) {
          const uint32_t p = image.pixels[static_cast<size_t>(row) * image.width + col];
          const uint32_t a = p >> 24;
          const auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
          out[col] = (a << 24) | (scale((p >> 16) & 255) << 16) | (scale((p >> 8) & 255) << 8) |
                     scale(p & 255);
        }
      }
      cairo_surface_mark_dirty(surface);
      cursor = gdk_cursor_new_from_surface(display, surface, image.hot_x, image.hot_y);
      cairo_surface_destroy(surface);
    }
    gdk_window_set_cursor(gdk, cursor);  // null: the parent's, the arrow
    if (cursor) g_object_unref(cursor);
  }

  void NoteScreen(GdkScreen* screen) {
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkRectangle box{0, 0, 0, 0};
    // The union of the monitors is the virtual screen.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle m;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &m);
      gdk_rectangle_union(&box, &m, &box);
    }
    screen_ = {box.width, box.height};
    native::SetScreenSize(box.width, box.height);
  }

  static void OnScreenChanged(GdkScreen* screen, gpointer data) {
    auto* self = static_cast<GtkSystem*>(data);
    self->NoteScreen(screen);
    GdkVisual* visual = gdk_screen_get_system_visual(screen);
    const uint64_t depth = visual ? gdk_visual_get_depth(visual) : 32;
    DeliverNotice(0, kWmDisplayChange, depth == 24 ? 32 : depth,
                  PointParam(self->screen_.x, self->screen_.y));
  }

  // logind announces sleep and wake-up; without a system bus there are no power notices.
  void WatchSleep() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1",
                                       "org.freedesktop.login1.Manager", "PrepareForSleep",
                                       "/org/freedesktop/login1", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, &OnSleep, nullptr, nullptr);
  }

  static void OnSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar*, GVariant* parameters, gpointer) {
    gboolean starting = FALSE;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    g_variant_get(parameters, "(b)", &starting);
    DeliverNotice(0, kWmPowerBroadcast, starting ? kPbtApmSuspend : kPbtApmResumeSuspend, 0);
  }

  static WindowId Id(gpointer key) { return GPOINTER_TO_UINT(key); }

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer key) {
    const WindowId id = Id(key);
    uint64_t change = 0;
    {
      std::lock_guard lock(gtk_system->mutex_);
      change = gtk_system->changes_[id];
    }
    // The picture covers only the seen part of a large or clipped window, with its own size.
    SizedPicture picture = GetSizedPicture(id);
    if (picture.pixels.empty()) return TRUE;
    // RGB24 is 0x00RRGGBB in native words: the picture's own layout.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(picture.pixels.data()), CAIRO_FORMAT_RGB24, picture.width,
        picture.height, picture.width * 4);
    cairo_set_source_surface(cr, surface, picture.left, picture.top);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    std::lock_guard lock(gtk_system->mutex_);
    gtk_system->drawn_[id] = change;
    return TRUE;
  }

  // The window that gets a mouse message, and the point in its client coordinates.
  static WindowId MouseTarget(WindowId id, double x_root, double y_root, int64_t* lparam) {
    WindowId target = GetCapture();
    if (target == 0) target = id;
    Point p{static_cast<int32_t>(x_root), static_cast<int32_t>(y_root)};
    native::RecordCursorPos(p.x, p.y);
    ScreenToClient(target, &p);
    *lparam = PointParam(p.x, p.y);
    return target;
  }

  // Keeps the tables' screen position of the client area where GDK has it.
  // Asks the display rather than working back from the event: GDK holds motion back until
  // its next frame, so an event can be from before a move the display has made since.
  static void NoteOrigin(WindowId id) {
    const auto it = gtk_system->windows_.find(id);
    GdkWindow* gdk = it != gtk_system->windows_.end() ? gtk_widget_get_window(it->second.area)
                                                       : nullptr;
    if (!gdk) return;
    int left = 0, top = 0;
    gdk_window_get_origin(gdk, &left, &top);
    if (gtk_system->Settling(id, left, top)) return;
    gtk_system->applying_ = true;
    MoveWindow(id, left, top);
    gtk_system->applying_ = false;
  }

  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer key) {
    NoteOrigin(Id(key));
    int64_t lparam = 0;
    const WindowId target = MouseTarget(Id(key), e->x_root, e->y_root, &lparam);
    PostMessage(target, kWmSetCursor, target, kHtClient | (int64_t{kWmMouseMove} << 16));
    PostMessage(target, kWmMouseMove, MouseBits(e->state), lparam);
    return TRUE;
  }

  static gboolean OnButton(GtkWidget* widget, GdkEventButton* e, gpointer key) {
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool down = e->type == GDK_BUTTON_PRESS;
    if (down) gtk_widget_grab_focus(widget);
    uint32_t message = 0;
    uint64_t bit = 0;
    switch (e->button) {
      case 1: message = down ? kWmLButtonDown : kWmLButtonUp; bit = kMkLButton; break;
      case 2: message = down ? kWmMButtonDown : kWmMButtonUp; bit = kMkMButton; break;
      case 3: message = down ? kWmRButtonDown : kWmRButtonUp; bit = kMkRButton; break;
      default: return TRUE;
    }
    NoteOrigin(Id(key));
    // GDK's state is from before the event; the message's bits are from after it.
    uint64_t bits = MouseBits(e->state);
    bits = down ? bits | bit : bits & ~bit;
    RecordMouseButton(bit, down);
    int64_t lparam = 0;
    const WindowId target = MouseTarget(Id(key), e->x_root, e->y_root, &lparam);
    PostMessage(target, message, bits, lparam);
    return TRUE;
  }

  // The capture as a pointer grab of the holder's client area, so that the mouse messages
  // keep coming while the pointer is outside it. The tables may have moved on since the
  // change was queued; what they say now is what is grabbed.
  static gboolean ApplyCapture(gpointer) {
    if (!gtk_system) return G_SOURCE_REMOVE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    const WindowId wanted = GetCapture();
    if (gtk_system->grabbed_ == wanted || !seat) return G_SOURCE_REMOVE;
    if (gtk_system->grabbed_ != 0) {
      gtk_system->grabbed_ = 0;
      gdk_seat_ungrab(seat);
    }
    const auto it = gtk_system->windows_.find(wanted);
    if (it == gtk_system->windows_.end()) return G_SOURCE_REMOVE;
    GdkWindow* gdk = gtk_widget_get_window(it->second.area);
    if (gdk && gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr,
                             nullptr, nullptr) == GDK_GRAB_SUCCESS) {
      gtk_system->grabbed_ = wanted;
    }
    return G_SOURCE_REMOVE;
  }

  // Another program (or an unmap) took the grab: the holder loses the capture.
  static gboolean OnGrabBroken(GtkWidget*, GdkEventGrabBroken*, gpointer key) {
    const WindowId id = Id(key);
    if (gtk_system->grabbed_ != id) return FALSE;
    gtk_system->grabbed_ = 0;
    if (GetCapture() == id) ReleaseCapture();
    return TRUE;
  }

  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer key) {
    if (e->mode == GDK_CROSSING_NORMAL) PostMessage(Id(key), kWmMouseLeave, 0, 0);
    return TRUE;
  }

  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer key) {
    const uint32_t vk = VirtualKeyOf(e->keyval);
    if (vk == 0) return FALSE;
    const bool down = e->type == GDK_KEY_PRESS;
    // Key data: a repeat count of 1, the scan code, the previous state and the transition.
    const uint32_t scan = e->hardware_keycode >= 8 ? (e->hardware_keycode - 8) & 0xFF : 0;
    bool was_down = false;
    if (down) {
      was_down = !gtk_system->held_.insert(vk).second;
    } else {
      gtk_system->held_.erase(vk);
      was_down = true;
    }
    RecordKey(vk, down);
    const bool alt = (e->state & GDK_MOD1_MASK) != 0 || vk == kVkMenu;
    int64_t data = 1 | (int64_t{scan} << 16);
    if (alt) data |= int64_t{1} << 29;
    if (was_down) data |= int64_t{1} << 30;
    if (!down) data |= int64_t{1} << 31;
    const uint32_t message =
        down ? (alt ? kWmSysKeyDown : kWmKeyDown) : (alt ? kWmSysKeyUp : kWmKeyUp);
    PostMessage(Id(key), message, vk, data);
    if (!down) return TRUE;
    // The character the key types: control characters with Ctrl, none with Ctrl and Alt.
    uint32_t ch = gdk_keyval_to_unicode(e->keyval);
    const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
    if (vk == kVkBack) ch = 8;
    if (vk == kVkTab) ch = 9;
    if (vk == kVkReturn) ch = 13;
    if (vk == kVkEscape) ch = 27;
    if (ctrl) {
      const guint upper = gdk_keyval_to_upper(e->keyval);
      ch = (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) ? upper - GDK_KEY_A + 1 : 0;
    }
    if (ctrl && alt) ch = 0;
    if (ch != 0) PostMessage(Id(key), alt ? kWmSysChar : kWmChar, ch, data);
    return TRUE;
  }

  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer key) {
    int notches = 0;
    if (e->direction == GDK_SCROLL_UP) notches = 1;
    if (e->direction == GDK_SCROLL_DOWN) notches = -1;
    if (notches == 0) return TRUE;
    native::RecordCursorPos(static_cast<int32_t>(e->x_root), static_cast<int32_t>(e->y_root));
    const uint64_t wparam = (MouseBits(e->state) & 0xFFFF) |
                            (static_cast<uint64_t>(static_cast<uint16_t>(notches * kWheelDelta)) << 16);
    PostMessage(Id(key), kWmMouseWheel, wparam,
                PointParam(static_cast<int32_t>(e->x_root), static_cast<int32_t>(e->y_root)));
    return TRUE;
  }

  static void OnActive(GObject* top, GParamSpec*, gpointer key) {
    const WindowId id = Id(key);
    if (gtk_window_is_active(GTK_WINDOW(top))) {
      SetActiveWindow(id);
    } else if (GetActiveWindow() == id) {
      SetActiveWindow(0);
    }
  }

 public:
  GtkWidget* AreaOf(WindowId window) const {
    const auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second.area;
  }

 private:

  static gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer key) {
    if (!e->in) {
      gtk_system->held_.clear();
      ClearInputState();
    }
    PostMessage(Id(key), e->in ? kWmSetFocus : kWmKillFocus, 0, 0);
    return FALSE;
  }

  static void OnAllocate(GtkWidget*, GdkRectangle* box, gpointer key) {
    Rect client;
    const WindowId id = Id(key);
    if (!GetClientRect(id, &client)) return;
    gtk_system->SyncOrigins();
    if (client.right == box->width && client.bottom == box->height) return;
    gtk_system->applying_ = true;
    ResizeWindow(id, box->width, box->height);
    gtk_system->applying_ = false;
    PostMessage(id, kWmSize, 0, PointParam(box->width, box->height));
    // What the new size uncovers holds nothing yet: the window paints it.
    const Rect right{client.right, 0, box->width, box->height};
    const Rect below{0, client.bottom, std::min(client.right, box->width), box->height};
    for (const Rect& uncovered : {right, below})
      if (uncovered.right > uncovered.left && uncovered.bottom > uncovered.top)
        InvalidateRect(id, &uncovered, true);
  }

  // Keeps the tables' screen positions of every client area where GDK has them (a
  // top-level's move takes its children along).
  void SyncOrigins() {
    applying_ = true;
    for (const auto& [id, w] : windows_) {
      GdkWindow* gdk = gtk_widget_get_window(w.area);
      if (!gdk || !gtk_widget_get_mapped(w.area)) continue;
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      if (Settling(id, x, y)) continue;
      MoveWindow(id, x, y);
    }
    applying_ = false;
  }

  static void OnMap(GtkWidget*, gpointer key) {
    const WindowId id = Id(key);
    const auto it = gtk_system->windows_.find(id);
    if (it != gtk_system->windows_.end()) gtk_system->ApplyCursor(it->second);
    gtk_system->SyncOrigins();
    // A window that appears has everything to paint.
    InvalidateRect(id, nullptr, true);
  }

  static gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer) {
    gtk_system->SyncOrigins();
    return FALSE;
  }

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer key) {
    PostMessage(Id(key), kWmClose, 0, 0);
    return TRUE;  // the window's procedure decides
  }

  GMainContext* context_ = nullptr;
  GSource* source_ = nullptr;
  std::map<WindowId, NativeWindow> windows_;  // UI thread
  std::optional<std::vector<std::string>> printers_;  // UI thread, listed on first use
  int32_t default_printer_ = -1;
  // UI thread: top-levels moved by us, where to and when, until the window system agrees.
  std::map<WindowId, std::pair<Point, std::chrono::steady_clock::time_point>> pending_moves_;
  std::set<uint32_t> held_;                    // UI thread: keys down, for the repeat bit
  bool applying_ = false;                      // UI thread: GDK's change, not to be echoed
  WindowId grabbed_ = 0;                       // UI thread: the window the pointer grab serves
  Point screen_;
  std::atomic<bool> cursor_changed_{false};
  std::mutex mutex_;  // what other threads change
  std::map<WindowId, Rect> dirty_;
  std::map<WindowId, uint64_t> changes_;
  std::map<WindowId, uint64_t> drawn_;
  std::optional<Point> warp_;
};

// A bitmap file of the pixbuf: 24 bits, bottom-up, rows padded to four bytes.
std::vector<uint8_t> BitmapFileOf(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const size_t row_bytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t image_bytes = row_bytes * static_cast<size_t>(height);
  std::vector<uint8_t> out;
  out.reserve(54 + image_bytes);
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0x4D42);  // "BM"
  u32(static_cast<uint32_t>(54 + image_bytes));
  u32(0);
  u32(54);
  u32(40);
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(height));
  u16(1);
  u16(24);
  u32(0);  // BI_RGB
  u32(static_cast<uint32_t>(image_bytes));
  u32(3780);  // 96 dpi in pixels per metre
  u32(3780);
  u32(0);
  u32(0);
  for (int y = height - 1; y >= 0; --y) {
    const guchar* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + static_cast<size_t>(x) * static_cast<size_t>(channels);
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    out.resize(out.size() + row_bytes - static_cast<size_t>(width) * 3, 0);
  }
  return out;
}

// A pixbuf of our own bitmap file (null when GDK cannot read it).
GdkPixbuf* PixbufOf(const std::vector<uint8_t>& bitmap_file) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bitmap_file.data(), bitmap_file.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The MIME types other programs know a binary format by; the bitmap goes as any image
// type GDK writes (PNG among them) instead, and any image another program offers reads
// back as a bitmap.
std::vector<std::string> TargetsOf(uint32_t format) {
  if (format == kCfEnhMetafile) return {"image/emf", "image/x-emf"};
  if (format == kCfJpeg) return {"image/jpeg"};
  if (std::optional<std::string> name = GetClipboardFormatName(format)) return {*name};
  return {};
}

// The display's clipboard, used on the UI thread; other threads get no clipboard (GTK's
// clipboard answers only in its own loop) except that formats they set are handed to the
// UI thread, which puts them there.
class GtkClipboardService final : public ClipboardService {
 public:
  bool SetFormats(const ClipboardFormats& formats) override {
    if (std::this_thread::get_id() == ui_thread_) return Offer(formats);
    // An idle source, not an invoke: that would run here when the UI thread is not in
    // its loop at this moment.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          Offer(*static_cast<ClipboardFormats*>(data));
          return G_SOURCE_REMOVE;
        },
        new ClipboardFormats(formats),
        [](gpointer data) { delete static_cast<ClipboardFormats*>(data); });
    return true;
  }

  std::optional<std::vector<uint8_t>> GetFormat(uint32_t format) override {
    if (std::this_thread::get_id() != ui_thread_) return std::nullopt;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (format == kCfBitmap) {
      GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(clipboard);
      if (!pixbuf) return std::nullopt;
      std::vector<uint8_t> out = BitmapFileOf(pixbuf);
      g_object_unref(pixbuf);
      return out;
    }
    for (const std::string& target : TargetsOf(format)) {
      GtkSelectionData* data =
          gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target.c_str(), FALSE));
      if (!data) continue;
      const gint length = gtk_selection_data_get_length(data);
      const guchar* bytes = gtk_selection_data_get_data(data);
      std::optional<std::vector<uint8_t>> out;
      if (length >= 0) out.emplace(bytes, bytes + length);
      gtk_selection_data_free(data);
      if (out) return out;
    }
    return std::nullopt;
  }

  bool HasFormat(uint32_t format) override {
    if (std::this_thread::get_id() != ui_thread_) return false;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (format == kCfBitmap) return gtk_clipboard_wait_is_image_available(clipboard);
    for (const std::string& target : TargetsOf(format))
      if (gtk_clipboard_wait_is_target_available(clipboard, gdk_atom_intern(target.c_str(), FALSE)))
        return true;
    return false;
  }

  bool SetText(const std::string& utf8) override {
    if (std::this_thread::get_id() != ui_thread_) return false;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, utf8.data(), static_cast<gint>(utf8.size()));
    return true;
  }
  std::optional<std::string> GetText() override {
    if (std::this_thread::get_id() != ui_thread_) return std::nullopt;
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
  }

 private:
  // Runs on the UI thread. The clipboard owns a copy of the formats until GTK clears it.
  static bool Offer(const ClipboardFormats& formats) {
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // Exact types first: a JPEG format serves "image/jpeg" itself rather than the bitmap
    // converted.
    for (const auto& [format, bytes] : formats)
      for (const std::string& target : TargetsOf(format))
        gtk_target_list_add(list, gdk_atom_intern(target.c_str(), FALSE), 0, format);
    if (formats.contains(kCfBitmap)) {
      gtk_target_list_add_image_targets(list, kCfBitmap, TRUE);
      // A JPEG made from the bitmap would pass for a JPEG format that was never set.
      if (!formats.contains(kCfJpeg))
        gtk_target_list_remove(list, gdk_atom_intern_static_string("image/jpeg"));
    }
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    if (count == 0) {
      gtk_target_table_free(targets, count);
      return false;
    }
    auto* owned = new ClipboardFormats(formats);
    const gboolean set =
        gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                    static_cast<guint>(count), &Serve, &Clear, owned);
    gtk_target_table_free(targets, count);
    if (!set) delete owned;
    return set;
  }

  static void Serve(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
    const auto& formats = *static_cast<const ClipboardFormats*>(data);
    auto it = formats.find(info);
    if (it == formats.end()) return;
    if (info == kCfBitmap) {
      if (GdkPixbuf* pixbuf = PixbufOf(it->second)) {
        gtk_selection_data_set_pixbuf(selection, pixbuf);
        g_object_unref(pixbuf);
      }
      return;
    }
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           it->second.data(), static_cast<gint>(it->second.size()));
  }

  static void Clear(GtkClipboard*, gpointer data) { delete static_cast<ClipboardFormats*>(data); }

  std::thread::id ui_thread_ = std::this_thread::get_id();
};

// The memory backend's queue served from a GLib main context: the hooks only wake the
// context; the tables are the whole window system.
class MainContextSystem final : public native::Hooks {
 public:
  explicit MainContextSystem(GMainContext* context) : context_(context) {
    static GSourceFuncs funcs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(GSource));
    g_source_attach(source_, context_);
  }

  void Detach() {
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }

  void Destroyed(WindowId) override {}
  void Resized(WindowId, int32_t, int32_t) override {}
  void Moved(WindowId, int32_t, int32_t) override {}
  void Changed(WindowId, const Rect&) override {}
  void Wake() override { g_main_context_wakeup(context_); }
  void CursorChanged() override {}
  void WarpCursor(int32_t, int32_t) override {}

 private:
  static bool Ready() {
    Message m;
    return PeekWindowMessage(&m, kPmNoRemove);
  }
  static gboolean Prepare(GSource*, gint* timeout) {
    *timeout = NextTimerDelay();
    return Ready();
  }
  static gboolean Check(GSource*) { return Ready(); }
  static gboolean Dispatch(GSource*, GSourceFunc, gpointer) {
    // A bounded batch: other sources of the context (the host's) take their turns.
    for (int i = 0; i < 256; ++i) {
      Message m;
      if (!PeekWindowMessage(&m, kPmRemove)) break;
      DispatchFromLoop(m);
    }
    return G_SOURCE_CONTINUE;
  }

  GMainContext* context_;
  GSource* source_ = nullptr;
};

std::mutex select_mutex;
Backend backend = Backend::kMemory;
MainContextSystem* main_context_system = nullptr;  // lives as long as the process
std::map<WindowId, uint64_t> memory_sockets;  // the memory backend's record of sockets
std::vector<std::pair<WindowId, WindowId>> memory_children;  // (child, parent), in order
std::set<WindowId> topmost_windows;  // UI thread; dead ones pruned when the set changes

}  // namespace

namespace native {
Hooks* Current() { return installed.load(std::memory_order_acquire); }
void Install(Hooks* hooks) { installed.store(hooks, std::memory_order_release); }
}  // namespace native

bool SelectBackend(Backend wanted) {
  std::lock_guard lock(select_mutex);
  if (wanted == backend) return true;
  if (wanted == Backend::kMemory) return backend == Backend::kMemory;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // GTK's source serves the queue from now on.
  if (main_context_system) main_context_system->Detach();
  // Lives as long as the process: GTK keeps running until it exits.
  gtk_system = new GtkSystem();
  native::Install(gtk_system);
  SetClipboardService(std::make_shared<GtkClipboardService>());
  backend = Backend::kGtk;
  return true;
}

Backend CurrentBackend() {
  std::lock_guard lock(select_mutex);
  return backend;
}

bool AttachMainContext() {
  std::lock_guard lock(select_mutex);
  if (backend == Backend::kGtk || main_context_system) return true;
  GMainContext* context = g_main_context_ref_thread_default();
  main_context_system = new MainContextSystem(context);
  g_main_context_unref(context);  // the default context outlives every source
  native::Install(main_context_system);
  return true;
}

namespace {
WindowId CreateShown(WindowId parent, uint64_t socket, int32_t x, int32_t y, int32_t width,
                     int32_t height, const char* title, bool floating = false) {
  if (width < 0 || height < 0) return 0;
  if (CurrentBackend() == Backend::kGtk) {
    return gtk_system->Create(parent, socket, x, y, width, height, title, floating);
  }
  if (parent != 0 && !ClientToScreen(parent, &x, &y)) return 0;
  const WindowId id = CreateWindow(x, y, width, height);
  if (id != 0 && socket != 0) {
    std::lock_guard lock(select_mutex);
    memory_sockets[id] = socket;
  }
  if (id != 0 && parent != 0) {
    std::lock_guard lock(select_mutex);
    std::erase_if(memory_children, [](const auto& e) { return !IsWindow(e.first); });
    memory_children.emplace_back(id, parent);
  }
  return id;
}
}  // namespace

WindowId CreateTopLevelWindow(int32_t x, int32_t y, int32_t width, int32_t height,
                              const char* title) {
  return CreateShown(0, 0, x, y, width, height, title);
}

bool MakeDialogWindow(WindowId window) {
  if (!IsWindow(window)) return false;
  return CurrentBackend() != Backend::kGtk || gtk_system->MakeDialog(window);
}

bool SetWindowTopmost(WindowId window, bool topmost) {
  if (!IsWindow(window)) return false;
  if (CurrentBackend() == Backend::kGtk && !gtk_system->KeepAbove(window, topmost)) return false;
  std::erase_if(topmost_windows, [](WindowId w) { return !IsWindow(w); });
  if (topmost) {
    topmost_windows.insert(window);
  } else {
    topmost_windows.erase(window);
  }
  return true;
}

bool IsWindowTopmost(WindowId window) {
  return IsWindow(window) && topmost_windows.contains(window);
}

WindowId CreateChildWindow(WindowId parent, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
  if (parent == 0) return 0;
  return CreateShown(parent, 0, x, y, width, height, nullptr);
}

WindowId CreateEmbeddedWindow(uint64_t parent_socket, int32_t width, int32_t height) {
  if (parent_socket == 0) return 0;
  return CreateShown(0, parent_socket, 0, 0, width, height, nullptr);
}

uint64_t OfferNativeParent(WindowId window) {
  if (CurrentBackend() != Backend::kGtk) return 0;
  return gtk_system->Offer(window);
}

bool IsPlainNativeParent(uint64_t xid) {
  if (xid == 0 || CurrentBackend() != Backend::kGtk) return false;
  return GtkSystem::IsPlain(xid);
}

bool MarkDrawing(WindowId window, bool drawing) {
  if (!IsWindow(window)) return false;
  if (CurrentBackend() != Backend::kGtk) return true;
  return gtk_system->MarkDrawing(window, drawing);
}

WindowId CreatePlainChildWindow(uint64_t parent, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  if (parent == 0 || width < 0 || height < 0 || CurrentBackend() != Backend::kGtk) return 0;
  return gtk_system->Create(0, parent, x, y, width, height, nullptr, false, /*plain=*/true);
}

bool PlacePlainChildWindow(WindowId window, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
  if (width < 0 || height < 0 || CurrentBackend() != Backend::kGtk) return false;
  return gtk_system->PlacePlain(window, x, y, width, height);
}

WindowId CreateFloatingWindow(FloatingKind, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
  return CreateShown(0, 0, x, y, width, height, nullptr, true);
}

namespace {

// Virtual keys back to GDK key values (the shifted value when shift is held).
guint KeyvalOf(uint32_t vk, bool shift) {
  if (vk >= kVkA && vk <= kVkA + 25) return (shift ? GDK_KEY_A : GDK_KEY_a) + (vk - kVkA);
  if (vk >= kVkF1 && vk <= kVkF1 + 23) return GDK_KEY_F1 + (vk - kVkF1);
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return GDK_KEY_KP_0 + (vk - kVkNumpad0);
  if (vk >= kVk0 && vk <= kVk0 + 9) {
    static const guint shifted[] = {GDK_KEY_parenright, GDK_KEY_exclam, GDK_KEY_at,
                                    GDK_KEY_numbersign, GDK_KEY_dollar, GDK_KEY_percent,
                                    GDK_KEY_asciicircum, GDK_KEY_ampersand, GDK_KEY_asterisk,
                                    GDK_KEY_parenleft};
    return shift ? shifted[vk - kVk0] : GDK_KEY_0 + (vk - kVk0);
  }
  struct Entry { uint32_t vk; guint plain, shifted; };
  static const Entry table[] = {
      {kVkBack, GDK_KEY_BackSpace, GDK_KEY_BackSpace}, {kVkTab, GDK_KEY_Tab, GDK_KEY_ISO_Left_Tab},
      {kVkReturn, GDK_KEY_Return, GDK_KEY_Return}, {kVkShift, GDK_KEY_Shift_L, GDK_KEY_Shift_L},
      {kVkControl, GDK_KEY_Control_L, GDK_KEY_Control_L}, {kVkMenu, GDK_KEY_Alt_L, GDK_KEY_Alt_L},
      {kVkEscape, GDK_KEY_Escape, GDK_KEY_Escape}, {kVkSpace, GDK_KEY_space, GDK_KEY_space},
      {kVkPrior, GDK_KEY_Page_Up, GDK_KEY_Page_Up}, {kVkNext, GDK_KEY_Page_Down, GDK_KEY_Page_Down},
      {kVkEnd, GDK_KEY_End, GDK_KEY_End}, {kVkHome, GDK_KEY_Home, GDK_KEY_Home},
      {kVkLeft, GDK_KEY_Left, GDK_KEY_Left}, {kVkUp, GDK_KEY_Up, GDK_KEY_Up},
      {kVkRight, GDK_KEY_Right, GDK_KEY_Right}, {kVkDown, GDK_KEY_Down, GDK_KEY_Down},
      {kVkInsert, GDK_KEY_Insert, GDK_KEY_Insert}, {kVkDelete, GDK_KEY_Delete, GDK_KEY_Delete},
      {kVkOemSemicolon, GDK_KEY_semicolon, GDK_KEY_colon}, {kVkOemPlus, GDK_KEY_equal, GDK_KEY_plus},
      {kVkOemComma, GDK_KEY_comma, GDK_KEY_less}, {kVkOemMinus, GDK_KEY_minus, GDK_KEY_underscore},
      {kVkOemPeriod, GDK_KEY_period, GDK_KEY_greater}, {kVkOemSlash, GDK_KEY_slash, GDK_KEY_question},
      {kVkOemBacktick, GDK_KEY_grave, GDK_KEY_asciitilde},
      {kVkOemOpenBracket, GDK_KEY_bracketleft, GDK_KEY_braceleft},
      {kVkOemBackslash, GDK_KEY_backslash, GDK_KEY_bar},
      {kVkOemCloseBracket, GDK_KEY_bracketright, GDK_KEY_braceright},
      {kVkOemQuote, GDK_KEY_apostrophe, GDK_KEY_quotedbl},
  };
  for (const Entry& e : table) {
    if (e.vk == vk) return shift ? e.shifted : e.plain;
  }
  return 0;
}

// GDK's queue is read by the loop: a few turns bring the input into our queue (bounded:
// a window that never validates keeps the loop busy).
void DrainGdkQueue() {
  for (int turn = 0; turn < 64 && g_main_context_iteration(nullptr, FALSE); ++turn) {
  }
}

guint ModifierState() {
  guint state = 0;
  if (GetKeyState(kVkShift) & 0x8000) state |= GDK_SHIFT_MASK;
  if (GetKeyState(kVkControl) & 0x8000) state |= GDK_CONTROL_MASK;
  if (GetKeyState(kVkMenu) & 0x8000) state |= GDK_MOD1_MASK;
  const uint64_t buttons = GetMouseKeyBits();
  if (buttons & kMkLButton) state |= GDK_BUTTON1_MASK;
  if (buttons & kMkMButton) state |= GDK_BUTTON2_MASK;
  if (buttons & kMkRButton) state |= GDK_BUTTON3_MASK;
  return state;
}

}  // namespace

bool GtkResizeTopLevel(WindowId window, int32_t width, int32_t height) {
  GtkWidget* area = gtk_system->AreaOf(window);
  GtkWidget* top = area ? gtk_widget_get_toplevel(area) : nullptr;
  if (!top || !GTK_IS_WINDOW(top)) return false;
  gtk_widget_set_size_request(area, 1, 1);
  gtk_window_resize(GTK_WINDOW(top), width, height);
  return true;
}

bool GtkInputMouse(WindowId window, int button, bool down, int32_t x, int32_t y,
                   int32_t notches) {
  GtkWidget* area = gtk_system->AreaOf(window);
  GdkWindow* gdk = area ? gtk_widget_get_window(area) : nullptr;
  if (!gdk) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkEvent* e = nullptr;
  if (notches != 0) {
    e = gdk_event_new(GDK_SCROLL);
    e->scroll.direction = notches > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.x_root = ox + x;
    e->scroll.y_root = oy + y;
    e->scroll.state = ModifierState();
    e->scroll.time = GDK_CURRENT_TIME;
  } else if (button == 0) {
    e = gdk_event_new(GDK_MOTION_NOTIFY);
    e->motion.x = x;
    e->motion.y = y;
    e->motion.x_root = ox + x;
    e->motion.y_root = oy + y;
    e->motion.state = ModifierState();
    e->motion.time = GDK_CURRENT_TIME;
  } else {
    e = gdk_event_new(down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    static const guint kGdkButton[] = {0, 1, 2, 3};
    e->button.button = kGdkButton[button];
    e->button.x = x;
    e->button.y = y;
    e->button.x_root = ox + x;
    e->button.y_root = oy + y;
    e->button.state = ModifierState();
    e->button.time = GDK_CURRENT_TIME;
  }
  e->any.window = GDK_WINDOW(g_object_ref(gdk));
  e->any.send_event = TRUE;
  gdk_event_set_device(e, pointer);
  // Handed to GTK at once: GDK's queue holds motion, and everything behind it, until its
  // next frame, so put events could arrive after input the caller makes next.
  const int repeats = std::abs(notches) > 0 ? std::abs(notches) : 1;
  for (int i = 0; i < repeats; ++i) gtk_main_do_event(e);
  gdk_event_free(e);
  DrainGdkQueue();
  return true;
}

bool GtkInputKey(WindowId window, uint32_t virtual_key, bool down) {
  GtkWidget* area = gtk_system->AreaOf(window);
  GdkWindow* gdk = area ? gtk_widget_get_window(area) : nullptr;
  if (!gdk) return false;
  const bool shift = (GetKeyState(kVkShift) & 0x8000) != 0 && virtual_key != kVkShift;
  const guint keyval = KeyvalOf(virtual_key, shift);
  if (keyval == 0) return false;
  GdkEvent* e = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  e->key.window = GDK_WINDOW(g_object_ref(gdk));
  e->key.send_event = TRUE;
  e->key.time = GDK_CURRENT_TIME;
  e->key.state = ModifierState();
  e->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  GdkDisplay* display = gdk_window_get_display(gdk);
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) &&
      n > 0) {
    e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
  }
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  if (keyboard) gdk_event_set_device(e, keyboard);
  // The widget with the focus gets key events: our area, which the form keeps focused.
  gtk_widget_grab_focus(area);
  gdk_event_put(e);
  gdk_event_free(e);
  DrainGdkQueue();
  return true;
}

bool FocusForeignWindow(uint64_t xid) {
  if (CurrentBackend() != Backend::kGtk) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  // Our window holding the focus loses it first, as it would to any other window.
  SetFocus(0);
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), static_cast<Window>(xid), RevertToParent,
                 CurrentTime);
  gdk_display_sync(display);
  return gdk_x11_display_error_trap_pop(display) == 0;
}

std::vector<WindowId> ChildWindows(WindowId window) {
  std::vector<WindowId> children;
  if (!IsWindow(window)) return children;
  if (CurrentBackend() == Backend::kGtk) {
    children = gtk_system->ChildrenOf(window);
  } else {
    std::lock_guard lock(select_mutex);
    for (const auto& [child, parent] : memory_children) {
      if (parent == window) children.push_back(child);
    }
  }
  std::erase_if(children, [](WindowId w) { return !IsWindow(w); });
  return children;
}

uint64_t GetNativeParent(WindowId window) {
  if (!IsWindow(window)) return 0;
  if (CurrentBackend() == Backend::kGtk) return gtk_system->SocketOf(window);
  std::lock_guard lock(select_mutex);
  const auto it = memory_sockets.find(window);
  return it == memory_sockets.end() ? 0 : it->second;
}

void* GetGtkOverlay(WindowId window, int32_t* x, int32_t* y) {
  int32_t ox = 0, oy = 0;
  GtkWidget* overlay = nullptr;
  if (CurrentBackend() == Backend::kGtk && IsWindow(window)) {
    overlay = gtk_system->OverlayOf(window, &ox, &oy);
  }
  if (x) *x = ox;
  if (y) *y = oy;
  return overlay;
}

bool SetInputTransparent(WindowId window, bool transparent) {
  if (!IsWindow(window)) return false;
  if (CurrentBackend() != Backend::kGtk) return true;
  GtkWidget* area = gtk_system->AreaOf(window);
  if (!area) return false;
  // A child's area lies in its parent's overlay: the overlay passes the pointer through it.
  GtkWidget* holder = gtk_widget_get_parent(area);
  if (holder && GTK_IS_OVERLAY(holder))
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(holder), area, transparent);
  cairo_region_t* none = transparent ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(area, none);
  if (none) cairo_region_destroy(none);
  return true;
}

bool PumpEvents(bool may_block) {
  if (CurrentBackend() != Backend::kGtk) return false;
  return g_main_context_iteration(nullptr, may_block);
}

void RunEventsFor(uint32_t ms) {
  if (CurrentBackend() != Backend::kGtk) return;
  bool done = false;
  g_timeout_add(ms, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

bool IsPresented(WindowId window) {
  if (CurrentBackend() == Backend::kGtk) return gtk_system->Presented(window);
  return IsWindow(window);
}

std::vector<uint32_t> ReadBackWindow(WindowId window) {
  if (CurrentBackend() == Backend::kGtk) return gtk_system->ReadBack(window);
  return GetPicture(window);
}

}  // namespace platform::window
