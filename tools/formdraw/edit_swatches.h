// formdraw's specimens of the typed edits and the spin controls, and what --print tells
// about them.
#pragma once

#include <cstdint>
#include <string>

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

// Counts OnValidationError of every typed edit of the form that has no handler.
void CountValidationErrors(pf::TComponent* form);
// The --print fields of the spin controls and typed edits for component, each starting
// with a comma: the parts of spin buttons by name with their states; a typed edit's mode
// and counted validation errors; a spin edit's committed value (shortest text, '.').
std::string DescribeEditState(pf::TComponent* component);

void RegisterEditSpecimens();

}  // namespace formdraw
