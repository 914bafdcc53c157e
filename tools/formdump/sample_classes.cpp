/*
 * Supplies the classes and ready-made forms on which form writing and reading are tried. Most
 * state is published through ClassBuilder, while the widget's Data and Kind pass through
 * DefineProperties, so both routes are covered. RegisterSampleClasses must run before text naming
 * these classes is read. The two builders return a form the caller owns, and the components they
 * create with new belong to that form and go with it.
 */
#include "tools/formdump/sample_classes.h"

#include <mutex>

#include "desktop/controls/custom_edit.h"
#include "desktop/controls/spin_edit.h"
#include "desktop/instruments/registration.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/stream.h"

namespace formdump {

namespace pf = platform::forms;
using pf::ClassBuilder;
using pf::ClassInfo;

const ClassInfo& GenericForm::StaticClass() {
  // Form text knows this class as TForm1, not by its C++ name. The two Method entries let an event
  // refer to a handler by name, as BuildSampleWidgetForm does with ButtonClick.
  static const ClassInfo& info = ClassBuilder<GenericForm>("TForm1")
                                     .Property("Left", &GenericForm::left)
                                     .Property("Top", &GenericForm::top)
                                     .Property("Width", &GenericForm::width)
                                     .Property("Height", &GenericForm::height)
                                     .Property("Caption", &GenericForm::caption)
                                     .Property("OnCreate", &GenericForm::on_create)
                                     .Method("FormCreate", &GenericForm::FormCreate)
                                     .Method("ButtonClick", &GenericForm::ButtonClick)
                                     .Build();
  return info;
}

const ClassInfo& SampleItem::StaticClass() {
  // RegisterSampleClasses does not list this class: a collection gets it directly from the
  // SampleWidget constructor.
  static const ClassInfo& info = ClassBuilder<SampleItem>("TSampleItem")
                                     .Property("Caption", &SampleItem::caption)
                                     .Property("Value", &SampleItem::value)
                                     .Default(0)
                                     .Build();
  return info;
}

const ClassInfo& SampleWidget::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<SampleWidget>("TSampleWidget")
          .Property("Options", &SampleWidget::options)
          .Default(pf::TSet<TSampleOption>{})
          .Property("Big", &SampleWidget::big)
          .Property("Price", &SampleWidget::price)
          .Property("Scale", &SampleWidget::scale)
          .Default(1.0)
          .Property("Level", &SampleWidget::level)
          .Default(0)
          .Property("Letter", &SampleWidget::letter)
          .Default('A')
          .Property("Color", &SampleWidget::color)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Property("Text", &SampleWidget::text)
          .ReadOnly("Items", &SampleWidget::Items)
          .Property("Lines", &SampleWidget::Lines, &SampleWidget::SetLines)
          .Property("Buddy", &SampleWidget::Buddy, &SampleWidget::SetBuddy)
          .Property("OnClick", &SampleWidget::on_click)
          .Extra("Limit_2", &SampleWidget::limit_2)
          .Build();
  return info;
}

// Giving the collection its item class here is what makes Items()->Add() produce a SampleItem, on
// which the static_cast in BuildSampleWidgetForm relies.
SampleWidget::SampleWidget(TComponent* owner)
    : TComponent(owner),
      items_(std::make_unique<TCollection>(SampleItem::StaticClass())),
      lines_(std::make_unique<pf::TStringList>()) {}

SampleWidget::~SampleWidget() = default;

// The buddy is not owned, so the widget asks to be told when it is destroyed. The old buddy's
// request is withdrawn before the pointer moves on; otherwise a widget no longer referred to would
// still hold this one on its list.
void SampleWidget::SetBuddy(SampleWidget* buddy) {
  if (buddy == buddy_) return;
  if (buddy_ != nullptr) buddy_->RemoveFreeNotification(this);
  buddy_ = buddy;
  if (buddy_ != nullptr) buddy_->FreeNotification(this);
}

void SampleWidget::Notification(TComponent* component, pf::TOperation operation) {
  TComponent::Notification(component, operation);
  // Removal notices can concern other components too, hence the comparison. If WidgetB is
  // destroyed first, WidgetA's Buddy becomes null instead of dangling.
  if (operation == pf::opRemove && component == buddy_) buddy_ = nullptr;
}

void SampleWidget::DefineProperties(pf::TFiler& filer) {
  TComponent::DefineProperties(filer);
  // The last argument says whether there is anything to write, so an empty Data or Kind is left
  // out of the form.
  filer.DefineBinaryProperty(
      "Data",
      [this](pf::TStream& stream) {
        // The vector must have its full size before ReadBuffer writes into it; assign also drops
        // any earlier content.
        data.assign(static_cast<size_t>(stream.Size()), 0);
        stream.ReadBuffer(data.data(), stream.Size());
      },
      [this](pf::TStream& stream) {
        stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      },
      !data.empty());
  filer.DefineProperty(
      "Kind",
      [this](pf::TReader& reader) {
        // Clearing first makes a read replace the old values instead of adding to them. The list
        // carries no count, so the reader goes on until the end mark that WriteListEnd put there.
        kind.clear();
        reader.ReadListBegin();
        while (!reader.EndOfList()) kind.push_back(reader.ReadInteger());
        reader.ReadListEnd();
      },
      [this](pf::TWriter& writer) {
        writer.WriteListBegin();
        for (int32_t k : kind) writer.WriteInteger(k);
        writer.WriteListEnd();
      },
      !kind.empty());
}

void RegisterSampleClasses() {
  static std::once_flag once;
  // Both tests and the program may call this, so the work is done once even when calls repeat or
  // come from several threads.
  std::call_once(once, [] {
    pf::RegisterControlClasses();
    brindle::RegisterCustomEdit();
    brindle::RegisterSpinEditClasses();
    brindle::RegisterInstrumentClasses();
    pf::RegisterClasses({&GenericForm::StaticClass(), &SampleWidget::StaticClass()});
  });
}

std::unique_ptr<pf::TForm> BuildSpinEditForm() {
  auto form = std::make_unique<pf::TForm>(nullptr);
  form->SetName("Form1");
  form->SetBounds(192, 107, 743, 480);
  form->SetCaption("PID\xE6\xB0\xB4\xE9\x87\x8F\xE6\x8E\xA7\xE5\x88\xB6");  // PID水量控制
  struct Gain {
    const char* name;
    const char* hint;
    int32_t top;
    double value;
  };
  const Gain kGains[] = {
      {"QmxExtSpinEditP",
       "\xE6\xAF\x94\xE4\xBE\x8B\xE6\x94\xBE\xE5\xA4\xA7\xE7\xB3\xBB\xE6\x95\xB0", 144,
       0.8},  // 比例放大系数
      {"QmxExtSpinEditI", "\xE7\xA7\xAF\xE5\x88\x86\xE6\x97\xB6\xE9\x97\xB4", 168,
       0.5},  // 积分时间
      {"QmxExtSpinEditD", "\xE5\xBE\xAE\xE5\x88\x86\xE6\x97\xB6\xE9\x97\xB4", 192,
       0.5},  // 微分时间
  };
  int32_t tab_order = 0;
  for (const Gain& g : kGains) {
    // The form as owner deletes the edit; SetParent below is a separate link that places it inside
    // the form.
    auto* edit = new brindle::TQmxExtSpinEdit(form.get());
    edit->SetName(g.name);
    edit->SetParent(form.get());
    edit->SetBounds(63, g.top, 60, 21);
    edit->SetHint(g.hint);
    edit->Bevel()->SetMode(brindle::bmWindows);
    edit->Caret()->BlinkRate = 530;
    edit->SetCtlXP(false);
    edit->SetParentShowHint(false);
    edit->SetShowHint(true);
    edit->Step = 0.1;
    edit->SetTabOrder(tab_order++);
    edit->SetMaxValue(100.0);
    edit->SetEditType(brindle::ntFloat);
    edit->SetValue(g.value);
    edit->FractionStep = 0.1;
  }
  return form;
}

std::unique_ptr<GenericForm> BuildSampleWidgetForm() {
  auto form = std::make_unique<GenericForm>(nullptr);
  form->SetName("Sample");
  form->caption = "Every kind of property";
  auto* a = new SampleWidget(form.get());
  auto* b = new SampleWidget(form.get());
  a->SetName("WidgetA");
  b->SetName("WidgetB");
  a->options = {soBold, soStrikeOut};
  // This needs more than 32 bits, whose lowest value is -2147483648, so a narrower path would
  // spoil it.
  a->big = -1234567890123;
  a->price = pf::TCurrency{-987654321};
  // 0.3 has no exact binary form, so the digits written must lead back to the same float.
  a->scale = 0.3f;
  a->level = 200;
  a->letter = 'z';
  a->color = static_cast<pf::TColor>(0x00336699);
  // A quote, a tab, a three-byte character and a lone 0xFF, which is not valid UTF-8, each try the
  // string escaping. The 80 dots bring the length to 109 bytes, to try a long value.
  a->text = std::string("quote ' tab \t euro \xE2\x82\xAC byte \xFF") + std::string(80, '.');
  auto* item = static_cast<SampleItem*>(a->Items()->Add());
  item->caption = "first";
  item->value = 7;
  // The second item keeps its initial values, and the empty line below must likewise survive as an
  // entry.
  a->Items()->Add();
  a->Lines()->Add("alpha");
  a->Lines()->Add("");
  a->SetBuddy(b);
  // The name must match a Method registered in GenericForm::StaticClass.
  a->on_click.Bind(form.get(), "ButtonClick");
  a->limit_2 = 1e-300;
  // The cast wraps modulo 256: i = 36 gives 252, and i = 37 gives 259, stored as 3.
  for (int i = 0; i < 40; ++i) a->data.push_back(static_cast<uint8_t>(i * 7));
  a->kind = {-1, 0, 2147483647};
  b->color = pf::clNone;
  // This equals the declared default of Scale, whereas WidgetA holds a different value.
  b->scale = 1;
  return form;
}

}  // namespace formdump
