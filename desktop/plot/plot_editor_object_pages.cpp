// The plot editor's cursor, limit, label and table pages.
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

void TgPlotEditorForm::FillDataCursorPage() {
  SetPageEnabled("DataCursor", SelectedObject(TgPlotKind::kDataCursor) != nullptr);
}

void TgPlotEditorForm::DataCursorChange(pf::TObject*) {}

void TgPlotEditorForm::FillLimitPage() {
  SetPageEnabled("Limit", SelectedObject(TgPlotKind::kLimit) != nullptr);
}

void TgPlotEditorForm::LimitChange(pf::TObject*) {}

void TgPlotEditorForm::FillLabelPage() {
  SetPageEnabled("Label", SelectedObject(TgPlotKind::kLabel) != nullptr);
}

void TgPlotEditorForm::LabelChange(pf::TObject*) {}

void TgPlotEditorForm::FillTablePage() {
  SetPageEnabled("Table", SelectedObject(TgPlotKind::kTable) != nullptr);
}

void TgPlotEditorForm::TableChange(pf::TObject*) {}

}  // namespace brindle
