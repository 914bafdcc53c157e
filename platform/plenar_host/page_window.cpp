/*
 * Builds a GTK window with a column of XEmbed sockets inside a scroller. Open picks the backend,
 * then initialises GTK, and only then constructs the window; GDK heeds the backend choice only if
 * it comes first. The constructor does all the building, and later calls just read socket ids and
 * the closed flag, which the delete-event handler sets while the main loop runs.
 */
#include "platform/plenar_host/page_window.h"

// Last: X11's headers define macros that would clash with names above.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace platform::plenar_host {
namespace {

class GtkPageWindow final : public PageWindow {
 public:
  GtkPageWindow(const std::string& title, const std::vector<std::pair<int32_t, int32_t>>& sizes) {
    top_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(top_), title.c_str());
    int32_t width = 1, height = 0;
    for (const auto& [w, h] : sizes) {
      width = std::max(width, w);
      height += h;
    }
    // Sizes of 800x600 and 320x400 ask for 800x1000 and open at 800x768; the scroller reaches the
    // rest. With no sizes this is 1x1, as GTK wants positive sizes.
    gtk_window_set_default_size(GTK_WINDOW(top_), std::min(width, 1024),
                                std::min(std::max(height, 1), 768));
    g_signal_connect(top_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<GtkPageWindow*>(self)->closed_ = true;
                       return TRUE;  // the host closes its controls first, then the window
                     }),
                     this);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (const auto& [w, h] : sizes) {
      GtkWidget* socket = gtk_socket_new();
      gtk_widget_set_size_request(socket, w, h);
      gtk_widget_set_halign(socket, GTK_ALIGN_START);
      gtk_box_pack_start(GTK_BOX(page), socket, FALSE, FALSE, 0);
      sockets_.push_back(socket);
    }
    gtk_container_add(GTK_CONTAINER(scroller), page);
    gtk_container_add(GTK_CONTAINER(top_), scroller);
    gtk_widget_show_all(top_);
  }

  // Destroying the top window takes the sockets with it, so sockets_ only borrows its pointers.
  ~GtkPageWindow() override { gtk_widget_destroy(top_); }

  uint64_t SocketId(size_t index) const override {
    if (index >= sockets_.size()) return 0;
    // GTK gives an id only to a socket already placed in a top-level window, which the constructor
    // has done.
    return static_cast<uint64_t>(gtk_socket_get_id(GTK_SOCKET(sockets_[index])));
  }

  bool Closed() const override { return closed_; }

 private:
  GtkWidget* top_ = nullptr;
  std::vector<GtkWidget*> sockets_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<PageWindow> PageWindow::Open(
    const std::string& title, const std::vector<std::pair<int32_t, int32_t>>& sizes) {
  // Sockets are X11's: the window system must be X11 whatever GDK would pick.
  gdk_set_allowed_backends("x11");
  // Unlike gtk_init, this returns false without a display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkPageWindow>(title, sizes);
}

}  // namespace platform::plenar_host
