/*
 * Tests the cursor set against the platform's window layer, reading back the current cursor and
 * the pixels of the handles made. A helper builds a one-image set whose red left half and
 * transparent right half show whether colour and mask survive conversion. The tests cover the
 * built-in drawings, the precedence between standard and image cursors, fitting and hotspots. The
 * last one follows a set through the forwarding class, its byte form and back, comparing the
 * result with a cursor made directly.
 */
#include "player/host/cursor_set.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/window/window_system.h"
#include "player/host/navigation.h"
#include "player/render/image_set.h"

namespace plenar {
namespace {

namespace pw = platform::window;

// An image set of one RGB pointer: left half red and opaque, right half transparent.
std::unique_ptr<CImageSet> MakeImageSet(int32_t size, int32_t hot_x, int32_t hot_y) {
  auto set = std::make_unique<CImageSet>();
  auto* image = new CCursorImage;
  image->Create(size, size, 2);
  image->SetHotspot(hot_x, hot_y);
  // The static_cast relies on the image having been created with an RGB colour bitmap.
  auto* colour = static_cast<CRgbBitmap*>(image->GetColourImage());
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      colour->SetPixel(x, y, 0xFF0000);
      // A mask value of 1 marks a transparent pixel. For size 64, columns 32 to 63 are
      // transparent.
      image->GetMask()->SetPixel(x, y, x >= size / 2 ? 1 : 0);
    }
  }
  EXPECT_TRUE(set->AddEntry(image));
  return set;
}

TEST(CursorSetTest, ModuleDrawingsAreDistinctAndInside) {
  std::set<std::vector<uint32_t>> seen;
  for (int id : {107, 108, 109, 110, 203, 204}) {
    SCOPED_TRACE(id);
    const CursorDrawing d = ModuleCursor(id);
    ASSERT_EQ(d.pixels.size(), 32u * 32u);
    // insert reports false for a drawing already in the set, so two ids sharing one picture would
    // fail here.
    EXPECT_TRUE(seen.insert(d.pixels).second);
    EXPECT_GE(d.hot_x, 0);
    EXPECT_LT(d.hot_x, 32);
    EXPECT_LT(d.hot_y, 32);
  }
  // Id 1 belongs to no drawing and must give empty pixels.
  EXPECT_TRUE(ModuleCursor(1).pixels.empty());
}

TEST(CursorSetTest, StandardKindsAndTheImageCursor) {
  CCursorSetWin cursors;
  EXPECT_EQ(cursors.GetCurrent(), pw::LoadStandardCursor(pw::kIdcWait));
  std::set<pw::CursorHandle> kinds;
  for (int kind = 1; kind <= 8; ++kind) kinds.insert(cursors.StandardCursor(kind));
  // A set drops equal handles, so a size of 8 proves that no two kinds share a cursor.
  EXPECT_EQ(kinds.size(), 8u);
  // 0 and 9 lie just outside the valid kinds on either side, and both fall back to the arrow.
  EXPECT_EQ(cursors.StandardCursor(0), pw::LoadStandardCursor(pw::kIdcArrow));
  EXPECT_EQ(cursors.StandardCursor(9), pw::LoadStandardCursor(pw::kIdcArrow));

  EXPECT_TRUE(cursors.SelectCursor(kCursorZoom, true));
  EXPECT_EQ(pw::GetCursor(), cursors.StandardCursor(kCursorZoom));

  auto set = MakeImageSet(16, 3, 4);
  ASSERT_TRUE(cursors.AddImageCursor(set.get(), 5));
  // The second call uses the same set and differs in nothing but the id now being taken.
  EXPECT_FALSE(cursors.AddImageCursor(set.get(), 5));
  EXPECT_TRUE(cursors.SelectImageCursor(5, true));
  const pw::CursorHandle image = cursors.GetImageCursor();
  EXPECT_EQ(pw::GetCursor(), image);
  // The image cursor hides the standard kinds until it is dropped.
  EXPECT_FALSE(cursors.SelectCursor(kCursorMove, true));
  EXPECT_EQ(pw::GetCursor(), image);

  // Id 0 drops the image cursor and keeps the kind; an unknown id falls back to the arrow.
  EXPECT_FALSE(cursors.SelectImageCursor(0, true));
  EXPECT_EQ(pw::GetCursor(), cursors.StandardCursor(kCursorMove));
  EXPECT_FALSE(cursors.SelectImageCursor(77, true));
  EXPECT_EQ(pw::GetCursor(), cursors.StandardCursor(kCursorArrow));

  cursors.RemoveImageCursors();
  EXPECT_FALSE(cursors.SelectImageCursor(5, false));
  // The handle saved earlier no longer has a picture, which shows that removal destroyed the
  // cursor and did not merely forget it.
  EXPECT_TRUE(pw::GetCursorImage(image).pixels.empty());
}

TEST(CursorSetTest, ImageCursorsAreFittedAndKeepTheirMask) {
  // The first three values describe the source image, the last three the cursor expected from it.
  struct Case {
    int32_t size, hot_x, hot_y;
    int32_t cursor_size, cursor_hot_x, cursor_hot_y;
  };
  // The expected values assume a system cursor size of 32: the 64-pixel image is halved with its
  // hotspot, the 20-pixel one stays as it is, and the 8-pixel one has its hotspot clamped from
  // (50, -3) to (7, 0).
  const Case kCases[] = {
      {64, 40, 10, 32, 20, 5},
      {20, 4, 9, 20, 4, 9},
      {8, 50, -3, 8, 7, 0},  // a hotspot off the picture stays on its edge
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    // A new cursor set for each case lets id 1 be used again.
    CCursorSetWin cursors;
    auto set = MakeImageSet(c.size, c.hot_x, c.hot_y);
    ASSERT_TRUE(cursors.AddImageCursor(set.get(), 1));
    ASSERT_TRUE(cursors.SelectImageCursor(1, false));
    const pw::CursorImage image = pw::GetCursorImage(cursors.GetImageCursor());
    EXPECT_EQ(image.width, c.cursor_size);
    EXPECT_EQ(image.hot_x, c.cursor_hot_x);
    EXPECT_EQ(image.hot_y, c.cursor_hot_y);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(c.cursor_size) * c.cursor_size);
    // The first pixel of the top row lies in the opaque red half, the last one in the transparent
    // half. The red must gain full alpha, and the last pixel must lose its colour as well.
    EXPECT_EQ(image.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(image.pixels[c.cursor_size - 1], 0u);
  }
  CCursorSetWin cursors;
  CImageSet empty;
  // An empty set offers no image to convert, and a null set is refused before anything is read
  // from it.
  EXPECT_FALSE(cursors.AddImageCursor(&empty, 1));
  EXPECT_FALSE(cursors.AddImageCursor(nullptr, 1));
}

TEST(CursorSetTest, ImageCursorDataReachesTheControlBeforeTheServerFitsIt) {
  std::vector<std::vector<uint8_t>> sent;
  CForwardingCursorSet server([&](std::vector<uint8_t> data) { sent.push_back(std::move(data)); });
  auto set = MakeImageSet(64, 40, 10);
  ASSERT_TRUE(server.AddImageCursor(set.get(), 9));
  ASSERT_EQ(sent.size(), 1u);
  // The server's own copy has been shrunk to 32, so the width of 64 read back below proves that
  // the data was written first.
  ASSERT_EQ(static_cast<CCursorImage*>(set->GetHead())->GetWidth(), 32);  // fitted here

  int32_t id = 0;
  std::unique_ptr<CImageSet> received = ReadImageCursorData(sent[0], &id);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(id, 9);
  const auto* entry = static_cast<CCursorImage*>(received->GetHead());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetWidth(), 64);
  EXPECT_EQ(entry->GetHotspotX(), 40);

  // The control's cursor is the one a player in its own process would have made.
  CCursorSetWin control, in_process;
  // A new set is needed here because the server has already fitted the first one.
  auto original = MakeImageSet(64, 40, 10);
  ASSERT_TRUE(control.AddImageCursor(received.get(), id));
  ASSERT_TRUE(in_process.AddImageCursor(original.get(), id));
  ASSERT_TRUE(control.SelectImageCursor(id, false));
  ASSERT_TRUE(in_process.SelectImageCursor(id, false));
  const pw::CursorImage a = pw::GetCursorImage(control.GetImageCursor());
  const pw::CursorImage b = pw::GetCursorImage(in_process.GetImageCursor());
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.hot_x, b.hot_x);
  EXPECT_EQ(a.hot_y, b.hot_y);

  // Cut data reads as nothing or as a set that holds no more than was sent.
  for (size_t size = 0; size < sent[0].size(); size += size < 64 ? 1 : 97) {
    // Each length up to 64 is tried, where the id and the first fields lie, then every 97th to
    // keep the loop short.
    SCOPED_TRACE(size);
    std::vector<uint8_t> cut(sent[0].begin(), sent[0].begin() + size);
    std::unique_ptr<CImageSet> partial = ReadImageCursorData(cut, &id);
    // Without a whole 4-byte id the reader must return null; from 4 bytes on, null and a partial
    // set are both accepted.
    if (size < 4) {
      EXPECT_EQ(partial, nullptr);
    }
    if (partial) {
      // One image was sent, so a cut copy must not yield more.
      EXPECT_LE(partial->GetCount(), 1);
    }
  }
}

}  // namespace
}  // namespace plenar
