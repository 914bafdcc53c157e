// The two scroll buttons of legends and tables: repeating buttons that move the first
// shown entry and repaint the plot at once on every press and click.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/plot/plot_object.h"

namespace brindle {

// A repeating button of container, hidden until a layout shows it; click runs on each
// click, then the plot repaints.
std::unique_ptr<TgPlotButton> MakePlotScrollButton(TgPlotObject* container,
                                                   const std::string& name,
                                                   std::function<void()> click);
// The button face (raised, sunken while down) with a triangle 8 wide and 4 high pointing
// up or down, black when enabled, grey when not. Nothing when the button is hidden.
void DrawPlotScrollButton(pf::TCanvas& canvas, const TgPlotButton& button, bool up);
// The button when it shows and holds the point.
bool PlotScrollButtonHit(const TgPlotButton& button, int32_t x, int32_t y);

}  // namespace brindle
