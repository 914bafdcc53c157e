// Drawing of line-segment nodes and the box edges they show.
#include <algorithm>
#include <cmath>
#include <memory>

#include "player/device/command_buffer.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_device.h"
#include "player/scene/bounding_box.h"
#include "player/scene/scene_nodes.h"

namespace plenar {
namespace {

// The point of the line through from and to whose z is z.
CVector3 AtDepth(const CVector3& from, const CVector3& to, float z) {
  // The factor is 0 at to and 1 at from: with from.z = -3 and to.z = -0.5, depth -1 gives 0.2. The
  // two depths must differ, which holds for the callers here because they cut only when one end is
  // beyond the plane and the other is not.
  CVector3 p = to + ((z - to.z) / (from.z - to.z)) * (from - to);
  // Set outright, so that rounding cannot leave the point just past the plane and earn it an
  // outcode.
  p.z = z;
  return p;
}

// The side planes are |x| = |z| and |y| = |z|, so (2, 0, -0.5) gives kOutRight. A point past none
// of the planes gets kOutInside.
uint8_t SegmentOutcode(const CVector3& c, float near_limit) {
  uint8_t code = 0;
  if (std::fabs(c.x) > std::fabs(c.z)) code |= c.x < 0 ? kOutLeft : kOutRight;
  if (std::fabs(c.y) > std::fabs(c.z)) code |= c.y < 0 ? kOutBelow : kOutAbove;
  if (c.z > near_limit) code |= kOutNear;
  if (c.z < -1.0f) code |= kOutFar;
  return code ? code : kOutInside;
}

}  // namespace

void CBoundingBox::AppendEdges(CLineSegmentNode* node) const {
  // Each pair differs in one bit of the corner index, four pairs to a bit, so every edge comes
  // once.
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {5, 4}, {4, 6},
                                        {6, 7}, {7, 5}, {4, 0}, {2, 6}, {1, 5}, {7, 3}};
  for (const auto& edge : kEdges) {
    node->AddSegment(std::make_unique<CLineSegment>(world_corners[edge[0]], world_corners[edge[1]],
                                                    0xFFFFFFFFu, 1.0f));
  }
}

// Returns false only for a hidden node; an empty frame, a null buffer or a failed allocation still
// gives true.
bool CLineSegmentNode::Render(CRenderDevice* device, CCommandBuffer* opaque,
                              CCommandBuffer* overlay, const CMatrix4x4& view) {
  if (IsHidden()) return false;
  const float w = static_cast<float>(device->GetFrameWidth());
  const float h = static_cast<float>(device->GetFrameHeight());
  if (!(w > 0 && h > 0)) return true;
  CMatrix4x4 m;
  view.Multiply(&m, GetWorldTransform());
  const float near_limit = device->GetNearLimit();
  const CProjectionParams& proj = device->GetProjectionParams();
  CPolygonClipper* clipper = device->GetClipper();

  for (const CLineSegment* s = segments_; s; s = s->next) {
    CVector3 a = TransformPoint(m, s->start);
    CVector3 b = TransformPoint(m, s->end);
    if (b.z < a.z) std::swap(a, b);
    // a is the deeper end: clipped to the far plane z = -1, b to the near limit.
    if (a.z < -1.0f && b.z < -1.0f) continue;
    if (a.z < -1.0f) a = AtDepth(a, b, -1.0f);
    if (a.z > near_limit && b.z > near_limit) continue;
    // Both ends now lie at or below the near limit, which has to be negative for the divisions by
    // z below.
    if (b.z > near_limit) b = AtDepth(b, a, near_limit);

    const uint32_t alpha = s->colour >> 24;
    const bool second = alpha != 0xFF || s->overlay != 0;
    CCommandBuffer* buffer = second ? overlay : opaque;
    if (!buffer) continue;
    CRenderState* state = buffer->AllocRenderState();
    CPrimitive* first = buffer->NewPrimitives(2);
    uint32_t* words = buffer->AllocWords(2 * 3 * 6);
    if (!state || !first || !words) return true;
    state->Reset();
    state->words_per_vertex = 6;
    state->first_attribute = kFirstAttributeWord;
    state->colour_count = kColourWordCount;
    state->mode = kRenderModeStandard;
    state->alpha = static_cast<uint8_t>(255 - alpha);
    state->reserved = 255;
    state->flags = s->overlay ? 0 : alpha == 0xFF ? 3 : 1;

    const float pax = a.x / a.z, pay = a.y / a.z;
    const float pbx = b.x / b.z, pby = b.y / b.z;
    const float dx = pax - pbx, dy = pay - pby;
    // Perpendicular to the line as measured in pixels, hence the scaling by the frame size.
    const float nx0 = dy * h, ny0 = -dx * w;
    // The bias keeps a segment seen end on from dividing by zero; its normal and quad width are
    // then zero.
    const float inv = 1.0f / std::sqrt(nx0 * nx0 + ny0 * ny0 + kNormaliseBias);
    const float nx = nx0 * inv, ny = ny0 * inv;
    // The width is counted along the axis nearer the normal: a line at 45 degrees with width 3 has
    // |nx| = |ny| = 0.707, so it is k = 2.12 pixels across.
    const float k = std::max(std::fabs(nx), std::fabs(ny)) * s->width;
    const float ox = nx * k / w, oy = ny * k / h;
    // Multiplied back by z, because the outcodes and the clipper work on points before projection.
    const CVector3 corners[4] = {{(pax - ox) * a.z, (pay - oy) * a.z, a.z},
                                 {(pax + ox) * a.z, (pay + oy) * a.z, a.z},
                                 {(pbx + ox) * b.z, (pby + oy) * b.z, b.z},
                                 {(pbx - ox) * b.z, (pby - oy) * b.z, b.z}};
    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    CPrimitive* records[2] = {first, first->next};
    for (int t = 0; t < 2; ++t) {
      records[t]->state = state;
      // Corners 0 and 2 are stored once for each triangle, since ProjectVertex later rewrites the
      // vertices in place.
      records[t]->vertices = words + t * 18;
      for (int i = 0; i < 3; ++i) {
        const CVector3& c = corners[kTriangles[t][i]];
        uint32_t* v = records[t]->Vertex(i);
        v[kVertexX] = FloatToWord(c.x);
        v[kVertexY] = FloatToWord(c.y);
        v[kVertexZ] = FloatToWord(c.z);
        v[kVertexRhw] = FloatToWord(1.0f);
        v[kVertexDiffuse] = s->colour;
        v[kVertexSpecular] = 0;
      }
    }
    buffer->Submit(first);
    for (int t = 0; t < 2; ++t) {
      uint8_t codes[3];
      for (int i = 0; i < 3; ++i) codes[i] = SegmentOutcode(corners[kTriangles[t][i]], near_limit);
      if (clipper) clipper->ClipTriangle(records[t], codes, buffer);
      for (int i = 0; i < 3; ++i) ProjectVertex(records[t]->Vertex(i), proj);
    }
  }
  return true;
}

}  // namespace plenar
