// Per-state settings of a face controller: the table of state kinds that classifies a
// control's condition, the settings container (named settings objects of eight classes),
// the two settings classes that exist only for it, and the state items that list the
// settings of one kind of state.
//
// "Settings" (defined property of the container) holds a list with, per settings object,
// a list of its class name and name, then a list of its stored published properties as
// a name string followed by the value (an owned sub-object's value is again such a
// list). "Kind" (defined property of a state item) is a list of seven integers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "desktop/controls/object.h"
#include "platform/forms/colors.h"
#include "platform/forms/component.h"
#include "platform/forms/filer.h"
#include "platform/forms/string_list.h"

namespace brindle {

using platform::forms::ClassInfo;
using platform::forms::TColor;
using platform::forms::TComponent;
using platform::forms::TStream;

// Conditions in table order, and their names.
enum TQmxCondition { kcFocused, kcMouseAbove, kcDown, kcModified, kcReadOnly, kcWrongData,
                     kcDisabled };
inline constexpr int kConditionCount = 7;
extern const char* const kConditionNames[kConditionCount];

// One byte per condition: 0 any, 1 must be true, 2 must be false.
using TQmxStatePattern = std::array<uint8_t, kConditionCount>;

// The process-wide table of state kinds, searched in order.
int KindCount();
const TQmxStatePattern& GetKind(int index);
// "Disabled", "Error", "Focused", "ReadOnly", "Hot", "Pressed", "Modified", "Normal".
const std::string& KindName(int index);
// The index of the kind whose pattern equals pattern, or -1.
int KindIndexOf(const TQmxStatePattern& pattern);
// The pattern of the first kind that the conditions match.
const TQmxStatePattern& ClassifyState(bool focused, bool mouse_above, bool down, bool modified,
                                      bool read_only, bool wrong_data, bool disabled);
// The table's pattern equal to pattern, otherwise that of "Normal".
const TQmxStatePattern& NormalizeKind(const TQmxStatePattern& pattern);

class TQmxColorObject : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxColorObject, TQmxObject)
  TQmxColorObject() = default;
  TColor Color() const { return color_; }
  void SetColor(TColor c) { SetAndNotify(color_, c); }
  void Assign(const TPersistent* source) override;
  std::string GetDisplayText() const override;

 private:
  TColor color_ = platform::forms::clBtnFace;
};

class TQmxCtlSettings : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxCtlSettings, TQmxObject)
  TQmxCtlSettings() = default;
  // index 0 Transparent, 1 CtlXP.
  bool Value(int which) const { return values_[which]; }
  void SetValue(int which, bool on) { SetAndNotify(values_[which], on); }
  bool Transparent() const { return values_[0]; }
  bool CtlXP() const { return values_[1]; }
  void Assign(const TPersistent* source) override;
  std::string GetDisplayText() const override;

 private:
  bool values_[2] = {false, true};
};

// The named settings objects of a face controller; it owns them.
class TQmxCFCSettingObjects : public TComponent {
 public:
  KVX_FORMS_CLASS(TQmxCFCSettingObjects, TComponent)
  explicit TQmxCFCSettingObjects(TComponent* owner);
  ~TQmxCFCSettingObjects() override;

  // Names and objects.
  platform::forms::TStringList* List() const { return list_.get(); }
  int Count() const { return list_->Count(); }
  TPersistent* Setting(int index) const;

  // A new instance of one of the eight settings classes, null for any other class.
  static std::unique_ptr<TPersistent> CreateSettingObject(const ClassInfo& info);
  // The eight classes, in registration order.
  static const std::array<const ClassInfo*, 8>& SettingClasses();

  // Takes ownership; an empty name becomes UniqueSettingName of the class name. Null
  // adds nothing and answers -1.
  int AddSetting(std::unique_ptr<TPersistent> object, const std::string& name);
  // base0, base1 ... the first that is not in the list (case ignored).
  std::string UniqueSettingName(const std::string& base) const;
  // The first line of that name (case ignored), or -1; as List()->IndexOf, through an
  // index, so that a form of many settings reads in linear time.
  int IndexOfSetting(const std::string& name) const;
  // Frees the object and deletes its line; its index or -1.
  int RemoveSetting(TPersistent* object);
  void ClearSettings();

  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;
  // The container as a component in form text.
  void ReadFromStream(TStream& stream);
  void WriteToStream(TStream& stream);

 private:
  void ReadSettings(platform::forms::TReader& reader);
  void WriteSettings(platform::forms::TWriter& writer);

  // Brings the name index up to date after a change made through the list itself.
  void RefreshNames() const;

  std::unique_ptr<platform::forms::TStringList> list_;
  // Upper-cased name to its first line; rebuilt after any change but AddSetting's.
  mutable std::unordered_map<std::string, int> names_;
  // Upper-cased base to a suffix below which every base+n is taken; cleared on rebuild,
  // since a removal may free a lower one.
  mutable std::unordered_map<std::string, int> next_suffix_;
  mutable bool names_stale_ = true;
};

// The settings of one kind of state.
class TQmxCFCStateObject : public platform::forms::TCollectionItem {
 public:
  KVX_FORMS_CLASS(TQmxCFCStateObject, platform::forms::TCollectionItem)
  explicit TQmxCFCStateObject(platform::forms::TCollection* collection);
  ~TQmxCFCStateObject() override;

  // All 0 in a new item, which therefore never matches.
  TQmxStatePattern Kind = {0, 0, 0, 0, 0, 0, 0};
  // Names of settings objects, with references to the container's objects.
  platform::forms::TStringList* Settings() const { return settings_.get(); }
  void SetSettings(platform::forms::TStringList* settings);

  // Drops names the container lacks, from the last to the first, and points the others
  // at the container's objects of that name.
  void ResolveSettings();
  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;
  std::string GetDisplayName() const override;

 private:
  std::unique_ptr<platform::forms::TStringList> settings_;
};

class TQmxCFCStateObjects : public TQmxCollection {
 public:
  KVX_FORMS_CLASS(TQmxCFCStateObjects, TQmxCollection)
  TQmxCFCStateObjects(TPersistent* owner, TQmxCFCSettingObjects* settings);

  TQmxCFCStateObject* Items(int index) const { return ItemAs<TQmxCFCStateObject>(index); }
  TQmxCFCSettingObjects* SettingObjects() const { return settings_; }
  void SetSettingObjects(TQmxCFCSettingObjects* settings) { settings_ = settings; }
  void ResolveAll();

 protected:
  // Edits notify nobody.
  void Update(platform::forms::TCollectionItem*) override {}

 private:
  TQmxCFCSettingObjects* settings_ = nullptr;
};

}  // namespace brindle
