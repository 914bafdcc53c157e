// The surface natives' operations, without a virtual machine.
#include "player/host/java_surface_natives.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/engine/content_root.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/render/surface_gfx.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

using testing::CountingInts;
using testing::RecordingViewer;

// Leaves the top byte out of comparisons, so 0xFF010101 and 0x00010101 count as the same colour.
constexpr uint32_t kRgb = 0x00FFFFFFu;

// Enters a player in the live set so that the natives can find it by number, as they would for a
// call from Java. The tests then work through p_ and handles, and use engine_ to look behind them.
class SurfaceNativesTest : public testing::JavaPlayerFixture {
 protected:
  SurfaceNativesTest() {
    engine_ = player_.GetEngine();
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
  }
  // This body runs before player_ is destroyed, so the set is not left holding a pointer to a dead
  // player.
  ~SurfaceNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  int SurfaceCount() { return engine_->GetSurfaceList()->GetSurfaceCount(); }
  // The content comes back as one flat array, so the caller gives the width: (1, 1) on a surface 8
  // wide is index 9. at() throws if the read failed and gave too few pixels.
  uint32_t Pixel(int32_t surface, int32_t x, int32_t y, int32_t width) {
    const std::vector<int32_t> pixels = JavaGetSurfaceContent(p_, surface).value;
    return static_cast<uint32_t>(pixels.at(static_cast<size_t>(y * width + x))) & kRgb;
  }

  RecordingViewer player_{&timer_, &hooks_};
  CViewerEngine* engine_ = nullptr;
  int32_t p_ = 0;
};

TEST_F(SurfaceNativesTest, SurfacesOnlyOfSidesFromOneTo4096) {
  struct Case {
    int32_t width, height;
    bool made;
  };
  // Each side is tried just outside its range while the other is valid, so a check missing on one
  // side alone would show.
  const Case kCases[] = {{0, 5, false},    {5, 0, false},     {-1, 5, false}, {4097, 1, false},
                         {1, 4097, false}, {1, 4096, true},   {4, 4, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const int before = SurfaceCount();
    const JavaResult<int32_t> s = JavaAddSurface(p_, c.width, c.height);
    EXPECT_EQ(s.ok(), c.made);
    EXPECT_EQ(s.value > 0, c.made);
    // The count shows that a refused size left no surface behind, which the error alone would not
    // prove.
    EXPECT_EQ(SurfaceCount(), before + (c.made ? 1 : 0));
    if (!c.made) {
      EXPECT_EQ(s.error, JavaError::kIllegalArgument);
    }
  }
  // The sides are valid here, so the error can only come from the player, and it is a different
  // one from that for bad sides.
  EXPECT_EQ(JavaAddSurface(0, 4, 4).error, JavaError::kIllegalState);
}

TEST_F(SurfaceNativesTest, ContentNeedsEveryPixelAndRoundTrips) {
  const int32_t s = JavaAddSurface(p_, 3, 2).value;
  std::vector<int32_t> pixels = {0x112233, 0x445566, 0x778899, 0x0A0B0C, 0x0D0E0F, 0x102030};
  // A short array changes nothing.
  EXPECT_EQ(JavaSetSurfaceContent(p_, s, std::vector<int32_t>(5, 0x00FFFFFF)).error,
            JavaError::kIllegalArgument);
  // The refused array was white and a new surface reads as 0, so a single pixel written from it
  // would show.
  EXPECT_EQ(Pixel(s, 0, 0, 3), 0u);
  // A longer array's tail is ignored.
  std::vector<int32_t> longer = pixels;
  // A seventh value for a surface of six pixels.
  longer.push_back(0x7FFFFFFF);
  ASSERT_TRUE(JavaSetSurfaceContent(p_, s, longer).value);
  const std::vector<int32_t> back = JavaGetSurfaceContent(p_, s).value;
  ASSERT_EQ(back.size(), 6u);
  for (size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(back[i]) & kRgb, static_cast<uint32_t>(pixels[i])) << i;
}

// A page's array is read only once the player and handle are known, and only as far as the
// operation uses it: a huge array with a bogus handle costs no copy.
TEST_F(SurfaceNativesTest, HugeArraysAreReadOnlyAsFarAsUsed) {
  const int32_t s = JavaAddSurface(p_, 3, 2).value;
  const int32_t g = JavaGetSurfaceGraphics(p_, s).value;
  ASSERT_GT(g, 0);
  // 734003200 values, close to 3 GB for each array if it were copied whole.
  constexpr size_t kHuge = size_t{700} << 20;
  struct Case {
    const char* name;
    int32_t player, surface, context, count;
    JavaError error;
    size_t read;  // values taken from each array
  };
  // A wrong player and a wrong handle give different errors, but neither may read a value. The
  // good rows read exactly what is used: 3 x 2 = 6 pixels, or 3 points.
  const Case kCases[] = {
      {"content, bogus surface", p_, 4095, g, 0, JavaError::kIllegalArgument, 0},
      {"content, bogus player", -7, s, g, 0, JavaError::kIllegalState, 0},
      {"content, the surface's pixels", p_, s, g, 0, JavaError::kNone, 6},
      {"polyline, bogus context", p_, s, 4095, 1000, JavaError::kIllegalArgument, 0},
      {"polyline, bogus player", 0, s, g, 1000, JavaError::kIllegalState, 0},
      {"polyline, three points", p_, s, g, 3, JavaError::kNone, 3},
      {"polyline, negative count", p_, s, g, -1, JavaError::kNone, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CountingInts xs(kHuge), ys(kHuge);
    // The start of the name picks the operation: a row that does not begin with "content" is run
    // as a polyline.
    if (std::string(c.name).starts_with("content")) {
      EXPECT_EQ(JavaSetSurfaceContent(c.player, c.surface, xs.Source()).error, c.error);
    } else {
      const JavaResult<bool> drawn =
          JavaDrawSurfacePolyline(c.player, c.context, xs.Source(), ys.Source(), c.count);
      EXPECT_EQ(drawn.error, c.error);
      EXPECT_EQ(ys.read, c.read);
    }
    EXPECT_EQ(xs.read, c.read);
  }
  // A long polyline is read in blocks: each point about once.
  CountingInts xs(kHuge), ys(kHuge);
  ASSERT_TRUE(JavaDrawSurfacePolyline(p_, g, xs.Source(), ys.Source(), 100000).ok());
  EXPECT_GE(xs.read, 100000u);
  // 100000 points take 25 blocks, and each block after the first reads one point again, so 100024
  // values are read. The limit of 100100 leaves little room for a smaller block.
  EXPECT_LE(xs.read, 100000u + 100000u / 1000u);
  // A count past a short array draws nothing and reads nothing.
  CountingInts short_xs(2), short_ys(kHuge);
  // Three points fit ys but not xs, so one short array is enough for a refusal, and the long one
  // must stay unread too.
  EXPECT_FALSE(JavaDrawSurfacePolyline(p_, g, short_xs.Source(), short_ys.Source(), 3).value);
  EXPECT_EQ(short_xs.read + short_ys.read, 0u);
}

TEST_F(SurfaceNativesTest, DrawingReachesThePixels) {
  const int32_t s = JavaAddSurface(p_, 8, 8).value;
  const int32_t g = JavaGetSurfaceGraphics(p_, s).value;
  ASSERT_GT(g, 0);
  ASSERT_TRUE(JavaSetSurfaceColor(p_, g, 255, 0, 0).ok());
  ASSERT_TRUE(JavaFillSurfaceRect(p_, g, 1, 1, 2, 2).ok());
  EXPECT_EQ(Pixel(s, 1, 1, 8), 0xFF0000u);
  EXPECT_EQ(Pixel(s, 0, 0, 8), 0u);
  EXPECT_EQ(Pixel(s, 5, 5, 8), 0u);

  ASSERT_TRUE(JavaSetSurfaceColor(p_, g, 0, 0, 255).ok());
  // The points (0, 6) and (7, 6) make a line along row 6, which the red square above does not
  // touch, so pixel (3, 6) tells whether a line was drawn.
  const std::vector<int32_t> xs = {0, 7}, ys = {6, 6};
  struct Case {
    const char* name;
    int32_t count;
    bool ok;
  };
  // A count past the arrays is an error, while one point or a negative count succeeds; all three
  // leave the row empty.
  const Case kCases[] = {{"past the arrays", 3, false}, {"one point", 1, true},
                         {"negative", -4, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JavaDrawSurfacePolyline(p_, g, xs, ys, c.count).ok(), c.ok);
    EXPECT_EQ(Pixel(s, 3, 6, 8), 0u);  // nothing drawn
  }
  ASSERT_TRUE(JavaDrawSurfacePolyline(p_, g, xs, ys, 2).ok());
  EXPECT_EQ(Pixel(s, 3, 6, 8), 0x0000FFu);

  // Saturated corners: page code may pass any ints.
  EXPECT_TRUE(JavaDrawSurfaceRect(p_, g, INT32_MAX, INT32_MAX, INT32_MAX, 1).ok());
  // Both numbers are INT32_MIN, so the right corner would fall below the range of an int and is
  // held at INT32_MIN.
  EXPECT_TRUE(JavaFillSurfaceRect(p_, g, INT32_MIN, 0, INT32_MIN, 1).ok());
  // A fill two billion pixels across covers the surface, and returns.
  ASSERT_TRUE(JavaSetSurfaceColor(p_, g, 0, 255, 0).ok());
  // The corners come to -1073741824 and 1073741823, which are cut to -2 and 10 on this surface of
  // side 8.
  ASSERT_TRUE(JavaFillSurfaceRect(p_, g, INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX).ok());
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(s, x, y, 8), 0x00FF00u) << x << " " << y;
  // The context is valid in this call and the next, so the error comes from the missing text or
  // face.
  EXPECT_EQ(JavaDrawSurfaceString(p_, g, std::nullopt, 0, 0).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaSetSurfaceFont(p_, g, std::nullopt, 0, 12).error, JavaError::kIllegalArgument);
  EXPECT_TRUE(JavaSetSurfaceFont(p_, g, std::string("Sans"), 2, 12).ok());
  EXPECT_TRUE(JavaDrawSurfaceString(p_, g, std::string("Hi"), 0, 0).ok());
  EXPECT_TRUE(JavaSetSurfaceClip(p_, g, 0, 0, 2, 2).ok());
  // The clip operations do not saturate, so the extreme sizes reach the context as they are.
  EXPECT_TRUE(JavaClipSurfaceRect(p_, g, 1, 1, INT32_MAX, INT32_MAX).ok());
}

TEST_F(SurfaceNativesTest, ImagesSkipTheTransparentColour) {
  const int32_t from = JavaAddSurface(p_, 2, 1).value;
  const int32_t to = JavaAddSurface(p_, 2, 1).value;
  // The first pixel whose top byte is 0 is the transparent colour.
  ASSERT_TRUE(JavaSetSurfaceContent(p_, from, std::vector<int32_t>{0x00123456, -16711936}).ok());
  // -1 is opaque white. In the source above, -16711936 is 0xFF00FF00, opaque green.
  ASSERT_TRUE(JavaSetSurfaceContent(p_, to, std::vector<int32_t>{-1, -1}).ok());
  const int32_t g = JavaGetSurfaceGraphics(p_, to).value;
  ASSERT_TRUE(JavaDrawSurfaceImage(p_, g, from, 0, 0).value);
  // Still white: the source pixel here had the transparent colour, while its green neighbour was
  // copied.
  EXPECT_EQ(Pixel(to, 0, 0, 2), 0xFFFFFFu);
  EXPECT_EQ(Pixel(to, 1, 0, 2), 0x00FF00u);
}

TEST_F(SurfaceNativesTest, HandlesOfEndedOrOtherKindsAreRefused) {
  const int32_t s = JavaAddSurface(p_, 4, 4).value;
  const int32_t other = JavaAddSurface(p_, 4, 4).value;
  const int32_t g = JavaGetSurfaceGraphics(p_, s).value;
  const int32_t g2 = JavaGetSurfaceGraphics(p_, s).value;
  // Two contexts of one surface have their own handles, so deleting g2 below does not use up g.
  EXPECT_NE(g, g2);
  // Each kind in the other's place.
  EXPECT_EQ(JavaGetSurfaceContent(p_, g).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaDrawSurfaceLine(p_, s, 0, 0, 1, 1).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaDrawSurfaceImage(p_, g, g2, 0, 0).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaDrawSurfaceLine(p_, 0x7FFFFFFF, 0, 0, 1, 1).error, JavaError::kIllegalArgument);

  EXPECT_EQ(JavaDelSurfaceGraphics(p_, g2).value, 1);
  EXPECT_EQ(JavaDelSurfaceGraphics(p_, g2).error, JavaError::kIllegalArgument);
  // g is left undeleted on purpose: its refusal below can then only come from the end of its
  // surface.
  ASSERT_TRUE(JavaDelSurface(p_, s).ok());
  // The surface's contexts ended with it.
  EXPECT_EQ(JavaDelSurface(p_, s).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaDrawSurfaceLine(p_, g, 0, 0, 1, 1).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaDelSurfaceGraphics(p_, g).error, JavaError::kIllegalArgument);
  // A context on a surface that still lives, so the refusal that follows is due to the deleted
  // source.
  const int32_t g3 = JavaGetSurfaceGraphics(p_, other).value;
  EXPECT_EQ(JavaDrawSurfaceImage(p_, g3, s, 0, 0).error, JavaError::kIllegalArgument);
  // A new surface never takes an old number.
  EXPECT_GT(JavaAddSurface(p_, 4, 4).value, g3);
}

TEST_F(SurfaceNativesTest, PixelsGoBetweenSurfacesAndTextures) {
  const uint32_t start[] = {0xFF010101u, 0xFF020202u, 0xFF030303u, 0xFF040404u};
  // The pixels are duplicated because start is a local array. The content root takes ownership
  // below, and the raw pointer is kept to look at the pixels later.
  auto* texture = new CTextureBitmap(2, 2, DuplicatePixels(2, 2, start));
  texture->SetName("tex");
  engine_->GetContentRoot()->AddTexture(std::unique_ptr<CTextureBitmap>(texture));
  // The temporary scope ends with this statement, so the natives called next open scopes of their
  // own.
  const int32_t t = CPlayerScope(p_).Issue(texture, JavaHandleKind::kTexture);
  const int32_t s = JavaAddSurface(p_, 3, 3).value;

  // Texture into the surface at (1, 1): only the overlap is written.
  ASSERT_TRUE(JavaSetSurfaceTexture(p_, s, t, 1, 1).ok());
  // With the texture placed at (1, 1), the corner (0, 0) lies outside it and keeps its 0.
  EXPECT_EQ(Pixel(s, 0, 0, 3), 0u);
  const std::vector<int32_t> nine(9, static_cast<int32_t>(0xFFABCDEFu));
  ASSERT_TRUE(JavaSetSurfaceContent(p_, s, nine).ok());
  // The surface's top-left 2 x 2 into the texture.
  ASSERT_TRUE(JavaSetTextureSurface(p_, t, s, 1).value);
  // All four texture pixels had different values at the start, so each one must have been
  // overwritten.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texture->GetPixels()[i] & kRgb, 0xABCDEFu) << i;

  // The handles are live but swapped, so only their kind can cause the refusal.
  EXPECT_EQ(JavaSetTextureSurface(p_, s, t, 0).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaSetSurfaceTexture(p_, t, s, 0, 0).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaSetTextureSurface(0, t, s, 0).error, JavaError::kIllegalState);
}

}  // namespace
}  // namespace plenar
