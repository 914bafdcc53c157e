#include "player/render/raster_context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/render/raster_target.h"
#include "player/render/triangle_rasterizer.h"
#include "player/scene/texture_bitmap.h"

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

// A batch classifies its triangles four at a time and skips those the scan would draw
// nothing of or draws them as one pixel. Tiny triangles of a distant mesh drawn that way,
// with the depth test, with and without a texture, leave the very picture that giving
// each triangle to the scan leaves.
TEST_F(ContextTest, TinyTrianglesOfABatchDrawAsTheScanDrawsThem) {
  constexpr int kTriangles = 3000;
  PixelBlock texels = AllocatePixels(16);
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x11000000u * (i % 4) + 0x00102030u * (i + 1);
  CTextureBitmap texture(4, 4, std::move(texels));
  uint32_t seed = 4242;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  // Corners on an eighth-pixel grid around a random point, up to 1.5 pixels apart.
  std::vector<uint32_t> words(3 * kTriangles * 8);
  for (int i = 0; i < kTriangles; ++i) {
    const float x = 0.125f * static_cast<float>(next(8 * 16 + 8) - 8);
    const float y = 0.125f * static_cast<float>(next(8 * 16 + 8) - 8);
    for (int c = 0; c < 3; ++c) {
      uint32_t* v = &words[(3 * i + c) * 8];
      Put(v, x + 0.125f * static_cast<float>(next(13)), y + 0.125f * static_cast<float>(next(13)),
          static_cast<uint32_t>(next(1 << 24)), static_cast<uint32_t>(next(1 << 20)),
          0.0625f * static_cast<float>(next(32)), 0.0625f * static_cast<float>(next(32)));
      v[3] = Word(0.1f + 0.05f * static_cast<float>(next(15)));  // reciprocal depth
    }
  }
  const struct {
    uint8_t layers, sampling;
  } setups[] = {{0, kLayerNearest}, {1, kLayerNearest}, {1, kLayerBilinear}};
  for (const auto& setup : setups) {
    SCOPED_TRACE(::testing::Message()
                 << "layers " << int(setup.layers) << " sampling " << int(setup.sampling));
    CRenderState state;
    MakeStandard(&state);
    state.flags = kRenderDepthTest | kRenderDepthWrite;
    state.layer_count = setup.layers;
    state.layer_textures[0] = &texture;
    state.layer_flags[0] = setup.sampling;
    ASSERT_TRUE(target_.Resize(16, 16));
    context_.SetTarget(target_.View());
    auto* vertices = new CSoftVertexBuffer(3 * kTriangles, 32);
    auto* indices = new CSoftIndexBuffer(3 * kTriangles);
    std::memcpy(vertices->Lock(0, 3 * kTriangles, 0), words.data(), words.size() * 4);
    vertices->Unlock();
    auto* index = static_cast<uint16_t*>(indices->Lock(0, 3 * kTriangles, 0));
    for (int i = 0; i < 3 * kTriangles; ++i) index[i] = static_cast<uint16_t>(i);
    indices->Unlock();
    CScreenBatch batch{nullptr, &state, vertices, indices, 3 * kTriangles, kTriangles};
    context_.Draw(&batch, nullptr);
    vertices->Release();
    indices->Release();

    CRasterContext scanned;
    CRasterTarget expected;
    ASSERT_TRUE(scanned.Init());
    ASSERT_TRUE(expected.Resize(16, 16));
    CTriangleRasterizer* rasterizer = scanned.GetRasterizer(CRasterContext::ModeIndex(state));
    ASSERT_NE(rasterizer, nullptr);
    rasterizer->SetDepthTest(true);
    rasterizer->SetDepthWrite(true);
    rasterizer->SetRenderState(&state);
    rasterizer->SetTarget(expected.View());
    rasterizer->SetDepthRange(1.0f, 10.0f);
    rasterizer->BeginBatch();
    for (int i = 0; i < kTriangles; ++i) {
      const auto* v = reinterpret_cast<const float*>(&words[3 * i * 8]);
      rasterizer->DrawTriangle(v, v + 8, v + 16);
    }
    int lit = 0;
    for (int p = 0; p < 16 * 16; ++p) {
      ASSERT_EQ(target_.GetPixels()[p], expected.GetPixels()[p]) << "pixel " << p;
      lit += expected.GetPixels()[p] != 0;
    }
    EXPECT_GT(lit, 128);
  }
}

}  // namespace
}  // namespace plenar
