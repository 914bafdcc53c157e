/*
 * Runs a sprite layer against a fake device with a 200 x 100 pixel view and checks both of its
 * results, the hit record and the drawn triangles. Sprites are placed in pixels, query points go
 * through X and Y into layout coordinates, and vertices are read back in pixels. Rendering takes
 * two steps, filling a new command buffer and then drawing it, after which the triangles are in
 * the device's first draw.
 */
#include "player/render/sprite_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/device/fake_render_device.h"
#include "player/format/content_base.h"
#include "player/render/image32.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

class SpriteLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.Init();
    device.SetSize(kWidth, kHeight);
    // Layout coordinates and clip space both come out in pixels.
    device.SetParams({-kWidth / 2.0f, kWidth / 2.0f, kHeight / 2.0f, kHeight / 2.0f, 1, 0, -0.01f});
    // 64 x 32, texel (x, y) = 0xFF00yyxx.
    std::vector<uint32_t> pixels(64 * 32);
    for (uint32_t y = 0; y < 32; ++y) {
      // A texel spells out its own position, so a sampled colour tells which texel was read.
      for (uint32_t x = 0; x < 64; ++x) pixels[y * 64 + x] = 0xFF000000u | (y << 8) | x;
    }
    texture = std::make_unique<CImage32>("sprite", 64, 32, pixels.data());
  }

  // The layout coordinates of view pixel (px, py).
  static float X(float px) { return 2 * px / kWidth - 1; }
  static float Y(float py) { return 2 * py / kHeight - 1; }

  // Declared before the device, which is given its address and so has to be destroyed first.
  testing::BufferCounts counts;
  testing::FakeRenderDevice device{&counts};
  std::unique_ptr<CImage32> texture;
  CSpriteLayer layer;
};

TEST_F(SpriteLayerTest, SpritesShowTheirTextureAtItsSizeInPixels) {
  CSpriteItem* sprite = layer.AddSprite(10, 20, texture.get());
  ASSERT_NE(sprite, nullptr);
  EXPECT_FALSE(sprite->IsVisible());
  EXPECT_FALSE(layer.HitTest(&device, X(42), Y(36), nullptr));  // hidden
  sprite->SetVisible(true);
  COverlayHit hit;
  ASSERT_TRUE(layer.HitTest(&device, X(42), Y(36), &hit));
  EXPECT_EQ(hit.item, &layer);
  EXPECT_EQ(hit.sprite, sprite);
  EXPECT_EQ(hit.textured, 1);
  EXPECT_NEAR(hit.u, 0.5f, 1e-5);
  EXPECT_NEAR(hit.v, 0.5f, 1e-5);
  // The texel a little past the centre (the centre itself may round either way).
  ASSERT_TRUE(layer.HitTest(&device, X(42.25f), Y(36.25f), &hit));
  // A quarter pixel past the centre is texture position (32.25, 16.25), so texel (32, 16) is read:
  // 0x20 in the low byte and 0x10 in the next.
  EXPECT_EQ(hit.colour, 0xFF001020u);
  // Near the far corner, in the other triangle of the quadrilateral.
  ASSERT_TRUE(layer.HitTest(&device, X(73.5f), Y(51.5f), &hit));
  // The point lies 63.5 and 31.5 pixels from corner 0, inside the last texel, (63, 31).
  EXPECT_NEAR(hit.u, 63.5f / 64, 1e-4);
  EXPECT_NEAR(hit.v, 31.5f / 32, 1e-4);
  EXPECT_EQ(hit.colour, 0xFF001F3Fu);
  // Edges count as inside; beyond them nothing is hit.
  EXPECT_TRUE(layer.HitTest(&device, X(10), Y(20), nullptr));
  EXPECT_TRUE(layer.HitTest(&device, X(74), Y(52), nullptr));
  EXPECT_FALSE(layer.HitTest(&device, X(74.5f), Y(36), nullptr));
  EXPECT_FALSE(layer.HitTest(&device, X(42), Y(19.5f), nullptr));

  layer.Render(&device, device.NewCommandBuffer(kSortNone));
  device.DrawCommandBuffer();
  const auto& drawn = device.draws.at(0).primitives;
  ASSERT_EQ(drawn.size(), 2u);
  // Triangle 1 is corners 0, 1, 2 and triangle 2 corners 2, 3, 0, mapped to pixels.
  const float expected[2][3][4] = {
      {{10, 20, 0, 0}, {74, 20, 1, 0}, {74, 52, 1, 1}},
      {{74, 52, 1, 1}, {10, 52, 0, 1}, {10, 20, 0, 0}},
  };
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(drawn[t].state.words_per_vertex, 8);
    EXPECT_EQ(drawn[t].state.flags, 0);  // no draw flag: no texture alpha
    EXPECT_EQ(drawn[t].state.layer_textures[0], texture.get());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(drawn[t].Float(k, kVertexX), expected[t][k][0], 1e-3);
      EXPECT_NEAR(drawn[t].Float(k, kVertexY), expected[t][k][1], 1e-3);
      // Exact comparison works because the sprite lies wholly in view, so clipping has no
      // coordinates to recompute.
      EXPECT_EQ(drawn[t].Float(k, 6), expected[t][k][2]);
      EXPECT_EQ(drawn[t].Float(k, 7), expected[t][k][3]);
      EXPECT_EQ(drawn[t].words[k * 8 + kVertexDiffuse], 0xFFFFFFFFu);
    }
  }
}

// The list runs hidden, bare, second, first, the reverse of the order in which they are added.
TEST_F(SpriteLayerTest, TheSpriteDrawnLastWinsAndHiddenOrBareOnesAreLeftOut) {
  CSpriteItem* first = layer.AddSprite(10, 10, texture.get());
  CSpriteItem* second = layer.AddSprite(20, 10, texture.get());
  CSpriteItem* bare = layer.AddSprite(0, 0, nullptr);
  CSpriteItem* hidden = layer.AddSprite(0, 0, texture.get());
  for (CSpriteItem* s : {first, second, bare}) s->SetVisible(true);
  EXPECT_EQ(layer.GetFirstSprite(), hidden);
  COverlayHit hit;
  // Pixel (30, 20) lies in both visible textured sprites: first spans x 10 to 74 and second 20 to
  // 84.
  ASSERT_TRUE(layer.HitTest(&device, X(30), Y(20), &hit));
  EXPECT_EQ(hit.sprite, first);  // added first, drawn last
  // The sprite named hidden spans 0 to 64 by 0 to 32 and so covers this point, but was not made
  // visible.
  ASSERT_TRUE(layer.HitTest(&device, X(5), Y(5), &hit) == false);

  first->SetDrawFlag(true);
  layer.Render(&device, device.NewCommandBuffer(kSortNone));
  device.DrawCommandBuffer();
  const auto& drawn = device.draws.at(0).primitives;
  ASSERT_EQ(drawn.size(), 4u);  // second, then first
  EXPECT_NEAR(drawn[0].Float(0, kVertexX), 20, 1e-3);
  // Triangles 2 and 3 belong to first, the sprite that had its flag set.
  EXPECT_EQ(drawn[2].state.flags, kRenderTextureAlpha);

  // Removing the head makes the next sprite the head.
  hidden->Remove();
  EXPECT_EQ(layer.GetFirstSprite(), bare);
  bare->Remove();
  EXPECT_EQ(layer.GetFirstSprite(), second);
}

TEST_F(SpriteLayerTest, MirroredSpritesAreDrawnButNeverHit) {
  CSpriteItem* sprite = layer.AddSprite(100, 20, texture.get());
  // The corners now run (100, 20), (36, 20), (36, 52), (100, 52), so pixel (68, 36) is the middle
  // of the sprite. The miss there comes from the direction of the edges alone: all four edge
  // products are negative at that point.
  sprite->SetEdges(-64, 0, 0, 32);  // corners clockwise
  sprite->SetVisible(true);
  EXPECT_FALSE(layer.HitTest(&device, X(68), Y(36), nullptr));
  layer.Render(&device, device.NewCommandBuffer(kSortNone));
  device.DrawCommandBuffer();
  EXPECT_EQ(device.draws.at(0).primitives.size(), 2u);
}

TEST_F(SpriteLayerTest, SpritesCrossingTheViewEdgeAreClipped) {
  // Spans x -32 to 32 and y 80 to 112, so it crosses the x = 0 and y = 100 sides of the view.
  CSpriteItem* sprite = layer.AddSprite(-32, 80, texture.get());
  sprite->SetVisible(true);
  layer.Render(&device, device.NewCommandBuffer(kSortNone));
  device.DrawCommandBuffer();
  const auto& drawn = device.draws.at(0).primitives;
  // Clipping can cut a triangle into several, so the count has just a lower bound and the summed
  // area is the real check.
  ASSERT_GE(drawn.size(), 2u);
  float area = 0;
  for (const auto& p : drawn) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(p.Float(k, kVertexX), -1e-3);
      EXPECT_LE(p.Float(k, kVertexY), kHeight + 1e-3);
    }
    const float ax = p.Float(1, kVertexX) - p.Float(0, kVertexX);
    const float ay = p.Float(1, kVertexY) - p.Float(0, kVertexY);
    const float bx = p.Float(2, kVertexX) - p.Float(0, kVertexX);
    const float by = p.Float(2, kVertexY) - p.Float(0, kVertexY);
    // Half the cross product of two edges; the absolute value makes the winding irrelevant to the
    // sum.
    area += std::abs(ax * by - ay * bx) / 2;
  }
  // What remains on screen: 32 x 20 pixels.
  EXPECT_NEAR(area, 32 * 20, 0.1);
}

// A sprite may show a bitmap of its layer's content, of another content or of none;
// whoever deletes the bitmap, the sprite forgets it and is no longer drawn or hit.
TEST_F(SpriteLayerTest, SpritesForgetTexturesThatGo) {
  enum class Home { kOwnContent, kOtherContent, kNoContent };
  const std::pair<const char*, Home> kCases[] = {{"own content", Home::kOwnContent},
                                                 {"other content", Home::kOtherContent},
                                                 {"no content", Home::kNoContent}};
  for (const auto& [name, home] : kCases) {
    SCOPED_TRACE(name);
    CContentBase base;
    CContentBase other_base;
    auto* layer_in_tree = new CSpriteLayer;
    base.AddChild(layer_in_tree);
    auto* bitmap = new CImage32("gone", 4, 4, nullptr);
    std::unique_ptr<CImage32> loose;
    if (home == Home::kNoContent) {
      loose.reset(bitmap);
    } else {
      auto* list = new CTextureList;
      (home == Home::kOwnContent ? base : other_base).AddChild(list);
      list->AddChild(bitmap);
    }
    CSpriteItem* sprite = layer_in_tree->AddSprite(0, 0, bitmap);
    CSpriteItem* other = layer_in_tree->AddSprite(100, 0, texture.get());
    sprite->SetVisible(true);
    other->SetVisible(true);
    // Shows that the sprite is hit while its bitmap lives, so the later miss has to come from the
    // deletion. With a null hit no texel is sampled.
    ASSERT_TRUE(layer_in_tree->HitTest(&device, X(1), Y(1), nullptr));
    if (loose) {
      loose.reset();
    } else {
      // Taken off its list before the delete, so that the list does not keep a pointer to it.
      bitmap->Detach();
      delete bitmap;
    }
    EXPECT_EQ(sprite->GetTexture(), nullptr);
    EXPECT_EQ(other->GetTexture(), texture.get());
    COverlayHit hit;
    EXPECT_FALSE(layer_in_tree->HitTest(&device, X(1), Y(1), &hit));
    // The neighbour at x = 100 still answers, so losing one texture affects that sprite and not
    // the whole layer.
    EXPECT_TRUE(layer_in_tree->HitTest(&device, X(101), Y(1), &hit));
    EXPECT_EQ(hit.sprite, other);
  }
}

}  // namespace
}  // namespace plenar
