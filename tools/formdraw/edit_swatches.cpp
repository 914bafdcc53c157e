/*
 * Publishes a spin button with chosen part states and a mask edit with fixed format settings, and
 * reports spin and typed edits as JSON fields. The spin button's states are forced at each
 * painting, while the mask edit's sample text is kept and set again after loading.
 * CountValidationErrors and DescribeEditState share a map of counters, so errors are reported only
 * for edits that were hooked first.
 */
#include "tools/formdraw/edit_swatches.h"

#include <map>

#include "desktop/controls/custom_edit.h"
#include "desktop/controls/spin_edit.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Indexed by TQmxSpinPart, so the order must match the enumerators from spUp to spRight.
constexpr const char* kPartNames[] = {"up", "down", "left", "right"};
// Indexed by the value of PartState, so the order must match TQmxSpinPartState.
constexpr const char* kPartStateNames[] = {"normal", "hot", "pressed", "disabled"};

// An edit without an entry is one that CountValidationErrors did not hook, and it gets no
// validation_errors field.
std::map<const pf::TComponent*, int>& ValidationErrors() {
  static std::map<const pf::TComponent*, int> errors;
  return errors;
}

}  // namespace

const ClassInfo& TSpinButtonSpecimen::StaticClass() {
  using S = TSpinButtonSpecimen;
  static const ClassInfo& info = ClassBuilder<S>("TSpinButtonSpecimen")
                                     .Property("ShownStates", &S::ShownStates, &S::ShownStates)
                                     .Default(0)
                                     .Build();
  return info;
}

const ClassInfo& TMaskEditSpecimen::StaticClass() {
  using M = TMaskEditSpecimen;
  static const ClassInfo& info = ClassBuilder<M>("TMaskEditSpecimen")
                                     .Property(
                                         "EditMask", [](const M& m) { return m.EditMask; },
                                         [](M& m, const std::string& v) { m.EditMask = v; })
                                     .Property("Decimals", &M::Decimals, &M::SetDecimals)
                                     .Default(1)
                                     .Property("Mode", &M::Mode, &M::SetMode)
                                     .Default(brindle::kMaskPattern)
                                     .Property("Suffix", &M::Suffix, &M::SetSuffix)
                                     .Property("Sample", &M::Sample, &M::SetSample)
                                     .Build();
  return info;
}

TMaskEditSpecimen::TMaskEditSpecimen(pf::TComponent* owner) : TQmxCustomMaskEdit(owner) {
  SetSettings(pf::TFormatSettings());
  brindle::TQmxCurrencySettings* c = CurrencySettings();
  // Comes before the assignments below, so that the explicit values have the last word.
  c->SetSystemDefaults(brindle::cmUser);
  c->GroupSize = 3;
  c->Digits = 2;
  c->ThousandSep = ",";
  c->DecimalSep = ".";
  // C2 A4 is the UTF-8 form of the currency sign U+00A4. The literal is split because a
  // hexadecimal escape takes in all the hex digits that follow, so the 1 would otherwise become
  // part of \xA4.
  c->SetFormatStr(0,
                  "\xC2\xA4"
                  "1,1");
  c->SetFormatStr(1,
                  "(\xC2\xA4"
                  "1,1)");
  c->SetFormatStr(2, "$");
}

void TMaskEditSpecimen::SetSample(const std::string& text) {
  sample_ = text;
  SetTextWithSuffix(text);
}

// The base class goes first: it resets a pattern's text, and a sample set before that would be
// lost. A form without a Sample gets the empty text set here.
void TMaskEditSpecimen::Loaded() {
  TQmxCustomMaskEdit::Loaded();
  SetTextWithSuffix(sample_);
}

void TSpinButtonSpecimen::Paint() {
  // A disabled button keeps the part states it has; ShownStates then has no effect.
  if (Enabled()) {
    int shift = 0;
    for (int p = brindle::spUp; p <= brindle::spRight; ++p) {
      const auto part = static_cast<brindle::TQmxSpinPart>(p);
      // An absent part uses up no digit, because shift moves on only after a present one. With
      // just left and right present, 0x21 makes left hot (1) and right pressed (2).
      if (!Parts().Contains(part)) continue;
      // The mask keeps the low two bits of a digit, so the result stays within 0 to 3; a digit 5
      // acts as 1.
      SetPartState(part, static_cast<brindle::TQmxSpinPartState>((ShownStates >> shift) & 3));
      shift += 4;
    }
  }
  // The states are set before this call, so the base class draws with them, whatever the mouse did
  // since the last painting.
  TQmxSpinButton::Paint();
}

void CountValidationErrors(pf::TComponent* form) {
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* edit = dynamic_cast<brindle::TQmxCustomMaskEdit*>(form->Components(i));
    // An edit with its own handler is left alone, and so is one hooked by an earlier call, whose
    // count is kept.
    if (edit == nullptr || edit->OnValidationError) continue;
    ValidationErrors()[edit] = 0;
    edit->OnValidationError = [edit](pf::TObject*) { ++ValidationErrors()[edit]; };
  }
}

std::string DescribeEditState(pf::TComponent* component) {
  std::string line;
  if (auto* edit = dynamic_cast<brindle::TQmxCustomMaskEdit*>(component)) {
    line += ",\"mode\":" + std::to_string(edit->MaskMode());
    const auto it = ValidationErrors().find(edit);
    // find does not insert, so asking about an edit that was not hooked leaves the map unchanged.
    if (it != ValidationErrors().end())
      line += ",\"validation_errors\":" + std::to_string(it->second);
  }
  if (auto* spin_edit = dynamic_cast<brindle::TQmxCustomExtSpinEdit*>(component)) {
    // The runtime's shortest text in the C settings: '.' whatever the locale.
    line += ",\"value\":" + pf::FloatToStr(spin_edit->Value(), pf::TFormatSettings());
  }
  if (auto* spin = dynamic_cast<brindle::TQmxSpinButton*>(component)) {
    line += ",\"parts\":{";
    bool first = true;
    for (int p = brindle::spUp; p <= brindle::spRight; ++p) {
      const auto part = static_cast<brindle::TQmxSpinPart>(p);
      // Absent parts are left out of the object. Left hot and right pressed give
      // {"left":"hot","right":"pressed"}, and a button without parts gives {}.
      if (!spin->Parts().Contains(part)) continue;
      line += std::string(first ? "" : ",") + "\"" + kPartNames[p] + "\":\"" +
              kPartStateNames[spin->PartState(part)] + "\"";
      first = false;
    }
    line += "}";
  }
  return line;
}

void RegisterEditSpecimens() {
  brindle::RegisterCustomEdit();
  brindle::RegisterSpinEditClasses();
  pf::RegisterClasses({&TSpinButtonSpecimen::StaticClass(), &TMaskEditSpecimen::StaticClass()});
}

}  // namespace formdraw
