// ClassBuilder: the concise, type-checked way for a class to describe its published
// properties and methods. Each class defines its StaticClass() with one builder chain:
//
//   const ClassInfo& TQmx3DCaption::StaticClass() {
//     static const ClassInfo& info =
//         ClassBuilder<TQmx3DCaption>("TQmx3DCaption")
//             .Property("DisabledStyle", &TQmx3DCaption::disabled_style_,
//                       &TQmx3DCaption::SetDisabledStyle)
//             .Default(dsAuto)
//             .Property("LightDepth", [](const TQmx3DCaption& c) { return c.Depth(0); },
//                       [](TQmx3DCaption& c, uint8_t v) { c.SetDepth(0, v); })
//             .Default(1)
//             .Build();
//     return info;
//   }
//
// The kind of each property follows from the C++ type its getter returns: bool and
// enumerations declared with KVX_FORMS_ENUM are enumerations, TSet<E> sets, integers of
// up to 32 bits ordinals (64-bit ones Int64), float/double/TCurrency floats, std::string
// strings, pointers to TObject classes objects, and Event<...> events. Getters and
// setters may be fields (`&C::field_`), member functions or lambdas taking the object.
// Default(), NoDefault(), AlwaysStored(), Stored(), StoredIf() and As() apply to the property
// declared last. Classes that can be made by name get their factory from their constructor:
// (TComponent* owner), (TCollection* collection) or none.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "platform/base/check.h"
#include "platform/forms/class_info.h"
#include "platform/forms/collection.h"
#include "platform/forms/component.h"
#include "platform/forms/event.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/persistent.h"

namespace platform::forms {

// Converts a value of a kind's own type (and numbers between integer and float kinds) to
// the value the property of `type` takes. Throws EPropertyError when they do not fit.
PropValue CoercePropValue(const TypeInfo& type, const PropValue& value, std::string_view name);

namespace builder_detail {

template <class T>
struct IsTSet : std::false_type {};
template <class E>
struct IsTSet<TSet<E>> : std::true_type {
  using Element = E;
};

template <class T>
struct IsEvent : std::false_type {};
template <class S>
struct IsEvent<Event<S>> : std::true_type {
  using Signature = S;
};

// The type information of an event of a given handler signature.
class MethodTypeInfo : public TypeInfo {
 public:
  MethodTypeInfo(std::type_index signature)
      : TypeInfo("event", TypeKind::kMethod), signature_(signature) {}
  std::type_index Signature() const { return signature_; }

 private:
  std::type_index signature_;
};

template <class S>
const MethodTypeInfo& MethodTypeInfoOf() {
  static const MethodTypeInfo info{std::type_index(typeid(S))};
  return info;
}

// How values of a C++ type travel as PropValue, and their type information.
template <class V>
struct Traits {
  static const TypeInfo& Type() {
    if constexpr (std::is_same_v<V, bool>) {
      return BooleanTypeInfo();
    } else if constexpr (PublishedEnum<V>) {
      return EnumTypeInfoOf<V>();
    } else if constexpr (IsTSet<V>::value) {
      return SetTypeInfoOf<typename IsTSet<V>::Element>();
    } else if constexpr (std::is_same_v<V, char>) {
      return CharTypeInfo();
    } else if constexpr (std::is_integral_v<V> && sizeof(V) <= 4) {
      return IntegerTypeInfo<V>();
    } else if constexpr (std::is_integral_v<V>) {
      return Int64TypeInfo();
    } else if constexpr (std::is_same_v<V, float>) {
      return SingleTypeInfo();
    } else if constexpr (std::is_same_v<V, double>) {
      return DoubleTypeInfo();
    } else if constexpr (std::is_same_v<V, TCurrency>) {
      return CurrencyTypeInfo();
    } else if constexpr (std::is_same_v<V, std::string>) {
      return StringTypeInfo();
    } else if constexpr (std::is_pointer_v<V> &&
                         std::is_base_of_v<TObject, std::remove_cv_t<std::remove_pointer_t<V>>>) {
      return std::remove_cv_t<std::remove_pointer_t<V>>::StaticClass();
    } else if constexpr (IsEvent<V>::value) {
      return MethodTypeInfoOf<typename IsEvent<V>::Signature>();
    } else {
      static_assert(sizeof(V) == 0, "this type cannot be a published property");
    }
  }

  static PropValue ToValue(const V& v) {
    if constexpr (std::is_same_v<V, char>) {
      return static_cast<int64_t>(static_cast<unsigned char>(v));  // characters are 0 to 255
    } else if constexpr (std::is_same_v<V, bool> || std::is_enum_v<V> || std::is_integral_v<V>) {
      return static_cast<int64_t>(v);
    } else if constexpr (IsTSet<V>::value) {
      return static_cast<int64_t>(v.Bits());
    } else if constexpr (std::is_floating_point_v<V>) {
      return static_cast<double>(v);
    } else if constexpr (std::is_same_v<V, TCurrency> || std::is_same_v<V, std::string>) {
      return v;
    } else if constexpr (std::is_pointer_v<V>) {
      return static_cast<TObject*>(const_cast<std::remove_cv_t<std::remove_pointer_t<V>>*>(v));
    } else {
      return v.Method();
    }
  }

  // value has been coerced to the property's kind already.
  static V FromValue(const PropValue& value) {
    if constexpr (std::is_same_v<V, bool>) {
      return std::get<int64_t>(value) != 0;
    } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
      return static_cast<V>(std::get<int64_t>(value));
    } else if constexpr (IsTSet<V>::value) {
      return V::FromBits(static_cast<uint32_t>(std::get<int64_t>(value)) &
                         SetTypeInfoOf<typename IsTSet<V>::Element>().Mask());
    } else if constexpr (std::is_floating_point_v<V>) {
      return static_cast<V>(std::get<double>(value));
    } else if constexpr (std::is_same_v<V, TCurrency> || std::is_same_v<V, std::string>) {
      return std::get<V>(value);
    } else if constexpr (std::is_pointer_v<V>) {
      using T = std::remove_cv_t<std::remove_pointer_t<V>>;
      TObject* object = std::get<TObject*>(value);
      if (object == nullptr) return nullptr;
      T* typed = dynamic_cast<T*>(object);
      if (typed == nullptr) {
        throw EPropertyError("A " + object->ClassName() + " is no " + T::StaticClass().Name());
      }
      return typed;
    } else {
      return V::FromMethod(std::get<MethodValue>(value));
    }
  }
};

template <class T>
PropValue ToPropValue(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, char>) {
    return std::string(std::string_view(value));
  } else {
    return Traits<T>::ToValue(value);
  }
}

}  // namespace builder_detail

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) {
    static_assert(std::is_same_v<typename C::ThisClass, C>,
                  "the class must declare KVX_FORMS_CLASS(Class, Base)");
    const ClassInfo* parent = nullptr;
    if constexpr (!std::is_same_v<C, TObject>) parent = &C::Inherited::StaticClass();
    info_ = std::make_unique<ClassInfo>(std::move(name), parent);
    if constexpr (!std::is_abstract_v<C>) {
      if constexpr (std::is_constructible_v<C, TComponent*>) {
        info_->create_component_ = [](TComponent* owner) -> TComponent* { return new C(owner); };
      }
      if constexpr (std::is_constructible_v<C, TCollection*>) {
        info_->create_item_ = [](TCollection* c) -> TCollectionItem* { return new C(c); };
      }
      if constexpr (std::is_default_constructible_v<C>) {
        info_->create_ = []() -> TObject* { return new C(); };
      }
    }
  }

  // A property read and written by a getter and a setter.
  template <class G, class S>
  ClassBuilder& Property(std::string_view name, G getter, S setter) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const C&>>;
    return Add(name, MakeGetter<V>(getter), MakeSetter<V>(setter), Type<V>(), false);
  }

  // A property read and written straight from a field (of the class or an ancestor).
  template <class B, class F>
  requires(!std::is_function_v<F> &&
           std::is_base_of_v<B, C>) ClassBuilder& Property(std::string_view name, F B::*field) {
    return Property(name, field, field);
  }

  // A property without a setter: streaming passes it over, except that object
  // properties still stream the properties of the object they hold.
  template <class G>
  ClassBuilder& ReadOnly(std::string_view name, G getter) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const C&>>;
    return Add(name, MakeGetter<V>(getter), nullptr, Type<V>(), false);
  }

  // Publishes an ancestor's property again in its place, to change its default or
  // stored specifier with the modifiers that follow.
  ClassBuilder& Republish(std::string_view name) {
    const PropInfo* inherited = info_->FindProperty(name);
    if (inherited == nullptr) throw EPropertyError("No inherited property " + std::string(name));
    auto copy = std::make_unique<PropInfo>(*inherited);
    Replace(inherited, copy.get());
    last_ = copy.get();
    info_->own_properties_.push_back(std::move(copy));
    return *this;
  }

  // An extra property: streamed after all published properties, always, straight into
  // its field.
  template <class B, class F>
  requires(!std::is_function_v<F> &&
           std::is_base_of_v<B, C>) ClassBuilder& Extra(std::string_view name, F B::*field) {
    return Add(name, MakeGetter<F>(field), MakeSetter<F>(field), Type<F>(), true);
  }

  template <class T>
  ClassBuilder& Default(const T& value) {
    CHECK(last_ != nullptr) << "a property's detail before any property";
    last_->default_ =
        CoercePropValue(last_->Type(), builder_detail::ToPropValue(value), last_->Name());
    last_->always_stored_ = false;
    return *this;
  }
  ClassBuilder& NoDefault() {
    CHECK(last_ != nullptr) << "a property's detail before any property";
    last_->default_.reset();
    return *this;
  }
  // Written at every value: for a float or Int64 whose start value is not the implied 0
  // (a float of 0 is otherwise never written, as stored forms expect).
  ClassBuilder& AlwaysStored() {
    CHECK(last_ != nullptr) << "a property's detail before any property";
    last_->default_.reset();
    last_->always_stored_ = true;
    return *this;
  }
  ClassBuilder& Stored(bool stored) {
    CHECK(last_ != nullptr) << "a property's detail before any property";
    last_->stored_ = stored;
    last_->stored_fn_ = nullptr;
    return *this;
  }
  // A predicate would turn into the constant true here; it belongs in StoredIf.
  template <class P>
  ClassBuilder& Stored(P predicate) = delete;
  // Stored when the predicate (a const member function or a callable on the object)
  // says so.
  template <class P>
  ClassBuilder& StoredIf(P predicate) {
    CHECK(last_ != nullptr) << "a property's detail before any property";
    last_->stored_ = true;
    last_->stored_fn_ = [predicate](const TObject& object) -> bool {
      return std::invoke(predicate, Cast(object));
    };
    return *this;
  }
  // Gives the property a named type of the same kind (TColor, TDateTime).
  ClassBuilder& As(const TypeInfo& type) {
    CHECK(last_ != nullptr && type.Kind() == last_->Kind())
        << "a type of another kind than the property's";
    last_->type_ = &type;
    return *this;
  }

  // A published method, which form files can bind to events of the same signature.
  template <class D, class R, class... A>
  ClassBuilder& Method(std::string_view name, R (D::*member)(A...)) {
    static_assert(std::is_base_of_v<D, C>);
    using Fn = std::function<R(A...)>;
    info_->methods_.push_back(std::make_unique<MethodInfo>(
        MethodInfo{std::string(name), std::type_index(typeid(R(A...))),
                   [member](TObject* data) -> std::any {
                     D* object = dynamic_cast<D*>(data);
                     if (object == nullptr)
                       throw EPropertyError("Method bound to an object of another class");
                     return Fn([object, member](A... args) -> R {
                       return (object->*member)(std::forward<A>(args)...);
                     });
                   },
                   [member](const std::any& other) {
                     const auto* p = std::any_cast<R (D::*)(A...)>(&other);
                     return p != nullptr && *p == member;
                   }}));
    return *this;
  }

  const ClassInfo& Build() { return AdoptClassInfo(std::move(info_)); }

 private:
  static const C& Cast(const TObject& object) {
    const C* typed = dynamic_cast<const C*>(&object);
    if (typed == nullptr) throw EPropertyError("Property used on an object of another class");
    return *typed;
  }
  static C& Cast(TObject& object) {
    C* typed = dynamic_cast<C*>(&object);
    if (typed == nullptr) throw EPropertyError("Property used on an object of another class");
    return *typed;
  }

  struct TypeRef {
    TypeKind kind;
    const TypeInfo* type;
    PropInfo::TypeFn type_fn;
  };

  template <class V>
  static TypeRef Type() {
    if constexpr (std::is_pointer_v<V>) {
      return {TypeKind::kClass, nullptr,
              []() -> const TypeInfo& { return builder_detail::Traits<V>::Type(); }};
    } else {
      const TypeInfo& type = builder_detail::Traits<V>::Type();
      return {type.Kind(), &type, nullptr};
    }
  }

  template <class V, class G>
  static PropInfo::Getter MakeGetter(G getter) {
    return [getter](const TObject& object) -> PropValue {
      return builder_detail::Traits<V>::ToValue(std::invoke(getter, Cast(object)));
    };
  }

  template <class V, class S>
  static PropInfo::Setter MakeSetter(S setter) {
    if constexpr (std::is_null_pointer_v<S>) {
      return nullptr;
    } else {
      return [setter](TObject& object, const PropValue& value) {
        C& typed = Cast(object);
        if constexpr (std::is_member_object_pointer_v<S>) {
          typed.*setter = builder_detail::Traits<V>::FromValue(value);
        } else {
          std::invoke(setter, typed, builder_detail::Traits<V>::FromValue(value));
        }
      };
    }
  }

  ClassBuilder& Add(std::string_view name, PropInfo::Getter get, PropInfo::Setter set, TypeRef type,
                    bool extra) {
    auto prop = std::make_unique<PropInfo>(std::string(name), type.kind, type.type, type.type_fn,
                                           std::move(get), std::move(set));
    last_ = prop.get();
    std::vector<const PropInfo*>& list = extra ? info_->extras_ : info_->properties_;
    const PropInfo* inherited = nullptr;
    for (const PropInfo* p : list) {
      if (SameName(p->Name(), name)) inherited = p;
    }
    if (inherited != nullptr) {
      Replace(inherited, prop.get());
    } else {
      list.push_back(prop.get());
    }
    info_->own_properties_.push_back(std::move(prop));
    return *this;
  }

  void Replace(const PropInfo* old_prop, const PropInfo* new_prop) {
    for (auto* list : {&info_->properties_, &info_->extras_}) {
      for (const PropInfo*& p : *list) {
        if (p == old_prop) p = new_prop;
      }
    }
  }

  static bool SameName(std::string_view a, std::string_view b);

  std::unique_ptr<ClassInfo> info_;
  PropInfo* last_ = nullptr;
};

bool SamePropertyName(std::string_view a, std::string_view b);

template <class C>
bool ClassBuilder<C>::SameName(std::string_view a, std::string_view b) {
  return SamePropertyName(a, b);
}

}  // namespace platform::forms
