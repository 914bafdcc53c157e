#include "desktop/instruments/property_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/forms/class_info.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"
#include "platform/forms/type_info.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace f = platform::forms;
using f::PropInfo;
using f::PropValue;
using f::TypeKind;

namespace {

std::string PathOf(std::string_view prefix, const std::string& name) {
  if (f::Trim(prefix).empty()) return name;
  std::string path(prefix);
  path += '.';
  path += name;
  return path;
}

// The persistent object a class-typed property holds, or null.
f::TPersistent* HeldObject(const PropInfo& prop, const f::TObject& instance) {
  const PropValue value = prop.Get(instance);
  const auto* object = std::get_if<f::TObject*>(&value);
  return object ? dynamic_cast<f::TPersistent*>(*object) : nullptr;
}

std::string ValueText(const PropInfo& prop, const PropValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return f::IntToStr(*i);
  if (const auto* d = std::get_if<double>(&value)) return f::FloatToStr(*d);
  if (const auto* c = std::get_if<f::TCurrency>(&value)) return f::FloatToStr(c->ToDouble());
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  (void)prop;
  return std::string();
}

// The objects entered on the current path, so that a reference back to one of them ends
// the walk instead of recursing for ever.
using Trail = std::vector<const f::TObject*>;

bool OnTrail(const Trail& trail, const f::TObject* object) {
  return std::find(trail.begin(), trail.end(), object) != trail.end();
}

// The walk that the writer, the reader and SetPropertyByName share: every writable
// property in registration order that take() accepts; class-typed ones lead into the
// object they hold, events and Int64 are passed over, the rest go to leaf(object, prop,
// path).
template <class Take, class Leaf>
void Walk(f::TPersistent& instance, std::string_view prefix, Trail& trail, const Take& take,
          const Leaf& leaf) {
  trail.push_back(&instance);
  for (const PropInfo* prop : instance.ClassType().Properties()) {
    if (!prop->IsWritable()) continue;
    const std::string path = PathOf(prefix, prop->Name());
    if (!take(instance, *prop, path)) continue;
    switch (prop->Kind()) {
      case TypeKind::kClass:
        if (f::TPersistent* object = HeldObject(*prop, instance)) {
          if (!OnTrail(trail, object)) Walk(*object, path, trail, take, leaf);
        }
        break;
      case TypeKind::kMethod:
      case TypeKind::kInt64:
        break;
      default:
        leaf(instance, *prop, path);
        break;
    }
  }
  trail.pop_back();
}

bool TakeAll(const f::TPersistent&, const PropInfo&, const std::string&) { return true; }

PropValue Convert(const PropInfo& prop, const std::string& text) {
  switch (prop.Kind()) {
    case TypeKind::kFloat: {
      const double value = f::StrToFloat(text);
      // What a load takes must save as text that loads again: a Single past its range
      // would be held as infinity, and a double within a rounding of the largest one saves
      // as fifteen digits past it. Such values are refused as a double's overflow is.
      const auto& type = static_cast<const f::FloatTypeInfo&>(prop.Type());
      if (type.Float() != f::FloatType::kCurrency) {
        const double held = type.Float() == f::FloatType::kSingle
                                ? static_cast<double>(static_cast<float>(value))
                                : value;
        double again = 0;
        if (!f::TryStrToFloat(f::FloatToStr(held), &again)) {
          throw f::EConvertError(f::Format(f::kSInvalidFloat, {text}));
        }
      }
      return value;
    }
    case TypeKind::kString:
      return text;
    default:
      return static_cast<int64_t>(f::StrToInt(text));
  }
}

// The text of an enumeration set by name: "True"/"False" as 1/0, and for Booleans any
// text but "0" as 1.
std::string EnumerationText(const PropInfo& prop, const std::string& text) {
  std::string ordinal = text;
  if (f::SameText(ordinal, "True")) ordinal = "1";
  if (f::SameText(ordinal, "False")) ordinal = "0";
  const auto& type = static_cast<const f::OrdinalTypeInfo&>(prop.Type());
  if (type.MinValue() == 0 && type.MaxValue() == 1 && ordinal != "0") ordinal = "1";
  return ordinal;
}

}  // namespace

void SetPropertyByName(f::TPersistent& instance, std::string_view prefix, const f::Variant& value,
                       std::string_view property_path) {
  const std::string text = f::VarToStr(value);
  Trail trail;
  Walk(instance, prefix, trail, TakeAll,
       [&](f::TPersistent& object, const PropInfo& prop, const std::string& path) {
         if (!f::SameText(path, property_path)) return;
         if (prop.Kind() == TypeKind::kEnumeration) {
           prop.Set(object, static_cast<int64_t>(f::StrToInt(EnumerationText(prop, text))));
         } else {
           prop.Set(object, Convert(prop, text));
         }
       });
}

void WritePropertiesToStrings(const f::TPersistent& instance, std::string_view prefix,
                              f::TStrings& lines, const f::TStrings* exclude) {
  Trail trail;
  // The walk only reads here; it is shared with the reader, which assigns.
  Walk(
      const_cast<f::TPersistent&>(instance), prefix, trail,
      [&](const f::TPersistent& object, const PropInfo& prop, const std::string& path) {
        return prop.IsStored(object) && (exclude == nullptr || exclude->IndexOf(path) < 0);
      },
      [&](const f::TPersistent& object, const PropInfo& prop, const std::string& path) {
        lines.Add(path + " = " + ValueText(prop, prop.Get(object)));
      });
}

TPropertyLines::TPropertyLines(const f::TStrings& lines) {
  const int n = lines.Count();
  lines_.reserve(static_cast<size_t>(n));
  values_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string& line = lines.Strings(i);
    lines_.push_back(line);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      values_.emplace_back();
      continue;
    }
    values_.emplace_back(f::Trim(std::string_view(line).substr(eq + 1)));
    names_[f::LowerCase(f::Trim(std::string_view(line).substr(0, eq)))].lines.push_back(
        lines_.size() - 1);
  }
  taken_.assign(lines_.size(), false);
}

bool TPropertyLines::Extract(std::string_view name, std::string& value) {
  const auto it = names_.find(f::LowerCase(name));
  if (it == names_.end() || it->second.next == it->second.lines.size()) return false;
  const size_t line = it->second.lines[it->second.next++];
  taken_[line] = true;
  value = values_[line];
  return true;
}

void TPropertyLines::Remaining(f::TStrings& out) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!taken_[i]) out.Add(lines_[i]);
}

void ReadPropertiesFromStrings(f::TPersistent& instance, std::string_view prefix,
                               f::TStrings& lines) {
  TPropertyLines indexed(lines);
  const auto keep_the_rest = [&] {
    lines.Clear();
    indexed.Remaining(lines);
  };
  try {
    ReadPropertiesFromStrings(instance, prefix, indexed);
  } catch (...) {
    keep_the_rest();
    throw;
  }
  keep_the_rest();
}

void ReadPropertiesFromStrings(f::TPersistent& instance, std::string_view prefix,
                               TPropertyLines& lines) {
  Trail trail;
  Walk(instance, prefix, trail, TakeAll,
       [&](f::TPersistent& object, const PropInfo& prop, const std::string& path) {
         std::string value;
         if (!lines.Extract(path, value)) return;
         const PropValue converted = Convert(prop, value);
         // Looked up again by name: a descendant may have published it anew.
         const PropInfo* current = object.ClassType().FindProperty(prop.Name());
         (current ? current : &prop)->Set(object, converted);
       });
}

bool ExtractNameValue(std::string_view name, std::string& value, f::TStrings& lines) {
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!f::SameText(f::Trim(std::string_view(line).substr(0, eq)), name)) continue;
    value = f::Trim(std::string_view(line).substr(eq + 1));
    lines.Delete(i);
    return true;
  }
  return false;
}

void SplitAtSeparator(std::string_view text, std::string_view separator, std::string& left,
                      std::string& right) {
  const size_t at = separator.empty() ? std::string_view::npos : text.find(separator[0]);
  if (at == std::string_view::npos) {
    left.clear();
    right.clear();
    return;
  }
  left = f::Trim(text.substr(0, at));
  right = f::Trim(text.substr(at + 1));
}

f::TObject* GetPublishedObjectProperty(const f::TObject& instance, std::string_view name) {
  const PropInfo* prop = instance.ClassType().FindProperty(name);
  if (prop == nullptr || prop->Kind() != TypeKind::kClass) return nullptr;
  const PropValue value = prop->Get(instance);
  const auto* object = std::get_if<f::TObject*>(&value);
  return object ? *object : nullptr;
}

}  // namespace brindle
