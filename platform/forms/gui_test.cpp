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
#include "platform/window/gtk_clipboard_test_util.h"
#include "platform/window/input.h"
#include "platform/window/native.h"

namespace platform::forms {
namespace {

namespace gtk_test = window::gtk_test;

// Turns the toolkit's loop without blocking until done holds; false when it never does.
bool PumpUntil(const std::function<bool()>& done) {
  for (int turn = 0; turn < 2000; ++turn) {
    if (done()) return true;
    window::PumpEvents(false);
  }
  return done();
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
  std::optional<std::vector<uint8_t>> png = gtk_test::ReadClipboardAs("image/png");
  ASSERT_TRUE(png.has_value());
  GdkPixbuf* pasted = gtk_test::DecodeImage("png", *png);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pasted), 20);
  EXPECT_EQ(gdk_pixbuf_get_height(pasted), 10);
  EXPECT_EQ(gtk_test::RgbAt(pasted, 0, 5), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(gtk_test::RgbAt(pasted, 15, 5), std::vector<int>({0, 0, 255}));
  g_object_unref(pasted);
  TBitmap back;
  back.Assign(&Clipboard());
  EXPECT_EQ(back.Canvas()->Pixel(15, 5), clBlue);

  TPicture picture;
  picture.JPEG()->Assign(&bitmap);
  Clipboard().Assign(&picture);
  EXPECT_TRUE(Clipboard().HasFormat(CF_JPEG));
  std::optional<std::vector<uint8_t>> jpeg = gtk_test::ReadClipboardAs("image/jpeg");
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(*jpeg, picture.JPEG()->Data());
  GdkPixbuf* decoded = gtk_test::DecodeImage("jpeg", *jpeg);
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
  EXPECT_EQ(gtk_test::ReadClipboardAs("image/x-emf"), metafile.Data());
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

// A form whose user makes its window larger, smaller and larger again takes the window's
// size and paints all of it: no part of the window stays unpainted (black).
TEST(FormsGuiTest, AFormTheUserResizesPaintsAllOfIt) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  TForm form(nullptr);
  form.SetBounds(100, 100, 80, 60);
  form.SetColor(clRed);
  form.Show();
  ASSERT_TRUE(PumpUntil([&] { return window::IsPresented(form.Handle()); }));
  // The display answers a resize in its own time: the loop runs until it has.
  const auto run_until = [](const std::function<bool()>& done) {
    for (int turn = 0; turn < 1000 && !done(); ++turn) {
      window::RunEventsFor(10);
      Application().ProcessMessages();
    }
    return done();
  };
  for (const TPoint size : {TPoint{160, 120}, TPoint{40, 30}, TPoint{80, 60}}) {
    SCOPED_TRACE(size.x);
    ASSERT_TRUE(window::GtkResizeTopLevel(form.Handle(), size.x, size.y));
    ASSERT_TRUE(run_until([&] { return form.Width() == size.x && form.Height() == size.y; }));
    const auto all_red = [&] {
      const std::vector<uint32_t> shown = window::ReadBackWindow(form.Handle());
      return shown.size() == static_cast<size_t>(size.x * size.y) &&
             std::all_of(shown.begin(), shown.end(),
                         [](uint32_t p) { return (p & 0xFFFFFF) == 0xFF0000; });
    };
    EXPECT_TRUE(run_until(all_red));
  }
}

}  // namespace
}  // namespace platform::forms
