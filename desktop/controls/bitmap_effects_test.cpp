/*
 * Checks the pixel routines byte by byte on small bitmaps made by Make and read back by At, then
 * the two effect objects built on them. The expected numbers pin down the half-to-even rounding,
 * the flips that stop at Bottom-2 and Right-2, and the format check that comes before any write.
 * The object tests follow a change from a setter, the fill or the image list to the buffer flag or
 * the list bitmap, and also cover display texts and the stored rule for Strength.
 */
#include "desktop/controls/bitmap_effects.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "desktop/controls/image_list.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

using platform::forms::pf24bit;

// A 24-bit bitmap of w x h whose bytes (blue, green, red) come from bgr(x, y).
template <class F>
std::unique_ptr<TBitmap> Make(int w, int h, F bgr) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 3> p = bgr(x, y);
      std::memcpy(b->ScanLine(y) + 3 * x, p.data(), 3);
    }
  return b;
}

// Gives the bytes in memory order, so index 0 is blue and index 2 is red.
std::array<uint8_t, 3> At(TBitmap* b, int x, int y) {
  std::array<uint8_t, 3> p;
  std::memcpy(p.data(), b->ScanLine(y) + 3 * x, 3);
  return p;
}

using Px = std::array<uint8_t, 3>;

TEST(BitmapEffectsTest, PixelRoutinesGiveExactBytes) {
  // Grey of pure red, green and blue.
  auto b = Make(3, 1, [](int x, int) {
    return x == 0 ? Px{0, 0, 255} : x == 1 ? Px{0, 255, 0} : Px{255, 0, 0};
  });
  GrayScaleBitmap(b.get(), TRect{0, 0, 3, 1}, b.get(), TPoint{0, 0});
  // 255 * 0.3 is 76.5 and goes to the even 76; green gives 150.45 and blue 28.05.
  EXPECT_EQ(At(b.get(), 0, 0), (Px{76, 76, 76}));
  EXPECT_EQ(At(b.get(), 1, 0), (Px{150, 150, 150}));
  EXPECT_EQ(At(b.get(), 2, 0), (Px{28, 28, 28}));

  auto c = Make(2, 1, [](int x, int) { return x == 0 ? Px{250, 10, 128} : Px{0, 255, 20}; });
  auto d = Make(2, 1, [](int, int) { return Px{1, 1, 1}; });
  // Reads only column 0 of c and writes it to column 1 of d, so this also checks the destination
  // point and that the pixel beside it stays as it was.
  BrightenBitmap(c.get(), TRect{0, 0, 1, 1}, d.get(), 20, TPoint{1, 0});
  EXPECT_EQ(At(d.get(), 1, 0), (Px{255, 30, 148}));
  EXPECT_EQ(At(d.get(), 0, 0), (Px{1, 1, 1}));
  // Now in place and downwards: 10 - 20 stops at 0 instead of wrapping to 246.
  BrightenBitmap(c.get(), TRect{0, 0, 2, 1}, c.get(), -20, TPoint{0, 0});
  EXPECT_EQ(At(c.get(), 0, 0), (Px{230, 0, 108}));
  EXPECT_EQ(At(c.get(), 1, 0), (Px{0, 235, 0}));
  // Works on the darkened bytes of the step before, so 230, 0, 108 become 25, 255, 147.
  InvertBitmap(c.get(), TRect{0, 0, 2, 1}, c.get(), TPoint{0, 0});
  EXPECT_EQ(At(c.get(), 0, 0), (Px{25, 255, 147}));

  // Blend at 0.6: second + round_half_even((first - second) * 0.6).
  auto first = Make(3, 1, [](int x, int) { return x == 0 ? Px{255, 0, 5} : x == 1 ? Px{100, 200, 1} : Px{9, 9, 9}; });
  auto second = Make(3, 1, [](int x, int) { return x == 2 ? Px{4, 4, 4} : Px{0, 255, 0}; });
  auto out = Make(3, 1, [](int, int) { return Px{0, 0, 0}; });
  AlphaBlendBitmaps(first.get(), second.get(), TRect{0, 0, 3, 1}, TPoint{0, 0}, out.get(), 0.6f,
                    TPoint{0, 0});
  // The differences 255, -255 and 5 give 153, -153 and 3, which are added to 0, 255 and 0.
  EXPECT_EQ(At(out.get(), 0, 0), (Px{153, 102, 3}));
  // Green: 200 - 255 = -55 gives -33, so 255 becomes 222. Red: 0.6 rounds up to 1.
  EXPECT_EQ(At(out.get(), 1, 0), (Px{60, 222, 1}));
  EXPECT_EQ(At(out.get(), 2, 0), (Px{7, 7, 7}));
  // Halves go to the even neighbour: 1.5 -> 2, 2.5 -> 2, -0.5 -> 0.
  auto odd = Make(3, 1, [](int x, int) { return Px{uint8_t(3 + 2 * x), 5, 0}; });
  auto zero = Make(3, 1, [](int, int) { return Px{0, 0, 1}; });
  AlphaBlendBitmaps(odd.get(), zero.get(), TRect{0, 0, 1, 1}, TPoint{0, 0}, out.get(), 0.5f,
                    TPoint{0, 0});
  // Red has the difference 0 - 1, whose half rounds to 0, so the second bitmap's 1 stays.
  EXPECT_EQ(At(out.get(), 0, 0), (Px{2, 2, 1}));
}

TEST(BitmapEffectsTest, FlipsEndTwoPixelsEarly) {
  // Rows: height 4 flips rows 0..2 (row 3 is outside the shown area).
  auto rows = Make(1, 4, [](int, int y) { return Px{uint8_t(y), 0, 0}; });
  // The last exchanged row is 4 - 2 = 2: rows 0 and 2 change places and row 1 is written onto
  // itself.
  FlipBitmapRows(rows.get(), TRect{0, 0, 1, 4}, rows.get(), TPoint{0, 0});
  EXPECT_EQ(At(rows.get(), 0, 0)[0], 2);
  EXPECT_EQ(At(rows.get(), 0, 1)[0], 1);
  EXPECT_EQ(At(rows.get(), 0, 2)[0], 0);
  EXPECT_EQ(At(rows.get(), 0, 3)[0], 3);
  // Height 2 exchanges nothing.
  auto two = Make(1, 2, [](int, int y) { return Px{uint8_t(y + 5), 0, 0}; });
  FlipBitmapRows(two.get(), TRect{0, 0, 1, 2}, two.get(), TPoint{0, 0});
  EXPECT_EQ(At(two.get(), 0, 0)[0], 5);
  EXPECT_EQ(At(two.get(), 0, 1)[0], 6);
  // A row of 12 000 pixels (wider than a 32 768-byte buffer holds) flips whole.
  auto wide = Make(12000, 3, [](int x, int y) { return Px{uint8_t(x), uint8_t(x >> 8), uint8_t(y)}; });
  FlipBitmapRows(wide.get(), TRect{0, 0, 12000, 3}, wide.get(), TPoint{0, 0});
  // Pixel 10922 begins at byte 32766 and so lies across the 32 768 mark; 10921 is the last one
  // wholly before it. With a height of 3, rows 0 and 1 change places, which shows in the red byte.
  for (int x : {0, 10921, 10922, 11999}) {
    EXPECT_EQ(At(wide.get(), x, 0), (Px{uint8_t(x), uint8_t(x >> 8), 1})) << x;
    EXPECT_EQ(At(wide.get(), x, 1), (Px{uint8_t(x), uint8_t(x >> 8), 0})) << x;
  }

  // Columns: width 5 mirrors columns 0..3 (column 4 stays).
  auto cols = Make(5, 1, [](int x, int) { return Px{uint8_t(x), 0, 0}; });
  FlipBitmapColumns(cols.get(), TRect{0, 0, 5, 1}, cols.get(), TPoint{0, 0});
  std::vector<int> got;
  for (int x = 0; x < 5; ++x) got.push_back(At(cols.get(), x, 0)[0]);
  EXPECT_EQ(got, (std::vector<int>{3, 2, 1, 0, 4}));
}

TEST(BitmapEffectsTest, WrongFormatLeavesEveryBitmapAlone) {
  auto a = Make(2, 2, [](int, int) { return Px{10, 20, 30}; });
  auto b = Make(2, 2, [](int, int) { return Px{40, 50, 60}; });
  TBitmap eight;
  eight.SetPixelFormat(platform::forms::pf8bit);
  eight.SetSize(2, 2);
  // Two bytes are a whole row here, at one byte per pixel. Their values do not matter, only that
  // they are the same afterwards.
  const auto before = std::vector<uint8_t>(eight.ScanLine(0), eight.ScanLine(0) + 2);
  try {
    AlphaBlendBitmaps(a.get(), b.get(), TRect{0, 0, 2, 2}, TPoint{0, 0}, &eight, 0.5f, TPoint{0, 0});
    // Records the failure and leaves the test if no exception came.
    FAIL();
  } catch (const EQmxWrongPixelFormat& e) {
    // The target is checked last, so its name in the message shows that both sources had passed.
    EXPECT_EQ(std::string(e.what()), "Wrong PixelFormat in Target bitmap!");
  }
  EXPECT_EQ(std::vector<uint8_t>(eight.ScanLine(0), eight.ScanLine(0) + 2), before);
  EXPECT_EQ(At(a.get(), 1, 1), (Px{10, 20, 30}));
  EXPECT_EQ(At(b.get(), 1, 1), (Px{40, 50, 60}));
  // The same bitmap as the first source has to be refused too.
  EXPECT_THROW(AlphaBlendBitmaps(&eight, b.get(), TRect{0, 0, 2, 2}, TPoint{0, 0}, a.get(), 0.5f,
                                 TPoint{0, 0}),
               EQmxWrongPixelFormat);
}

TEST(BitmapEffectsTest, BufferedEffectsRecomputeAfterEveryChange) {
  TQmxBitmapEffectObject fx;
  fx.SetFlag(TQmxBitmapEffectObject::kBuffered, true);
  fx.SetFlag(TQmxBitmapEffectObject::kInvert, true);
  auto source = Make(4, 4, [](int, int) { return Px{100, 100, 100}; });
  TBitmap dest;
  dest.SetPixelFormat(pf24bit);
  dest.SetSize(4, 4);
  ApplyBitmapEffects(&fx, source.get(), TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, &dest);
  // The first call computes, as the buffer is still empty, and then marks it valid; 255 - 100
  // gives 155.
  EXPECT_TRUE(fx.BufferValid);
  EXPECT_EQ(At(&dest, 1, 1), (Px{155, 155, 155}));
  // The second call draws the buffer, even though the source changed.
  auto other = Make(4, 4, [](int, int) { return Px{0, 0, 0}; });
  // Computing from the black source would give 255, so 155 proves that the buffer was drawn.
  ApplyBitmapEffects(&fx, other.get(), TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, &dest);
  EXPECT_EQ(At(&dest, 1, 1), (Px{155, 155, 155}));

  // The changes add up, as they act on one object. The last two reach it only through the handlers
  // of the alpha object and its fill, and the strength is changed while the fill still has no
  // style.
  const std::vector<std::function<void()>> changes = {
      [&] { fx.SetFlag(TQmxBitmapEffectObject::kGrayScale, true); },
      [&] { fx.SetFlag(TQmxBitmapEffectObject::kFlipVertical, true); },
      [&] { fx.SetBrightness(3); },
      [&] { fx.AlphaBlend()->SetStrength(0.3f); },
      [&] { fx.AlphaBlend()->FillObject()->SetStyle(sfBrush); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Fills the buffer again before each change; otherwise BufferValid would already be false from
    // the previous round and the check would prove nothing.
    ApplyBitmapEffects(&fx, source.get(), TRect{0, 0, 4, 4}, TRect{0, 0, 4, 4}, &dest);
    ASSERT_TRUE(fx.BufferValid);
    changes[i]();
    EXPECT_FALSE(fx.BufferValid) << i;
  }
  // The horizontal flip was never set, so FH is absent; alpha appears because the fill now has a
  // style.
  EXPECT_EQ(fx.GetDisplayText(), "{alpha,FV,GS,INV,B}");
  fx.SetFlag(TQmxBitmapEffectObject::kBuffered, false);
  EXPECT_EQ(fx.Buffer(), nullptr);
}

TEST(BitmapEffectsTest, AlphaObjectRulesAndStreaming) {
  TQmxAlphaObject alpha;
  EXPECT_FALSE(alpha.Active());  // fill without style
  alpha.FillObject()->SetStyle(sfBrush);
  EXPECT_TRUE(alpha.Active());
  alpha.SetStrength(1.0f);
  EXPECT_FALSE(alpha.Active());
  // The text follows the fill style, so it says Enabled although Active() has just been false.
  EXPECT_EQ(alpha.GetDisplayText(), "{Enabled (brush), strength: 1.000}");
  alpha.FillObject()->SetStyle(sfNone);
  EXPECT_EQ(alpha.GetDisplayText(), "{Disabled}");
  TQmxBitmapEffectObject none;
  EXPECT_EQ(none.GetDisplayText(), "{Disabled}");
  EXPECT_FALSE(none.Active());

  const platform::forms::PropInfo* strength =
      TQmxAlphaObject::StaticClass().FindProperty("Strength");
  ASSERT_NE(strength, nullptr);
  // 0.6f is the value a new object starts with and is left out of the stream; 1.0f is stored even
  // though it makes the blend inactive.
  for (auto [value, stored] : {std::pair{0.6f, false}, std::pair{0.61f, true}, std::pair{1.0f, true}}) {
    alpha.SetStrength(value);
    EXPECT_EQ(strength->IsStored(alpha), stored) << value;
  }

  // The list bitmap follows the image list and the indexes.
  TQmxImageList list(nullptr);
  TQmxImageListItem* item = list.Items(list.AddItem());
  auto image = Make(16, 16, [](int, int) { return Px{1, 2, 3}; });
  item->Add(image.get(), nullptr);
  alpha.SetImageList(&list);
  EXPECT_EQ(alpha.FillObject()->ListBitmap()->Width(), 16);
  // The item holds one image, so index 1 is not valid and the list bitmap has to be emptied, not
  // left with the former image.
  alpha.SetIndex(0, 1);
  EXPECT_TRUE(alpha.FillObject()->ListBitmap()->Empty());
  alpha.SetIndex(0, 0);
  TQmxAlphaObject copy;
  copy.Assign(&alpha);
  // Assign shares the list itself but fetches the image into the copy's own fill.
  EXPECT_EQ(copy.ImageList(), &list);
  EXPECT_EQ(copy.FillObject()->ListBitmap()->Width(), 16);
  item->Clear();  // the lists tell their alpha objects
  list.DoChange();
  // Shows that the copy registered its own link: it hears of the change without any call on the
  // copy.
  EXPECT_TRUE(copy.FillObject()->ListBitmap()->Empty());
  // Both let go of the list while it still exists; alpha is declared before the list and so
  // outlives it.
  copy.SetImageList(nullptr);
  alpha.SetImageList(nullptr);
}

}  // namespace
}  // namespace brindle
