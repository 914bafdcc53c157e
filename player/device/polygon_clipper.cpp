/*
 * Cuts camera-space triangles against the view volume and turns what is left into a fan of
 * triangles. Outcodes tell which planes each vertex is beyond; ClipTriangle passes triangles with
 * plane bits to ClipPolygon, which works through near/far, then y, then x, alternating between two
 * vertex areas. WriteFan puts the result back into the primitive and submits further records for
 * the rest. The areas belong to the clipper, so it handles one triangle at a time. The outcodes
 * must come from the same near limit as near_limit_, or the cuts miss the edges.
 */
#include "player/device/polygon_clipper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "player/device/render_device.h"

namespace plenar {
namespace {

// The side planes' parameters are moved by this much towards the inside end, so that the
// new point lands inside the plane rather than on it.
constexpr float kSideNudge = 1.1920929e-07f;

// With the sign bit cleared, float patterns compare as unsigned integers in the order of their
// magnitudes.
uint32_t Magnitude(float value) { return FloatToWord(value) & 0x7FFFFFFF; }

// Codes of the x and y planes only (64 when the point is inside both pairs).
uint8_t SideCode(float x, float y, float z) {
  const uint32_t mz = Magnitude(z);
  uint8_t code = 0;
  // A point exactly on a plane is inside: with z = -2, x = -3 gives kOutLeft and x = -2 gives no
  // bit.
  if (Magnitude(x) > mz) code |= x < 0 ? kOutLeft : kOutRight;
  if (Magnitude(y) > mz) code |= y < 0 ? kOutBelow : kOutAbove;
  return code ? code : kOutInside;
}

// Serves points just cut at a y plane: z and y are settled by then, and only the x pass is still
// to come.
uint8_t XCode(float x, float z) {
  if (Magnitude(x) > Magnitude(z)) return x < 0 ? kOutLeft : kOutRight;
  return kOutInside;
}

// trunc(256 * t) for the colour blend, with t outside [0, 1] (a nudged parameter, or a
// NaN from degenerate input) held to the ends.
int BlendWeight(float t) {
  // The negated test catches NaN as well, which must not reach the integer cast.
  if (!(t > 0)) return 0;
  if (t >= 1) return 256;
  return static_cast<int>(256 * t);
}

// Mixes each channel with weights 256 - k and k; for k = 64, 200 and 100 give (200 * 192 + 100 *
// 64) >> 8 = 175.
uint32_t BlendColour(uint32_t p, uint32_t c, int k) {
  const uint32_t kp = static_cast<uint32_t>(256 - k);
  const uint32_t kc = static_cast<uint32_t>(k);
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t channel = (((p >> shift) & 0xFF) * kp + ((c >> shift) & 0xFF) * kc) >> 8;
    out |= (channel & 0xFF) << shift;
  }
  // Shifting down first makes room for the weights, which add up to 256, so the sum fits 32 bits
  // with alpha back in the top byte.
  const uint32_t alpha = (p >> 8) * kp + (c >> 8) * kc;
  return out | (alpha & 0xFF000000u);
}

const CProjectionParams kNoProjection{};

}  // namespace

uint8_t CPolygonClipper::ComputeOutcode(float x, float y, float z, float near_limit) {
  uint8_t code = SideCode(x, y, z);
  // A point behind the camera can lack side bits, since SideCode compares with the magnitude of z;
  // the near bit still marks it.
  if (z > near_limit) {
    code = static_cast<uint8_t>((code & ~kOutInside) | kOutNear);
  } else if (z < -1.0f) {
    code = static_cast<uint8_t>((code & ~kOutInside) | kOutFar);
  }
  return code;
}

CPrimitive* CPolygonClipper::ClipTriangle(CPrimitive* primitive, const uint8_t outcodes[3],
                                          CCommandBuffer* buffer) {
  const uint8_t code_union = outcodes[0] | outcodes[1] | outcodes[2];
  if ((code_union & kOutPlanes) == 0) return primitive;
  // An unlinked primitive keeps its own links and is still returned.
  if (!ClipPolygon(primitive, outcodes, code_union, buffer)) primitive->Unlink();
  return primitive;
}

bool CPolygonClipper::EmitCopy(const uint32_t* v, uint8_t code, const Layout& layout, int out) {
  int& n = count_[out];
  if (n >= kMaxPolygonVertices) return false;
  std::memcpy(&words_[out][n * layout.words], v, layout.words * sizeof(uint32_t));
  codes_[out][n++] = code;
  return true;
}

bool CPolygonClipper::EmitIntersection(const uint32_t* p, const uint32_t* c, uint8_t bit,
                                       const Layout& layout, int out) {
  int& n = count_[out];
  if (n >= kMaxPolygonVertices) return false;
  // Two faces that share an edge walk it in opposite directions. Computed from the ends
  // in one fixed order, the point where the edge leaves the volume is the same to the
  // bit for both, so no crack opens between them along a clipped edge.
  if (std::lexicographical_compare(c + kVertexX, c + kVertexZ + 1, p + kVertexX,
                                   p + kVertexZ + 1)) {
    // From here p may be either end of the edge, so the side planes below work out again which end
    // is outside.
    std::swap(p, c);
  }
  const float xp = WordToFloat(p[kVertexX]), yp = WordToFloat(p[kVertexY]);
  const float zp = WordToFloat(p[kVertexZ]);
  const float xc = WordToFloat(c[kVertexX]), yc = WordToFloat(c[kVertexY]);
  const float zc = WordToFloat(c[kVertexZ]);
  float t = 0;
  switch (bit) {
    case kOutNear:
      t = (near_limit_ - zp) / (zc - zp);
      break;
    case kOutFar:
      t = (-1.0f - zp) / (zc - zp);
      break;
    case kOutBelow:
      // Solves y = z along the edge; the other side planes follow the same pattern. For kOutLeft
      // with p = (1, 0, -2) and c = (-3, 0, -2), t = 3 / 4 and x = 1 - 0.75 * 4 = -2, which equals
      // z.
      t = (yp - zp) / ((zc - zp) - (yc - yp));
      // If p is the outside end, inside lies towards c and t grows; otherwise it shrinks.
      t = zp >= yp ? t + kSideNudge : t - kSideNudge;
      break;
    case kOutAbove:
      t = (zp + yp) / (-(zc - zp) - (yc - yp));
      t = yp >= -zp ? t + kSideNudge : t - kSideNudge;
      break;
    case kOutLeft:
      t = (xp - zp) / ((zc - zp) - (xc - xp));
      t = zp >= xp ? t + kSideNudge : t - kSideNudge;
      break;
    default:  // kOutRight
      t = (zp + xp) / (-(zc - zp) - (xc - xp));
      t = xp >= -zp ? t + kSideNudge : t - kSideNudge;
      break;
  }
  uint32_t* v = &words_[out][n * layout.words];
  const float x = xp + t * (xc - xp);
  const float y = yp + t * (yc - yp);
  float z = zp + t * (zc - zp);
  uint8_t code = kOutInside;
  if (bit == kOutNear || bit == kOutFar) {
    // Set exactly, because the interpolated z may be off by rounding. The side codes are then
    // taken at this depth for the passes to come.
    z = bit == kOutNear ? near_limit_ : -1.0f;
    code = SideCode(x, y, z);
  } else if (bit == kOutBelow || bit == kOutAbove) {
    code = XCode(x, z);
  }
  v[kVertexX] = FloatToWord(x);
  v[kVertexY] = FloatToWord(y);
  v[kVertexZ] = FloatToWord(z);
  v[kVertexRhw] = 0;  // filled by the projection
  const int k = BlendWeight(t);
  for (int w = 4; w < layout.first_attribute; ++w) v[w] = BlendColour(p[w], c[w], k);
  for (int w = layout.first_attribute; w < layout.words; ++w) {
    const float a = WordToFloat(p[w]);
    v[w] = FloatToWord(a + t * (WordToFloat(c[w]) - a));
  }
  codes_[out][n++] = code;
  return true;
}

bool CPolygonClipper::ClipPolygon(CPrimitive* primitive, const uint8_t outcodes[3],
                                  uint8_t code_union, CCommandBuffer* buffer) {
  const CRenderState* state = primitive->state;
  if (!state || state->words_per_vertex < 4 || state->words_per_vertex > kMaxWordsPerVertex) {
    return true;  // a layout no producer makes: left as it is
  }
  // Words from 4 up to first_attribute are blended as colours and the rest as floats; the clamps
  // keep both ranges within the vertex.
  Layout layout{state->words_per_vertex, state->first_attribute};
  if (layout.first_attribute < 4) layout.first_attribute = 4;
  if (layout.first_attribute > layout.words) layout.first_attribute = layout.words;

  int area = 0;
  count_[0] = 3;
  std::memcpy(words_[0], primitive->vertices, 3 * layout.words * sizeof(uint32_t));
  for (int i = 0; i < 3; ++i) codes_[0][i] = outcodes[i];

  static constexpr uint8_t kPairs[3][2] = {
      {kOutNear, kOutFar}, {kOutBelow, kOutAbove}, {kOutLeft, kOutRight}};
  for (const auto& pair : kPairs) {
    const uint8_t mask = pair[0] | pair[1];
    if ((code_union & mask) == 0) continue;
    const int in = area;
    const int out = 1 - area;
    const int n = count_[in];
    count_[out] = 0;
    for (int i = 0; i < n; ++i) {
      const int prev = i == 0 ? n - 1 : i - 1;
      const uint32_t* p = &words_[in][prev * layout.words];
      const uint32_t* c = &words_[in][i * layout.words];
      const uint8_t cp = codes_[in][prev] & mask;
      const uint8_t cc = codes_[in][i] & mask;
      // Otherwise an edge adds up to two points, the entry before the exit or the kept vertex,
      // which preserves the winding. With only vertex 0 outside, the three edges add 1, 2 and 1
      // points, making a quad.
      if (cp & cc) continue;  // both beyond the same plane
      if (cp) EmitIntersection(p, c, cp, layout, out);
      if (cc) {
        EmitIntersection(p, c, cc, layout, out);
      } else {
        EmitCopy(c, codes_[in][i], layout, out);
      }
    }
    area = out;
    if (count_[area] < 3) return false;
    // Cut points can gain bits that neither end had: an edge from (0.5, 0, 0.5) to (0.5, 0, -1)
    // has no side bits, but cut at z = -0.1 its new point is beyond the right plane.
    code_union = 0;
    for (int i = 0; i < count_[area]; ++i) code_union |= codes_[area][i];
  }
  WriteFan(primitive, area, buffer, layout);
  return true;
}

void CPolygonClipper::WriteFan(CPrimitive* primitive, int area, CCommandBuffer* buffer,
                               const Layout& layout) {
  const size_t vertex_bytes = layout.words * sizeof(uint32_t);
  const uint32_t* polygon = words_[area];
  // This first triangle stays in camera space; only the extra ones are projected here.
  std::memcpy(primitive->vertices, polygon, 3 * vertex_bytes);
  const CProjectionParams& projection = device_ ? device_->GetProjectionParams() : kNoProjection;
  // Five vertices give (0, 1, 2) above, then (0, 2, 3) and (0, 3, 4). Without a buffer only the
  // first triangle remains.
  for (int k = 3; k < count_[area] && buffer; ++k) {
    CPrimitive* record = buffer->NewPrimitives(1);
    uint32_t* words = record ? buffer->AllocWords(3 * layout.words) : nullptr;
    // When memory runs out, the triangles written so far stay and the rest of the fan is dropped.
    if (!words) return;
    // The state is shared, not copied, so it must live as long as the new record is in use.
    record->state = primitive->state;
    record->vertices = words;
    const int corners[3] = {0, k - 1, k};
    for (int j = 0; j < 3; ++j) {
      uint32_t* v = words + j * layout.words;
      std::memcpy(v, polygon + corners[j] * layout.words, vertex_bytes);
      ProjectVertex(v, projection);
    }
    buffer->Submit(record);
  }
}

}  // namespace plenar
