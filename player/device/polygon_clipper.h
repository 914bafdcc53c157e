// Clips a triangle that crosses the view volume against the volume's six planes, before
// it is projected. The geometry stage, sprites and particles hand it triangles whose
// vertices are not all inside; the clipper leaves the visible part in the triangle's own
// record (as the first triangle of a fan, the others added to the same command buffer)
// or unlinks the record when nothing of it remains.
//
// The volume, in the normalised camera space the geometry stage produces (the camera
// looks along -z, the field of view is already folded into x and y):
//
//            side planes x = z, x = -z, y = z, y = -z (a 90-degree frustum)
//            near plane  z = near limit (a small negative number)
//            far plane   z = -1
//
// Each vertex carries an outcode byte (kOut*). Planes are clipped in pairs: depth (near,
// far), then y (below, above), then x (left, right).
#pragma once

#include <cstdint>

#include "player/device/command_buffer.h"
#include "player/device/render_state.h"

namespace plenar {

class CRenderDevice;

// Outcode bits. Inside z is negative, so "x < z" means beyond the left plane.
inline constexpr uint8_t kOutLeft = 1;     // x < 0 and |x| > |z|
inline constexpr uint8_t kOutRight = 2;    // x >= 0 and |x| > |z|
inline constexpr uint8_t kOutBelow = 4;    // y < 0 and |y| > |z|
inline constexpr uint8_t kOutAbove = 8;    // y >= 0 and |y| > |z|
inline constexpr uint8_t kOutNear = 16;    // z > near limit: in front of the near plane
inline constexpr uint8_t kOutFar = 32;     // z < -1: beyond the far plane
inline constexpr uint8_t kOutInside = 64;  // none of the above
inline constexpr uint8_t kOutPlanes = 63;

class CPolygonClipper {
 public:
  // One triangle clipped by six planes has at most nine vertices.
  static constexpr int kMaxPolygonVertices = 12;

  CPolygonClipper() = default;
  CPolygonClipper(const CPolygonClipper&) = delete;
  CPolygonClipper& operator=(const CPolygonClipper&) = delete;

  // The owning device, whose projection floats project the extra fan triangles; true.
  bool SetDevice(CRenderDevice* device) {
    device_ = device;
    return true;
  }
  // The near plane's z, set by the device's ComputeProjection every frame.
  void SetNearLimit(float z) { near_limit_ = z; }
  float GetNearLimit() const { return near_limit_; }

  // The outcode of a camera-space point; magnitudes are compared as IEEE bit patterns.
  static uint8_t ComputeOutcode(float x, float y, float z, float near_limit);

  // Returns at once when no outcode has a plane bit. Otherwise clips; when nothing stays
  // visible the record is unlinked from its list (not freed). Returns the record.
  // Vertices 0-2 of a clipped record are left in camera space for the caller to project.
  CPrimitive* ClipTriangle(CPrimitive* primitive, const uint8_t outcodes[3],
                           CCommandBuffer* buffer);
  // The clipping proper; false when fewer than three vertices remain. Fan triangles
  // beyond the first are new records of buffer, projected at once and submitted.
  bool ClipPolygon(CPrimitive* primitive, const uint8_t outcodes[3], uint8_t code_union,
                   CCommandBuffer* buffer);

 private:
  struct Layout {
    int words;            // words per vertex
    int first_attribute;  // words 4 up to this one are packed colours
  };

  // Appends the point where the edge from p to c meets the plane of bit; false when the
  // work area is full.
  bool EmitIntersection(const uint32_t* p, const uint32_t* c, uint8_t bit, const Layout& layout,
                        int out);
  bool EmitCopy(const uint32_t* v, uint8_t code, const Layout& layout, int out);
  void WriteFan(CPrimitive* primitive, int area, CCommandBuffer* buffer, const Layout& layout);

  CRenderDevice* device_ = nullptr;
  float near_limit_ = -0.001f;
  int count_[2] = {};
  uint8_t codes_[2][kMaxPolygonVertices] = {};
  uint32_t words_[2][kMaxPolygonVertices * kMaxWordsPerVertex] = {};
};

}  // namespace plenar
