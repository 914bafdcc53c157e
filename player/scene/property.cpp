/*
 * Keeps a typed value in three copies, initial, current and previous, and groups such properties
 * in lists that own them. The SetCurrent methods first move the old value into previous, which
 * HasChanged compares against, while Reset copies initial back into current. An alias swaps its
 * three values for ones bound to another property, and both sides record the link so that either
 * may be destroyed first. A list is filled first, then LinkAliases turns link names into links.
 * Combine builds new properties from two operands, and change counters tell holders of addresses
 * and ids to look again.
 */
#include "player/scene/property.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "player/format/java_object_hook.h"
#include "player/format/list_index.h"
#include "player/scene/object_id.h"

namespace plenar {
namespace {

// Gives absent text and empty text the same view, so comparisons treat them as equal. The view
// points into the string behind `text`, which has to outlive it.
std::string_view TextOrEmpty(const PropertyText& text) {
  return text ? std::string_view(*text) : std::string_view();
}

CMatrix4x4 Identity() {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

// An unequal result carries two flags, "different" and a direction, so a caller can test for
// either one.
template <typename T>
int Order(T left, T right) {
  if (left == right) return kCompareEqual;
  return left > right ? (kCompareDifferent | kCompareGreater)
                      : (kCompareDifferent | kCompareSmaller);
}

// Exact comparison without a tolerance: 0 and -0 match, while a NaN component makes a vector
// differ even from itself.
bool SameVector(const CVector3& a, const CVector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool SameQuaternion(const CQuaternion& a, const CQuaternion& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
bool SameMatrix(const CMatrix4x4& a, const CMatrix4x4& b) {
  for (int i = 0; i < 16; ++i) {
    if (a.m[i] != b.m[i]) return false;
  }
  return true;
}

// The previous value takes the current one, then `set` writes the current value.
template <typename Setter>
bool ChangeCurrent(CPropertyValue* previous, CPropertyValue* current, Setter set) {
  if (previous == nullptr || current == nullptr) return false;
  // The copy has to come first, or previous would receive the new value. With previous 1 and
  // current 3, setting 5 leaves 3 and 5; setting 5 again leaves 5 and 5, which HasChanged reports
  // as unchanged. Previous has moved on even if `set` then returns false.
  previous->SetFromValue(current, 0);
  return set(current);
}

// 32-bit integer arithmetic with wrap-around; division truncates towards zero, gives 0
// for a zero divisor and wraps INT32_MIN / -1 instead of trapping.
int32_t IntegerResult(int32_t l, int32_t r, PropertyOperator op) {
  // Signed overflow is undefined in C++, so the sums run on unsigned values: INT32_MAX + 1 becomes
  // INT32_MIN.
  const uint32_t ul = static_cast<uint32_t>(l);
  const uint32_t ur = static_cast<uint32_t>(r);
  switch (op) {
    case PropertyOperator::kAdd:
      return static_cast<int32_t>(ul + ur);
    case PropertyOperator::kSubtract:
      return static_cast<int32_t>(ul - ur);
    case PropertyOperator::kMultiply:
      return static_cast<int32_t>(ul * ur);
    case PropertyOperator::kDivide:
      if (r == 0) return 0;
      if (r == -1) return static_cast<int32_t>(0u - ul);
      return l / r;
  }
  return 0;
}

std::unique_ptr<CProperty> NewResult(int32_t type) { return std::make_unique<CProperty>(type); }

// Only the current value receives the result. Initial keeps what the new property started with, so
// a Reset on a result would discard it.
std::unique_ptr<CProperty> VectorResult(const CVector3& v) {
  auto result = NewResult(kPropertyVector);
  result->SetCurrentVector(v);
  return result;
}

// The translation of T · M, T the identity with translation `point`.
CVector3 TranslateThrough(const CVector3& point, const CMatrix4x4& m) {
  // Rotation and scale in `m` play no part. With m[15] = 1 and a translation of (10, 20, 30), the
  // point (1, 2, 3) gives (11, 22, 33).
  return {m.m[3] + point.x * m.m[15], m.m[7] + point.y * m.m[15], m.m[11] + point.z * m.m[15]};
}

// Integer or float left operand.
std::unique_ptr<CProperty> CombineNumber(int32_t left_type, CPropertyValue* left,
                                         int32_t right_type, CPropertyValue* right,
                                         PropertyOperator op) {
  const bool left_int = left_type == kPropertyInt;
  // Writes through a property of the left operand's type, so an integer on the left yields an
  // integer result and a float yields a float.
  auto scalar_result = [left_type](float value) {
    auto result = NewResult(left_type);
    result->SetCurrentFloat(value);
    return result;
  };
  switch (right_type) {
    case kPropertyText:
    case kPropertyInt:
    case kPropertyBool:
      if (left_int) {
        // The getters' results are not checked here or below, so the operands start from a defined
        // value. Both sides are integers in this branch: 7 / 2 gives 3.
        int32_t l = 0;
        int32_t r = 0;
        left->GetInt(&l, 0);
        right->GetInt(&r, 0);
        auto result = NewResult(kPropertyInt);
        result->SetCurrentInt(IntegerResult(l, r, op));
        return result;
      }
      [[fallthrough]];
    // Reached by a float on the left with text, an integer or a bool on the right, and by either
    // left type with a float. The result is a float even when the left side was an integer.
    case kPropertyFloat: {
      float l = 0.0f;
      float r = 0.0f;
      left->GetFloat(&l, 0);
      right->GetFloat(&r, 0);
      auto result = NewResult(kPropertyFloat);
      result->SetCurrentFloat(CombineFloats(l, r, op));
      return result;
    }
    case kPropertyVector: {
      float l = 0.0f;
      CVector3 v;
      left->GetFloat(&l, 0);
      right->GetVector(&v, 0);
      switch (op) {
        case PropertyOperator::kAdd:
          // The number is added to each component: 2 + (1, 2, 3) gives (3, 4, 5).
          return VectorResult({v.x + l, v.y + l, v.z + l});
        case PropertyOperator::kMultiply:
          // Operand order matters: a number times a vector gives the zero vector, while
          // CombineVector scales when the vector stands on the left.
          return VectorResult({});
        case PropertyOperator::kSubtract: {
          // The difference vector goes into a scalar of the left type, which keeps x.
          auto result = NewResult(left_type);
          result->SetCurrentVector({v.x - l, v.y - l, v.z - l});
          return result;
        }
        case PropertyOperator::kDivide:
          return scalar_result(0.0f);
      }
      return nullptr;
    }
    case kPropertyQuaternion:
    case kPropertyMatrix:
      return scalar_result(0.0f);
    default:
      return nullptr;
  }
}

// Text on the right is read as a vector, numbers and bools as one float for the three components,
// and rotations or transforms as a matrix.
std::unique_ptr<CProperty> CombineVector(CPropertyValue* left, int32_t right_type,
                                         CPropertyValue* right, PropertyOperator op) {
  CVector3 l;
  left->GetVector(&l, 0);
  switch (right_type) {
    case kPropertyText:
    case kPropertyVector: {
      CVector3 r;
      right->GetVector(&r, 0);
      switch (op) {
        case PropertyOperator::kAdd:
          return VectorResult({l.x + r.x, l.y + r.y, l.z + r.z});
        case PropertyOperator::kSubtract:
          return VectorResult({l.x - r.x, l.y - r.y, l.z - r.z});
        case PropertyOperator::kMultiply:
          // The product of two vectors is their dot product, carried in x: (1, 2, 3) and (4, 5, 6)
          // give 4 + 10 + 18, so (32, 0, 0).
          return VectorResult({l.x * r.x + l.y * r.y + l.z * r.z, 0.0f, 0.0f});
        case PropertyOperator::kDivide:
          return VectorResult({});
      }
      return nullptr;
    }
    case kPropertyInt:
    case kPropertyBool:
    case kPropertyFloat: {
      float r = 0.0f;
      right->GetFloat(&r, 0);
      switch (op) {
        case PropertyOperator::kAdd:
          return VectorResult({l.x + r, l.y + r, l.z + r});
        case PropertyOperator::kSubtract:
          return VectorResult({l.x - r, l.y - r, l.z - r});
        case PropertyOperator::kMultiply:
          return VectorResult({l.x * r, l.y * r, l.z * r});
        case PropertyOperator::kDivide: {
          // A zero divisor is not caught as it is in IntegerResult: with IEEE floats the
          // reciprocal is infinite, non-zero components become infinite and zero ones NaN.
          const float reciprocal = 1.0f / r;
          return VectorResult({l.x * reciprocal, l.y * reciprocal, l.z * reciprocal});
        }
      }
      return nullptr;
    }
    case kPropertyQuaternion:
    case kPropertyMatrix: {
      CMatrix4x4 m = Identity();
      right->GetMatrix(&m, 0);
      // The operator is not consulted here, so the four operators give the same vector for a
      // rotation or transform on the right.
      return VectorResult(TranslateThrough(l, m));
    }
    default:
      return nullptr;
  }
}

// These overloads let CombineRotation be written once: the type of the argument picks the
// quaternion or the matrix accessor.
bool GetComposite(CPropertyValue* value, CQuaternion* out) { return value->GetQuaternion(out, 0); }
bool GetComposite(CPropertyValue* value, CMatrix4x4* out) { return value->GetMatrix(out, 0); }
bool SetCurrentComposite(CProperty* property, const CQuaternion& value) {
  return property->SetCurrentQuaternion(value);
}
bool SetCurrentComposite(CProperty* property, const CMatrix4x4& value) {
  return property->SetCurrentMatrix(value);
}
template <typename T>
T Unit() {
  // A matrix is set to identity explicitly, whereas a default-constructed quaternion serves as the
  // unit rotation.
  if constexpr (std::is_same_v<T, CMatrix4x4>) {
    return Identity();
  } else {
    return T();
  }
}

// Quaternion or matrix left operand: only a product with a rotation or transform means
// something; every other combination gives the unit value, or the zero vector.
template <typename T>
std::unique_ptr<CProperty> CombineRotation(int32_t left_type, CPropertyValue* left,
                                           int32_t right_type, CPropertyValue* right,
                                           PropertyOperator op) {
  // Whatever reaches the end without a multiplication returns this unit value, so a matrix plus a
  // matrix gives the identity.
  T product = Unit<T>();
  switch (right_type) {
    case kPropertyText:
    case kPropertyQuaternion:
    case kPropertyMatrix:
      if (op == PropertyOperator::kMultiply) {
        T l = Unit<T>();
        T r = Unit<T>();
        GetComposite(left, &l);
        GetComposite(right, &r);
        // The order is left times right, and swapping the two changes the result for most
        // rotations.
        l.Multiply(&product, r);
      }
      break;
    case kPropertyInt:
    case kPropertyBool:
    case kPropertyFloat:
      // A number does not scale a rotation or transform: the result stays the unit value, for a
      // multiplication too.
      break;
    case kPropertyVector:
      if constexpr (std::is_same_v<T, CMatrix4x4>) {
        if (op == PropertyOperator::kMultiply) {
          // The point moved by the left transform.
          CMatrix4x4 l = Identity();
          CVector3 point;
          left->GetMatrix(&l, 0);
          right->GetVector(&point, 0);
          CMatrix4x4 translation = Identity();
          translation.SetTranslation(point.x, point.y, point.z);
          CMatrix4x4 moved;
          // Here the point's translation stands on the right, unlike in TranslateThrough, so
          // rotation and scale of `l` do act on it. If `l` only translates by (10, 0, 0), the
          // point (1, 2, 3) ends at (11, 2, 3).
          l.Multiply(&moved, translation);
          return VectorResult(moved.GetTranslation());
        }
      }
      // Also reached by a quaternion on the left whatever the operator, so a quaternion times a
      // vector does not rotate the vector.
      return VectorResult({});
    default:
      return nullptr;
  }
  auto result = NewResult(left_type);
  SetCurrentComposite(result.get(), product);
  return result;
}

}  // namespace

// A type without values leaves these pointers null, which is why the methods below test them
// before use.
CProperty::CProperty(int32_t type)
    : initial_(CreatePropertyValue(type)),
      current_(CreatePropertyValue(type)),
      previous_(CreatePropertyValue(type)),
      type_(type) {}

// For values that live elsewhere: the deleter is told not to free them, so whoever passes them
// keeps ownership and must keep them alive as long as the property uses them.
CProperty::CProperty(int32_t type, CPropertyValue* initial, CPropertyValue* current,
                     CPropertyValue* previous)
    : initial_(initial, PropertyValueDeleter(false)),
      current_(current, PropertyValueDeleter(false)),
      previous_(previous, PropertyValueDeleter(false)),
      type_(type) {}

namespace {

// Sanitizers watch every block through the allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kKeepFreedBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kKeepFreedBlocks = false;
#else
constexpr bool kKeepFreedBlocks = true;
#endif
#else
constexpr bool kKeepFreedBlocks = true;
#endif

// Freed blocks of one size kept by a thread for its next allocations: expressions make and
// drop a float property per evaluation, and the allocator's round trip is most of the
// cost. A block freed on another thread than the one that made it joins the freeing
// thread's list. Trivially destructible, so that it stays usable while the thread's other
// objects are destroyed; BlockListCloser gives the blocks back when the thread ends.
struct BlockList {
  // Limits what an idle thread holds on to: with 16 blocks kept, the next one freed goes back to
  // the allocator.
  static constexpr int kMaxBlocks = 16;
  void* head = nullptr;
  int count = 0;
  // Set once the thread's list has been emptied for good, so that blocks freed later in thread
  // shutdown go straight to the allocator.
  bool closed = false;
};
thread_local BlockList t_float_blocks;

struct BlockListCloser {
  ~BlockListCloser() {
    // Closing comes before emptying, since a block added afterwards would have nobody left to free
    // it.
    t_float_blocks.closed = true;
    // The first bytes of a kept block store the pointer to the next one, so it has to be read
    // before the block is deleted.
    while (void* block = t_float_blocks.head) {
      t_float_blocks.head = *static_cast<void**>(block);
      ::operator delete(block);
    }
    t_float_blocks.count = 0;
  }
};
// Kept apart from the list because a destructor in BlockList itself would end its trivial
// destructibility.
thread_local BlockListCloser t_float_blocks_closer;

// A float property with its three values inside it.
class CInlineFloatProperty final : public CProperty {
 public:
  // The base constructor gets these addresses before values_ is constructed, and the base
  // destructor runs after values_ is destroyed. Neither may therefore read or write through the
  // three pointers. The argument goes to the current value, while initial and previous are 0.
  explicit CInlineFloatProperty(float value)
      : CProperty(kPropertyFloat, &values_[0], &values_[1], &values_[2]),
        values_{TypedPropertyValue<float>(0.0f), TypedPropertyValue<float>(value),
                TypedPropertyValue<float>(0.0f)} {}

  static void* operator new(size_t size) {
    BlockList& list = t_float_blocks;
    // The size test keeps requests of another size away from the list, whose blocks all have the
    // size of this class.
    if (kKeepFreedBlocks && size == sizeof(CInlineFloatProperty) && list.head != nullptr) {
      void* block = list.head;
      // Takes the block freed last, reading its link before the constructor overwrites that
      // memory.
      list.head = *static_cast<void**>(block);
      --list.count;
      return block;
    }
    return ::operator new(size);
  }
  static void operator delete(void* block, size_t size) {
    BlockList& list = t_float_blocks;
    // A block is kept only while the list is open and below its limit; otherwise it goes to the
    // allocator.
    if (kKeepFreedBlocks && size == sizeof(CInlineFloatProperty) && !list.closed &&
        list.count < BlockList::kMaxBlocks) {
      // Registers the closer of this thread before its first block is kept.
      static_cast<void>(&t_float_blocks_closer);
      *static_cast<void**>(block) = list.head;
      list.head = block;
      ++list.count;
      return;
    }
    ::operator delete(block);
  }

 private:
  // In the order initial, current, previous, matching the addresses given to the base constructor.
  TypedPropertyValue<float> values_[3];
};

}  // namespace

// Object and values share one block, which often comes from the thread's list. Previous is 0, so
// HasChanged is true at once for a value other than zero, and Reset would bring the property back
// to 0.
std::unique_ptr<CProperty> CProperty::MakeFloat(float value) {
  return std::make_unique<CInlineFloatProperty>(value);
}

// Only the current value is attached to the variable. Initial and previous hold the text found at
// construction, so Reset puts that text back; a null variable starts them from absent text.
CProperty::CProperty(PropertyText* variable, CStorageWatch* watch) : type_(kPropertyText) {
  const PropertyText held = variable != nullptr ? *variable : PropertyText();
  initial_ = std::make_unique<CStringValue>(held);
  previous_ = std::make_unique<CStringValue>(held);
  auto current = std::make_unique<CStringValue>();
  current->AttachStorage(variable, watch);
  current_ = std::move(current);
}

// Works like the text constructor above, except that initial and previous start from the identity
// when there is no variable.
CProperty::CProperty(CMatrix4x4* variable, CStorageWatch* watch) : type_(kPropertyMatrix) {
  const CMatrix4x4 held = variable != nullptr ? *variable : Identity();
  initial_ = std::make_unique<CMatrixValue>(held);
  previous_ = std::make_unique<CMatrixValue>(held);
  auto current = std::make_unique<CMatrixValue>();
  current->AttachStorage(variable, watch);
  current_ = std::move(current);
}

// The values made by the constructor are placeholders that LinkTo replaces. When linking is
// refused, the half-made alias is destroyed and the caller gets null.
std::unique_ptr<CProperty> CProperty::InitAlias(int32_t type, CProperty* target,
                                                int16_t component_index) {
  if (target == nullptr) return nullptr;
  auto alias = std::make_unique<CProperty>(type);
  // Has to be set before LinkTo, which passes the index on to the three bound values.
  alias->component_index_ = component_index;
  if (!alias->LinkTo(target)) return nullptr;
  return alias;
}

// Lets a reader fetch the float by address instead of calling a getter. Aliases are refused.
// Handing out an address is remembered, so that a later change to the property raises the holder
// count and the reader knows to ask again.
const float* CProperty::GetFloatPlace() {
  if (type_ != kPropertyFloat || is_alias()) return nullptr;
  const float* place = FreeFloatOf(current());
  if (place != nullptr) place_given_ = true;
  return place;
}

// A place handed out goes stale, or a property may have gained one: every holder and
// every reader that found none must look again.
void CProperty::NoteHolderChange(bool always) {
  if (!always && !place_given_) return;
  // Cleared because the address is now void: until a new one is handed out, further changes need
  // no count unless `always` is set.
  place_given_ = false;
  // Relaxed order is enough for the count itself, but it publishes no other memory to a reader on
  // another thread.
  holder_changes_.fetch_add(1, std::memory_order_relaxed);
}

// The handle gives mutable access although the method is const. It goes empty when the destructor
// frees the slot.
THandle<CProperty> CProperty::GetHandle() const {
  return handle_slot_.HandleOf(const_cast<CProperty*>(this), nullptr);
}

// Changes only the label: the three value objects stay as they were created, and later reads by
// the new type go through their getters. Holders are told even if no address was given, because a
// property that becomes a float may gain one.
void CProperty::SetType(int32_t type) {
  if (type != type_) NoteHolderChange(true);
  type_ = type;
}

CProperty::~CProperty() {
  // Handles go empty first, then their holders hear of it. Aliases of this property
  // become plain properties with numbers of their own.
  const bool held = handle_slot_.IsTaken();
  // Tested here first: temporaries of expressions come and go by the million, with none.
  const bool linked = !aliases_.empty() || link_target_ != nullptr;
  if (held || linked || place_given_) [[unlikely]] {
    handle_slot_.Free();
    // A property that was merely an alias, without handles or a given address, goes without
    // raising the count.
    NoteHolderChange(held || !aliases_.empty());
  }
  ReportJavaObjectGone(this);
  if (linked) [[unlikely]] {
    // The pointers are cleared directly because DetachFromTarget on an alias would erase from the
    // vector this loop is walking.
    for (CProperty* alias : aliases_) alias->link_target_ = nullptr;
    DetachFromTarget();
  }
}

// Keeps both sides of a link in step: a property with a target is listed among that target's
// aliases, and leaves the list when the link ends.
void CProperty::DetachFromTarget() {
  if (link_target_ == nullptr) return;
  std::erase(link_target_->aliases_, this);
  link_target_ = nullptr;
}

// A property that has a target or aliases of its own is refused, as its aliases are bound to the
// values replaced here. The target may itself be an alias, so in a chain A to B to C, B must be
// linked before A. Since a property joins while it has no links, no cycle can arise.
bool CProperty::LinkTo(CProperty* target) {
  if (target == nullptr || target == this || is_alias() || !aliases_.empty()) return false;
  auto initial = CreateBoundPropertyValue(type_, target->initial(), true);
  auto current = CreateBoundPropertyValue(type_, target->current(), true);
  auto previous = CreateBoundPropertyValue(type_, target->previous(), true);
  // The three values are made before anything is altered, so a refusal leaves the property as it
  // was.
  if (!initial || !current || !previous) return false;
  // The target learns of its alias first: that may be refused, and an alias its target
  // does not know would keep reading it once it has gone.
  target->aliases_.push_back(this);
  NoteHolderChange(false);
  initial->SetComponentIndex(component_index_);
  current->SetComponentIndex(component_index_);
  previous->SetComponentIndex(component_index_);
  initial_ = std::move(initial);
  current_ = std::move(current);
  previous_ = std::move(previous);
  link_target_ = target;
  // An absent link name marks the property as resolved, which LinkAliases relies on.
  link_name_.reset();
  return true;
}

void CProperty::SetFlag(uint8_t bits, bool on) {
  flags_ = on ? static_cast<uint8_t>(flags_ | bits) : static_cast<uint8_t>(flags_ & ~bits);
}

// Null makes the property nameless, so FindProperty skips it, while "" is a name that can be
// found. Renaming does not look for duplicates in the list as AddProperty does.
void CProperty::SetName(const char* name) {
  name_ = name != nullptr ? PropertyText(name) : PropertyText();
}

void CProperty::SetSecondName(const char* name) {
  second_name_ = name != nullptr ? PropertyText(name) : PropertyText();
}

// Only records the wish: the property stays plain until LinkAliases looks the name up, and null
// withdraws it.
void CProperty::SetLinkName(const char* name) {
  link_name_ = name != nullptr ? PropertyText(name) : PropertyText();
}

// Writes the three values alike, so the new text counts as unchanged and Reset returns to it. An
// alias ignores the call, which protects its target's initial value; the SetCurrent methods do
// work on an alias.
void CProperty::SetText(const char* text) {
  if (is_alias()) return;
  for (CPropertyValue* v : {initial(), current(), previous()}) {
    if (v != nullptr) v->SetString(text, 0);
  }
}

void CProperty::SetFloat(float value) {
  if (is_alias()) return;
  for (CPropertyValue* v : {initial(), current(), previous()}) {
    if (v != nullptr) v->SetFloat(value, 0);
  }
}

void CProperty::SetMatrix(const CMatrix4x4& value) {
  if (is_alias()) return;
  for (CPropertyValue* v : {initial(), current(), previous()}) {
    if (v != nullptr) v->SetMatrix(value, 0);
  }
}

// Takes the source's initial value for all three copies, not its current one: a source with
// initial 1 and current 5 gives 1 here.
void CProperty::CopyFrom(CProperty* source) {
  if (is_alias() || source == nullptr || source->initial() == nullptr) return;
  for (CPropertyValue* v : {initial(), current(), previous()}) {
    if (v != nullptr) v->SetFromValue(source->initial(), 0);
  }
}

// Previous is left alone, so going back from 5 to an initial 1 with 5 in previous shows up in
// HasChanged.
void CProperty::Reset() {
  if (is_alias() || current_ == nullptr) return;
  current_->SetFromValue(initial(), 0);
}

bool CProperty::SetCurrentInt(int32_t value) {
  return ChangeCurrent(previous(), current(),
                       [value](CPropertyValue* v) { return v->SetInt(value, 0); });
}

bool CProperty::SetCurrentBool(bool value) {
  return ChangeCurrent(previous(), current(),
                       [value](CPropertyValue* v) { return v->SetBool(value, 0); });
}

bool CProperty::SetCurrentText(const char* text) {
  return ChangeCurrent(previous(), current(),
                       [text](CPropertyValue* v) { return v->SetString(text, 0); });
}

bool CProperty::SetCurrentFloat(float value) {
  return ChangeCurrent(previous(), current(),
                       [value](CPropertyValue* v) { return v->SetFloat(value, 0); });
}

bool CProperty::SetCurrentVector(CVector3 value) {
  return ChangeCurrent(previous(), current(),
                       [value](CPropertyValue* v) { return v->SetVector(value, 0); });
}

bool CProperty::SetCurrentQuaternion(CQuaternion value) {
  return ChangeCurrent(previous(), current(),
                       [value](CPropertyValue* v) { return v->SetQuaternion(value, 0); });
}

bool CProperty::SetCurrentMatrix(const CMatrix4x4& value) {
  return ChangeCurrent(previous(), current(),
                       [&value](CPropertyValue* v) { return v->SetMatrix(value, 0); });
}

// Passing the property itself is allowed: previous catches up with current, and current keeps its
// value.
bool CProperty::SetCurrentFrom(CProperty* source) {
  if (source == nullptr || source->current() == nullptr) return false;
  CPropertyValue* from = source->current();
  return ChangeCurrent(previous(), current(),
                       [from](CPropertyValue* v) { return v->SetFromValue(from, 0); });
}

// In this getter and the ones after it, a missing current value returns false and leaves `out`
// untouched, so callers should give it a default.
bool CProperty::GetCurrentInt(int32_t* out) { return current_ && current_->GetInt(out, 0); }
bool CProperty::GetCurrentBool(bool* out) { return current_ && current_->GetBool(out, 0); }
bool CProperty::GetCurrentText(PropertyText* out) {
  return current_ && current_->GetString(out, 0);
}
bool CProperty::GetCurrentFloat(float* out) { return current_ && current_->GetFloat(out, 0); }
bool CProperty::GetCurrentVector(CVector3* out) { return current_ && current_->GetVector(out, 0); }
bool CProperty::GetCurrentQuaternion(CQuaternion* out) {
  return current_ && current_->GetQuaternion(out, 0);
}
bool CProperty::GetCurrentMatrix(CMatrix4x4* out) {
  return current_ && current_->GetMatrix(out, 0);
}
bool CProperty::GetInitialMatrix(CMatrix4x4* out) {
  return initial_ && initial_->GetMatrix(out, 0);
}

// This property's type decides how both sides are read, so swapping operands of different types
// can change the answer.
int CProperty::Compare(CProperty* other) {
  if (other == nullptr || current_ == nullptr || other->current() == nullptr) {
    return kCompareDifferent;
  }
  CPropertyValue* a = current_.get();
  CPropertyValue* b = other->current();
  switch (type_) {
    case kPropertyText: {
      PropertyText ta;
      PropertyText tb;
      a->GetString(&ta, 0);
      b->GetString(&tb, 0);
      const int order = TextOrEmpty(ta).compare(TextOrEmpty(tb));
      return Order(order, 0);
    }
    case kPropertyInt: {
      int32_t ia = 0;
      int32_t ib = 0;
      a->GetInt(&ia, 0);
      b->GetInt(&ib, 0);
      return Order(ia, ib);
    }
    case kPropertyBool: {
      bool ba = false;
      bool bb = false;
      a->GetBool(&ba, 0);
      b->GetBool(&bb, 0);
      // Bools have no order, so an unequal pair carries neither the greater nor the smaller flag.
      return ba == bb ? kCompareEqual : kCompareDifferent;
    }
    case kPropertyFloat: {
      float fa = 0.0f;
      float fb = 0.0f;
      a->GetFloat(&fa, 0);
      b->GetFloat(&fb, 0);
      return Order(fa, fb);  // NaN on either side falls to "smaller"
    }
    case kPropertyVector: {
      CVector3 va;
      CVector3 vb;
      a->GetVector(&va, 0);
      b->GetVector(&vb, 0);
      // Vectors are ordered by squared length, which sorts like the length without a square root.
      // (3, 4, 0) and (0, 0, 5) both give 25 and compare equal, though HasChanged would tell them
      // apart.
      return Order(va.x * va.x + va.y * va.y + va.z * va.z,
                   vb.x * vb.x + vb.y * vb.y + vb.z * vb.z);
    }
    case kPropertyQuaternion: {
      CQuaternion qa;
      CQuaternion qb;
      a->GetQuaternion(&qa, 0);
      b->GetQuaternion(&qb, 0);
      // The same measure over four components: different unit quaternions have nearly the same
      // sum, so equality here does not mean the same rotation.
      return Order(qa.x * qa.x + qa.y * qa.y + qa.z * qa.z + qa.w * qa.w,
                   qb.x * qb.x + qb.y * qb.y + qb.z * qb.z + qb.w * qb.w);
    }
    case kPropertyMatrix: {
      CMatrix4x4 ma = Identity();
      CMatrix4x4 mb = Identity();
      a->GetMatrix(&ma, 0);
      b->GetMatrix(&mb, 0);
      return SameMatrix(ma, mb) ? kCompareEqual : kCompareDifferent;
    }
    default:
      return kCompareDifferent;
  }
}

// An alias answers for the property at the end of its chain, as a whole and by that property's
// type. An alias of a single component thus reports a change in another component too.
bool CProperty::HasChanged() {
  // Links form a forest (see LinkTo), so the walk to the root ends.
  CProperty* property = this;
  while (property->link_target_ != nullptr) property = property->link_target_;
  CPropertyValue* now = property->current();
  CPropertyValue* before = property->previous();
  // Without values to compare, the answer is "changed", so a caller does not skip an update; an
  // unknown type below does the same.
  if (now == nullptr || before == nullptr) return true;
  switch (property->type_) {
    case kPropertyText: {
      PropertyText a;
      PropertyText b;
      now->GetString(&a, 0);
      before->GetString(&b, 0);
      return TextOrEmpty(a) != TextOrEmpty(b);
    }
    case kPropertyInt: {
      int32_t a = 0;
      int32_t b = 0;
      now->GetInt(&a, 0);
      before->GetInt(&b, 0);
      return a != b;
    }
    case kPropertyBool: {
      bool a = false;
      bool b = false;
      now->GetBool(&a, 0);
      before->GetBool(&b, 0);
      return a != b;
    }
    case kPropertyFloat: {
      float a = 0.0f;
      float b = 0.0f;
      now->GetFloat(&a, 0);
      before->GetFloat(&b, 0);
      // A NaN differs from itself, so a property holding one keeps reporting a change.
      return a != b;
    }
    case kPropertyVector: {
      CVector3 a;
      CVector3 b;
      now->GetVector(&a, 0);
      before->GetVector(&b, 0);
      return !SameVector(a, b);
    }
    case kPropertyQuaternion: {
      CQuaternion a;
      CQuaternion b;
      now->GetQuaternion(&a, 0);
      before->GetQuaternion(&b, 0);
      return !SameQuaternion(a, b);
    }
    case kPropertyMatrix: {
      CMatrix4x4 a = Identity();
      CMatrix4x4 b = Identity();
      now->GetMatrix(&a, 0);
      before->GetMatrix(&b, 0);
      return !SameMatrix(a, b);
    }
    default:
      return true;
  }
}

// The type of the left side, this property, picks the rules, and for most pairs the type of the
// result. Neither operand is written. Null comes back when a value is missing or a type has no
// rule, so callers must check.
std::unique_ptr<CProperty> CProperty::Combine(CProperty* right, PropertyOperator op) {
  if (right == nullptr || current_ == nullptr || right->current() == nullptr) return nullptr;
  CPropertyValue* l = current_.get();
  CPropertyValue* r = right->current();
  const int32_t right_type = right->type();
  switch (type_) {
    case kPropertyText: {
      PropertyText left_text;
      l->GetString(&left_text, 0);
      auto result = NewResult(kPropertyText);
      if (op == PropertyOperator::kAdd) {
        PropertyText right_text;
        r->GetString(&right_text, 0);
        const std::string joined =
            std::string(TextOrEmpty(left_text)).append(TextOrEmpty(right_text));
        // Passed on as a C string, so the joined text ends at the first zero character it
        // contains.
        result->SetCurrentText(joined.c_str());
      } else {
        // Operators other than add leave the left text as it is and ignore the right side.
        result->SetCurrentText(left_text ? left_text->c_str() : nullptr);
      }
      return result;
    }
    case kPropertyBool: {
      bool a = false;
      bool b = false;
      l->GetBool(&a, 0);
      r->GetBool(&b, 0);
      // Add acts as "or", subtract as "and not", and both multiply and divide as "and": true -
      // true gives false, true / true gives true.
      const bool value = op == PropertyOperator::kAdd        ? (a || b)
                         : op == PropertyOperator::kSubtract ? (a && !b)
                                                             : (a && b);
      auto result = NewResult(kPropertyBool);
      result->SetCurrentBool(value);
      return result;
    }
    case kPropertyInt:
    case kPropertyFloat:
      return CombineNumber(type_, l, right_type, r, op);
    case kPropertyVector:
      return CombineVector(l, right_type, r, op);
    case kPropertyQuaternion:
      return CombineRotation<CQuaternion>(type_, l, right_type, r, op);
    case kPropertyMatrix:
      return CombineRotation<CMatrix4x4>(type_, l, right_type, r, op);
    default:
      return nullptr;
  }
}

std::unique_ptr<CProperty> CProperty::Clone() {
  if (link_target_ != nullptr) {
    // The clone of an alias is another alias of the same target, not a copy of its values, and may
    // be null if linking fails. An index of -1 becomes 0; others pass unchanged.
    return InitAlias(type_, link_target_, component_index_ == -1 ? int16_t{0} : component_index_);
  }
  auto copy = std::make_unique<CProperty>(type_);
  if (copy->initial() != nullptr && initial() != nullptr) {
    copy->initial()->SetFromValue(initial(), 0);
    // Previous is taken from the source's initial value. A source with initial 1, current 4 and
    // previous 4 is unchanged, while its clone holds 4 against 1 and reports a change.
    copy->previous()->SetFromValue(initial(), 0);
  }
  if (copy->current() != nullptr && current() != nullptr) {
    copy->current()->SetFromValue(current(), 0);
  }
  // Name, id, flags and list membership are not carried over, so the caller sets what it needs
  // before adding the copy to a list.
  return copy;
}

namespace {
// One count shared by every list: a change in one list also sends those watching another back to
// look again.
CKeyChangeCount g_property_ids;
}  // namespace

void CProperty::SetId(int32_t id) {
  // A property outside a list cannot be found by id, so its id is written without raising the
  // count; Append raises it when the property joins.
  if (owner_ != nullptr)
    g_property_ids.Set(&id_, id);
  else
    id_ = id;
}

uint64_t CPropertyList::GetIdChanges() { return g_property_ids.Get(); }

THandle<CPropertyList> THandleOf<CPropertyList>::Of(const CPropertyList* list) {
  return list->GetListHandle();
}

CPropertyList::~CPropertyList() {
  // Handles to the list go empty before its properties are deleted, so none leads to a
  // half-destroyed list.
  list_slot_.Free();
  ReportJavaObjectGone(this);
  if (first_ != nullptr) g_property_ids.Note();
  CProperty* property = first_;
  while (property != nullptr) {
    // The next pointer is read before the delete. Links between properties need no special order,
    // as each destructor undoes its own side and the other.
    CProperty* next = property->next_;
    delete property;
    property = next;
  }
}

// A linear, case-sensitive search that returns the first match in list order; nameless properties
// are passed over.
CProperty* CPropertyList::FindProperty(const char* name) const {
  if (name == nullptr) return nullptr;
  const std::string_view wanted(name);
  for (CProperty* p = first_; p != nullptr; p = p->next_) {
    if (p->name_ && *p->name_ == wanted) return p;
  }
  return nullptr;
}

CProperty* CPropertyList::FindById(int32_t id) const {
  for (CProperty* p = first_; p != nullptr; p = p->next_) {
    if (p->id_ == id) return p;
  }
  return nullptr;
}

// Takes ownership in either case: a property refused for a duplicate name is destroyed on return,
// so the caller must not use an older pointer to it. Nameless properties are not checked.
CProperty* CPropertyList::AddProperty(std::unique_ptr<CProperty> property) {
  if (property == nullptr) return nullptr;
  if (property->name_ && FindProperty(property->name_->c_str()) != nullptr) return nullptr;
  return Append(std::move(property));
}

// Needs a non-null property and does not check names, so a direct call can bring in a duplicate.
CProperty* CPropertyList::Append(std::unique_ptr<CProperty> property) {
  CProperty* added = property.release();
  added->owner_ = this;
  added->next_ = nullptr;
  added->previous_in_list_ = last_;
  if (last_ != nullptr) {
    last_->next_ = added;
  } else {
    first_ = added;
  }
  last_ = added;
  // An id of 0 stands for "none yet"; an id set beforehand is kept. It is written directly because
  // the count is raised once just below.
  if (added->id_ == 0) added->id_ = GetObjectIds().Next();
  g_property_ids.Note();
  return added;
}

// Moves the whole chain without touching its nodes' order, ids or alias links, so pointers to the
// properties stay valid. The receiving list must be empty, as its own chain would otherwise be
// lost.
bool CPropertyList::MovePropertiesTo(CPropertyList* other) {
  if (other == nullptr || other == this || other->first_ != nullptr) return false;
  for (CProperty* p = first_; p != nullptr; p = p->next_) p->owner_ = other;
  other->first_ = first_;
  other->last_ = last_;
  // Emptied so that this list's destructor does not delete properties that now belong to the
  // other.
  first_ = last_ = nullptr;
  g_property_ids.Note();
  return true;
}

// The owner test stops a property of another list from being unlinked here, which would damage
// both chains. Null is accepted, and ReplaceProperty counts on that.
void CPropertyList::RemoveProperty(CProperty* property) {
  if (property == nullptr || property->owner_ != this) return;
  if (property->previous_in_list_ != nullptr) {
    property->previous_in_list_->next_ = property->next_;
  } else {
    first_ = property->next_;
  }
  if (property->next_ != nullptr) {
    property->next_->previous_in_list_ = property->previous_in_list_;
  } else {
    last_ = property->previous_in_list_;
  }
  g_property_ids.Note();
  // Pointers to the property are invalid from here on, while its aliases live on as plain
  // properties.
  delete property;
}

// Aliases skip their own Reset, so one whose target is in another list keeps showing that target's
// current value.
void CPropertyList::ResetAll() {
  for (CProperty* p = first_; p != nullptr; p = p->next_) p->Reset();
}

// The new property goes to the end of the list, not into the old one's place, and aliases of the
// old one lose their link. Only the first property of that name is removed, so a second duplicate
// still makes AddProperty refuse.
CProperty* CPropertyList::ReplaceProperty(std::unique_ptr<CProperty> property) {
  if (property != nullptr && property->name_) {
    RemoveProperty(FindProperty(property->name_->c_str()));
  }
  return AddProperty(std::move(property));
}

// Call this once the properties are in the list. Those whose link cannot be made are removed and
// destroyed, so pointers taken earlier may no longer be valid.
void CPropertyList::LinkAliases() {
  // Names resolve to the first property of that name, as FindProperty does; the index
  // keeps linking linear in the size of the set.
  std::unordered_map<std::string_view, CProperty*> by_name;
  std::vector<CProperty*> waiting;
  for (CProperty* p = first_; p != nullptr; p = p->next_) {
    // emplace leaves an existing entry alone, which keeps the first of several equal names. The
    // keys are views into the names, so no name may change while linking runs.
    if (p->name_) by_name.emplace(*p->name_, p);
    if (p->link_name_) waiting.push_back(p);
  }
  std::unordered_set<CProperty*> removed;
  auto drop = [&](CProperty* p) {
    if (p->name_) {
      const auto it = by_name.find(*p->name_);
      // Erased before the property is deleted, because the key points into its name. The test on
      // `p` keeps a later duplicate from removing the first one's entry.
      if (it != by_name.end() && it->second == p) by_name.erase(it);
    }
    // Holds bare addresses for comparison only, since `waiting` may still list a property that has
    // been deleted.
    removed.insert(p);
    RemoveProperty(p);
  };
  auto target_of = [&](CProperty* p) -> CProperty* {
    const auto it = by_name.find(*p->link_name_);
    return it == by_name.end() ? nullptr : it->second;
  };
  // Depth first: a target that is itself waiting is linked before its aliases, so no
  // alias is ever bound to values that linking then discards.
  std::vector<CProperty*> path;
  std::unordered_set<CProperty*> on_path;
  for (CProperty* start : waiting) {
    // The set is asked first, as `start` may already be gone and must not be read then. An absent
    // link name means an earlier walk has linked it.
    if (removed.count(start) != 0 || !start->link_name_) continue;
    path.push_back(start);
    on_path.insert(start);
    while (!path.empty()) {
      CProperty* p = path.back();
      CProperty* target = target_of(p);
      // With A linked to B, B to C and C plain, the path grows to A, B; then B is linked to C and
      // A to B. The on_path test stops a cycle from growing the path without end.
      if (target != nullptr && target->link_name_ && on_path.count(target) == 0) {
        path.push_back(target);
        on_path.insert(target);
        continue;
      }
      // Taken off the path before it may be dropped, so the path holds no deleted property. If A
      // and B name each other, B is dropped because A still waits, then A because B can no longer
      // be found.
      path.pop_back();
      on_path.erase(p);
      // No target, a cycle (the target still waits), or a type without values.
      if (target == nullptr || target->link_name_ || !p->LinkTo(target)) drop(p);
    }
  }
}

}  // namespace plenar
