/*
 * Translates between byte offsets of the wire layout and the typed members of the view state. Read
 * and Write find the one field that holds the range, build that whole field in wire order in a
 * local buffer and copy the range from or into it; Write then decodes the buffer back into the
 * member. Strings bypass the buffer and are reached by index. The field table and the switches
 * over offsets must agree, since Read and Write do not check whether FieldBytes knew the offset.
 */
#include "player/host/view_state.h"

#include <cstring>
#include <string>

#include "platform/base/byte_order.h"
#include "platform/base/log.h"

namespace plenar {
namespace {

using platform::base::LoadLE32;

enum class Kind { kString, kBytes };

// One span of the wire layout. No size in the table may exceed 64, the length of the buffers in
// Read and Write.
struct Field {
  int32_t offset;
  int32_t size;
  Kind kind;
};

// In offset order; the string fields are four bytes wide on the wire.
constexpr Field kFields[] = {
    {kViewWord, 4, Kind::kBytes},
    {kViewLinkUrl, 4, Kind::kString},
    {kViewString12, 4, Kind::kString},
    {kViewLinkTarget, 4, Kind::kString},
    {kViewString20, 4, Kind::kString},
    {kViewBackgroundFlag, 1, Kind::kBytes},
    {kViewBackgroundColour, 4, Kind::kBytes},
    {kViewStartAxis, 12, Kind::kBytes},
    {kViewStartSpeed, 4, Kind::kBytes},
    {kViewStartAngles, 12, Kind::kBytes},
    {kViewStartRotation, 64, Kind::kBytes},
    {kViewSpinAxis, 12, Kind::kBytes},
    {kViewRotation, 64, Kind::kBytes},
    {kViewPan, 64, Kind::kBytes},
    {kViewZoomMatrix, 64, Kind::kBytes},
    {kViewZoomDistance, 4, Kind::kBytes},
    {kViewSpinSpeed, 4, Kind::kBytes},
    {kViewSpinAngle, 4, Kind::kBytes},
    {kViewStartZoom, 4, Kind::kBytes},
    {kViewReferenceZoom, 4, Kind::kBytes},
    {kViewBilinear, 1, Kind::kBytes},
    {kViewByte709, 1, Kind::kBytes},
    {kViewByte710, 1, Kind::kBytes},
};

// The field holding [offset, offset + size), or null.
const Field* FindField(int32_t offset, int32_t size) {
  // A zero or negative size could pass the range test below, and a negative one would become a
  // huge count when cast for memcpy.
  if (size <= 0) return nullptr;
  for (const Field& f : kFields) {
    // Subtracting avoids the overflow that offset + size could cause for large arguments. Eight
    // bytes at 140 fit the rotation at 136, as 4 <= 56; eight at 196 do not, as 60 > 56, although
    // the pan matrix follows directly.
    if (offset >= f.offset && offset - f.offset <= f.size - size) return &f;
  }
  return nullptr;
}

// Maps the offset at which a string field starts to its slot in strings; an offset inside the
// field, such as 9, gives -1.
int StringIndex(int32_t offset) {
  switch (offset) {
    case kViewLinkUrl:
      return 0;
    case kViewString12:
      return 1;
    case kViewLinkTarget:
      return 2;
    case kViewString20:
      return 3;
    default:
      return -1;
  }
}

// Shifting the bits out low byte first makes the result independent of the host's byte order:
// 1.0f, 0x3F800000, becomes 00 00 80 3F.
void PutFloats(const float* values, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
}

void GetFloats(const uint8_t* in, int count, float* values) {
  for (int i = 0; i < count; ++i) {
    uint32_t bits = 0;
    // The byte is widened to unsigned first; as a promoted int, 0x80 or more shifted by 24 would
    // reach the sign bit.
    for (int b = 0; b < 4; ++b) bits |= uint32_t{in[4 * i + b]} << (8 * b);
    std::memcpy(&values[i], &bits, 4);
  }
}

void PutVector(const CVector3& v, uint8_t* out) {
  const float values[3] = {v.x, v.y, v.z};
  PutFloats(values, 3, out);
}

void PutU32(uint32_t v, uint8_t* out) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(v >> (8 * b));
}

void Refuse(const char* what, int32_t offset, int32_t size) {
  platform::base::Log(platform::base::LogLevel::kWarning,
                      std::string("view state: ") + what + " of " + std::to_string(size) +
                          " bytes at " + std::to_string(offset) + " refused");
}

}  // namespace

// Reset() comes first so that the values set here, such as the spin axis and the zoom, stand over
// whatever it assigns.
void CViewState::ResetState() {
  Reset();
  axis = {0.0f, 0.0f, 1.0f};
  word = 0;
  for (auto& s : strings) s.reset();
  start_axis = {};
  start_speed = 0.0f;
  for (float& a : start_angles) a = 0.0f;
  start_rotation.SetIdentity();
  spin_speed = 0.0f;
  zoom = 1.0f;
  start_zoom = 1.0f;
  reference_zoom = 0.0f;
  wanted_material_flag = 0;
  spare_bytes[0] = spare_bytes[1] = 0;
}

// Writes the whole field, so out needs room for its full size. String offsets fall to the default;
// Read and Write deal with them before calling.
bool CViewState::FieldBytes(int32_t offset, uint8_t* out) const {
  switch (offset) {
    case kViewWord:
      PutU32(static_cast<uint32_t>(word), out);
      return true;
    case kViewBackgroundFlag:
      out[0] = background_changed ? 1 : 0;
      return true;
    case kViewBackgroundColour:
      PutU32(background_colour, out);
      return true;
    case kViewStartAxis:
      PutVector(start_axis, out);
      return true;
    case kViewStartSpeed:
      PutFloats(&start_speed, 1, out);
      return true;
    case kViewStartAngles:
      PutFloats(start_angles, 3, out);
      return true;
    case kViewStartRotation:
      PutFloats(start_rotation.m, 16, out);
      return true;
    case kViewSpinAxis:
      PutVector(axis, out);
      return true;
    case kViewRotation:
      PutFloats(rotation.m, 16, out);
      return true;
    case kViewPan:
      PutFloats(centring.m, 16, out);
      return true;
    case kViewZoomMatrix:
      PutFloats(scale.m, 16, out);
      return true;
    case kViewZoomDistance:
      PutFloats(&zoom, 1, out);
      return true;
    case kViewSpinSpeed:
      PutFloats(&spin_speed, 1, out);
      return true;
    case kViewSpinAngle:
      PutFloats(&pending_angle, 1, out);
      return true;
    case kViewStartZoom:
      PutFloats(&start_zoom, 1, out);
      return true;
    case kViewReferenceZoom:
      PutFloats(&reference_zoom, 1, out);
      return true;
    case kViewBilinear:
      out[0] = wanted_material_flag;
      return true;
    case kViewByte709:
      out[0] = spare_bytes[0];
      return true;
    case kViewByte710:
      out[0] = spare_bytes[1];
      return true;
    default:
      return false;
  }
}

void CViewState::SetFieldBytes(int32_t offset, const uint8_t* in) {
  float v[3];
  switch (offset) {
    case kViewWord:
      word = static_cast<int32_t>(LoadLE32(in));
      break;
    case kViewBackgroundFlag:
      // Any non-zero byte counts as set, so a written 5 reads back as 1.
      background_changed = in[0] != 0;
      break;
    case kViewBackgroundColour:
      background_colour = LoadLE32(in);
      break;
    case kViewStartAxis:
      GetFloats(in, 3, v);
      start_axis = {v[0], v[1], v[2]};
      break;
    case kViewStartSpeed:
      GetFloats(in, 1, &start_speed);
      break;
    case kViewStartAngles:
      GetFloats(in, 3, start_angles);
      break;
    case kViewStartRotation:
      GetFloats(in, 16, start_rotation.m);
      break;
    case kViewSpinAxis:
      GetFloats(in, 3, v);
      axis = {v[0], v[1], v[2]};
      break;
    case kViewRotation:
      GetFloats(in, 16, rotation.m);
      break;
    case kViewPan:
      GetFloats(in, 16, centring.m);
      break;
    case kViewZoomMatrix:
      GetFloats(in, 16, scale.m);
      break;
    case kViewZoomDistance:
      GetFloats(in, 1, &zoom);
      break;
    case kViewSpinSpeed:
      GetFloats(in, 1, &spin_speed);
      break;
    case kViewSpinAngle:
      GetFloats(in, 1, &pending_angle);
      break;
    case kViewStartZoom:
      GetFloats(in, 1, &start_zoom);
      break;
    case kViewReferenceZoom:
      GetFloats(in, 1, &reference_zoom);
      break;
    case kViewBilinear:
      wanted_material_flag = in[0];
      break;
    case kViewByte709:
      spare_bytes[0] = in[0];
      break;
    case kViewByte710:
      spare_bytes[1] = in[0];
      break;
    default:
      break;
  }
}

// Encodes the field, patches the range and stores it again, so the rest of the field keeps its
// value: four bytes at 128 land 4 bytes into the spin axis and change only y.
bool CViewState::Write(int32_t offset, int32_t size, const void* data) {
  const Field* field = FindField(offset, size);
  if (!field || field->kind == Kind::kString || !data) {
    Refuse("write", offset, size);
    return false;
  }
  uint8_t bytes[64];
  FieldBytes(field->offset, bytes);
  std::memcpy(bytes + (offset - field->offset), data, static_cast<size_t>(size));
  SetFieldBytes(field->offset, bytes);
  return true;
}

bool CViewState::Read(int32_t offset, int32_t size, void* data) const {
  const Field* field = FindField(offset, size);
  if (!field || !data) {
    Refuse("read", offset, size);
    return false;
  }
  if (field->kind == Kind::kString) {
    // A string's address means nothing to the reader: it learns only whether one is set.
    if (offset != field->offset || size != 4) {
      Refuse("read", offset, size);
      return false;
    }
    uint8_t set[4] = {};
    // The index cannot be -1 here: the check above leaves only offsets that start a string field,
    // and each of those has a slot.
    PutU32(strings[StringIndex(offset)] ? 1 : 0, set);
    std::memcpy(data, set, 4);
    return true;
  }
  uint8_t bytes[64];
  FieldBytes(field->offset, bytes);
  std::memcpy(data, bytes + (offset - field->offset), static_cast<size_t>(size));
  return true;
}

// Copies the text. An empty text still counts as set and makes Read answer 1; only null clears the
// field. A refusal is logged with size 0, as no byte range is involved.
bool CViewState::SetString(int32_t offset, const char* text) {
  const int index = StringIndex(offset);
  if (index < 0) {
    Refuse("string write", offset, 0);
    return false;
  }
  if (text)
    strings[index] = text;
  else
    strings[index].reset();
  return true;
}

// No value means either an unset string or an offset that names no string; neither is logged.
std::optional<std::string> CViewState::GetString(int32_t offset) const {
  const int index = StringIndex(offset);
  if (index < 0) return std::nullopt;
  return strings[index];
}

// The pointer refers to the stored string itself, so it lasts only until that string is set or
// cleared, the state is reset or the object goes away.
const char* CViewState::StringOrNull(int32_t offset) const {
  const int index = StringIndex(offset);
  return index >= 0 && strings[index] ? strings[index]->c_str() : nullptr;
}

}  // namespace plenar
