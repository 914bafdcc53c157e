// The plot editor's legend, toolbar and data view pages.
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

void TgPlotEditorForm::FillLegendPage() {
  SetPageEnabled("Legend", SelectedObject(TgPlotKind::kLegend) != nullptr);
}

void TgPlotEditorForm::LegendChange(pf::TObject*) {}

void TgPlotEditorForm::FillToolBarPage() {
  SetPageEnabled("ToolBar", SelectedObject(TgPlotKind::kToolBar) != nullptr);
}

void TgPlotEditorForm::ToolBarChange(pf::TObject*) {}

void TgPlotEditorForm::FillDataViewPage() {
  SetPageEnabled("DataView", SelectedObject(TgPlotKind::kDataView) != nullptr);
}

void TgPlotEditorForm::DataViewChange(pf::TObject*) {}

}  // namespace brindle
