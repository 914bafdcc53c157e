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

constexpr const char* kPartNames[] = {"up", "down", "left", "right"};
constexpr const char* kPartStateNames[] = {"normal", "hot", "pressed", "disabled"};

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

void TSpinButtonSpecimen::Paint() {
  if (Enabled()) {
    int shift = 0;
    for (int p = brindle::spUp; p <= brindle::spRight; ++p) {
      const auto part = static_cast<brindle::TQmxSpinPart>(p);
      if (!Parts().Contains(part)) continue;
      SetPartState(part, static_cast<brindle::TQmxSpinPartState>((ShownStates >> shift) & 3));
      shift += 4;
    }
  }
  TQmxSpinButton::Paint();
}

void CountValidationErrors(pf::TComponent* form) {
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* edit = dynamic_cast<brindle::TQmxCustomMaskEdit*>(form->Components(i));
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
  pf::RegisterClasses({&TSpinButtonSpecimen::StaticClass()});
}

}  // namespace formdraw
