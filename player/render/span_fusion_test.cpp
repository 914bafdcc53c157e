// Fused span routines against the stages they stand for: the same drawer set built twice,
// one table fusing and one not, must give the same pixels for every record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/base/cpu.h"
#include "player/device/render_state.h"
#include "player/render/raster_target.h"
#include "player/render/span_drawers.h"
#include "player/render/span_pipeline.h"
#include "player/render/triangle_rasterizer.h"
#include "player/scene/texture_bitmap.h"

#if defined(__SSE2__)
#include "player/render/x86/rasterizer_avx2.h"
#endif

namespace plenar {
namespace span_fusion_test {
namespace {

struct Program {
  const char* name;
  uint8_t mode;
  uint8_t layer_count;
  uint8_t layer0_flags;
  std::vector<std::array<int, 5>> instructions;
};

// The lit, textured programs of the raster modes, and one with the colours' roles swapped.
const Program kPrograms[] = {
    {"texture x diffuse + specular",
     kRenderModeStandard,
     1,
     kLayerNearest,
     {{8, 8, 0, 0, 0}, {4, 0, 8, 16, 17}}},
    {"texture x specular + diffuse",
     kRenderModeStandard,
     1,
     kLayerNearest,
     {{8, 8, 0, 0, 0}, {4, 0, 8, 17, 16}}},
    {"diffuse x texture + light map, + specular",
     kRenderModeLightMap,
     2,
     kLayerRadialLightMap,
     {{8, 8, 0, 0, 0}, {8, 9, 0, 0, 0}, {4, 1, 16, 9, 8}, {0, 0, 1, 17, 0}}},
};

const std::pair<bool, bool> kSwitches[] = {{false, false}, {true, false}, {true, true}};

std::unique_ptr<CTextureBitmap> RandomTexture(std::mt19937& rng, int width, int height) {
  PixelBlock pixels = AllocatePixels(width * height);
  for (int i = 0; i < width * height; ++i) pixels[i] = static_cast<uint32_t>(rng());
  return std::make_unique<CTextureBitmap>(width, height, std::move(pixels));
}

// A 32 x 32 light map followed by its 512-byte intensity table.
std::unique_ptr<CTextureBitmap> LightMapTexture(std::mt19937& rng) {
  PixelBlock pixels = AllocatePixels(32 * 36);
  for (int i = 0; i < 32 * 36; ++i) pixels[i] = static_cast<uint32_t>(rng());
  pixels[15 * 32 + 15] = 0x00FFC080;
  return std::make_unique<CTextureBitmap>(32, 36, std::move(pixels));
}

float Bits(uint32_t word) { return std::bit_cast<float>(word); }

// A byte that sits on a saturation boundary half of the time.
uint32_t EdgeByte(std::mt19937& rng) {
  static const uint8_t kEdges[] = {0, 1, 127, 128, 254, 255};
  return rng() % 2 ? kEdges[rng() % std::size(kEdges)] : rng() & 0xFF;
}
uint32_t Colour(std::mt19937& rng) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= EdgeByte(rng) << (8 * k);
  return out;
}

// A texture coordinate of one of several kinds: inside the texture, wrapping a few times,
// far out (where the wide samplers change their scale), or not a number.
float Coordinate(std::mt19937& rng, int kind) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (kind) {
    case 0:
      return 0.5f + 0.5f * unit(rng);
    case 1:
      return 4.0f * unit(rng);
    case 2:
      return 600.0f * unit(rng);
    case 3:
      return 3.0e7f * unit(rng);
    case 4:
      return rng() % 2 ? std::numeric_limits<float>::quiet_NaN() : unit(rng);
    default:
      return 1.0e30f * unit(rng);
  }
}

// The three vertices of a random triangle in `words`-word vertices: colours flat or
// varying, coordinates of one kind per triangle.
std::vector<float> RandomVertices(std::mt19937& rng, int words) {
  std::vector<float> v(3 * words, 0.0f);
  const bool flat = rng() % 3 == 0;
  const uint32_t diffuse = Colour(rng), specular = Colour(rng);
  const int kind = static_cast<int>(rng() % 6);
  std::uniform_real_distribution<float> position(0.0f, 32.0f);
  for (int k = 0; k < 3; ++k) {
    float* p = v.data() + k * words;
    p[0] = position(rng);
    p[1] = position(rng);
    p[2] = 0.5f;
    p[3] = 1.0f;
    p[4] = Bits(flat ? diffuse : Colour(rng));
    p[5] = Bits(flat ? specular : Colour(rng));
    for (int w = kFirstAttributeWord; w < words; ++w) p[w] = Coordinate(rng, kind);
  }
  return v;
}

// Records of 1 to 32 pixels in `buffer` (pixels 0 .. size - 1), some past the fused
// routines' limit, with weights and steps either as a triangle gives them or any bits.
std::vector<CSpanRecord> RandomRecords(std::mt19937& rng, uint32_t* buffer, int size) {
  static const int kCounts[] = {1, 1, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32};
  std::vector<CSpanRecord> records;
  const int n = 1 + static_cast<int>(rng() % 24);
  for (int i = 0; i < n; ++i) {
    CSpanRecord r;
    r.count = kCounts[rng() % std::size(kCounts)];
    r.address = buffer + rng() % static_cast<uint32_t>(size - r.count + 1);
    if (rng() % 2) {
      r.weights = static_cast<uint32_t>(rng());
      r.step = static_cast<uint32_t>(rng());
    } else {
      const uint32_t u = rng() % 32769, v = rng() % (32769 - u);
      r.weights = u | (v << 16);
      const int32_t du = static_cast<int32_t>(rng() % 4001) - 2000;
      const int32_t dv = static_cast<int32_t>(rng() % 4001) - 2000;
      r.step = (static_cast<uint32_t>(du) & 0xFFFF) | (static_cast<uint32_t>(dv) << 16);
    }
    records.push_back(r);
  }
  records.push_back({nullptr, 0, 0, 0});
  return records;
}

// One side of a comparison: a drawer set, its table (fusing or not), registers and a
// rasteriser per program, as a raster context holds them.
class Side {
 public:
  Side(bool mmx, bool sse, bool fuse, const std::vector<const Program*>& programs)
      : drawers_(mmx, sse), table_(drawers_.GetTable()) {
    if (!fuse) table_.fuse = nullptr;
    for (const Program* program : programs) {
      rasterizers_.push_back(std::make_unique<CTriangleRasterizer>());
      CSpanPipeline& pipeline = rasterizers_.back()->GetPipeline();
      pipeline.SetDrawerTable(&table_);
      pipeline.BindRegisters(array_, block_.data());
      for (const auto& in : program->instructions) {
        pipeline.AddInstruction(in[0], in[1], in[2], in[3], in[4]);
      }
    }
  }
  CTriangleRasterizer& Rasterizer(int i) { return *rasterizers_[i]; }
  CSpanPipeline& Pipeline(int i) { return rasterizers_[i]->GetPipeline(); }

 private:
  CSpanDrawerSet drawers_;
  CSpanDrawerTable table_;
  std::vector<uint32_t> block_ = std::vector<uint32_t>(kPixelRegisterSize * kPixelRegisterCount);
  uint32_t* array_[kPixelRegisterCount] = {};
  std::vector<std::unique_ptr<CTriangleRasterizer>> rasterizers_;
};

// One triangle's records drawn by the first pipeline of each side, into its own buffer:
// the records name the fused side's buffer and are moved to the staged one's.
void DrawOnBoth(Side& fused, Side& staged, const std::vector<float>& v, int words,
                std::vector<CSpanRecord> records, const std::vector<uint32_t>& fused_buffer,
                std::vector<uint32_t>& staged_buffer) {
  fused.Pipeline(0).SetupTriangle(v.data(), v.data() + words, v.data() + 2 * words);
  fused.Pipeline(0).DrawSpans(records.data());
  for (CSpanRecord& r : records) {
    if (r.address) r.address = staged_buffer.data() + (r.address - fused_buffer.data());
  }
  staged.Pipeline(0).SetupTriangle(v.data(), v.data() + words, v.data() + 2 * words);
  staged.Pipeline(0).DrawSpans(records.data());
}

CRenderState StateFor(const Program& program, CTextureBitmap* layer0, CTextureBitmap* layer1) {
  CRenderState state{};
  state.Reset();
  state.mode = program.mode;
  state.colour_count = kColourWordCount;
  state.first_attribute = kFirstAttributeWord;
  state.layer_count = program.layer_count;
  state.words_per_vertex = static_cast<uint8_t>(kFirstAttributeWord + 2 * program.layer_count);
  state.flags = kRenderDepthTest | kRenderDepthWrite;
  state.layer_flags[0] = program.layer0_flags;
  state.layer_textures[0] = layer0;
  state.layer_textures[1] = layer1;
  return state;
}

// Record lists straight into the pipelines, triangle after triangle, with the state
// changed now and then: textures of other sizes, a texture removed and back, another
// sampling. A fused pipeline must fuse exactly when its stages are the ones it stands for.
TEST(SpanFusionTest, FusedRoutinesDrawWhatTheStagesDraw) {
  std::mt19937 rng(78);
  std::vector<std::unique_ptr<CTextureBitmap>> textures;
  for (const auto& [w, h] : {std::pair{32, 32}, {1, 1}, {20, 12}, {64, 8}, {3, 300}}) {
    textures.push_back(RandomTexture(rng, w, h));
  }
  const std::unique_ptr<CTextureBitmap> light_map = LightMapTexture(rng);
  constexpr int kBufferPixels = 96;
  for (const Program& program : kPrograms) {
    for (const auto& [mmx, sse] : kSwitches) {
      SCOPED_TRACE(testing::Message() << program.name << ", mmx " << mmx << " sse " << sse);
      Side fused(mmx, sse, true, {&program}), staged(mmx, sse, false, {&program});
      const bool light = program.mode == kRenderModeLightMap;
      CTextureBitmap* texture = textures[0].get();
      uint8_t texture_flags = kLayerNearest;
      auto state_now = [&] {
        CRenderState s = light ? StateFor(program, light_map.get(), texture)
                               : StateFor(program, texture, nullptr);
        s.layer_flags[light ? 1 : 0] = texture_flags;
        return s;
      };
      // Two records, so that a change of the texture pointer alone is a rebinding.
      CRenderState states[2] = {state_now(), state_now()};
      int live = 0;
      std::vector<uint32_t> fused_buffer(kBufferPixels), staged_buffer(kBufferPixels);
      for (int triangle = 0; triangle < 600; ++triangle) {
        if (triangle % 20 == 0) {
          switch (rng() % 5) {
            case 0:
              texture = nullptr;
              break;
            case 1:
              texture_flags = kLayerBilinear;
              break;
            default:
              texture = textures[rng() % textures.size()].get();
              texture_flags = kLayerNearest;
              break;
          }
          live = 1 - live;
          states[live] = state_now();
          fused.Rasterizer(0).SetRenderState(&states[live]);
          staged.Rasterizer(0).SetRenderState(&states[live]);
          fused.Pipeline(0).Compile();
          staged.Pipeline(0).Compile();
          EXPECT_EQ(fused.Pipeline(0).IsFused(),
                    texture != nullptr && texture_flags == kLayerNearest);
          EXPECT_FALSE(staged.Pipeline(0).IsFused());
        }
        SCOPED_TRACE(testing::Message() << "triangle " << triangle);
        const std::vector<float> v = RandomVertices(rng, states[live].words_per_vertex);
        const int words = states[live].words_per_vertex;
        DrawOnBoth(fused, staged, v, words, RandomRecords(rng, fused_buffer.data(), kBufferPixels),
                   fused_buffer, staged_buffer);
        ASSERT_EQ(fused_buffer, staged_buffer);
      }
    }
  }
}

// Stage lists that differ from what a fused routine stands for in one point draw through
// the stages.
TEST(SpanFusionTest, OtherStageListsAreNotFused) {
  std::mt19937 rng(5);
  const std::unique_ptr<CTextureBitmap> texture = RandomTexture(rng, 16, 16);
  const std::unique_ptr<CTextureBitmap> light_map = LightMapTexture(rng);
  const Program& standard = kPrograms[0];
  const Program& lit = kPrograms[2];
  struct Case {
    const char* name;
    Program program;
    bool mmx, sse;
    void (*change)(CRenderState& state);
  };
  const auto none = [](CRenderState&) {};
  const Case cases[] = {
      {"translucent: a blend stage follows", standard, true, true,
       [](CRenderState& s) { s.alpha = 100; }},
      {"blended by the texture's alpha", standard, false, false,
       [](CRenderState& s) { s.flags |= kRenderTextureAlpha; }},
      {"one colour only", standard, true, false, [](CRenderState& s) { s.colour_count = 1; }},
      {"bilinear texture", standard, true, true,
       [](CRenderState& s) { s.layer_flags[0] = kLayerBilinear; }},
      {"mad reads one colour twice",
       {"", kRenderModeStandard, 1, 0, {{8, 8, 0, 0, 0}, {4, 0, 8, 16, 16}}},
       true,
       true,
       none},
      {"texture added, not multiplied",
       {"", kRenderModeStandard, 1, 0, {{8, 8, 0, 0, 0}, {4, 0, 16, 17, 8}}},
       false,
       false,
       none},
      {"mad into a register nobody reads",
       {"", kRenderModeStandard, 1, 0, {{8, 8, 0, 0, 0}, {4, 1, 8, 16, 17}}},
       true,
       true,
       none},
      {"colours of two classes", standard, false, true, none},
      {"light map without its table", lit, true, true,
       [](CRenderState& s) { s.layer_textures[0] = s.layer_textures[1]; }},
      {"light map added, not the specular colour",
       {"",
        kRenderModeLightMap,
        2,
        kLayerRadialLightMap,
        {{8, 8, 0, 0, 0}, {8, 9, 0, 0, 0}, {4, 1, 16, 9, 17}, {0, 0, 1, 8, 0}}},
       true,
       true,
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Side fused(c.mmx, c.sse, true, {&c.program}), staged(c.mmx, c.sse, false, {&c.program});
    CRenderState state = StateFor(
        c.program, c.program.layer_count == 2 ? light_map.get() : texture.get(), texture.get());
    c.change(state);
    fused.Rasterizer(0).SetRenderState(&state);
    staged.Rasterizer(0).SetRenderState(&state);
    fused.Pipeline(0).Compile();
    staged.Pipeline(0).Compile();
    EXPECT_FALSE(fused.Pipeline(0).IsFused());
    std::vector<uint32_t> fused_buffer(64), staged_buffer(64);
    for (int triangle = 0; triangle < 20; ++triangle) {
      const int words = state.words_per_vertex;
      const std::vector<float> v = RandomVertices(rng, words);
      DrawOnBoth(fused, staged, v, words, RandomRecords(rng, fused_buffer.data(), 64), fused_buffer,
                 staged_buffer);
    }
    EXPECT_EQ(fused_buffer, staged_buffer);
  }
}

// Whole triangles through the rasteriser with depth testing: small triangles overlapping
// at equal and different depths (ties fail the test, so runs split into records around
// hidden pixels), the programs taking turns on drawers they share, as the mesh raster
// modes of one context do.
TEST(SpanFusionTest, TrianglesWithDepthTestsDrawAsTheStagesDo) {
  std::mt19937 rng(33);
  const std::unique_ptr<CTextureBitmap> texture = RandomTexture(rng, 32, 32);
  const std::unique_ptr<CTextureBitmap> light_map = LightMapTexture(rng);
  const std::vector<const Program*> programs = {&kPrograms[0], &kPrograms[2]};
  const CRenderState states[2] = {StateFor(kPrograms[0], texture.get(), nullptr),
                                  StateFor(kPrograms[2], light_map.get(), texture.get())};
  constexpr int kSize = 48;
  for (const auto& [mmx, sse] : kSwitches) {
    SCOPED_TRACE(testing::Message() << "mmx " << mmx << " sse " << sse);
    Side fused(mmx, sse, true, programs), staged(mmx, sse, false, programs);
    CRasterTarget fused_target, staged_target;
    ASSERT_TRUE(fused_target.Resize(kSize, kSize));
    ASSERT_TRUE(staged_target.Resize(kSize, kSize));
    for (int triangle = 0; triangle < 3000; ++triangle) {
      const int p = static_cast<int>(rng() % 2);
      const int words = states[p].words_per_vertex;
      std::vector<float> v = RandomVertices(rng, words);
      // Mostly small triangles near each other, at a few depths so that many tie.
      std::uniform_real_distribution<float> offset(-4.0f, 4.0f);
      const float cx = static_cast<float>(rng() % kSize), cy = static_cast<float>(rng() % kSize);
      const float scale = rng() % 4 == 0 ? 3.0f : 0.6f;
      const float depth = 0.25f * static_cast<float>(1 + rng() % 3);
      const bool sloped = rng() % 2 == 0;
      for (int k = 0; k < 3; ++k) {
        v[k * words] = cx + scale * offset(rng);
        v[k * words + 1] = cy + scale * offset(rng);
        v[k * words + 3] = sloped ? depth + 0.01f * static_cast<float>(k) : depth;
        // Coordinates that stay near the texture, as a mesh's do.
        for (int w = kFirstAttributeWord; w < words; ++w) v[k * words + w] = Coordinate(rng, 1);
      }
      for (auto [side, target] : {std::pair{&fused, &fused_target}, {&staged, &staged_target}}) {
        CTriangleRasterizer& r = side->Rasterizer(p);
        r.SetDepthTest(true);
        r.SetDepthWrite(true);
        r.SetRenderState(&states[p]);
        r.SetTarget(target->View());
        r.SetDepthRange(1.0f, 4.0f);
        r.BeginBatch();
        r.DrawTriangle(v.data(), v.data() + words, v.data() + 2 * words);
      }
      EXPECT_TRUE(fused.Pipeline(p).IsFused());
      ASSERT_TRUE(std::equal(fused_target.GetPixels(), fused_target.GetPixels() + kSize * kSize,
                             staged_target.GetPixels()))
          << "triangle " << triangle;
    }
    // The triangles cover most of the target: the comparison is not one of empty pictures.
    EXPECT_GT(std::count_if(staged_target.GetPixels(), staged_target.GetPixels() + kSize * kSize,
                            [](uint32_t pixel) { return pixel != 0; }),
              kSize * kSize / 2);
  }
}

// One-pixel triangles through the programs a material binds, the fused ones and some that
// are not (bilinear sampling, translucency), in each drawer column and depth mode: drawn
// one at a time and set up eight at a time, on a fusing side and on one drawing through
// the stages, they must leave what the edge walk leaves through the stages, pixel for
// pixel, depth for depth and touched mask for touched mask. Texture coordinates of every
// kind (wrapping, far out where the wide samplers change their scale, not a number) put
// light map coordinates inside, outside and across the map; colours are flat or not.
TEST(SpanFusionTest, OnePixelTrianglesDrawAsTheWalkDoes) {
  std::mt19937 rng(80);
  const std::unique_ptr<CTextureBitmap> texture = RandomTexture(rng, 32, 32);
  const std::unique_ptr<CTextureBitmap> light_map = LightMapTexture(rng);
  struct Case {
    const char* name;
    const Program* program;
    bool fused;
    void (*change)(CRenderState& state);
  };
  const auto none = [](CRenderState&) {};
  const Case cases[] = {
      {"texture x diffuse + specular", &kPrograms[0], true, none},
      {"texture x specular + diffuse", &kPrograms[1], true, none},
      {"light map", &kPrograms[2], true, none},
      {"bilinear texture", &kPrograms[0], false,
       [](CRenderState& s) { s.layer_flags[0] = kLayerBilinear; }},
      {"translucent", &kPrograms[0], false, [](CRenderState& s) { s.alpha = 100; }},
  };
#if defined(__SSE2__)
  const bool eight_wide = platform::base::QueryCpuFeatures().avx2;
#else
  const bool eight_wide = false;
#endif
  constexpr int kSize = 24;
  struct Mode {
    bool test, write;
  };
  for (const Case& c : cases) {
    for (const auto& [mmx, sse] : kSwitches) {
      for (const Mode mode : {Mode{false, false}, Mode{true, true}, Mode{true, false}}) {
        SCOPED_TRACE(testing::Message() << c.name << ", mmx " << mmx << " sse " << sse
                                        << ", depth test " << mode.test << " write " << mode.write);
        CRenderState state =
            StateFor(*c.program, c.program->layer_count == 2 ? light_map.get() : texture.get(),
                     texture.get());
        c.change(state);
        const int words = state.words_per_vertex;
        // The walk through the stages; one at a time and eight at a time, fused and not.
        Side walked(mmx, sse, false, {c.program}), one(mmx, sse, true, {c.program}),
            eight(mmx, sse, true, {c.program}), staged_one(mmx, sse, false, {c.program}),
            staged_eight(mmx, sse, false, {c.program});
        Side* sides[] = {&walked, &one, &eight, &staged_one, &staged_eight};
        CRasterTarget targets[5];
        for (int i = 0; i < 5; ++i) {
          ASSERT_TRUE(targets[i].Resize(kSize, kSize));
          CSpanBuffer& spans = targets[i].GetSpanBuffer();
          std::mt19937 fill(81);
          for (int p = 0; p < kSize * kSize; ++p) {
            spans.GetDepthBuffer()[p] = static_cast<int32_t>(fill() % (1u << 28)) + (1 << 26);
          }
          for (int row = 0; row < kSize; ++row) spans.GetDirtyMasks()[row] = row % 3 ? ~0u : 0u;
          CTriangleRasterizer& r = sides[i]->Rasterizer(0);
          r.SetDepthTest(mode.test);
          r.SetDepthWrite(mode.write);
          r.SetRenderState(&state);
          r.SetTarget(targets[i].View());
          r.SetDepthRange(1.0f, 4.0f);
          r.BeginBatch();
        }
        EXPECT_EQ(one.Pipeline(0).ShadesPixels(), c.fused);
        EXPECT_FALSE(staged_one.Pipeline(0).ShadesPixels());
        int drawn = 0;
        for (int group = 0; group < 100; ++group) {
          // Eight triangles around pixel centres, clockwise on the screen, now and then a
          // larger one or one at the place and depths of the one before.
          std::vector<float> v;
          for (int k = 0; k < 8; ++k) {
            std::vector<float> t = RandomVertices(rng, words);
            const bool again = k > 0 && rng() % 6 == 0;
            const float x = static_cast<float>(rng() % kSize) + 0.5f,
                        y = static_cast<float>(rng() % kSize) + 0.5f;
            const float reach = rng() % 7 == 0 ? 3.0f : 0.8f;
            const float angle = static_cast<float>(rng() % 628) / 100.0f;
            const float depth = 0.25f * static_cast<float>(1 + rng() % 3);
            for (int corner = 0; corner < 3; ++corner) {
              float* p = t.data() + corner * words;
              if (again) {
                std::copy_n(v.end() - 3 * words + corner * words, 4, p);
                continue;
              }
              const float a = angle + 2.0943951f * static_cast<float>(corner) +
                              static_cast<float>(rng() % 100) / 100.0f - 0.5f;
              const float r = 0.2f + reach * static_cast<float>(rng() % 100) / 100.0f;
              p[0] = std::round(8.0f * (x + r * std::cos(a))) / 8.0f;
              p[1] = std::round(8.0f * (y + r * std::sin(a))) / 8.0f;
              p[3] = rng() % 2 ? depth : depth + 0.01f * static_cast<float>(corner);
            }
            v.insert(v.end(), t.begin(), t.end());
          }
          const float* corners[24];
          for (int i = 0; i < 24; ++i) corners[i] = v.data() + i * words;
          const CQuadCoverage coverage[2] = {ClassifyTriangles4(corners, kSize, kSize),
                                             ClassifyTriangles4(corners + 12, kSize, kSize)};
#if defined(__SSE2__)
          // The classification stays in place while the prepared triangles are drawn.
          COctCoverage octet;
          if (eight_wide) {
            octet = ClassifyTriangles8(corners, kSize, kSize);
            if (octet.single != 0) {
              eight.Rasterizer(0).PrepareOnePixels8(corners, octet.single, octet.column);
              staged_eight.Rasterizer(0).PrepareOnePixels8(corners, octet.single, octet.column);
            }
          }
#endif
          for (int k = 0; k < 8; ++k) {
            const float* const* t = corners + 3 * k;
            walked.Rasterizer(0).DrawTriangleWalked(t[0], t[1], t[2]);
            const CQuadCoverage& four = coverage[k / 4];
            const unsigned bit = 1u << (k % 4);
            if (four.empty & bit) continue;
            for (Side* side : {&one, &staged_one, &eight, &staged_eight}) {
              const bool prepared = side == &eight || side == &staged_eight;
              if (prepared && !eight_wide) continue;
              CTriangleRasterizer& r = side->Rasterizer(0);
              if (!(four.single & bit)) {
                r.DrawTriangle(t[0], t[1], t[2]);
              } else if (prepared) {
#if defined(__SSE2__)
                drawn += side == &eight;
                r.DrawPreparedPixel(k);
#endif
              } else {
                r.DrawOnePixel(t[0], t[1], t[2], four.column[k % 4]);
              }
            }
          }
          SCOPED_TRACE(testing::Message() << "group " << group);
          for (int i = 1; i < 5; ++i) {
            if ((i == 2 || i == 4) && !eight_wide) continue;
            SCOPED_TRACE(testing::Message() << "side " << i);
            ASSERT_TRUE(std::equal(targets[0].GetPixels(), targets[0].GetPixels() + kSize * kSize,
                                   targets[i].GetPixels()));
            ASSERT_TRUE(std::equal(targets[0].GetTouchedMasks(),
                                   targets[0].GetTouchedMasks() + kSize,
                                   targets[i].GetTouchedMasks()));
            const int32_t* depth = targets[0].GetSpanBuffer().GetDepthBuffer();
            ASSERT_TRUE(std::equal(depth, depth + kSize * kSize,
                                   targets[i].GetSpanBuffer().GetDepthBuffer()));
          }
        }
        if (eight_wide) {
          EXPECT_GT(drawn, 200);
        }
      }
    }
  }
}

// The fused programs' pixel routines, one triangle and eight at a time, against the stages
// drawing a record of one pixel, at weights a triangle gives and at any bits (where the
// colours' sums saturate); also with the texture on a second coordinate pair, whose words
// lie apart from the colours.
TEST(SpanFusionTest, PixelRoutinesDrawWhatTheStagesDrawAtAnyWeights) {
  std::mt19937 rng(82), depth_rng(83);
  constexpr float kDepths[] = {0.25f, 1.0f, 3.0f, 16.0f};
  const std::unique_ptr<CTextureBitmap> texture = RandomTexture(rng, 64, 32);
  const std::unique_ptr<CTextureBitmap> light_map = LightMapTexture(rng);
#if defined(__SSE2__)
  const bool eight_wide = platform::base::QueryCpuFeatures().avx2;
#else
  const bool eight_wide = false;
#endif
  for (const Program& program : kPrograms) {
    for (const bool second_pair : {false, true}) {
      for (const auto& [mmx, sse] : kSwitches) {
        SCOPED_TRACE(testing::Message() << program.name << ", mmx " << mmx << " sse " << sse
                                        << ", second pair " << second_pair);
        Side fused(mmx, sse, true, {&program}), staged(mmx, sse, false, {&program});
        CRenderState state = StateFor(
            program, program.layer_count == 2 ? light_map.get() : texture.get(), texture.get());
        if (second_pair) {
          state.words_per_vertex = static_cast<uint8_t>(state.words_per_vertex + 2);
          state.coordinate_sets[program.layer_count - 1] = program.layer_count;
        }
        fused.Rasterizer(0).SetRenderState(&state);
        staged.Rasterizer(0).SetRenderState(&state);
        fused.Pipeline(0).Compile();
        staged.Pipeline(0).Compile();
        ASSERT_TRUE(fused.Pipeline(0).ShadesPixels());
        const int words = state.words_per_vertex;
        for (int round = 0; round < 300; ++round) {
          std::vector<float> v;
          uint32_t weights[8];
          for (int k = 0; k < 8; ++k) {
            const std::vector<float> t = RandomVertices(rng, words);
            v.insert(v.end(), t.begin(), t.end());
            const uint32_t u = rng() % 32769, w = rng() % (32769 - u);
            weights[k] = rng() % 2 ? static_cast<uint32_t>(rng()) : u | (w << 16);
          }
          // Corners at different depths, so that the levels depend on which corner is which.
          for (int i = 0; i < 24; ++i) v[i * words + 3] = kDepths[depth_rng() % 4];
          const float* corners[24];
          for (int i = 0; i < 24; ++i) corners[i] = v.data() + i * words;
          const unsigned lanes = static_cast<unsigned>(rng()) & 0xFFu;
          // The routine given the set-up's facts must draw what it draws loading them.
          CCornerFacts8 facts;
          for (int k = 0; k < 8; ++k) {
            const float* const* t = corners + 3 * k;
            facts.area[k] = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) -
                            (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
            for (int c = 0; c < 3; ++c) facts.q[c][k] = t[c][3];
          }
          uint32_t eight[8] = {}, eight_told[8] = {};
          if (eight_wide) {
            fused.Pipeline(0).ShadePixels8(corners, nullptr, lanes, weights, eight);
            fused.Pipeline(0).ShadePixels8(corners, &facts, lanes, weights, eight_told);
          }
          for (int k = 0; k < 8; ++k) {
            if (((lanes >> k) & 1u) == 0) continue;
            SCOPED_TRACE(testing::Message() << "round " << round << " triangle " << k);
            const float* const* t = corners + 3 * k;
            uint32_t pixel = 0;
            const CSpanRecord records[2] = {{&pixel, 1, weights[k], static_cast<uint32_t>(rng())},
                                            {nullptr, 0, 0, 0}};
            staged.Pipeline(0).SetupTriangle(t[0], t[1], t[2]);
            staged.Pipeline(0).DrawSpans(records);
            ASSERT_EQ(fused.Pipeline(0).ShadePixel(t[0], t[1], t[2], weights[k]), pixel);
            if (eight_wide) {
              ASSERT_EQ(eight[k], pixel);
              ASSERT_EQ(eight_told[k], pixel);
            }
          }
        }
      }
    }
  }
}
}  // namespace
}  // namespace span_fusion_test
}  // namespace plenar
