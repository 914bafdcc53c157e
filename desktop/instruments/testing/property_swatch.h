// A component with one published property of each kind the property-text writer knows,
// for tests, the propfile tool and fuzzing. It fills its client with BackGroundColor.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/instruments/vcl_component.h"
#include "platform/forms/collection.h"
#include "platform/forms/string_list.h"

namespace brindle::testing {

// An item of the specimen's collection (its contents are not saved).
class TgSpecimenItem : public pf::TCollectionItem {
 public:
  KVX_FORMS_CLASS(TgSpecimenItem, pf::TCollectionItem)
  explicit TgSpecimenItem(pf::TCollection* collection) : TCollectionItem(collection) {}
  std::string Caption;
};

class TgPropertySpecimen : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPropertySpecimen, TgCustomComponent)
  explicit TgPropertySpecimen(pf::TComponent* owner);
  ~TgPropertySpecimen() override;

  void PaintToCanvas(pf::TCanvas& canvas) override;

  // One field per kind; setters request the repaint their kind would.
  int32_t IntegerValue = 0;
  uint8_t ByteValue = 0;
  char CharValue = 'A';
  bool BooleanValue = false;
  TgBevelStyle EnumValue = gbsNone;
  pf::TFontStyles SetValue;
  double DoubleValue = 0;
  float SingleValue = 0;
  pf::TCurrency CurrencyValue;
  std::string StringValue;
  int64_t Int64Value = 0;       // not saved
  pf::TNotifyEvent OnSpecimen;  // not saved
  pf::TFont* FontValue;
  pf::TComponent* Reference = nullptr;
  pf::TCollection* Items;  // contents not saved
  pf::TStringList* Lines;  // contents not saved
};

// Registers the specimen and its item class.
void RegisterPropertySpecimen();

}  // namespace brindle::testing
