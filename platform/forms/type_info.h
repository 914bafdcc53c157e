// Type information of published properties: the kinds a property can have, ordinal and
// enumeration types with their value names, set types, float types, and the `TSet` bit
// set that published set properties use.
//
// An enumeration becomes publishable by one line beside its declaration, in its own
// namespace:
//   enum TQmxDisabledStyle { dsAuto, dsStandard, ds3d, dsNone };
//   KVX_FORMS_ENUM(TQmxDisabledStyle, dsAuto, dsStandard, ds3d, dsNone)
// The names must list every enumerator in declaration order; values run from 0.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::forms {

enum class TypeKind {
  kInteger,
  kChar,
  kEnumeration,
  kFloat,
  kString,
  kSet,
  kClass,
  kMethod,
  kInt64
};

// Storage of an ordinal value.
enum class OrdType { kSByte, kUByte, kSWord, kUWord, kSLong, kULong };

enum class FloatType { kSingle, kDouble, kCurrency };

class TypeInfo {
 public:
  TypeInfo(std::string name, TypeKind kind) : name_(std::move(name)), kind_(kind) {}
  virtual ~TypeInfo() = default;
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  const std::string& Name() const { return name_; }
  TypeKind Kind() const { return kind_; }

 private:
  std::string name_;
  TypeKind kind_;
};

// Integers, characters and enumerations. An integer type may name some of its values
// (colours: clBtnFace); the form writer then writes the name and the reader accepts it.
class OrdinalTypeInfo : public TypeInfo {
 public:
  using ToIdentFn = bool (*)(int64_t value, std::string* ident);
  using FromIdentFn = bool (*)(std::string_view ident, int64_t* value);

  OrdinalTypeInfo(std::string name, TypeKind kind, OrdType ord_type, int64_t min, int64_t max,
                  ToIdentFn to_ident = nullptr, FromIdentFn from_ident = nullptr)
      : TypeInfo(std::move(name), kind),
        ord_type_(ord_type),
        min_(min),
        max_(max),
        to_ident_(to_ident),
        from_ident_(from_ident) {}

  OrdType Ord() const { return ord_type_; }
  int64_t MinValue() const { return min_; }
  int64_t MaxValue() const { return max_; }
  bool ToIdent(int64_t value, std::string* ident) const {
    return to_ident_ != nullptr && to_ident_(value, ident);
  }
  bool FromIdent(std::string_view ident, int64_t* value) const {
    return from_ident_ != nullptr && from_ident_(ident, value);
  }

 private:
  OrdType ord_type_;
  int64_t min_;
  int64_t max_;
  ToIdentFn to_ident_;
  FromIdentFn from_ident_;
};

class EnumTypeInfo : public OrdinalTypeInfo {
 public:
  // names: the value names separated by commas, as KVX_FORMS_ENUM spells them.
  EnumTypeInfo(std::string name, std::string_view names);
  EnumTypeInfo(std::string name, std::vector<std::string> names);

  int Count() const { return static_cast<int>(names_.size()); }
  // The name of a value, or "" outside the range.
  const std::string& ValueName(int64_t value) const;
  // The value of a name (ASCII case ignored), or -1.
  int64_t ValueOf(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

class SetTypeInfo : public TypeInfo {
 public:
  SetTypeInfo(std::string name, const EnumTypeInfo& element)
      : TypeInfo(std::move(name), TypeKind::kSet), element_(element) {}
  const EnumTypeInfo& Element() const { return element_; }
  // Bits of the members that exist.
  uint32_t Mask() const {
    return element_.Count() >= 32 ? 0xFFFFFFFFu : (1u << element_.Count()) - 1u;
  }

 private:
  const EnumTypeInfo& element_;
};

class FloatTypeInfo : public TypeInfo {
 public:
  FloatTypeInfo(std::string name, FloatType float_type)
      : TypeInfo(std::move(name), TypeKind::kFloat), float_type_(float_type) {}
  FloatType Float() const { return float_type_; }

 private:
  FloatType float_type_;
};

// The standard types.
const EnumTypeInfo& BooleanTypeInfo();
const TypeInfo& StringTypeInfo();
const TypeInfo& Int64TypeInfo();
const FloatTypeInfo& SingleTypeInfo();
const FloatTypeInfo& DoubleTypeInfo();
const FloatTypeInfo& CurrencyTypeInfo();
// TDateTime: a double that editors show as a date.
const FloatTypeInfo& DateTimeTypeInfo();
const OrdinalTypeInfo& CharTypeInfo();

// The integer type of a C++ integer of at most 32 bits.
template <class T>
const OrdinalTypeInfo& IntegerTypeInfo() {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
  constexpr OrdType kOrd =
      sizeof(T) == 1   ? (std::is_signed_v<T> ? OrdType::kSByte : OrdType::kUByte)
      : sizeof(T) == 2 ? (std::is_signed_v<T> ? OrdType::kSWord : OrdType::kUWord)
                       : (std::is_signed_v<T> ? OrdType::kSLong : OrdType::kULong);
  static const OrdinalTypeInfo info(
      sizeof(T) == 1   ? (std::is_signed_v<T> ? "ShortInt" : "Byte")
      : sizeof(T) == 2 ? (std::is_signed_v<T> ? "SmallInt" : "Word")
                       : (std::is_signed_v<T> ? "Integer" : "Cardinal"),
      TypeKind::kInteger, kOrd, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  return info;
}

// A set of up to 32 members of an enumeration, as a bit mask (bit n is the member of
// ordinal n).
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> members) {
    for (E e : members) bits_ |= Bit(e);
  }
  static constexpr TSet FromBits(uint32_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint32_t Bits() const { return bits_; }
  constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr void Include(E e) { bits_ |= Bit(e); }
  constexpr void Exclude(E e) { bits_ &= ~Bit(e); }
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr bool operator==(const TSet&) const = default;

 private:
  static constexpr uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

template <class E>
const SetTypeInfo& SetTypeInfoOf();

}  // namespace platform::forms

// Declares the type information of an enumeration; see the top of this file.
#define KVX_FORMS_ENUM(Type, ...)                                                       \
  [[maybe_unused]] inline const ::platform::forms::EnumTypeInfo& FormsTypeInfo(Type*) { \
    static const ::platform::forms::EnumTypeInfo info(#Type, #__VA_ARGS__);             \
    return info;                                                                        \
  }

namespace platform::forms {

template <class E>
concept PublishedEnum = std::is_enum_v<E> && requires {
  {FormsTypeInfo(static_cast<E*>(nullptr))};
};

template <class E>
const EnumTypeInfo& EnumTypeInfoOf() {
  return FormsTypeInfo(static_cast<E*>(nullptr));
}

template <class E>
const SetTypeInfo& SetTypeInfoOf() {
  static const SetTypeInfo info("set of " + EnumTypeInfoOf<E>().Name(), EnumTypeInfoOf<E>());
  return info;
}

}  // namespace platform::forms
