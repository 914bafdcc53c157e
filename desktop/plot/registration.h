// Registers the plot's published classes with the class registry, so that form files
// create them by name.
#pragma once

namespace brindle {

void RegisterPlotClasses();

}  // namespace brindle
