/*
 * Builds the name tables of enumerations and holds the shared descriptors of the standard types. A
 * comma-separated list is split into names whose positions are the ordinal values, and the lookups
 * in both directions rest on that. Each standard descriptor is a function-local static, built once
 * on first use even when threads race for it, so its address can serve as the type's identity.
 */
#include "platform/forms/type_info.h"

#include "platform/forms/text_utils.h"

namespace platform::forms {

namespace {

std::vector<std::string> SplitNames(std::string_view names) {
  std::vector<std::string> out;
  size_t start = 0;
  // For "False, True" the first pass takes bytes 0 to 4 and the second starts at 6, where Trim
  // drops the blank. The last item ends at the text's size, 11, so start becomes 12 and the loop
  // ends.
  while (start <= names.size()) {
    size_t comma = names.find(',', start);
    if (comma == std::string_view::npos) comma = names.size();
    std::string item = Trim(names.substr(start, comma - start));
    if (!item.empty()) out.push_back(std::move(item));
    start = comma + 1;
  }
  return out;
}

}  // namespace

EnumTypeInfo::EnumTypeInfo(std::string name, std::string_view names)
    : EnumTypeInfo(std::move(name), SplitNames(names)) {}

// The base is initialised before names_, so the size is read before the vector is moved from. The
// highest value is the count less one, 1 for two names.
EnumTypeInfo::EnumTypeInfo(std::string name, std::vector<std::string> names)
    : OrdinalTypeInfo(std::move(name), TypeKind::kEnumeration, OrdType::kUByte, 0,
                      static_cast<int64_t>(names.size()) - 1),
      names_(std::move(names)) {}

const std::string& EnumTypeInfo::ValueName(int64_t value) const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kNone;
  if (value < 0 || value >= static_cast<int64_t>(names_.size())) return kNone;
  return names_[static_cast<size_t>(value)];
}

int64_t EnumTypeInfo::ValueOf(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (SameText(names_[i], name)) return static_cast<int64_t>(i);
  }
  return -1;
}

const EnumTypeInfo& BooleanTypeInfo() {
  static const EnumTypeInfo info("Boolean", "False, True");
  return info;
}

const TypeInfo& StringTypeInfo() {
  static const TypeInfo info("string", TypeKind::kString);
  return info;
}

const TypeInfo& Int64TypeInfo() {
  static const TypeInfo info("Int64", TypeKind::kInt64);
  return info;
}

const FloatTypeInfo& SingleTypeInfo() {
  static const FloatTypeInfo info("Single", FloatType::kSingle);
  return info;
}

const FloatTypeInfo& DoubleTypeInfo() {
  static const FloatTypeInfo info("Double", FloatType::kDouble);
  return info;
}

const FloatTypeInfo& CurrencyTypeInfo() {
  static const FloatTypeInfo info("Currency", FloatType::kCurrency);
  return info;
}

const FloatTypeInfo& DateTimeTypeInfo() {
  static const FloatTypeInfo info("TDateTime", FloatType::kDouble);
  return info;
}

const OrdinalTypeInfo& CharTypeInfo() {
  static const OrdinalTypeInfo info("Char", TypeKind::kChar, OrdType::kUByte, 0, 255);
  return info;
}

}  // namespace platform::forms
