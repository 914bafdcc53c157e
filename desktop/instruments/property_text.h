// The text form of published properties that every instrument and plot file uses: one
// line per property, "path = value", where a sub-object's properties carry its path and a
// point ("TickLabelFont.Name"). Ordinals, Booleans, enumerations and colours are signed
// decimal numbers, sets their bit mask, floats the runtime's general format with the
// locale's decimal separator, strings unquoted. Class-typed properties write no line of
// their own: the properties of the object they hold follow. Events, Int64 and the
// contents of collections and string lists are not written.
//
// The writer and the reader walk the class's published properties in registration order,
// skipping read-only ones and, for the writer, those whose stored specifier is false.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/forms/persistent.h"
#include "platform/forms/string_list.h"
#include "platform/forms/variant.h"

namespace brindle {

// Appends the lines of instance's properties to lines. Paths are Prefix + "." + name when
// the trimmed prefix is not empty. A path in exclude (compared as the string list
// compares, ignoring case) is skipped; exclusions match whole paths. Lines are written
// whole, however long. An object reached a second time on one path (a component that
// refers back to an owner) is not entered again.
void WritePropertiesToStrings(const platform::forms::TPersistent& instance, std::string_view prefix,
                              platform::forms::TStrings& lines,
                              const platform::forms::TStrings* exclude = nullptr);

// A property file's lines indexed once by name (ASCII letter case ignored, blanks around
// it trimmed): each name's values in file order, each taken once. Reading a file object
// by object then costs a lookup per property instead of a scan of the remaining lines.
class TPropertyLines {
 public:
  explicit TPropertyLines(const platform::forms::TStrings& lines);
  // The trimmed value of the first line of that name not taken yet, as ExtractNameValue
  // finds it; the line is taken.
  bool Extract(std::string_view name, std::string& value);
  // The lines not taken, in their order.
  void Remaining(platform::forms::TStrings& out) const;

 private:
  struct Name {
    std::vector<size_t> lines;  // indexes into values_, in file order
    size_t next = 0;
  };
  std::vector<std::string> lines_;
  std::vector<std::string> values_;
  std::vector<bool> taken_;
  std::unordered_map<std::string, Name> names_;
};

// Assigns, through the properties' setters, the values of the lines that belong to
// instance's properties, and removes those lines; other lines stay. A property without a
// line keeps its value. The first value that does not convert throws the runtime's
// EConvertError (or EPropertyError for an ordinal outside its type); the properties
// assigned before it keep their new values.
void ReadPropertiesFromStrings(platform::forms::TPersistent& instance, std::string_view prefix,
                               platform::forms::TStrings& lines);
// The same from indexed lines, which take the place of the removal.
void ReadPropertiesFromStrings(platform::forms::TPersistent& instance, std::string_view prefix,
                               TPropertyLines& lines);

// Finds the first line whose name part (the text before its first "=", trimmed) equals
// name ignoring ASCII case; then stores its trimmed value part, deletes the line and
// returns true.
bool ExtractNameValue(std::string_view name, std::string& value, platform::forms::TStrings& lines);

// Splits text at the first occurrence of separator into the trimmed parts before and after
// it; both are empty when it does not occur.
void SplitAtSeparator(std::string_view text, std::string_view separator, std::string& left,
                      std::string& right);

// The object held by instance's published class-typed property of that name; null when
// there is none or the property is not class-typed.
platform::forms::TObject* GetPublishedObjectProperty(const platform::forms::TObject& instance,
                                                     std::string_view property_name);

}  // namespace brindle

namespace brindle {

// Assigns value to the published property of instance (or of its published sub-objects,
// "Font.Color") whose path (prefix + "." + name) equals property_path ignoring ASCII case.
// The value becomes text first (VarToStr); integers, characters and sets take it as an
// integer; enumerations too, after "True"/"False" (any case) became 1/0, and for Booleans
// any text but "0" is 1; floats through the text-to-float conversion; strings as they
// are. Read-only properties are skipped and a path matching nothing changes nothing.
// Throws EConvertError when the text does not convert.
void SetPropertyByName(platform::forms::TPersistent& instance, std::string_view prefix,
                       const platform::forms::Variant& value, std::string_view property_path);

}  // namespace brindle
