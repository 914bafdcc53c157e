#include "player/device/polygon_clipper.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "player/device/fake_render_device.h"

namespace plenar {
namespace {

// Layout of the test vertices: the six fixed words and two coordinate pairs.
constexpr int kWords = 10;

struct Vertex {
  double x, y, z;
  double colour[2][4] = {};  // diffuse and specular, channels blue to alpha
  double uv[4] = {};
};

uint32_t PackColour(const double c[4]) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(c[i]) << (8 * i);
  return word;
}

class ClipperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.Init();
    // Screen x = x / z and depth = z, so camera space comes back as x = screen x * depth.
    device.SetParams({1, 0, 1, 0, 1, 0, -0.05f});
    state = buffer.AllocRenderState();
    state->words_per_vertex = kWords;
    state->first_attribute = kFirstAttributeWord;
    state->colour_count = kColourWordCount;
  }

  CPrimitive* AddTriangle(const std::array<Vertex, 3>& v) {
    CPrimitive* p = buffer.NewPrimitives(1);
    p->state = state;
    p->vertices = buffer.AllocWords(3 * kWords);
    for (int k = 0; k < 3; ++k) {
      uint32_t* w = p->Vertex(k);
      w[kVertexX] = FloatToWord(static_cast<float>(v[k].x));
      w[kVertexY] = FloatToWord(static_cast<float>(v[k].y));
      w[kVertexZ] = FloatToWord(static_cast<float>(v[k].z));
      w[kVertexRhw] = 0;
      w[kVertexDiffuse] = PackColour(v[k].colour[0]);
      w[kVertexSpecular] = PackColour(v[k].colour[1]);
      for (int a = 0; a < 4; ++a) w[6 + a] = FloatToWord(static_cast<float>(v[k].uv[a]));
    }
    buffer.Submit(p);
    return p;
  }

  uint8_t Code(const Vertex& v) const {
    return CPolygonClipper::ComputeOutcode(static_cast<float>(v.x), static_cast<float>(v.y),
                                           static_cast<float>(v.z), near_limit());
  }
  float near_limit() const { return device.GetNearLimit(); }

  // The visible polygon the clipper left: the record's camera-space vertices, then the
  // last vertex of every fan record after it, unprojected.
  std::vector<Vertex> Result(const CPrimitive* record) const {
    std::vector<Vertex> out;
    const auto read = [&](const uint32_t* w, bool projected) {
      Vertex v{};
      v.z = WordToFloat(w[kVertexZ]);
      v.x = WordToFloat(w[kVertexX]) * (projected ? v.z : 1.0);
      v.y = WordToFloat(w[kVertexY]) * (projected ? v.z : 1.0);
      for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) v.colour[c][i] = (w[kVertexDiffuse + c] >> (8 * i)) & 0xFF;
      }
      for (int a = 0; a < 4; ++a) v.uv[a] = WordToFloat(w[6 + a]);
      out.push_back(v);
    };
    for (int k = 0; k < 3; ++k) read(record->Vertex(k), false);
    for (const CPrimitive* p = record->next; p != buffer.End(); p = p->next) {
      EXPECT_EQ(p->state, state);
      read(p->Vertex(2), true);
      EXPECT_FLOAT_EQ(WordToFloat(p->Vertex(2)[kVertexRhw]),
                      std::fabs(1.0f / WordToFloat(p->Vertex(2)[kVertexZ])));
    }
    return out;
  }

  testing::BufferCounts counts;
  testing::FakeRenderDevice device{&counts};
  CCommandBuffer buffer;
  CRenderState* state = nullptr;
};

// Sutherland-Hodgman in double precision, one plane at a time, each plane given by a
// signed distance that is non-negative inside.
std::vector<Vertex> ReferenceClip(std::vector<Vertex> polygon, double near_limit) {
  using Distance = double (*)(const Vertex&, double);
  const Distance kPlanes[] = {
      [](const Vertex& v, double n) { return n - v.z; },   // near
      [](const Vertex& v, double) { return v.z + 1; },     // far
      [](const Vertex& v, double) { return v.y - v.z; },   // below
      [](const Vertex& v, double) { return -v.z - v.y; },  // above
      [](const Vertex& v, double) { return v.x - v.z; },   // left
      [](const Vertex& v, double) { return -v.z - v.x; },  // right
  };
  for (Distance distance : kPlanes) {
    std::vector<Vertex> out;
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Vertex& p = polygon[(i + polygon.size() - 1) % polygon.size()];
      const Vertex& c = polygon[i];
      const double dp = distance(p, near_limit), dc = distance(c, near_limit);
      if ((dp >= 0) != (dc >= 0)) {
        const double t = dp / (dp - dc);
        Vertex v;
        v.x = p.x + t * (c.x - p.x);
        v.y = p.y + t * (c.y - p.y);
        v.z = p.z + t * (c.z - p.z);
        for (int k = 0; k < 2; ++k) {
          for (int ch = 0; ch < 4; ++ch) {
            v.colour[k][ch] = p.colour[k][ch] + t * (c.colour[k][ch] - p.colour[k][ch]);
          }
        }
        for (int a = 0; a < 4; ++a) v.uv[a] = p.uv[a] + t * (c.uv[a] - p.uv[a]);
        out.push_back(v);
      }
      if (dc >= 0) out.push_back(c);
    }
    polygon = out;
    if (polygon.size() < 3) return {};
  }
  return polygon;
}

bool Close(const Vertex& a, const Vertex& b) {
  const double kPosition = 2e-4;
  if (std::fabs(a.x - b.x) > kPosition || std::fabs(a.y - b.y) > kPosition ||
      std::fabs(a.z - b.z) > kPosition) {
    return false;
  }
  for (int k = 0; k < 2; ++k) {
    for (int ch = 0; ch < 4; ++ch) {
      // Each clip step truncates the blended channels once.
      if (std::fabs(a.colour[k][ch] - b.colour[k][ch]) > 4) return false;
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(a.uv[i] - b.uv[i]) > 1e-3) return false;
  }
  return true;
}

// Whether the polygons agree up to where the cycle starts.
bool SamePolygon(const std::vector<Vertex>& a, const std::vector<Vertex>& b) {
  if (a.size() != b.size()) return false;
  for (size_t shift = 0; shift < a.size(); ++shift) {
    bool all = true;
    for (size_t i = 0; i < a.size() && all; ++i) all = Close(a[i], b[(i + shift) % b.size()]);
    if (all) return true;
  }
  return false;
}

// A reference polygon with two vertices almost on top of each other (a corner cut by a
// plane through it) may come out with one vertex more or less in single precision.
bool NearlyDegenerate(const std::vector<Vertex>& polygon) {
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Vertex& a = polygon[i];
    const Vertex& b = polygon[(i + 1) % polygon.size()];
    if (std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-3) return true;
  }
  return false;
}

TEST_F(ClipperTest, RandomTrianglesMatchDoublePrecisionClipping) {
  std::mt19937 rng(104);
  std::uniform_real_distribution<double> xy(-1.6, 1.6), z(-1.5, 0.3), unit(0, 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int clipped = 0, rejected = 0, skipped = 0;
  constexpr int kTriangles = 20000;
  for (int n = 0; n < kTriangles; ++n) {
    std::array<Vertex, 3> v;
    for (Vertex& vertex : v) {
      vertex.x = static_cast<float>(xy(rng));
      vertex.y = static_cast<float>(xy(rng));
      vertex.z = static_cast<float>(z(rng));
      for (auto& colour : vertex.colour) {
        for (double& channel : colour) channel = byte(rng);
      }
      for (double& a : vertex.uv) a = static_cast<float>(unit(rng));
    }
    buffer.Reset();
    state = buffer.AllocRenderState();
    state->words_per_vertex = kWords;
    state->first_attribute = kFirstAttributeWord;
    CPrimitive* record = AddTriangle(v);
    const uint8_t codes[3] = {Code(v[0]), Code(v[1]), Code(v[2])};
    device.GetClipper()->ClipTriangle(record, codes, &buffer);

    const std::vector<Vertex> expected =
        ReferenceClip({v[0], v[1], v[2]}, static_cast<double>(near_limit()));
    const bool linked = buffer.First() == record;
    if (!linked) {
      EXPECT_TRUE(buffer.IsEmpty());
      ++rejected;
      if (!expected.empty() && !NearlyDegenerate(expected)) {
        ADD_FAILURE() << "triangle " << n << " rejected, reference keeps " << expected.size();
      }
      continue;
    }
    ++clipped;
    const std::vector<Vertex> got = Result(record);
    if (!SamePolygon(got, expected)) {
      if (NearlyDegenerate(expected) || NearlyDegenerate(got)) {
        ++skipped;
        continue;
      }
      ADD_FAILURE() << "triangle " << n << ": " << got.size() << " vertices, reference "
                    << expected.size();
    }
  }
  EXPECT_GT(clipped, kTriangles / 4);
  EXPECT_GT(rejected, kTriangles / 10);
  EXPECT_LT(skipped, kTriangles / 100);
}

Vertex At(double x, double y, double z, uint32_t diffuse = 0) {
  Vertex v{};
  v.x = x;
  v.y = y;
  v.z = z;
  for (int ch = 0; ch < 4; ++ch) v.colour[0][ch] = (diffuse >> (8 * ch)) & 0xFF;
  return v;
}

// Two triangles share an edge that leaves the volume and walk it in opposite directions:
// (A, B, C) and (B, A, D), A inside, B beyond the near or a side plane. Each keeps the
// edge's crossing as the second corner of its record, and the two crossings must be the
// same to the bit, else a crack opens between the faces along the clipped edge.
TEST_F(ClipperTest, SharedEdgesCrossAtTheSamePointBothWays) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto inside = [&] {
    return Vertex{0.1 * unit(random), 0.1 * unit(random), -0.5 + 0.2 * unit(random)};
  };
  for (int i = 0; i < 500; ++i) {
    Vertex a = inside(), c = inside(), d = inside();
    Vertex b = inside();
    if (i % 2 == 0) {
      // Beyond the near plane at -0.05, within the side planes.
      b = {0.005 * unit(random), 0.005 * unit(random), -0.03 + 0.02 * unit(random)};
    } else {
      b.x = 2.0 + unit(random);  // right of the volume
    }
    ASSERT_EQ(Code(a), kOutInside);
    ASSERT_NE(Code(b) & (kOutNear | kOutRight), 0);
    const auto crossing = [&](const std::array<Vertex, 3>& t) {
      buffer.Reset();
      state = buffer.AllocRenderState();
      state->words_per_vertex = kWords;
      state->first_attribute = kFirstAttributeWord;
      CPrimitive* record = AddTriangle(t);
      const uint8_t codes[3] = {Code(t[0]), Code(t[1]), Code(t[2])};
      device.GetClipper()->ClipTriangle(record, codes, &buffer);
      const std::array<uint32_t, 3> words = {
          record->Vertex(1)[kVertexX], record->Vertex(1)[kVertexY], record->Vertex(1)[kVertexZ]};
      return words;
    };
    const std::array<uint32_t, 3> first = crossing({a, b, c});
    EXPECT_EQ(first, crossing({b, a, d})) << "pair " << i;
  }
}

TEST_F(ClipperTest, InsideTriangleIsLeftAsItIs) {
  CPrimitive* record = AddTriangle({At(0, 0, -0.5), At(0.1, 0, -0.5), At(0, 0.1, -0.5)});
  const std::vector<uint32_t> before(record->vertices, record->vertices + 3 * kWords);
  const uint8_t codes[3] = {kOutInside, kOutInside, kOutInside};
  EXPECT_EQ(device.GetClipper()->ClipTriangle(record, codes, &buffer), record);
  EXPECT_EQ(std::vector<uint32_t>(record->vertices, record->vertices + 3 * kWords), before);
  EXPECT_EQ(buffer.Count(), 1u);
}

TEST_F(ClipperTest, OneSidePlaneMakesAQuadrilateralOfTwoRecords) {
  CPrimitive* record = AddTriangle(
      {At(0, 0, -0.5, 0x00000000), At(1.5, 0, -0.5, 0xFFFFFFFF), At(0, 0.2, -0.5, 0x80808080)});
  // A triangle submitted later stays in front of the fan's new record.
  CPrimitive* later = AddTriangle({At(0, 0, -0.5), At(0.1, 0, -0.5), At(0, 0.1, -0.5)});
  const uint8_t codes[3] = {kOutInside, kOutRight, kOutInside};
  device.GetClipper()->ClipTriangle(record, codes, &buffer);
  ASSERT_EQ(buffer.Count(), 3u);
  EXPECT_EQ(buffer.First(), record);
  EXPECT_EQ(record->next, later);
  const CPrimitive* fan = later->next;
  // The polygon: v0, v0-v1 on x = -z, v1-v2 on x = -z, v2. The record keeps the first
  // three; the new record holds 0, 2, 3, projected.
  EXPECT_EQ(record->GetFloat(0, kVertexX), 0.0f);
  EXPECT_NEAR(record->GetFloat(1, kVertexX), 0.5, 1e-6);
  EXPECT_NEAR(record->GetFloat(2, kVertexX), 0.5, 1e-6);
  EXPECT_NEAR(record->GetFloat(2, kVertexY), 0.2 * (1 - 0.5 / 1.5), 1e-6);
  EXPECT_NEAR(fan->GetFloat(1, kVertexX) * fan->GetFloat(1, kVertexZ), 0.5, 1e-6);
  EXPECT_EQ(fan->GetFloat(2, kVertexX) * fan->GetFloat(2, kVertexZ), 0.0f);
  EXPECT_NEAR(fan->GetFloat(2, kVertexY) * fan->GetFloat(2, kVertexZ), 0.2, 1e-6);
  EXPECT_EQ(fan->GetFloat(2, kVertexRhw), 2.0f);
  // Colours blend per channel with k = trunc(256 t), t = 1/3 plus the nudge: k = 85.
  const uint32_t blended = record->Vertex(1)[kVertexDiffuse];
  EXPECT_EQ(blended & 0xFF, (255u * 85) >> 8);
  EXPECT_EQ(blended >> 24, ((0xFFFFFFu * 85) >> 24) & 0xFF);
}

TEST_F(ClipperTest, NothingLeftUnlinksTheRecord) {
  struct Case {
    const char* name;
    std::array<Vertex, 3> v;
  };
  const Case kCases[] = {
      // Beyond the far plane, with mixed side codes.
      {"far", {At(-3, 0, -2), At(3, 0, -2), At(0, 3, -2.5)}},
      // Behind the camera.
      {"near", {At(0, 0, 0.5), At(0.1, 0, 0.5), At(0, 0.1, 0.2)}},
      // Beyond the left plane, at different depths.
      {"left", {At(-1, 0, -0.5), At(-0.9, 0.1, -0.7), At(-2, 0, -0.9)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    buffer.Reset();
    state = buffer.AllocRenderState();
    state->words_per_vertex = kWords;
    CPrimitive* before = AddTriangle({At(0, 0, -0.5), At(0.1, 0, -0.5), At(0, 0.1, -0.5)});
    CPrimitive* record = AddTriangle(c.v);
    const uint8_t codes[3] = {Code(c.v[0]), Code(c.v[1]), Code(c.v[2])};
    EXPECT_EQ(device.GetClipper()->ClipTriangle(record, codes, &buffer), record);
    EXPECT_EQ(buffer.Count(), 1u);
    EXPECT_EQ(before->next, buffer.End());
  }
}

TEST_F(ClipperTest, NearLimitIsTheLastProjectionsOrTheInitialOne) {
  CPolygonClipper fresh;
  EXPECT_EQ(fresh.GetNearLimit(), kInitialNearLimit);
  EXPECT_EQ(CPolygonClipper::ComputeOutcode(0, 0, -0.0005f, fresh.GetNearLimit()), kOutNear);
  EXPECT_EQ(CPolygonClipper::ComputeOutcode(0, 0, -0.0005f, -0.0001f), kOutInside);
  EXPECT_EQ(device.GetClipper()->GetNearLimit(), -0.05f);
  // Outcodes: sides by magnitude, depth exclusive.
  EXPECT_EQ(CPolygonClipper::ComputeOutcode(-2, 3, -1, -0.05f), kOutLeft | kOutAbove);
  EXPECT_EQ(CPolygonClipper::ComputeOutcode(2, -3, -4, -0.05f), kOutFar);
  EXPECT_EQ(CPolygonClipper::ComputeOutcode(0.5f, -3, -0.5f, -0.05f), kOutBelow);
}

}  // namespace
}  // namespace plenar
