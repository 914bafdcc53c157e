/*
 * Decides which visual kind applies to a control from seven condition flags, and stores the named
 * setting objects that the states refer to. A fixed table turns the flags into a pattern, and
 * state items carry such a pattern plus a list of setting names. The container owns the setting
 * objects, indexes them by name ignoring case, and streams each as a class name, a setting name
 * and a property list. State items hold only unowned pointers, bound by name lookup, so fill the
 * container first and run ResolveAll after its objects are loaded, replaced or removed.
 */
#include "desktop/controls/face_settings.h"

#include "desktop/controls/bevel.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/caption_effects.h"
#include "desktop/controls/fill.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::TReader;
using platform::forms::TStringList;
using platform::forms::TWriter;
using platform::forms::TypeKind;

// The order is that of the pattern columns and of the conditions array in ClassifyState; change
// all three together.
const char* const kConditionNames[kConditionCount] = {
    "Focused", "MouseAbove", "Down", "Modified", "ReadOnly", "WrongData", "Disabled"};

namespace {

// In a pattern, 0 accepts either value of a condition, 1 needs it true and 2 needs it false.
struct KindEntry {
  std::string name;
  TQmxStatePattern pattern;
};

const std::vector<KindEntry>& Kinds() {
  // Each row demands false for the conditions that decide the rows above it, so exactly one row
  // fits any set of flags. Keep this when adding a row, or the result starts to depend on row
  // order.
  static const std::vector<KindEntry> kinds = {
      {"Disabled", {0, 0, 0, 0, 0, 0, 1}}, {"Error", {0, 0, 0, 0, 0, 1, 2}},
      {"Focused", {1, 0, 0, 0, 0, 2, 2}},  {"ReadOnly", {2, 0, 0, 0, 1, 2, 2}},
      {"Hot", {2, 1, 0, 0, 2, 2, 2}},      {"Pressed", {2, 2, 1, 0, 2, 2, 2}},
      {"Modified", {2, 2, 2, 1, 2, 2, 2}}, {"Normal", {2, 2, 2, 2, 2, 2, 2}},
  };
  return kinds;
}

// Index of the all-2 row in Kinds; it must follow that row if the table changes.
constexpr int kNormalKind = 7;

}  // namespace

int KindCount() { return static_cast<int>(Kinds().size()); }
// An index outside the table, negative ones included, makes at() throw std::out_of_range.
const TQmxStatePattern& GetKind(int index) { return Kinds().at(static_cast<size_t>(index)).pattern; }
const std::string& KindName(int index) { return Kinds().at(static_cast<size_t>(index)).name; }

// Compares patterns byte for byte, so a 0 here equals only a 0 and does not act as a wildcard.
// Returns -1 if no row is identical.
int KindIndexOf(const TQmxStatePattern& pattern) {
  for (int i = 0; i < KindCount(); ++i)
    if (GetKind(i) == pattern) return i;
  return -1;
}

// Returns a reference into the static table, so it stays valid for the life of the program.
// Example: focused and wrong_data true, the rest false. "Disabled" fails because its last column
// wants 1 and gets 2; "Error" accepts any focus, wants wrong_data 1 and disabled 2, and is
// returned. "Focused" would have failed on wrong_data.
const TQmxStatePattern& ClassifyState(bool focused, bool mouse_above, bool down, bool modified,
                                      bool read_only, bool wrong_data, bool disabled) {
  const bool conditions[kConditionCount] = {focused,   mouse_above, down,    modified,
                                            read_only, wrong_data,  disabled};
  for (const KindEntry& kind : Kinds()) {
    bool match = true;
    for (int c = 0; c < kConditionCount && match; ++c) {
      const uint8_t want = conditions[c] ? 1 : 2;
      match = kind.pattern[c] == 0 || kind.pattern[c] == want;
    }
    if (match) return kind.pattern;
  }
  return GetKind(kNormalKind);  // not reached: the last row matches all false
}

// Any pattern that is not a table row becomes "Normal", so the result always has a valid
// KindIndexOf.
const TQmxStatePattern& NormalizeKind(const TQmxStatePattern& pattern) {
  const int index = KindIndexOf(pattern);
  return GetKind(index < 0 ? kNormalKind : index);
}

// ---- TQmxColorObject, TQmxCtlSettings ----

const ClassInfo& TQmxColorObject::StaticClass() {
  using C = TQmxColorObject;
  static const ClassInfo& info = ClassBuilder<C>("TQmxColorObject")
                                     .Property("Color", &C::Color, &C::SetColor)
                                     .As(platform::forms::ColorTypeInfo())
                                     .Default(platform::forms::clBtnFace)
                                     .Build();
  return info;
}

void TQmxColorObject::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQmxColorObject*>(source)) {
    // Writes the field directly, so DoChange runs here once for the whole copy.
    color_ = other->color_;
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

std::string TQmxColorObject::GetDisplayText() const {
  return platform::forms::ColorToString(color_);
}

const ClassInfo& TQmxCtlSettings::StaticClass() {
  using C = TQmxCtlSettings;
  // The two properties share the values_ array: slot 0 is Transparent, slot 1 is CtlXP.
  // WriteObjectProperties leaves out values at their default, so the defaults given here must
  // match what a new object starts with, or a reload would change them.
  static const ClassInfo& info =
      ClassBuilder<C>("TQmxCtlSettings")
          .Property("Transparent", [](const C& c) { return c.Value(0); },
                    [](C& c, bool v) { c.SetValue(0, v); })
          .Default(false)
          .Property("CtlXP", [](const C& c) { return c.Value(1); },
                    [](C& c, bool v) { c.SetValue(1, v); })
          .Default(true)
          .Build();
  return info;
}

void TQmxCtlSettings::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQmxCtlSettings*>(source)) {
    values_[0] = other->values_[0];
    values_[1] = other->values_[1];
    // Called after both slots are set, so a handler sees the complete pair.
    DoChange();
    return;
  }
  TQmxObject::Assign(source);
}

std::string TQmxCtlSettings::GetDisplayText() const {
  auto b = [](bool v) { return v ? "True" : "False"; };
  return std::string("Transp.: ") + b(values_[0]) + ", CtlXP: " + b(values_[1]);
}

// ---- TQmxCFCSettingObjects ----

const ClassInfo& TQmxCFCSettingObjects::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxCFCSettingObjects>("TQmxCFCSettingObjects").Build();
  return info;
}

TQmxCFCSettingObjects::TQmxCFCSettingObjects(TComponent* owner)
    : TComponent(owner), list_(std::make_unique<TStringList>()) {
  // Any change to the list only marks the name index stale; RefreshNames rebuilds it at the next
  // lookup.
  list_->OnChange = [this](TObject*) { names_stale_ = true; };
}

namespace {
// Folds ASCII letters only and leaves other bytes as they are, so matching does not depend on the
// locale.
std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}
}  // namespace

void TQmxCFCSettingObjects::RefreshNames() const {
  if (!names_stale_) return;
  names_.clear();
  // The suffix hints go too, because a removed setting may have freed a lower number.
  next_suffix_.clear();
  // emplace keeps the first entry for a key, so with duplicate names a lookup finds the lowest
  // index.
  for (int i = 0; i < list_->Count(); ++i) names_.emplace(NameKey(list_->Strings(i)), i);
  names_stale_ = false;
}

int TQmxCFCSettingObjects::IndexOfSetting(const std::string& name) const {
  RefreshNames();
  const auto it = names_.find(NameKey(name));
  return it == names_.end() ? -1 : it->second;
}

TQmxCFCSettingObjects::~TQmxCFCSettingObjects() { ClearSettings(); }

TPersistent* TQmxCFCSettingObjects::Setting(int index) const {
  // The cast relies on AddSetting being the way in, as it accepts only TPersistent objects.
  return static_cast<TPersistent*>(list_->Objects(index));
}

// Keep this list in step with CreateSettingObject, which has one branch for each entry.
const std::array<const ClassInfo*, 8>& TQmxCFCSettingObjects::SettingClasses() {
  static const std::array<const ClassInfo*, 8> classes = {
      &TQmxBevel::StaticClass(),      &TQmx3DCaption::StaticClass(),
      &TQmxFxCaption::StaticClass(),  &TQmxFillObject::StaticClass(),
      &platform::forms::TFont::StaticClass(), &TQmxBitmapEffectObject::StaticClass(),
      &TQmxColorObject::StaticClass(), &TQmxCtlSettings::StaticClass()};
  return classes;
}

// Matches by the address of the class info, so a class derived from one of these is not accepted
// and gives null, as does any other class.
std::unique_ptr<TPersistent> TQmxCFCSettingObjects::CreateSettingObject(const ClassInfo& info) {
  if (&info == &TQmxBevel::StaticClass()) return std::make_unique<TQmxBevel>();
  if (&info == &TQmx3DCaption::StaticClass()) return std::make_unique<TQmx3DCaption>();
  if (&info == &TQmxFxCaption::StaticClass()) return std::make_unique<TQmxFxCaption>();
  if (&info == &TQmxFillObject::StaticClass()) return std::make_unique<TQmxFillObject>();
  if (&info == &platform::forms::TFont::StaticClass())
    return std::make_unique<platform::forms::TFont>();
  if (&info == &TQmxBitmapEffectObject::StaticClass())
    return std::make_unique<TQmxBitmapEffectObject>();
  if (&info == &TQmxColorObject::StaticClass()) return std::make_unique<TQmxColorObject>();
  if (&info == &TQmxCtlSettings::StaticClass()) return std::make_unique<TQmxCtlSettings>();
  return nullptr;
}

// Takes ownership of the object and returns its index, or -1 for null. An empty name is replaced
// by a generated one; a given name is not checked against those in use.
int TQmxCFCSettingObjects::AddSetting(std::unique_ptr<TPersistent> object, const std::string& name) {
  if (!object) return -1;
  const std::string key = name.empty() ? UniqueSettingName(object->ClassName()) : name;
  // The index must be current before the append, since below it is extended by one entry and
  // declared fresh again.
  RefreshNames();
  const int index = list_->AddObject(key, object.release());
  // An append keeps the index: only the new line joins it (a sorted list inserts).
  if (!list_->Sorted()) {
    // The append has just set the flag through OnChange. In a sorted list an insert can shift
    // later indices, so there the flag stays set and forces a rebuild.
    names_stale_ = false;
    names_.emplace(NameKey(key), index);
  }
  return index;
}

// Tries base plus 0, 1, 2 and so on. With "Bevel0" and "Bevel1" in the list, "Bevel" gives
// "Bevel2". The name is not reserved: until it is added, another call returns the same one.
std::string TQmxCFCSettingObjects::UniqueSettingName(const std::string& base) const {
  RefreshNames();
  // Every suffix below the hint was taken when it was set, and nothing was removed since.
  int& n = next_suffix_[NameKey(base)];
  for (;; ++n) {
    std::string candidate = base + std::to_string(n);
    if (names_.find(NameKey(candidate)) == names_.end()) return candidate;
  }
}

// Deletes the object and returns the index it had, or -1 if it is not in the list. State items
// that point to it are not updated here; ResolveAll drops their entry.
int TQmxCFCSettingObjects::RemoveSetting(TPersistent* object) {
  const int index = list_->IndexOfObject(object);
  if (index < 0) return -1;
  delete object;
  list_->Delete(index);
  return index;
}

void TQmxCFCSettingObjects::ClearSettings() {
  for (int i = list_->Count() - 1; i >= 0; --i) {
    delete list_->Objects(i);
    // Nulling the slot at once keeps the list from holding a deleted pointer while the loop goes
    // on.
    list_->PutObject(i, nullptr);
  }
  list_->Clear();
}

void TQmxCFCSettingObjects::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxCFCSettingObjects*>(source);
  if (other == nullptr) {
    TComponent::Assign(source);
    return;
  }
  // Without this test, ClearSettings would delete the very objects about to be copied.
  if (other == this) return;
  ClearSettings();
  for (int i = 0; i < other->Count(); ++i) {
    const TPersistent* from = other->Setting(i);
    if (from == nullptr) continue;
    // Makes a deep copy: a new object of the same class takes over the values, and the source
    // keeps its own. Empty slots and classes that cannot be created are left out.
    std::unique_ptr<TPersistent> copy = CreateSettingObject(from->ClassType());
    if (!copy) continue;
    copy->Assign(from);
    AddSetting(std::move(copy), other->list_->Strings(i));
  }
}

namespace {

// Writes the stored published properties of object as name strings and values; owned
// sub-objects (not components) as nested lists.
void WriteObjectProperties(TWriter& writer, const TPersistent& object) {
  writer.WriteListBegin();
  for (const platform::forms::PropInfo* prop : object.ClassType().Properties()) {
    if (!prop->IsStored(object) || !prop->IsWritable()) continue;
    if (prop->Kind() == TypeKind::kMethod) continue;
    if (prop->Kind() == TypeKind::kClass) {
      auto* sub = dynamic_cast<TPersistent*>(platform::forms::GetObjectProp(object, *prop));
      // Tested before the name is written, because the reader expects a value after every name.
      if (sub == nullptr || dynamic_cast<TComponent*>(sub) != nullptr) continue;
      writer.WriteString(prop->Name());
      WriteObjectProperties(writer, *sub);
      continue;
    }
    // The reader then leaves the property as the new object's constructor set it.
    if (prop->IsDefault(object)) continue;
    writer.WriteString(prop->Name());
    writer.WritePropValue(*prop, prop->Get(object));
  }
  writer.WriteListEnd();
}

// Reads what WriteObjectProperties wrote; object null (a class that is not made) skips
// the values, and unknown names are passed over.
void ReadObjectProperties(TReader& reader, TPersistent* object) {
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    const std::string name = reader.ReadString();
    const platform::forms::PropInfo* prop =
        object != nullptr ? object->ClassType().FindProperty(name) : nullptr;
    // Every path through this loop must consume exactly one value after the name, or the next name
    // would be read from the wrong place.
    if (prop == nullptr) {
      reader.SkipValue();
      continue;
    }
    if (prop->Kind() == TypeKind::kClass) {
      auto* sub = dynamic_cast<TPersistent*>(platform::forms::GetObjectProp(*object, *prop));
      // Only a nested list can be read into a sub-object; a value of another type is skipped
      // whole.
      if (sub == nullptr || dynamic_cast<TComponent*>(sub) != nullptr ||
          reader.NextValue() != platform::forms::vaList) {
        reader.SkipValue();
        continue;
      }
      ReadObjectProperties(reader, sub);
      continue;
    }
    reader.ReadPropValue(*object, *prop);
  }
  reader.ReadListEnd();
}

}  // namespace

// Each setting is two neighbouring lists inside the outer one: first class name and setting name,
// then the properties. ReadSettings depends on this order.
void TQmxCFCSettingObjects::WriteSettings(TWriter& writer) {
  writer.WriteListBegin();
  for (int i = 0; i < Count(); ++i) {
    const TPersistent* object = Setting(i);
    if (object == nullptr) continue;
    writer.WriteListBegin();
    writer.WriteString(object->ClassName());
    writer.WriteString(list_->Strings(i));
    writer.WriteListEnd();
    WriteObjectProperties(writer, *object);
  }
  writer.WriteListEnd();
}

void TQmxCFCSettingObjects::ReadSettings(TReader& reader) {
  ClearSettings();
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    reader.ReadListBegin();
    const std::string class_name = reader.ReadString();
    const std::string name = reader.ReadString();
    reader.ReadListEnd();
    std::unique_ptr<TPersistent> object;
    if (const ClassInfo* info = platform::forms::GetClass(class_name))
      object = CreateSettingObject(*info);
    // Taken before the move, which leaves object null; the list owns the target while its
    // properties are read.
    TPersistent* target = object.get();
    if (object) AddSetting(std::move(object), name);
    // A class outside the eight gets no object; its values are skipped.
    ReadObjectProperties(reader, target);
  }
  reader.ReadListEnd();
}

void TQmxCFCSettingObjects::DefineProperties(platform::forms::TFiler& filer) {
  TComponent::DefineProperties(filer);
  // The last argument is the has-data flag, so an empty container writes no "Settings" entry.
  filer.DefineProperty(
      "Settings", [this](TReader& r) { ReadSettings(r); }, [this](TWriter& w) { WriteSettings(w); },
      Count() > 0);
}

void TQmxCFCSettingObjects::ReadFromStream(TStream& stream) {
  platform::forms::ReadComponentFromStream(stream, this);
}

void TQmxCFCSettingObjects::WriteToStream(TStream& stream) {
  platform::forms::WriteComponentToStream(stream, this);
}

// ---- State items ----

const ClassInfo& TQmxCFCStateObject::StaticClass() {
  using S = TQmxCFCStateObject;
  static const ClassInfo& info =
      ClassBuilder<S>("TQmxCFCStateObject")
          .Property("Settings", [](const S& s) { return s.Settings(); }, &S::SetSettings)
          .Build();
  return info;
}

TQmxCFCStateObject::TQmxCFCStateObject(platform::forms::TCollection* collection)
    : TCollectionItem(collection), settings_(std::make_unique<TStringList>()) {}

TQmxCFCStateObject::~TQmxCFCStateObject() = default;

// Copies the lines into the item's own list; the caller keeps theirs. Names are not looked up
// until ResolveSettings runs.
void TQmxCFCStateObject::SetSettings(TStringList* settings) { settings_->Assign(settings); }

// Binds each name to the container's current object and deletes names it lacks. With no container,
// every name goes, so calling this before the settings are loaded empties the list.
void TQmxCFCStateObject::ResolveSettings() {
  auto* states = dynamic_cast<TQmxCFCStateObjects*>(Collection());
  TQmxCFCSettingObjects* container = states != nullptr ? states->SettingObjects() : nullptr;
  for (int i = settings_->Count() - 1; i >= 0; --i) {
    const int at = container != nullptr ? container->IndexOfSetting(settings_->Strings(i)) : -1;
    if (at < 0)
      settings_->Delete(i);
    else
      settings_->PutObject(i, container->Setting(at));
  }
}

void TQmxCFCStateObject::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxCFCStateObject*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  settings_->Assign(other->settings_.get());
  Kind = other->Kind;
  // The copied pointers may belong to the other item's container; this rebinds them by name to the
  // one of this item's collection.
  ResolveSettings();
}

void TQmxCFCStateObject::DefineProperties(platform::forms::TFiler& filer) {
  TCollectionItem::DefineProperties(filer);
  filer.DefineProperty(
      "Kind",
      [this](TReader& r) {
        TQmxStatePattern pattern{};
        r.ReadListBegin();
        int n = 0;
        bool complete = false;
        while (!r.EndOfList()) {
          const int32_t v = r.ReadInteger();
          // Values past the seventh are still read, to reach the end of the list, but are dropped.
          if (n < kConditionCount) pattern[static_cast<size_t>(n)] = static_cast<uint8_t>(v);
          if (++n == kConditionCount) complete = true;
        }
        r.ReadListEnd();
        // Short lists and patterns the table lacks read as "Normal".
        Kind = NormalizeKind(complete ? pattern : TQmxStatePattern{});
      },
      [this](TWriter& w) {
        w.WriteListBegin();
        for (uint8_t b : Kind) w.WriteInteger(b);
        w.WriteListEnd();
      },
      true);
}

// Falls back to the class name when Kind is not a row of the table.
std::string TQmxCFCStateObject::GetDisplayName() const {
  const int index = KindIndexOf(Kind);
  return index < 0 ? ClassName() : KindName(index);
}

const ClassInfo& TQmxCFCStateObjects::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxCFCStateObjects>("TQmxCFCStateObjects").Build();
  return info;
}

TQmxCFCStateObjects::TQmxCFCStateObjects(TPersistent* owner, TQmxCFCSettingObjects* settings)
    : TQmxCollection(owner, TQmxCFCStateObject::StaticClass()), settings_(settings) {}

void TQmxCFCStateObjects::ResolveAll() {
  for (int i = 0; i < Count(); ++i) Items(i)->ResolveSettings();
}

}  // namespace brindle
