// Labels, tables and legends in a stored form: what they write reads back the same.
#include <gtest/gtest.h>

#include <string>

#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_legend.h"
#include "desktop/plot/plot_table.h"
#include "desktop/plot/registration.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

TEST(PlotTextKindsForm, RoundTripKeepsChangedProperties) {
  RegisterPlotClasses();
  // A plain plot component starts without a label, unlike TgPlot, so the label added here has
  // index 0 and is found under 0 again in the copy.
  TgPlotComponent plot(nullptr);
  plot.SetName("Plot1");
  auto* label = static_cast<TgPlotLabel*>(plot.Object(TgPlotKind::kLabel, plot.AddLabel()));
  // The line break inside the caption has to survive a text format that is itself made of lines.
  label->SetCaption("Flow\nper hour");
  label->SetAlignment(gahRight);
  label->SetMarginBottom(0.5);
  label->Font()->SetSize(20);
  auto* table = static_cast<TgPlotTable*>(plot.Object(TgPlotKind::kTable, plot.AddTable()));
  table->SetRowsMax(4);
  table->SetGridLinesColor(pf::clLime);
  table->DataFont()->SetColor(pf::clYellow);
  table->AddColumn("not stored");
  auto* legend = static_cast<TgPlotLegend*>(plot.Object(TgPlotKind::kLegend, plot.AddLegend()));
  legend->SetWrapRowSpacingMin(0.75);
  legend->SetCaptionColumnYMean("Mean");
  legend->SetShowColumnMarker(true);

  const std::string text = pf::ComponentToText(&plot);
  TgPlotComponent copy(nullptr);
  pf::TextToComponent(text, &copy);
  // Equal texts alone would not reveal a property that is never written, because it would be
  // absent from both. The checks below therefore read single values from the copy.
  EXPECT_EQ(pf::ComponentToText(&copy), text);

  auto* label2 = static_cast<TgPlotLabel*>(copy.Object(TgPlotKind::kLabel, 0));
  EXPECT_EQ(label2->Caption(), "Flow\nper hour");  // a stored name keeps its caption
  EXPECT_EQ(label2->Alignment(), gahRight);
  EXPECT_EQ(label2->Font()->Size(), 20);
  auto* table2 = static_cast<TgPlotTable*>(copy.Object(TgPlotKind::kTable, 0));
  EXPECT_EQ(table2->RowsMax(), 4);
  EXPECT_EQ(table2->DataFont()->Color(), pf::clYellow);
  // The column added to the first table must not have reached the form.
  EXPECT_EQ(table2->ColumnCount(), 0);
  auto* legend2 = static_cast<TgPlotLegend*>(copy.Object(TgPlotKind::kLegend, 0));
  // The value went in through SetWrapRowSpacingMin and is read back through RowSpacing.
  EXPECT_EQ(legend2->RowSpacing(), 0.75);
  EXPECT_EQ(legend2->CaptionColumnYMean(), "Mean");
  EXPECT_TRUE(legend2->ShowColumnMarker());
}

}  // namespace
}  // namespace brindle
