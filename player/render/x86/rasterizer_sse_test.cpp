#include "player/render/x86/rasterizer_sse.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "platform/base/cpu.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_system.h"
#include "player/render/mesh_math.h"
#include "player/render/mesh_pipeline_test_util.h"
#include "player/render/vertex_shading.h"
#include "player/render/x86/rasterizer_avx2.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_test_util.h"
#include "player/scene/scene_test_util.h"

namespace plenar {
namespace {

using testing::BufferCounts;
using testing::PipelineDevice;

// A SIMD rasteriser with its per-group stages open: one group is packed and run through
// the face test and the vertex work, as Render would.
template <typename Base>
class Stage : public Base {
 public:
  void Begin(CRenderDevice* device, bool no_clip, const CVector3& light, const CVector3& eye,
             const CVector3 axes[4]) {
    this->UseDevice(device);
    this->no_clip_ = no_clip;
    this->light_ = light;
    this->eye_position_ = eye;
    this->light_map_a_ = axes[0], this->light_map_b_ = axes[1];
    this->reflection_x_ = axes[2], this->reflection_y_ = axes[3];
  }
  // Face test and vertex work of `group`; false when the vertex work had no memory.
  bool Run(CPrimitiveGroup& group, const CMatrix4x4& m) {
    this->packed_.clear();
    this->packed_.push_back(std::make_unique<CPackedGroup>());
    EXPECT_TRUE(PackGroup(group, this->packed_[0].get()));
    group.visible_indices.assign(3 * group.faces.size(), 0);
    this->TestFaces(0, group);
    this->words_per_vertex_ = group.render_state.words_per_vertex;
    const bool ok = this->visible_faces_ == 0 || this->TransformVertices(0, group, m) == 0;
    this->ReleaseScratchBuffers();
    return ok;
  }
  int VisibleFaces() const { return this->visible_faces_; }
  // Whether the group goes to the device as one batch (its faces then only in the index
  // buffer) rather than as primitives made from the visible index list.
  bool Batched(const CPrimitiveGroup& group) const { return this->UsesScreenBatch(group); }
  const uint32_t* Slot(int i) const {
    return this->vertex_output_ + static_cast<size_t>(i) * this->words_per_vertex_;
  }
  uint8_t Outcode(int i) const { return this->outcodes_[i]; }
  // Overwrites the vertex output left by the last Run, so that a later run on the same
  // device must write every word it is compared on.
  void Scribble() {
    if (this->visible_faces_ == 0) return;
    const size_t words = 4 * static_cast<size_t>(Packed().vertex_block_count) *
                         static_cast<size_t>(this->words_per_vertex_);
    std::fill(this->vertex_output_, this->vertex_output_ + words, 0xA5A5A5A5u);
  }
  const CPackedGroup& Packed() const { return *this->packed_[0]; }
};

// --- The scalar model: the plain arithmetic with the SIMD variants' replacements --------

// The processor's estimate of one lane, refined once: (r0 + r0) - x r0².
float Reciprocal(float x) {
  const float r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
  return (r0 + r0) - x * (r0 * r0);
}

int16_t Fixed(float n) {
  const float v = n * 32760.0f;
  if (!std::isfinite(v)) return 0;
  return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

bool ModelFaceVisible(const CGroupFace& f, const CVector3& e) {
  const float dot =
      (float(Fixed(f.nx)) * e.x + float(Fixed(f.ny)) * e.y) + float(Fixed(f.nz)) * e.z;
  return dot >= f.d * 32760.0f - 3.0f;
}

// Round to nearest of max(c, 0) x 16383, held to the table.
int ModelRamp(float c) {
  const float scaled = std::max(c, 0.0f) * 16383.0f;
  const long k = std::clamp(std::lrint(scaled), 0L, 16383L);
  return ArcSineTable()[k] >> 8;
}

struct ModelInputs {
  VertexShading s;
  CMatrix4x4 m;
  CProjectionParams p;
  bool screen;
  float near_limit;
};

void ModelVertex(const ModelInputs& in, const CGroupVertex& v, int index, uint32_t* out,
                 uint8_t* code) {
  const float* e = in.m.m;
  const float x = e[0] * v.x + e[1] * v.y + e[2] * v.z + e[3];
  const float y = e[4] * v.x + e[5] * v.y + e[6] * v.z + e[7];
  const float w = e[8] * v.x + e[9] * v.y + e[10] * v.z + e[11];
  if (in.screen) {
    const float r = Reciprocal(w);
    out[0] = FloatToWord(x * r * in.p.x_scale + in.p.x_offset);
    out[1] = FloatToWord(y * r * in.p.y_scale + in.p.y_offset);
    out[2] = FloatToWord(w * in.p.z_scale + in.p.z_offset);
    out[3] = FloatToWord(std::fabs(r));
  } else {
    out[0] = FloatToWord(x), out[1] = FloatToWord(y), out[2] = FloatToWord(w), out[3] = 0;
    *code = CPolygonClipper::ComputeOutcode(x, y, w, in.near_limit);
  }
  const VertexShading& s = in.s;
  const CVector3 n{v.nx, v.ny, v.nz};
  const float c = Dot(n, s.light);
  uint32_t diffuse = 0, specular = 0;
  if (s.lit) diffuse = s.diffuse_ramp[ModelRamp(c)], specular = s.specular_ramp[ModelRamp(c)];
  if (s.flat) diffuse = s.flat_diffuse, specular = s.flat_specular;
  if (s.light_map) {
    const float a = Dot(s.axis_b, n), b = Dot(s.axis_a, n);
    float u, t;
    if (c < 0.0f) {
      diffuse = s.diffuse_ramp[0], specular = s.specular_ramp[0];
      const float r = std::sqrt(a * a + b * b + kLightMapBias);
      const float f = (2.0f - r) * Reciprocal(r);
      u = s.light_map_offset + s.light_map_scale * f * a;
      t = s.light_map_offset + s.light_map_scale * f * b;
    } else {
      diffuse = s.diffuse_ramp[ModelRamp(c)], specular = s.specular_ramp[ModelRamp(c)];
      u = s.light_map_offset + s.light_map_scale * a;
      t = s.light_map_offset + s.light_map_scale * b;
    }
    out[s.light_map_word] = FloatToWord(u), out[s.light_map_word + 1] = FloatToWord(t);
  }
  out[kVertexDiffuse] = diffuse;
  out[kVertexSpecular] = specular;
  if (s.texture_word >= 0) {
    out[s.texture_word] = FloatToWord(s.tex_coords[index].u);
    out[s.texture_word + 1] = FloatToWord(s.tex_coords[index].v);
  }
  if (s.reflection_word >= 0) {
    const CVector3 view = Normalise(CVector3{v.x, v.y, v.z} - s.eye);
    const CVector3 h{n.x + view.x, n.y + view.y, n.z + view.z};
    out[s.reflection_word] =
        FloatToWord(kReflectionCentre + kReflectionScale * Dot(s.reflection_x, h));
    out[s.reflection_word + 1] =
        FloatToWord(kReflectionCentre + kReflectionScale * Dot(s.reflection_y, h));
  }
}

// --- Fixtures ---------------------------------------------------------------------------

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

CVector3 RandomUnit(std::mt19937& rng) {
  std::normal_distribution<float> n;
  return Normalise({n(rng), n(rng), n(rng)});
}

std::unique_ptr<CMaterial> RampMaterial() {
  auto m = std::make_unique<CMaterial>();
  m->SetAmbient(0.2f, {1.0f, 1.0f, 1.0f});
  m->SetDiffuse(0.8f, {1.0f, 0.5f, 0.25f});
  m->SetSpecular(0.6f, {1.0f, 1.0f, 1.0f});
  m->SetSmoothness(8.0f);
  m->BuildLightingTables();
  return m;
}

// What a group's flags ask for; each case below takes a different mix.
// A textured case draws with a material that has a base texture, so the group's texture
// coordinates take the pair after the light map's (or the first pair).
struct Shading {
  uint32_t flags;
  bool tex_coords;
  bool textured = false;
};
constexpr Shading kShadings[] = {
    {kGroupLit, false},
    {kGroupLit | kGroupReflection, true},
    {kGroupLightMapped, true},
    {kGroupFlatColours | kGroupReflection, false},
    {kGroupLit | kGroupLightMapped | kGroupReflection, true},
    {kGroupLit, true, true},
    {kGroupFlatColours, true, true},
    {kGroupLit | kGroupLightMapped, true, true},
    {kGroupLit | kGroupReflection, true, true},
};

// A random group in front of an eye at the origin looking down -z: vertices with random
// unit normals, faces over random vertices with their planes.
CPrimitiveGroup RandomGroup(std::mt19937& rng, CMaterial* material, const Shading& shading,
                            int vertices, int faces) {
  CPrimitiveGroup g;
  g.material = material;
  g.flags = shading.flags;
  g.render_state.Reset();
  int words = kFirstAttributeWord;
  if (shading.flags & kGroupLightMapped) words += 2;
  if (shading.tex_coords && material->GetTexture() != nullptr) words += 2;
  if (shading.flags & kGroupReflection) words += 2;
  g.render_state.words_per_vertex = static_cast<uint8_t>(words);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f), depth(-6.0f, -3.0f);
  for (int i = 0; i < vertices; ++i) {
    const CVector3 n = RandomUnit(rng);
    g.vertices.push_back({coordinate(rng), coordinate(rng), depth(rng), n.x, n.y, n.z});
    if (shading.tex_coords) g.tex_coords.push_back({coordinate(rng), coordinate(rng)});
  }
  for (int i = 0; i < faces; ++i) {
    const CVector3 n = RandomUnit(rng);
    const uint16_t a = rng() % vertices, b = rng() % vertices, c = rng() % vertices;
    const CGroupVertex& p = g.vertices[a];
    g.faces.push_back({n.x * p.x + n.y * p.y + n.z * p.z, n.x, n.y, n.z, {a, b, c}});
  }
  return g;
}

class RasterizerSseTest : public ::testing::Test {
 public:
  RasterizerSseTest() : device(&counts) {
    device.SetParams({-160.0f, 160.0f, 120.0f, 120.0f, 1.0f, 0.0f, -0.01f});
  }

  CMaterial* MaterialFor(const Shading& shading) {
    if (!shading.textured) return material.get();
    if (textured == nullptr) {
      bitmap.reset(testing::NewBitmap("base", 4, 4, [](int32_t, int32_t) { return 0xFF808080u; }));
      textured = RampMaterial();
      textured->SetTextureName("base");
      textured->BindTexture(bitmap.get());
      textured->BuildLightingTables();
      EXPECT_NE(textured->GetTexture(), nullptr);
    }
    return textured.get();
  }

  BufferCounts counts;
  PipelineDevice device;
  std::unique_ptr<CMaterial> material = RampMaterial();
  std::unique_ptr<CTextureBitmap> bitmap;
  std::unique_ptr<CMaterial> textured;
};

TEST_F(RasterizerSseTest, FaceTestAndVertexWorkFollowTheModel) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    const Shading& shading = kShadings[trial % std::size(kShadings)];
    const bool screen = trial % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const int vertices = 1 + rng() % 40, faces = 1 + rng() % 40;
    CPrimitiveGroup group = RandomGroup(rng, MaterialFor(shading), shading, vertices, faces);
    // Half the groups keep the list of their visible faces' indices, as dot3 groups do.
    if (trial % 4 < 2) group.face_indices.assign(faces + 8, -1);
    CMatrix4x4 m;
    m.SetRotation(RandomUnit(rng), std::uniform_real_distribution<float>(0.0f, 0.3f)(rng));
    const CVector3 light = 50.0f * RandomUnit(rng);
    const CVector3 eye = 5.0f * RandomUnit(rng);
    const CVector3 axes[4] = {RandomUnit(rng), RandomUnit(rng), RandomUnit(rng), RandomUnit(rng)};
    Stage<CRasterizerSse> sse;
    sse.Begin(&device, screen, light, eye, axes);
    ASSERT_TRUE(sse.Run(group, m));

    std::vector<int> expected_faces;
    for (int i = 0; i < faces; ++i) {
      if (ModelFaceVisible(group.faces[i], eye)) expected_faces.push_back(i);
    }
    ASSERT_EQ(sse.VisibleFaces(), static_cast<int>(expected_faces.size()));
    // The batch's index buffer, the face index list and the blocks marked for the vertex
    // work name the visible faces and their vertices, and nothing else.
    std::vector<bool> used_blocks(sse.Packed().vertex_block_count, false);
    for (size_t f = 0; f < expected_faces.size(); ++f) {
      const CGroupFace& face = group.faces[expected_faces[f]];
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(device.IndexMemory()[3 * f + k], face.vertices[k]);
        used_blocks[face.vertices[k] / 4] = true;
      }
      if (!group.face_indices.empty()) {
        ASSERT_EQ(group.face_indices[f], expected_faces[f]);
      }
    }
    for (size_t b = 0; b < used_blocks.size(); ++b) {
      EXPECT_EQ(((sse.Packed().visible_blocks[b >> 5] >> (b & 31)) & 1u) != 0, used_blocks[b])
          << "block " << b;
    }
    const int words = group.render_state.words_per_vertex;
    const ModelInputs in{
        MakeShading(group, words, false, light, axes[0], axes[1], eye, axes[2], axes[3]), m,
        device.params, screen, device.GetNearLimit()};
    for (size_t f = 0; f < expected_faces.size(); ++f) {
      for (int k = 0; k < 3; ++k) {
        const uint16_t index = group.faces[expected_faces[f]].vertices[k];
        if (!sse.Batched(group)) {
          ASSERT_EQ(group.visible_indices[3 * f + k], index);
        }
        std::vector<uint32_t> model(words, 0);
        uint8_t code = 0;
        ModelVertex(in, group.vertices[index], index, model.data(), &code);
        for (int w = 0; w < words; ++w) {
          ASSERT_EQ(sse.Slot(index)[w], model[w]) << "vertex " << index << " word " << w;
        }
        if (!screen) {
          ASSERT_EQ(sse.Outcode(index), code);
        }
      }
    }
  }
}

// The wider variants against the SSE one, bit for bit: the faces taken, the index
// buffer, the visible blocks, every used vertex's words and outcodes. Groups of any size
// (an odd number of blocks leaves the eight-wide loops a half), every kind of shading,
// inside the view and crossing it.
template <typename Wide>
void ExpectSameAsSse(RasterizerSseTest& test, PipelineDevice& device, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const Shading& shading = kShadings[trial % std::size(kShadings)];
    const int vertices = 1 + rng() % 45, faces = 1 + rng() % 45;
    CPrimitiveGroup a = RandomGroup(rng, test.MaterialFor(shading), shading, vertices, faces);
    if (trial % 4 < 2) a.face_indices.assign(faces + 8, -1);
    CPrimitiveGroup b = a;
    CMatrix4x4 m;
    m.SetRotation(RandomUnit(rng), std::uniform_real_distribution<float>(0.0f, 0.3f)(rng));
    // Some vertices off the sides and behind the near plane when crossing the view.
    if (trial % 2 == 0) m.SetTranslation(0.0f, 0.0f, 4.0f);
    const CVector3 light = 50.0f * RandomUnit(rng), eye = 5.0f * RandomUnit(rng);
    const CVector3 axes[4] = {RandomUnit(rng), RandomUnit(rng), RandomUnit(rng), RandomUnit(rng)};
    Stage<CRasterizerSse> sse;
    Stage<Wide> wide;
    const bool screen = trial % 3 == 0;
    sse.Begin(&device, screen, light, eye, axes);
    ASSERT_TRUE(sse.Run(a, m));
    const std::vector<uint16_t> sse_indices(device.IndexMemory(),
                                            device.IndexMemory() + 3 * sse.VisibleFaces());
    std::vector<std::vector<uint32_t>> sse_slots;
    std::vector<uint8_t> sse_codes;
    for (uint16_t v : sse_indices) {
      sse_slots.emplace_back(sse.Slot(v), sse.Slot(v) + a.render_state.words_per_vertex);
      sse_codes.push_back(screen ? 0 : sse.Outcode(v));
    }
    sse.Scribble();
    wide.Begin(&device, screen, light, eye, axes);
    ASSERT_TRUE(wide.Run(b, m));
    ASSERT_EQ(sse.VisibleFaces(), wide.VisibleFaces());
    EXPECT_EQ(a.visible_indices, b.visible_indices);
    EXPECT_EQ(a.face_indices, b.face_indices);
    EXPECT_TRUE(std::equal(sse_indices.begin(), sse_indices.end(), device.IndexMemory()));
    EXPECT_EQ(sse.Packed().visible_blocks, wide.Packed().visible_blocks);
    for (size_t i = 0; i < sse_indices.size(); ++i) {
      const int v = sse_indices[i];
      for (int w = 0; w < a.render_state.words_per_vertex; ++w) {
        ASSERT_EQ(wide.Slot(v)[w], sse_slots[i][w]) << "vertex " << v << " word " << w;
      }
      if (!screen) {
        ASSERT_EQ(wide.Outcode(v), sse_codes[i]) << "vertex " << v;
      }
    }
  }
}

TEST_F(RasterizerSseTest, Sse2EqualsSse) { ExpectSameAsSse<CRasterizerSse2>(*this, device, 9); }

TEST_F(RasterizerSseTest, Avx2EqualsSse) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  ExpectSameAsSse<CRasterizerAvx2>(*this, device, 9);
}

TEST_F(RasterizerSseTest, FaceTestEdgesAndPaddingLanes) {
  // The eye on +z; faces facing it with the plane distance placed at the threshold.
  CPrimitiveGroup group =
      RandomGroup(*std::make_unique<std::mt19937>(1), material.get(), kShadings[0], 3, 0);
  const CVector3 eye{0.0f, 0.0f, 1.0f};
  // dot = 32760 (normal (0, 0, 1) packed); visible when 32760 >= d 32760 - 3.
  const float at = (32760.0f + 3.0f) / 32760.0f;
  const float thresholds[] = {at, std::nextafter(at, 2.0f), 0.5f, 1.0f, at, at, 0.0f, 2.0f, at};
  const float all_visible[9] = {};
  for (size_t run = 0; run < 18; ++run) {
    const size_t faces = run % 9 + 1;
    const float* cases = run < 9 ? thresholds : all_visible;
    SCOPED_TRACE(::testing::Message() << faces << " faces, "
                                      << (run < 9 ? "thresholds" : "all visible"));
    group.faces.clear();
    std::vector<uint16_t> expected_indices;
    for (size_t i = 0; i < faces; ++i) {
      const uint16_t a = i % 3, b = (i + 1) % 3, c = (i + 2) % 3;
      group.faces.push_back({cases[i], 0.0f, 0.0f, 1.0f, {a, b, c}});
      const bool visible = 32760.0f >= cases[i] * 32760.0f - 3.0f;
      if (visible) expected_indices.insert(expected_indices.end(), {a, b, c});
      EXPECT_EQ(visible, ModelFaceVisible(group.faces.back(), eye));
    }
    // The batch's index list with a guard after its 3 x faces entries, which nothing
    // may write, also when every face is visible.
    constexpr uint16_t kGuard = 0xEEEE;
    const CVector3 axes[4] = {};
    // Each variant's batch path, the wider one's whole blocks included.
    auto check = [&](auto& stage) {
      device.index_memory.assign((3 * faces + 4) * sizeof(uint16_t), 0xEE);
      stage.Begin(&device, true, {0, 0, 1}, eye, axes);
      ASSERT_TRUE(stage.Run(group, Identity()));
      ASSERT_TRUE(stage.Batched(group));
      // Each visible face once, however many padding lanes repeat the last one.
      EXPECT_EQ(stage.VisibleFaces() * 3, static_cast<int>(expected_indices.size()));
      const uint16_t* list = device.IndexMemory();
      EXPECT_EQ(std::vector<uint16_t>(list, list + expected_indices.size()), expected_indices);
      for (size_t i = 3 * faces; i < 3 * faces + 4; ++i) {
        EXPECT_EQ(list[i], kGuard) << "entry " << i;
      }
    };
    Stage<CRasterizerSse2> sse2;
    check(sse2);
    if (platform::base::QueryCpuFeatures().avx2) {
      Stage<CRasterizerAvx2> wide;
      check(wide);
    }
    Stage<CRasterizerSse> sse;
    check(sse);
    const CPackedGroup& packed = sse.Packed();
    ASSERT_EQ(packed.face_block_count, static_cast<int>((faces + 3) / 4));
    const CFaceBlock& last = packed.face_blocks[packed.face_block_count - 1];
    for (size_t lane = faces % 4 ? faces % 4 : 4; lane < 4; ++lane) {
      EXPECT_EQ(last.d[lane], last.d[(faces - 1) % 4]);
      EXPECT_EQ(last.nz[lane], last.nz[(faces - 1) % 4]);
    }
  }
  EXPECT_TRUE(ModelFaceVisible({at, 0, 0, 1, {0, 1, 2}}, eye));
  EXPECT_FALSE(ModelFaceVisible({std::nextafter(at, 2.0f), 0, 0, 1, {0, 1, 2}}, eye));
}

// Points at the edges of the vertex work, four lanes at a time, through an identity
// matrix so that each is its own camera-space position: behind the eye, on the near and
// far planes and a hair either side, on the side planes' diagonals, signed zeros, huge,
// infinite and NaN coordinates. Every word and, for a mesh crossing the view, every
// outcode must be the model's, in each layout: untextured, textured, the light map's pair
// alone or before the texture's, flat colours, and with the pairs that take the per-word
// path.
TEST_F(RasterizerSseTest, VertexCasesFollowTheModel) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float near = device.GetNearLimit();
  const CVector3 points[] = {
      {0.25f, -0.5f, -2.0f},  {0.0f, 0.0f, -1.0f},   {-0.0f, -0.0f, -1.0f},
      {0.5f, 0.5f, 2.0f},     {0.0f, 0.0f, 0.0f},    {0.0f, 0.0f, -0.0f},
      {0.001f, 0.0f, near},   {0.0f, 0.001f, std::nextafter(near, 0.0f)},
      {0.0f, 0.0f, std::nextafter(near, -1.0f)},     {0.0f, 0.0f, std::nextafter(-1.0f, 0.0f)},
      {0.0f, 0.0f, std::nextafter(-1.0f, -2.0f)},    {3.0f, 3.0f, -3.0f},
      {-3.0f, -3.0f, -3.0f},  {std::nextafter(3.0f, 4.0f), -3.0f, -3.0f},
      {-3.0f, std::nextafter(-3.0f, -4.0f), -3.0f},  {-0.0f, 3.0f, 0.0f},
      {1e30f, -1e30f, -2.0f}, {0.5f, 0.5f, -1e30f},  {inf, 0.0f, -2.0f},
      {0.0f, -inf, -2.0f},    {0.0f, 0.0f, -inf},    {nan, 0.0f, -2.0f},
      {0.0f, nan, -2.0f},     {0.0f, 0.0f, nan},     {1e-40f, -1e-40f, -1e-40f},
  };
  const Shading layouts[] = {{kGroupLit, false},
                             {kGroupLit, true, true},
                             {kGroupLightMapped, true},
                             {kGroupLit | kGroupLightMapped, true, true},
                             {kGroupFlatColours, true, true},
                             {kGroupFlatColours | kGroupReflection, true, true}};
  for (const Shading& shading : layouts) {
    for (const bool screen : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "flags " << shading.flags
                                        << (screen ? " screen" : " clip"));
      std::mt19937 rng(3);
      CPrimitiveGroup group = RandomGroup(rng, MaterialFor(shading), shading,
                                          static_cast<int>(std::size(points)), 0);
      for (size_t i = 0; i < std::size(points); ++i) {
        CGroupVertex& v = group.vertices[i];
        v.x = points[i].x, v.y = points[i].y, v.z = points[i].z;
      }
      // Every vertex in some visible face.
      for (uint16_t i = 0; i + 2u < std::size(points); i += 3) {
        group.faces.push_back({-10.0f, 0.0f, 0.0f, 1.0f, {i, uint16_t(i + 1), uint16_t(i + 2)}});
      }
      group.faces.push_back({-10.0f, 0.0f, 0.0f, 1.0f, {0, 1, uint16_t(std::size(points) - 1)}});
      const CVector3 light{0.3f, -0.4f, 5.0f}, eye{0.0f, 0.0f, 1.0f};
      const CVector3 axes[4] = {{1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}};
      const int words = group.render_state.words_per_vertex;
      const ModelInputs in{
          MakeShading(group, words, false, light, axes[0], axes[1], eye, axes[2], axes[3]),
          Identity(), device.params, screen, device.GetNearLimit()};
      auto check = [&](auto& stage) {
        stage.Begin(&device, screen, light, eye, axes);
        ASSERT_TRUE(stage.Run(group, Identity()));
        ASSERT_EQ(stage.VisibleFaces(), static_cast<int>(group.faces.size()));
        for (size_t i = 0; i < std::size(points); ++i) {
          std::vector<uint32_t> model(words, 0);
          uint8_t code = 0;
          ModelVertex(in, group.vertices[i], static_cast<int>(i), model.data(), &code);
          for (int w = 0; w < words; ++w) {
            EXPECT_EQ(stage.Slot(static_cast<int>(i))[w], model[w])
                << "point " << i << " word " << w;
          }
          if (!screen) {
            EXPECT_EQ(stage.Outcode(static_cast<int>(i)), code) << "point " << i;
          }
        }
        stage.Scribble();
      };
      Stage<CRasterizerSse2> sse;
      check(sse);
      if (platform::base::QueryCpuFeatures().avx2) {
        SCOPED_TRACE("AVX2");
        Stage<CRasterizerAvx2> wide;
        check(wide);
      }
    }
  }
}

// The vertex blocks marked for the vertex work are those of the taken faces' vertices,
// and nothing else, in every variant: groups whose blocks fit the face bits' word and
// groups past it, faces all hidden, all visible or a few, so that a block of a hidden
// face or of a padding lane shows. Each face names vertices of one block of its own.
TEST_F(RasterizerSseTest, VisibleBlocksAreThoseOfTheTakenFaces) {
  struct Pattern {
    const char* name;
    bool (*visible)(int face, int faces);
  };
  const Pattern kPatterns[] = {
      {"all hidden", [](int, int) { return false; }},
      {"all visible", [](int, int) { return true; }},
      {"every third", [](int face, int) { return face % 3 == 1; }},
      {"first only", [](int face, int) { return face == 0; }},
      {"last only", [](int face, int faces) { return face == faces - 1; }},
      {"blocks 1, 2, 5, 6 of each eight", [](int face, int) { return (face / 4 + 1) % 4 < 2; }},
  };
  const CVector3 eye{0.0f, 0.0f, 5.0f};
  for (const int vertices : {8, 36, 252, 256, 260, 400}) {
    const int vertex_blocks = (vertices + 3) / 4;
    for (const int faces : {1, 7, 9, 16, 33, 70}) {
      for (const Pattern& pattern : kPatterns) {
        for (const bool screen : {true, false}) {
          SCOPED_TRACE(::testing::Message() << vertices << " vertices, " << faces << " faces, "
                                            << pattern.name << (screen ? ", batch" : ", clip"));
          CPrimitiveGroup group = RandomGroup(*std::make_unique<std::mt19937>(2), material.get(),
                                              kShadings[0], vertices, 0);
          std::vector<bool> used(vertex_blocks, false);
          std::vector<uint16_t> expected_indices;
          for (int f = 0; f < faces; ++f) {
            // Face f in the last blocks first, then wrapping round.
            const int block =
                (vertex_blocks - 1 - 3 * f % vertex_blocks + vertex_blocks) % vertex_blocks;
            const uint16_t a = static_cast<uint16_t>(4 * block);
            const uint16_t b = static_cast<uint16_t>(std::min(4 * block + 1, vertices - 1));
            const uint16_t c = static_cast<uint16_t>(std::min(4 * block + 2, vertices - 1));
            const bool visible = pattern.visible(f, faces);
            group.faces.push_back({0.0f, 0.0f, 0.0f, visible ? 1.0f : -1.0f, {a, b, c}});
            if (visible) {
              used[block] = true;
              expected_indices.insert(expected_indices.end(), {a, b, c});
            }
          }
          auto check = [&](auto& stage) {
            const CVector3 axes[4] = {};
            stage.Begin(&device, screen, {0, 0, 1}, eye, axes);
            ASSERT_TRUE(stage.Run(group, Identity()));
            ASSERT_EQ(stage.VisibleFaces() * 3, static_cast<int>(expected_indices.size()));
            EXPECT_EQ(std::vector<uint16_t>(device.IndexMemory(),
                                            device.IndexMemory() + expected_indices.size()),
                      expected_indices);
            const std::vector<uint32_t>& bits = stage.Packed().visible_blocks;
            ASSERT_GE(bits.size() * 32, used.size());
            for (size_t k = 0; k < 32 * bits.size(); ++k) {
              const bool marked = ((bits[k >> 5] >> (k & 31)) & 1u) != 0;
              EXPECT_EQ(marked, k < used.size() && used[k]) << "block " << k;
            }
            EXPECT_EQ(stage.Packed().face_bits != nullptr, vertex_blocks <= 64);
          };
          Stage<CRasterizerSse> sse;
          check(sse);
          Stage<CRasterizerSse2> sse2;
          check(sse2);
          if (platform::base::QueryCpuFeatures().avx2) {
            Stage<CRasterizerAvx2> wide;
            check(wide);
          }
        }
      }
    }
  }
}

TEST_F(RasterizerSseTest, RampIndexAtTheEndsOfTheTable) {
  struct Case {
    const char* name;
    float c;
    int ramp;
  };
  const Case kCases[] = {{"perpendicular", 0.0f, 0},
                         {"behind", -0.5f, 0},
                         {"along the light", 1.0f, 255},
                         // A normal a hair longer than 1 would round one past the table.
                         {"a hair above 1", 1.00003f, 255}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModelRamp(c.c), c.ramp);
    CPrimitiveGroup group =
        RandomGroup(*std::make_unique<std::mt19937>(1), material.get(), kShadings[0], 3, 0);
    for (CGroupVertex& v : group.vertices) v.nx = 0, v.ny = 0, v.nz = c.c;
    group.faces.push_back({-10.0f, 0.0f, 0.0f, 1.0f, {0, 1, 2}});
    Stage<CRasterizerSse> sse;
    const CVector3 axes[4] = {};
    sse.Begin(&device, true, {0, 0, 1}, {0, 0, 1}, axes);
    ASSERT_TRUE(sse.Run(group, Identity()));
    ASSERT_EQ(sse.VisibleFaces(), 1);
    EXPECT_EQ(sse.Slot(0)[kVertexDiffuse], material->GetSecondTable()[c.ramp]);
  }
}

// Whole meshes: the SSE variants agree with each other exactly and with the plain one
// within the differences they are allowed.
class MeshVariantsTest : public ::testing::Test {
 protected:
  struct Frame {
    std::vector<PipelineDevice::Batch> batches;
    std::vector<std::vector<uint32_t>> primitives;
    int faces = 0;
    int words = 0;
  };
  static CMatrix4x4 View(float dx) {
    CMatrix4x4 move, scale, view;
    move.SetIdentity();
    move.SetTranslation(dx, 0.0f, -4.0f);
    scale.SetScale({0.25f, 0.25f, 0.25f});
    scale.Multiply(&view, move);
    return view;
  }
  // A strip of triangles over a grid of 40 vertices and the `extra` one when given, in
  // both windings so that half the faces look at the eye; prepared, at the origin.
  static std::unique_ptr<CMesh> Strip(const CVector3* extra) {
    testing::MeshBuilder builder;
    builder.Grid(40);
    if (extra) builder.Vertex(extra->x, extra->y, extra->z);
    const int vertices = extra ? 41 : 40;
    for (int i = 0; i + 2 < vertices; ++i) {
      builder.Polygon({i, i + 1, i + 2}, 7);
      builder.Polygon({i, i + 2, i + 1}, 7);
    }
    builder.material()->SetDiffuse(0.8f, {1.0f, 0.5f, 0.25f});
    std::unique_ptr<CMesh> mesh = builder.Build();
    CMatrix4x4 world;
    world.SetIdentity();
    mesh->SetWorldTransform(world);
    mesh->PrepareGeometry();
    mesh->ComputeBoundingBox();
    return mesh;
  }
  Frame Draw(CRasterizer* rasterizer, CMesh* mesh, float dx) {
    BufferCounts counts;
    PipelineDevice device(&counts);
    device.SetParams({-160.0f, 160.0f, 120.0f, 120.0f, 1.0f, 0.0f, -0.01f});
    CCommandBuffer opaque{kSortNone}, blended{kSortBackToFront};
    rasterizer->SetMesh(mesh);
    rasterizer->Render(&device, &opaque, &blended, View(dx));
    Frame frame;
    frame.batches = device.batches_drawn;
    frame.faces = device.GetFaceCount();
    for (const CPrimitive* p = opaque.First(); p != opaque.End(); p = p->next) {
      frame.words = p->state->words_per_vertex;
      frame.primitives.emplace_back(p->vertices, p->vertices + 3 * frame.words);
    }
    device.GetCommandBuffers().ReleaseAll();
    EXPECT_EQ(counts.alive, 0);
    return frame;
  }
};

TEST_F(MeshVariantsTest, SseVariantsAgreeAndStayNearThePlainOne) {
  std::unique_ptr<CMesh> mesh = Strip(nullptr);
  const bool avx2 = platform::base::QueryCpuFeatures().avx2;
  for (float dx : {0.0f, 4.0f}) {  // wholly inside, then crossing the right plane
    SCOPED_TRACE(dx);
    CRasterizerPlain plain;
    CRasterizerSse sse;
    CRasterizerSse2 sse2;
    CRasterizerAvx2 wide;
    std::vector<CRasterizer*> variants = {&plain, &sse, &sse2};
    if (avx2) variants.push_back(&wide);
    for (int frame = 0; frame < 2; ++frame) {  // the first frame prepares the geometry
      for (CRasterizer* r : variants) Draw(r, mesh.get(), dx);
    }
    const Frame p = Draw(&plain, mesh.get(), dx), s = Draw(&sse, mesh.get(), dx);
    ASSERT_GT(s.faces, 0);
    // The SSE2 and AVX2 variants give the SSE one's primitives and batches exactly.
    for (size_t v = 2; v < variants.size(); ++v) {
      SCOPED_TRACE(::testing::Message() << "variant " << variants[v]->GetVariantId());
      const Frame other = Draw(variants[v], mesh.get(), dx);
      EXPECT_EQ(s.faces, other.faces);
      EXPECT_EQ(s.primitives, other.primitives);
      ASSERT_EQ(s.batches.size(), other.batches.size());
      for (size_t i = 0; i < s.batches.size(); ++i) {
        ASSERT_EQ(s.batches[i].indices, other.batches[i].indices);
        const int words = s.batches[i].state->words_per_vertex;
        for (uint16_t index : s.batches[i].indices) {
          const auto vertex = s.batches[i].words.begin() + index * words;
          EXPECT_TRUE(
              std::equal(vertex, vertex + words, other.batches[i].words.begin() + index * words))
              << "vertex " << index;
        }
      }
    }
    // These faces are far from edge-on, so the same ones pass. Clipping works before any
    // division, so clipped primitives agree exactly; projected batch vertices differ by
    // the reciprocal estimate's error at most.
    EXPECT_EQ(s.faces, p.faces);
    EXPECT_EQ(s.primitives, p.primitives);
    ASSERT_EQ(s.batches.size(), p.batches.size());
    for (size_t i = 0; i < p.batches.size(); ++i) {
      ASSERT_EQ(s.batches[i].indices, p.batches[i].indices);
      const int words = p.batches[i].state->words_per_vertex;
      for (uint16_t v : p.batches[i].indices) {
        for (int w : {kVertexX, kVertexY, kVertexZ, kVertexRhw}) {
          const float a = WordToFloat(p.batches[i].words[v * words + w]);
          const float b = WordToFloat(s.batches[i].words[v * words + w]);
          EXPECT_NEAR(a, b, 1e-5f * (std::fabs(a) + 1.0f)) << "vertex " << v << " word " << w;
        }
      }
    }
    EXPECT_EQ(s.batches.empty(), dx != 0.0f);
  }
}

// Meshes of the same geometry (clones of one prop) share their packed blocks and draw
// the same; a mesh that differs in one vertex has blocks of its own; blocks nobody holds
// any longer are let go.
TEST_F(MeshVariantsTest, ClonesShareTheirPackedBlocks) {
  auto make = [](float nudge) {
    const CVector3 extra{0.5f + nudge, 0.5f, 0.25f};
    return Strip(&extra);
  };
  const size_t before = SharedPackedBlockCount();
  {
    std::unique_ptr<CMesh> meshes[3] = {make(0.0f), make(0.0f), make(0.125f)};
    CRasterizerSse2 rasterizers[3];
    Frame frames[3];
    for (int i = 0; i < 3; ++i) {
      Draw(&rasterizers[i], meshes[i].get(), 0.0f);  // the first frame prepares
      frames[i] = Draw(&rasterizers[i], meshes[i].get(), 0.0f);
      ASSERT_EQ(rasterizers[i].GetPackedGroups().size(), 1u);
      ASSERT_GT(frames[i].faces, 0);
    }
    const CPackedGroup& a = *rasterizers[0].GetPackedGroups()[0];
    const CPackedGroup& b = *rasterizers[1].GetPackedGroups()[0];
    const CPackedGroup& c = *rasterizers[2].GetPackedGroups()[0];
    EXPECT_EQ(a.vertex_blocks.get(), b.vertex_blocks.get());
    EXPECT_EQ(a.face_blocks.get(), b.face_blocks.get());
    EXPECT_NE(a.vertex_blocks.get(), c.vertex_blocks.get());
    // The visible blocks are each mesh's own.
    EXPECT_NE(a.visible_blocks.data(), b.visible_blocks.data());
    ASSERT_EQ(frames[0].batches.size(), frames[1].batches.size());
    for (size_t i = 0; i < frames[0].batches.size(); ++i) {
      EXPECT_EQ(frames[0].batches[i].indices, frames[1].batches[i].indices);
      EXPECT_EQ(frames[0].batches[i].words, frames[1].batches[i].words);
    }
    EXPECT_GE(SharedPackedBlockCount(), before + 3);
  }
  EXPECT_EQ(SharedPackedBlockCount(), before);
}

}  // namespace
}  // namespace plenar
