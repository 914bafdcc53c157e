// The plot's copies on the display's clipboard, as other programs read them.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/plot/plot.h"
#include "desktop/plot/registration.h"
#include "platform/forms/controls.h"
#include "platform/window/backend.h"
#include "platform/window/gtk_clipboard_test_util.h"

namespace brindle {
namespace {

namespace gtk_test = platform::window::gtk_test;

TEST(PlotOutputGuiTest, CopiesReachOtherPrograms) {
  // Reading the clipboard back needs a real GTK display, so a machine without one skips the test
  // instead of failing it.
  if (!platform::window::SelectBackend(platform::window::Backend::kGtk))
    GTEST_SKIP() << "no display";
  RegisterPlotClasses();
  pf::TForm form(nullptr);
  auto* plot = new TgPlot(&form);
  plot->SetParent(&form);
  form.SetBounds(0, 0, 500, 200);
  plot->SetBounds(0, 0, 500, 200);
  // CopyToClipboard hides the toolbars while it paints. Hiding this one now makes the direct paint
  // a fair reference for the copy.
  plot->Object(TgPlotKind::kToolBar, 0)->SetVisible(false);
  pf::TBitmap direct;
  // Four bytes per pixel, which the cast of each row to uint32_t below depends on.
  direct.SetPixelFormat(pf::pf32bit);
  direct.SetSize(500, 200);
  plot->PaintToCanvas(*direct.Canvas());

  // The bitmap is pasted as PNG holding the plot's pixels.
  plot->SetCopyToClipBoardFormat(gpefBitmap);
  plot->CopyToClipboard();
  const std::optional<std::vector<uint8_t>> png = gtk_test::ReadClipboardAs("image/png");
  ASSERT_TRUE(png.has_value());
  GdkPixbuf* pixbuf = gtk_test::DecodeImage("png", *png);
  ASSERT_NE(pixbuf, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), 500);
  ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), 200);
  // Differences are counted and checked once, so a bad copy gives one failure and not up to
  // 100000.
  int differing = 0;
  for (int y = 0; y < 200; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(direct.Handle()->Row(y));
    for (int x = 0; x < 500; ++x) {
      const uint32_t c = row[x];
      // Splits 0xRRGGBB into red, green and blue: 0x123456 becomes 0x12, 0x34, 0x56. The top byte
      // is ignored.
      const std::vector<int> want = {static_cast<int>(c >> 16 & 0xFF),
                                     static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
      if (gtk_test::RgbAt(pixbuf, x, y) != want) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  g_object_unref(pixbuf);

  // The metafile as EMF under both its names, the JPEG as a JPEG GDK decodes.
  plot->SetCopyToClipBoardFormat(gpefMetaFile);
  plot->CopyToClipboard();
  const std::optional<std::vector<uint8_t>> emf = gtk_test::ReadClipboardAs("image/emf");
  ASSERT_TRUE(emf.has_value());
  // An EMF header carries its signature in bytes 40 to 43, so at least 44 bytes must be there
  // before the iterators reach for it.
  ASSERT_GE(emf->size(), 44u);
  EXPECT_EQ(std::string(emf->begin() + 40, emf->begin() + 44), " EMF");
  // Both names must give the same bytes; a missing second format fails as well, since an empty
  // optional equals no filled one.
  EXPECT_EQ(gtk_test::ReadClipboardAs("image/x-emf"), emf);

  plot->SetCopyToClipBoardFormat(gpefJPEG);
  plot->CopyToClipboard();
  const std::optional<std::vector<uint8_t>> jpeg = gtk_test::ReadClipboardAs("image/jpeg");
  ASSERT_TRUE(jpeg.has_value());
  pixbuf = gtk_test::DecodeImage("jpeg", *jpeg);
  ASSERT_NE(pixbuf, nullptr);
  // Only the size is compared, because JPEG is lossy and its pixels need not equal the painted
  // ones.
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 500);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 200);
  g_object_unref(pixbuf);
}

}  // namespace
}  // namespace brindle
