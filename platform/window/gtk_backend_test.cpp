// The GTK backend on a real display; every test skips without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/backend.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/cursors.h"
#include "platform/window/dialogs.h"
#include "platform/window/gtk_clipboard_test_util.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/native.h"
#include "platform/window/virtual_parent.h"
#include "platform/window/window_system.h"

// Last: X11's macros.
#include <X11/Xatom.h>

namespace platform::window {
namespace {

// GDK's test events are core X events, which GDK only reads with XInput 2 off.
[[maybe_unused]] const int core_events = setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SelectBackend(Backend::kGtk)) GTEST_SKIP() << "no display";
    // A tick so that a wait for the display can never block for good.
    tick_ = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    first_ = CreateWindow(0, 0, 0, 0);
  }
  void TearDown() override {
    if (tick_ != 0) g_source_remove(tick_);
    // Windows a failed test left behind would call its dead recorders.
    for (WindowId id = first_; first_ != 0 && id < first_ + 64; ++id) DestroyWindow(id);
  }

  // A top-level window holding a GtkSocket of the size, as another program would.
  static GtkWidget* MakeSocket(int width, int height, GtkWidget** socket) {
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    *socket = gtk_socket_new();
    gtk_widget_set_size_request(*socket, width, height);
    gtk_container_add(GTK_CONTAINER(top), *socket);
    gtk_widget_show_all(top);
    return top;
  }

  static bool PointerIsGrabbed() {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    return gdk_display_device_is_grabbed(display, pointer);
  }

  // Pumps until the pointer's grab is as wanted; GDK learns of a grab's end from the
  // server, so the state settles after a round trip.
  static bool PointerGrabbed(bool wanted) {
    for (int turn = 0; turn < 200; ++turn) {
      while (PumpEvents(false)) {
      }
      gdk_display_sync(gdk_display_get_default());
      if (PointerIsGrabbed() == wanted) return true;
    }
    return false;
  }

  // Runs the loop until done holds; false when it still does not after many turns.
  static bool PumpUntil(const std::function<bool()>& done) {
    for (int turn = 0; turn < 2000; ++turn) {
      if (done()) return true;
      PumpEvents(true);
    }
    return done();
  }

  // Distinct colours, so that a shifted or mirrored copy shows.
  static void DrawPattern(WindowId window, int32_t width, int32_t height) {
    std::vector<uint32_t> bits(static_cast<size_t>(width) * height);
    for (int32_t row = 0; row < height; ++row) {
      for (int32_t col = 0; col < width; ++col) {
        bits[static_cast<size_t>(row) * width + col] =
            (static_cast<uint32_t>(col * 4) << 16) | (static_cast<uint32_t>(row * 5) << 8) |
            static_cast<uint32_t>((col * 7 + row * 3) & 255);
      }
    }
    BitmapHeader header;
    header.width = width;
    header.height = -height;
    const DcHandle dc = GetDC(window);
    ASSERT_EQ(SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits.data(), header),
              height);
    ReleaseDC(window, dc);
  }

  // The GDK window of the client area of the top-level window with this title.
  static GdkWindow* ClientArea(const char* title) {
    GtkWidget* area = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), title) == 0) {
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(l->data));
        area = gtk_bin_get_child(GTK_BIN(overlay));
      }
    }
    g_list_free(tops);
    return area ? gtk_widget_get_window(area) : nullptr;
  }

  // A procedure that records the messages in [first, last].
  static WndProcRef Recorder(std::vector<Message>* got, uint32_t first, uint32_t last) {
    return MakeWndProc([got, first, last](WindowId window, uint32_t message, uint64_t wparam,
                                          int64_t lparam) {
      if (message >= first && message <= last) {
        got->push_back({window, message, wparam, lparam, 0, nullptr});
      }
      return DefWindowProc(window, message, wparam, lparam);
    });
  }

  guint tick_ = 0;
  WindowId first_ = 0;
};

TEST_F(GtkBackendTest, FramebufferReadsBackUnchanged) {
  const WindowId w = CreateTopLevelWindow(20, 20, 48, 40, "readback");
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  DrawPattern(w, 48, 40);
  EXPECT_FALSE(IsPresented(w));  // changed, not drawn yet
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  while (PumpEvents(false)) {
  }
  EXPECT_EQ(ReadBackWindow(w), GetPicture(w));

  // A new size reaches the screen, and what still fits stays.
  ASSERT_TRUE(ResizeWindow(w, 24, 20));
  ASSERT_TRUE(PumpUntil([&] { return ReadBackWindow(w).size() == 24u * 20u; }));
  DrawPattern(w, 24, 20);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  while (PumpEvents(false)) {
  }
  EXPECT_EQ(ReadBackWindow(w), GetPicture(w));
  DestroyWindow(w);
  EXPECT_TRUE(ReadBackWindow(w).empty());
}

// A window its user makes larger, or shrinks and restores, paints what the new size
// uncovers: the parts of the client outside the old size are handed to WM_PAINT.
TEST_F(GtkBackendTest, UserResizesPaintWhatTheyUncover) {
  const WindowId w = CreateTopLevelWindow(20, 20, 60, 40, "resized");
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  while (PumpEvents(false)) {
  }
  std::vector<Rect> painted;
  SetWindowProc(w, MakeWndProc([&](WindowId window, uint32_t m, uint64_t wp, int64_t lp) {
                  if (m == kWmPaint) {
                    Rect update{};
                    bool erase = false;
                    if (GetUpdateRect(window, &update, &erase)) painted.push_back(update);
                  }
                  return DefWindowProc(window, m, wp, lp);
                }));
  const auto client_is = [&](int32_t width, int32_t height) {
    Rect r{};
    return GetClientRect(w, &r) && r.right == width && r.bottom == height;
  };
  // Painted: every pixel in [x0, x1) x [y0, y1) lies in some painted rectangle.
  const auto covered = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (std::none_of(painted.begin(), painted.end(), [&](const Rect& r) {
              return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            }))
          return false;
    return true;
  };
  struct Step {
    int32_t width, height;
    int32_t x0, y0;  // the part uncovered: outside [0, x0) x [0, y0)
  };
  for (const Step& step : {Step{90, 70, 60, 40}, Step{30, 20, 30, 20}, Step{60, 40, 30, 20}}) {
    SCOPED_TRACE(step.width);
    painted.clear();
    ASSERT_TRUE(GtkResizeTopLevel(w, step.width, step.height));
    ASSERT_TRUE(PumpUntil([&] { return client_is(step.width, step.height); }));
    ASSERT_TRUE(PumpUntil([&] {
      return covered(step.x0, 0, step.width, step.height) &&
             covered(0, step.y0, step.width, step.height);
    }));
  }
  DestroyWindow(w);
}

// Scripted input goes through GDK's queue and comes out as the messages GTK's own events
// make: keys with their characters, presses at their points, wheel notches.
TEST_F(GtkBackendTest, ScriptedInputArrivesAsMessages) {
  const WindowId w = CreateTopLevelWindow(20, 20, 40, 30, "input");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  std::vector<int64_t> points;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t m, uint64_t wp, int64_t lp) -> int64_t {
    if (m == kWmKeyDown || m == kWmKeyUp || m == kWmChar || m == kWmSysKeyDown ||
        m == kWmSysChar || m == kWmLButtonDown || m == kWmLButtonUp || m == kWmMouseWheel) {
      seen.push_back({m, m == kWmMouseWheel ? wp >> 16 : wp});
      if (m == kWmLButtonDown) points.push_back(lp);
    }
    return DefWindowProc(w, m, wp, lp);
  }));
  ASSERT_TRUE(InputKey(w, kVkShift, true));
  ASSERT_TRUE(InputKey(w, 'A', true));
  ASSERT_TRUE(InputKey(w, 'A', false));
  ASSERT_TRUE(InputKey(w, kVkShift, false));
  ASSERT_TRUE(InputMouseButton(w, 1, true, 5, 6));
  ASSERT_TRUE(InputMouseButton(w, 1, false, 5, 6));
  ASSERT_TRUE(InputMouseWheel(w, 5, 6, -1));
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 8; }));
  while (PumpEvents(false)) {
  }
  const std::vector<std::pair<uint32_t, uint64_t>> want = {
      {kWmKeyDown, kVkShift}, {kWmKeyDown, 'A'}, {kWmChar, 'A'},
      {kWmKeyUp, 'A'},        {kWmKeyUp, kVkShift}, {kWmLButtonDown, kMkLButton},
      {kWmLButtonUp, 0},      {kWmMouseWheel, static_cast<uint16_t>(-kWheelDelta)}};
  ASSERT_GE(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].first, want[i].first) << i;
    EXPECT_EQ(seen[i].second & 0xFFFF, want[i].second) << i;
  }
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points[0], (int64_t{6} << 16) | 5);
  // A floating window shows without taking the activation.
  SetActiveWindow(w);
  const WindowId popup = CreateFloatingWindow(FloatingKind::kPopup, 30, 30, 10, 10);
  ASSERT_NE(popup, 0u);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(popup); }));
  EXPECT_EQ(GetActiveWindow(), w);
  DestroyWindow(popup);
  DestroyWindow(w);
}

// A presenter on another thread draws without the UI thread's help; the loop, woken by
// the change, puts the last picture on screen.
// A procedure that raises inside the toolkit's loop must not end the process: the
// exception goes to the installed handler and the next messages are still handled.
TEST_F(GtkBackendTest, ProcedureExceptionsInTheLoopGoToTheHandler) {
  const WindowId w = CreateWindow(0, 0, 0, 0);
  ASSERT_NE(w, 0u);
  std::vector<uint64_t> handled;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t msg, uint64_t wparam, int64_t) -> int64_t {
                  if (msg != kWmUser) return 0;
                  handled.push_back(wparam);
                  if (wparam % 2 == 0) throw std::runtime_error("tick " + std::to_string(wparam));
                  return 0;
                }));
  std::vector<std::string> told;
  SetProcedureExceptionHandler([&](const std::exception& e) { told.push_back(e.what()); });
  for (uint64_t n = 1; n <= 4; ++n) ASSERT_TRUE(PostMessage(w, kWmUser, n, 0));
  EXPECT_TRUE(PumpUntil([&] { return handled.size() == 4; }));
  SetProcedureExceptionHandler(nullptr);
  DestroyWindow(w);
  EXPECT_EQ(handled, (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(told, (std::vector<std::string>{"tick 2", "tick 4"}));
}

TEST_F(GtkBackendTest, DrawingFromAnotherThreadReachesTheScreen) {
  const WindowId w = CreateTopLevelWindow(10, 10, 32, 32, "worker");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  std::atomic<bool> drawn{false};
  std::thread presenter([&] {
    for (int32_t size = 4; size <= 32; size += 4) DrawPattern(w, size, size);
    drawn = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return drawn && IsPresented(w); }));
  presenter.join();
  while (PumpEvents(false)) {
  }
  EXPECT_EQ(ReadBackWindow(w), GetPicture(w));
  DestroyWindow(w);
}

// A procedure that never validates keeps WM_PAINT coming, as on any system; the display
// still shows what a presenter drew.
TEST_F(GtkBackendTest, BusyQueueDoesNotStarveTheDisplay) {
  const WindowId w = CreateTopLevelWindow(10, 10, 16, 16, "busy");
  int paints = 0;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t message, uint64_t, int64_t) {
                  paints += message == kWmPaint;
                  return int64_t{0};
                }));
  InvalidateRect(w, nullptr, false);
  DrawPattern(w, 16, 16);
  ASSERT_TRUE(PumpUntil([&] { return paints > 3; }));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  DestroyWindow(w);
}

TEST_F(GtkBackendTest, EmbeddedWindowDrawsIntoSocket) {
  GtkWidget* socket = nullptr;
  GtkWidget* top = MakeSocket(32, 24, &socket);
  const auto xid = static_cast<uint64_t>(gtk_socket_get_id(GTK_SOCKET(socket)));

  const WindowId w = CreateEmbeddedWindow(xid, 32, 24);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(GetNativeParent(w), xid);
  DrawPattern(w, 32, 24);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  while (PumpEvents(false)) {
  }
  // What the socket shows is the window's picture.
  GdkWindow* shown = gtk_widget_get_window(socket);
  gdk_display_sync(gdk_window_get_display(shown));
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(shown, 0, 0, 32, 24);
  ASSERT_NE(pixbuf, nullptr);
  const std::vector<uint32_t> picture = GetPicture(w);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  int wrong = 0;
  for (int row = 0; row < 24; ++row) {
    for (int col = 0; col < 32; ++col) {
      const guchar* p = data + row * stride + col * channels;
      const uint32_t got = (uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
      wrong += got != picture[static_cast<size_t>(row) * 32 + col];
    }
  }
  g_object_unref(pixbuf);
  EXPECT_EQ(wrong, 0);
  DestroyWindow(w);
  gtk_widget_destroy(top);
}

// The GLib loop runs the posted queue: posts from another thread wake a blocked
// iteration and arrive in order; a thread message stays for the application.
TEST_F(GtkBackendTest, LoopDispatchesPostsInOrder) {
  const WindowId w = CreateTopLevelWindow(0, 0, 8, 8, "posts");
  std::vector<uint64_t> seen;
  SetWindowProc(w, MakeWndProc([&](WindowId, uint32_t message, uint64_t wparam, int64_t) {
                  if (message == kWmUser) seen.push_back(wparam);
                  return int64_t{0};
                }));
  std::thread poster([w] {
    for (uint64_t i = 0; i < 100; ++i) PostMessage(w, kWmUser, i, 0);
    PostQuitMessage(3);
  });
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 100; }));
  poster.join();
  for (uint64_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  PumpEvents(false);
  Message m;
  ASSERT_TRUE(PeekMessage(&m, 0, kWmQuit, kWmQuit, kPmRemove));
  EXPECT_EQ(m.wparam, 3u);
  DestroyWindow(w);
}

// GDK's pointer events arrive as mouse messages in client coordinates with their bits.
TEST_F(GtkBackendTest, PointerEventsBecomeMouseMessages) {
  const WindowId w = CreateTopLevelWindow(40, 40, 64, 48, "mouse");
  std::vector<Message> got;
  SetWindowProc(w, Recorder(&got, kWmLButtonDown, kWmLButtonUp));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  GdkWindow* gdk = ClientArea("mouse");
  ASSERT_NE(gdk, nullptr);
  ASSERT_TRUE(gdk_test_simulate_button(gdk, 10, 7, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
  ASSERT_TRUE(
      gdk_test_simulate_button(gdk, 12, 9, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE));
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].message, kWmLButtonDown);
  EXPECT_EQ(got[0].wparam, kMkLButton);
  EXPECT_EQ(got[0].lparam, 10 | (7 << 16));
  EXPECT_EQ(got[1].message, kWmLButtonUp);
  EXPECT_EQ(got[1].wparam, 0u);
  EXPECT_EQ(got[1].lparam, 12 | (9 << 16));
  DestroyWindow(w);
}

// A child window gets the clicks on it in its own coordinates; while its parent holds
// the capture, the parent gets them in the parent's coordinates.
TEST_F(GtkBackendTest, ChildWindowsAndCapture) {
  const WindowId top = CreateTopLevelWindow(30, 30, 64, 48, "child");
  const WindowId child = CreateChildWindow(top, 20, 10, 16, 16);
  ASSERT_NE(child, 0u);
  std::vector<Message> got;
  SetWindowProc(top, Recorder(&got, kWmLButtonDown, kWmLButtonDown));
  SetWindowProc(child, Recorder(&got, kWmLButtonDown, kWmLButtonDown));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(top) && IsPresented(child); }));
  int32_t x = 0, y = 0;
  ASSERT_TRUE(ClientToScreen(child, &x, &y));
  int32_t px = 0, py = 0;
  ASSERT_TRUE(ClientToScreen(top, &px, &py));
  EXPECT_EQ(x - px, 20);
  EXPECT_EQ(y - py, 10);

  GdkWindow* inner = nullptr;
  for (GList* l = gdk_window_peek_children(ClientArea("child")); l; l = l->next) {
    inner = GDK_WINDOW(l->data);
  }
  if (inner == nullptr) {
    // The overlay keeps the child's GDK window beside the client area's.
    GdkWindow* area = ClientArea("child");
    for (GList* l = gdk_window_peek_children(gdk_window_get_parent(area)); l; l = l->next) {
      if (l->data != area) inner = GDK_WINDOW(l->data);
    }
  }
  ASSERT_NE(inner, nullptr);
  ASSERT_TRUE(gdk_test_simulate_button(inner, 3, 4, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
  gdk_test_simulate_button(inner, 3, 4, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].window, child);
  EXPECT_EQ(got[0].lparam, 3 | (4 << 16));

  SetCapture(top);
  ASSERT_TRUE(gdk_test_simulate_button(inner, 3, 4, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
  gdk_test_simulate_button(inner, 3, 4, 1, GDK_BUTTON1_MASK, GDK_BUTTON_RELEASE);
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1].window, top);
  EXPECT_EQ(got[1].lparam, 23 | (14 << 16));
  ReleaseCapture();

  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(child));  // children die with their parent
}

// A dialog runs modally in a nested loop, in which the posted queue goes on; the user's
// radio and button end it. The "user" here answers from a timer inside that loop.
TEST_F(GtkBackendTest, ModalDialogAnswersWithTheUsersChoice) {
  const WindowId owner = CreateTopLevelWindow(0, 0, 16, 16, "owner");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(owner); }));
  int posts_seen = 0;
  SetWindowProc(owner, MakeWndProc([&](WindowId, uint32_t message, uint64_t, int64_t) {
                  posts_seen += message == kWmUser;
                  return int64_t{0};
                }));
  PostMessage(owner, kWmUser, 0, 0);
  DialogTemplate dialog;
  dialog.caption = "Korvx";
  dialog.controls = {{DialogControl::Kind::kStatic, 246, "Choose", false},
                     {DialogControl::Kind::kRadio, 239, "first", true},
                     {DialogControl::Kind::kRadio, 240, "second", false},
                     {DialogControl::Kind::kReadOnlyEdit, 244, "details", false},
                     {DialogControl::Kind::kButton, 245, "Continue", false}};
  struct Answer {
    int* posts_seen;
    int turns = 0;
  } answer{&posts_seen};
  // The user answers once the post has come through the nested loop (or after 5 s).
  g_timeout_add(
      25,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        if (*a->posts_seen == 0 && ++a->turns < 200) return G_SOURCE_CONTINUE;
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
          if (!GTK_IS_DIALOG(l->data)) continue;
          GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(l->data));
          GList* children = gtk_container_get_children(GTK_CONTAINER(content));
          for (GList* c = children; c; c = c->next) {
            if (GTK_IS_RADIO_BUTTON(c->data) &&
                std::string(gtk_button_get_label(GTK_BUTTON(c->data))) == "second") {
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->data), TRUE);
            }
          }
          g_list_free(children);
          gtk_dialog_response(GTK_DIALOG(l->data), 245);
        }
        g_list_free(tops);
        return G_SOURCE_REMOVE;
      },
      &answer);
  const DialogResult result = RunModalDialog(owner, dialog);
  EXPECT_EQ(result.button, 245);
  EXPECT_EQ(result.checked, (std::vector<int>{240}));
  EXPECT_EQ(posts_seen, 1);
  DestroyWindow(owner);
}

// A dialog of a control that lives in a page (a plug in a plain parent of the browser's
// window) belongs to the browser's window: its transient child, centred on it, its labels'
// mnemonics underlined the GTK way.
TEST_F(GtkBackendTest, ControlsDialogIsTheBrowserWindowsCentredWithGtkMnemonics) {
  const WindowId browser = CreateTopLevelWindow(60, 40, 400, 300, "browser");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(browser); }));
  const uint64_t xid = OfferNativeParent(browser);
  ASSERT_NE(xid, 0u);
  const WindowId control = CreateWindowInParent(xid, 10, 5, 30, 20);
  ASSERT_NE(control, 0u);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(control); }));
  GtkWindow* browser_window = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "browser") == 0)
      browser_window = GTK_WINDOW(l->data);
  }
  g_list_free(tops);
  ASSERT_NE(browser_window, nullptr);
  DialogTemplate dialog;
  dialog.caption = "Korvex Java Failure";
  dialog.controls = {{DialogControl::Kind::kStatic, -1, "Failed to start Java.", false},
                     {DialogControl::Kind::kRadio, 252, "&Ignore this time", true},
                     {DialogControl::Kind::kRadio, 253, "&Don't remind me again", false},
                     {DialogControl::Kind::kCheckBox, 254, "R&&D_notes", false},
                     {DialogControl::Kind::kButton, 1, "&Continue", false}};
  struct Seen {
    GtkWindow* browser = nullptr;
    int turns = 0;
    bool transient = false;
    std::vector<std::string> labels;  // radios and check boxes, then the button
    bool underlined = true;
    int dx = 1000, dy = 1000;  // the dialog's middle less the browser window's
  } seen;
  seen.browser = browser_window;
  g_timeout_add(
      25,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<Seen*>(data);
        GtkWidget* box = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            box = GTK_WIDGET(l->data);
        }
        g_list_free(all);
        if (!box && ++s->turns < 200) return G_SOURCE_CONTINUE;
        if (!box) return G_SOURCE_REMOVE;
        s->transient = gtk_window_get_transient_for(GTK_WINDOW(box)) == s->browser;
        const auto label = [s](GtkWidget* w) {
          s->labels.push_back(gtk_button_get_label(GTK_BUTTON(w)));
          s->underlined &= gtk_button_get_use_underline(GTK_BUTTON(w)) != FALSE;
        };
        GList* children =
            gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(box))));
        for (GList* c = children; c; c = c->next) {
          if (GTK_IS_TOGGLE_BUTTON(c->data)) label(GTK_WIDGET(c->data));
        }
        g_list_free(children);
        label(gtk_dialog_get_widget_for_response(GTK_DIALOG(box), 1));
        int bx = 0, by = 0, x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(s->browser)), &bx, &by);
        gdk_window_get_origin(gtk_widget_get_window(box), &x, &y);
        s->dx = (x + gtk_widget_get_allocated_width(box) / 2) -
                (bx + gtk_widget_get_allocated_width(GTK_WIDGET(s->browser)) / 2);
        s->dy = (y + gtk_widget_get_allocated_height(box) / 2) -
                (by + gtk_widget_get_allocated_height(GTK_WIDGET(s->browser)) / 2);
        gtk_dialog_response(GTK_DIALOG(box), 1);
        return G_SOURCE_REMOVE;
      },
      &seen);
  const DialogResult result = RunModalDialog(control, dialog);
  EXPECT_EQ(result.button, 1);
  EXPECT_TRUE(seen.transient);
  EXPECT_EQ(seen.labels, (std::vector<std::string>{"_Ignore this time", "_Don't remind me again",
                                                   "R&D__notes", "_Continue"}));
  EXPECT_TRUE(seen.underlined);
  // Centred, within the window manager's frame if there is one.
  EXPECT_LE(std::abs(seen.dx), 24) << seen.dx;
  EXPECT_LE(std::abs(seen.dy), 24) << seen.dy;
  DestroyWindow(control);
  DestroyWindow(browser);
}

TEST_F(GtkBackendTest, OwnerDrawnDialogShowsItsPictureAndTakesEnterAndEscape) {
  DialogTemplate t;
  t.owner_drawn = true;
  t.width = 40;
  t.height = 16;
  struct State {
    WindowId window = 0;
    std::vector<uint32_t> seen;  // the dialog as the screen showed it
    std::vector<int> commands;
    int turns = 0;
  } state;
  const DialogProc proc = [&](Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
    if (message == kWmInitDialog) state.window = d.Window();
    if (message == kWmPaint) {
      const std::vector<uint32_t> green(60 * 26, 0x00FF00);
      const DcHandle dc = GetDC(d.Window());
      SetDIBitsToDevice(dc, 0, 0, 60, 26, 0, 0, 0, 26, green.data(), {60, -26, 32});
      ReleaseDC(d.Window(), dc);
    }
    if (message == kWmCommand) {
      state.commands.push_back(static_cast<int>(wparam & 0xFFFF));
      if ((wparam & 0xFFFF) == kIdOk) EndDialog(d, 9);
      return true;
    }
    return false;
  };
  // Once the dialog is on screen the user presses Escape, then Enter (or gives up).
  g_timeout_add(
      25,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<State*>(data);
        if ((s->window == 0 || !IsPresented(s->window)) && ++s->turns < 200)
          return G_SOURCE_CONTINUE;
        s->seen = ReadBackWindow(s->window);
        InputKey(s->window, kVkEscape, true);
        InputKey(s->window, kVkEscape, false);
        InputKey(s->window, kVkReturn, true);
        InputKey(s->window, kVkReturn, false);
        return G_SOURCE_REMOVE;
      },
      &state);
  EXPECT_EQ(DialogBox(0, t, proc, 0), 9);
  EXPECT_EQ(state.commands, (std::vector<int>{kIdCancel, kIdOk}));
  ASSERT_EQ(state.seen.size(), 60u * 26u);
  EXPECT_EQ(state.seen[13 * 60 + 30], 0x00FF00u);
  EXPECT_FALSE(IsWindow(state.window));
}

TEST_F(GtkBackendTest, PopupMenuReturnsTheUsersChoice) {
  const WindowId owner = CreateTopLevelWindow(0, 0, 40, 40, "owner");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(owner); }));
  PopupMenu menu;
  menu.items = {{40014, "Rotate XY", true, false, false},
                {0, "", false, false, true},
                {40005, "Rotate Z", false, false, false},
                {40020, "View Object", false, true, false}};
  // The user picks "Rotate Z" once the menu is up.
  struct Pick {
    int turns = 0;
    int seen_items = 0;
    bool checked_first = false;
  } pick;
  g_timeout_add(
      25,
      +[](gpointer data) -> gboolean {
        auto* p = static_cast<Pick*>(data);
        GtkWidget* shown = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
          if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) shown = child;
        }
        g_list_free(tops);
        if (!shown) return ++p->turns < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        GList* items = gtk_container_get_children(GTK_CONTAINER(shown));
        for (GList* i = items; i; i = i->next) {
          ++p->seen_items;
          const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
          if (label && std::string(label) == "Rotate XY")
            p->checked_first = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(i->data));
          if (label && std::string(label) == "Rotate Z")
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(shown), GTK_WIDGET(i->data), TRUE);
        }
        g_list_free(items);
        return G_SOURCE_REMOVE;
      },
      &pick);
  int32_t x = 10, y = 10;
  ClientToScreen(owner, &x, &y);
  EXPECT_EQ(TrackPopupMenu(menu, kTpmReturnCmd, x, y, owner), 40005u);
  EXPECT_EQ(pick.seen_items, 4);
  EXPECT_TRUE(pick.checked_first);
  DestroyWindow(owner);
}

// A control's window in a socket: the parent's kind selects GTK and embeds it.
TEST_F(GtkBackendTest, WindowInASocketParent) {
  GtkWidget* socket = nullptr;
  GtkWidget* top = MakeSocket(32, 24, &socket);
  const auto xid = static_cast<uint64_t>(gtk_socket_get_id(GTK_SOCKET(socket)));
  EXPECT_EQ(NativeParentKind(xid), ParentKind::kSocket);
  const WindowId w = CreateWindowInParent(xid, 0, 0, 32, 24);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(GetNativeParent(w), xid);
  const Rect region{0, 0, 16, 24};
  EXPECT_TRUE(SetWindowRgn(w, &region, true));
  EXPECT_TRUE(PlaceInParent(w, 0, 0, 30, 20));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  DestroyWindow(w);
  gtk_widget_destroy(top);
}

// A hidden window leaves the screen and comes back when shown.
TEST_F(GtkBackendTest, HiddenWindowsAreNotOnScreen) {
  const WindowId w = CreateTopLevelWindow(0, 0, 16, 16, "hide");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  ASSERT_TRUE(ShowWindow(w, false));
  while (PumpEvents(false)) {
  }
  EXPECT_FALSE(IsPresented(w));
  EXPECT_TRUE(ReadBackWindow(w).empty());
  ASSERT_TRUE(ShowWindow(w, true));
  EXPECT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  DestroyWindow(w);
}

// The capture grabs the pointer for its holder's client area and lets it go on release.
TEST_F(GtkBackendTest, CaptureGrabsThePointer) {
  const WindowId w = CreateTopLevelWindow(0, 0, 16, 16, "grab");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  SetCapture(w);
  EXPECT_TRUE(PointerGrabbed(true));
  ReleaseCapture();
  EXPECT_TRUE(PointerGrabbed(false));
  // A holder that dies takes its grab along.
  SetCapture(w);
  EXPECT_TRUE(PointerGrabbed(true));
  DestroyWindow(w);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_TRUE(PointerGrabbed(false));
}

// A capture set on another thread (the engine's, as walking navigation's mouse-look does)
// is applied by the UI loop, never on the setting thread, even when that thread could take
// the main context because the UI thread is not iterating it.
TEST_F(GtkBackendTest, CaptureFromAnotherThreadIsGrabbedByTheUiLoop) {
  const WindowId w = CreateTopLevelWindow(0, 0, 16, 16, "grab-thread");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  std::thread engine([w] { SetCapture(w); });
  engine.join();
  EXPECT_EQ(GetCapture(), w);
  EXPECT_FALSE(PointerIsGrabbed());  // queued, not grabbed on the engine's thread
  EXPECT_TRUE(PointerGrabbed(true));
  std::thread release([] { ReleaseCapture(); });
  release.join();
  EXPECT_TRUE(PointerGrabbed(false));
  DestroyWindow(w);
}

// Keys arrive as virtual keys with their key data: scan code, and the repeat and
// transition bits.
TEST_F(GtkBackendTest, KeysBecomeKeyMessages) {
  const WindowId w = CreateTopLevelWindow(0, 0, 16, 16, "keys");
  std::vector<Message> got;
  SetWindowProc(w, Recorder(&got, kWmKeyDown, kWmKeyUp));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  GdkWindow* gdk = ClientArea("keys");
  ASSERT_NE(gdk, nullptr);
  struct Case {
    guint keyval;
    uint64_t vk;
  };
  const Case cases[] = {{GDK_KEY_a, kVkA},          {GDK_KEY_Z, kVkA + 25},
                        {GDK_KEY_7, kVk0 + 7},      {GDK_KEY_F5, kVkF1 + 4},
                        {GDK_KEY_Left, kVkLeft},    {GDK_KEY_Return, kVkReturn},
                        {GDK_KEY_space, kVkSpace},  {GDK_KEY_comma, kVkOemComma},
                        {GDK_KEY_Shift_L, kVkShift}};
  for (const Case& c : cases) {
    got.clear();
    ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, c.keyval, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, c.keyval, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(gdk, -1, -1, c.keyval, GdkModifierType(0), GDK_KEY_RELEASE));
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; })) << c.keyval;
    EXPECT_EQ(got[0].message, kWmKeyDown);
    EXPECT_EQ(got[0].wparam, c.vk) << c.keyval;
    EXPECT_EQ(got[0].lparam & 0xC000FFFF, 1) << "first press";
    EXPECT_NE(got[0].lparam & 0x00FF0000, 0) << "scan code";
    EXPECT_EQ(got[1].lparam & 0xC000FFFF, 0x40000001) << "held: a repeat";
    EXPECT_EQ(got[2].message, kWmKeyUp);
    EXPECT_EQ(got[2].wparam, c.vk);
    EXPECT_EQ(got[2].lparam & 0xC000FFFF, 0xC0000001) << "release";
  }
  DestroyWindow(w);
}

// The layer's cursor is the one the client areas show: an ARGB image, the hourglass, none
// while the show counter is below 0, and the display's own arrow for the arrow.
TEST_F(GtkBackendTest, CursorsReachTheClientArea) {
  const WindowId w = CreateTopLevelWindow(0, 0, 16, 16, "cursor");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  GdkWindow* gdk = ClientArea("cursor");
  ASSERT_NE(gdk, nullptr);
  const auto applied = [&] {
    while (PumpEvents(false)) {
    }
    return gdk_window_get_cursor(gdk);
  };
  std::vector<uint32_t> pixels(32 * 32, 0x80FF0000);
  const CursorHandle image = CreateArgbCursor(32, 32, pixels.data(), 3, 5);
  SetCursor(image);
  GdkCursor* shown = applied();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_cursor_get_cursor_type(shown), GDK_CURSOR_IS_PIXMAP);

  SetCursor(LoadStandardCursor(kIdcArrow));
  EXPECT_EQ(applied(), nullptr);
  SetCursor(LoadStandardCursor(kIdcWait));
  ASSERT_NE(applied(), nullptr);
  EXPECT_NE(applied(), shown);
  ShowCursor(false);
  GdkCursor* hidden = applied();
  ASSERT_NE(hidden, nullptr);
  ShowCursor(true);
  EXPECT_NE(applied(), hidden);
  SetCursor(0);
  DestroyCursor(image);
  DestroyWindow(w);
}

// Only top-level windows are kept above the others; the window system gets the hint.
TEST_F(GtkBackendTest, TopmostIsForTopLevelWindows) {
  const WindowId top = CreateTopLevelWindow(10, 10, 30, 20, "topmost");
  const WindowId child = CreateChildWindow(top, 0, 0, 10, 10);
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(SetWindowTopmost(top, true));
  EXPECT_TRUE(IsWindowTopmost(top));
  EXPECT_FALSE(SetWindowTopmost(child, true));
  EXPECT_FALSE(IsWindowTopmost(child));
  EXPECT_TRUE(SetWindowTopmost(top, false));
  EXPECT_FALSE(IsWindowTopmost(top));
  DestroyWindow(child);
  DestroyWindow(top);
}

// The clipboard service is the display's: what one side puts there, the other reads;
// other threads get nothing rather than a clipboard of their own.
TEST_F(GtkBackendTest, ClipboardIsTheDisplays) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e\tzwei\nZeilen";
  ASSERT_TRUE(SetClipboardText(text));
  EXPECT_EQ(GetClipboardText(), text);
  gchar* seen = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(std::string(seen), text);
  g_free(seen);

  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "from GTK", -1);
  EXPECT_EQ(GetClipboardText(), "from GTK");
  EXPECT_TRUE(IsClipboardFormatAvailable(kCfUnicodeText));

  std::optional<std::string> elsewhere = "unset";
  std::thread([&] { elsewhere = GetClipboardText(); }).join();
  EXPECT_EQ(elsewhere, std::nullopt);
}

// Binary formats go on the display's clipboard as the MIME types other programs read: the
// bitmap as an image (PNG here), the metafile and the JPEG as their own bytes. Formats set
// on another thread arrive through the UI thread.
TEST_F(GtkBackendTest, ClipboardOffersBinaryFormatsToOtherPrograms) {
  // A 2 x 1 bitmap file, 24 bits: red, then blue; rows padded to 4 bytes.
  const std::vector<uint8_t> bmp = {'B', 'M', 62,  0,   0,    0,    0, 0, 0,    0,
                                    54,  0,   0,   0,  // file header
                                    40,  0,   0,   0,   2,    0,    0, 0, 1,    0,
                                    0,   0,   1,   0,   24,   0,    0, 0, 0,    0,  // info header
                                    8,   0,   0,   0,   0xC4, 0x0E, 0, 0, 0xC4, 0x0E,
                                    0,   0,   0,   0,   0,    0,    0, 0, 0,    0,  // 96 dpi
                                    0,   0,   255, 255, 0,    0,    0, 0};  // B G R, B G R, padding
  ASSERT_TRUE(SetClipboardFormats({{kCfBitmap, bmp}}));
  EXPECT_TRUE(IsClipboardFormatAvailable(kCfBitmap));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfJpeg));
  std::optional<std::vector<uint8_t>> png = gtk_test::ReadClipboardAs("image/png");
  ASSERT_TRUE(png.has_value());
  GdkPixbuf* pixbuf = gtk_test::DecodeImage("png", *png);
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 2);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 1);
  EXPECT_EQ(gtk_test::RgbAt(pixbuf, 0, 0), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(gtk_test::RgbAt(pixbuf, 1, 0), std::vector<int>({0, 0, 255}));
  g_object_unref(pixbuf);
  // Read back as a bitmap file of the same pixels.
  std::optional<std::vector<uint8_t>> back = GetClipboardFormat(kCfBitmap);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, bmp);

  const std::vector<uint8_t> emf = {1, 0, 0, 0, 108, 0, 0, 0, 7, 7};
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 0xFF, 0xD9};
  ASSERT_TRUE(SetClipboardFormats({{kCfEnhMetafile, emf}, {kCfJpeg, jpeg}}));
  EXPECT_EQ(gtk_test::ReadClipboardAs("image/emf"), emf);
  EXPECT_EQ(gtk_test::ReadClipboardAs("image/x-emf"), emf);
  EXPECT_EQ(gtk_test::ReadClipboardAs("image/jpeg"), jpeg);
  EXPECT_EQ(GetClipboardFormat(kCfEnhMetafile), emf);
  EXPECT_EQ(GetClipboardFormat(kCfJpeg), jpeg);

  // From a worker: nothing read there, the formats put in place by the UI thread.
  std::optional<std::vector<uint8_t>> elsewhere = std::vector<uint8_t>{};
  std::thread([&] {
    EXPECT_TRUE(SetClipboardFormats({{kCfJpeg, {0xFF, 0xD8, 9}}}));
    elsewhere = GetClipboardFormat(kCfJpeg);
  }).join();
  EXPECT_EQ(elsewhere, std::nullopt);
  EXPECT_TRUE(PumpUntil([] { return !IsClipboardFormatAvailable(kCfEnhMetafile); }));
  EXPECT_EQ(GetClipboardFormat(kCfJpeg), (std::vector<uint8_t>{0xFF, 0xD8, 9}));

  ASSERT_TRUE(SetClipboardText("text again"));
  EXPECT_FALSE(IsClipboardFormatAvailable(kCfJpeg));
}

// The widget named "kvx-ID" inside a container, or null.
GtkWidget* FindNamed(GtkWidget* root, const std::string& name) {
  if (gtk_widget_get_name(root) == name) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* c = children; c && !found; c = c->next) found = FindNamed(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

// A dialog with a procedure: controls sit where their dialog units put them, the user's
// typing meets the limit and the digits-only rule, and the procedure reads the end state.
TEST_F(GtkBackendTest, ProcedureDialogPlacesControlsAndTakesTheUsersActs) {
  using K = DialogControl::Kind;
  DialogTemplate t;
  t.caption = "Entries";
  t.width = 200;
  t.height = 80;
  t.controls.resize(6);
  t.controls[0] = {K::kEdit, 1003, "", false, {10, 10, 100, 12}};
  t.controls[0].limit = 10;
  t.controls[1] = {K::kEdit, 1010, "1", false, {120, 10, 40, 12}, kDialogDigits};
  t.controls[2] = {K::kCheckBox, 1005, "Load", false, {10, 30, 60, 10}};
  t.controls[3] = {K::kListBox, 1007, "", false, {10, 42, 80, 30}, kDialogNotify};
  t.controls[4] = {K::kButton, kIdOk, "OK", false, {150, 60, 44, 14}, kDialogDefault};
  t.controls[5] = {K::kButton, kIdCancel, "Cancel", false, {100, 60, 44, 14}};
  struct Seen {
    std::string url, number;
    bool load = false;
    int selected = -1;
    int dx = 0, dy = 0;  // where OK sits from the first edit
  } seen;
  g_timeout_add(
      25,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<Seen*>(data);
        GList* tops = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* l = tops; l; l = l->next) {
          if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            dialog = GTK_WIDGET(l->data);
        }
        g_list_free(tops);
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkWidget* url = FindNamed(dialog, "kvx-1003");
        GtkWidget* number = FindNamed(dialog, "kvx-1010");
        GtkWidget* ok = FindNamed(dialog, "kvx-1");
        if (!url || !number || !ok) return G_SOURCE_CONTINUE;
        GtkAllocation a, b;
        gtk_widget_get_allocation(url, &a);
        gtk_widget_get_allocation(ok, &b);
        s->dx = b.x - a.x;
        s->dy = b.y - a.y;
        gtk_entry_set_text(GTK_ENTRY(url), "http://example.net");
        gint at = 1;
        gtk_editable_insert_text(GTK_EDITABLE(number), "2x", -1, &at);
        gtk_button_clicked(GTK_BUTTON(FindNamed(dialog, "kvx-1005")));
        GtkTreeView* list = GTK_TREE_VIEW(FindNamed(dialog, "kvx-1007"));
        GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(list), path);
        gtk_tree_path_free(path);
        gtk_button_clicked(GTK_BUTTON(ok));
        return G_SOURCE_REMOVE;
      },
      &seen);
  const int result = DialogBox(0, t, [&](Dialog& d, uint32_t message, uint64_t wp, int64_t) {
    if (message == kWmInitDialog) {
      d.AddListItem(1007, "alpha");
      d.AddListItem(1007, "beta");
    }
    if (message == kWmCommand && (wp & 0xFFFF) == kIdOk) {
      seen.url = *d.ItemText(1003);
      seen.number = *d.ItemText(1010);
      seen.load = d.IsChecked(1005);
      seen.selected = d.ListSelection(1007);
    }
    return false;
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(seen.url, "http://exa");
  EXPECT_EQ(seen.number, "1");  // the letter refused the whole insertion
  EXPECT_TRUE(seen.load);
  EXPECT_EQ(seen.selected, 1);
  const Rect edit = DialogRectToPixels({10, 10, 100, 12});
  const Rect ok = DialogRectToPixels({150, 60, 44, 14});
  EXPECT_EQ(seen.dx, ok.left - edit.left);
  EXPECT_EQ(seen.dy, ok.top - edit.top);
}

// A control's window in a plain X11 window of another program: a GtkPlug inside that
// window, which we place; the focus can go back to the window.
TEST_F(GtkBackendTest, ControlInAPlainParentIsAPlugWePlace) {
  const WindowId stage = CreateTopLevelWindow(0, 0, 120, 80, "stage");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(stage); }));
  const uint64_t xid = OfferNativeParent(stage);
  ASSERT_NE(xid, 0u);
  EXPECT_TRUE(IsPlainNativeParent(xid));
  GtkWidget* socket = nullptr;
  GtkWidget* other = MakeSocket(20, 20, &socket);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(socket); }));
  EXPECT_FALSE(IsPlainNativeParent(gtk_socket_get_id(GTK_SOCKET(socket))));

  const WindowId control = CreateWindowInParent(xid, 10, 5, 30, 20);
  ASSERT_NE(control, 0u);
  EXPECT_EQ(GetNativeParent(control), xid);
  const std::vector<uint32_t> red(30 * 20, 0xFF0000);
  const DcHandle dc = GetDC(control);
  SetDIBitsToDevice(dc, 0, 0, 30, 20, 0, 0, 0, 20, red.data(), BitmapHeader{30, -20, 32});
  ReleaseDC(control, dc);
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(control); }));
  GdkWindow* plug = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (GTK_IS_PLUG(l->data)) plug = gtk_widget_get_window(GTK_WIDGET(l->data));
  }
  g_list_free(tops);
  ASSERT_NE(plug, nullptr);
  // Where the X server has the plug: its parent and its place there.
  Display* xdisplay = GDK_WINDOW_XDISPLAY(plug);
  // The plug's parent, and its place there (x, y).
  const auto placed = [&](int* x, int* y) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(xdisplay, gdk_x11_window_get_xid(plug), &root, &parent, &children, &count);
    if (children) XFree(children);
    XWindowAttributes attributes;
    XGetWindowAttributes(xdisplay, gdk_x11_window_get_xid(plug), &attributes);
    *x = attributes.x;
    *y = attributes.y;
    return parent;
  };
  // The plug fills a holder of ours inside the stage's window.
  int x = 0, y = 0;
  const Window holder = placed(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(xdisplay, holder, &root, &parent, &children, &count);
    if (children) XFree(children);
    EXPECT_EQ(parent, xid);
    XWindowAttributes attributes;
    XGetWindowAttributes(xdisplay, holder, &attributes);
    EXPECT_EQ(attributes.x, 10);
    EXPECT_EQ(attributes.y, 5);
  }

  ASSERT_TRUE(PlaceInParent(control, 40, 30, 30, 20));
  ASSERT_TRUE(PumpUntil([&] {
    int px = 0, py = 0;
    XWindowAttributes attributes;
    XGetWindowAttributes(xdisplay, placed(&px, &py), &attributes);
    return attributes.x == 40 && attributes.y == 30 && IsPresented(control);
  }));
  // The stage read back shows the control where it was put.
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<uint32_t> seen = ReadBackWindow(stage);
    return seen.size() == 120u * 80 && seen[35 * 120 + 45] == 0xFF0000u &&
           seen[25 * 120 + 45] != 0xFF0000u;
  }));
  int32_t cx = 0, cy = 0, sx = 0, sy = 0;
  ClientToScreen(control, &cx, &cy);
  ClientToScreen(stage, &sx, &sy);
  EXPECT_EQ(cx - sx, 40);
  EXPECT_EQ(cy - sy, 30);
  EXPECT_TRUE(FocusNativeParent(xid));
  EXPECT_EQ(GetFocus(), 0u);

  // The drawing mark lands on the window the host finds among its own children, also when a
  // child window of the control sets it, and goes again.
  int hx = 0, hy = 0;
  const Window placed_holder = placed(&hx, &hy);
  const auto marked = [&] {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(xdisplay, placed_holder, XInternAtom(xdisplay, kDrawingProperty, False), 0,
                       1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    const bool mark = count == 1 && format == 32 && *reinterpret_cast<long*>(data) == 1;
    if (data) XFree(data);
    return mark;
  };
  const WindowId inner = CreateChildWindow(control, 0, 0, 10, 10);
  ASSERT_NE(inner, 0u);
  EXPECT_FALSE(marked());
  EXPECT_TRUE(MarkDrawing(inner, true));
  EXPECT_TRUE(marked());
  EXPECT_TRUE(MarkDrawing(control, false));
  EXPECT_FALSE(marked());
  DestroyWindow(inner);
  EXPECT_FALSE(MarkDrawing(inner, true));
  DestroyWindow(control);
  gtk_widget_destroy(other);
  DestroyWindow(stage);
}

// The colour dialog is the toolkit's chooser: what the user picks there comes back in the
// record. The other choosers are played in common_dialogs_gtk_test.cpp.
TEST_F(GtkBackendTest, ColourDialogIsTheToolkitsChooser) {
  const WindowId owner = CreateTopLevelWindow(0, 0, 40, 40, "owner");
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(owner); }));
  // The user acts on whichever chooser is up, then confirms it.
  struct User {
    int turns = 0;
    bool acted = false;
  } user;
  const auto act = +[](gpointer data) -> gboolean {
    auto* u = static_cast<User*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (!gtk_widget_get_visible(w)) continue;
      if (GTK_IS_COLOR_CHOOSER_DIALOG(w)) {
        const GdkRGBA green{0.0, 1.0, 0.0, 1.0};
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w), &green);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        u->acted = true;
      } else if (GTK_IS_DIALOG(w) && u->turns >= 199) {
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);  // never left waiting
      }
    }
    g_list_free(tops);
    return u->acted || ++u->turns >= 200 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  };

  const CommonDialogResponder previous = SetCommonDialogResponder(nullptr);
  g_timeout_add(25, act, &user);
  ChooseColorRecord cc;
  cc.struct_size = kChooseColorSize;
  cc.owner = owner;
  cc.rgb_result = 0x0000FF;
  cc.flags = kCcRgbInit;
  EXPECT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgb_result, 0x00FF00u);
  SetCommonDialogResponder(previous);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace platform::window
