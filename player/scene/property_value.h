// Typed property values: one value of one of seven types, convertible to and from every
// other type and to and from text. Scene objects, events, actions, expressions and the
// script natives read and write properties only through these conversions.
//
// A value may be bound to another value (its host): it then mirrors the host, or one
// component of it, instead of holding a value of its own. Writes go to the host and are
// read back, so the host's conversions decide; reads first refresh from the host. This is
// how "Translation" and "Rotation" of a scene object both mirror its "Transform".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "player/scene/matrix4x4.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"

namespace plenar {

// A text that may be missing: nullopt is the absent text, distinct from "".
using PropertyText = std::optional<std::string>;

// Told before a text value writes a variable it lives in, whatever the write comes through
// (a setter, a conversion, a bound alias): the variable's owner keeps what it derives from
// the text (an index of names) in step.
class CStorageWatch {
 public:
  virtual void OnStorageWrite() = 0;

 protected:
  ~CStorageWatch() = default;
};

// Type ids: single bits, exactly one per value.
inline constexpr int32_t kPropertyText = 1;
inline constexpr int32_t kPropertyInt = 2;
inline constexpr int32_t kPropertyBool = 4;
inline constexpr int32_t kPropertyFloat = 8;
inline constexpr int32_t kPropertyVector = 16;
inline constexpr int32_t kPropertyQuaternion = 32;
inline constexpr int32_t kPropertyMatrix = 64;

// The component index k selects one scalar of a composite value: in a vector 1 is y,
// 2 is z and every other k is x; in a quaternion 1 is y, 2 is z, 3 is w and every other
// k is x; in a matrix 0 to 15 is element k in row-major order and any other k element 0.
//
// Every operation returns true when done; a getter given no output record fails. Setters: a null
// text fails and leaves a non-text value unchanged (a text value stores "no text"); malformed text
// never fails but reads as 0. A vector does not convert to a quaternion nor a quaternion to a
// vector (a quaternion value does accept a vector as Euler angles). Getters of a
// composite type write only the part the conversion defines into the caller's record,
// so a caller that wants a whole value passes an initialised record (zero vector,
// identity quaternion, identity matrix). Whole-value setters ignore k.
class CPropertyValue {
 public:
  CPropertyValue(const CPropertyValue&) = delete;
  CPropertyValue& operator=(const CPropertyValue&) = delete;
  // Values bound to this one become free values that keep what they last read.
  virtual ~CPropertyValue() {
    if (host_ != nullptr || !bound_values_.empty()) Unlink();
  }

  virtual bool SetMatrix(const CMatrix4x4& value, int32_t k) = 0;
  virtual bool SetQuaternion(CQuaternion value, int32_t k) = 0;
  virtual bool SetVector(CVector3 value, int32_t k) = 0;
  virtual bool SetFloat(float value, int32_t k) = 0;
  // `text` may be null.
  virtual bool SetString(const char* text, int32_t k) = 0;
  virtual bool SetBool(bool value, int32_t k) = 0;
  virtual bool SetInt(int32_t value, int32_t k) = 0;
  // Makes this value the source converted to this value's type (the source's getter of
  // this type, into this value's storage). A free value reports true even when the
  // source does not convert (it then stays as it was), except a boolean value, which
  // reports the getter's result. A null source fails.
  virtual bool SetFromValue(CPropertyValue* source, int32_t k) = 0;

  virtual bool GetMatrix(CMatrix4x4* out, int32_t k) = 0;
  virtual bool GetQuaternion(CQuaternion* out, int32_t k) = 0;
  virtual bool GetVector(CVector3* out, int32_t k) = 0;
  virtual bool GetFloat(float* out, int32_t k) = 0;
  // Replaces *out with a copy of the text form; a text value without text leaves *out
  // as it was.
  virtual bool GetString(PropertyText* out, int32_t k) = 0;
  virtual bool GetBool(bool* out, int32_t k) = 0;
  virtual bool GetInt(int32_t* out, int32_t k) = 0;

  // Calls the destination's setter of this value's type with this value (a bound value
  // refreshes from its host first). True whatever the setter answered; false only for a
  // null destination.
  virtual bool AssignTo(CPropertyValue* destination, int32_t k) = 0;
  // Whether this value converts to a value of `type`.
  virtual bool CanConvertTo(int32_t type) const = 0;

  int32_t type() const { return type_; }
  bool is_bound() const { return host_ != nullptr; }
  CPropertyValue* host() const { return host_; }
  int32_t component_index() const { return component_index_; }
  // Stores k; a bound value then reads its value from its host again.
  void SetComponentIndex(int32_t k);

 protected:
  explicit CPropertyValue(int32_t type) : type_(type) {}
  // Sets the bound values free and leaves the host's list.
  void Unlink();
  // Binds to `host` for the value's whole life; called once, at construction.
  void Bind(CPropertyValue* host);
  // Reads the value from the host with the host's getter of this value's own type.
  virtual bool RefreshFromHost() = 0;

 private:
  int32_t type_;
  int32_t component_index_ = 0;
  CPropertyValue* host_ = nullptr;
  // The values bound to this one; they are set free when this one goes away, and leave
  // the list when they go away first, so host and bound values may die in any order.
  std::vector<CPropertyValue*> bound_values_;
};

// The type id of each storage type.
template <typename T>
constexpr int32_t kTypeOf = std::is_same_v<T, PropertyText>  ? kPropertyText
                            : std::is_same_v<T, int32_t>     ? kPropertyInt
                            : std::is_same_v<T, bool>        ? kPropertyBool
                            : std::is_same_v<T, float>       ? kPropertyFloat
                            : std::is_same_v<T, CVector3>    ? kPropertyVector
                            : std::is_same_v<T, CQuaternion> ? kPropertyQuaternion
                                                             : kPropertyMatrix;

// The value class of each type. T is the storage: PropertyText, int32_t, bool, float,
// CVector3, CQuaternion or CMatrix4x4.
template <typename T>
class TypedPropertyValue final : public CPropertyValue {
  // Values that can live in a variable of their owner's may have a watch on it.
  static constexpr bool kWatchable =
      std::is_same_v<T, PropertyText> || std::is_same_v<T, CMatrix4x4>;

 public:
  // A free value with the type's default: no text, 0, false, 0.0, (0, 0, 0), the
  // identity quaternion, the identity matrix.
  TypedPropertyValue();
  // A free value holding `initial`. Inline: expressions make three per result.
  explicit TypedPropertyValue(const T& initial) : CPropertyValue(kTypeOf<T>), own_(initial) {}
  // A value that copies its initial value from `host` (the host's getter of this type,
  // index 0) and, when `bind`, stays bound to it.
  TypedPropertyValue(CPropertyValue* host, bool bind);
  ~TypedPropertyValue() override = default;

  bool SetMatrix(const CMatrix4x4& value, int32_t k) override;
  bool SetQuaternion(CQuaternion value, int32_t k) override;
  bool SetVector(CVector3 value, int32_t k) override;
  bool SetFloat(float value, int32_t k) override;
  bool SetString(const char* text, int32_t k) override;
  bool SetBool(bool value, int32_t k) override;
  bool SetInt(int32_t value, int32_t k) override;
  bool SetFromValue(CPropertyValue* source, int32_t k) override;
  bool GetMatrix(CMatrix4x4* out, int32_t k) override;
  bool GetQuaternion(CQuaternion* out, int32_t k) override;
  bool GetVector(CVector3* out, int32_t k) override;
  bool GetFloat(float* out, int32_t k) override;
  bool GetString(PropertyText* out, int32_t k) override;
  bool GetBool(bool* out, int32_t k) override;
  bool GetInt(int32_t* out, int32_t k) override;
  bool AssignTo(CPropertyValue* destination, int32_t k) override;
  bool CanConvertTo(int32_t type) const override;

  // From now on the value lives in `variable`, which belongs to the caller and must
  // outlive the attachment; null returns to the value's own storage. Only text and
  // matrix values can live outside.
  void AttachStorage(T* variable) requires(std::is_same_v<T, PropertyText> ||
                                           std::is_same_v<T, CMatrix4x4>) {
    if constexpr (kWatchable) external_ = variable;
  }
  // The same, with a watch told before each write of the variable (null: none). The watch
  // must outlive the attachment.
  void AttachStorage(T* variable, CStorageWatch* watch) requires(kWatchable) {
    // Explicit instantiation may instantiate this for every type.
    if constexpr (kWatchable) {
      external_ = variable;
      watch_ = watch;
    }
  }

  // The storage in use, without refreshing a bound value.
  const T& stored() const {
    if constexpr (kWatchable) {
      if (external_ != nullptr) return *external_;
    }
    return own_;
  }

 protected:
  bool RefreshFromHost() override;

 private:
  // The storage to write: a watched variable hears of the write first.
  T& value() {
    if constexpr (kWatchable) {
      if (external_ == nullptr) return own_;
      if (watch_ != nullptr) watch_->OnStorageWrite();
      return *external_;
    } else {
      return own_;
    }
  }
  template <typename U>
  bool Write(const U& input, int32_t k);
  template <typename U>
  bool Read(U* out, int32_t k);

  T own_;
  // Only values that can live in a variable keep room for where it is.
  struct NoWatch {};
  [[no_unique_address]] std::conditional_t<kWatchable, T*, NoWatch> external_{};
  [[no_unique_address]] std::conditional_t<kWatchable, CStorageWatch*, NoWatch> watch_{};
};

using CStringValue = TypedPropertyValue<PropertyText>;
using CIntValue = TypedPropertyValue<int32_t>;
using CBoolValue = TypedPropertyValue<bool>;
using CFloatValue = TypedPropertyValue<float>;
using CVector3Value = TypedPropertyValue<CVector3>;
using CQuaternionValue = TypedPropertyValue<CQuaternion>;
using CMatrixValue = TypedPropertyValue<CMatrix4x4>;

// The number a free float value holds, read without a virtual call (what GetFloat with
// index 0 gives it); null for a bound value or one of another type. The value classes are
// the final TypedPropertyValue family, each constructed with its own type id, so the id
// names the class.
inline const float* FreeFloatOf(const CPropertyValue* value) {
  if (value == nullptr || value->type() != kPropertyFloat || value->is_bound()) return nullptr;
  return &static_cast<const CFloatValue*>(value)->stored();
}

// A new free value of that type id with its default; null for any other number
// (combinations of bits included).
std::unique_ptr<CPropertyValue> CreatePropertyValue(int32_t type);
// A new value of that type id that copies its initial value from `host` (index 0) and,
// when `bind`, is bound to it; null for any other type id or a null host.
std::unique_ptr<CPropertyValue> CreateBoundPropertyValue(int32_t type, CPropertyValue* host,
                                                         bool bind);

}  // namespace plenar
