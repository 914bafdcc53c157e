// The plot editor's channel page.
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

void TgPlotEditorForm::FillChannelPage() {
  SetPageEnabled("Channel", SelectedObject(TgPlotKind::kChannel) != nullptr);
}

void TgPlotEditorForm::ChannelChange(pf::TObject*) {}

}  // namespace brindle
