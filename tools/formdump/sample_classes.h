// The classes formdump reads, for the tool, its tests and the form-reader fuzz target: the
// framework's controls, the control library's edits, a generic form root with handlers,
// and a sample widget that publishes every kind of property.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/collection.h"
#include "platform/forms/colors.h"
#include "platform/forms/component.h"
#include "platform/forms/controls.h"
#include "platform/forms/event.h"
#include "platform/forms/string_list.h"

namespace formdump {

using platform::forms::TCollection;
using platform::forms::TCollectionItem;
using platform::forms::TComponent;
using platform::forms::TNotifyEvent;
using platform::forms::TObject;
using platform::forms::TPersistent;

enum TSampleOption { soBold, soItalic, soUnderline, soStrikeOut };
KVX_FORMS_ENUM(TSampleOption, soBold, soItalic, soUnderline, soStrikeOut)

// "TForm1": a form root with the handlers a form binds.
class GenericForm : public TComponent {
 public:
  KVX_FORMS_CLASS(GenericForm, TComponent)
  explicit GenericForm(TComponent* owner) : TComponent(owner) {}
  void FormCreate(TObject* sender) {}
  void ButtonClick(TObject* sender) {}

  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 320;
  int32_t height = 240;
  std::string caption;
  TNotifyEvent on_create;
};

class SampleItem : public TCollectionItem {
 public:
  KVX_FORMS_CLASS(SampleItem, TCollectionItem)
  explicit SampleItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string caption;
  int32_t value = 0;
};

// "TSampleWidget": every kind of property, the defined ones included.
class SampleWidget : public TComponent {
 public:
  KVX_FORMS_CLASS(SampleWidget, TComponent)
  explicit SampleWidget(TComponent* owner);
  ~SampleWidget() override;

  TCollection* Items() const { return items_.get(); }
  platform::forms::TStringList* Lines() const { return lines_.get(); }
  void SetLines(platform::forms::TStringList* lines) { lines_->Assign(lines); }
  SampleWidget* Buddy() const { return buddy_; }
  void SetBuddy(SampleWidget* buddy);
  void Notification(TComponent* component, platform::forms::TOperation operation) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

  platform::forms::TSet<TSampleOption> options;
  int64_t big = 0;
  platform::forms::TCurrency price;
  float scale = 1;
  uint8_t level = 0;
  char letter = 'A';
  platform::forms::TColor color = platform::forms::clBtnFace;
  std::string text;
  TNotifyEvent on_click;
  double limit_2 = 0;
  std::vector<uint8_t> data;
  std::vector<int32_t> kind;

 private:
  std::unique_ptr<TCollection> items_;
  std::unique_ptr<platform::forms::TStringList> lines_;
  SampleWidget* buddy_ = nullptr;
};

// Registers the classes above under their form names, with the framework's controls and
// the control library's edits (once; safe to call again).
void RegisterSampleClasses();

// The desktop program's three gain spin edits on a form, as built in code.
std::unique_ptr<platform::forms::TForm> BuildSpinEditForm();
// A form with sample widgets that set every kind of property.
std::unique_ptr<GenericForm> BuildSampleWidgetForm();

}  // namespace formdump
