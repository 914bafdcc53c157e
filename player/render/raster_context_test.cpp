#include "player/render/raster_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "player/scene/texture_bitmap.h"
#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/render/raster_target.h"

namespace plenar {
namespace {

TEST(RasterContextTest, ModeIndexFromModeAndLayers) {
  struct Case {
    uint8_t mode, layers, reflection_layer;  // reflection_layer 9 = none
    int expected;
  } cases[] = {{3, 0, 9, 24}, {3, 1, 9, 25}, {3, 1, 0, 26}, {3, 2, 1, 27}, {4, 1, 9, 32},
               {4, 3, 2, 35}, {5, 4, 3, 43}, {0, 0, 9, 0},  {0, 2, 9, 3}};
  for (const Case& c : cases) {
    CRenderState state;
    state.Reset();
    state.mode = c.mode;
    state.layer_count = c.layers;
    if (c.reflection_layer < 8) state.layer_flags[c.reflection_layer] = kLayerReflection;
    EXPECT_EQ(CRasterContext::ModeIndex(state), c.expected) << int(c.mode) << " " << int(c.layers);
  }
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(context_.Init());
    ASSERT_TRUE(target_.Resize(16, 16));
    context_.SetTarget(target_.View());
    context_.SetDepthRange(1.0f, 10.0f);
  }
  static uint32_t Word(float f) { return std::bit_cast<uint32_t>(f); }
  // A vertex of the standard layout with one coordinate pair.
  static void Put(uint32_t* v, float x, float y, uint32_t diffuse, uint32_t specular, float s = 0,
                  float t = 0) {
    const uint32_t words[8] = {Word(x), Word(y),  0,       Word(0.5f),
                               diffuse, specular, Word(s), Word(t)};
    std::memcpy(v, words, sizeof(words));
  }
  uint32_t Pixel(int x, int y) const { return target_.GetPixels()[y * 16 + x]; }
  // A standard-mode state with diffuse and specular colours and one coordinate pair.
  static void MakeStandard(CRenderState* state) {
    state->Reset();
    state->words_per_vertex = 8;
    state->first_attribute = kFirstAttributeWord;
    state->colour_count = kColourWordCount;
    state->mode = kRenderModeStandard;
  }

  CRasterContext context_;
  CRasterTarget target_;
};

TEST_F(ContextTest, StandardProgramsShadeDiffuseTextureAndSpecular) {
  CRenderState state;
  MakeStandard(&state);
  // Mode 24: diffuse + specular.
  uint32_t vertices[3][8];
  Put(vertices[0], 0, 0, 0x00402010, 0x00010203);
  Put(vertices[1], 16, 0, 0x00402010, 0x00010203);
  Put(vertices[2], 0, 16, 0x00402010, 0x00010203);
  CPrimitive sentinel{nullptr, nullptr, nullptr, nullptr};
  CPrimitive primitive{&sentinel, nullptr, &state, &vertices[0][0]};
  context_.Draw(nullptr, &primitive);
  EXPECT_EQ(Pixel(2, 2), 0x00412213u);

  // Mode 25: texture x diffuse / 256 + specular.
  PixelBlock pixels = AllocatePixels(4);
  for (int i = 0; i < 4; ++i) pixels[i] = 0xFF808080u;
  CTextureBitmap texture(2, 2, std::move(pixels));
  state.layer_count = 1;
  state.layer_textures[0] = &texture;
  Put(vertices[0], 0, 0, 0x00FF8040, 0x00010101, 0, 0);
  Put(vertices[1], 16, 0, 0x00FF8040, 0x00010101, 1, 0);
  Put(vertices[2], 0, 16, 0x00FF8040, 0x00010101, 0, 1);
  context_.Draw(nullptr, &primitive);
  EXPECT_EQ(Pixel(3, 3), 0x00804121u);
}

TEST_F(ContextTest, RunsSplitWhereTheStatePointerChanges) {
  // Two records with equal contents: the second run recompiles; both draw.
  CRenderState first, second;
  MakeStandard(&first);
  MakeStandard(&second);
  uint32_t a[3][8], b[3][8];
  Put(a[0], 0, 0, 0x000000FF, 0), Put(a[1], 8, 0, 0x000000FF, 0), Put(a[2], 0, 8, 0x000000FF, 0);
  Put(b[0], 8, 8, 0x0000FF00, 0), Put(b[1], 16, 8, 0x0000FF00, 0), Put(b[2], 8, 16, 0x0000FF00, 0);
  CPrimitive sentinel{nullptr, nullptr, nullptr, nullptr};
  CPrimitive p2{&sentinel, nullptr, &second, &b[0][0]};
  CPrimitive p1{&p2, nullptr, &first, &a[0][0]};
  context_.DrawPrimitives(&p1);
  EXPECT_EQ(Pixel(1, 1), 0x000000FFu);
  EXPECT_EQ(Pixel(9, 9), 0x0000FF00u);
}

TEST_F(ContextTest, ScreenBatchesDrawIndexedTrianglesAndSkipEmptyOnes) {
  CRenderState state;
  MakeStandard(&state);
  auto* vertices = new CSoftVertexBuffer(4, 32);
  auto* indices = new CSoftIndexBuffer(6);
  auto* v = static_cast<uint32_t*>(vertices->Lock(0, 4, 0));
  Put(v, 0, 0, 0x00FFFFFF, 0), Put(v + 8, 16, 0, 0x00FFFFFF, 0), Put(v + 16, 16, 16, 0x00FFFFFF, 0),
      Put(v + 24, 0, 16, 0x00FFFFFF, 0);
  vertices->Unlock();
  auto* i = static_cast<uint16_t*>(indices->Lock(0, 6, 0));
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 9};  // the second triangle names no vertex
  std::memcpy(i, quad, sizeof(quad));
  indices->Unlock();
  CScreenBatch empty{nullptr, &state, vertices, indices, 4, 0};
  CScreenBatch batch{&empty, &state, vertices, indices, 4, 2};
  context_.Draw(&batch, nullptr);
  EXPECT_EQ(Pixel(14, 2), 0x00FFFFFFu);
  EXPECT_EQ(Pixel(2, 14), 0u);
  vertices->Release();
  indices->Release();
}

}  // namespace
}  // namespace plenar
