/*
 * Makes the plot's classes known in two places: the class registry, which finds a class by name,
 * and the plot's own kind table, which maps a TgPlotKind to classes. One function fills both, in
 * groups, after registering the toolbar images. A class that needs no kind, such as a base class
 * or a toolbar button, goes only into the registry.
 */
#include "desktop/plot/registration.h"

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_annotation.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_layout_manager.h"
#include "desktop/plot/plot_layout_viewer.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_object.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/plot_table.h"
#include "desktop/plot/plot_toolbar.h"
#include "desktop/plot/plot_xy_channel.h"
#include "desktop/plot/toolbar_resources.h"
#include "desktop/plot/translation_table.h"
#include "platform/forms/class_info.h"

namespace brindle {

void RegisterPlotClasses() {
  RegisterToolBarImages();
  // The lists hold addresses of class records, so StaticClass has to return a reference and not a
  // temporary.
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
      &TgPlotChannel::StaticClass(),
      &TgXYPlotChannel::StaticClass(),
  });
  // TgPlotAxis is listed for the registry only; the kind table below has entries for the X and Y
  // axis but none for their common base.
  platform::forms::RegisterClasses({
      &TgPlotLabel::StaticClass(),
      &TgPlotTable::StaticClass(),
      &TgPlotLegend::StaticClass(),
      &TgPlotAxis::StaticClass(),
      &TgPlotXAxis::StaticClass(),
      &TgPlotYAxis::StaticClass(),
      &TgPlotDataView::StaticClass(),
      &TgPlotToolBar::StaticClass(),
      &TgPlotToolBarButton::StaticClass(),

      &TgPlotDataCursor::StaticClass(),
      &TgPlotLimit::StaticClass(),
  });
  // The second argument is the class by which a kind is recognised, the third the class made for
  // it. They name the same class except for kChannel, which recognises TgPlotChannelCustom but
  // makes TgPlotChannel, so another channel class such as TgXYPlotChannel needs no kind of its
  // own.
  SetPlotKindClass(TgPlotKind::kLabel, TgPlotLabel::StaticClass(), PlotObjectClassOf<TgPlotLabel>());
  SetPlotKindClass(TgPlotKind::kTable, TgPlotTable::StaticClass(), PlotObjectClassOf<TgPlotTable>());
  SetPlotKindClass(TgPlotKind::kLegend, TgPlotLegend::StaticClass(),
                   PlotObjectClassOf<TgPlotLegend>());
  SetPlotKindClass(TgPlotKind::kToolBar, TgPlotToolBar::StaticClass(),
                   PlotObjectClassOf<TgPlotToolBar>());
  SetPlotKindClass(TgPlotKind::kXAxis, TgPlotXAxis::StaticClass(),
                   PlotObjectClassOf<TgPlotXAxis>());
  SetPlotKindClass(TgPlotKind::kYAxis, TgPlotYAxis::StaticClass(),
                   PlotObjectClassOf<TgPlotYAxis>());
  SetPlotKindClass(TgPlotKind::kDataView, TgPlotDataView::StaticClass(),
                   PlotObjectClassOf<TgPlotDataView>());
  // Every channel kind is a channel; a plot makes the standard one unless told otherwise.
  SetPlotKindClass(TgPlotKind::kChannel, TgPlotChannelCustom::StaticClass(),
                   PlotObjectClassOf<TgPlotChannel>());

  SetPlotKindClass(TgPlotKind::kDataCursor, TgPlotDataCursor::StaticClass(),
                   PlotObjectClassOf<TgPlotDataCursor>());
  SetPlotKindClass(TgPlotKind::kLimit, TgPlotLimit::StaticClass(),
                   PlotObjectClassOf<TgPlotLimit>());

  // Annotations have their registry entry and kind entry side by side here. A new kind of object
  // needs both calls: the registry alone does not tell the managers which class to make for it.
  platform::forms::RegisterClasses({&TgPlotAnnotation::StaticClass()});
  SetPlotKindClass(TgPlotKind::kAnnotation, TgPlotAnnotation::StaticClass(),
                   PlotObjectClassOf<TgPlotAnnotation>());

  // The run-time editor.
  platform::forms::RegisterClasses({
      &TgPlotLayoutViewer::StaticClass(),
      &TgPlotEditorForm::StaticClass(),
  });
}

}  // namespace brindle
