// Test support: small classes that publish every kind of property, for the registry and
// form-file tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/collection.h"
#include "platform/forms/colors.h"
#include "platform/forms/component.h"
#include "platform/forms/event.h"
#include "platform/forms/string_list.h"

namespace platform::forms::test {

enum TShape { shCircle, shSquare, shTriangle };
// Repeats the enumerators in order; a new one has to go into both lists.
KVX_FORMS_ENUM(TShape, shCircle, shSquare, shTriangle)

enum TOption { opBold, opItalic, opUnderline };
KVX_FORMS_ENUM(TOption, opBold, opItalic, opUnderline)
using TOptions = TSet<TOption>;

// A sub-object published by a widget.
class TTestFont : public TPersistent {
 public:
  KVX_FORMS_CLASS(TTestFont, TPersistent)
  void Assign(const TPersistent* source) override;

  std::string name = "Sans";
  int32_t size = 8;
  TColor color = clWindowText;
  TOptions style;
};

class TTestItem : public TCollectionItem {
 public:
  KVX_FORMS_CLASS(TTestItem, TCollectionItem)
  explicit TTestItem(TCollection* collection) : TCollectionItem(collection) {}
  void Assign(const TPersistent* source) override;

  std::string caption;
  int32_t value = 0;
};

// Owns font_, lines_ and items_ and deletes them; buddy_ is a plain reference to another widget,
// which may be freed first.
class TTestWidget : public TComponent {
 public:
  KVX_FORMS_CLASS(TTestWidget, TComponent)
  explicit TTestWidget(TComponent* owner);
  ~TTestWidget() override;

  uint8_t Level() const { return level_; }
  void SetLevel(uint8_t level);
  TTestFont* Font() const { return font_; }
  // Copies the values into the widget's own font; the caller keeps the one passed in, and the
  // pointer from Font stays the same.
  void SetFont(TTestFont* font) { font_->Assign(font); }
  TStringList* Lines() const { return lines_; }
  void SetLines(TStringList* lines) { lines_->Assign(lines); }
  TOwnedCollection* Items() const { return items_; }
  TTestWidget* Buddy() const { return buddy_; }
  void SetBuddy(TTestWidget* buddy);
  // A hint of exactly "-" is the one value reported as not stored; an empty hint counts as stored.
  bool HintStored() const { return hint != "-"; }

  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void DefineProperties(TFiler& filer) override;

  int32_t left = 0;
  int32_t top = 0;
  bool enabled = true;
  TShape shape = shCircle;
  TOptions options;
  double ratio = 0;
  float scale = 0;
  TCurrency price;
  double stamp = 0;
  std::string caption;
  std::string hint;
  int64_t big = 0;
  TColor color = clBtnFace;
  TNotifyEvent on_click;
  double limit_2 = 0;
  // Streamed by DefineProperties as the binary property "Data", and kind below as the integer list
  // "Kind"; neither is in the class record.
  std::vector<uint8_t> data;
  std::vector<int32_t> kind;

  // What the tests observe.
  bool saw_loading_in_setter = false;
  int loaded_calls = 0;
  static std::vector<std::string>* loaded_log;
  // Counts the widgets that exist, TTestWideWidget included: up in the constructor, down in the
  // destructor.
  static int live;

 private:
  // The same value as the default published for Level, so an untouched widget is at its default.
  uint8_t level_ = 1;
  TTestFont* font_;
  TStringList* lines_;
  TOwnedCollection* items_;
  TTestWidget* buddy_ = nullptr;
};

// A widget that publishes Level again with another default and adds Depth.
class TTestWideWidget : public TTestWidget {
 public:
  KVX_FORMS_CLASS(TTestWideWidget, TTestWidget)
  explicit TTestWideWidget(TComponent* owner) : TTestWidget(owner) { SetLevel(3); }
  int32_t depth = 0;
};

// A form root with published handlers.
class TTestForm : public TComponent {
 public:
  KVX_FORMS_CLASS(TTestForm, TComponent)
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}

  // Keeps the senders in call order, so a test can see both who fired and how often.
  void ButtonClick(TObject* sender) { clicks.push_back(sender); }
  void OtherClick(TObject* sender) { other_clicks.push_back(sender); }
  // Published next to the two click methods but takes an int, so it does not share their
  // signature.
  void NotAHandler(int value) {}

  TNotifyEvent on_create;
  std::vector<TObject*> clicks;
  std::vector<TObject*> other_clicks;
};

// Registers the classes above (once).
void RegisterTestClasses();

}  // namespace platform::forms::test
