/*
 * Builds the class records of the test types and gives the widget the behaviour that tests watch.
 * Each StaticClass builds its record on the first call and returns the same one afterwards. A
 * widget owns its font, lines and items but only refers to its buddy, which it tracks through free
 * notifications. Published properties go through the record, while data and kind are streamed by
 * DefineProperties. Loading and lifetime leave traces in saw_loading_in_setter, loaded_calls,
 * loaded_log and live.
 */
#include "platform/forms/test_classes.h"

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/stream.h"

namespace platform::forms::test {

// While this is null, Loaded records no names. Whoever sets it keeps ownership of the vector; it
// is not deleted here.
std::vector<std::string>* TTestWidget::loaded_log = nullptr;
int TTestWidget::live = 0;

const ClassInfo& TTestFont::StaticClass() {
  // As and Default name no property, so each refines the Property before it and must move along
  // with it. The defaults match the initial field values in TTestFont.
  static const ClassInfo& info = ClassBuilder<TTestFont>("TTestFont")
                                     .Property("Name", &TTestFont::name)
                                     .Property("Size", &TTestFont::size)
                                     .Default(8)
                                     .Property("Color", &TTestFont::color)
                                     .As(ColorTypeInfo())
                                     .Default(clWindowText)
                                     .Property("Style", &TTestFont::style)
                                     .Default(TOptions{})
                                     .Build();
  return info;
}

void TTestFont::Assign(const TPersistent* source) {
  if (const auto* f = dynamic_cast<const TTestFont*>(source)) {
    name = f->name;
    size = f->size;
    color = f->color;
    style = f->style;
    return;
  }
  // Reached for a null source too, since dynamic_cast then yields null; the base class decides
  // what happens with a foreign source.
  TPersistent::Assign(source);
}

const ClassInfo& TTestItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTestItem>("TTestItem")
                                     .Property("Caption", &TTestItem::caption)
                                     .Property("Value", &TTestItem::value)
                                     .Default(0)
                                     .Build();
  return info;
}

void TTestItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TTestItem*>(source)) {
    caption = item->caption;
    value = item->value;
    return;
  }
  TCollectionItem::Assign(source);
}

const ClassInfo& TTestWidget::StaticClass() {
  // Level, Font, Lines and Buddy are written through setters, so a new value runs their code;
  // Items has a getter alone. StoredIf ties Hint to HintStored.
  static const ClassInfo& info = ClassBuilder<TTestWidget>("TTestWidget")
                                     .Property("Left", &TTestWidget::left)
                                     .Property("Top", &TTestWidget::top)
                                     .Property("Level", &TTestWidget::Level, &TTestWidget::SetLevel)
                                     .Default(1)
                                     .Property("Enabled", &TTestWidget::enabled)
                                     .Default(true)
                                     .Property("Shape", &TTestWidget::shape)
                                     .Default(shCircle)
                                     .Property("Options", &TTestWidget::options)
                                     .Default(TOptions{})
                                     .Property("Ratio", &TTestWidget::ratio)
                                     .Property("Scale", &TTestWidget::scale)
                                     .Property("Price", &TTestWidget::price)
                                     .Property("Stamp", &TTestWidget::stamp)
                                     .As(DateTimeTypeInfo())
                                     .Property("Caption", &TTestWidget::caption)
                                     .Property("Hint", &TTestWidget::hint)
                                     .StoredIf(&TTestWidget::HintStored)
                                     .Property("Big", &TTestWidget::big)
                                     .Property("Color", &TTestWidget::color)
                                     .As(ColorTypeInfo())
                                     .Default(clBtnFace)
                                     .Property("Font", &TTestWidget::Font, &TTestWidget::SetFont)
                                     .ReadOnly("Items", &TTestWidget::Items)
                                     .Property("Lines", &TTestWidget::Lines, &TTestWidget::SetLines)
                                     .Property("Buddy", &TTestWidget::Buddy, &TTestWidget::SetBuddy)
                                     .Property("OnClick", &TTestWidget::on_click)
                                     .Extra("Limit_2", &TTestWidget::limit_2)
                                     .Build();
  return info;
}

// The sub-objects exist from construction until the destructor runs, so SetFont and SetLines can
// assign into them without a null check.
TTestWidget::TTestWidget(TComponent* owner)
    : TComponent(owner),
      font_(new TTestFont()),
      lines_(new TStringList()),
      items_(new TOwnedCollection(this, TTestItem::StaticClass())) {
  ++live;
}

TTestWidget::~TTestWidget() {
  delete font_;
  delete lines_;
  delete items_;
  --live;
}

// The setter only raises the flag, so one call during loading stays visible however many ordinary
// calls follow.
void TTestWidget::SetLevel(uint8_t level) {
  if (IsLoading()) saw_loading_in_setter = true;
  level_ = level;
}

// Moves the free notification from the old buddy to the new one. Setting the same buddy again
// changes nothing, and null just drops the link.
void TTestWidget::SetBuddy(TTestWidget* buddy) {
  if (buddy == buddy_) return;
  if (buddy_ != nullptr) buddy_->RemoveFreeNotification(this);
  buddy_ = buddy;
  if (buddy_ != nullptr) buddy_->FreeNotification(this);
}

void TTestWidget::Loaded() {
  TComponent::Loaded();
  ++loaded_calls;
  if (loaded_log != nullptr) loaded_log->push_back(Name());
}

void TTestWidget::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Without this, buddy_ would keep pointing at a removed component. Other removals leave it
  // alone.
  if (operation == opRemove && component == buddy_) buddy_ = nullptr;
}

void TTestWidget::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& stream) {
        // ReadBuffer fills the vector in place, so it must have its full size first; earlier bytes
        // are replaced.
        data.resize(static_cast<size_t>(stream.Size()));
        stream.ReadBuffer(data.data(), stream.Size());
      },
      [this](TStream& stream) {
        stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      },
      !data.empty());
  filer.DefineProperty(
      "Kind",
      [this](TReader& reader) {
        kind.clear();
        reader.ReadListBegin();
        while (!reader.EndOfList()) kind.push_back(reader.ReadInteger());
        reader.ReadListEnd();
      },
      [this](TWriter& writer) {
        // No count is written: {3, 5} becomes list begin, 3, 5, list end, and the reader goes on
        // until the end of the list.
        writer.WriteListBegin();
        for (int32_t k : kind) writer.WriteInteger(k);
        writer.WriteListEnd();
      },
      !kind.empty());
}

const ClassInfo& TTestWideWidget::StaticClass() {
  // The default of 3 has to agree with the level set in the constructor of TTestWideWidget;
  // TTestWidget keeps its own default of 1.
  static const ClassInfo& info = ClassBuilder<TTestWideWidget>("TTestWideWidget")
                                     .Republish("Level")
                                     .Default(3)
                                     .Property("Depth", &TTestWideWidget::depth)
                                     .Build();
  return info;
}

const ClassInfo& TTestForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TTestForm>("TTestForm")
                                     .Property("OnCreate", &TTestForm::on_create)
                                     .Method("ButtonClick", &TTestForm::ButtonClick)
                                     .Method("OtherClick", &TTestForm::OtherClick)
                                     .Method("NotAHandler", &TTestForm::NotAHandler)
                                     .Build();
  return info;
}

// TTestFont and TTestItem are not in the list: the widget's constructor creates the font itself
// and hands the item class straight to its collection.
void RegisterTestClasses() {
  RegisterClasses(
      {&TTestWidget::StaticClass(), &TTestWideWidget::StaticClass(), &TTestForm::StaticClass()});
}

}  // namespace platform::forms::test
