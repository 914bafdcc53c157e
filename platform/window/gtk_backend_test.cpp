// The GTK backend on a real display; every test skips without one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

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
  }
  void TearDown() override {
    if (tick_ != 0) g_source_remove(tick_);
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

  guint tick_ = 0;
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

TEST_F(GtkBackendTest, EmbeddedWindowDrawsIntoSocket) {
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, 32, 24);
  gtk_container_add(GTK_CONTAINER(top), socket);
  gtk_widget_show_all(top);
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
  SetWindowProc(w, MakeWndProc([&](WindowId window, uint32_t message, uint64_t wparam,
                                   int64_t lparam) {
                  if (message == kWmLButtonDown || message == kWmLButtonUp) {
                    got.push_back({window, message, wparam, lparam, 0, nullptr});
                  }
                  return DefWindowProc(window, message, wparam, lparam);
                }));
  ASSERT_TRUE(PumpUntil([&] { return IsPresented(w); }));
  GtkWidget* area = nullptr;
  GdkWindow* gdk = nullptr;
  // The client area is the only GDK child window of ours at the point.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "mouse") == 0) {
      GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(l->data));
      area = gtk_bin_get_child(GTK_BIN(overlay));
    }
  }
  g_list_free(tops);
  ASSERT_NE(area, nullptr);
  gdk = gtk_widget_get_window(area);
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

}  // namespace
}  // namespace platform::window
