/*
 * Passes the class descriptions of the library to the forms registry in four calls: base and
 * support components, instruments, editors with their dialogs and pickers, and the panel group.
 * Each entry is the address of the ClassInfo that a class's StaticClass() returns by reference, so
 * the registry is given pointers to descriptions held elsewhere. Nothing is stored here, and the
 * function reports no result.
 */
#include "desktop/instruments/registration.h"

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/check_box.h"
#include "desktop/instruments/common_dialogs.h"
#include "desktop/instruments/editor_controls.h"
#include "desktop/instruments/editor_pickers.h"
#include "desktop/instruments/panel.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/position_component.h"
#include "desktop/instruments/scale_component.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/tank.h"
#include "desktop/instruments/thread_timers.h"
#include "desktop/instruments/value_converter_form.h"
#include "desktop/instruments/vcl_component.h"
#include "platform/forms/class_info.h"

namespace brindle {

// Call this before a form file or a property tool asks for one of these classes by name. The lists
// are kept by hand: a new published class needs its header included above and its StaticClass()
// added to one of the calls, or this function does not register it.
void RegisterInstrumentClasses() {
  platform::forms::RegisterClasses({
      &TgComponent::StaticClass(),
      &TgVCLComponent::StaticClass(),
      &TgCustomComponent::StaticClass(),
      &TgThreadTimers::StaticClass(),
      &TgOPCItem::StaticClass(),
      &TgPositionComponent::StaticClass(),
      &TgScaleComponent::StaticClass(),
  });
  // The instruments.
  platform::forms::RegisterClasses({
      &TgSlider::StaticClass(),
      &TgTank::StaticClass(),
      &TgPipe::StaticClass(),
      &TgPipeJoint::StaticClass(),
      &TgAnalogDisplay::StaticClass(),
  });
  // Editors, their dialogs and pickers.
  platform::forms::RegisterClasses({
      &TgCustomEditorForm::StaticClass(),
      &TgComponentEditorEdit::StaticClass(),
      &TgComponentEditorMemo::StaticClass(),
      &TgUpDown::StaticClass(),
      &TgComponentEditorCheckBox::StaticClass(),
      &TgComponentEditorRadioGroup::StaticClass(),
      &TgComponentEditorComboBox::StaticClass(),
      &TgComponentEditorListBox::StaticClass(),
      &TgComponentEditorPageControl::StaticClass(),
      &TgComponentEditorButton::StaticClass(),
      &TgComponentEditorGroupBox::StaticClass(),
      &TgSaveDialog::StaticClass(),
      &TgOpenDialog::StaticClass(),
      &TgFontDialog::StaticClass(),
      &TgColorDialog::StaticClass(),
      &TgValueConverterEditForm::StaticClass(),
      &TgComponentEditorColorPicker::StaticClass(),
      &TgComponentEditorPickerButton::StaticClass(),
      &TgComponentEditorFontPicker::StaticClass(),
      &TgComponentEditorOpenPicker::StaticClass(),
      &TgComponentEditorSavePicker::StaticClass(),
      &TgComponentEditorValueConverterPicker::StaticClass(),
  });
  // The panel, check box and radio group.
  platform::forms::RegisterClasses({
      &TgPanel::StaticClass(),
      &TgCheckBox::StaticClass(),
      &TgRadioGroup::StaticClass(),
  });
}

}  // namespace brindle
