#include "desktop/instruments/registration.h"

#include "desktop/instruments/check_box.h"
#include "desktop/instruments/panel.h"
#include "desktop/instruments/position_component.h"
#include "desktop/instruments/scale_component.h"
#include "desktop/instruments/thread_timers.h"
#include "desktop/instruments/vcl_component.h"
#include "platform/forms/class_info.h"

namespace brindle {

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
  // The panel, check box and radio group.
  platform::forms::RegisterClasses({
      &TgPanel::StaticClass(),
      &TgCheckBox::StaticClass(),
      &TgRadioGroup::StaticClass(),
  });
}

}  // namespace brindle
