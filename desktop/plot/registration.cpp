#include "desktop/plot/registration.h"

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_layout_manager.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_object.h"
#include "desktop/plot/translation_table.h"
#include "platform/forms/class_info.h"

namespace brindle {

void RegisterPlotClasses() {
  platform::forms::RegisterClasses({
      &TgPlot::StaticClass(),
      &TgPlotComponent::StaticClass(),
  });
  // The object model. The kinds of objects also enter the kind table here
  // (SetPlotKindClass), which the managers make and recognise them by.
  platform::forms::RegisterClasses({
      &TgPlotObject::StaticClass(),
      &TgPlotManagerObject::StaticClass(),
      &TgPlotLayoutObject::StaticClass(),
      &TgPlotDataViewLayout::StaticClass(),
      &TgPlotButton::StaticClass(),
      &TgMenuItem::StaticClass(),
      &TgPlotTranslationObject::StaticClass(),
      &TgPlotChannelCustom::StaticClass(),
  });
  SetPlotKindClass(TgPlotKind::kChannel, TgPlotChannelCustom::StaticClass(),
                   PlotObjectClassOf<TgPlotChannelCustom>());
}

}  // namespace brindle
