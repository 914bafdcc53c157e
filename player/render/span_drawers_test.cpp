#include "player/render/span_drawers.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "player/device/render_state.h"
#include "player/render/span_pipeline.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Registers of a drawer under test: operands in registers 1..3, result in register 4.
class DrawerHarness {
 public:
  DrawerHarness() {
    for (int r = 0; r < kPixelRegisterCount; ++r) array_[r] = block_.data() + 256 * r;
    state_.Reset();
  }
  uint32_t* Reg(int r) { return array_[r]; }
  CRenderState& State() { return state_; }

  // Binds `drawer` with destination `dst` and sources 1..3 and runs one record of
  // `count` pixels with the given weights.
  void Run(CSpanDrawer& drawer, int dst, int count, uint32_t weights = 0, uint32_t step = 0,
           const float* v0 = nullptr, const float* v1 = nullptr, const float* v2 = nullptr) {
    CSpanOperands operands;
    operands.dst = {&array_[dst], 0};
    operands.src1 = {&array_[1], 0};
    operands.src2 = {&array_[2], 0};
    operands.src3 = {&array_[3], 0};
    SetupRoutine setup = nullptr;
    SpanRoutine span = drawer.Bind(&state_, operands, dst, 1, 2, 3, &setup);
    if (setup && v0) setup(&drawer, v0, v1, v2);
    CSpanRecord records[2] = {{canvas_.data(), count, weights, step}, {nullptr, 0, 0, 0}};
    EXPECT_EQ(span(&drawer, records), &records[1]);
  }

 private:
  std::vector<uint32_t> block_ = std::vector<uint32_t>(256 * kPixelRegisterCount);
  uint32_t* array_[kPixelRegisterCount];
  std::vector<uint32_t> canvas_ = std::vector<uint32_t>(256);
  CRenderState state_{};
};

struct ArithmeticCase {
  uint32_t s1, s2, s3, expected;
};

void CheckTable(CSpanDrawer& drawer, const std::vector<ArithmeticCase>& cases,
                uint32_t constant = 0) {
  DrawerHarness h;
  h.State().constants[3] = constant;
  h.State().constants[1] = constant;
  for (size_t i = 0; i < cases.size(); ++i) {
    h.Reg(1)[i] = cases[i].s1;
    h.Reg(2)[i] = cases[i].s2;
    h.Reg(3)[i] = cases[i].s3;
  }
  h.Run(drawer, 4, static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(h.Reg(4)[i], cases[i].expected)
        << std::hex << cases[i].s1 << " " << cases[i].s2 << " " << cases[i].s3;
  }
}

TEST(SpanDrawerTest, Add) {
  CAddDrawer d;
  CheckTable(d, {{0x01020304, 0x10203040, 0, 0x11223344},
                 {0xFF80FF01, 0x0180FF01, 0, 0xFFFFFF02},
                 {0, 0, 0xFFFFFFFF, 0}});
}

TEST(SpanDrawerTest, Dot3) {
  CDot3Drawer d;
  CheckTable(d, {{0x00808080, 0x00808080, 0, 0},
                 {0x00FFFFFF, 0x00FFFFFF, 0, 0xFFFFFFFF},
                 {0x00000000, 0x00FFFFFF, 0, 0},             // negative: clamped to 0
                 {0x00808088, 0x00808090, 0, 0x02020202}});  // 8 * 16 >> 6
}

TEST(SpanDrawerTest, MadMulAndMadConstWriteAlphaZero) {
  CMadDrawer mad;
  CheckTable(mad, {{0xFF804020, 0xFF808080, 0xFF010203, 0x00412213},
                   {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}});
  CMulDrawer mul;
  CheckTable(mul,
             {{0xFF804020, 0xFF808080, 0, 0x00402010}, {0x00FFFFFF, 0x00FFFFFF, 0, 0x00FEFEFE}});
  CMadConstDrawer mad_const;
  CheckTable(mad_const, {{0xFF804020, 0x00010203, 0, 0x00412213}}, 0x00808080);
}

TEST(SpanDrawerTest, Blends) {
  CBlendDrawer blend;
  CheckTable(blend, {{0x00000000, 0x00102030, 0x00010101, 0x00112131},    // alpha 0: add
                     {0xFF000000, 0x00FF8040, 0x00000000, 0x00000000},    // alpha 255: / 256
                     {0x80000000, 0x00FF8040, 0x00F00000, 0x00FF4020}});  // saturating
  CInverseBlendDrawer inverse;
  CheckTable(inverse, {{0x00000000, 0x00FF8040, 0x00010101, 0x00FF8040},
                       {0xFF000000, 0x00FF8040, 0x00010203, 0x00010203}});
}

TEST(SpanDrawerTest, ConstantAndAlphaProduct) {
  CConstDrawer constant;
  CheckTable(constant, {{0, 0, 0, 0x12345678}, {0, 0, 0, 0x12345678}}, 0x12345678);
  CAlphaProductDrawer product;
  CheckTable(product,
             {{0xFF000000, 0xFF123456, 0, 0xFEFE0000}, {0x80FFFFFF, 0x40FFFFFF, 0, 0x20200000}});
}

float Bits(uint32_t word) { return std::bit_cast<float>(word); }

TEST(SpanDrawerTest, ColourInterpolatorFlatAndGradient) {
  DrawerHarness h;
  CColourSpanDrawer d;
  const float v0[8] = {0, 0, 0, 1, Bits(0x80102030)};
  h.Run(d, 16, 5, 0x20004000, 0x00100020, v0, v0, v0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.Reg(16)[i], 0x80102030u);  // alpha kept when flat

  // Reference: a0 + (u (a1 - a0) + v (a2 - a0)) / 32768, rounded, alpha from vertex 0.
  const float v1[8] = {0, 0, 0, 1, Bits(0x70FF0000)};
  const float v2[8] = {0, 0, 0, 1, Bits(0x600000FF)};
  const float w0[8] = {0, 0, 0, 1, Bits(0x80000000)};
  const int u = 8192, v = 4096, du = 1024, dv = 512;
  h.Run(d, 16, 8, (v << 16) | u, (dv << 16) | du, w0, v1, v2);
  for (int i = 0; i < 8; ++i) {
    const double wu = (u + i * du) / 32768.0, wv = (v + i * dv) / 32768.0;
    const uint32_t red = static_cast<uint32_t>(255 * wu + 0.5);
    const uint32_t blue = static_cast<uint32_t>(255 * wv + 0.5);
    const uint32_t got = h.Reg(16)[i];
    EXPECT_EQ(got >> 24, 0x80u);
    EXPECT_NEAR(static_cast<int>((got >> 16) & 255), static_cast<int>(red), 1) << i;
    EXPECT_NEAR(static_cast<int>(got & 255), static_cast<int>(blue), 1) << i;
    EXPECT_EQ((got >> 8) & 255, 0u);
  }
}

class SamplerTest : public ::testing::Test {
 protected:
  void MakeTexture(int width, int height) {
    PixelBlock pixels = AllocatePixels(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
    texture_ = std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
    CRenderState& s = h_.State();
    s.words_per_vertex = 8;
    s.first_attribute = 6;
    s.layer_count = 1;
    s.layer_textures[0] = texture_.get();
  }
  static std::array<float, 8> V(float s, float t) { return {0, 0, 0, 1, 0, 0, s, t}; }

  DrawerHarness h_;
  std::unique_ptr<CTextureBitmap> texture_;
};

TEST_F(SamplerTest, NearestWrapsAndSamplesTexelCentres) {
  MakeTexture(4, 4);
  CNearestSampler d;
  // Vertex 0 at (0, 0), vertex 1 at s = 1 (column 4 wraps to 0), vertex 2 at t = 1.
  const auto a = V(0.0f, 0.0f), b = V(1.0f, 0.0f), c = V(0.0f, 1.0f);
  // u steps an eighth of the way (one half texel) per pixel along row t = 1.5 texels.
  h_.Run(d, 8, 9, (12288u << 16) | 0, 4096, a.data(), b.data(), c.data());
  const uint32_t expected[9] = {4, 4, 5, 5, 6, 6, 7, 7, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(h_.Reg(8)[i] & 0xFFFF, expected[i]) << i;
}

// A 3 x 3 picture is sampled whole: the centres of the outer texels of its 4 x 4
// resampling are its own corners, which the largest power-of-two corner never reached.
TEST_F(SamplerTest, SizesThatAreNotPowersOfTwoAreSampledWhole) {
  constexpr uint32_t kFirst = 0xFF0000FFu, kLast = 0x80800000u, kOther = 0xFF000000u;
  PixelBlock pixels = AllocatePixels(9);
  for (int i = 0; i < 9; ++i) pixels[i] = i == 0 ? kFirst : i == 8 ? kLast : kOther;
  texture_ = std::make_unique<CTextureBitmap>(3, 3, std::move(pixels));
  CRenderState& s = h_.State();
  s.words_per_vertex = 8;
  s.first_attribute = 6;
  s.layer_count = 1;
  s.layer_textures[0] = texture_.get();
  for (int kind = 0; kind < 2; ++kind) {
    for (const auto& [at, expected] : {std::pair{0.125f, kFirst}, std::pair{0.875f, kLast}}) {
      CNearestSampler nearest;
      CBilinearSampler bilinear;
      CNearestSampler& d = kind ? bilinear : nearest;
      const auto v = V(at, at);
      h_.Run(d, 8, 4, 0, 0, v.data(), v.data(), v.data());
      for (int i = 0; i < 4; ++i) EXPECT_EQ(h_.Reg(8)[i], expected) << kind << " " << at;
    }
  }
}

TEST_F(SamplerTest, BilinearBlendsFourTexels) {
  PixelBlock pixels = AllocatePixels(4);
  pixels[0] = 0xFF000000, pixels[1] = 0xFF0000FF, pixels[2] = 0xFF00FF00, pixels[3] = 0xFFFF0000;
  texture_ = std::make_unique<CTextureBitmap>(2, 2, std::move(pixels));
  CRenderState& s = h_.State();
  s.words_per_vertex = 8, s.first_attribute = 6, s.layer_count = 1;
  s.layer_textures[0] = texture_.get();
  CBilinearSampler d;
  // The middle of the texture: a quarter of each texel.
  const auto a = V(0.5f, 0.5f), b = V(1.5f, 0.5f), c = V(0.5f, 1.5f);
  h_.Run(d, 8, 1, 0, 0, a.data(), b.data(), c.data());
  EXPECT_EQ(h_.Reg(8)[0], 0xFF3F3F3Fu);  // 64 * 255 >> 8 per channel, alpha of (x0, r0)
}

// Texels a pixel covers: a flat quad receding from the camera, textured across many
// repetitions, cut into two triangles. At points on both sides of the diagonal, and on it,
// each triangle's level plane gives |det J| of its projective map (found here by finite
// differences) and the same value as the other triangle, so both choose one level there.
TEST_F(SamplerTest, LevelsFollowTheTexelsAPixelCoversAlikeOnBothTriangles) {
  MakeTexture(64, 64);
  struct Corner {
    float x, y, z, s, t;
  };
  // Camera space, looking along -z, the window at distance 1 mapped onto 320 x 240 pixels.
  const Corner quad[4] = {{-6, -1.5f, -40, 0, 0},
                          {6, -1.5f, -40, 6, 0},
                          {6, -1.5f, -3, 6, 18.5f},
                          {-6, -1.5f, -3, 0, 18.5f}};
  auto project = [](const Corner& c) {
    const float q = -1.0f / c.z;
    return std::array<float, 8>{160 + 320 * c.x * q, 120 - 320 * c.y * q, 0, q, 0, 0, c.s, c.t};
  };
  std::array<float, 8> v[4];
  for (int k = 0; k < 4; ++k) v[k] = project(quad[k]);
  // Perspective weights of vertices 1 and 2 at screen point (x, y) and the texel
  // coordinates there.
  struct At {
    double u, v, s, t;
  };
  auto at = [&](const int(&tri)[3], double x, double y) {
    const float* p[3] = {v[tri[0]].data(), v[tri[1]].data(), v[tri[2]].data()};
    const double area =
        (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
    double l[3];
    for (int k = 0; k < 3; ++k) {
      const float* a = p[(k + 1) % 3];
      const float* b = p[(k + 2) % 3];
      l[k] = ((a[0] - x) * (b[1] - y) - (b[0] - x) * (a[1] - y)) / area;
    }
    const double sum = l[0] * p[0][3] + l[1] * p[1][3] + l[2] * p[2][3];
    double b[3], s = 0, t = 0;
    for (int k = 0; k < 3; ++k) {
      b[k] = l[k] * p[k][3] / sum;
      s += b[k] * p[k][6] * 64;
      t += b[k] * p[k][7] * 64;
    }
    return At{b[1], b[2], s, t};
  };
  const int first[3] = {0, 1, 2}, second[3] = {0, 2, 3};
  CNearestSampler d;
  h_.Run(d, 8, 1, 0, 0, v[0].data(), v[1].data(), v[2].data());
  ASSERT_GT(d.level_count, 5);
  auto covered = [&](const int(&tri)[3], double x, double y) {
    const CNearestSampler::LevelPlane plane =
        d.LevelPlaneOf(v[tri[0]].data(), v[tri[1]].data(), v[tri[2]].data());
    const At a = at(tri, x, y);
    const double w =
        plane.w_base + std::round(a.u * 32768) * plane.w_u + std::round(a.v * 32768) * plane.w_v;
    return plane.detail * w * w * w;
  };
  // Points along the diagonal from the far corner to the near one, and either side of it.
  for (int i = 1; i < 10; ++i) {
    const double f = i / 10.0;
    const double dx = v[2][0] - v[0][0], dy = v[2][1] - v[0][1];
    for (const double side : {-2.0, 0.0, 2.0}) {
      const double x = v[0][0] + f * dx + side, y = v[0][1] + f * dy;
      SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
      const int(&tri)[3] = side > 0 ? first : second;
      constexpr double kStep = 1e-3;
      const At a = at(tri, x, y), ax = at(tri, x + kStep, y), ay = at(tri, x, y + kStep);
      const double det =
          ((ax.s - a.s) * (ay.t - a.t) - (ay.s - a.s) * (ax.t - a.t)) / (kStep * kStep);
      EXPECT_NEAR(covered(tri, x, y), std::fabs(det), 1e-2 * std::fabs(det));
      // Within the rounding of 16-bit weights: a level's edge moves by less than a pixel.
      EXPECT_NEAR(covered(first, x, y), covered(second, x, y), 2e-3 * covered(first, x, y));
    }
  }
}

TEST_F(SamplerTest, MissingLayerSamplesTransparentBlack) {
  MakeTexture(4, 4);
  h_.State().layer_count = 2;
  CNearestSampler d;
  h_.Reg(11)[0] = 0x12345678;
  h_.Run(d, 11, 1);  // layer 3 of 2
  EXPECT_EQ(h_.Reg(11)[0], 0u);
  h_.Reg(9)[0] = 0x12345678;
  h_.Run(d, 9, 1);  // layer 1 has no texture
  EXPECT_EQ(h_.Reg(9)[0], 0u);
}

TEST_F(SamplerTest, LightMapSpotIsRadial) {
  // The 512-byte intensity table after the 32 x 32 pixels, declared either as four more
  // rows or as bytes past the pixels (the material's highlight image).
  for (const bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "trailing bytes" : "extra rows");
    PixelBlock pixels = AllocatePixels(32 * 36);
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = 0;
    pixels[15 * 32 + 15] = 0x00FF8040;
    auto* table = reinterpret_cast<uint8_t*>(pixels.get() + 32 * 32);
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(255 - i / 2);
    texture_ = std::make_unique<CTextureBitmap>(32, trailing ? 32 : 36, std::move(pixels));
    if (trailing) texture_->SetTrailingBytes(512);
    CRenderState& s = h_.State();
    s.words_per_vertex = 8, s.first_attribute = 6, s.layer_count = 1;
    s.layer_textures[0] = texture_.get();
    CLightMapSampler d;
    // Texel coordinates 15.5 (the centre) stepping right by 2 texels per pixel.
    const auto a = V(15.5f / 32, 15.5f / 32), b = V(31.5f / 32, 15.5f / 32),
               c = V(15.5f / 32, 1.0f);
    h_.Run(d, 8, 10, 0, 4096, a.data(), b.data(), c.data());
    EXPECT_EQ(h_.Reg(8)[0], 0x00FD7F3Fu);  // q >> 19 = 2 at the centre: intensity 254
    for (int i = 1; i < 8; ++i) {
      EXPECT_LE(h_.Reg(8)[i] >> 16, h_.Reg(8)[i - 1] >> 16) << i;  // fades outward
    }
    EXPECT_EQ(h_.Reg(8)[8], 0u);  // 16 texels off: beyond the spot
    // A triangle wholly right of the map is dark.
    const auto e = V(1.5f, 0.2f), f = V(2.0f, 0.2f), g = V(1.5f, 0.8f);
    h_.Run(d, 8, 4, 0, 0, e.data(), f.data(), g.data());
    EXPECT_EQ(h_.Reg(8)[0], 0u);
  }
}

TEST_F(SamplerTest, LightMapReboundAfterItsTexelsChangeSamplesTheNewSpot) {
  PixelBlock pixels = AllocatePixels(32 * 36);
  for (int i = 0; i < 32 * 36; ++i) pixels[i] = 0;
  uint32_t* texels = pixels.get();
  auto* table = reinterpret_cast<uint8_t*>(texels + 32 * 32);
  texture_ = std::make_unique<CTextureBitmap>(32, 36, std::move(pixels));
  CRenderState& s = h_.State();
  s.words_per_vertex = 8, s.first_attribute = 6, s.layer_count = 1;
  s.layer_textures[0] = texture_.get();
  const auto a = V(15.5f / 32, 15.5f / 32), b = V(31.5f / 32, 15.5f / 32), c = V(15.5f / 32, 1.0f);
  // The spot as a drawer bound for the first time samples it: centre and fade.
  auto fresh = [&] {
    CLightMapSampler d;
    h_.Run(d, 8, 8, 0, 4096, a.data(), b.data(), c.data());
    return std::vector<uint32_t>(h_.Reg(8), h_.Reg(8) + 8);
  };
  struct Case {
    const char* name;
    uint32_t centre;
    int entry;  // the intensity entry set to 0, or -1
  };
  const Case cases[] = {
      {"first colour", 0x00FF8040, -1},
      {"new colour", 0x004080FF, -1},
      {"one intensity entry", 0x004080FF, 10},
      {"back to the first", 0x00FF8040, -1},
  };
  CLightMapSampler reused;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    texels[15 * 32 + 15] = k.centre;
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(255 - i / 2);
    if (k.entry >= 0) table[k.entry] = 0;
    texture_->MarkChanged();
    h_.Run(reused, 8, 8, 0, 4096, a.data(), b.data(), c.data());
    const std::vector<uint32_t> got(h_.Reg(8), h_.Reg(8) + 8);
    EXPECT_EQ(got, fresh());
    EXPECT_NE(got[0], 0u);
  }
}

TEST_F(SamplerTest, LightMapWithoutRoomForItsTableIsDark) {
  PixelBlock pixels = AllocatePixels(32 * 32);
  for (int i = 0; i < 32 * 32; ++i) pixels[i] = 0x00FFFFFF;
  texture_ = std::make_unique<CTextureBitmap>(32, 32, std::move(pixels));
  CRenderState& s = h_.State();
  s.words_per_vertex = 8, s.first_attribute = 6, s.layer_count = 1;
  s.layer_textures[0] = texture_.get();
  CLightMapSampler d;
  const auto a = V(0.5f, 0.5f), b = V(0.6f, 0.5f), c = V(0.5f, 0.6f);
  h_.Reg(8)[0] = 0x12345678;
  h_.Run(d, 8, 1, 0, 0, a.data(), b.data(), c.data());
  EXPECT_EQ(h_.Reg(8)[0], 0u);
}

}  // namespace
}  // namespace plenar
