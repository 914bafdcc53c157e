// Whole triangles drawn through a raster context with each processor variant's drawers
// (plain, MMX, MMX with SSE) must give the plain drawers' picture, up to the few levels
// that the MMX colour arithmetic and its finer texture coordinates are allowed, also where
// the coordinates, depths and weights reaching the drawers are extreme.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/base/cpu.h"
#include "player/device/command_buffer.h"
#include "player/device/render_state.h"
#include "player/render/raster_context.h"
#include "player/render/raster_target.h"
#include "player/render/render_system_win.h"
#include "player/render/triangle_rasterizer.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kSide = 64;  // texture side
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Neighbouring texels differ by 8 levels in blue (by column) and green (by row), wrapping
// included: a texel off by one costs at most 8 levels, a texel from elsewhere far more.
CTextureBitmap MakeTexture() {
  PixelBlock pixels = AllocatePixels(kSide * kSide);
  auto wave = [](int i) {
    return static_cast<uint32_t>(i < kSide / 2 ? 8 * i : 8 * (kSide - 1 - i));
  };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = 0xFF400000u | (wave(y) << 8) | wave(x);
  }
  return CTextureBitmap(kSide, kSide, std::move(pixels));
}

struct Corner {
  float x, y, rhw, s, t;
  uint32_t diffuse = 0x00FFFFFFu;
};

struct Case {
  const char* name;
  Corner corners[4];  // a quad, drawn as triangles 0-1-2 and 0-2-3
};

// Corners of the whole target with the given coordinates and reciprocal depths.
Case Quad(const char* name, const float st[4][2], const float rhw[4]) {
  const float xy[4][2] = {{-2, -2}, {kWidth + 2, -2}, {kWidth + 2, kHeight + 2}, {-2, kHeight + 2}};
  Case c{name, {}};
  for (int k = 0; k < 4; ++k) {
    c.corners[k] = {xy[k][0], xy[k][1], rhw[k], st[k][0], st[k][1]};
  }
  return c;
}

std::vector<Case> Cases() {
  const float flat[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  const float deep[4] = {0.9f, 0.9f, 0.05f, 0.05f};  // a perspective scan
  std::vector<Case> cases;
  auto add = [&](const char* name, const float(&st)[4][2], const float* rhw = nullptr) {
    cases.push_back(Quad(name, st, rhw ? rhw : flat));
  };
  const float ordinary[4][2] = {{0, 0}, {1.5f, 0.25f}, {1.75f, 1.5f}, {-0.25f, 1.25f}};
  add("ordinary", ordinary);
  add("ordinary in perspective", ordinary, deep);
  // Ranges of hundreds to millions of repeats across the target.
  const float repeats_600[4][2] = {{0, 0}, {600, 3}, {610, 700}, {5, 650}};
  add("600 repeats", repeats_600);
  add("600 repeats in perspective", repeats_600, deep);
  const float repeats_1e5[4][2] = {{-1e5f, 0}, {1e5f, 7}, {1e5f, 9e4f}, {-1e5f, 9e4f}};
  add("100000 repeats", repeats_1e5);
  const float repeats_1e6[4][2] = {{0, 0}, {3e6f, 0}, {3e6f, 3e6f}, {0, 3e6f}};
  add("3 million repeats", repeats_1e6);
  // Far from the origin with a small range.
  const float far_small[4][2] = {
      {1e6f, -1e6f}, {1e6f + 2, -1e6f}, {1e6f + 2, 2 - 1e6f}, {1e6f, 2 - 1e6f}};
  add("a million away", far_small);
  const float farther[4][2] = {{3e9f, 5e9f}, {3e9f, 5e9f}, {3e9f, 5e9f}, {3e9f, 5e9f}};
  add("billions away", farther);
  // Past 2^33 repeats only the plain scale converts them.
  const float farthest[4][2] = {{2e10f, -3e10f}, {2e10f, -3e10f}, {5e10f, 7e10f}, {-4e11f, 7e10f}};
  add("tens of billions away", farthest);
  const float past_float[4][2] = {{3e38f, -3e38f}, {0, 1}, {1, 1}, {-3e38f, 0}};
  add("largest floats", past_float);
  // Not numbers: these corners convert to 0, the others keep their coordinates.
  const float nan_st[4][2] = {{kNaN, 0}, {2, kNaN}, {kNaN, kNaN}, {0, 1}};
  add("NaN coordinates", nan_st);
  const float inf_st[4][2] = {{kInf, 0}, {2, -kInf}, {-kInf, kInf}, {0, 1}};
  add("infinite coordinates", inf_st);
  // Extreme reciprocal depths bend the weights the drawers are given.
  const float nan_rhw[4] = {kNaN, 0.5f, 0.5f, 0.5f};
  add("NaN depth", repeats_600, nan_rhw);
  const float inf_rhw[4] = {kInf, 0.5f, 1e-30f, 0.5f};
  add("infinite depth", repeats_600, inf_rhw);
  const float wild_rhw[4] = {1e30f, 1e-30f, 1e-30f, 1e30f};
  add("wild depths", ordinary, wild_rhw);
  add("wild depths, 600 repeats", repeats_600, wild_rhw);
  return cases;
}

uint32_t Word(float f) { return std::bit_cast<uint32_t>(f); }

// The standard mode's state over eight-word vertices, its first layer sampled as given.
CRenderState StandardState(int layers, CTextureBitmap* texture, uint8_t sampling, uint32_t flags) {
  CRenderState state;
  state.Reset();
  state.words_per_vertex = 8;
  state.first_attribute = kFirstAttributeWord;
  state.colour_count = kColourWordCount;
  state.mode = kRenderModeStandard;
  state.flags = flags;
  state.layer_count = static_cast<uint8_t>(layers);
  state.layer_textures[0] = texture;
  state.layer_flags[0] = sampling;
  return state;
}

// The picture of one case drawn by a context made under the switches, untextured
// (vertex colours from the coordinates' bits), nearest or bilinear.
std::vector<uint32_t> Draw(const Case& c, bool mmx, bool sse, int layers, uint8_t sampling,
                           CTextureBitmap* texture) {
  CRenderSystemWin system(
      [] {
        return platform::base::CpuFeatures{true, true, true};
      },
      CRenderSystemWin::NoRuntime());
  system.Init();
  system.RequestMmx(mmx);
  system.RequestSse(sse);
  CRasterContext context;
  EXPECT_TRUE(context.Init());
  CRasterTarget target;
  EXPECT_TRUE(target.Resize(kWidth, kHeight));
  target.Clear(true);
  context.SetTarget(target.View());
  context.SetDepthRange(1.0f, 10.0f);
  CRenderState state = StandardState(layers, texture, sampling, 0);
  uint32_t words[6][8];
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    const Corner& k = c.corners[order[i]];
    // Untextured, each corner has a saturated colour of its own, so the colours run from
    // end to end of their range as the weights do.
    const uint32_t kColours[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu};
    const uint32_t diffuse = layers ? k.diffuse : kColours[order[i]];
    const uint32_t v[8] = {Word(k.x), Word(k.y), 0, Word(k.rhw), diffuse, 0, Word(k.s), Word(k.t)};
    std::memcpy(words[i], v, sizeof v);
  }
  CPrimitive sentinel{nullptr, nullptr, nullptr, nullptr};
  CPrimitive second{&sentinel, nullptr, &state, &words[3][0]};
  CPrimitive first{&second, nullptr, &state, &words[0][0]};
  context.DrawPrimitives(&first);
  return std::vector<uint32_t>(target.GetPixels(), target.GetPixels() + kWidth * kHeight);
}

int ChannelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  for (int k = 0; k < 3; ++k) {
    most = std::max(most, std::abs(static_cast<int>((a >> (8 * k)) & 0xFF) -
                                   static_cast<int>((b >> (8 * k)) & 0xFF)));
  }
  return most;
}

TEST(VariantPicturesTest, EveryVariantDrawsThePlainPicture) {
  CTextureBitmap texture = MakeTexture();
  struct Setup {
    const char* name;
    int layers;
    uint8_t sampling;
    int tolerance;  // levels per channel
  };
  // The MMX arithmetic halves a factor (2 levels); a nearest texel may be its neighbour
  // where the finer coordinates fall on the other side of a texel's edge (8 more).
  const Setup kSetups[] = {{"vertex colours", 0, kLayerNearest, 2},
                           {"nearest", 1, kLayerNearest, 10},
                           {"bilinear", 1, kLayerBilinear, 10}};
  const struct {
    const char* name;
    bool mmx, sse;
  } kVariants[] = {{"mmx", true, false}, {"sse", true, true}};
  for (const Case& c : Cases()) {
    for (const Setup& setup : kSetups) {
      const std::vector<uint32_t> plain =
          Draw(c, false, false, setup.layers, setup.sampling, &texture);
      for (const auto& variant : kVariants) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << setup.name << ", " << variant.name);
        const std::vector<uint32_t> got =
            Draw(c, variant.mmx, variant.sse, setup.layers, setup.sampling, &texture);
        int worst = 0, worst_pixel = 0, off = 0;
        for (int p = 0; p < kWidth * kHeight; ++p) {
          const int d = ChannelDifference(plain[p], got[p]);
          off += d > setup.tolerance;
          if (d > worst) worst = d, worst_pixel = p;
        }
        EXPECT_LE(worst, setup.tolerance)
            << off << " pixels off; worst at " << worst_pixel << ": " << std::hex
            << plain[worst_pixel] << " against " << got[worst_pixel];
      }
    }
  }
}

// A batch of small triangles drawn by a context of each variant (its drawers, and its
// classification four or eight at a time) gives what that variant's drawers give for the
// same triangles drawn one by one through the general edge walk: the same pixels and
// depths, bit for bit. Tiny triangles take the one-pixel path, the rest the affine scan.
TEST(VariantPicturesTest, SmallTrianglesOfABatchDrawAsTheEdgeWalkDrawsThem) {
  CTextureBitmap texture = MakeTexture();
  constexpr int kTriangles = 3000;
  std::mt19937 rng(5150);
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(rng);
  };
  std::vector<uint32_t> words(3 * kTriangles * 8);
  for (int i = 0; i < kTriangles; ++i) {
    // Within 1.5 pixels (on an eighth-pixel grid), within 6 pixels, or a sliver.
    const float reach = i % 3 == 0 ? 1.5f : 6.0f;
    const float x = uniform(-2.0f, kWidth + 2.0f), y = uniform(-2.0f, kHeight + 2.0f);
    for (int c = 0; c < 3; ++c) {
      float cx = x + uniform(0.0f, reach), cy = y + uniform(0.0f, reach);
      if (i % 3 == 0) cx = std::round(8 * cx) / 8, cy = std::round(8 * cy) / 8;
      if (i % 3 == 2 && c == 2) cx = x + uniform(0.0f, 0.1f), cy = y + uniform(-20.0f, 20.0f);
      const uint32_t v[8] = {Word(cx),
                             Word(cy),
                             0,
                             Word(uniform(0.1f, 0.9f)),
                             static_cast<uint32_t>(rng()),
                             static_cast<uint32_t>(rng()),
                             Word(uniform(-2.0f, 2.0f)),
                             Word(uniform(-2.0f, 2.0f))};
      std::memcpy(&words[(3 * i + c) * 8], v, sizeof v);
    }
  }
  const bool avx2 = platform::base::QueryCpuFeatures().avx2;
  const struct {
    const char* name;
    bool mmx, sse, eight_wide;
  } kVariants[] = {{"plain", false, false, false},
                   {"mmx", true, false, false},
                   {"sse", true, true, false},
                   {"plain, eight wide", false, false, true},
                   {"sse, eight wide", true, true, true}};
  for (const auto& variant : kVariants) {
    if (variant.eight_wide && !avx2) continue;
    for (const uint8_t sampling : {kLayerNearest, kLayerBilinear}) {
      SCOPED_TRACE(::testing::Message() << variant.name << ", sampling " << int(sampling));
      CRenderSystemWin system(platform::base::QueryCpuFeatures, CRenderSystemWin::NoRuntime());
      system.Init();
      system.RequestMmx(variant.mmx);
      system.RequestSse(variant.sse);
      system.RequestAvx2(variant.eight_wide);
      CRasterContext batched, walked;
      ASSERT_TRUE(batched.Init());
      ASSERT_TRUE(walked.Init());
      CRenderState state =
          StandardState(1, &texture, sampling, kRenderDepthTest | kRenderDepthWrite);
      CRasterTarget targets[2];
      for (CRasterTarget& target : targets) {
        ASSERT_TRUE(target.Resize(kWidth, kHeight));
        target.Clear(true);
      }
      batched.SetTarget(targets[0].View());
      batched.SetDepthRange(1.0f, 10.0f);
      auto* vertices = new CSoftVertexBuffer(3 * kTriangles, 32);
      auto* indices = new CSoftIndexBuffer(3 * kTriangles);
      std::memcpy(vertices->Lock(0, 3 * kTriangles, 0), words.data(), words.size() * 4);
      vertices->Unlock();
      auto* index = static_cast<uint16_t*>(indices->Lock(0, 3 * kTriangles, 0));
      for (int k = 0; k < 3 * kTriangles; ++k) index[k] = static_cast<uint16_t>(k);
      indices->Unlock();
      CScreenBatch batch{nullptr, &state, vertices, indices, 3 * kTriangles, kTriangles};
      batched.Draw(&batch, nullptr);
      vertices->Release();
      indices->Release();

      CTriangleRasterizer* rasterizer = walked.GetRasterizer(CRasterContext::ModeIndex(state));
      ASSERT_NE(rasterizer, nullptr);
      rasterizer->SetDepthTest(true);
      rasterizer->SetDepthWrite(true);
      rasterizer->SetRenderState(&state);
      rasterizer->SetTarget(targets[1].View());
      rasterizer->SetDepthRange(1.0f, 10.0f);
      rasterizer->BeginBatch();
      for (int k = 0; k < kTriangles; ++k) {
        const auto* v = reinterpret_cast<const float*>(&words[3 * k * 8]);
        rasterizer->DrawTriangleWalked(v, v + 8, v + 16);
      }
      // Depths count where their block was cleared: the buffer is cleared lazily.
      const CSpanBuffer& spans = targets[1].GetSpanBuffer();
      int lit = 0;
      for (int y = 0; y < kHeight; ++y) {
        const uint32_t dirty = spans.GetDirtyMasks()[y];
        ASSERT_EQ(targets[0].GetSpanBuffer().GetDirtyMasks()[y], dirty) << "row " << y;
        for (int x = 0; x < kWidth; ++x) {
          const int p = y * kWidth + x;
          ASSERT_EQ(targets[0].GetPixels()[p], targets[1].GetPixels()[p]) << x << ", " << y;
          if ((dirty >> (x >> spans.GetBlockShift()) & 1u) == 0) {
            ASSERT_EQ(targets[0].GetSpanBuffer().GetDepthBuffer()[p], spans.GetDepthBuffer()[p])
                << "depth at " << x << ", " << y;
          }
          lit += targets[1].GetPixels()[p] != 0;
        }
      }
      EXPECT_GT(lit, kWidth * kHeight / 2);
    }
  }
}

}  // namespace
}  // namespace plenar
