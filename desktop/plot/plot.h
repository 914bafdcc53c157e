// TgPlot, the trend plot a form holds: a plot control that starts with a ready set of
// objects (toolbar, legend, X and Y axis, a standard channel, data view, data cursor and
// the title label) and makes every channel it adds a standard channel.
#pragma once

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_standard_channel.h"

namespace brindle {

class TgPlot : public TgPlotComponent {
 public:
  KVX_FORMS_CLASS(TgPlot, TgPlotComponent)
  explicit TgPlot(pf::TComponent* owner);

  // The channel at index: pf::EListError outside the list, pf::EInvalidCast when it is
  // not a standard channel.
  TgPlotChannel* GetChannel(int index) const;

  // A new X axis scrolls smoothly; any other scales.
  bool NewXAxesScrollSmoothly() const override { return true; }
};

}  // namespace brindle
