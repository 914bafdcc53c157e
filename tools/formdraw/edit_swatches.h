// formdraw's specimens of the typed edits and the spin controls, and what --print tells
// about them.
#pragma once

#include <cstdint>
#include <string>

#include "desktop/controls/mask_edit.h"
#include "desktop/controls/spin_button.h"
#include "platform/forms/controls.h"

namespace formdraw {

namespace pf = platform::forms;

// A spin button that shows its parts in given states: ShownStates holds one hexadecimal
// digit per present part, in the order up, down, left, right from the lowest (0 normal,
// 1 hot, 2 pressed).
class TSpinButtonSpecimen : public brindle::TQmxSpinButton {
 public:
  KVX_FORMS_CLASS(TSpinButtonSpecimen, brindle::TQmxSpinButton)
  explicit TSpinButtonSpecimen(pf::TComponent* owner) : TQmxSpinButton(owner) {}
  uint16_t ShownStates = 0;

 protected:
  void Paint() override;
};

// A mask edit in any mode, drawn with the runtime's C settings and dollar amounts, so
// that it looks the same in every locale. Sample is the text set after the mode.
class TMaskEditSpecimen : public brindle::TQmxCustomMaskEdit {
 public:
  KVX_FORMS_CLASS(TMaskEditSpecimen, brindle::TQmxCustomMaskEdit)
  explicit TMaskEditSpecimen(pf::TComponent* owner);
  uint8_t Mode() const { return MaskMode(); }
  void SetMode(uint8_t mode) { SetMaskMode(mode); }
  const std::string& Sample() const { return sample_; }
  // With the effective suffix; again after loading, which resets a pattern's text.
  void SetSample(const std::string& text);
  void Loaded() override;

 private:
  std::string sample_;
};

// Counts OnValidationError of every typed edit of the form that has no handler.
void CountValidationErrors(pf::TComponent* form);
// The --print fields of the spin controls and typed edits for component, each starting
// with a comma: the parts of spin buttons by name with their states; a typed edit's mode
// and counted validation errors; a spin edit's committed value (shortest text, '.').
std::string DescribeEditState(pf::TComponent* component);

void RegisterEditSpecimens();

}  // namespace formdraw
