// Helpers of the GUI tests that play another program on the display's clipboard.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::window::gtk_test {

// What another program reads from the display's clipboard as this MIME type.
inline std::optional<std::vector<uint8_t>> ReadClipboardAs(const char* type) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(type, FALSE));
  if (!data) return std::nullopt;
  const guchar* bytes = gtk_selection_data_get_data(data);
  std::vector<uint8_t> out(bytes, bytes + std::max(gtk_selection_data_get_length(data), 0));
  gtk_selection_data_free(data);
  return out;
}

// Decodes with GDK's loader for the image type ("png", "jpeg"); null when it cannot. The
// caller unrefs the pixbuf.
inline GdkPixbuf* DecodeImage(const char* type, const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The RGB of pixel (x, y).
inline std::vector<int> RgbAt(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2]};
}

}  // namespace platform::window::gtk_test
