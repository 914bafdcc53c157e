#include "platform/xtra_host/stage_window.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include "platform/window/backend.h"

namespace platform::xtra_host {
namespace {

class GtkStage final : public StageWindow {
 public:
  GtkStage(int32_t width, int32_t height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0xFFFFFF) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "xtra-host");
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    area_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(area_, width, height);
    gtk_container_add(GTK_CONTAINER(window_), area_);
    g_signal_connect(area_, "draw", G_CALLBACK(&GtkStage::Draw), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
    gtk_widget_show_all(window_);
    // Plug-ins parent X11 windows on the area: it needs one of its own, marked as a plain
    // parent so that their window layer realises its windows in it rather than expecting
    // an XEmbed socket.
    GdkWindow* area_window = gtk_widget_get_window(area_);
    gdk_window_ensure_native(area_window);
    GdkDisplay* display = gdk_window_get_display(area_window);
    const long mark = 1;
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), gdk_x11_window_get_xid(area_window),
                    gdk_x11_get_xatom_by_name_for_display(display,
                                                          window::kPlainParentProperty),
                    XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&mark), 1);
    gdk_display_flush(display);
    RunFor(0);
  }
  ~GtkStage() override { gtk_widget_destroy(window_); }

  uint64_t native_window() const override {
    return gdk_x11_window_get_xid(gtk_widget_get_window(area_));
  }

  void Present(const std::vector<uint32_t>& pixels) override {
    if (pixels.size() == pixels_.size()) pixels_ = pixels;
    gtk_widget_queue_draw(area_);
  }

  void RunFor(int64_t ms) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      if (ms <= 0) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      g_timeout_add(static_cast<guint>(std::min<int64_t>(left.count(), 10)),
                    [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
      g_main_context_iteration(nullptr, TRUE);
    } while (true);
  }

  std::vector<uint32_t> ReadBack() override {
    gdk_display_sync(gdk_display_get_default());
    WaitForPictures();
    RunFor(50);
    GdkWindow* area = gtk_widget_get_window(area_);
    std::vector<uint32_t> out(static_cast<size_t>(width_) * height_);
    if (!Copy(area, 0, 0, 0, 0, width_, height_, &out)) return {};
    // Reading the area leaves out the windows plug-ins placed in it: each shown one is
    // taken from the screen over the stage.
    gint origin_x = 0, origin_y = 0;
    gdk_window_get_origin(area, &origin_x, &origin_y);
    for (const ShownChild& child : ShownChildren()) {
      const int32_t left = std::max(child.x, 0), top = std::max(child.y, 0);
      const int32_t right = std::min(child.x + child.width, width_);
      const int32_t bottom = std::min(child.y + child.height, height_);
      if (right <= left || bottom <= top) continue;
      Copy(gdk_get_default_root_window(), origin_x + left, origin_y + top, left, top,
           right - left, bottom - top, &out);
    }
    return out;
  }

 private:
  struct ShownChild {
    Window window;
    int32_t x, y, width, height;
  };

  // The shown windows that plug-ins placed on the stage.
  std::vector<ShownChild> ShownChildren() const {
    GdkWindow* area = gtk_widget_get_window(area_);
    Display* x11 = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(area));
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<ShownChild> shown;
    if (!XQueryTree(x11, gdk_x11_window_get_xid(area), &root, &parent, &children, &count))
      return shown;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes child{};
      if (XGetWindowAttributes(x11, children[i], &child) && child.map_state == IsViewable)
        shown.push_back({children[i], child.x, child.y, child.width, child.height});
    }
    if (children) XFree(children);
    return shown;
  }

  // Whether a plug-in marked its window as having a picture on its way.
  bool MarkedDrawing(Window child) const {
    GdkDisplay* display = gdk_window_get_display(gtk_widget_get_window(area_));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status =
        XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), child,
                           gdk_x11_get_xatom_by_name_for_display(display, window::kDrawingProperty),
                           0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    const bool marked = !failed && status == Success && type == XA_CARDINAL && format == 32 &&
                        count == 1 && data && *reinterpret_cast<long*>(data) == 1;
    if (data) XFree(data);
    return marked;
  }

  // Runs the loop while a shown plug-in window has a picture on its way (a page that has
  // not reached the screen yet), for a few seconds at the most: the stage is read as it
  // looks once they are drawn.
  void WaitForPictures() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<ShownChild> shown = ShownChildren();
      if (std::none_of(shown.begin(), shown.end(),
                       [this](const ShownChild& c) { return MarkedDrawing(c.window); })) {
        return;
      }
      RunFor(10);
    }
  }

  // The w x h pixels at (x, y) of the window into out at (to_x, to_y).
  bool Copy(GdkWindow* window, int32_t x, int32_t y, int32_t to_x, int32_t to_y, int32_t w,
            int32_t h, std::vector<uint32_t>* out) const {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, w, h);
    if (!shot) return false;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* bytes = gdk_pixbuf_get_pixels(shot);
    for (int32_t row = 0; row < h; ++row) {
      for (int32_t col = 0; col < w; ++col) {
        const guchar* p = bytes + row * stride + col * channels;
        (*out)[static_cast<size_t>(to_y + row) * width_ + to_x + col] =
            (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    }
    g_object_unref(shot);
    return true;
  }

  static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkStage*>(data);
    // 0x00RRGGBB words are Cairo's RGB24 pixels.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(self->pixels_.data()), CAIRO_FORMAT_RGB24,
        self->width_, self->height_, self->width_ * 4);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return TRUE;
  }

  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> pixels_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
};

}  // namespace

std::unique_ptr<StageWindow> OpenStageWindow(int32_t width, int32_t height) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkStage>(width, height);
}

}  // namespace platform::xtra_host
