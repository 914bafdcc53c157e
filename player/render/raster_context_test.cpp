#include "player/render/raster_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/render/kept_fragments.h"
#include "player/render/raster_target.h"
#include "player/render/render_system_win.h"
#include "player/render/span_buffer.h"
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

// A batch classifies its triangles four or eight at a time and skips those the scan would
// draw nothing of or draws them as one pixel; eight at a time, it first drops those
// between pixel centres and classifies the rest in groups of their own. Tiny triangles of
// a distant mesh (and those of a near one, a few pixels across) drawn that way, with the
// depth test, with and without a texture, a last group cut short and a triangle whose
// index lies past the vertices (never drawn), leave the very picture that giving each
// triangle to the scan leaves.
TEST_F(ContextTest, TinyTrianglesOfABatchDrawAsTheScanDrawsThem) {
  constexpr int kTriangles = 2997;
  constexpr int kOutside = 1001;  // its first index lies past the vertices
  PixelBlock texels = AllocatePixels(16);
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x11000000u * (i % 4) + 0x00102030u * (i + 1);
  CTextureBitmap texture(4, 4, std::move(texels));
  uint32_t seed = 4242;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  // Corners on an eighth-pixel grid around a random point, up to 12 steps apart: tiny
  // (steps of an eighth, up to 1.5 pixels) or near (steps of half a pixel, up to 6).
  auto make = [&](float step) {
    std::vector<uint32_t> words(3 * kTriangles * 8);
    for (int i = 0; i < kTriangles; ++i) {
      const float x = 0.125f * static_cast<float>(next(8 * 16 + 8) - 8);
      const float y = 0.125f * static_cast<float>(next(8 * 16 + 8) - 8);
      for (int c = 0; c < 3; ++c) {
        uint32_t* v = &words[(3 * i + c) * 8];
        Put(v, x + step * static_cast<float>(next(13)), y + step * static_cast<float>(next(13)),
            static_cast<uint32_t>(next(1 << 24)), static_cast<uint32_t>(next(1 << 20)),
            0.0625f * static_cast<float>(next(32)), 0.0625f * static_cast<float>(next(32)));
        v[3] = Word(0.1f + 0.05f * static_cast<float>(next(15)));  // reciprocal depth
      }
    }
    return words;
  };
  const std::vector<uint32_t> tiny = make(0.125f), near = make(0.5f);
  // The fixture's context classifies four at a time; one made while the render system
  // enables AVX2, eight at a time.
  CRasterContext wide;
  {
    CRenderSystemWin system;
    system.Init();
    system.RequestAvx2(true);
    ASSERT_TRUE(wide.Init());
    if (!system.IsAvx2Enabled()) std::cout << "the processor lacks AVX2: four at a time only\n";
  }
  wide.SetDepthRange(1.0f, 10.0f);
  // A batch of one group's triangles at most is classified at once, without the first
  // test: it takes every 97th triangle (drawn in full, some of them). So is a batch of near
  // triangles, most of which the first test would keep.
  constexpr int kShort = 8;
  const struct {
    uint8_t layers, sampling;
    CRasterContext* context;
    int triangles, stride;
    const std::vector<uint32_t>* words;
  } setups[] = {{0, kLayerNearest, &context_, kTriangles, 1, &tiny},
                {1, kLayerNearest, &context_, kTriangles, 1, &tiny},
                {1, kLayerBilinear, &context_, kTriangles, 1, &tiny},
                {0, kLayerNearest, &wide, kTriangles, 1, &tiny},
                {1, kLayerNearest, &wide, kTriangles, 1, &tiny},
                {1, kLayerBilinear, &wide, kTriangles, 1, &tiny},
                {1, kLayerNearest, &wide, kShort, 97, &tiny},
                {1, kLayerNearest, &context_, kTriangles, 1, &near},
                {1, kLayerNearest, &wide, kTriangles, 1, &near}};
  for (const auto& setup : setups) {
    SCOPED_TRACE(::testing::Message()
                 << "layers " << int(setup.layers) << " sampling " << int(setup.sampling)
                 << (setup.context == &wide ? " wide" : "") << ", " << setup.triangles
                 << (setup.words == &near ? " near" : " tiny") << " triangles");
    CRenderState state;
    MakeStandard(&state);
    state.flags = kRenderDepthTest | kRenderDepthWrite;
    state.layer_count = setup.layers;
    state.layer_textures[0] = &texture;
    state.layer_flags[0] = setup.sampling;
    ASSERT_TRUE(target_.Resize(16, 16));
    setup.context->SetTarget(target_.View());
    auto* vertices = new CSoftVertexBuffer(3 * kTriangles, 32);
    auto* indices = new CSoftIndexBuffer(3 * kTriangles);
    const std::vector<uint32_t>& words = *setup.words;
    std::memcpy(vertices->Lock(0, 3 * kTriangles, 0), words.data(), words.size() * 4);
    vertices->Unlock();
    auto* index = static_cast<uint16_t*>(indices->Lock(0, 3 * kTriangles, 0));
    for (int k = 0; k < setup.triangles; ++k) {
      for (int c = 0; c < 3; ++c)
        index[3 * k + c] = static_cast<uint16_t>(3 * k * setup.stride + c);
    }
    if (kOutside < setup.triangles) index[3 * kOutside] = 3 * kTriangles;
    indices->Unlock();
    CScreenBatch batch{nullptr, &state, vertices, indices, 3 * kTriangles, setup.triangles};
    setup.context->Draw(&batch, nullptr);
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
    for (int k = 0; k < setup.triangles; ++k) {
      const auto* v = reinterpret_cast<const float*>(&words[3 * k * setup.stride * 8]);
      if (k != kOutside) rasterizer->DrawTriangle(v, v + 8, v + 16);
    }
    int lit = 0;
    for (int p = 0; p < 16 * 16; ++p) {
      ASSERT_EQ(target_.GetPixels()[p], expected.GetPixels()[p]) << "pixel " << p;
      lit += expected.GetPixels()[p] != 0;
    }
    EXPECT_GT(lit, setup.triangles == kShort ? 0 : 128);
  }
}

// Indexed meshes eight at a time: the first test lists the triangles it keeps with their
// corners and the listed ones are classified from those, eight to a group whatever groups
// they came from. Each mesh must leave what the four-at-a-time classification leaves:
// pixels, depths, touched and dirty masks. The meshes share vertices between triangles and
// mix tiny triangles with corners on the edges of the arithmetic (pixel centres and the
// half-way lines, NaN, infinities, 2^23, 3e38, past the target), indices past the
// vertices, and last groups of every length.
TEST_F(ContextTest, ListedTrianglesLeaveWhatFourAtATimeLeaves) {
  CRasterContext wide;
  {
    CRenderSystemWin system;
    system.Init();
    system.RequestAvx2(true);
    ASSERT_TRUE(wide.Init());
    if (!system.IsAvx2Enabled()) GTEST_SKIP() << "the processor lacks AVX2";
  }
  wide.SetDepthRange(1.0f, 10.0f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float kSpecial[][2] = {
      {0.5f, 0.5f},       {1.5f, 0.5f},       {0.5f, 1.5f},       {7.5f, 7.5f},  {8.0f, 7.5f},
      {7.5f, 8.0f},       {15.5f, 15.5f},     {16.5f, 3.0f},      {3.0f, 16.5f}, {-0.5f, -0.5f},
      {nan, 3.0f},        {3.0f, nan},        {inf, 4.2f},        {-inf, 4.2f},  {4.2f, inf},
      {8388608.0f, 5.2f}, {8388607.5f, 5.5f}, {5.2f, 8388608.0f}, {3e38f, 2.2f}, {-3e38f, -3e38f},
      {2.2f, 3e38f},      {32767.5f, 6.5f},   {6.5f, 32768.0f},
  };
  constexpr int kSpecials = sizeof(kSpecial) / sizeof(kSpecial[0]);
  struct Case {
    const char* name;
    int triangles;
    int special_every;  // 0: none
    int outside_every;  // 0: none; else an index past the vertices
    uint32_t seed;
  };
  // Largest first, so that the list's room past a smaller list holds an earlier one's.
  const Case kCases[] = {
      {"many", 1203, 4, 31, 6},
      {"indices past", 166, 5, 7, 5},
      {"specials", 161, 2, 0, 4},
      {"a torus's worth", 160, 0, 0, 3},
      {"two groups less one", 15, 3, 0, 2},
      {"one past a group", 9, 0, 0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t seed = c.seed;
    auto next = [&](int range) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    // Clusters of vertices a few pixels apart on a quarter-pixel grid, the specials after
    // them.
    std::vector<uint32_t> words;
    const int clusters = 24;
    for (int cluster = 0; cluster < clusters; ++cluster) {
      const float x = 0.125f * static_cast<float>(next(8 * 18) - 8);
      const float y = 0.125f * static_cast<float>(next(8 * 18) - 8);
      for (int v = 0; v < 8; ++v) {
        uint32_t vertex[8];
        Put(vertex, x + 0.25f * static_cast<float>(next(13)),
            y + 0.25f * static_cast<float>(next(13)), static_cast<uint32_t>(next(1 << 24)),
            static_cast<uint32_t>(next(1 << 20)));
        vertex[3] = Word(0.1f + 0.05f * static_cast<float>(next(15)));
        words.insert(words.end(), vertex, vertex + 8);
      }
    }
    for (const auto& at : kSpecial) {
      uint32_t vertex[8];
      Put(vertex, at[0], at[1], static_cast<uint32_t>(next(1 << 24)), 0);
      vertex[3] = Word(0.5f);
      words.insert(words.end(), vertex, vertex + 8);
    }
    const int vertex_count = static_cast<int>(words.size() / 8);
    std::vector<uint16_t> index;
    for (int t = 0; t < c.triangles; ++t) {
      const int cluster = next(clusters);
      for (int k = 0; k < 3; ++k) {
        int v = 8 * cluster + next(8);
        if (c.special_every && next(c.special_every) == 0) v = 8 * clusters + next(kSpecials);
        if (c.outside_every && next(3 * c.outside_every) == 0) v = vertex_count + next(3);
        index.push_back(static_cast<uint16_t>(v));
      }
    }
    // A first group of points, so that the batch is listed whatever the rest holds.
    for (int k = 0; k < 24; ++k) index[k] = static_cast<uint16_t>(k / 3);

    std::vector<uint32_t> results[2];
    for (CRasterContext* context : {&context_, &wide}) {
      CRenderState state;
      MakeStandard(&state);
      state.flags = kRenderDepthTest | kRenderDepthWrite;
      CRasterTarget target;
      ASSERT_TRUE(target.Resize(16, 16));
      target.Clear(false);
      context->SetTarget(target.View());
      auto* vertices = new CSoftVertexBuffer(vertex_count, 32);
      auto* indices = new CSoftIndexBuffer(static_cast<int>(index.size()));
      std::memcpy(vertices->Lock(0, vertex_count, 0), words.data(), words.size() * 4);
      vertices->Unlock();
      std::memcpy(indices->Lock(0, 0, 0), index.data(), index.size() * 2);
      indices->Unlock();
      CScreenBatch batch{nullptr, &state, vertices, indices, vertex_count, c.triangles};
      context->Draw(&batch, nullptr);
      vertices->Release();
      indices->Release();
      std::vector<uint32_t>& out = results[context == &wide];
      const CSpanBuffer& spans = target.GetSpanBuffer();
      out.assign(target.GetPixels(), target.GetPixels() + 16 * 16);
      // Depths of blocks still stale are whatever the buffer held.
      for (int p = 0; p < 16 * 16; ++p) {
        const bool stale =
            (spans.GetDirtyMasks()[p / 16] >> ((p % 16) >> spans.GetBlockShift())) & 1;
        out.push_back(stale ? 0 : static_cast<uint32_t>(spans.GetDepthBuffer()[p]));
      }
      out.insert(out.end(), target.GetTouchedMasks(), target.GetTouchedMasks() + 16);
      out.insert(out.end(), spans.GetDirtyMasks(), spans.GetDirtyMasks() + 16);
    }
    ASSERT_EQ(results[1], results[0]);
    EXPECT_GT(std::count_if(results[0].begin(), results[0].begin() + 256,
                            [](uint32_t p) { return p != 0; }),
              c.triangles > 100 ? 16 : -1);
  }
}

// A batch kept between frames: the first frame records what its triangles give before
// the depth test, later frames only test and write that. Between a batch drawn before it
// and one drawn after it (both drawn in full, with equal depths where they overlap it),
// every frame must leave the pixels, depths and block masks a full draw leaves, also on
// the frames after a change of anything a kept pixel depends on.
class KeptBatchTest : public ContextTest {
 protected:
  static constexpr int kTriangles = 3000;
  static constexpr int kWords = 8;

  // Mostly tiny triangles on an eighth-pixel grid (empty, one pixel, a few pixels), some
  // of several pixels a row and a few across most of the target with depths that differ
  // (scanned with perspective), in both windings.
  static std::vector<uint32_t> Triangles(uint32_t seed) {
    auto next = [&](int range) {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    std::vector<uint32_t> words(3 * kTriangles * kWords);
    for (int i = 0; i < kTriangles; ++i) {
      const int kind = next(40);
      const int spread = kind == 0 ? 8 * 22 : kind < 4 ? 8 * 5 : 13;
      const float x = 0.125f * static_cast<float>(next(8 * 24 + 8) - 8);
      const float y = 0.125f * static_cast<float>(next(8 * 20 + 8) - 8);
      for (int c = 0; c < 3; ++c) {
        uint32_t* v = &words[(3 * i + c) * kWords];
        Put(v, x + 0.125f * static_cast<float>(next(spread) - (kind == 0 ? 8 * 11 : 0)),
            y + 0.125f * static_cast<float>(next(spread) - (kind == 0 ? 8 * 11 : 0)),
            static_cast<uint32_t>(next(1 << 24)), static_cast<uint32_t>(next(1 << 20)),
            0.0625f * static_cast<float>(next(32)), 0.0625f * static_cast<float>(next(32)));
        v[3] = Word(0.1f + 0.05f * static_cast<float>(next(15)));  // reciprocal depth
      }
    }
    return words;
  }

  // A batch of the given triangles of `words`, with buffers of its own.
  struct Batch {
    Batch(const std::vector<uint32_t>& words, const std::vector<uint16_t>& triangles,
          CRenderState* state)
        : vertices(new CSoftVertexBuffer(3 * kTriangles, 4 * kWords)),
          indices(new CSoftIndexBuffer(static_cast<int>(triangles.size()) * 3)) {
      std::memcpy(vertices->Lock(0, 3 * kTriangles, 0), words.data(), words.size() * 4);
      vertices->Unlock();
      auto* index = static_cast<uint16_t*>(indices->Lock(0, 0, 0));
      for (size_t i = 0; i < triangles.size(); ++i) {
        for (int c = 0; c < 3; ++c) index[3 * i + c] = static_cast<uint16_t>(3 * triangles[i] + c);
      }
      indices->Unlock();
      batch = CScreenBatch{nullptr, state, vertices, indices, 3 * kTriangles,
                           static_cast<int>(triangles.size())};
    }
    ~Batch() {
      vertices->Release();
      indices->Release();
    }
    CSoftVertexBuffer* vertices;
    CSoftIndexBuffer* indices;
    CScreenBatch batch;
  };

  // Where a frame left a target: pixels, the depths of blocks not stale, touched and
  // dirty masks.
  static std::vector<uint32_t> Snapshot(CRasterTarget& target) {
    const int width = target.GetWidth(), height = target.GetHeight();
    std::vector<uint32_t> out(target.GetPixels(), target.GetPixels() + width * height);
    const CSpanBuffer& spans = target.GetSpanBuffer();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool stale = (spans.GetDirtyMasks()[y] >> (x >> spans.GetBlockShift())) & 1;
        out.push_back(stale ? 0 : spans.GetDepthBuffer()[y * width + x]);
      }
    }
    out.insert(out.end(), target.GetTouchedMasks(), target.GetTouchedMasks() + height);
    out.insert(out.end(), spans.GetDirtyMasks(), spans.GetDirtyMasks() + height);
    return out;
  }

  // A standard state that tests and writes depth, as still opaque batches are drawn.
  static void MakeDepthTested(CRenderState* state) {
    MakeStandard(state);
    state->flags = kRenderDepthTest | kRenderDepthWrite;
  }

  // One frame drawn twice: by context_ with its records (`full` false) and by `reference`
  // in full, each into its own target, cleared and set with the planes first. Where each
  // left its target.
  template <typename DrawFrame>
  void DrawBothWays(CRasterContext& reference, DrawFrame draw, std::vector<uint32_t>* got,
                    std::vector<uint32_t>* expected) {
    for (CRasterContext* context : {&context_, &reference}) {
      const bool full = context == &reference;
      CRasterTarget& target = full ? reference_target_ : target_;
      target.Clear(false);
      context->SetTarget(target.View());
      context->SetDepthRange(1.0f, far_);
      draw(*context, target, full);
      *(full ? expected : got) = Snapshot(target);
    }
  }

  CRasterTarget reference_target_;
  float far_ = 10.0f;
};

TEST_F(KeptBatchTest, EveryFrameLeavesWhatAFullDrawLeaves) {
  // The kept batch's triangles; the batches before and after it draw every other one of
  // them (equal depths: the first drawn wins) in other colours, and triangles of their own.
  const std::vector<uint32_t> words = Triangles(777);
  std::vector<uint32_t> others = words;
  const std::vector<uint32_t> own = Triangles(31337);
  for (int v = 0; v < 3 * kTriangles; ++v) {
    if ((v / 3) % 3 == 2) std::memcpy(&others[v * kWords], &own[v * kWords], 4 * kWords);
    others[v * kWords + 4] ^= 0x00808080u;
  }
  // A few of them each, so that the kept batch alone marks some blocks drawn.
  std::vector<uint16_t> all, before, after;
  for (int i = 0; i < kTriangles; ++i) {
    all.push_back(static_cast<uint16_t>(i));
    if (i % 16 == 0) before.push_back(static_cast<uint16_t>(i));
    if (i % 16 == 1) after.push_back(static_cast<uint16_t>(i));
  }

  PixelBlock texels = AllocatePixels(16);
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0x11000000u * (i % 4) + 0x00102030u * (i + 1);
  CTextureBitmap texture(4, 4, std::move(texels));
  PixelBlock other_texels = AllocatePixels(64);
  for (uint32_t i = 0; i < 64; ++i) other_texels[i] = 0x00010203u * (3 * i + 1);
  CTextureBitmap other_texture(8, 8, std::move(other_texels));

  struct Change {
    const char* name;
    std::function<void(CRenderState&, CTextureBitmap&)> make;
    bool kept_after = true;  // the batch is kept again once the change holds still
    bool changes_stamp = true;
  };
  const Change kChanges[] = {
      {"nothing", [](CRenderState&, CTextureBitmap&) {}, true, false},
      {"texture pixels edited",
       [](CRenderState&, CTextureBitmap& t) {
         t.GetPixels()[5] ^= 0x00FFFFFFu;
         t.MarkChanged();
       }},
      {"texture replaced",
       [&](CRenderState& s, CTextureBitmap&) { s.layer_textures[0] = &other_texture; }},
      {"bilinear sampling", [](CRenderState& s, CTextureBitmap&) { s.layer_flags[0] = 1; }},
      {"texture layer dropped", [](CRenderState& s, CTextureBitmap&) { s.layer_count = 0; }},
      {"target narrower",
       [&](CRenderState&, CTextureBitmap&) {
         ASSERT_TRUE(target_.Resize(19, 20));
         ASSERT_TRUE(reference_target_.Resize(19, 20));
       }},
      {"target taller",
       [&](CRenderState&, CTextureBitmap&) {
         ASSERT_TRUE(target_.Resize(24, 23));
         ASSERT_TRUE(reference_target_.Resize(24, 23));
       }},
      {"camera planes", [&](CRenderState&, CTextureBitmap&) { far_ = 17.0f; }},
      {"depth write off",
       [](CRenderState& s, CTextureBitmap&) { s.flags = kRenderDepthTest; }},
      {"depth test off", [](CRenderState& s, CTextureBitmap&) { s.flags = 0; }},
      {"blended: drawn in full", [](CRenderState& s, CTextureBitmap&) { s.alpha = 100; }, false},
  };
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    far_ = 10.0f;
    ASSERT_TRUE(target_.Resize(24, 20));
    ASSERT_TRUE(reference_target_.Resize(24, 20));
    CRasterContext reference;
    ASSERT_TRUE(reference.Init());
    PixelBlock copy = DuplicatePixels(4, 4, texture.GetPixels());
    CTextureBitmap kept_texture(4, 4, std::move(copy));
    CRenderState state, plain;
    MakeStandard(&state);
    state.flags = kRenderDepthTest | kRenderDepthWrite;
    state.layer_count = 1;
    state.layer_textures[0] = &kept_texture;
    MakeStandard(&plain);
    plain.flags = kRenderDepthTest | kRenderDepthWrite;
    Batch first(others, before, &plain), kept(words, all, &state), last(others, after, &plain);
    CKeptFragments fragments;
    fragments.Renew();  // as the geometry stage does when it keeps a batch

    auto frame = [&](CRasterContext& context, CRasterTarget& target, CKeptFragments* record) {
      target.Clear(false);
      context.SetTarget(target.View());
      context.SetDepthRange(1.0f, far_);
      kept.batch.kept = record;
      context.Draw(&first.batch, nullptr);
      context.Draw(&kept.batch, nullptr);
      context.Draw(&last.batch, nullptr);
      return Snapshot(target);
    };
    for (int n = 0; n < 6; ++n) {
      SCOPED_TRACE(::testing::Message() << "frame " << n);
      // The change comes before the fourth frame, which draws in full; the fifth records.
      if (n == 3) change.make(state, kept_texture);
      const std::vector<uint32_t> got = frame(context_, target_, &fragments);
      const std::vector<uint32_t> expected = frame(reference, reference_target_, nullptr);
      ASSERT_EQ(got, expected);
      const bool recorded =
          change.kept_after ? n != 3 || !change.changes_stamp : n < 3;
      EXPECT_EQ(fragments.IsRecorded(), recorded);
    }
    if (!change.kept_after) continue;
    // The record holds single pixels and triangles drawn in full, never more entries than
    // triangles.
    int pixels = 0, full = 0;
    for (int i = 0; i < fragments.GetCount(); ++i) {
      (fragments.GetEntries()[i].row == CKeptFragment::kDrawTriangle ? full : pixels) += 1;
    }
    EXPECT_GT(pixels, 100) << full;
    EXPECT_GT(full, 20);
    EXPECT_LE(fragments.GetCount(), kTriangles);
    EXPECT_EQ(fragments.GetBytes(), int64_t{kTriangles} * 16);
  }
}

// Pixels of a distant mesh, far apart: each kept pixel marks its triangle's blocks drawn,
// so that the next clear repaints them, as a full draw marks them.
TEST_F(KeptBatchTest, KeptPixelsMarkTheirBlocksDrawn) {
  std::vector<uint32_t> words(3 * kTriangles * kWords);
  std::vector<uint16_t> all;
  for (int i = 0; i < 12; ++i) {
    const float x = static_cast<float>(5 * i + 1), y = static_cast<float>(i % 7);
    const float corners[3][2] = {{x + 0.2f, y + 0.2f}, {x + 0.9f, y + 0.3f}, {x + 0.4f, y + 0.9f}};
    for (int c = 0; c < 3; ++c) {
      Put(&words[(3 * i + c) * kWords], corners[c][0], corners[c][1], 0x00102030u * (i + 1), 0);
    }
    all.push_back(static_cast<uint16_t>(i));
  }
  CRenderState state;
  MakeDepthTested(&state);
  Batch kept(words, all, &state);
  CKeptFragments fragments;
  fragments.Renew();
  CRasterContext reference;
  ASSERT_TRUE(reference.Init());
  ASSERT_TRUE(target_.Resize(64, 8));
  ASSERT_TRUE(reference_target_.Resize(64, 8));
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(::testing::Message() << "frame " << n);
    std::vector<uint32_t> got, expected;
    DrawBothWays(
        reference,
        [&](CRasterContext& context, CRasterTarget& target, bool full) {
          kept.batch.kept = full ? nullptr : &fragments;
          // From the third frame on the mesh has gone.
          if (n < 2) context.Draw(&kept.batch, nullptr);
        },
        &got, &expected);
    ASSERT_EQ(got, expected);
  }
  EXPECT_EQ(fragments.GetCount(), 12);
}

// Kept batches drawn in another order, records freed or deleted and made anew, a batch
// left out and a target that shrank: each frame equals a full draw in the same order.
TEST_F(KeptBatchTest, ChangedOrderAndGoneRecordsChangeNothing) {
  const std::vector<uint32_t> words = Triangles(4242);
  constexpr int kBatches = 4;
  std::vector<uint16_t> parts[kBatches];
  // Every triangle in two batches: equal depths, so the order of the batches decides.
  for (int i = 0; i < kTriangles; ++i) {
    parts[i % kBatches].push_back(static_cast<uint16_t>(i));
    parts[(i + 1) % kBatches].push_back(static_cast<uint16_t>(i));
  }
  CRenderState states[kBatches];
  std::vector<std::unique_ptr<Batch>> batches;
  std::vector<std::unique_ptr<CKeptFragments>> records;
  for (int b = 0; b < kBatches; ++b) {
    MakeDepthTested(&states[b]);
    std::vector<uint32_t> tinted = words;
    for (size_t v = 0; v < tinted.size(); v += kWords) tinted[v + 4] ^= 0x00300000u * (b + 1);
    batches.push_back(std::make_unique<Batch>(tinted, parts[b], &states[b]));
    records.push_back(std::make_unique<CKeptFragments>());
    records.back()->Renew();
  }
  CRasterContext reference;
  ASSERT_TRUE(reference.Init());
  ASSERT_TRUE(target_.Resize(24, 20));
  ASSERT_TRUE(reference_target_.Resize(24, 20));
  std::vector<int> order = {0, 1, 2, 3};
  const struct {
    const char* name;
    std::function<void()> make;
  } kSteps[] = {
      {"still", [] {}},
      {"still again", [] {}},
      {"order reversed",
       [&] {
         order = {3, 2, 1, 0};
       }},
      {"a record deleted and made anew",
       [&] {
         records[1] = std::make_unique<CKeptFragments>();
         records[1]->Renew();
       }},
      {"a record freed", [&] { records[2]->Free(); }},
      {"a batch left out",
       [&] {
         order = {3, 1, 0};
       }},
      {"target shrunk",
       [&] {
         ASSERT_TRUE(target_.Resize(9, 7));
         ASSERT_TRUE(reference_target_.Resize(9, 7));
       }},
      {"still after all", [] {}},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.make();
    // Twice: the first frame after a change may record, the second replays.
    for (int n = 0; n < 2; ++n) {
      std::vector<uint32_t> got, expected;
      DrawBothWays(
          reference,
          [&](CRasterContext& context, CRasterTarget& target, bool full) {
            for (int b : order) {
              batches[b]->batch.kept = full ? nullptr : records[b].get();
              context.Draw(&batches[b]->batch, nullptr);
            }
          },
          &got, &expected);
      ASSERT_EQ(got, expected) << "frame " << n;
    }
    for (int b : order) EXPECT_TRUE(records[b]->IsRecorded()) << "batch " << b;
  }
}

// A target whose depth buffer is not of the target's size (a caller's mistake) is drawn
// in full: a replay would index the depth buffer with the target's rows and columns.
TEST_F(KeptBatchTest, DepthBufferOfAnotherSizeIsDrawnInFull) {
  const std::vector<uint32_t> words = Triangles(99);
  std::vector<uint16_t> all;
  for (int i = 0; i < kTriangles; ++i) all.push_back(static_cast<uint16_t>(i));
  CRenderState state;
  MakeDepthTested(&state);
  Batch kept(words, all, &state);
  CKeptFragments fragments;
  fragments.Renew();
  ASSERT_TRUE(target_.Resize(24, 20));
  ASSERT_TRUE(reference_target_.Resize(24, 20));
  CRasterContext reference;
  ASSERT_TRUE(reference.Init());
  const struct { int width, height; } kSizes[] = {{8, 8}, {24, 8}, {8, 20}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    CSpanBuffer small, other;
    ASSERT_TRUE(small.Resize(size.width, size.height));
    ASSERT_TRUE(other.Resize(size.width, size.height));
    for (int n = 0; n < 3; ++n) {
      std::vector<uint32_t> got, expected;
      DrawBothWays(
          reference,
          [&](CRasterContext& context, CRasterTarget& target, bool full) {
            CRasterTargetView view = target.View();
            view.span_buffer = full ? &other : &small;
            context.SetTarget(view);
            kept.batch.kept = full ? nullptr : &fragments;
            context.Draw(&kept.batch, nullptr);
          },
          &got, &expected);
      ASSERT_EQ(got, expected) << "frame " << n;
      EXPECT_FALSE(fragments.IsRecorded());
    }
  }
}

}  // namespace
}  // namespace plenar
