// The registry of published properties: for every class of the framework and its
// libraries, the properties it publishes (in order, with their kinds, defaults and stored
// specifiers), the methods it publishes for event binding, and how to create it. Form
// files, property files and configuration files walk this information instead of
// per-class code.
//
// Order: the root class's properties first, then each descendant's additions in
// declaration order; a property a descendant publishes again keeps its ancestor's place.
// Classes describe themselves with ClassBuilder (class_builder.h); form readers find them
// by name once they are registered with RegisterClass.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/forms/arith.h"
#include "platform/forms/type_info.h"

namespace platform::forms {

class TObject;
class TComponent;
class TCollection;
class TCollectionItem;

// A published method: an event handler that form files bind by name.
struct MethodInfo {
  std::string name;
  std::type_index signature;  // typeid of the handler's function type, e.g. void(TObject*)
  // A std::function<Signature> calling the method on `data` (which must be of the class).
  std::function<std::any(TObject* data)> bind;
  // True when `member` holds this method's member-function pointer.
  std::function<bool(const std::any& member)> matches;
};

// The value of an event property: which published method of which object handles it.
// `method` is null when the event is empty or was given a handler that is no published
// method (such handlers are not streamed).
struct MethodValue {
  const MethodInfo* method = nullptr;
  TObject* data = nullptr;
  bool operator==(const MethodValue&) const = default;
};

// A property value of any kind: ordinals, sets (as their bit mask) and Int64 as int64_t,
// floats as double (currency as TCurrency), strings, objects and methods.
using PropValue = std::variant<int64_t, double, TCurrency, std::string, TObject*, MethodValue>;

class PropInfo {
 public:
  using Getter = std::function<PropValue(const TObject&)>;
  using Setter = std::function<void(TObject&, const PropValue&)>;
  using StoredFn = std::function<bool(const TObject&)>;

  // The type of an object property is looked up when first needed (type_fn), so that a
  // class may publish properties of its own type.
  using TypeFn = const TypeInfo& (*)();
  PropInfo(std::string name, TypeKind kind, const TypeInfo* type, TypeFn type_fn, Getter get,
           Setter set)
      : name_(std::move(name)),
        kind_(kind),
        type_(type),
        type_fn_(type_fn),
        get_(std::move(get)),
        set_(std::move(set)) {}

  const std::string& Name() const { return name_; }
  TypeKind Kind() const { return kind_; }
  const TypeInfo& Type() const { return type_ != nullptr ? *type_ : type_fn_(); }
  bool IsWritable() const { return static_cast<bool>(set_); }

  // The stored specifier for this instance (true unless the class said otherwise).
  bool IsStored(const TObject& instance) const;
  // True when the value equals the declared default: for ordinals and sets only when a
  // default was declared; floats, strings and Int64 default to zero or empty unless
  // declared, objects and events to none.
  bool IsDefault(const TObject& instance) const;
  const std::optional<PropValue>& Default() const { return default_; }

  PropValue Get(const TObject& instance) const { return get_(instance); }
  // Throws EPropertyError when the property is read-only or the value is of another kind
  // (or, for enumerations, outside the type's range; for objects, of a class the
  // property does not hold).
  void Set(TObject& instance, const PropValue& value) const;

 private:
  template <class C>
  friend class ClassBuilder;

  std::string name_;
  TypeKind kind_;
  const TypeInfo* type_;
  TypeFn type_fn_;
  Getter get_;
  Setter set_;
  StoredFn stored_fn_;  // consulted when set
  bool stored_ = true;
  std::optional<PropValue> default_;
  // AlwaysStored: written whatever the value, also where a kind has an implied default
  // (a float or Int64 of 0) that is not the object's own start value.
  bool always_stored_ = false;
};

class ClassInfo : public TypeInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* parent);

  const ClassInfo* Parent() const { return parent_; }
  bool InheritsFrom(const ClassInfo& other) const;

  // Published properties, ancestors first.
  const std::vector<const PropInfo*>& Properties() const { return properties_; }
  // A published property by name (ASCII case ignored), or null.
  const PropInfo* FindProperty(std::string_view name) const;
  // Extra properties that form files carry after all published ones ("PositionMax_2"):
  // always written, read straight into their field.
  const std::vector<const PropInfo*>& ExtraProperties() const { return extras_; }
  // A published method of this class or an ancestor by name (case ignored), or null.
  const MethodInfo* FindMethod(std::string_view name) const;
  // The published method whose member-function pointer `member` holds, or null.
  const MethodInfo* FindMethodByMember(const std::any& member) const;

  // Creation; each returns null when the class cannot be made that way (abstract, or
  // constructed otherwise). Components are made with their owner, collection items with
  // their collection, other objects without arguments.
  bool IsComponent() const;
  TComponent* CreateComponent(TComponent* owner) const;
  TCollectionItem* CreateItem(TCollection* collection) const;
  TObject* Create() const;

 private:
  template <class C>
  friend class ClassBuilder;

  const ClassInfo* parent_;
  std::vector<const PropInfo*> properties_;
  std::vector<const PropInfo*> extras_;
  std::vector<std::unique_ptr<PropInfo>> own_properties_;
  std::vector<std::unique_ptr<MethodInfo>> methods_;
  std::function<TComponent*(TComponent*)> create_component_;
  std::function<TCollectionItem*(TCollection*)> create_item_;
  std::function<TObject*()> create_;
};

// Keeps a class description alive for the rest of the process and returns it.
const ClassInfo& AdoptClassInfo(std::unique_ptr<ClassInfo> info);

// The process-wide registry of classes by name, through which form readers create
// objects. Registering a class twice is harmless; registering another class under a
// taken name throws EFilerError. Safe to use from any thread.
void RegisterClass(const ClassInfo& info);
void RegisterClasses(std::initializer_list<const ClassInfo*> infos);
void UnRegisterClass(const ClassInfo& info);
// The registered class of that name (case ignored), or null.
const ClassInfo* GetClass(std::string_view name);
// Like GetClass; throws EClassNotFound "Class <name> not found" instead of returning null.
const ClassInfo& FindClass(std::string_view name);
// Every registered class, in the order of registration: what a form reader can make.
std::vector<const ClassInfo*> RegisteredClasses();

// Access to published properties by kind. The name forms throw EPropertyError when the
// instance's class has no such property; every form throws EPropertyError when the
// property is of another kind.
const PropInfo* GetPropInfo(const TObject& instance, std::string_view name);
bool IsPublishedProp(const TObject& instance, std::string_view name);
int64_t GetOrdProp(const TObject& instance, const PropInfo& prop);
void SetOrdProp(TObject& instance, const PropInfo& prop, int64_t value);
double GetFloatProp(const TObject& instance, const PropInfo& prop);
void SetFloatProp(TObject& instance, const PropInfo& prop, double value);
std::string GetStrProp(const TObject& instance, const PropInfo& prop);
void SetStrProp(TObject& instance, const PropInfo& prop, std::string_view value);
int64_t GetInt64Prop(const TObject& instance, const PropInfo& prop);
void SetInt64Prop(TObject& instance, const PropInfo& prop, int64_t value);
TObject* GetObjectProp(const TObject& instance, const PropInfo& prop);
void SetObjectProp(TObject& instance, const PropInfo& prop, TObject* value);
MethodValue GetMethodProp(const TObject& instance, const PropInfo& prop);
void SetMethodProp(TObject& instance, const PropInfo& prop, const MethodValue& value);
// Enumerations by value name, sets as their member names separated by commas ("a,b").
std::string GetEnumProp(const TObject& instance, const PropInfo& prop);
void SetEnumProp(TObject& instance, const PropInfo& prop, std::string_view value);
std::string GetSetProp(const TObject& instance, const PropInfo& prop);
void SetSetProp(TObject& instance, const PropInfo& prop, std::string_view value);

int64_t GetOrdProp(const TObject& instance, std::string_view name);
void SetOrdProp(TObject& instance, std::string_view name, int64_t value);
double GetFloatProp(const TObject& instance, std::string_view name);
void SetFloatProp(TObject& instance, std::string_view name, double value);
std::string GetStrProp(const TObject& instance, std::string_view name);
void SetStrProp(TObject& instance, std::string_view name, std::string_view value);
TObject* GetObjectProp(const TObject& instance, std::string_view name);
std::string GetEnumProp(const TObject& instance, std::string_view name);
void SetEnumProp(TObject& instance, std::string_view name, std::string_view value);

}  // namespace platform::forms
