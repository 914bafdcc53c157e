/*
 * Implements the property and class descriptions that ClassBuilder fills in, the process-wide
 * class registry, and access to properties by name or kind. A read goes through the property's
 * getter and yields a PropValue; a write passes through PropInfo::Set, which coerces the value to
 * the property's kind before the typed setter runs. Finished descriptions are owned by one list
 * and never freed, while a second list holds those that can be looked up by name; one mutex guards
 * both.
 */
#include "platform/forms/class_info.h"

#include <cmath>
#include <mutex>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/persistent.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

bool SamePropertyName(std::string_view a, std::string_view b) { return SameText(a, b); }

// Ensures that the result holds the alternative that Traits::FromValue later reads with std::get.
// Integers convert to floats and currency, but a float is refused for an integer property.
PropValue CoercePropValue(const TypeInfo& type, const PropValue& value, std::string_view name) {
  // Declared to return a PropValue although it always throws, so that each case can write `return
  // invalid()`.
  const auto invalid = [&]() -> PropValue {
    throw EPropertyError("Invalid value for property " + std::string(name));
  };
  switch (type.Kind()) {
    case TypeKind::kInteger:
    case TypeKind::kChar:
    case TypeKind::kSet:
    case TypeKind::kInt64:
      // Only the held alternative is checked here, not the range of the value.
      if (!std::holds_alternative<int64_t>(value)) return invalid();
      return value;
    case TypeKind::kEnumeration: {
      if (!std::holds_alternative<int64_t>(value)) return invalid();
      const auto& e = static_cast<const EnumTypeInfo&>(type);
      const int64_t v = std::get<int64_t>(value);
      // Booleans take any ordinal (non-zero is true); other enumerations only their own.
      if (&e != &BooleanTypeInfo() && (v < e.MinValue() || v > e.MaxValue())) return invalid();
      return value;
    }
    // A currency property given the integer 3 gets 30000 ten-thousandths; a double property given
    // the same 3 gets 3.0.
    case TypeKind::kFloat: {
      const bool currency = static_cast<const FloatTypeInfo&>(type).Float() == FloatType::kCurrency;
      double d = 0;
      if (const auto* c = std::get_if<TCurrency>(&value)) {
        // Passed on unchanged, so exact ten-thousandths do not take a detour through a double.
        if (currency) return value;
        return c->ToDouble();
      } else if (const auto* f = std::get_if<double>(&value)) {
        d = *f;
      } else if (const auto* i = std::get_if<int64_t>(&value)) {
        d = static_cast<double>(*i);
      } else {
        return invalid();
      }
      if (currency) return TCurrency::FromDouble(d);
      return d;
    }
    case TypeKind::kString:
      if (!std::holds_alternative<std::string>(value)) return invalid();
      return value;
    case TypeKind::kClass:
      if (!std::holds_alternative<TObject*>(value)) return invalid();
      return value;
    case TypeKind::kMethod:
      if (!std::holds_alternative<MethodValue>(value)) return invalid();
      return value;
  }
  return invalid();
}

// A predicate set by StoredIf takes precedence over the fixed flag.
bool PropInfo::IsStored(const TObject& instance) const {
  if (stored_fn_) return stored_fn_(instance);
  return stored_;
}

// Whether the current value equals the declared default or, for kinds that have one, the implied
// default.
bool PropInfo::IsDefault(const TObject& instance) const {
  const PropValue value = Get(instance);
  switch (Kind()) {
    case TypeKind::kInteger:
    case TypeKind::kChar:
    case TypeKind::kEnumeration:
    case TypeKind::kSet:
      // Ordinals and sets have no implied default: without a declared one, even 0 counts as
      // changed.
      return default_.has_value() && value == *default_;
    case TypeKind::kFloat: {
      // AlwaysStored also clears default_, so without this test a value of 0 would match the
      // implied 0 below.
      if (always_stored_) return false;
      if (const auto* c = std::get_if<TCurrency>(&value)) {
        return default_ ? value == *default_ : c->value == 0;
      }
      // Bit for bit: -0.0 is no default of 0.0, and a NaN is nobody's default.
      const double v = std::get<double>(value);
      const double d = default_ ? std::get<double>(*default_) : 0.0;
      return v == d && std::signbit(v) == std::signbit(d);
    }
    case TypeKind::kString:
      return value == default_.value_or(PropValue(std::string()));
    case TypeKind::kInt64:
      return !always_stored_ && value == default_.value_or(PropValue(int64_t{0}));
    case TypeKind::kClass:
      // Only a null pointer is the default; an object counts as a change whatever its own
      // properties hold.
      return std::get<TObject*>(value) == nullptr;
    case TypeKind::kMethod:
      return std::get<MethodValue>(value).method == nullptr;
  }
  return false;
}

// Coercion comes before the setter, so a value of the wrong kind throws and leaves the instance
// untouched.
void PropInfo::Set(TObject& instance, const PropValue& value) const {
  if (!set_) throw EPropertyError("Property " + name_ + " is read-only");
  set_(instance, CoercePropValue(Type(), value, name_));
}

ClassInfo::ClassInfo(std::string name, const ClassInfo* parent)
    : TypeInfo(std::move(name), TypeKind::kClass), parent_(parent) {
  // Copies pointers, not descriptions: the parent still owns its PropInfos and must outlive this
  // class. Inherited properties come first, in the parent's order, and the builder swaps a
  // redeclared one in place. Later changes to the parent's lists would not be seen here.
  if (parent != nullptr) {
    properties_ = parent->properties_;
    extras_ = parent->extras_;
  }
}

// A class inherits from itself too. Classes are compared by address, so each must have a single
// description.
bool ClassInfo::InheritsFrom(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    if (c == &other) return true;
  }
  return false;
}

// Needs no walk up the parents, because properties_ already includes the inherited ones. Extra
// properties are not searched.
const PropInfo* ClassInfo::FindProperty(std::string_view name) const {
  for (const PropInfo* p : properties_) {
    if (SameText(p->Name(), name)) return p;
  }
  return nullptr;
}

// Methods are not copied from the parent, hence the walk. It starts at the class itself, so its
// method hides an ancestor's of the same name.
const MethodInfo* ClassInfo::FindMethod(std::string_view name) const {
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    for (const auto& m : c->methods_) {
      if (SameText(m->name, name)) return m.get();
    }
  }
  return nullptr;
}

// A method matches only if the std::any holds exactly the member pointer type it was published
// with, including the class in that type.
const MethodInfo* ClassInfo::FindMethodByMember(const std::any& member) const {
  for (const ClassInfo* c = this; c != nullptr; c = c->parent_) {
    for (const auto& m : c->methods_) {
      if (m->matches(member)) return m.get();
    }
  }
  return nullptr;
}

bool ClassInfo::IsComponent() const { return InheritsFrom(TComponent::StaticClass()); }

// Null when the builder found no fitting constructor or the class is abstract; the same goes for
// CreateItem and Create.
TComponent* ClassInfo::CreateComponent(TComponent* owner) const {
  return create_component_ ? create_component_(owner) : nullptr;
}

TCollectionItem* ClassInfo::CreateItem(TCollection* collection) const {
  return create_item_ ? create_item_(collection) : nullptr;
}

TObject* ClassInfo::Create() const { return create_ ? create_() : nullptr; }

namespace {

// Class descriptions live as long as the process: objects refer to them until the very
// end, static ones included.
std::vector<std::unique_ptr<ClassInfo>>& AllClasses() {
  static auto* all = new std::vector<std::unique_ptr<ClassInfo>>();
  return *all;
}

std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

// The classes that can be found by name. These pointers own nothing; AllClasses holds the objects.
std::vector<const ClassInfo*>& Registered() {
  static auto* registered = new std::vector<const ClassInfo*>();
  return *registered;
}

}  // namespace

// The returned reference stays valid as the list grows, since only the unique_ptrs move, not the
// objects they point to.
const ClassInfo& AdoptClassInfo(std::unique_ptr<ClassInfo> info) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  AllClasses().push_back(std::move(info));
  return *AllClasses().back();
}

void RegisterClass(const ClassInfo& info) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const ClassInfo* c : Registered()) {
    // Registering the same description again does nothing; only a different class with a matching
    // name is an error.
    if (c == &info) return;
    if (SameText(c->Name(), info.Name())) {
      throw EFilerError("A class named " + info.Name() + " is already registered");
    }
  }
  Registered().push_back(&info);
}

void RegisterClasses(std::initializer_list<const ClassInfo*> infos) {
  // Each class is locked and added on its own, so if one throws, those before it stay registered.
  for (const ClassInfo* info : infos) RegisterClass(*info);
}

// Ends lookup by name only. The description stays alive in AllClasses, so existing objects can
// still refer to it.
void UnRegisterClass(const ClassInfo& info) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registered = Registered();
  for (auto it = registered.begin(); it != registered.end(); ++it) {
    if (*it == &info) {
      registered.erase(it);
      return;
    }
  }
}

std::vector<const ClassInfo*> RegisteredClasses() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // Returns a copy, so the caller can iterate without the lock while other threads register
  // classes.
  return Registered();
}

// Finds registered classes only; a description that was built but not registered gives null.
const ClassInfo* GetClass(std::string_view name) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const ClassInfo* c : Registered()) {
    if (SameText(c->Name(), name)) return c;
  }
  return nullptr;
}

const ClassInfo& FindClass(std::string_view name) {
  const ClassInfo* info = GetClass(name);
  if (info == nullptr) throw EClassNotFound("Class " + std::string(name) + " not found");
  return *info;
}

// ---- Access by kind --------------------------------------------------------------------

namespace {

// Turns a missing property into an EPropertyError, so the overloads by name can pass on a
// reference.
const PropInfo& Need(const TObject& instance, std::string_view name) {
  const PropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) {
    throw EPropertyError("Property " + std::string(name) + " does not exist in " +
                         instance.ClassName());
  }
  return *prop;
}

// Guards the std::get calls and the casts to a specific TypeInfo that follow it in the accessors.
void CheckKind(const PropInfo& prop, std::initializer_list<TypeKind> kinds) {
  for (TypeKind k : kinds) {
    if (prop.Kind() == k) return;
  }
  throw EPropertyError("Property " + prop.Name() + " is of another kind");
}

// Int64 is left out although it also travels as int64_t, so GetOrdProp and SetOrdProp refuse Int64
// properties.
constexpr std::initializer_list<TypeKind> kOrdinalKinds = {TypeKind::kInteger, TypeKind::kChar,
                                                           TypeKind::kEnumeration, TypeKind::kSet};

}  // namespace

const PropInfo* GetPropInfo(const TObject& instance, std::string_view name) {
  return instance.ClassType().FindProperty(name);
}

bool IsPublishedProp(const TObject& instance, std::string_view name) {
  return GetPropInfo(instance, name) != nullptr;
}

int64_t GetOrdProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, kOrdinalKinds);
  return std::get<int64_t>(prop.Get(instance));
}

void SetOrdProp(TObject& instance, const PropInfo& prop, int64_t value) {
  CheckKind(prop, kOrdinalKinds);
  prop.Set(instance, value);
}

double GetFloatProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kFloat});
  const PropValue value = prop.Get(instance);
  // Currency comes back in whole units: a stored 15000 reads as 1.5.
  if (const auto* c = std::get_if<TCurrency>(&value)) return c->ToDouble();
  return std::get<double>(value);
}

void SetFloatProp(TObject& instance, const PropInfo& prop, double value) {
  CheckKind(prop, {TypeKind::kFloat});
  prop.Set(instance, value);
}

std::string GetStrProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kString});
  return std::get<std::string>(prop.Get(instance));
}

void SetStrProp(TObject& instance, const PropInfo& prop, std::string_view value) {
  CheckKind(prop, {TypeKind::kString});
  prop.Set(instance, std::string(value));
}

int64_t GetInt64Prop(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kInt64});
  return std::get<int64_t>(prop.Get(instance));
}

void SetInt64Prop(TObject& instance, const PropInfo& prop, int64_t value) {
  CheckKind(prop, {TypeKind::kInt64});
  prop.Set(instance, value);
}

TObject* GetObjectProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kClass});
  return std::get<TObject*>(prop.Get(instance));
}

// A null value is accepted. An object of the wrong class passes the kind check and is refused by
// the dynamic_cast in Traits::FromValue.
void SetObjectProp(TObject& instance, const PropInfo& prop, TObject* value) {
  CheckKind(prop, {TypeKind::kClass});
  prop.Set(instance, value);
}

MethodValue GetMethodProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kMethod});
  return std::get<MethodValue>(prop.Get(instance));
}

void SetMethodProp(TObject& instance, const PropInfo& prop, const MethodValue& value) {
  CheckKind(prop, {TypeKind::kMethod});
  prop.Set(instance, value);
}

std::string GetEnumProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kEnumeration});
  return static_cast<const EnumTypeInfo&>(prop.Type()).ValueName(GetOrdProp(instance, prop));
}

void SetEnumProp(TObject& instance, const PropInfo& prop, std::string_view value) {
  CheckKind(prop, {TypeKind::kEnumeration});
  const int64_t v = static_cast<const EnumTypeInfo&>(prop.Type()).ValueOf(Trim(value));
  // A negative result from ValueOf is treated as an unknown name.
  if (v < 0) throw EPropertyError("Invalid value " + std::string(value) + " for " + prop.Name());
  prop.Set(instance, v);
}

// Joins the names of the set bits with commas, without brackets: bits 5 (binary 101) give the
// names of elements 0 and 2.
std::string GetSetProp(const TObject& instance, const PropInfo& prop) {
  CheckKind(prop, {TypeKind::kSet});
  const auto& element = static_cast<const SetTypeInfo&>(prop.Type()).Element();
  const int64_t bits = GetOrdProp(instance, prop);
  std::string out;
  for (int i = 0; i < element.Count() && i < 32; ++i) {
    if ((bits >> i) & 1) out += (out.empty() ? "" : ",") + element.ValueName(i);
  }
  return out;
}

// Replaces the whole set. The property is written only after every name has resolved, so one
// unknown name leaves it unchanged.
void SetSetProp(TObject& instance, const PropInfo& prop, std::string_view value) {
  CheckKind(prop, {TypeKind::kSet});
  const auto& element = static_cast<const SetTypeInfo&>(prop.Type()).Element();
  std::string text = Trim(value);
  // The brackets are optional, and each is stripped independently of the other.
  if (!text.empty() && text.front() == '[') text.erase(0, 1);
  if (!text.empty() && text.back() == ']') text.pop_back();
  int64_t bits = 0;
  size_t start = 0;
  // For "a,b" the pieces start at 0 and 2; the next start, 4, exceeds the size 3 and ends the
  // loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = Trim(std::string_view(text).substr(start, comma - start));
    // Empty pieces are skipped, so "[]" clears the set and a trailing comma does no harm.
    if (!name.empty()) {
      const int64_t member = element.ValueOf(name);
      if (member < 0 || member >= 32) {
        throw EPropertyError("Invalid value " + name + " for " + prop.Name());
      }
      // Element 3 adds bit 3, that is 8; a repeated name changes nothing.
      bits |= int64_t{1} << member;
    }
    start = comma + 1;
  }
  prop.Set(instance, bits);
}

// The overloads by name look up the property first and leave the kind check to the PropInfo
// version, so a missing property and one of another kind both throw EPropertyError.
int64_t GetOrdProp(const TObject& instance, std::string_view name) {
  return GetOrdProp(instance, Need(instance, name));
}
void SetOrdProp(TObject& instance, std::string_view name, int64_t value) {
  SetOrdProp(instance, Need(instance, name), value);
}
double GetFloatProp(const TObject& instance, std::string_view name) {
  return GetFloatProp(instance, Need(instance, name));
}
void SetFloatProp(TObject& instance, std::string_view name, double value) {
  SetFloatProp(instance, Need(instance, name), value);
}
std::string GetStrProp(const TObject& instance, std::string_view name) {
  return GetStrProp(instance, Need(instance, name));
}
void SetStrProp(TObject& instance, std::string_view name, std::string_view value) {
  SetStrProp(instance, Need(instance, name), value);
}
TObject* GetObjectProp(const TObject& instance, std::string_view name) {
  return GetObjectProp(instance, Need(instance, name));
}
std::string GetEnumProp(const TObject& instance, std::string_view name) {
  return GetEnumProp(instance, Need(instance, name));
}
void SetEnumProp(TObject& instance, std::string_view name, std::string_view value) {
  SetEnumProp(instance, Need(instance, name), value);
}

}  // namespace platform::forms
