/*
 * Assembles the plot's starting objects in the constructor, inside one update and one layout
 * bracket, and gives typed access to its channels. Z orders are set as the objects are made.
 */
#include "desktop/plot/plot.h"

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace brindle {

TgPlot::TgPlot(pf::TComponent* owner) : TgPlotComponent(owner) {
  BeginUpdate();
  // Must come before AddChannel, so that the first channel already has this class.
  MasterManager()->SetChannelClass(PlotObjectClassOf<TgPlotChannel>());
  LayoutOff();
  try {
    // Title and toolbar above the data view, the toolbar outermost; the legend to its
    // right; the axes next to it.
    ToolBar(AddToolBar())->SetZOrder(3);
    Legend(AddLegend())->SetZOrder(2);
    AddXAxis();
    AddYAxis();
    AddChannel();
    AddDataView();
    AddDataCursor();
    TgPlotLabel* title = Label(AddLabel());
    title->SetZOrder(2);
    title->SetName("Title");
    title->SetCaption("Untitled");
    title->SetMarginBottom(0);
  } catch (...) {
    // Both brackets are closed on failure too, in reverse order of opening.
    LayoutOn();
    EndUpdate();
    throw;
  }
  LayoutOn();
  EndUpdate();
}

TgPlotChannel* TgPlot::GetChannel(int index) const {
  TgPlotObject* object = Object(TgPlotKind::kChannel, index);
  auto* channel = dynamic_cast<TgPlotChannel*>(object);
  // The cast gives null for another channel class, which becomes an exception here.
  if (channel == nullptr) throw pf::EInvalidCast("Invalid class typecast");
  return channel;
}

const pf::ClassInfo& TgPlot::StaticClass() {
  static const pf::ClassInfo& info = pf::ClassBuilder<TgPlot>("TgPlot").Build();
  return info;
}

}  // namespace brindle
