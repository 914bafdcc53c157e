#include "desktop/instruments/property_text.h"

#include <algorithm>
#include <vector>

#include "platform/forms/class_info.h"
#include "platform/forms/conversions.h"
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

void Write(const f::TPersistent& instance, std::string_view prefix, f::TStrings& lines,
           const f::TStrings* exclude, Trail& trail) {
  trail.push_back(&instance);
  for (const PropInfo* prop : instance.ClassType().Properties()) {
    if (!prop->IsWritable() || !prop->IsStored(instance)) continue;
    const std::string path = PathOf(prefix, prop->Name());
    if (exclude != nullptr && exclude->IndexOf(path) >= 0) continue;
    switch (prop->Kind()) {
      case TypeKind::kClass:
        if (f::TPersistent* object = HeldObject(*prop, instance)) {
          if (!OnTrail(trail, object)) Write(*object, path, lines, exclude, trail);
        }
        break;
      case TypeKind::kMethod:
      case TypeKind::kInt64:
        break;
      default:
        lines.Add(path + " = " + ValueText(*prop, prop->Get(instance)));
        break;
    }
  }
  trail.pop_back();
}

PropValue Convert(const PropInfo& prop, const std::string& text) {
  switch (prop.Kind()) {
    case TypeKind::kFloat:
      return f::StrToFloat(text);
    case TypeKind::kString:
      return text;
    default:
      return static_cast<int64_t>(f::StrToInt(text));
  }
}

void Read(f::TPersistent& instance, std::string_view prefix, f::TStrings& lines, Trail& trail) {
  trail.push_back(&instance);
  for (const PropInfo* prop : instance.ClassType().Properties()) {
    if (!prop->IsWritable()) continue;
    const std::string path = PathOf(prefix, prop->Name());
    switch (prop->Kind()) {
      case TypeKind::kClass:
        if (f::TPersistent* object = HeldObject(*prop, instance)) {
          if (!OnTrail(trail, object)) Read(*object, path, lines, trail);
        }
        break;
      case TypeKind::kMethod:
      case TypeKind::kInt64:
        break;
      default: {
        std::string value;
        if (!ExtractNameValue(path, value, lines)) break;
        const PropValue converted = Convert(*prop, value);
        // Looked up again by name: a descendant may have published it anew.
        const PropInfo* current = instance.ClassType().FindProperty(prop->Name());
        (current ? current : prop)->Set(instance, converted);
        break;
      }
    }
  }
  trail.pop_back();
}

void SetByName(f::TPersistent& instance, std::string_view prefix, const std::string& text,
               std::string_view property_path, Trail& trail) {
  trail.push_back(&instance);
  for (const PropInfo* prop : instance.ClassType().Properties()) {
    if (!prop->IsWritable()) continue;
    const std::string path = PathOf(prefix, prop->Name());
    switch (prop->Kind()) {
      case TypeKind::kClass:
        if (f::TPersistent* object = HeldObject(*prop, instance)) {
          if (!OnTrail(trail, object)) SetByName(*object, path, text, property_path, trail);
        }
        break;
      case TypeKind::kMethod:
      case TypeKind::kInt64:
        break;
      case TypeKind::kEnumeration: {
        if (!f::SameText(path, property_path)) break;
        std::string ordinal = text;
        if (f::SameText(ordinal, "True")) ordinal = "1";
        if (f::SameText(ordinal, "False")) ordinal = "0";
        const auto& type = static_cast<const f::OrdinalTypeInfo&>(prop->Type());
        if (type.MinValue() == 0 && type.MaxValue() == 1 && ordinal != "0") ordinal = "1";
        prop->Set(instance, static_cast<int64_t>(f::StrToInt(ordinal)));
        break;
      }
      default:
        if (f::SameText(path, property_path)) prop->Set(instance, Convert(*prop, text));
        break;
    }
  }
  trail.pop_back();
}

}  // namespace

void SetPropertyByName(f::TPersistent& instance, std::string_view prefix, const f::Variant& value,
                       std::string_view property_path) {
  Trail trail;
  SetByName(instance, prefix, f::VarToStr(value), property_path, trail);
}

void WritePropertiesToStrings(const f::TPersistent& instance, std::string_view prefix,
                              f::TStrings& lines, const f::TStrings* exclude) {
  Trail trail;
  Write(instance, prefix, lines, exclude, trail);
}

void ReadPropertiesFromStrings(f::TPersistent& instance, std::string_view prefix,
                               f::TStrings& lines) {
  Trail trail;
  Read(instance, prefix, lines, trail);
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
