#include "desktop/plot/registration.h"

#include "desktop/plot/plot.h"
#include "platform/forms/class_info.h"

namespace brindle {

void RegisterPlotClasses() { platform::forms::RegisterClasses({&TgPlot::StaticClass()}); }

}  // namespace brindle
