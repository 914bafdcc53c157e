// The plot editor's X-axis and Y-axis pages.
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

void TgPlotEditorForm::FillXAxisPage() {
  SetPageEnabled("XAxis", SelectedObject(TgPlotKind::kXAxis) != nullptr);
}

void TgPlotEditorForm::XAxisChange(pf::TObject*) {}

void TgPlotEditorForm::FillYAxisPage() {
  SetPageEnabled("YAxis", SelectedObject(TgPlotKind::kYAxis) != nullptr);
}

void TgPlotEditorForm::YAxisChange(pf::TObject*) {}

}  // namespace brindle
