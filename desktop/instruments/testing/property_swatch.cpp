/*
 * Publishes the specimen's plain fields directly by member pointer, and its font, collection and
 * string list through getter and setter pairs. The component creates those three objects, keeps
 * them for its whole life and deletes them itself. RegisterPropertySpecimen has to run before code
 * that looks the two classes up by their registered names.
 */
#include "desktop/instruments/testing/property_swatch.h"

#include "platform/forms/class_builder.h"

namespace brindle::testing {

using pf::ClassBuilder;
using pf::ClassInfo;

const ClassInfo& TgSpecimenItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgSpecimenItem>("TgSpecimenItem")
                                     .Property("Caption", &TgSpecimenItem::Caption)
                                     .Build();
  return info;
}

// The collection is given the item's class information, which ties it to TgSpecimenItem as its
// item type.
TgPropertySpecimen::TgPropertySpecimen(pf::TComponent* owner)
    : TgCustomComponent(owner),
      FontValue(new pf::TFont()),
      Items(new pf::TCollection(TgSpecimenItem::StaticClass())),
      Lines(new pf::TStringList()) {
  SetBounds(0, 0, 64, 32);
  // A change inside the font does not pass through a setter of this component, so the font's own
  // event has to request the repaint.
  FontValue->OnChange = pf::TNotifyEvent([this](pf::TObject*) { InvalidateChange(); });
}

// Reference is not deleted here: it points to a component that this one does not own.
TgPropertySpecimen::~TgPropertySpecimen() {
  delete Lines;
  delete Items;
  delete FontValue;
}

void TgPropertySpecimen::PaintToCanvas(pf::TCanvas& canvas) {
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(BackGroundColor());
  canvas.FillRect(ClientRect());
}

const ClassInfo& TgPropertySpecimen::StaticClass() {
  using B = TgPropertySpecimen;
  // The setters for FontValue, Items and Lines copy the contents with Assign and keep the pointer.
  // Storing the given pointer instead would leak the object made in the constructor and make the
  // destructor delete one that belongs to someone else.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPropertySpecimen")
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Property("IntegerValue", &B::IntegerValue)
          .Property("ByteValue", &B::ByteValue)
          .Property("CharValue", &B::CharValue)
          .Property("BooleanValue", &B::BooleanValue)
          .Default(false)
          .Property("EnumValue", &B::EnumValue)
          .Default(gbsNone)
          .Property("SetValue", &B::SetValue)
          .Property("DoubleValue", &B::DoubleValue)
          .Property("SingleValue", &B::SingleValue)
          .Property("CurrencyValue", &B::CurrencyValue)
          .Property("StringValue", &B::StringValue)
          .Property("Int64Value", &B::Int64Value)
          .Property("OnSpecimen", &B::OnSpecimen)
          .Property(
              "FontValue", [](const B& b) { return b.FontValue; },
              [](B& b, pf::TFont* f) { b.FontValue->Assign(f); })
          .Property("Reference", &B::Reference)
          .Property(
              "Items", [](const B& b) { return b.Items; },
              [](B& b, pf::TCollection* c) { b.Items->Assign(c); })
          .Property(
              "Lines", [](const B& b) { return b.Lines; },
              [](B& b, pf::TStringList* l) { b.Lines->Assign(l); })
          .Build();
  return info;
}

void RegisterPropertySpecimen() {
  pf::RegisterClasses({&TgSpecimenItem::StaticClass(), &TgPropertySpecimen::StaticClass()});
}

}  // namespace brindle::testing
