// The plot control's typed access to its objects and what it does across kinds: the
// title through label 0, tracking of every axis, clearing the data, and the keys it
// claims.
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_data_view.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_table.h"
#include "desktop/plot/plot_toolbar.h"

namespace brindle {

// Each typed accessor asks Object for a kind and an index and narrows the result with
// dynamic_cast, so an object of another class in that slot comes back as null instead of as a
// wrongly typed pointer. Callers must test the result before using it.
TgPlotToolBar* TgPlotComponent::ToolBar(int index) const {
  return dynamic_cast<TgPlotToolBar*>(Object(TgPlotKind::kToolBar, index));
}

TgPlotLegend* TgPlotComponent::Legend(int index) const {
  return dynamic_cast<TgPlotLegend*>(Object(TgPlotKind::kLegend, index));
}

TgPlotTable* TgPlotComponent::Table(int index) const {
  return dynamic_cast<TgPlotTable*>(Object(TgPlotKind::kTable, index));
}

TgPlotDataView* TgPlotComponent::DataView(int index) const {
  return dynamic_cast<TgPlotDataView*>(Object(TgPlotKind::kDataView, index));
}

TgPlotDataCursor* TgPlotComponent::DataCursor(int index) const {
  return dynamic_cast<TgPlotDataCursor*>(Object(TgPlotKind::kDataCursor, index));
}

TgPlotXAxis* TgPlotComponent::XAxis(int index) const {
  return dynamic_cast<TgPlotXAxis*>(Object(TgPlotKind::kXAxis, index));
}

TgPlotYAxis* TgPlotComponent::YAxis(int index) const {
  return dynamic_cast<TgPlotYAxis*>(Object(TgPlotKind::kYAxis, index));
}

TgPlotChannelCustom* TgPlotComponent::Channel(int index) const {
  return dynamic_cast<TgPlotChannelCustom*>(Object(TgPlotKind::kChannel, index));
}

TgPlotLabel* TgPlotComponent::Label(int index) const {
  return dynamic_cast<TgPlotLabel*>(Object(TgPlotKind::kLabel, index));
}

namespace {

// Label 0 when there is one (and it is a label).
TgPlotLabel* TitleLabel(const TgPlotComponent& plot) {
  // The count is tested first so that index 0 is not requested from an empty list. A null result
  // makes the title getters return a fallback and the title setters do nothing, so a caption set
  // before the first label is added is not kept.
  return plot.LabelCount() > 0 ? plot.Label(0) : nullptr;
}

}  // namespace

bool TgPlotComponent::TitleVisible() const {
  const TgPlotLabel* title = TitleLabel(*this);
  return title != nullptr && title->Visible();
}

void TgPlotComponent::SetTitleVisible(bool value) {
  if (TgPlotLabel* title = TitleLabel(*this)) title->SetVisible(value);
}

std::string TgPlotComponent::TitleText() const {
  const TgPlotLabel* title = TitleLabel(*this);
  return title != nullptr ? title->Caption() : std::string();
}

void TgPlotComponent::SetTitleText(const std::string& value) {
  if (TgPlotLabel* title = TitleLabel(*this)) title->SetCaption(value);
}

pf::TFont* TgPlotComponent::TitleFont() const {
  const TgPlotLabel* title = TitleLabel(*this);
  // Without a title label the caller gets the control's own font, not null.
  return title != nullptr ? title->Font() : Font();
}

void TgPlotComponent::SetTitleFont(pf::TFont* value) {
  if (TgPlotLabel* title = TitleLabel(*this)) title->SetFont(value);
}

double TgPlotComponent::TitleMargin() const {
  const TgPlotLabel* title = TitleLabel(*this);
  // The title's margin is the bottom margin of label 0, and 0.0 stands for no title.
  return title != nullptr ? title->MarginBottom() : 0.0;
}

void TgPlotComponent::SetTitleMargin(double value) {
  if (TgPlotLabel* title = TitleLabel(*this)) title->SetMarginBottom(value);
}

void TgPlotComponent::SetAllTracking(bool value) {
  for (TgPlotKind kind : {TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    for (int i = 0; i < Count(kind); ++i) {
      // The cast goes to the base class that X and Y axes share, so one loop serves both kinds,
      // and an object that is not a TgPlotAxis is skipped.
      if (auto* axis = dynamic_cast<TgPlotAxis*>(Object(kind, i))) axis->SetTrackingEnabled(value);
    }
  }
}

void TgPlotComponent::ClearAllData() {
  // The rows the log still holds are written before the points go.
  if (logging_active_) StopLogging();
  // Nothing here starts logging again after the reset, so a caller that wants the log to go on
  // must restart it.
  master_->ResetDataState();
}

void TgPlotComponent::gWantSpecialKey(uint16_t& char_code, int64_t& result) {
  constexpr uint16_t kVkLeft = 37;
  constexpr uint16_t kVkDown = 40;
  // The codes 37 to 40 are left, up, right and down, so this one range claims all four arrow keys:
  // 38 sets result to 1, while 13 leaves the value the caller passed in.
  if (char_code >= kVkLeft && char_code <= kVkDown) result = 1;
}

}  // namespace brindle
