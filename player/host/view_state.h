// A player's view state: the navigation record the engine reads in built-in navigation (the
// examine record), and beside it the start values, link and colour that the control sets
// from the page. The control names the fields by the byte offset they have in the record's
// wire layout, in process and across the engine server's pipe, so the layout is a map of
// field ids, not the memory of this object:
//
//   offset size  field                      offset size  field
//        4    4  word (int32)                   124   12  spin axis (3 floats)
//        8    -  link URL (string)              136   64  rotation (matrix)
//       12    -  a string                       200   64  pan matrix
//       16    -  link target (string)           264   64  zoom matrix
//       20    -  a string                       328    4  zoom distance
//       24    1  background flag                332    4  spin speed
//       28    4  background colour 0xRRGGBB     336    4  spin angle
//    32..40   4  start axis x, y, z             340    4  start zoom distance
//       44    4  start speed                    704    4  reference zoom distance
//    48..56   4  start angles x, y, z (deg)     708    1  bilinear flag
//       60   64  start rotation (matrix)     709, 710  1  two bytes
//
// Matrices are sixteen floats, row-major; numbers are little-endian. Only a range that lies
// inside one field may be read or written, and strings only through the string operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/engine/examine_record.h"

namespace plenar {

// Field ids the control and the player use.
inline constexpr int32_t kViewWord = 4;
inline constexpr int32_t kViewLinkUrl = 8;
inline constexpr int32_t kViewString12 = 12;
inline constexpr int32_t kViewLinkTarget = 16;
inline constexpr int32_t kViewString20 = 20;
inline constexpr int32_t kViewBackgroundFlag = 24;
inline constexpr int32_t kViewBackgroundColour = 28;
inline constexpr int32_t kViewStartAxis = 32;
inline constexpr int32_t kViewStartSpeed = 44;
inline constexpr int32_t kViewStartAngles = 48;
inline constexpr int32_t kViewStartRotation = 60;
inline constexpr int32_t kViewSpinAxis = 124;
inline constexpr int32_t kViewRotation = 136;
inline constexpr int32_t kViewPan = 200;
inline constexpr int32_t kViewZoomMatrix = 264;
inline constexpr int32_t kViewZoomDistance = 328;
inline constexpr int32_t kViewSpinSpeed = 332;
inline constexpr int32_t kViewSpinAngle = 336;
inline constexpr int32_t kViewStartZoom = 340;
inline constexpr int32_t kViewReferenceZoom = 704;
inline constexpr int32_t kViewBilinear = 708;
inline constexpr int32_t kViewByte709 = 709;
inline constexpr int32_t kViewByte710 = 710;

class CViewState : public CExamineRecord {
 public:
  // Reset values: no strings, zero word, colour, flag, start axis, speed and angles,
  // identity matrices, spin axis (0, 0, 1), zoom and start zoom 1, reference zoom 0.
  CViewState() { ResetState(); }
  void ResetState();

  // Copies `size` bytes of the wire layout at `offset` from or to `data`. False, and
  // nothing copied (and logged), when the range is not inside one field or names a string;
  // a 4-byte read of a string field answers 1 when the string is set and 0 when not.
  bool Write(int32_t offset, int32_t size, const void* data);
  bool Read(int32_t offset, int32_t size, void* data) const;
  // The string fields (8, 12, 16, 20); false for any other offset. Null clears.
  bool SetString(int32_t offset, const char* text);
  std::optional<std::string> GetString(int32_t offset) const;
  const char* StringOrNull(int32_t offset) const;

  // The fields beyond the engine's record.
  int32_t word = 0;
  std::optional<std::string> strings[4];  // 8, 12, 16, 20
  CVector3 start_axis;
  float start_speed = 0.0f;
  float start_angles[3] = {0, 0, 0};
  CMatrix4x4 start_rotation;
  float spin_speed = 0.0f;
  float start_zoom = 1.0f;
  float reference_zoom = 0.0f;
  uint8_t spare_bytes[2] = {0, 0};
  // The engine's fields serve as: axis = spin axis, rotation, centring = pan matrix,
  // scale = zoom matrix, zoom = zoom distance, pending_angle = spin angle, background_changed
  // = background flag, wanted_material_flag = bilinear flag.

 private:
  // The field's bytes in wire order; false for an offset that starts no field.
  bool FieldBytes(int32_t offset, uint8_t* out) const;
  void SetFieldBytes(int32_t offset, const uint8_t* bytes);
};

}  // namespace plenar
