/*
 * Turns mouse and key input into a transform delta per frame by way of a set of axes, each of
 * which rotates, moves, zooms or is off. Input adds to an axis's value and to its pending change;
 * Apply then takes the pending changes in a fixed order by type, places each in its reference
 * frame and multiplies them into one delta. Taking a change clears it, so it is applied once. The
 * navigation controller feeds the axes from held keys and captured mouse movement, the arcball
 * from drags, where each button drives a pair of axes. The order depends on the axis types and
 * must be rebuilt when a type changes.
 */
#include "player/behaviour/compound_controller.h"

#include <algorithm>
#include <cmath>

#include "player/behaviour/event_manager.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/format/chunk_stream.h"
#include "player/format/chunk_values.h"
#include "player/format/tag.h"
#include "player/scene/camera_node.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// The smallest normal float. It is added under a square root so that a length used as a divisor
// cannot be 0.
constexpr float kTiny = 1.17549435e-38f;
constexpr float kMouseLookScale = -61842.375f;

// Relies on the rotate types being the lowest values of the type byte, and the test below on the
// move types being consecutive.
bool IsRotation(uint8_t type) { return type <= kAxisRotateZ; }
bool IsMove(uint8_t type) { return type >= kAxisMoveX && type <= kAxisMoveZ; }

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

CMatrix4x4 Inverse(const CMatrix4x4& m) {
  CMatrix4x4 out;
  m.Inverse(&out);
  return out;
}

// a · b · c
CMatrix4x4 Product3(const CMatrix4x4& a, const CMatrix4x4& b, const CMatrix4x4& c) {
  CMatrix4x4 out = a;
  out.MultiplyBy(b);
  out.MultiplyBy(c);
  return out;
}

// Only a stored 1 counts as true; 2 reads as false. v starts at 0, so a read that stores nothing
// gives false as well.
bool ReadBool(CChunkStream& s) {
  uint8_t v = 0;
  s.ReadByte(&v);
  return v == 1;
}

// Keys match their entry and its other-case twin.
bool KeyMatches(const CKeyEntry* key, const CKeyEntry* binding) {
  // An unbound action has a null binding and matches no key.
  if (!key || !binding) return false;
  return key == binding || GetUpperCase(key) == GetUpperCase(binding);
}

}  // namespace

// --- Axes ------------------------------------------------------------------------------------

float CCompoundAxis::OwnerElapsed() const { return owner_ ? owner_->GetElapsed() : 0.0f; }

// Returns whether the type changed. A new rotate type always resets the limits to half a turn
// either way, while a change from one move type to another keeps them. Any other change opens them
// fully. Callers that want their own limits must therefore set them after the type.
bool CCompoundAxis::SetType(uint8_t type) {
  if (type == type_) return false;
  const uint8_t old = type_;
  type_ = type;
  if (IsRotation(type)) SetLimits(-kPi, kPi);
  const bool same_family = (IsRotation(old) && IsRotation(type)) || (IsMove(old) && IsMove(type));
  if (!same_family) {
    if (IsRotation(type))
      SetLimits(-kPi, kPi);
    else
      SetLimits(-kFloatMax, kFloatMax);
  }
  // The owner applies axes sorted by type, so its order is stale after this change.
  if (owner_) owner_->RebuildOrder();
  return true;
}

// Only the part of the change that fits within the limits becomes pending. With value 1.5, maximum
// 1.55 and change 0.2, the value stops at 1.55 and about 0.05 is pending, so the object and the
// value stay in step.
void CCompoundAxis::Change(float change) {
  const float before = value_;
  value_ += change;
  if (limits_on_) value_ = std::clamp(value_, minimum_, maximum_);
  pending_ += value_ - before;
}

void CCompoundAxis::AddValue(float x) {
  // With the rate at 0, Release starts no fade: changes given as plain values stop with the input.
  rate_ = 0;
  if (x == 0.0f) return;
  changed_ = true;
  if (invert_) x = -x;
  Change(speed_ * x);
}

void CCompoundAxis::AddRate(CEventManager* engine, int32_t rate) {
  // The rate is kept for Release and the fade, before any inversion. A 0 is stored too, so a drag
  // that ends with the pointer at rest does not coast.
  rate_ = rate;
  if (rate == 0) return;
  changed_ = true;
  // The negation of the smallest int32 stays in range as a float.
  const float d = invert_ ? -static_cast<float>(rate) : static_cast<float>(rate);
  if (IsMove(type_) || type_ == kAxisZoom) {
    // Moves and zooms scale with the scene: radius 500, speed 1 and a rate of 10 give 500 x 10 x
    // 0.002 = 10. Without an engine the change is 0.
    const float world = engine ? engine->GetSceneRadius() : 0.0f;
    Change(world * speed_ * d * 0.002f);
  } else if (arc_mapping_) {
    // 1048576 is 1024 squared, so this equals 4 atan(|d| / 1024): a rate of 1024 turns by pi, and
    // larger rates level off towards 2 pi. The axis speed plays no part here.
    const float angle = 4.0f * std::asin(std::fabs(d) / std::sqrt(d * d + 1048576.0f));
    Change(d > 0.0f ? angle : -angle);
  } else {
    // The factor is 2 pi / 1000, so at speed 1 a rate of 1000 makes a full turn.
    Change(d * speed_ * 0.0062831854f);
  }
}

// A new push ends a running fade and starts the clock now, so the first held interval does not
// include the time before the press.
void CCompoundAxis::StartPush() {
  decaying_ = false;
  rate_ = 0;
  pushing_ = true;
  last_time_ = OwnerElapsed();
}

void CCompoundAxis::Release() {
  // Coasting needs both inertia and a last rate other than 0.
  if (inertia_ && rate_ != 0) {
    decaying_ = true;
    decay_start_ = OwnerElapsed();
  }
}

// Gives the time of the previous call or push; with advance it also moves the mark to now, so
// successive calls split the held time without gaps or overlap.
float CCompoundAxis::TakeLastTime(bool advance) {
  const float last = last_time_;
  if (advance) last_time_ = OwnerElapsed();
  return last;
}

// Unknown type bytes, which a stored axis may carry, count as off. Every value is thus either a
// listed type or off, and RebuildOrder depends on that.
bool CCompoundAxis::IsOff() const {
  switch (type_) {
    case kAxisRotateX:
    case kAxisRotateY:
    case kAxisRotateZ:
    case kAxisMoveX:
    case kAxisMoveY:
    case kAxisMoveZ:
    case kAxisZoom:
      return false;
    default:
      return true;
  }
}

// Returns the change gathered since the last call as a matrix and clears it; the identity when
// nothing is pending. A running fade adds its share first, so it counts in this same frame.
CMatrix4x4 CCompoundAxis::Evaluate() {
  CMatrix4x4 m = Identity();
  CEventManager* engine = owner_ ? owner_->GetEngine() : nullptr;
  if (decaying_) {
    const float dt = OwnerElapsed() - decay_start_;
    if (decay_time_ == 0.0f) {
      // A decay time of 0 means no fading: the rate repeats at each evaluation until a push or a
      // reset stops it.
      AddRate(engine, rate_);
    } else if (decay_time_ > dt) {
      // The truncated rate is kept: the fade compounds from frame to frame.
      AddRate(engine, SaturatingInt32(
                          std::trunc(static_cast<double>(decay_time_ - dt) * rate_ / decay_time_)));
    } else {
      decaying_ = false;
    }
  }
  if (pending_ != 0.0f) {
    const float p = pending_;
    switch (type_) {
      case kAxisRotateX:
      case kAxisRotateY:
      case kAxisRotateZ:
        // The type itself is passed as the axis number, so the rotate types must keep matching it.
        m.SetAxisRotation(p, type_);
        break;
      case kAxisMoveX:
        m.SetTranslation(p, 0, 0);
        break;
      case kAxisMoveY:
        m.SetTranslation(0, p, 0);
        break;
      case kAxisMoveZ:
        m.SetTranslation(0, 0, p);
        break;
      case kAxisZoom: {
        // The value is an offset from scale 1, and the matrix carries only the ratio to the last
        // scale. Going from 0 to 0.5 gives 1.5, then on to 1.0 gives 2 / 1.5 = 1.333, which
        // multiply to 2.
        const float k = (value_ + 1.0f) / previous_zoom_;
        previous_zoom_ = value_ + 1.0f;
        // A zoom from 0 has no finite factor: nothing scales that frame.
        if (std::isfinite(k) && k > 0.01f) m.m[0] = m.m[5] = m.m[10] = k;
        break;
      }
      default:
        break;
    }
    pending_ = 0.0f;
  }
  // Cleared last, because the fade above sets it again through AddRate. A fading axis is still
  // visited next frame, since Compose also asks whether it is decaying.
  changed_ = false;
  return m;
}

void CCompoundAxis::ResetValue() {
  value_ = 0.0f;
  // Matches a value of 0, whose scale is 0 + 1.
  previous_zoom_ = 1.0f;
  decaying_ = false;
  rate_ = 0;
  changed_ = false;
}

// Copies settings only. The value, pending change, rate and owner stay those of the other axis, so
// a copy does not take over motion in progress. The type is written directly, without resetting
// limits or rebuilding the order; CopyCompoundTo copies the order itself.
void CCompoundAxis::CopyTo(CCompoundAxis& other) const {
  other.name_ = name_;
  other.object_ = object_;
  other.type_ = type_;
  other.minimum_ = minimum_;
  other.maximum_ = maximum_;
  other.speed_ = speed_;
  other.inertia_ = inertia_;
  other.decay_time_ = decay_time_;
  other.limits_on_ = limits_on_;
  other.reference_matrix_ = reference_matrix_;
  other.fixed_reference_ = fixed_reference_;
  other.invert_ = invert_;
  other.reference_flags_ = reference_flags_;
  other.arc_mapping_ = arc_mapping_;
}

void CCompoundAxis::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

void CCompoundAxis::SetObject(CPropertyObject* object) {
  object_.Set(object);
  // The object's name replaces the axis's name; an object without one leaves the name as it was.
  if (object && object->GetName()) SetName(object->GetName());
}

bool CCompoundAxis::Read(CChunkStream& stream) {
  std::string name;
  stream.ReadString(&name);
  SetName(name.empty() ? nullptr : name.c_str());
  // Must come before the limits are read, since setting the type may overwrite them.
  SetType(ReadU8(stream));
  minimum_ = ReadF32(stream);
  maximum_ = ReadF32(stream);
  speed_ = ReadF32(stream);
  inertia_ = ReadBool(stream);
  decay_time_ = CMotionController::StoredDuration(ReadF32(stream));
  limits_on_ = ReadBool(stream);
  reference_flags_ = ReadU8(stream);
  reference_matrix_.Read(&stream);
  fixed_reference_ = ReadBool(stream);
  invert_ = ReadBool(stream);
  return true;
}

// --- The compound controller -----------------------------------------------------------------

CCompoundController::CCompoundController(CEventManager* engine) : CMotionController(engine) {
  looping_ = 1;
  external_time_ = true;
  duration_ = 1000.0f;
  reference_flags_ = kRefLocal;
  // The axes reach the elapsed time, the engine and RebuildOrder through this pointer.
  for (CCompoundAxis& axis : axes_) axis.SetOwner(this);
}

void CCompoundController::SetTarget(CTransformObject* target) {
  target_.Set(target);
  eye_node_.Set(FirstTransformChild(target));
}

// No matrix is computed here: the call only tells the controller which object it drives.
void CCompoundController::GetReferenceMatrix(CTransformObject* object, CTransformAttachment*) {
  SetTarget(object);
}

void CCompoundController::ForgetObjects(const CLeavingObjects& leaving) {
  // The target and the eye are held by handle: they resolve to nothing once gone.
  CMotionController::ForgetObjects(leaving);
}

// The base class produces no motion; derived controllers override this and call Compose.
void CCompoundController::Apply() {
  moved_ = false;
  SetDelta(Identity());
}

void CCompoundController::ResetTime(bool keep) {
  CMotionController::ResetTime(keep);
  // With keep set, the axis values and held buttons carry on across the time reset.
  if (keep) return;
  for (CCompoundAxis& axis : axes_) axis.ResetValue();
  held_buttons_ = 0;
}

// Sorts by type, rotations first, then moves, then zoom; axes of the same type keep their index
// order. The arcball's default axes come out as 1, 0, 2, 3, 5 and then 4, which is off. No axis is
// both listed and off, so each gets exactly one slot and the array is never overrun.
void CCompoundController::RebuildOrder() {
  static constexpr uint8_t kTypeOrder[] = {kAxisRotateX, kAxisRotateY, kAxisRotateZ, kAxisMoveX,
                                           kAxisMoveY,   kAxisMoveZ,   kAxisZoom};
  // Every axis gets one slot: the off ones (unknown types among them) come last.
  int slot = 0;
  for (uint8_t type : kTypeOrder)
    for (int i = 0; i < kAxisCount; ++i)
      if (axes_[i].GetType() == type) order_[slot++] = i;
  for (int i = 0; i < kAxisCount; ++i)
    if (axes_[i].IsOff()) order_[slot++] = i;
}

void CCompoundController::CopyCompoundTo(CCompoundController& other) const {
  for (int i = 0; i < kAxisCount; ++i) axes_[i].CopyTo(other.axes_[i]);
  // The axis copies bypass SetType and so do not sort the other controller; its order has to come
  // along.
  std::copy(std::begin(order_), std::end(order_), other.order_);
  other.duration_ = duration_;
  other.target_ = target_;
  other.eye_node_ = eye_node_;
}

// Builds the frame's delta from the axes in order. The frame callback receives an axis index, its
// raw change and the current placement h, and returns the change in the form that is multiplied on
// the right of the target's transform.
template <typename Frame>
void CCompoundController::Compose(Frame frame) {
  moved_ = false;
  CMatrix4x4 a = Identity();
  CTransformObject* const eye = eye_node_.Get();
  CTransformObject* const target = target_.Get();
  const CMatrix4x4 e = eye ? eye->GetWorldTransform() : Identity();
  CMatrix4x4 l = target ? target->GetTransform() : Identity();
  for (int slot = 0; slot < kAxisCount; ++slot) {
    const int index = order_[slot];
    if (index < 0 || index >= kAxisCount) continue;
    CCompoundAxis& axis = axes_[index];
    // A decaying axis has no new input, yet it must be evaluated, because its change arises inside
    // Evaluate.
    if (axis.IsOff() || !(axis.IsChanged() || axis.IsDecaying())) continue;
    moved_ = true;
    // h is the eye's world transform times the target's transform as changed so far. It is rebuilt
    // for each axis, so a move after a turn already follows the new heading.
    CMatrix4x4 h = e;
    h.MultiplyBy(l);
    const CMatrix4x4 d = frame(index, axis.Evaluate(), h);
    // l carries the change on to the next axis, while a gathers the changes alone for SetDelta.
    l.MultiplyBy(d);
    a.MultiplyBy(d);
  }
  SetDelta(a);
}

// --- Navigation ---------------------------------------------------------------------------------

namespace {

// Indexed by NavigationKey, so the entries must stay in that enum's order. -1 leaves an action
// unbound.
constexpr int32_t kDefaultKeyCodes[] = {
    kKeyCodeArrowUp,
    kKeyCodeArrowDown,
    'w',
    's',
    'a',
    'd',
    kKeyCodeArrowLeft,
    kKeyCodeArrowRight,
    kKeyCodePageUp,
    kKeyCodePageDown,
    'z',
    'x',
    'c',
    kKeyCodeSpace,
    -1,
};

}  // namespace

CNavigationController::CNavigationController(CEventManager* engine) : CCompoundController(engine) {
  kind_ = kKindNavigation;
  for (CCompoundAxis& axis : axes_) {
    axis.SetReferenceFlags(kRefLocal);
    axis.SetInertia(false);
    // Scales elapsed time times rate: 500 elapsed at a rate of 2 gives a change of 500 x 2 x 0.001
    // = 1.
    axis.SetSpeed(0.001f);
  }
  // Axis 0 turns, 1 walks, 4 steps sideways and 5 looks up and down. The key tables, MouseMove and
  // Apply all use these numbers, so they must change together.
  axes_[0].SetType(kAxisRotateZ);
  axes_[1].SetType(kAxisMoveZ);
  axes_[1].SetInvert(true);
  axes_[4].SetType(kAxisMoveX);
  axes_[4].SetInvert(true);
  axes_[5].SetType(kAxisRotateX);
  axes_[5].SetLimitsOn(true);
  // Just short of a quarter turn (1.5708), so that the view cannot tip over the vertical. Set
  // after the type, which would reset it.
  axes_[5].SetLimits(-1.55f, 1.55f);
  RebuildOrder();
  const CKeyList* keys = engine ? engine->GetKeyList() : nullptr;
  for (int i = 0; i < static_cast<int>(NavigationKey::kCount); ++i)
    bindings_[i] =
        keys && kDefaultKeyCodes[i] >= 0 ? keys->FindByCode(kDefaultKeyCodes[i]) : nullptr;
}

// Replaces each entry by the one with the same code in the given list. The old entries are still
// read for their codes, so they must be alive during the call. A code the new list lacks becomes
// unbound, as does every key when the list is null.
void CNavigationController::RebindKeys(const CKeyList* keys) {
  for (const CKeyEntry*& binding : bindings_)
    if (binding) binding = keys ? keys->FindByCode(binding->GetCode()) : nullptr;
}

void CNavigationController::RequestRedraw() {
  if (engine_) engine_->Invalidate(false);
}

void CNavigationController::BeginCapture() {
  if (local_mode_ || captured_ || !engine_) return;
  // The captured state is set only when the engine really starts the capture; after a refusal a
  // later press can try again.
  if (!engine_->BeginMouseCapture()) return;
  captured_ = true;
  engine_->NoteMouseCapture();
  RequestRedraw();
}

// Does nothing unless a capture is running, so it may be called for any release. The state is
// cleared even if there is no engine to tell.
void CNavigationController::EndCapture() {
  if (local_mode_ || !captured_) return;
  if (engine_) {
    engine_->EndMouseCapture();
    engine_->NoteMouseCapture();
  }
  RequestRedraw();
  captured_ = false;
}

CCameraNode* CNavigationController::GetCameraNode() const {
  // The target is tried before the eye. An empty handle fails the cast and is passed over; null
  // means that neither is a camera.
  for (CTransformObject* t : {target_.Get(), eye_node_.Get()}) {
    if (auto* camera = dynamic_cast<CCameraObject*>(t)) return camera->GetCameraNode();
  }
  return nullptr;
}

void CNavigationController::SetCrouching(bool on) {
  // The state is kept even without a camera node to receive it.
  crouching_ = on;
  if (CCameraNode* node = GetCameraNode()) node->SetCrouching(on);
  if (engine_) engine_->Invalidate(false);
}

void CNavigationController::ClearCameraMotion() {
  if (CCameraNode* node = GetCameraNode()) node->ClearMotionState();
}

void CNavigationController::ClearMoveFlag() {
  // Drops the captured state without asking the engine to end the capture; a following EndCapture
  // then finds nothing to do.
  captured_ = false;
  RequestRedraw();
}

void CNavigationController::MouseDown(int32_t, int32_t, uint8_t buttons) {
  held_buttons_ |= buttons;
  if (buttons & mouse_look_buttons_) BeginCapture();
}

void CNavigationController::MouseUp(int32_t, int32_t, uint8_t buttons) {
  held_buttons_ &= ~buttons;
  if (buttons & mouse_look_buttons_) EndCapture();
}

void CNavigationController::MouseMove(CEventManager* engine, int32_t dx, int32_t dy, uint8_t) {
  if (local_mode_ || !captured_ || !engine) return;
  // The axis speed of 0.001 applies on top: 10 pixels at a pixel width of 0.0003 turn by about
  // -0.186. Both axes take plain values, so mouse look never coasts.
  axes_[0].AddValue(engine->GetMonitorPixelWidth() * static_cast<float>(dx) * kMouseLookScale);
  axes_[5].AddValue(engine->GetMonitorPixelHeight() * engine->GetVerticalLookFactor() *
                    static_cast<float>(dy) * kMouseLookScale);
}

void CNavigationController::KeyDown(const CKeyEntry* key) {
  struct Walk {
    NavigationKey binding;
    uint16_t set, clear;
    int axis;
  };
  // Each press sets its own flag and clears the opposite one, so the latest of two opposing keys
  // wins. Rows with axis -1 only change the speed. The first matching row ends the search.
  static constexpr Walk kWalks[] = {
      {NavigationKey::kForward, kFlagForward, kFlagBackward, 1},
      {NavigationKey::kBackward, kFlagBackward, kFlagForward, 1},
      {NavigationKey::kForward2, kFlagForward, kFlagBackward, 1},
      {NavigationKey::kBackward2, kFlagBackward, kFlagForward, 1},
      {NavigationKey::kLeft, kFlagLeft, kFlagRight, 4},
      {NavigationKey::kRight, kFlagRight, kFlagLeft, 4},
      {NavigationKey::kTurnLeft, kFlagTurnLeft, kFlagTurnRight, 0},
      {NavigationKey::kTurnRight, kFlagTurnRight, kFlagTurnLeft, 0},
      {NavigationKey::kLookUp, kFlagLookUp, kFlagLookDown, 5},
      {NavigationKey::kLookDown, kFlagLookDown, kFlagLookUp, 5},
      {NavigationKey::kFast, kFlagFast, kFlagSlow, -1},
      {NavigationKey::kSlow, kFlagSlow, kFlagFast, -1},
  };
  for (const Walk& w : kWalks) {
    if (!KeyMatches(key, GetBinding(w.binding))) continue;
    key_flags_ = static_cast<uint16_t>((key_flags_ | w.set) & ~w.clear);
    // Starts timing from this press; Apply measures the held time from here.
    if (w.axis >= 0) axes_[w.axis].StartPush();
    // Slowing down drops the motion the walk carried at the old speed.
    if (w.binding == NavigationKey::kSlow) ClearCameraMotion();
    return;
  }
  if (KeyMatches(key, GetBinding(NavigationKey::kCrouch))) {
    key_flags_ |= kFlagCrouch;
    SetCrouching(true);
  } else if (KeyMatches(key, GetBinding(NavigationKey::kSpace))) {
  } else if (KeyMatches(key, GetBinding(NavigationKey::kCapture))) {
    BeginCapture();
  }
}

void CNavigationController::KeyUp(const CKeyEntry* key) {
  struct Walk {
    NavigationKey binding;
    uint16_t clear;
    int axis;
  };
  static constexpr Walk kWalks[] = {
      {NavigationKey::kForward, kFlagForward, 1},   {NavigationKey::kBackward, kFlagBackward, 1},
      {NavigationKey::kForward2, kFlagForward, 1},  {NavigationKey::kBackward2, kFlagBackward, 1},
      {NavigationKey::kLeft, kFlagLeft, 4},         {NavigationKey::kRight, kFlagRight, 4},
      {NavigationKey::kTurnLeft, kFlagTurnLeft, 0}, {NavigationKey::kTurnRight, kFlagTurnRight, 0},
      {NavigationKey::kLookUp, kFlagLookUp, 5},     {NavigationKey::kLookDown, kFlagLookDown, 5},
      {NavigationKey::kFast, kFlagFast, -1},        {NavigationKey::kSlow, kFlagSlow, -1},
  };
  for (const Walk& w : kWalks) {
    if (!KeyMatches(key, GetBinding(w.binding))) continue;
    // Only this key's flag is cleared. An opposite key pressed later has already replaced it and
    // keeps working.
    key_flags_ = static_cast<uint16_t>(key_flags_ & ~w.clear);
    if (w.axis >= 0) axes_[w.axis].Release();
    // The counterpart of the slow key in KeyDown: the motion carried at the higher speed is
    // dropped when fast walking ends.
    if (w.binding == NavigationKey::kFast) ClearCameraMotion();
    return;
  }
  if (KeyMatches(key, GetBinding(NavigationKey::kCrouch))) {
    key_flags_ &= ~kFlagCrouch;
    SetCrouching(false);
  } else if (KeyMatches(key, GetBinding(NavigationKey::kSpace))) {
  } else if (KeyMatches(key, GetBinding(NavigationKey::kCapture))) {
    EndCapture();
  }
}

void CNavigationController::Apply() {
  const float speed = (key_flags_ & kFlagFast)   ? fast_speed_
                      : (key_flags_ & kFlagSlow) ? slow_speed_
                                                 : walk_speed_;
  const float look = engine_ ? engine_->GetVerticalLookFactor() : 1.0f;
  struct Held {
    uint16_t forward, backward;
    int axis;
    float rate;
  };
  // The first flag of a row gives a positive change and the second a negative one, before the axis
  // applies its inversion.
  const Held held[] = {
      {kFlagForward, kFlagBackward, 1, speed},
      {kFlagLeft, kFlagRight, 4, speed},
      {kFlagTurnLeft, kFlagTurnRight, 0, turn_rate_},
      {kFlagLookUp, kFlagLookDown, 5, look * turn_rate_},
  };
  for (const Held& h : held) {
    if (!(key_flags_ & (h.forward | h.backward))) continue;
    CCompoundAxis& axis = axes_[h.axis];
    // Elapsed time since the last frame or the press. 16 at a speed of 2 becomes a step of 32 x
    // 0.001 = 0.032, so walking speed does not depend on the frame rate.
    const float dt = GetElapsed() - axis.TakeLastTime(true);
    axis.AddValue((key_flags_ & h.forward) ? dt * h.rate : -(dt * h.rate));
  }
  Compose([this](int index, CMatrix4x4 d, const CMatrix4x4& h) {
    if (local_mode_) return d;
    if (index == 1) {
      // Walk along the view direction laid flat on the ground.
      const float x = h.m[2], y = h.m[6];
      const float length = std::sqrt(x * x + y * y + kTiny);
      const float z = d.m[11];
      d.SetTranslation(x / length * z, y / length * z, 0.0f);
      // Since the result goes on the right of h, h x (inverse h x d x h) equals d x h: the step is
      // made in world axes.
      return Product3(Inverse(h), d, h);
    }
    if (index == 0) {
      // Turn about the world vertical through the eye.
      CMatrix4x4 k = Identity();
      k.CopyTranslation(h);
      // g is h without its position. The product below then gives h x (inverse g x d x g) = k x d
      // x g: the turn happens at the eye's position about the world's axis, whatever the tilt of
      // the view.
      CMatrix4x4 g = Inverse(k);
      g.MultiplyBy(h);
      return Product3(Inverse(g), d, g);
    }
    return d;
  });
  // Passed on in every frame, moving or not, so the camera node always has the current turn and
  // look values.
  if (CCameraNode* node = GetCameraNode())
    node->SetTurnValues(axes_[0].GetValue(), axes_[5].GetValue());
}

const CKeyEntry* CNavigationController::ReadBinding(CChunkStream& chunk) {
  // The code is read before any test, so the following fields stay aligned even when there is no
  // engine.
  const int32_t code = ReadI32(chunk);
  if (code == -1 || !engine_) return nullptr;
  const CKeyList* keys = engine_->GetKeyList();
  return keys ? keys->FindByCode(code) : nullptr;
}

bool CNavigationController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  using K = NavigationKey;
  if (tag == MakeTag("7443")) {
    // Any value but 0 switches this on, unlike ReadBool, which accepts only 1.
    local_mode_ = ReadU8(chunk) != 0;
    // Stored order, which differs from the order of the default key table; the second chunk below
    // holds the remaining actions. Changing either list would shift the fields after it.
    for (K k :
         {K::kForward, K::kBackward, K::kForward2, K::kBackward2, K::kTurnLeft, K::kTurnRight})
      SetBinding(k, ReadBinding(chunk));
    walk_speed_ = ReadF32(chunk);
    turn_rate_ = ReadF32(chunk);
    return true;
  }
  if (tag == MakeTag("GNHM")) {
    for (K k : {K::kLeft, K::kRight, K::kSpace, K::kLookUp, K::kLookDown, K::kCrouch, K::kFast,
                K::kSlow, K::kCapture})
      SetBinding(k, ReadBinding(chunk));
    mouse_look_buttons_ = ReadU8(chunk);
    stored_value_ = ReadF32(chunk);
    fast_speed_ = ReadF32(chunk);
    slow_speed_ = ReadF32(chunk);
    reset_ = ReadBool(chunk);
    return true;
  }
  return CCompoundController::ReadSettingsChunk(chunk, tag);
}

// Copies the settings and bindings; the held key flags and the capture state are not handed over
// here.
std::unique_ptr<CMotionController> CNavigationController::Clone() const {
  auto clone = std::make_unique<CNavigationController>(engine_);
  CopyTo(*clone);
  CopyCompoundTo(*clone);
  std::copy(std::begin(bindings_), std::end(bindings_), clone->bindings_);
  clone->walk_speed_ = walk_speed_;
  clone->fast_speed_ = fast_speed_;
  clone->slow_speed_ = slow_speed_;
  clone->turn_rate_ = turn_rate_;
  clone->stored_value_ = stored_value_;
  clone->mouse_look_buttons_ = mouse_look_buttons_;
  clone->reset_ = reset_;
  clone->local_mode_ = local_mode_;
  return clone;
}

// --- Arcball ---------------------------------------------------------------------------------

CMouseArcballController::CMouseArcballController(CEventManager* engine)
    : CCompoundController(engine) {
  kind_ = kKindArcball;
  // Axes come in pairs, the even one for horizontal and the odd one for vertical movement: 0 and 1
  // for the left button, 2 and 3 for the middle, 4 and 5 for the right.
  axes_[0].SetType(kAxisRotateY);
  axes_[0].SetInvert(true);
  axes_[0].SetInertia(true);
  axes_[1].SetType(kAxisRotateX);
  axes_[1].SetInvert(true);
  axes_[1].SetInertia(true);
  axes_[2].SetType(kAxisMoveX);
  axes_[2].SetInvert(true);
  axes_[3].SetType(kAxisMoveY);
  axes_[4].SetType(kAxisOff);
  axes_[5].SetType(kAxisMoveZ);
  axes_[5].SetInvert(true);
  RebuildOrder();
}

// Gives the first axis of a single button's pair. A mask of several buttons gives -1, so callers
// test one button at a time.
int CMouseArcballController::PairOf(uint8_t button) {
  switch (button) {
    case kButtonLeft:
      return 0;
    case kButtonMiddle:
      return 2;
    case kButtonRight:
      return 4;
    default:
      return -1;
  }
}

void CMouseArcballController::MouseDown(int32_t x, int32_t y, uint8_t buttons) {
  constexpr uint8_t kSides = kButtonLeft | kButtonRight;
  // With this setting, pressing the second side button while the first is held turns both into the
  // middle button; the held state is replaced, not extended.
  if (two_as_middle_ && (buttons & kSides) && (held_buttons_ & kSides)) {
    held_buttons_ = 0;
    buttons = kButtonMiddle;
  }
  held_buttons_ |= buttons;
  if (joystick_mode_) {
    int32_t width = 0, height = 0;
    if (engine_) engine_->GetFirstViewClientSize(&width, &height);
    // The rate starts as the pointer's distance from the middle of the view: at x = 500 in a view
    // 800 wide it is 400 - 500 = -100.
    joystick_x_ = width / 2 - x;
    joystick_y_ = height / 2 - y;
  }
  for (uint8_t button : {kButtonLeft, kButtonMiddle, kButtonRight}) {
    if (!(buttons & button)) continue;
    const int first = PairOf(button);
    for (int i = first; i < first + 2; ++i)
      if (!axes_[i].IsOff()) axes_[i].StartPush();
  }
}

void CMouseArcballController::MouseUp(int32_t, int32_t, uint8_t buttons) {
  // Letting go of either side button ends the combined middle button.
  if (two_as_middle_ && (held_buttons_ & kButtonMiddle) && (buttons & (kButtonLeft | kButtonRight)))
    buttons = kButtonMiddle;
  held_buttons_ &= ~buttons;
  for (uint8_t button : {kButtonLeft, kButtonMiddle, kButtonRight}) {
    if (!(buttons & button)) continue;
    const int first = PairOf(button);
    for (int i = first; i < first + 2; ++i)
      if (!axes_[i].IsOff()) axes_[i].Release();
  }
}

void CMouseArcballController::MouseMove(CEventManager* engine, int32_t dx, int32_t dy,
                                        uint8_t buttons) {
  // Here movement only changes the stored rate; Apply does the turning.
  if (joystick_mode_) {
    joystick_x_ += dx;
    joystick_y_ += dy;
    return;
  }
  // Both side buttons must be down in this event for the move to count as a middle drag.
  if (two_as_middle_ && (held_buttons_ & kButtonMiddle) && (buttons & kButtonLeft) &&
      (buttons & kButtonRight))
    buttons = kButtonMiddle;
  for (uint8_t button : {kButtonLeft, kButtonMiddle, kButtonRight}) {
    if (!(buttons & button)) continue;
    const int first = PairOf(button);
    if (!axes_[first].IsOff()) axes_[first].AddRate(engine, dx);
    if (!axes_[first + 1].IsOff()) axes_[first + 1].AddRate(engine, dy);
  }
}

CMatrix4x4 CMouseArcballController::AxisFrame(int index, const CMatrix4x4& d, const CMatrix4x4& h) {
  const CCompoundAxis& axis = axes_[index];
  if (axis.GetType() == kAxisZoom) return d;
  const uint8_t f = axis.GetReferenceFlags();
  // In the object's own frame the change already has the right form, with or without the object
  // bit.
  if ((f & ~kRefAtObject) == kRefLocal) return d;
  const bool fixed = axis.GetFixedReference() || use_attachment_matrix_;
  CTransformObject* const target = target_.Get();
  CMatrix4x4 r = fixed ? axis.GetReferenceMatrix() : SelectReference(f, target);
  // The frame turns about the object itself: at its world position with bit 0x80 (as for
  // every controller), else at the position of H.
  if (f & kRefAtObject && target)
    r.CopyTranslation(target->GetWorldTransform());
  else
    r.CopyTranslation(h);
  CMatrix4x4 moved = d;
  // Only a MoveZ axis without a fixed reference has its step adjusted by the camera node, and only
  // if the reference flags lead to one.
  if (CCameraNode* node = fixed || axis.GetType() != kAxisMoveZ ? nullptr : ReferenceCameraNode(f))
    node->MoveAlongEyeLine(&moved);
  // Makes h x out equal r x moved x inverse r x h, so the change takes place along the axes of r
  // and about its position. If r equals h, out is simply the moved change.
  CMatrix4x4 out = Inverse(h);
  out.MultiplyBy(r);
  out.MultiplyBy(moved);
  out.MultiplyBy(Inverse(r));
  out.MultiplyBy(h);
  return out;
}

void CMouseArcballController::Apply() {
  // The rate is added again in each frame while a button is held, so the motion goes on with the
  // pointer at rest and is faster the larger the offset.
  if (joystick_mode_) {
    for (uint8_t button : {kButtonLeft, kButtonMiddle, kButtonRight}) {
      if (!(held_buttons_ & button)) continue;
      const int first = PairOf(button);
      if (!axes_[first].IsOff()) axes_[first].AddRate(engine_, joystick_x_);
      if (!axes_[first + 1].IsOff()) axes_[first + 1].AddRate(engine_, joystick_y_);
    }
  }
  Compose([this](int index, const CMatrix4x4& d, const CMatrix4x4& h) {
    return AxisFrame(index, d, h);
  });
}

namespace {

// What one axis of a pair is set to: its type, whether input is inverted, and whether turns use
// the arc mapping.
struct PairAxis {
  uint8_t type;
  bool invert;
  bool arc;
};
struct PairMode {
  PairAxis h, v;
};
constexpr PairAxis kOff = {kAxisOff, false, false};
// The older layout's button modes: what the horizontal and vertical axes of a pair do.
constexpr PairMode kPairModes[21] = {
    {kOff, {kAxisRotateX, false, false}},
    {{kAxisRotateY, false, false}, kOff},
    {{kAxisRotateZ, false, false}, kOff},
    {{kAxisRotateY, true, true}, {kAxisRotateX, true, true}},
    {{kAxisMoveX, true, false}, kOff},
    {kOff, {kAxisMoveY, false, false}},
    {kOff, {kAxisMoveZ, true, false}},
    {{kAxisMoveX, true, false}, {kAxisMoveY, false, false}},
    {{kAxisMoveX, true, false}, {kAxisMoveZ, true, false}},
    {{kAxisMoveY, false, false}, {kAxisMoveZ, true, false}},
    {kOff, kOff},
    {kOff, {kAxisRotateX, true, false}},
    {{kAxisRotateY, true, false}, kOff},
    {{kAxisRotateZ, true, false}, kOff},
    {{kAxisRotateY, false, true}, {kAxisRotateX, false, true}},
    {{kAxisMoveX, false, false}, kOff},
    {kOff, {kAxisMoveY, true, false}},
    {kOff, {kAxisMoveZ, false, false}},
    {{kAxisMoveX, false, false}, {kAxisMoveY, true, false}},
    {{kAxisMoveX, false, false}, {kAxisMoveZ, false, false}},
    {{kAxisMoveY, true, false}, {kAxisMoveZ, false, false}},
};

}  // namespace

void CMouseArcballController::ConfigurePair(int first, uint8_t mode, bool inertia, float decay) {
  // An unknown mode leaves the pair as it is; ReadOlderLayout has switched it off beforehand.
  if (mode >= 21) return;
  const PairAxis* sides[2] = {&kPairModes[mode].h, &kPairModes[mode].v};
  for (int i = 0; i < 2; ++i) {
    CCompoundAxis& axis = axes_[first + i];
    const PairAxis& p = *sides[i];
    axis.SetType(p.type);
    axis.SetInvert(p.invert);
    axis.SetArcMapping(p.arc);
    if (IsRotation(p.type)) {
      axis.SetInertia(inertia);
      axis.SetDecayTime(decay);
    } else if (IsMove(p.type)) {
      // The move types are consecutive, so the difference picks the x, y or z speed.
      axis.SetSpeed(move_speeds_[p.type - kAxisMoveX]);
    }
  }
}

void CMouseArcballController::ReadOlderLayout(CChunkStream& chunk) {
  double duration = 0.0, decay = 0.0;
  chunk.ReadDouble(&duration);
  SetDuration(StoredDuration(duration));
  chunk.ReadDouble(&decay);
  // Stored as left, right, middle, whereas the pairs run left, middle, right; hence the first
  // indices 0, 4 and 2 below.
  const uint8_t left = ReadU8(chunk);
  const uint8_t right = ReadU8(chunk);
  const uint8_t middle = ReadU8(chunk);
  // Stored in hundredths: 50 becomes a speed of 0.5. ConfigurePair uses these speeds, so they must
  // be read before it runs.
  for (float& speed : move_speeds_) speed = ReadF32(chunk) * 0.01f;
  // These three integers, like the byte after the inertia flag, are read only to get past them.
  for (int i = 0; i < 3; ++i) ReadI32(chunk);
  const bool inertia = ReadU8(chunk) != 0;
  ReadU8(chunk);
  for (CCompoundAxis& axis : axes_) {
    axis.SetType(kAxisOff);
    axis.SetInertia(false);
    axis.SetInvert(false);
  }
  const float decay_time = StoredDuration(decay);
  ConfigurePair(0, left, inertia, decay_time);
  ConfigurePair(4, right, inertia, decay_time);
  ConfigurePair(2, middle, inertia, decay_time);
  // The name and reference that the axes take over belong to the controller, so Read completes the
  // conversion once the base class has finished reading.
  older_layout_ = true;
}

bool CMouseArcballController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag == MakeTag("7472")) {
    exclusive_ = ReadBool(chunk);
    return true;
  }
  if (tag == MakeTag("7491")) {
    exclusive_ = ReadBool(chunk);
    joystick_mode_ = ReadBool(chunk);
    two_as_middle_ = ReadBool(chunk);
    return true;
  }
  if (tag == MakeTag("7492")) {
    // Each such chunk fills the next axis in turn; chunks beyond the last axis are passed over.
    if (next_axis_ >= kAxisCount) return true;
    CCompoundAxis& axis = axes_[next_axis_++];
    axis.Read(chunk);
    // Keeps the per-direction speeds in step with the axis just read.
    if (IsMove(axis.GetType())) move_speeds_[axis.GetType() - kAxisMoveX] = axis.GetSpeed();
    return true;
  }
  if (tag == MakeTag("7443")) {
    ReadOlderLayout(chunk);
    return true;
  }
  return CCompoundController::ReadSettingsChunk(chunk, tag);
}

bool CMouseArcballController::Read(CChunkStream& stream) {
  // Reset here so that a second Read fills the axes from the first one again.
  next_axis_ = 0;
  older_layout_ = false;
  const bool ok = CCompoundController::Read(stream);
  if (older_layout_) {
    uint8_t flags = reference_flags_;
    // AxisFrame leaves a local change untouched even with the object bit, so this pair of flags
    // becomes world axes about the object.
    if ((flags & kRefLocal) && (flags & kRefAtObject))
      flags = static_cast<uint8_t>((flags & ~kRefLocal) | kRefWorld);
    for (CCompoundAxis& axis : axes_) {
      axis.SetName(GetName());
      // Follows SetName because the reference object's name, if it has one, takes precedence.
      axis.SetObject(reference_node_.Get());
      axis.SetReferenceFlags(flags);
      axis.SetReferenceMatrix(fixed_reference_);
      axis.SetFixedReference((flags & kRefFixed) != 0);
    }
    // The axes now hold the reference themselves, so the controller goes back to local.
    reference_flags_ = kRefLocal;
  }
  return ok;
}

// Pressed buttons and the joystick offset are not copied here, only settings, axes and speeds.
std::unique_ptr<CMotionController> CMouseArcballController::Clone() const {
  auto clone = std::make_unique<CMouseArcballController>(engine_);
  CopyTo(*clone);
  CopyCompoundTo(*clone);
  clone->exclusive_ = exclusive_;
  clone->joystick_mode_ = joystick_mode_;
  clone->two_as_middle_ = two_as_middle_;
  std::copy(std::begin(move_speeds_), std::end(move_speeds_), clone->move_speeds_);
  return clone;
}

}  // namespace plenar
