/*
 * Runs a rasterizer through its stages on a test device and compares face lists, vertex words,
 * outcodes, colours and buffer references with values worked out by hand. GroupBuilder assembles
 * small groups, and the fixture owns the device, the rasterizer, two command buffers and a default
 * material. Control runs from CullFaces to a transform, then to EmitPrimitives or
 * SubmitScreenBatch, with the vertex size set before the transform. Visible faces and transformed
 * vertices stay in the rasterizer between these calls, so each stage builds on the one before.
 * Tests that push several groups through it release the scratch buffers in between.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "player/scene/material.h"
#include "player/scene/scene_test_util.h"
#include "player/scene/texture_bitmap.h"
#include "player/device/render_system.h"
#include "player/render/mesh_pipeline_test_util.h"
#include "player/render/rasterizer_plain.h"

namespace plenar {
namespace {

using testing::BufferCounts;
using testing::PipelineDevice;
using testing::StageRasterizer;

// Scales v to length 1. The length must not be zero, since it is divided by without a check.
CVector3 Unit(CVector3 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

// A lit material whose ramps differ from entry to entry and whose diffuse alpha is not 255.
std::unique_ptr<CMaterial> RampMaterial() {
  auto m = std::make_unique<CMaterial>();
  m->SetAmbient(0.2f, {1.0f, 1.0f, 1.0f});
  m->SetDiffuse(0.8f, {1.0f, 0.5f, 0.25f});
  m->SetSpecular(0.6f, {1.0f, 1.0f, 1.0f});
  m->SetSmoothness(8.0f);
  m->SetTransparency(0.5f);
  // The tables are built from the settings above, so this call comes last.
  m->BuildLightingTables();
  return m;
}

// A group in camera space (identity transforms) with one vertex per entry of positions,
// normals pointing along +z unless given, faces wound counter-clockwise seen from +z.
struct GroupBuilder {
  CPrimitiveGroup group;

  // The group keeps the plain material pointer, so the material has to outlive the builder. The
  // word count must cover the position, rhw and two colours (6 words) plus 2 for each coordinate
  // pair the flags ask for.
  GroupBuilder(CMaterial* material, uint32_t flags, int words) {
    group.material = material;
    group.flags = flags;
    group.render_state.Reset();
    group.render_state.words_per_vertex = static_cast<uint8_t>(words);
    group.render_state.first_attribute = kFirstAttributeWord;
    group.render_state.colour_count = kColourWordCount;
    group.render_state.mode = kRenderModeStandard;
  }
  GroupBuilder& Vertex(float x, float y, float z, CVector3 n = {0, 0, 1}) {
    group.vertices.push_back({x, y, z, n.x, n.y, n.z});
    return *this;
  }
  // Coordinates match vertices by position in the list: the first Tex call belongs to vertex 0.
  GroupBuilder& Tex(float u, float v) {
    group.tex_coords.push_back({u, v});
    return *this;
  }
  // Adds a face with its plane worked out from the corners, so the three vertices must already be
  // there and must not lie on one line; otherwise the cross product is zero and Unit divides by
  // zero.
  GroupBuilder& Face(uint16_t a, uint16_t b, uint16_t c) {
    const CGroupVertex& p0 = group.vertices[a];
    const CGroupVertex& p1 = group.vertices[b];
    const CGroupVertex& p2 = group.vertices[c];
    const CVector3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const CVector3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const CVector3 n =
        Unit({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
    // The first value is the plane's distance from the origin, n·p0. Corners (0,0,-1), (1,0,-1),
    // (0,1,-1) give n = (0,0,1) and distance -1, so an eye at z = 5 is 6 in front.
    group.faces.push_back({n.x * p0.x + n.y * p0.y + n.z * p0.z, n.x, n.y, n.z, {a, b, c}});
    return *this;
  }
};

// Shared set-up whose defaults suit the screen path: unclipped drawing, a light along +z and the
// half-transparent ramp material. Tests that need clipping call Begin again with false as the last
// argument.
class MeshPipelineTest : public ::testing::Test {
 protected:
  MeshPipelineTest() : device(&counts) {
    // x scale and offset, y scale and offset, z scale and offset, near limit.
    device.SetParams({-100.0f, 160.0f, 100.0f, 120.0f, 0.5f, 0.75f, -0.01f});
    identity.SetIdentity();
    // The last argument says that the group lies wholly inside the view, so no clipping is needed.
    rasterizer.Begin(&device, &opaque, &blended, true);
    // The light lies along the builder's default normal, so vertices without a normal of their own
    // get N·L = 1.
    rasterizer.SetLight({0.0f, 0.0f, 10.0f});
  }
  // Runs before the members are destroyed, so buffers still held go back while the device and its
  // counters exist.
  ~MeshPipelineTest() override { rasterizer.ReleaseScratchBuffers(); }

  // Face test from an eye on +z, then the screen transform with the group's layout.
  bool ToScreen(CPrimitiveGroup& group, const CMatrix4x4& m) {
    // The order matters: the face test marks the vertices that faces use, and the word count sets
    // the spacing of the output. The eye at z = 5 sees faces that look along +z from below that
    // height.
    rasterizer.CullFaces(group, 0, 0, 5);
    rasterizer.SetWordsPerVertex(group.render_state.words_per_vertex);
    return rasterizer.TransformToScreen(group, m) == 0;
  }

  // Declared before the device, which is given its address. Members are destroyed in reverse
  // order, so the counters outlive the device, and the device outlives the rasterizer.
  BufferCounts counts;
  PipelineDevice device;
  CCommandBuffer opaque{kSortNone};
  CCommandBuffer blended{kSortBackToFront};
  StageRasterizer rasterizer;
  CMatrix4x4 identity;
  std::unique_ptr<CMaterial> material = RampMaterial();
};

// A face is visible when n·eye - distance has its sign bit clear, so +0 counts as in front and -0
// as behind. With normal (1,0,0), distance 2 and eye (2,7,7) the result is 2 - 2 = +0. With normal
// (-1,-0,-0), distance 0 and a zero eye, each product is -0, and -0 - 0 stays -0. A plain
// comparison with zero could not tell these two apart.
TEST_F(MeshPipelineTest, FaceTestKeepsPositiveZeroAndDropsNegativeZero) {
  struct Case {
    const char* name;
    CGroupFace face;
    CVector3 eye;
    bool visible;
  };
  const Case kCases[] = {
      {"in front", {0.0f, 0.0f, 0.0f, 1.0f, {0, 1, 2}}, {0, 0, 5}, true},
      {"behind", {0.0f, 0.0f, 0.0f, 1.0f, {0, 1, 2}}, {0, 0, -5}, false},
      {"exactly on the plane gives +0", {2.0f, 1.0f, 0.0f, 0.0f, {0, 1, 2}}, {2, 7, 7}, true},
      {"zero eye and distance give +0", {0.0f, 1.0f, 0.0f, 0.0f, {0, 1, 2}}, {0, 0, 0}, true},
      {"negative normal, zero eye give -0",
       {0.0f, -1.0f, -0.0f, -0.0f, {0, 1, 2}},
       {0, 0, 0},
       false},
      {"one ulp behind",
       {std::nextafter(2.0f, 3.0f), 1.0f, 0.0f, 0.0f, {0, 1, 2}},
       {2, 0, 0},
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GroupBuilder b(material.get(), kGroupLit, 6);
    b.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0);
    // The plane is pushed by hand because Face would derive it from the corners and lose the exact
    // signs and the one-ulp distance.
    b.group.faces.push_back(c.face);
    rasterizer.CullFaces(b.group, c.eye.x, c.eye.y, c.eye.z);
    EXPECT_EQ(rasterizer.VisibleFaces(), c.visible ? 1 : 0);
    // Bits 0 to 2 are the face's three vertices, 1 + 2 + 4 = 7. The bitset has its first word even
    // when nothing is visible.
    EXPECT_EQ(rasterizer.VisibleVertices()[0], c.visible ? 7u : 0u);
    rasterizer.ReleaseScratchBuffers();
  }
}

// Two of four faces are visible. Their indices must be packed in face order, both in the group and
// in the device's index memory, while face_indices maps each visible place back to its face: 0 to
// 0 and 1 to 2.
TEST_F(MeshPipelineTest, FaceTestFillsListsBitsetAndFaceCounter) {
  GroupBuilder b(material.get(), kGroupLit, 6);
  for (int i = 0; i < 40; ++i) b.Vertex(static_cast<float>(i), 0, 0);
  b.group.faces = {{0, 0, 0, 1, {0, 1, 2}},
                   {0, 0, 0, -1, {3, 4, 5}},
                   {0, 0, 0, 1, {33, 39, 2}},
                   {0, 0, 0, -1, {6, 7, 8}}};
  b.group.face_indices.assign(b.group.faces.size() + 8, -1);
  const int before = device.GetFaceCount();
  rasterizer.CullFaces(b.group, 0, 0, 1);
  ASSERT_EQ(rasterizer.VisibleFaces(), 2);
  EXPECT_EQ(device.GetFaceCount(), before + 2);
  const std::vector<uint16_t> expected = {0, 1, 2, 33, 39, 2};
  EXPECT_EQ(
      std::vector<uint16_t>(b.group.visible_indices.begin(), b.group.visible_indices.begin() + 6),
      expected);
  EXPECT_EQ(std::vector<uint16_t>(device.IndexMemory(), device.IndexMemory() + 6), expected);
  EXPECT_EQ(b.group.face_indices[0], 0);
  EXPECT_EQ(b.group.face_indices[1], 2);
  ASSERT_EQ(rasterizer.VisibleVertices().size(), 2u);  // (40 >> 5) + 1 words
  EXPECT_EQ(rasterizer.VisibleVertices()[0], 7u);
  // The second word covers vertices 32 to 63, so 33 sets bit 1 and 39 sets bit 7. Vertices 3 to 8
  // belong only to hidden faces and leave no bits in the first word.
  EXPECT_EQ(rasterizer.VisibleVertices()[1], (1u << 1) | (1u << 7));
  EXPECT_TRUE(rasterizer.HoldsIndexBuffer());
}

// The face looks at the eye and would pass the test, yet with no index memory to write to the
// count has to be 0, and the failed attempt must not leave a buffer alive.
TEST_F(MeshPipelineTest, FaceTestWithoutIndexMemoryFindsNothing) {
  device.fail_index_lock = true;
  GroupBuilder b(material.get(), kGroupLit, 6);
  b.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0).Face(0, 1, 2);
  rasterizer.CullFaces(b.group, 0, 0, 5);
  EXPECT_EQ(rasterizer.VisibleFaces(), 0);
  rasterizer.ReleaseScratchBuffers();
  EXPECT_EQ(counts.alive, 0);
}

// Bits 1, 2, 4 and 8 mark points beyond the left, right, bottom and top planes, 16 the near limit
// and 32 the far plane; 64 marks a used vertex inside them all. A point on a side plane is inside:
// x = 0.5 at z = -0.5 gives 64, while x = 0.6 gives 2. Vertices that no visible face uses keep 0,
// which sets them apart from inside ones.
TEST_F(MeshPipelineTest, ClipSpaceOutcodesFollowThePlanes) {
  struct Case {
    CVector3 p;
    uint8_t code;
  };
  // Identity transform: the camera-space point is the position; near limit -0.01.
  const Case kCases[] = {
      {{0.0f, 0.0f, -0.5f}, 64},          {{-0.6f, 0.0f, -0.5f}, 1},
      {{0.6f, 0.0f, -0.5f}, 2},           {{0.5f, 0.0f, -0.5f}, 64},
      {{0.0f, -0.6f, -0.5f}, 4},          {{0.0f, 0.6f, -0.5f}, 8},
      {{0.0f, 0.0f, 0.0f}, 16},           {{0.0f, 0.0f, -2.0f}, 32},
      {{-3.0f, 3.0f, -2.0f}, 1 | 8 | 32}, {{0.5f, -0.5f, 0.2f}, 2 | 4 | 16},
      {{-0.0f, 0.0f, -0.0f}, 16},
  };
  // More than two runs of 64; only the case vertices are used by a face.
  GroupBuilder b(material.get(), kGroupLit, 6);
  const int n = 150;
  for (int i = 0; i < n; ++i) b.Vertex(0, 0, -0.5f);
  std::vector<int> slots;
  for (size_t k = 0; k < std::size(kCases); ++k) {
    // The slots run 5, 18, 31 up to 135, so cases fall into both full runs of 64 and into the
    // shorter remainder, at differing places within a run.
    const int slot = static_cast<int>(k * 13 + 5);
    slots.push_back(slot);
    b.group.vertices[slot] = {kCases[k].p.x, kCases[k].p.y, kCases[k].p.z, 0, 0, 1};
  }
  // Repeats the last slot when j runs past the end. Eleven cases need four faces, and the fourth
  // becomes (122, 135, 135), which is enough to mark both vertices as used.
  const auto slot = [&](size_t j) {
    return static_cast<uint16_t>(slots[std::min(j, slots.size() - 1)]);
  };
  for (size_t k = 0; k < slots.size(); k += 3) {
    // The plane is made up, with distance 0 and normal +z, so the face test passes whatever the
    // positions are; only the use of the vertices matters here.
    b.group.faces.push_back({0, 0, 0, 1, {slot(k), slot(k + 1), slot(k + 2)}});
  }
  // Without the no-clip promise the group takes the clip-space path, which leaves camera-space
  // positions in the output and projects nothing yet.
  rasterizer.Begin(&device, &opaque, &blended, false);
  rasterizer.CullFaces(b.group, 0, 0, 1);
  rasterizer.SetWordsPerVertex(6);
  ASSERT_EQ(rasterizer.TransformToClipSpace(b.group, identity, -0.01f), 0);
  ASSERT_EQ(rasterizer.Outcodes().size(), static_cast<size_t>(n));
  for (size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(rasterizer.Outcodes()[slots[k]], kCases[k].code);
    const uint32_t* v = rasterizer.OutputVertex(slots[k]);
    EXPECT_EQ(WordToFloat(v[kVertexX]), kCases[k].p.x);
    EXPECT_EQ(WordToFloat(v[kVertexY]), kCases[k].p.y);
    EXPECT_EQ(WordToFloat(v[kVertexZ]), kCases[k].p.z);
  }
  // This vertex lies inside the view and would have code 64 if a face used it.
  EXPECT_EQ(rasterizer.Outcodes()[0], 0);  // not used by a face: left out
  EXPECT_EQ(rasterizer.VertexOutput(), device.GetScratchBuffer(1, 0));
}

// Screen x and y are the camera-space value times 1/w times the scale, plus the offset. For vertex
// 0, w = -1, so x = 0.5 · -1 · -100 + 160 = 210 and y = 0.25 · -1 · 100 + 120 = 95. Depth is w ·
// 0.5 + 0.75 = 0.25, and rhw is -1/w, which is positive in front of the camera.
TEST_F(MeshPipelineTest, ScreenTransformProjectsAndChoosesItsOutput) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(0.0f, 0.0f, -1.0f);  // w = z - 1
  GroupBuilder b(material.get(), kGroupLit, 6);
  b.Vertex(0.5f, 0.25f, 0.0f).Vertex(1, 0, 0).Vertex(0, 1, 0).Vertex(9, 9, 9).Face(0, 1, 2);
  ASSERT_TRUE(ToScreen(b.group, m));
  // Opaque, not dot3, batches supported: into the scratch vertex buffer.
  ASSERT_TRUE(rasterizer.HoldsVertexBuffer());
  EXPECT_EQ(rasterizer.VertexOutput(), device.VertexMemory());
  // Six words of four bytes each.
  EXPECT_EQ(device.vertex_stride, 24u);
  const uint32_t* v = rasterizer.OutputVertex(0);
  EXPECT_FLOAT_EQ(WordToFloat(v[kVertexX]), 0.5f * -1.0f * -100.0f + 160.0f);
  EXPECT_FLOAT_EQ(WordToFloat(v[kVertexY]), 0.25f * -1.0f * 100.0f + 120.0f);
  EXPECT_FLOAT_EQ(WordToFloat(v[kVertexZ]), -1.0f * 0.5f + 0.75f);
  EXPECT_EQ(WordToFloat(v[kVertexRhw]), 1.0f);
  rasterizer.ReleaseScratchBuffers();

  struct Case {
    const char* name;
    uint32_t flags;
    bool batches;
    bool dot3;
    bool tex;
  };
  // Each case breaks one of the conditions for writing straight into the vertex buffer, and the
  // output then has to go to the device's scratch block instead.
  const Case kBlockZero[] = {
      {"blended", kGroupLit | kGroupBlended, true, true, false},
      {"no batches", kGroupLit, false, true, false},
      {"dot3-lit", kGroupLightMapped | kGroupDot3Requested, true, true, true},
  };
  for (const Case& c : kBlockZero) {
    SCOPED_TRACE(c.name);
    device.batches = c.batches;
    device.dot3 = c.dot3;
    // The switches are set before the device is handed over, so the order holds whether the
    // rasterizer reads them here or later.
    rasterizer.UseDevice(&device);
    GroupBuilder g(material.get(), c.flags, 10);
    g.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0).Face(0, 1, 2);
    if (c.tex) g.Tex(0, 0).Tex(1, 0).Tex(0, 1);
    ASSERT_TRUE(ToScreen(g.group, m));
    EXPECT_FALSE(rasterizer.HoldsVertexBuffer());
    EXPECT_EQ(rasterizer.VertexOutput(), device.GetScratchBuffer(1, 0));
    rasterizer.ReleaseScratchBuffers();
  }
  // No memory for the vertices: -1, and the vertex buffer's reference goes back.
  device.batches = true;
  rasterizer.UseDevice(&device);
  // Only the vertex lock fails, so the face test still succeeds and takes its index buffer. The
  // count of 0 below therefore covers both kinds of buffer.
  device.fail_vertex_lock = true;
  EXPECT_FALSE(ToScreen(b.group, m));
  rasterizer.ReleaseScratchBuffers();
  EXPECT_EQ(counts.alive, 0);
}

// The index grows evenly with the angle, not with the cosine: at 60 degrees N·L is 0.5, whose arc
// sine is 30 of 90 degrees, and a third of 65535 is 21845, which shifted right by 8 is 85. A ramp
// linear in the cosine would give about 127. Normals facing away stay at entry 0.
TEST_F(MeshPipelineTest, RampIndexRunsFromPerpendicularToAlongTheLight) {
  struct Case {
    CVector3 normal;
    int index;
  };
  const float h = std::sqrt(0.75f);
  const Case kCases[] = {
      {{1, 0, 0}, 0},      // N·L = 0: (65535 - 65534) >> 8
      {{0, 0, 1}, 255},    // N·L = 1
      {{0, 0, -1}, 0},     // behind
      {{h, 0, 0.5f}, 85},  // 60 degrees
  };
  GroupBuilder b(material.get(), kGroupLit, 6);
  for (const Case& c : kCases) b.Vertex(0, 0, -1, c.normal);
  // All four vertices share one position, so Face could not derive a plane. Two overlapping faces
  // are enough to mark all of them as used.
  b.group.faces.push_back({0, 0, 0, 1, {0, 1, 2}});
  b.group.faces.push_back({0, 0, 0, 1, {1, 2, 3}});
  ASSERT_TRUE(ToScreen(b.group, identity));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const uint32_t* v = rasterizer.OutputVertex(static_cast<int>(i));
    EXPECT_EQ(v[kVertexDiffuse], material->GetSecondTable()[kCases[i].index]);
    EXPECT_EQ(v[kVertexSpecular], material->GetFirstTable()[kCases[i].index]);
  }
  EXPECT_EQ(ArcSineTable()[0] >> 8, 0);
  EXPECT_EQ(ArcSineTable()[kArcSineEntries - 1] >> 8, 255);
  // If the ends of the ramp were equal, the comparisons above could not tell a wrong index from a
  // right one.
  EXPECT_NE(material->GetSecondTable()[0], material->GetSecondTable()[255]);
}

// The diffuse and specular words come from the material's packed colours even though kGroupLit is
// also set. The textured counterpart is checked in the test of the coordinate pairs.
TEST_F(MeshPipelineTest, FlatColoursOverrideTheRamps) {
  GroupBuilder b(material.get(), kGroupLit | kGroupFlatColours, 6);
  b.Vertex(0, 0, -1).Vertex(1, 0, -1).Vertex(0, 1, -1).Face(0, 1, 2);
  ASSERT_TRUE(ToScreen(b.group, identity));
  // No base texture, so the untextured pair of colours.
  EXPECT_EQ(rasterizer.OutputVertex(1)[kVertexDiffuse], material->GetPackedDiffuse());
  EXPECT_EQ(rasterizer.OutputVertex(1)[kVertexSpecular], material->GetPackedAmbient());
}

// In front of the light the pair's distance from the centre, in units of s, is the part of the
// normal across the light. Behind it that radius r becomes 2 - r in the same direction, so normals
// mirrored in z do not land on the same spot: 0.6 in front stays 0.6, and 0.6 behind becomes 1.4.
TEST_F(MeshPipelineTest, LightMapMirrorsVerticesBehindTheLight) {
  // Light along +z, light-map axes A = x, B = y: pair = (o + s·(B·N), o + s·(A·N)).
  rasterizer.SetLightMapAxes({1, 0, 0}, {0, 1, 0});
  const float s = material->GetHighlightSizeFactor();
  const float o = material->GetHighlightOffset();
  // With a zero factor all pairs would equal the offset and the checks below would prove nothing.
  ASSERT_NE(s, 0.0f);
  GroupBuilder b(material.get(), kGroupLightMapped, 8);
  b.Vertex(0, 0, -1, {0.6f, 0.0f, 0.8f})      // facing the light
      .Vertex(1, 0, -1, {0.6f, 0.0f, -0.8f})  // behind it
      .Vertex(0, 1, -1, {0.0f, 0.0f, -1.0f})  // straight away from it
      .Face(0, 1, 2);
  ASSERT_TRUE(ToScreen(b.group, identity));

  const uint32_t* front = rasterizer.OutputVertex(0);
  const int ramp = ArcSineTable()[static_cast<int>(0.8f * 16383.0f)] >> 8;
  EXPECT_EQ(front[kVertexDiffuse], material->GetSecondTable()[ramp]);
  EXPECT_FLOAT_EQ(WordToFloat(front[6]), o);
  EXPECT_FLOAT_EQ(WordToFloat(front[7]), o + s * 0.6f);

  const uint32_t* back = rasterizer.OutputVertex(1);
  EXPECT_EQ(back[kVertexDiffuse], material->GetSecondTable()[0]);
  EXPECT_EQ(back[kVertexSpecular], material->GetFirstTable()[0]);
  EXPECT_FLOAT_EQ(WordToFloat(back[6]), o);
  // Radius 0.6 maps to 2 - 0.6: beyond the map's unit circle.
  EXPECT_NEAR(WordToFloat(back[7]), o + s * 1.4f, 1e-5f);

  const uint32_t* away = rasterizer.OutputVertex(2);
  // A normal straight away from the light has no sideways part and so no direction to mirror
  // along; the pair stays at the centre.
  EXPECT_FLOAT_EQ(WordToFloat(away[6]), o);
  EXPECT_FLOAT_EQ(WordToFloat(away[7]), o);
}

// Each requested pair takes the next two words after the six base words: light map in 6 and 7,
// texture in 8 and 9, reflection in 10 and 11. Swapping them would leave the vertex size right but
// feed the texture stages the wrong coordinates.
TEST_F(MeshPipelineTest, PairsFollowInLightMapTextureReflectionOrder) {
  // Declared before the material, so it is destroyed after the material it is bound to.
  std::unique_ptr<CTextureBitmap> bitmap(
      testing::NewBitmap("base", 4, 4, [](int32_t, int32_t) { return 0xFF808080u; }));
  auto textured = RampMaterial();
  textured->SetTextureName("base");
  textured->BindTexture(bitmap.get());
  // RampMaterial built its tables before there was a texture, so they are built again now that one
  // is bound.
  textured->BuildLightingTables();
  ASSERT_NE(textured->GetTexture(), nullptr);

  rasterizer.SetLightMapAxes({1, 0, 0}, {0, 1, 0});
  rasterizer.SetEyePosition({0, 0, 10});
  rasterizer.SetReflectionAxes({1, 0, 0}, {0, 1, 0});
  GroupBuilder b(textured.get(), kGroupLightMapped | kGroupReflection, 12);
  // Vertices 0 and 3 share a position and differ only in their normals, so a difference in their
  // reflection pairs comes from the normal alone.
  b.Vertex(0, 0, 0, {1, 0, 0}).Vertex(1, 0, 0).Vertex(0, 1, 0).Vertex(0, 0, 0);
  b.group.faces = {{0, 0, 0, 1, {0, 1, 2}}, {0, 0, 0, 1, {3, 1, 2}}};
  b.Tex(0.25f, 0.75f).Tex(1, 0).Tex(0, 1).Tex(0, 0);
  ASSERT_TRUE(ToScreen(b.group, identity));
  const uint32_t* v = rasterizer.OutputVertex(0);
  const float o = textured->GetHighlightOffset();
  EXPECT_FLOAT_EQ(WordToFloat(v[6]), o);  // light map: B·N = 0
  EXPECT_FLOAT_EQ(WordToFloat(v[7]), o + textured->GetHighlightSizeFactor());
  EXPECT_EQ(WordToFloat(v[8]), 0.25f);  // texture
  EXPECT_EQ(WordToFloat(v[9]), 0.75f);
  // Reflection: V = (0, 0, -1), H = N + V = (1, 0, -1).
  EXPECT_FLOAT_EQ(WordToFloat(v[10]), 0.875f);
  EXPECT_FLOAT_EQ(WordToFloat(v[11]), 0.5f);
  // Normal towards the eye: H = 0, the centre of the map.
  const uint32_t* centre = rasterizer.OutputVertex(3);
  EXPECT_FLOAT_EQ(WordToFloat(centre[10]), 0.5f);
  EXPECT_FLOAT_EQ(WordToFloat(centre[11]), 0.5f);

  // Flat colours of a group with a texture pair are the textured pair of colours.
  rasterizer.ReleaseScratchBuffers();
  GroupBuilder flat(textured.get(), kGroupFlatColours, 8);
  flat.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0).Face(0, 1, 2);
  flat.Tex(0, 0).Tex(1, 0).Tex(0, 1);
  ASSERT_TRUE(ToScreen(flat.group, identity));
  EXPECT_EQ(rasterizer.OutputVertex(0)[kVertexDiffuse], textured->GetPackedModulation());
  EXPECT_EQ(rasterizer.OutputVertex(0)[kVertexSpecular], textured->GetPackedBase());
}

// The light is normalised, taken into the corner's frame, and each component c is stored as 127·(1
// - c): tangent in the low byte, binormal in the next, normal in the third. A component of 1 gives
// 0, 0 gives 0x7F and -1 gives 0xFE. The top byte stays 0.
TEST_F(MeshPipelineTest, BumpColoursAreTheLightInEachCornersFrame) {
  // Face 1 has the identity frame at every corner; face 0 has frames rotated so that
  // the tangent is z, the binormal x and the normal y.
  GroupBuilder b(material.get(), kGroupLightMapped | kGroupDot3Requested, 10);
  b.Vertex(0, 0, 0).Vertex(1, 0, 0).Vertex(0, 1, 0).Face(0, 1, 2).Face(0, 1, 2);
  b.Tex(0, 0).Tex(1, 0).Tex(0, 1);
  // The nine values hold the x parts of tangent, binormal and normal, then their y parts, then
  // their z parts. Reading the second frame in columns gives tangent (0,0,1), binormal (1,0,0) and
  // normal (0,1,0).
  const CTangentFrame identity_frame{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const CTangentFrame rotated{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
  // There is one frame per face corner, so face f starts at entry 3·f and face 1 uses entries 3 to
  // 5.
  b.group.tangent_frames = {rotated,        rotated,        rotated,
                            identity_frame, identity_frame, identity_frame};
  b.group.tangent_frames.resize(9);
  // The distance is 0 and the eye is at z = 5, so the test value is -5. With face 0 gone, face 1
  // is the first visible face, which shows whether frames are looked up by face number or by
  // visible place.
  b.group.faces[0].nx = b.group.faces[0].ny = b.group.faces[0].nz = -1;  // hide face 0
  b.group.face_indices.assign(10, -1);
  rasterizer.CullFaces(b.group, 0, 0, 5);
  ASSERT_EQ(rasterizer.VisibleFaces(), 1);
  ASSERT_EQ(b.group.face_indices[0], 1);

  struct Case {
    CVector3 light;
    uint32_t colour;
  };
  const Case kCases[] = {
      {{0, 0, 10}, 0x00007F7F},  // along the normal: bytes 127·(1 - (0, 0, 1))
      {{3, 0, 0}, 0x007F7F00},   // along the tangent
      {{0, 0, -2}, 0x00FE7F7F},  // behind: 127·2 = 254
      {{0, 0, 0}, 0x007F7F7F},   // no light: a zero vector normalises to zero
  };
  for (const Case& c : kCases) {
    rasterizer.SetLight(c.light);
    // The result has three colours per visible face, in corner order.
    const std::vector<uint32_t> colours = rasterizer.ComputeBumpColours(b.group);
    ASSERT_EQ(colours.size(), 3u);
    EXPECT_EQ(colours[0], c.colour) << std::hex << colours[0];
    EXPECT_EQ(colours[2], c.colour);
  }
  // Face 0's rotated frame: the light along z is the frame's tangent.
  b.group.face_indices[0] = 0;
  rasterizer.SetLight({0, 0, 1});
  EXPECT_EQ(rasterizer.ComputeBumpColours(b.group)[1], 0x007F7F00u);
}

// The bump colour replaces the diffuse word and has 0 in its top byte, so the ramp's alpha would
// be lost. It moves to the top byte of the specular word, above the red, green and blue of the
// packed ambient colour.
TEST_F(MeshPipelineTest, Dot3PrimitiveKeepsDiffuseAlphaInSpecular) {
  device.dot3 = true;
  rasterizer.UseDevice(&device);
  rasterizer.SetLightMapAxes({1, 0, 0}, {0, 1, 0});
  GroupBuilder b(material.get(), kGroupLightMapped | kGroupDot3Requested, 10);
  b.Vertex(0, 0, -1).Vertex(1, 0, -1).Vertex(0, 1, -1).Face(0, 1, 2);
  b.Tex(0, 0).Tex(1, 0).Tex(0, 1);
  b.group.tangent_frames.assign(6, CTangentFrame{{1, 0, 0, 0, 1, 0, 0, 0, 1}});
  b.group.face_indices.assign(9, 0);
  ASSERT_TRUE(ToScreen(b.group, identity));
  EXPECT_FALSE(rasterizer.HoldsVertexBuffer());
  EXPECT_FALSE(rasterizer.UsesScreenBatch(b.group));
  ASSERT_TRUE(rasterizer.EmitPrimitives(b.group));
  ASSERT_EQ(opaque.Count(), 1u);
  const CPrimitive* p = opaque.First();
  // The normals point along the light, so the ramp is read at its last entry.
  const uint32_t diffuse = material->GetSecondTable()[255];
  // With an alpha of 0xFF the test could not tell a preserved alpha from a constant opaque one.
  ASSERT_NE(diffuse >> 24, 0xFFu);  // the half-transparent material's alpha
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p->Vertex(k)[kVertexSpecular],
              (diffuse & 0xFF000000u) | (material->GetPackedAmbient() & 0xFFFFFF));
    EXPECT_EQ(p->Vertex(k)[kVertexDiffuse], 0x00007F7Fu);
  }
}

// A batch needs an unclipped group, no blending, a device with batches and no dot3 lighting. Dot3
// lighting itself takes three things together: the request flag, a device that supports it and
// texture coordinates. The last two cases each remove one of these and get the batch back.
TEST_F(MeshPipelineTest, ScreenBatchOrPrimitives) {
  struct Case {
    const char* name;
    bool no_clip;
    uint32_t flags;
    bool batches;
    bool dot3_device;
    bool tex;
    bool batch;
  };
  const Case kCases[] = {
      {"inside, opaque", true, kGroupLit, true, true, false, true},
      {"crossing", false, kGroupLit, true, true, false, false},
      {"blended", true, kGroupLit | kGroupBlended, true, true, false, false},
      {"no batches", true, kGroupLit, false, true, false, false},
      {"dot3-lit", true, kGroupDot3Requested, true, true, true, false},
      {"dot3 on a device without it", true, kGroupDot3Requested, true, false, true, true},
      {"dot3 without texture coordinates", true, kGroupDot3Requested, true, true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    device.batches = c.batches;
    device.dot3 = c.dot3_device;
    rasterizer.Begin(&device, &opaque, &blended, c.no_clip);
    // The decision needs no geometry, so the group has no vertices or faces, and one coordinate
    // pair stands for having texture coordinates.
    GroupBuilder b(material.get(), c.flags, 6);
    if (c.tex) b.Tex(0, 0);
    EXPECT_EQ(rasterizer.UsesScreenBatch(b.group), c.batch);
  }
}

// Lent scratch buffers stay the device's: drawing a batch of them takes and drops no
// reference; a batch of one lent and one owned buffer holds a reference to each.
TEST_F(MeshPipelineTest, ScreenBatchLeavesLentBuffersTheirReferences) {
  const struct {
    const char* name;
    bool vertices, indices;
  } kCases[] = {
      {"both lent", true, true}, {"indices lent", false, true}, {"vertices lent", true, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BufferCounts lent_counts;
    PipelineDevice lender(&lent_counts);
    lender.SetParams({-100.0f, 160.0f, 100.0f, 120.0f, 0.5f, 0.75f, -0.01f});
    lender.lend_vertices = c.vertices;
    lender.lend_indices = c.indices;
    rasterizer.Begin(&lender, &opaque, &blended, true);
    // The second pass shows that a lent buffer is still usable after a batch has been drawn from
    // it and released.
    for (int frame = 0; frame < 2; ++frame) {
      GroupBuilder b(material.get(), kGroupLit, 6);
      b.Vertex(0, 0, -1).Vertex(1, 0, -1).Vertex(0, 1, -1).Vertex(1, 1, -1);
      b.Face(0, 1, 2).Face(1, 3, 2);
      ASSERT_TRUE(ToScreen(b.group, identity));
      ASSERT_TRUE(rasterizer.SubmitScreenBatch(b.group, rasterizer.VisibleFaces()));
      rasterizer.ReleaseScratchBuffers();
    }
    ASSERT_EQ(lender.batches_drawn.size(), 2u);
    EXPECT_EQ(lender.batches_drawn[1].indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    // Only the device's own references are left.
    EXPECT_EQ(lent_counts.alive, int{c.vertices} + int{c.indices});
    for (CDeviceBuffer* lent : {static_cast<CDeviceBuffer*>(lender.lent_vertices),
                                static_cast<CDeviceBuffer*>(lender.lent_indices)}) {
      // A buffer that was not lent has no entry with the lender.
      if (lent == nullptr) continue;
      // AddRef is called for the count it returns, and the Release after it restores that count
      // before the lender cleans up.
      EXPECT_EQ(lent->AddRef(), 1);
      lent->Release();
    }
  }
  // The last lender ended with its loop pass. Going back to the fixture's device keeps the
  // destructor's release from reaching a device that no longer exists.
  rasterizer.Begin(&device, &opaque, &blended, true);
}

TEST_F(MeshPipelineTest, ScreenBatchTakesTheScratchBuffers) {
  GroupBuilder b(material.get(), kGroupLit, 6);
  b.Vertex(0, 0, -1).Vertex(1, 0, -1).Vertex(0, 1, -1).Vertex(1, 1, -1);
  b.Face(0, 1, 2).Face(1, 3, 2);
  ASSERT_TRUE(ToScreen(b.group, identity));
  // Submitting uses up the scratch buffers: the rasterizer holds neither afterwards, without a
  // call to ReleaseScratchBuffers, and a further group has to start again at the face test.
  ASSERT_TRUE(rasterizer.SubmitScreenBatch(b.group, rasterizer.VisibleFaces()));
  EXPECT_FALSE(rasterizer.HoldsVertexBuffer());
  EXPECT_FALSE(rasterizer.HoldsIndexBuffer());
  EXPECT_EQ(counts.alive, 0);  // drawn at once and released
  ASSERT_EQ(device.batches_drawn.size(), 1u);
  const PipelineDevice::Batch& batch = device.batches_drawn[0];
  EXPECT_EQ(batch.state, &b.group.render_state);
  EXPECT_EQ(batch.vertex_count, 4);
  EXPECT_EQ(batch.triangle_count, 2);
  EXPECT_EQ(batch.indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
  // Vertex 3 starts at word 18. Its x is 1 and z is -1, so 1/z = -1 and the screen x is 100 + 160
  // = 260.
  EXPECT_FLOAT_EQ(WordToFloat(batch.words[6 * 3 + kVertexX]), -100.0f * -1.0f + 160.0f);
  // A batch goes to the device directly and adds no records to the command buffer.
  EXPECT_TRUE(opaque.IsEmpty());
}

TEST_F(MeshPipelineTest, BlendedGroupInsideGoesToBlendedBufferUnclipped) {
  GroupBuilder b(material.get(), kGroupLit | kGroupBlended, 6);
  b.Vertex(0, 0, -1).Vertex(0.5f, 0, -1).Vertex(0, 0.5f, -1).Face(0, 1, 2);
  ASSERT_TRUE(ToScreen(b.group, identity));
  ASSERT_TRUE(rasterizer.EmitPrimitives(b.group));
  EXPECT_TRUE(opaque.IsEmpty());
  ASSERT_EQ(blended.Count(), 1u);
  const CPrimitive* p = blended.First();
  // The record points at the state inside the group, so the group has to live until the record has
  // been used.
  EXPECT_EQ(p->state, &b.group.render_state);
  // Copied as the screen transform left them.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::vector<uint32_t>(p->Vertex(k), p->Vertex(k) + 6),
              std::vector<uint32_t>(rasterizer.OutputVertex(k), rasterizer.OutputVertex(k) + 6));
  }
}

// Clipping works on camera-space positions, and the projection follows in EmitPrimitives. At z =
// -0.5 the right plane lies at x = 0.5, so face 1 loses the corner at x = 2 and keeps two; the two
// cut points make it four-sided, which takes two triangles. With face 0 that gives three records.
TEST_F(MeshPipelineTest, CrossingFacesAreClippedThenProjected) {
  rasterizer.Begin(&device, &opaque, &blended, false);
  GroupBuilder b(material.get(), kGroupLit, 6);
  // Face 0 inside; face 1 crosses the right plane (x = -z); face 2 lies beyond the far plane.
  b.Vertex(0, 0, -0.5f).Vertex(0.2f, 0, -0.5f).Vertex(0, 0.2f, -0.5f);
  b.Vertex(0, 0, -0.5f).Vertex(2.0f, 0, -0.5f).Vertex(0, 0.2f, -0.5f);
  b.Vertex(0, 0, -3).Vertex(1, 0, -3).Vertex(0, 1, -3);
  b.Face(0, 1, 2).Face(3, 4, 5).Face(6, 7, 8);
  rasterizer.CullFaces(b.group, 0, 0, 5);
  ASSERT_EQ(rasterizer.VisibleFaces(), 3);
  rasterizer.SetWordsPerVertex(6);
  ASSERT_EQ(rasterizer.TransformToClipSpace(b.group, identity, -0.01f), 0);
  ASSERT_TRUE(rasterizer.EmitPrimitives(b.group));
  // Face 0 as it was, face 1 as a quadrilateral (its record and one fan record), face 2
  // unlinked.
  ASSERT_EQ(opaque.Count(), 3u);
  const CProjectionParams& p = device.GetProjectionParams();
  const CPrimitive* first = opaque.First();
  // 1/z is -2, so x = 0.2 · -2 · -100 + 160 = 200, the depth is -0.5 · 0.5 + 0.75 = 0.5 and rhw is
  // -1/z = 2.
  EXPECT_FLOAT_EQ(first->GetFloat(1, kVertexX), 0.2f * (1.0f / -0.5f) * p.x_scale + p.x_offset);
  EXPECT_FLOAT_EQ(first->GetFloat(1, kVertexZ), -0.5f * p.z_scale + p.z_offset);
  EXPECT_FLOAT_EQ(first->GetFloat(1, kVertexRhw), 2.0f);
  for (const CPrimitive* r = opaque.First(); r != opaque.End(); r = r->next) {
    for (int k = 0; k < 3; ++k) {
      // Every vertex projected between the centre and the right plane (x = -z).
      EXPECT_GE(r->GetFloat(k, kVertexX), p.x_offset - 1e-3f);
      // The x scale is negative, so the right plane falls at 160 + 100 = 260. The small tolerance
      // allows for rounding at the cut points.
      EXPECT_LE(r->GetFloat(k, kVertexX), p.x_offset - p.x_scale + 1e-3f);
      // All surviving vertices lie at z = -0.5, and the cut points between them must keep that
      // depth and so the same rhw.
      EXPECT_FLOAT_EQ(r->GetFloat(k, kVertexRhw), 2.0f);
    }
  }
}

}  // namespace
}  // namespace plenar
