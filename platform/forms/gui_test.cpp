// The forms framework on the GTK backend, whose loop dispatches messages itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/forms/picture.h"
#include "platform/window/backend.h"
#include "platform/window/cursors.h"
#include "platform/window/input.h"

#include <gtk/gtk.h>

namespace platform::forms {
namespace {

// Turns the toolkit's loop without blocking until done holds; false when it never does.
bool PumpUntil(const std::function<bool()>& done) {
  for (int turn = 0; turn < 2000; ++turn) {
    if (done()) return true;
    window::PumpEvents(false);
  }
  return done();
}

// What another program reads from the display's clipboard as this MIME type.
std::optional<std::vector<uint8_t>> ReadAs(const char* type) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(type, FALSE));
  if (!data) return std::nullopt;
  const guchar* bytes = gtk_selection_data_get_data(data);
  std::vector<uint8_t> out(bytes, bytes + std::max(gtk_selection_data_get_length(data), 0));
  gtk_selection_data_free(data);
  return out;
}

// Decodes with GDK's loader for the type; null when it cannot.
GdkPixbuf* Decode(const char* type, const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Pictures copied here paste in other programs: the bitmap as PNG, the JPEG picture as
// JPEG, the metafile as EMF; and each reads back through the display's clipboard.
TEST(FormsGuiTest, PicturesGoThroughTheDisplaysClipboard) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  TPicture::RegisterClipboardFormat(CF_JPEG, TJPEGImage::StaticClass());
  TBitmap bitmap;
  bitmap.SetSize(20, 10);
  bitmap.Canvas()->Brush()->SetColor(clRed);
  bitmap.Canvas()->FillRect({0, 0, 20, 10});
  bitmap.Canvas()->Brush()->SetColor(clBlue);
  bitmap.Canvas()->FillRect({10, 0, 20, 10});

  Clipboard().Assign(&bitmap);
  EXPECT_TRUE(Clipboard().HasFormat(CF_BITMAP));
  EXPECT_FALSE(Clipboard().HasFormat(CF_JPEG));
  std::optional<std::vector<uint8_t>> png = ReadAs("image/png");
  ASSERT_TRUE(png.has_value());
  GdkPixbuf* pasted = Decode("png", *png);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pasted), 20);
  EXPECT_EQ(gdk_pixbuf_get_height(pasted), 10);
  const guchar* p = gdk_pixbuf_read_pixels(pasted);
  const int n = gdk_pixbuf_get_n_channels(pasted);
  EXPECT_EQ(std::vector<int>({p[0], p[1], p[2], p[15 * n], p[15 * n + 1], p[15 * n + 2]}),
            std::vector<int>({255, 0, 0, 0, 0, 255}));
  g_object_unref(pasted);
  TBitmap back;
  back.Assign(&Clipboard());
  EXPECT_EQ(back.Canvas()->Pixel(15, 5), clBlue);

  TPicture picture;
  picture.JPEG()->Assign(&bitmap);
  Clipboard().Assign(&picture);
  EXPECT_TRUE(Clipboard().HasFormat(CF_JPEG));
  std::optional<std::vector<uint8_t>> jpeg = ReadAs("image/jpeg");
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(*jpeg, picture.JPEG()->Data());
  GdkPixbuf* decoded = Decode("jpeg", *jpeg);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(decoded), 20);
  g_object_unref(decoded);
  TPicture read;
  read.Assign(&Clipboard());
  ASSERT_NE(read.Graphic(), nullptr);
  EXPECT_EQ(&read.Graphic()->ClassType(), &TJPEGImage::StaticClass());

  TMetafile metafile;
  metafile.SetWidth(20);
  metafile.SetHeight(10);
  {
    TMetafileCanvas canvas(&metafile, nullptr);
    canvas.Draw(0, 0, &bitmap);
  }
  Clipboard().Assign(&metafile);
  EXPECT_EQ(ReadAs("image/x-emf"), metafile.Data());
  TMetafile metafile_back;
  metafile_back.Assign(&Clipboard());
  EXPECT_EQ(metafile_back.Data(), metafile.Data());
  EXPECT_EQ(metafile_back.Width(), 20);
}

TEST(FormsGuiTest, CaretBlinksUnderTheToolkitLoop) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  base::ManualClock clock(0);
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 40);
  form.Show();
  ASSERT_TRUE(CreateCaret(form.Handle(), nullptr, 2, 5));
  ShowCaret(form.Handle());
  ASSERT_TRUE(CaretDrawn());
  clock.Advance(GetCaretBlinkTime());
  EXPECT_TRUE(PumpUntil([] { return !CaretDrawn(); }));
  clock.Advance(GetCaretBlinkTime());
  EXPECT_TRUE(PumpUntil([] { return CaretDrawn(); }));
  DestroyCaret();
}

// A form without a frame from the window system, moved by a press anywhere on it.
class TCaptionForm : public TForm {
 public:
  using TForm::TForm;

 protected:
  void DefaultHandler(TMessage& m) override {
    TForm::DefaultHandler(m);
    if (m.Msg == WM_NCHITTEST && m.Result == HTCLIENT) m.Result = HTCAPTION;
  }
};

TEST(FormsGuiTest, PressOnTheCaptionMovesTheWindowOnTheDisplay) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  TCaptionForm form(nullptr);
  form.SetBounds(100, 100, 80, 60);
  form.Show();
  const auto origin = [&] {
    window::Rect r;
    window::GetWindowRect(form.Handle(), &r);
    return TPoint{r.left, r.top};
  };
  ASSERT_TRUE(PumpUntil([&] { return window::IsPresented(form.Handle()); }));
  const TPoint start = origin();
  // Client positions of the same screen points as the window moves under the pointer,
  // which goes there too: the toolkit tells a moved window where the pointer now is.
  const auto at = [&](int button, bool down, int32_t x, int32_t y) {
    window::SetCursorPos(x, y);
    // The drag follows the pointer's own position: wait until the display reports it there.
    PumpUntil([&] {
      window::Point p;
      return window::GetCursorPos(&p) && p.x == x && p.y == y;
    });
    const TPoint o = origin();
    if (button == 0)
      window::InputMouseMove(form.Handle(), x - o.x, y - o.y);
    else
      window::InputMouseButton(form.Handle(), button, down, x - o.x, y - o.y);
    PumpUntil([] { return false; });
  };
  at(1, true, start.x + 20, start.y + 20);
  at(0, false, start.x + 30, start.y + 35);
  at(1, false, start.x + 30, start.y + 35);
  EXPECT_EQ(form.Left(), start.x + 10);
  EXPECT_EQ(form.Top(), start.y + 15);
  EXPECT_TRUE(PumpUntil([&] { return origin() == TPoint{start.x + 10, start.y + 15}; }));
}

}  // namespace
}  // namespace platform::forms
