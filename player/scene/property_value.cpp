/*
 * Converts property values among seven storage types and keeps bound values in step with their
 * hosts. The typed getters all go through Read and the typed setters through Write, and both rely
 * on Convert, which picks its rule at compile time from the source and destination types. A bound
 * value uses its storage as a cache: it is refreshed from the host before a read, and read back
 * after a write has been passed to the host. A host may itself be bound, so these calls climb the
 * chain until they reach a free value. The factories at the end turn a type id into an object.
 */
#include "player/scene/property_value.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>

#include "player/scene/number_text.h"

namespace plenar {
namespace {

// Getters and setters share one conversion core; they differ only where noted.
enum class Direction { kGet, kSet };

// Scalar, Composite and PropertyText together cover the seven storage types without overlap; the
// compile-time branches below depend on that to send each pair of types to one rule.
template <typename T>
concept Scalar = std::same_as<T, int32_t> || std::same_as<T, bool> || std::same_as<T, float>;
template <typename T>
concept Composite =
    std::same_as<T, CVector3> || std::same_as<T, CQuaternion> || std::same_as<T, CMatrix4x4>;

// Float to integer towards zero. NaN and values beyond 32 bits give INT32_MIN, as the
// x86 conversion instruction does, instead of undefined behaviour.
int32_t Trunc(float value) {
  // Written as a negated range test because each comparison with NaN is false, so NaN lands here
  // too. The upper bound is exclusive: 2147483648.0f is exact as a float, while INT32_MAX is not.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

float& Component(CVector3& v, int32_t k) { return k == 1 ? v.y : (k == 2 ? v.z : v.x); }
float& Component(CQuaternion& q, int32_t k) { return *q.Component(k); }
float& Component(CMatrix4x4& m, int32_t k) { return (k >= 0 && k < 16) ? m.m[k] : m.m[0]; }
// Reads one component through the same overloads that writes use, so both agree on what an
// out-of-range k means. The const_cast only serves to call them; the value is copied out and never
// modified.
template <Composite T>
float Pick(const T& value, int32_t k) {
  return Component(const_cast<T&>(value), k);
}

int32_t AsInt(bool b) { return b ? 1 : 0; }
int32_t AsInt(float f) { return Trunc(f); }
bool AsBool(int32_t i) { return i != 0; }
bool AsBool(float f) { return f != 0.0f; }  // NaN counts as true
// Integers above 2^24 may be rounded: 16777217 becomes 16777216.0f, so an integer stored in a
// float or a composite component may not read back the same.
float AsFloat(int32_t i) { return static_cast<float>(i); }
float AsFloat(bool b) { return b ? 1.0f : 0.0f; }
float AsFloat(float f) { return f; }

std::string AsText(int32_t i) { return FormatInt(i); }
std::string AsText(bool b) { return b ? "true" : "false"; }
std::string AsText(float f) { return FormatFloat(f); }
std::string AsText(const CVector3& v) {
  const float c[3] = {v.x, v.y, v.z};
  return FormatFixed4List(c, 3);
}
std::string AsText(const CQuaternion& q) {
  const float c[4] = {q.x, q.y, q.z, q.w};
  return FormatFixed4List(c, 4);
}
std::string AsText(const CMatrix4x4& m) { return FormatFixed4List(m.m, 16); }

CMatrix4x4 IdentityMatrix() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// Parsing "%f,%f,..." into a whole composite: numbers that are missing read as 0.
void ParseInto(const char* text, CVector3* out) {
  // Starting from zeros makes a text replace the whole vector: "1,2" gives (1, 2, 0) and does not
  // keep the old z.
  float c[3] = {};
  ParseFloatList(text, c, 3);
  *out = {c[0], c[1], c[2]};
}
void ParseInto(const char* text, CQuaternion* out) {
  float c[4] = {};
  ParseFloatList(text, c, 4);
  *out = {c[0], c[1], c[2], c[3]};
}
void ParseInto(const char* text, CMatrix4x4* out) {
  CMatrix4x4 m;
  ParseFloatList(text, m.m, 16);
  *out = m;
}

// Text source. A getter reads a missing text as 0, false, no text, the zero vector or
// the identity; a setter given no text fails, except that a text value then clears.
template <typename Dst>
bool ConvertText(const char* text, Dst* out, Direction direction) {
  if (text == nullptr) {
    // A getter reports success here but leaves the caller's text untouched, so the caller can't
    // tell a missing text from the result alone. A setter stores the missing text.
    if constexpr (std::same_as<Dst, PropertyText>) {
      if (direction == Direction::kSet) out->reset();
      return true;
    }
    if (direction == Direction::kSet) return false;
    if constexpr (std::same_as<Dst, CQuaternion>) {
      *out = CQuaternion();
    } else if constexpr (std::same_as<Dst, CMatrix4x4>) {
      *out = IdentityMatrix();
    } else {
      *out = Dst{};
    }
    return true;
  }
  // Text to boolean compares with the word "true" in any letter case and does not go through a
  // number: the text "1" gives false, while the integer 1 gives true.
  if constexpr (std::same_as<Dst, int32_t>) {
    *out = ParseInt(text);
  } else if constexpr (std::same_as<Dst, bool>) {
    *out = EqualsIgnoreCase(text, "true");
  } else if constexpr (std::same_as<Dst, float>) {
    *out = ParseFloat(text);
  } else if constexpr (std::same_as<Dst, PropertyText>) {
    *out = text;
  } else {
    ParseInto(text, out);
  }
  return true;
}

// One composite into another of a different type.
bool ConvertComposite(const CVector3& v, CQuaternion* out, Direction direction) {
  // A quaternion value takes a vector as Euler angles; a vector has no quaternion form.
  if (direction == Direction::kGet) return false;
  out->InitEuler(v.x, v.y, v.z);
  return true;
}
// Only the translation is written; the other elements stay as they were in `out`. A getter's
// caller therefore needs an initialised matrix, and a bound matrix is refreshed from its host
// before such a write.
bool ConvertComposite(const CVector3& v, CMatrix4x4* out, Direction) {
  out->SetTranslation(v.x, v.y, v.z);
  return true;
}
bool ConvertComposite(const CQuaternion&, CVector3*, Direction) { return false; }
bool ConvertComposite(const CQuaternion& q, CMatrix4x4* out, Direction direction) {
  if (direction == Direction::kGet) {
    q.ToMatrix(out);
    return true;
  }
  // Setting a rotation keeps the matrix's translation.
  const CVector3 translation = out->GetTranslation();
  // The translation has to be read before ToMatrix writes to `out`, and is put back afterwards.
  // The setter works on a normalized copy, whereas the getter branch above converts the quaternion
  // as it is.
  CQuaternion unit = q;
  unit.Normalize();
  unit.ToMatrix(out);
  out->SetTranslation(translation.x, translation.y, translation.z);
  return true;
}
bool ConvertComposite(const CMatrix4x4& m, CVector3* out, Direction) {
  *out = m.GetTranslation();
  return true;
}
bool ConvertComposite(const CMatrix4x4& m, CQuaternion* out, Direction) {
  CQuaternion::FromMatrix(m, out);
  return true;
}

// `source` converted into `out`. Src is the value's storage type, or const char* for
// text; k selects the component that a scalar is taken from or written to.
template <typename Dst, typename Src>
bool Convert(const Src& source, int32_t k, Dst* out, Direction direction) {
  // Text must be tested first: AsSource hands a stored PropertyText over as const char*, so text
  // to text is also settled in ConvertText and a missing text keeps its meaning. The index k plays
  // no part for text sources.
  if constexpr (std::same_as<Src, const char*>) {
    return ConvertText(source, out, direction);
  } else if constexpr (std::same_as<Dst, PropertyText>) {
    *out = AsText(source);
    return true;
  } else if constexpr (std::same_as<Src, Dst>) {
    *out = source;
    return true;
  } else if constexpr (Scalar<Src>) {
    if constexpr (std::same_as<Dst, int32_t>) {
      *out = AsInt(source);
    } else if constexpr (std::same_as<Dst, bool>) {
      *out = AsBool(source);
    } else if constexpr (std::same_as<Dst, float>) {
      *out = AsFloat(source);
    } else {
      // A scalar changes one component and leaves the rest: 5 written with k = 1 into (1, 2, 3)
      // gives (1, 5, 3).
      Component(*out, k) = AsFloat(source);
    }
    return true;
  } else if constexpr (Scalar<Dst>) {
    // The component is picked as a float and then converted as a scalar source. From (1.5, 2.7, 3)
    // with k = 1, an integer destination gets Trunc(2.7), which is 2.
    return Convert(Pick(source, k), k, out, direction);
  } else {
    return ConvertComposite(source, out, direction);
  }
}

// The pointer reaches into the stored string and holds only as long as that string is neither
// changed nor destroyed.
const char* AsSource(const PropertyText& text) { return text ? text->c_str() : nullptr; }
template <typename T>
const T& AsSource(const T& value) {
  return value;
}

// The getter and setter of a value's own storage type on another value.
bool CallGet(CPropertyValue* v, PropertyText* out, int32_t k) { return v->GetString(out, k); }
bool CallGet(CPropertyValue* v, int32_t* out, int32_t k) { return v->GetInt(out, k); }
bool CallGet(CPropertyValue* v, bool* out, int32_t k) { return v->GetBool(out, k); }
bool CallGet(CPropertyValue* v, float* out, int32_t k) { return v->GetFloat(out, k); }
bool CallGet(CPropertyValue* v, CVector3* out, int32_t k) { return v->GetVector(out, k); }
bool CallGet(CPropertyValue* v, CQuaternion* out, int32_t k) { return v->GetQuaternion(out, k); }
bool CallGet(CPropertyValue* v, CMatrix4x4* out, int32_t k) { return v->GetMatrix(out, k); }

bool CallSet(CPropertyValue* v, const char* text, int32_t k) { return v->SetString(text, k); }
bool CallSet(CPropertyValue* v, int32_t i, int32_t k) { return v->SetInt(i, k); }
bool CallSet(CPropertyValue* v, bool b, int32_t k) { return v->SetBool(b, k); }
bool CallSet(CPropertyValue* v, float f, int32_t k) { return v->SetFloat(f, k); }
bool CallSet(CPropertyValue* v, const CVector3& value, int32_t k) { return v->SetVector(value, k); }
bool CallSet(CPropertyValue* v, const CQuaternion& value, int32_t k) {
  return v->SetQuaternion(value, k);
}
bool CallSet(CPropertyValue* v, const CMatrix4x4& value, int32_t k) {
  return v->SetMatrix(value, k);
}

template <typename T>
T DefaultValue() {
  // The matrix gets its identity from an explicit SetIdentity call; for the other types value
  // initialisation already gives the documented default.
  if constexpr (std::same_as<T, CMatrix4x4>) {
    return IdentityMatrix();
  } else {
    return T{};
  }
}

// A write of U into a bound composite T that may change only part of it, so the storage
// is refreshed from the host before the write is applied.
template <typename T, typename U>
constexpr bool kPartialWrite = Scalar<U> ||
                               (std::same_as<T, CMatrix4x4> &&
                                (std::same_as<U, CVector3> || std::same_as<U, CQuaternion>));

}  // namespace

// Touches only base class fields, because the base destructor calls it when the typed part is
// already gone. Clearing host_ in each bound value turns it into a free one and keeps it from
// later searching the list of a destroyed host.
void CPropertyValue::Unlink() {
  for (CPropertyValue* bound : bound_values_) bound->host_ = nullptr;
  bound_values_.clear();
  if (host_ != nullptr) std::erase(host_->bound_values_, this);
  host_ = nullptr;
}

// Both directions are raw pointers and neither side owns the other. The two links must be set and
// cleared together, or Unlink would miss a value that still points here.
void CPropertyValue::Bind(CPropertyValue* host) {
  host_ = host;
  host->bound_values_.push_back(this);
}

// The index matters only while bound, where it names the host component being mirrored; a free
// value uses the k passed to each call. A bound text stores the index too but refreshes with 0.
void CPropertyValue::SetComponentIndex(int32_t k) {
  component_index_ = k;
  if (host_ != nullptr) RefreshFromHost();
}

template <typename T>
TypedPropertyValue<T>::TypedPropertyValue() : CPropertyValue(kTypeOf<T>), own_(DefaultValue<T>()) {}

// Delegating first gives the storage its default, which remains if the host can't convert, as with
// a quaternion value made from a vector host. The read uses index 0, so a value mirroring another
// component needs SetComponentIndex afterwards.
template <typename T>
TypedPropertyValue<T>::TypedPropertyValue(CPropertyValue* host, bool bind) : TypedPropertyValue() {
  if (host == nullptr) return;
  CallGet(host, &own_, 0);
  if (bind) Bind(host);
}

template <typename T>
bool TypedPropertyValue<T>::RefreshFromHost() {
  const int32_t k = std::same_as<T, PropertyText> ? 0 : component_index();
  // value() tells a watch of the write before the host is asked, so even a getter call on a bound,
  // watched value notifies it. If the host's getter fails, the previous content stays.
  return CallGet(host(), &value(), k);
}

template <typename T>
template <typename U>
bool TypedPropertyValue<T>::Read(U* out, int32_t k) {
  if (out == nullptr) return false;
  // The refresh uses this value's own index and its result is ignored; the caller's k applies only
  // to the conversion that follows. A float bound to z of a vector thus reads z whatever k is, and
  // k matters only if `out` is a composite.
  if (host() != nullptr) RefreshFromHost();
  return Convert(AsSource(stored()), k, out, Direction::kGet);
}

template <typename T>
template <typename U>
bool TypedPropertyValue<T>::Write(const U& input, int32_t k) {
  CPropertyValue* const host_value = host();
  if (host_value == nullptr) return Convert(input, k, &value(), Direction::kSet);
  const int32_t own_k = component_index();
  if constexpr (std::same_as<T, PropertyText>) {
    // A bound text ignores its own index: numbers go to the host with the caller's.
    const bool forward_index = std::same_as<U, int32_t> || std::same_as<U, float>;
    // Setting 5.0f with k = 2 on a text bound to a vector changes the host's z, and the text then
    // reads the whole vector back. A boolean is sent with index 0 and so would change x.
    CallSet(host_value, input, forward_index ? k : 0);
    return CallGet(host_value, &value(), 0);
  } else if constexpr (Scalar<T>) {
    // The input goes to the host unconverted, so the host keeps its full precision: 2.7f set on an
    // integer bound to a float stores 2.7 in the host, while the integer reads back 2.
    CallSet(host_value, input, own_k);
    return CallGet(host_value, &value(), own_k);
  } else if constexpr (std::same_as<T, CVector3> && std::same_as<U, CQuaternion>) {
    // A vector has no quaternion form of its own, but its host may take one.
    CallSet(host_value, input, own_k);
    // With a matrix host the quaternion replaces the rotation and keeps the translation, so the
    // vector reads back the same position although the host has changed.
    return CallGet(host_value, &value(), own_k);
  } else {
    // Without this refresh a partial write would send stale components back to the host. If the
    // host has moved to (1, 2, 3), setting y to 5 must send (1, 5, 3), not 5 combined with an
    // older x and z.
    if constexpr (kPartialWrite<T, U>) CallGet(host_value, &value(), own_k);
    // Leaves before the host is touched, for example when the text is null.
    if (!Convert(input, k, &value(), Direction::kSet)) return false;
    CallSet(host_value, AsSource(stored()), own_k);
    return CallGet(host_value, &value(), own_k);
  }
}

template <typename T>
bool TypedPropertyValue<T>::SetMatrix(const CMatrix4x4& value, int32_t k) {
  return Write(value, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetQuaternion(CQuaternion value, int32_t k) {
  return Write(value, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetVector(CVector3 value, int32_t k) {
  return Write(value, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetFloat(float value, int32_t k) {
  return Write(value, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetString(const char* text, int32_t k) {
  return Write(text, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetBool(bool value, int32_t k) {
  return Write(value, k);
}
template <typename T>
bool TypedPropertyValue<T>::SetInt(int32_t value, int32_t k) {
  return Write(value, k);
}

template <typename T>
bool TypedPropertyValue<T>::SetFromValue(CPropertyValue* source, int32_t k) {
  if (source == nullptr) return false;
  constexpr bool kText = std::same_as<T, PropertyText>;
  CPropertyValue* const host_value = host();
  if (host_value == nullptr) {
    // The source's getter writes straight into the storage, so a scalar source changes only
    // component k of a composite value. A text always asks with index 0.
    const bool converted = CallGet(source, &value(), kText ? 0 : k);
    return std::same_as<T, bool> ? converted : true;
  }
  const int32_t own_k = component_index();
  if constexpr (kText || Scalar<T>) {
    // The host takes the source itself rather than this value's converted copy, so nothing is lost
    // on the way: an integer bound to a float host passes 2.7 on intact and then reads back 2.
    host_value->SetFromValue(source, kText ? k : own_k);
    return CallGet(host_value, &value(), kText ? 0 : own_k);
  } else {
    // The order matters: the host's current value first, then the source over it, then the whole
    // composite to the host. A source that converts only in part, or not at all, thus leaves the
    // remaining components as the host had them.
    CallGet(host_value, &value(), own_k);
    CallGet(source, &value(), k);
    CallSet(host_value, stored(), own_k);
    return CallGet(host_value, &value(), own_k);
  }
}

template <typename T>
bool TypedPropertyValue<T>::GetMatrix(CMatrix4x4* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetQuaternion(CQuaternion* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetVector(CVector3* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetFloat(float* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetString(PropertyText* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetBool(bool* out, int32_t k) {
  return Read(out, k);
}
template <typename T>
bool TypedPropertyValue<T>::GetInt(int32_t* out, int32_t k) {
  return Read(out, k);
}

template <typename T>
bool TypedPropertyValue<T>::AssignTo(CPropertyValue* destination, int32_t k) {
  if (destination == nullptr) return false;
  if (host() != nullptr) RefreshFromHost();
  // For a scalar value, k selects the component to set in a composite destination; text replaces
  // the whole value and passes 0.
  CallSet(destination, AsSource(stored()), std::same_as<T, PropertyText> ? 0 : k);
  return true;
}

template <typename T>
bool TypedPropertyValue<T>::CanConvertTo(int32_t type) const {
  // Accepts single known ids only, so a combination such as 3 (text and integer bits) is refused
  // before the type's own rules are applied.
  switch (type) {
    case kPropertyText:
    case kPropertyInt:
    case kPropertyBool:
    case kPropertyFloat:
    case kPropertyVector:
    case kPropertyQuaternion:
    case kPropertyMatrix:
      break;
    default:
      return false;
  }
  // Composites answer false for the three scalar types, although their scalar getters do return
  // component k. The answer concerns conversion of the whole value.
  if constexpr (std::same_as<T, CVector3>) {
    return type == kPropertyText || type == kPropertyVector || type == kPropertyMatrix;
  } else if constexpr (std::same_as<T, CQuaternion>) {
    return type == kPropertyText || type == kPropertyQuaternion || type == kPropertyMatrix;
  } else if constexpr (std::same_as<T, CMatrix4x4>) {
    return type != kPropertyInt && type != kPropertyBool && type != kPropertyFloat;
  } else {
    return true;
  }
}

// The member templates are defined in this source file, so these instantiations are what other
// files link against. A further storage type would need a line here, a type id, a kTypeOf entry
// and a case in MakeValueOfType.
template class TypedPropertyValue<PropertyText>;
template class TypedPropertyValue<int32_t>;
template class TypedPropertyValue<bool>;
template class TypedPropertyValue<float>;
template class TypedPropertyValue<CVector3>;
template class TypedPropertyValue<CQuaternion>;
template class TypedPropertyValue<CMatrix4x4>;

namespace {

// `host` and `bind` count only when `copy` is true; otherwise the value is free and holds its
// type's default.
template <typename T>
std::unique_ptr<CPropertyValue> MakeValue(CPropertyValue* host, bool copy, bool bind) {
  if (!copy) return std::make_unique<TypedPropertyValue<T>>();
  return std::make_unique<TypedPropertyValue<T>>(host, bind);
}

std::unique_ptr<CPropertyValue> MakeValueOfType(int32_t type, CPropertyValue* host, bool copy,
                                                bool bind) {
  switch (type) {
    case kPropertyText:
      return MakeValue<PropertyText>(host, copy, bind);
    case kPropertyInt:
      return MakeValue<int32_t>(host, copy, bind);
    case kPropertyBool:
      return MakeValue<bool>(host, copy, bind);
    case kPropertyFloat:
      return MakeValue<float>(host, copy, bind);
    case kPropertyVector:
      return MakeValue<CVector3>(host, copy, bind);
    case kPropertyQuaternion:
      return MakeValue<CQuaternion>(host, copy, bind);
    case kPropertyMatrix:
      return MakeValue<CMatrix4x4>(host, copy, bind);
    default:
      return nullptr;
  }
}

}  // namespace

std::unique_ptr<CPropertyValue> CreatePropertyValue(int32_t type) {
  return MakeValueOfType(type, nullptr, false, false);
}

std::unique_ptr<CPropertyValue> CreateBoundPropertyValue(int32_t type, CPropertyValue* host,
                                                         bool bind) {
  // Checked here because the constructor accepts a null host and would return a free default value
  // instead of reporting failure.
  if (host == nullptr) return nullptr;
  return MakeValueOfType(type, host, true, bind);
}

}  // namespace plenar
