/*
 * Turns an object so that one of its axes points at a target object. GetReferenceMatrix records
 * the object to turn, and Apply brings the target's world position into that object's own space,
 * normalises it and has AxisOnto build the rotation, which becomes the controller's delta. Until
 * both objects are known the delta is the identity. The axis, the reversal and the target's name
 * come from the settings chunk.
 */
#include "player/behaviour/look_at_controller.h"

#include <cmath>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

constexpr float kTiny = 1.17549435e-38f;

// The matrix whose columns are the images of X, Y and Z.
CMatrix4x4 FromColumns(const float (&x)[3], const float (&y)[3], const float (&z)[3]) {
  CMatrix4x4 m;
  m.SetIdentity();
  for (int r = 0; r < 3; ++r) {
    m.m[4 * r] = x[r];
    m.m[4 * r + 1] = y[r];
    m.m[4 * r + 2] = z[r];
  }
  return m;
}

}  // namespace

CLookAtController::CLookAtController(CEventManager* engine) : CMotionController(engine) {
  kind_ = kKindLookAt;
  looping_ = 1;
  duration_ = 1000.0f;
}

void CLookAtController::SetTargetName(const char* name) {
  if (name)
    target_name_ = name;
  else
    target_name_.reset();
}

// Letting go of a leaving object sends Apply back to the identity until GetReferenceMatrix
// supplies another.
void CLookAtController::ForgetObjects(const CLeavingObjects& leaving) {
  CMotionController::ForgetObjects(leaving);
  if (leaving.Contains(object_.Get())) object_.Reset();
}

void CLookAtController::GetReferenceMatrix(CTransformObject* object, CTransformAttachment*) {
  object_.Set(object);
}

// Expects (ux, uy, uz) to be a unit vector and returns the rotation taking the chosen axis onto
// it. The lift tilts the axis within one coordinate plane, then the turn swings it round to u. For
// axis 2 and u = (0.6, 0, 0.8), f is 0.8, the turn is the identity and the lift sends Z to u. An
// axis outside 0 to 2 gives the identity.
CMatrix4x4 CLookAtController::AxisOnto(int16_t axis, float ux, float uy, float uz) {
  CMatrix4x4 m;
  m.SetIdentity();
  if (axis < 0 || axis > 2) return m;
  const float a = axis == 0 ? ux : axis == 1 ? uy : uz;
  if (a == 1.0f) return m;
  // Opposite directions leave the turning axis open, so it is fixed here: X for axis 1, Y for the
  // others. For axis 2 the general path would turn about X and put Y upside down.
  if (a == -1.0f) {
    m.m[0] = axis == 1 ? 1.0f : -1.0f;
    m.m[5] = axis == 1 ? -1.0f : 1.0f;
    m.m[10] = -1.0f;
    return m;
  }
  CMatrix4x4 rotate_a, lift_b;
  if (axis == 0) {
    const float f = std::sqrt(ux * ux + uz * uz);
    // With u along Y (f = 0) there is nothing to turn about Y.
    rotate_a = f == 0.0f ? m : FromColumns({ux / f, 0, uz / f}, {0, 1, 0}, {-uz / f, 0, ux / f});
    lift_b = FromColumns({f, uy, 0}, {-uy, f, 0}, {0, 0, 1});
  } else if (axis == 1) {
    const float f = std::sqrt(uy * uy + uz * uz);
    rotate_a = f == 0.0f ? m : FromColumns({1, 0, 0}, {0, uy / f, uz / f}, {0, -uz / f, uy / f});
    lift_b = FromColumns({f, -ux, 0}, {ux, f, 0}, {0, 0, 1});
  } else {
    const float f = std::sqrt(uy * uy + uz * uz);
    rotate_a = f == 0.0f ? m : FromColumns({1, 0, 0}, {0, uz / f, -uy / f}, {0, uy / f, uz / f});
    lift_b = FromColumns({f, 0, -ux}, {0, 1, 0}, {ux, 0, f});
  }
  rotate_a.MultiplyBy(lift_b);
  return rotate_a;
}

void CLookAtController::Apply() {
  CMatrix4x4 identity;
  identity.SetIdentity();
  CTransformObject* target = GetReferenceObject();
  if (!object_.Get() || !target) {
    SetDelta(identity);
    return;
  }
  moved_ = true;
  CMatrix4x4 inverse;
  object_.Get()->GetWorldTransform().Inverse(&inverse);
  const CMatrix4x4& t = target->GetWorldTransform();
  const float px = t.m[3], py = t.m[7], pz = t.m[11];
  float v[3];
  for (int r = 0; r < 3; ++r)
    v[r] = inverse.m[4 * r] * px + inverse.m[4 * r + 1] * py + inverse.m[4 * r + 2] * pz +
           inverse.m[4 * r + 3];
  const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (squared == 0.0f) {
    // A target at the object's own position gives no direction.
    SetDelta(identity);
    return;
  }
  // The added term keeps the divisor away from zero for minute distances and vanishes in rounding
  // for ordinary ones.
  const float length = std::sqrt(squared + kTiny);
  float u[3] = {v[0] / length, v[1] / length, v[2] / length};
  // The direction is flipped once at most: reversing a camera that looks along axis 2 does not
  // cancel its own flip.
  if (reverse_ || (object_.Get()->HasFlags(kObjectCamera) && look_axis_ == 2))
    for (float& c : u) c = -c;
  SetDelta(AxisOnto(look_axis_, u[0], u[1], u[2]));
}

// CopyTo covers the base class only, so a field added to this class has to be copied here too. The
// clone refers to the same object.
std::unique_ptr<CMotionController> CLookAtController::Clone() const {
  auto clone = std::make_unique<CLookAtController>(engine_);
  CopyTo(*clone);
  clone->look_axis_ = look_axis_;
  clone->target_name_ = target_name_;
  clone->object_ = object_;
  clone->reverse_ = reverse_;
  std::copy(std::begin(stored_flags_), std::end(stored_flags_), clone->stored_flags_);
  std::copy(std::begin(stored_words_), std::end(stored_words_), clone->stored_words_);
  return clone;
}

bool CLookAtController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag != MakeTag("7443")) return CMotionController::ReadSettingsChunk(chunk, tag);
  double duration = 0.0;
  chunk.ReadDouble(&duration);
  SetDuration(StoredDuration(duration));
  uint16_t axis = 2;
  // Values are read in stored order, since each read moves the stream on. The axis is not range
  // checked here: 65535 becomes -1, for which AxisOnto returns the identity.
  chunk.ReadShort(&axis);
  look_axis_ = static_cast<int16_t>(axis);
  std::string name;
  chunk.ReadString(&name);
  // An empty stored name counts as no name.
  SetTargetName(name.empty() ? nullptr : name.c_str());
  uint8_t reverse = 0;
  chunk.ReadByte(&reverse);
  reverse_ = reverse != 0;
  for (uint8_t& flag : stored_flags_) chunk.ReadByte(&flag);
  for (int32_t& word : stored_words_) chunk.ReadInt(&word);
  return true;
}

}  // namespace plenar
