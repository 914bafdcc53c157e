// The controllers the user steers with mouse and keyboard. A compound controller holds
// six axes, each a control value (an angle, a distance or a zoom) that input raises or
// lowers: rates from mouse moves, elapsed time while a key is held, and inertia that
// keeps a released rate acting while it fades. Each frame the axes that changed become
// small matrices, composed in a fixed order of axis types into the controller's delta.
//
//   CCompoundController       the axes, the evaluation order, the mouse slots
//   CNavigationController     walking and looking with keys and mouse look (kind 16)
//   CMouseArcballController   axes driven in pairs by drags of the three buttons (kind 5)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/behaviour/motion_controller.h"
#include "player/behaviour/posted_event.h"
#include "player/scene/property_object.h"

namespace plenar {

class CCameraNode;
class CCompoundController;
class CKeyEntry;
class CKeyList;

// Axis types.
inline constexpr uint8_t kAxisRotateX = 0;
inline constexpr uint8_t kAxisRotateY = 1;
inline constexpr uint8_t kAxisRotateZ = 2;
inline constexpr uint8_t kAxisMoveX = 4;
inline constexpr uint8_t kAxisMoveY = 5;
inline constexpr uint8_t kAxisMoveZ = 6;
inline constexpr uint8_t kAxisOff = 10;
inline constexpr uint8_t kAxisZoom = 11;

class CCompoundAxis {
 public:
  static constexpr float kPi = 3.1415927f;
  static constexpr float kFloatMax = 3.4028235e38f;

  CCompoundAxis() { reference_matrix_.SetIdentity(); }

  // False when the type is unchanged. Rotations get the limits +-pi; a change between a
  // rotation and a move or another kind resets the limits to the new type's range.
  bool SetType(uint8_t type);
  uint8_t GetType() const { return type_; }
  // Off: the off type, and any type without a meaning (a file may carry one).
  bool IsOff() const;
  // Adds speed times x (negated when inverted) to the value, within the limits.
  void AddValue(float x);
  // A rate of mouse units: moves scale with the world size, rotations turn a fixed angle
  // per unit (or follow the arc formula).
  void AddRate(CEventManager* engine, int32_t rate);
  // A key begins driving the axis.
  void StartPush();
  // The key or button let go: with inertia the last rate keeps acting.
  void Release();
  // The owner's elapsed time at the previous held-key step; with advance, now.
  float TakeLastTime(bool advance);
  // The delta matrix of the pending change (with the decaying rate applied first).
  CMatrix4x4 Evaluate();
  // The value state of a fresh rewind.
  void ResetValue();
  // Name, bound object, type, limits, speed, inertia, decay time, limits on, reference
  // matrix, fixed reference, invert and reference flags.
  void CopyTo(CCompoundAxis& other) const;
  // One axis record of the arcball's settings.
  bool Read(CChunkStream& stream);
  void SetObject(CPropertyObject* object);

  void SetOwner(CCompoundController* owner) { owner_ = owner; }
  float GetValue() const { return value_; }
  float GetPending() const { return pending_; }
  int32_t GetRate() const { return rate_; }
  bool IsDecaying() const { return decaying_; }
  bool IsChanged() const { return changed_; }
  bool IsPushing() const { return pushing_; }
  void SetLimits(float minimum, float maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  float GetMinimum() const { return minimum_; }
  float GetMaximum() const { return maximum_; }
  void SetLimitsOn(bool on) { limits_on_ = on; }
  bool GetLimitsOn() const { return limits_on_; }
  void SetSpeed(float speed) { speed_ = speed; }
  float GetSpeed() const { return speed_; }
  void SetInertia(bool on) { inertia_ = on; }
  bool GetInertia() const { return inertia_; }
  void SetDecayTime(float ms) { decay_time_ = ms; }
  float GetDecayTime() const { return decay_time_; }
  void SetInvert(bool on) { invert_ = on; }
  bool GetInvert() const { return invert_; }
  void SetArcMapping(bool on) { arc_mapping_ = on; }
  bool GetArcMapping() const { return arc_mapping_; }
  void SetReferenceFlags(uint8_t flags) { reference_flags_ = flags; }
  uint8_t GetReferenceFlags() const { return reference_flags_; }
  void SetReferenceMatrix(const CMatrix4x4& m) { reference_matrix_ = m; }
  const CMatrix4x4& GetReferenceMatrix() const { return reference_matrix_; }
  void SetFixedReference(bool on) { fixed_reference_ = on; }
  bool GetFixedReference() const { return fixed_reference_; }
  void SetName(const char* name);
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  float GetPreviousZoom() const { return previous_zoom_; }

 private:
  float OwnerElapsed() const;
  // Moves the value by the change, within the limits, and keeps the real change pending.
  void Change(float change);

  std::optional<std::string> name_;
  CHeldObject<CPropertyObject> object_;
  uint8_t type_ = kAxisRotateX;
  float value_ = 0.0f;
  float pending_ = 0.0f;
  CCompoundController* owner_ = nullptr;
  float decay_start_ = 0.0f;
  bool decaying_ = false;
  int32_t rate_ = 0;
  float minimum_ = -kPi;
  float maximum_ = kPi;
  bool pushing_ = false;
  float last_time_ = 0.0f;
  float previous_zoom_ = 1.0f;
  bool arc_mapping_ = false;
  float speed_ = 1.0f;
  bool inertia_ = false;
  float decay_time_ = 2000.0f;
  bool limits_on_ = false;
  uint8_t reference_flags_ = 0x88;
  CMatrix4x4 reference_matrix_;
  bool fixed_reference_ = false;
  bool invert_ = false;
  bool changed_ = false;
};

class CCompoundController : public CMotionController {
 public:
  static constexpr int kAxisCount = 6;

  // Looping on external time, duration 1000, local frame; every axis a rotation about X.
  explicit CCompoundController(CEventManager* engine = nullptr);

  // Mouse input; nothing in the base.
  virtual void MouseDown(int32_t x, int32_t y, uint8_t buttons) {}
  virtual void MouseUp(int32_t x, int32_t y, uint8_t buttons) {}
  virtual void MouseMove(CEventManager* engine, int32_t dx, int32_t dy, uint8_t buttons) {}

  // Attaching: the object becomes the target, its first transform child the eye.
  void GetReferenceMatrix(CTransformObject* object, CTransformAttachment* attachment) override;
  void ForgetObjects(const CLeavingObjects& leaving) override;
  // CMotion
  void Apply() override;
  void ResetTime(bool keep) override;

  CCompoundAxis& GetAxis(int index) { return axes_[index]; }
  const CCompoundAxis& GetAxis(int index) const { return axes_[index]; }
  int32_t GetOrder(int slot) const { return order_[slot]; }
  // The axes by type: rotations X, Y, Z, moves X, Y, Z, zooms, then those switched off.
  void RebuildOrder();
  CTransformObject* GetTarget() const { return target_.Get(); }
  void SetTarget(CTransformObject* target);
  CTransformObject* GetEyeNode() const { return eye_node_.Get(); }
  uint8_t GetHeldButtons() const { return held_buttons_; }

 protected:
  // The axes, order, duration, target and eye into the clone (after CopyTo).
  void CopyCompoundTo(CCompoundController& other) const;
  // The frame composition: every changed or decaying axis in evaluation order gives its
  // delta, which frame(index, D, H) puts into the axis's frame, with H the eye's world
  // transform times the working copy of the target's transform.
  template <typename Frame>
  void Compose(Frame frame);

  int32_t order_[kAxisCount] = {0, 1, 2, 3, 4, 5};
  CHeldObject<CTransformObject> target_;
  uint8_t held_buttons_ = 0;
  CHeldObject<CTransformObject> eye_node_;
  CCompoundAxis axes_[kAxisCount];
};

// Key bindings of the navigation controller, in the order they are tested.
enum class NavigationKey : int {
  kForward,
  kBackward,
  kForward2,
  kBackward2,
  kLeft,
  kRight,
  kTurnLeft,
  kTurnRight,
  kLookUp,
  kLookDown,
  kFast,
  kSlow,
  kCrouch,
  kSpace,
  kCapture,
  kCount,
};

class CNavigationController : public CCompoundController {
 public:
  // Held-key flags.
  static constexpr uint16_t kFlagForward = 0x1;
  static constexpr uint16_t kFlagBackward = 0x2;
  static constexpr uint16_t kFlagLeft = 0x4;
  static constexpr uint16_t kFlagRight = 0x8;
  static constexpr uint16_t kFlagTurnLeft = 0x10;
  static constexpr uint16_t kFlagTurnRight = 0x20;
  static constexpr uint16_t kFlagLookUp = 0x80;
  static constexpr uint16_t kFlagLookDown = 0x100;
  static constexpr uint16_t kFlagFast = 0x200;
  static constexpr uint16_t kFlagCrouch = 0x1000;
  static constexpr uint16_t kFlagSlow = 0x2000;

  // Axes for turning, walking, stepping sideways and looking; default keys from the
  // engine's key list.
  explicit CNavigationController(CEventManager* engine = nullptr);

  void MouseDown(int32_t x, int32_t y, uint8_t buttons) override;
  void MouseUp(int32_t x, int32_t y, uint8_t buttons) override;
  void MouseMove(CEventManager* engine, int32_t dx, int32_t dy, uint8_t buttons) override;
  virtual void KeyDown(const CKeyEntry* key);
  virtual void KeyUp(const CKeyEntry* key);
  // Mouse look ends without releasing the capture (the host lost the mouse).
  void ClearMoveFlag();
  // Every binding to the list's entry of the same code (null where it has none).
  void RebindKeys(const CKeyList* keys);

  std::unique_ptr<CMotionController> Clone() const override;
  void Apply() override;

  const CKeyEntry* GetBinding(NavigationKey key) const { return bindings_[static_cast<int>(key)]; }
  void SetBinding(NavigationKey key, const CKeyEntry* entry) {
    bindings_[static_cast<int>(key)] = entry;
  }
  uint16_t GetKeyFlags() const { return key_flags_; }
  bool IsCaptured() const { return captured_; }
  bool IsLocalMode() const { return local_mode_; }
  void SetLocalMode(bool on) { local_mode_ = on; }
  uint8_t GetMouseLookButtons() const { return mouse_look_buttons_; }
  float GetWalkSpeed() const { return walk_speed_; }
  float GetFastSpeed() const { return fast_speed_; }
  float GetSlowSpeed() const { return slow_speed_; }
  float GetTurnRate() const { return turn_rate_; }
  float GetStoredValue() const { return stored_value_; }
  bool GetResetFlag() const { return reset_; }
  bool IsCrouching() const { return crouching_; }

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  const CKeyEntry* ReadBinding(CChunkStream& chunk);
  // The camera node the walk moves: the target's, else the eye's; null for none.
  CCameraNode* GetCameraNode() const;
  // The crouch flag, here and on the camera node; the view is redrawn.
  void SetCrouching(bool on);
  // The walk's carried motion on the camera node is dropped.
  void ClearCameraMotion();
  void RequestRedraw();
  void BeginCapture();
  void EndCapture();

  bool local_mode_ = false;
  uint16_t key_flags_ = 0;
  bool captured_ = false;
  const CKeyEntry* bindings_[static_cast<int>(NavigationKey::kCount)] = {};
  uint8_t mouse_look_buttons_ = kButtonRight;
  float turn_rate_ = 1.5707964f;
  float walk_speed_ = 1.34f;
  float fast_speed_ = 2.68f;
  float slow_speed_ = 0.67f;
  float stored_value_ = 0.0f;
  bool reset_ = true;
  // The view is lowered while set.
  bool crouching_ = false;
};

class CMouseArcballController : public CCompoundController {
 public:
  // Left drags turn about Y and X with inertia, middle drags move in X and Y, right
  // drags move in Z.
  explicit CMouseArcballController(CEventManager* engine = nullptr);

  void MouseDown(int32_t x, int32_t y, uint8_t buttons) override;
  void MouseUp(int32_t x, int32_t y, uint8_t buttons) override;
  void MouseMove(CEventManager* engine, int32_t dx, int32_t dy, uint8_t buttons) override;

  std::unique_ptr<CMotionController> Clone() const override;
  // The settings; after an older layout every axis takes the controller's flags, name and
  // reference.
  bool Read(CChunkStream& stream) override;
  void Apply() override;

  bool IsExclusive() const { return exclusive_; }
  bool IsJoystickMode() const { return joystick_mode_; }
  void SetJoystickMode(bool on) { joystick_mode_ = on; }
  bool TwoButtonsAsMiddle() const { return two_as_middle_; }
  int32_t GetJoystickX() const { return joystick_x_; }
  int32_t GetJoystickY() const { return joystick_y_; }
  float GetMoveSpeed(int axis) const { return move_speeds_[axis]; }
  // A name for every axis too (through the lookup the caller gives).
  template <typename Rename>
  void RenameAll(Rename rename) {
    if (GetName()) {
      const std::string old = GetName();
      SetName(rename(old.c_str()));
    }
    for (CCompoundAxis& axis : axes_) {
      if (!axis.GetName()) continue;
      const std::string old = axis.GetName();
      axis.SetName(rename(old.c_str()));
    }
  }

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  // The first axis of the button's pair; -1 for no single button.
  static int PairOf(uint8_t button);
  void ReadOlderLayout(CChunkStream& chunk);
  void ConfigurePair(int first, uint8_t mode, bool inertia, float decay);
  // The axis's delta in its own frame.
  CMatrix4x4 AxisFrame(int index, const CMatrix4x4& d, const CMatrix4x4& h);

  int32_t joystick_x_ = 0;
  int32_t joystick_y_ = 0;
  bool exclusive_ = false;
  bool joystick_mode_ = false;
  bool two_as_middle_ = true;
  float move_speeds_[3] = {1.0f, 1.0f, 1.0f};
  int next_axis_ = 0;
  bool older_layout_ = false;
};

}  // namespace plenar
