// Named, typed properties of objects and the ordered sets that hold them. A property
// keeps its initial value (as loaded), its current value and its previous value (the
// current value before the last change), so that events can react to changes and a
// world can be reset. It may be an alias of another property: its values are then bound
// to the target's values, optionally to one component of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/scene/handle_table.h"
#include "player/scene/held_list.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/object_id.h"
#include "player/scene/property_value.h"
#include "player/scene/quaternion.h"
#include "player/scene/vector3.h"

namespace plenar {

class CChunkStream;
class CPropertyList;

// Property flags.
inline constexpr uint8_t kPropertyBuiltIn = 1;     // defined by its object
inline constexpr uint8_t kPropertyEditable = 2;    // scripts may write it
inline constexpr uint8_t kPropertyAdded = 4;       // set on every property not built in
inline constexpr uint8_t kPropertyExposed = 8;     // scripts may find it by name
inline constexpr uint8_t kPropertyTemporary = 16;  // belongs to an expression
inline constexpr uint8_t kPropertyDefaultFlags =
    kPropertyEditable | kPropertyAdded | kPropertyExposed;

// Compare results: callers test them against a mask of wanted outcomes.
inline constexpr int kCompareEqual = 1;
inline constexpr int kCompareDifferent = 2;
inline constexpr int kCompareGreater = 4;
inline constexpr int kCompareSmaller = 8;

// Combine operators.
enum class PropertyOperator : int { kAdd = 0, kSubtract = 1, kMultiply = 2, kDivide = 3 };

// What Combine gives for two floats: single-precision arithmetic, a division by 0 gives 0.
// Inline: compiled expressions call it once per operator.
inline float CombineFloats(float l, float r, PropertyOperator op) {
  switch (op) {
    case PropertyOperator::kAdd:
      return l + r;
    case PropertyOperator::kSubtract:
      return l - r;
    case PropertyOperator::kMultiply:
      return l * r;
    case PropertyOperator::kDivide:
      return r == 0.0f ? 0.0f : l / r;
  }
  return 0.0f;
}

// Deletes a property's value unless the value lives inside the property itself; a value
// handed over in a std::unique_ptr is always owned.
struct PropertyValueDeleter {
  bool owned = true;
  PropertyValueDeleter() = default;
  explicit PropertyValueDeleter(bool owns) : owned(owns) {}
  template <typename T>
  PropertyValueDeleter(std::default_delete<T>) {}  // NOLINT: converts as default_delete does
  void operator()(CPropertyValue* value) const {
    if (owned) delete value;
  }
};
using PropertyValuePtr = std::unique_ptr<CPropertyValue, PropertyValueDeleter>;

class CProperty {
 public:
  // Three free values of `type` with its default, flags 14, component index -1. A type
  // id outside the seven leaves the property without values: every getter and setter
  // then fails.
  explicit CProperty(int32_t type);
  // A text property whose current value lives in `variable` (owned by the caller, who
  // keeps it alive as long as the property); initial and previous values are copies. The
  // watch, when given, hears of every write of the variable and must outlive the property.
  explicit CProperty(PropertyText* variable, CStorageWatch* watch = nullptr);
  // The same for a matrix variable.
  explicit CProperty(CMatrix4x4* variable, CStorageWatch* watch = nullptr);
  // An alias of `target`: three values of `type` bound to the target's initial, current
  // and previous values with the component index (-1 = none). Null for a null target or
  // a type id outside the seven.
  // A float property whose current value is `value` and whose initial and previous
  // values are 0, as CProperty(kPropertyFloat) then SetCurrentFloat(value) makes it, in
  // one allocation: expressions make one per evaluation.
  static std::unique_ptr<CProperty> MakeFloat(float value);
  static std::unique_ptr<CProperty> InitAlias(int32_t type, CProperty* target,
                                              int16_t component_index);

  CProperty(const CProperty&) = delete;
  CProperty& operator=(const CProperty&) = delete;
  // Aliases of this property become plain properties that keep what they last read.
  virtual ~CProperty();

  int32_t type() const { return type_; }
  // Replaces the type bits; the values keep their classes (object files may say so).
  void SetType(int32_t type);
  uint8_t flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  void SetFlag(uint8_t bits, bool on);
  const PropertyText& name() const { return name_; }
  // Stores a copy; null clears the name.
  void SetName(const char* name);
  const PropertyText& second_name() const { return second_name_; }
  void SetSecondName(const char* name);
  // The name of the property this one is to become an alias of when its set is linked.
  const PropertyText& link_name() const { return link_name_; }
  void SetLinkName(const char* name);
  int16_t component_index() const { return component_index_; }
  void SetComponentIndex(int16_t index) { component_index_ = index; }
  int32_t id() const { return id_; }
  // A listed property's new id is counted as a change of GetIdChanges.
  void SetId(int32_t id);
  CProperty* link_target() const { return link_target_; }
  bool is_alias() const { return link_target_ != nullptr; }
  CPropertyList* owner() const { return owner_; }
  CProperty* next() const { return next_; }

  // A handle that resolves to this property until it is destroyed, and to null from then
  // on (never to a later property at the same address): how holders that do not own a
  // property keep it (see CPropertyRef).
  THandle<CProperty> GetHandle() const;

  // Where a float property that is no alias keeps its current number, for readers that
  // load it directly (compiled expressions); null for any other property. The place stays
  // valid until GetHolderChanges moves on.
  const float* GetFloatPlace();
  // Grows, process-wide, whenever a place or handle handed out may have gone stale: once
  // a property has handed out its place, it moves the count when it becomes an alias or
  // is destroyed; once it has handed out a handle, when it is destroyed; any property
  // moves it when it is retyped, and when it is destroyed while it has aliases. Holders
  // that keep what they resolved check it before each use and resolve again when it
  // moved.
  static uint64_t GetHolderChanges() { return holder_changes_.load(std::memory_order_relaxed); }

  // The three values; null only for a property without values (see the constructor).
  CPropertyValue* initial() const { return initial_.get(); }
  CPropertyValue* current() const { return current_.get(); }
  CPropertyValue* previous() const { return previous_.get(); }

  // Whole-property setters: write all three values. They do nothing on an alias.
  void SetText(const char* text);
  void SetFloat(float value);
  void SetMatrix(const CMatrix4x4& value);
  // All three values from the source's initial value.
  void CopyFrom(CProperty* source);
  // The current value from the initial value; the previous value stays.
  void Reset();

  // Current-value setters, also on an alias: the previous value takes the current value,
  // then the current value takes the argument (index 0). Return the current value's
  // setter result.
  bool SetCurrentInt(int32_t value);
  bool SetCurrentBool(bool value);
  bool SetCurrentText(const char* text);
  bool SetCurrentFloat(float value);
  bool SetCurrentVector(CVector3 value);
  bool SetCurrentQuaternion(CQuaternion value);
  bool SetCurrentMatrix(const CMatrix4x4& value);
  // The same with the source's current value.
  bool SetCurrentFrom(CProperty* source);

  // Getters of the current value with index 0 (see CPropertyValue for what composite
  // getters leave in the caller's record).
  bool GetCurrentInt(int32_t* out);
  bool GetCurrentBool(bool* out);
  bool GetCurrentText(PropertyText* out);
  bool GetCurrentFloat(float* out);
  bool GetCurrentVector(CVector3* out);
  bool GetCurrentQuaternion(CQuaternion* out);
  bool GetCurrentMatrix(CMatrix4x4* out);
  bool GetInitialMatrix(CMatrix4x4* out);

  // Both current values read as this property's type and compared: kCompareEqual,
  // kCompareDifferent | kCompareGreater or kCompareDifferent | kCompareSmaller; booleans
  // and matrices give equal or different only, a type outside the seven different.
  // Texts compare byte-wise (a missing text counts as empty), vectors and quaternions
  // by squared length, a NaN float as smaller.
  int Compare(CProperty* other);
  // Whether the current value differs from the previous one (exactly, component by
  // component); an alias asks its target.
  bool HasChanged();
  // The arithmetic of expressions: this property (left) with `right`. Returns a new
  // unnamed property (flags 14) whose current value holds the result, or null when the
  // combination has none.
  std::unique_ptr<CProperty> Combine(CProperty* right, PropertyOperator op);
  // A new property of the same type: initial and previous from this initial value,
  // current from this current value; for an alias, a new alias of the same target.
  // Name, flags and id are not copied.
  std::unique_ptr<CProperty> Clone();

  // Reads the sub-chunks of a stored property (property_set_format.h) up to "END " or the
  // end of the stream, each through a child stream. "7497" sets the type bits (the values
  // keep their classes), the name and a copy of it as second name, the link name and
  // component index, and flags 14; "7498" the id; "7499" the flags, names and a value,
  // which every one of the three values takes through the setter of its stored type.
  // Returns false at once when a sub-chunk leaves its stream in error (a short read of
  // the data); what was read until then stays.
  bool Read(CChunkStream& stream);

 protected:
  // Values that the derived object holds itself; they are never deleted through these.
  CProperty(int32_t type, CPropertyValue* initial, CPropertyValue* current,
            CPropertyValue* previous);

 private:
  friend class CPropertyList;

  // Drops the values and binds new ones to the target's values (the type and component
  // index stay). False, leaving the property as it was, when the type has no values, or
  // when this property is already an alias or already has aliases: so links always
  // point at properties that exist and never form a cycle.
  bool LinkTo(CProperty* target);
  void DetachFromTarget();
  void NoteHolderChange(bool always);

  // Process-wide: a compiled expression may hold places of any engine's properties.
  static inline std::atomic<uint64_t> holder_changes_{0};

  PropertyValuePtr initial_;
  PropertyValuePtr current_;
  PropertyValuePtr previous_;
  int32_t type_;
  uint8_t flags_ = kPropertyDefaultFlags;
  PropertyText name_;
  PropertyText second_name_;
  PropertyText link_name_;
  CProperty* link_target_ = nullptr;
  int16_t component_index_ = -1;
  CPropertyList* owner_ = nullptr;
  CProperty* next_ = nullptr;
  CProperty* previous_in_list_ = nullptr;
  int32_t id_ = 0;
  // GetFloatPlace has handed out this property's place.
  bool place_given_ = false;
  // The property's entry in the loose handle table, taken by the first GetHandle.
  mutable CHandleSlot handle_slot_;
  // The aliases whose target this property is.
  std::vector<CProperty*> aliases_;
};

// A property held beyond a call by one that does not own it (an expression's operand or
// target). Its count also moves when a held property is renamed, retyped or moved, so a
// holder follows it there too.
using CPropertyRef = THeld<CProperty, CProperty, &CProperty::GetHolderChanges>;

// An ordered set of properties that owns them; the base of every object with properties.
// Names are compared exactly, byte by byte.
class CPropertyList {
 public:
  CPropertyList() = default;
  CPropertyList(const CPropertyList&) = delete;
  CPropertyList& operator=(const CPropertyList&) = delete;
  virtual ~CPropertyList();
  // The counter that numbers the properties added to the list: its engine's; the
  // process's for a list of no engine.
  virtual CObjectIdCounter& GetObjectIds() const { return ProcessObjectIds(); }

  CProperty* first() const { return first_; }
  // The first property with that exact name; null when none (unnamed properties never
  // match).
  CProperty* FindProperty(const char* name) const;
  CProperty* FindById(int32_t id) const;
  // Appends the property, sets its owner and gives it a new id (NextObjectId) when its id
  // is 0. Returns it; when a property of the same name is already present the new one
  // is destroyed and null returned.
  CProperty* AddProperty(std::unique_ptr<CProperty> property);
  // Unlinks and destroys the property; nothing when it is not in this list.
  void RemoveProperty(CProperty* property);
  // Reset on every property.
  void ResetAll();
  // Grows, process-wide, whenever a list gains, loses or hands on properties, a listed
  // property's id changes or a list with properties is destroyed: an index of properties
  // by id made since is out of date.
  static uint64_t GetIdChanges();
  // Hands every property, in order and with its id and links, to an empty list: what
  // points at them (expressions, watching events) follows the new owner. False, moving
  // nothing, when the other list has properties.
  bool MovePropertiesTo(CPropertyList* other);

  // How a property set adds what it reads: a property of the same name is removed
  // first, so the new one wins and goes to the end of the list.
  CProperty* ReplaceProperty(std::unique_ptr<CProperty> property);
  // The end of a property set: each property with a link name becomes an alias of the
  // property of that name in this list, in list order; targets that are themselves
  // waiting to be linked are linked first. A property whose link names no property, or
  // that would close a cycle of links, is removed.
  void LinkAliases();

  // Reads a stored property set (property_set_format.h) up to "END " or the end of the
  // stream: each property chunk is read with CProperty::Read and replaces a property of
  // the same name; other chunks are skipped; then the aliases are linked. Reading stops
  // early when the stream is in error, since nothing more can be read from it. Returns
  // true.
  bool ReadPropertySet(CChunkStream& stream);

  // A handle to the list (resolved empty once it is destroyed): what anything that keeps an
  // object, a sound or an event beyond a call without owning it holds.
  THandle<CPropertyList> GetListHandle() const {
    return list_slot_.HandleOf(const_cast<CPropertyList*>(this), nullptr);
  }

 protected:
  // Handles to the list read empty from here on: a subclass's destructor calls it first,
  // before anything of it goes.
  void FreeListHandle() { list_slot_.Free(); }

 private:
  // AddProperty without the name check.
  CProperty* Append(std::unique_ptr<CProperty> property);

  CProperty* first_ = nullptr;
  mutable CHandleSlot list_slot_;
  CProperty* last_ = nullptr;
};

}  // namespace plenar
