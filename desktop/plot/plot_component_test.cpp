// The plot control's state without pixels: defaults, per-kind operations, events by kind
// and index, mouse references, axis forwarding and form storage.
#include "desktop/plot/plot_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/registration.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

using namespace brindle::testing;

// GoogleTest runs SetUp before each test body, so both registrations are done before a plot is
// constructed. They are repeated for every test run in the same process and must therefore
// tolerate being called again.
class PlotComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterPlotClasses();
    RegisterTestKinds();
  }
};

TEST_F(PlotComponentTest, ConstructedBare) {
  TgPlotComponent plot(nullptr);
  EXPECT_EQ(plot.Width(), 500);
  EXPECT_EQ(plot.Height(), 200);
  EXPECT_EQ(plot.BackGroundColor(), 0x000000);
  EXPECT_EQ(plot.BorderStyle(), gbsLowered);
  EXPECT_EQ(plot.UpdateFrameRate(), 60);
  EXPECT_TRUE(plot.AutoFrameRate());
  EXPECT_FALSE(plot.TabStop());
  EXPECT_EQ(plot.OuterMarginBottom(), 5);
  EXPECT_EQ(plot.DataViewZHorz(), 1);
  EXPECT_EQ(plot.DataViewZVert(), 1);
  EXPECT_TRUE(plot.UserCanEditObjects());
  EXPECT_EQ(plot.PrintDocumentName(), "Untitled");
  EXPECT_EQ(plot.PrintOrientation(), pf::poLandscape);
  EXPECT_EQ(plot.AnnotationDefaultFont()->Color(), 0xFFFFFF);
  // Nothing but the data view's two placeholders.
  EXPECT_EQ(plot.ObjectManager()->Count(), 2);
  // The two placeholders sit in the object manager, yet DataViewCount must still report 0, as must
  // the other counts here.
  for (int n : {plot.ChannelCount(), plot.ToolBarCount(), plot.LegendCount(), plot.DataViewCount(),
                plot.LabelCount()}) {
    EXPECT_EQ(n, 0);
  }
}

TEST_F(PlotComponentTest, KindOperations) {
  TgPlotComponent plot(nullptr);
  EXPECT_EQ(plot.AddChannel(), 0);
  EXPECT_EQ(plot.AddChannel(), 1);
  EXPECT_EQ(plot.AddChannel(), 2);
  EXPECT_EQ(plot.AddChannel(), 3);
  // The lookup ignores case, and default names count from 1 while indexes count from 0, so
  // "channel 1" finds index 0.
  EXPECT_EQ(plot.GetChannelByName("channel 1"), plot.Object(TgPlotKind::kChannel, 0));
  EXPECT_EQ(plot.GetXAxisByName("X-Axis 1"), nullptr);
  plot.DeleteChannel(1);
  EXPECT_EQ(plot.ChannelCount(), 3);
  // Deleting index 1 removes "Channel 2" and closes the gap: the list becomes Channel 1, 3, 4.
  // Later objects move down one index but keep their names.
  EXPECT_EQ(plot.Object(TgPlotKind::kChannel, 1)->Name(), "Channel 3");
  // Three channels remain at indexes 0 to 2, so 3 is the first index out of range, and the message
  // carries it.
  EXPECT_EQ(MessageOf([&] { plot.DeleteChannel(3); }), "List index out of bounds (3)");
  plot.DeleteAllChannels();
  EXPECT_EQ(plot.ChannelCount(), 0);

  for (int i = 0; i < 3; ++i) plot.AddLabel();
  // Label 0 is reserved for the title, so deleting it by index raises and leaves all three labels
  // in place. Deleting all labels raises nothing and keeps that same object, which the pointer
  // comparison below confirms.
  EXPECT_EQ(MessageOf([&] { plot.DeleteLabel(0); }),
            "Label Index 0 can not be Deleted (Resevered for Title)");
  EXPECT_EQ(plot.LabelCount(), 3);
  TgPlotObject* title = plot.Object(TgPlotKind::kLabel, 0);
  plot.DeleteAllLabels();
  EXPECT_EQ(plot.LabelCount(), 1);
  EXPECT_EQ(plot.Object(TgPlotKind::kLabel, 0), title);

  plot.TranslationManager()->CreateEntry()->SetOriginalString("Edit...");
  plot.TranslationManager()->Items(0)->SetReplacementString("Change...");
  EXPECT_EQ(plot.Translate("Edit..."), "Change...");
  plot.DeleteTranslation(0);
  // With its entry gone, a text translates to itself.
  EXPECT_EQ(plot.Translate("Edit..."), "Edit...");
}

TEST_F(PlotComponentTest, ClickEventsFollowTheDoubleClickFlag) {
  TgPlotComponent plot(nullptr);
  plot.AddXAxis();
  plot.AddXAxis();
  plot.AddToolBar();
  std::vector<std::string> fired;
  plot.OnClickXAxis = [&](pf::TObject*, int i) { fired.push_back("click " + std::to_string(i)); };
  plot.OnDblClickXAxis = [&](pf::TObject*, int i) { fired.push_back("dbl " + std::to_string(i)); };
  TgPlotObject* axis = plot.Object(TgPlotKind::kXAxis, 1);
  // The flag lasts for one click: the first DoClickEvent reports a double click and clears it, so
  // the second reports a plain click.
  plot.SetDoubleClickFlag(true);
  plot.DoClickEvent(axis);
  plot.DoClickEvent(axis);
  // Toolbars fire no click, but the click still consumes the flag.
  plot.SetDoubleClickFlag(true);
  plot.DoClickEvent(plot.Object(TgPlotKind::kToolBar, 0));
  plot.DoClickEvent(axis);
  // The last entry is "click 1" and not "dbl 1" because the toolbar's click had already used up
  // the second flag.
  EXPECT_EQ(fired, (std::vector<std::string>{"dbl 1", "click 1", "click 1"}));
}

TEST_F(PlotComponentTest, FocusAndPopupEventsByKind) {
  TgPlotComponent plot(nullptr);
  plot.AddChannel();
  plot.AddChannel();
  plot.AddLimit();
  std::vector<std::string> fired;
  plot.OnGotFocusChannel = [&](pf::TObject*, int i) {
    fired.push_back("got " + std::to_string(i));
  };
  plot.OnLostFocusChannel = [&](pf::TObject*, int i) {
    fired.push_back("lost " + std::to_string(i));
  };
  plot.OnPopupMenuLimit = [&](pf::TObject*, int i, bool& cancel, int x, int y) {
    fired.push_back("popup " + std::to_string(i) + " " + std::to_string(x) + "," +
                    std::to_string(y));
    cancel = true;
  };
  TgPlotObject* channel = plot.Object(TgPlotKind::kChannel, 1);
  channel->SetUserSelected(true);
  // Disabling the selected channel also takes its focus away, which is where "lost 1" comes from.
  channel->SetEnabled(false);
  // The event receives the second coordinate pair, 30 and 40, and not the 1 and 2 given first.
  plot.Object(TgPlotKind::kLimit, 0)->DoMouseDown(pf::mbRight, {}, 1, 2, 30, 40, plot.PopupMenu());
  EXPECT_EQ(fired, (std::vector<std::string>{"got 1", "lost 1", "popup 0 30,40"}));
  // The handler set cancel, so no items are left in the popup menu.
  EXPECT_EQ(plot.PopupMenu()->Items()->Count(), 0);
}

TEST_F(PlotComponentTest, FreedObjectsLeaveNoMouseReference) {
  TgPlotComponent plot(nullptr);
  plot.AddChannel();
  plot.AddLegend();
  TgPlotObject* channel = plot.Object(TgPlotKind::kChannel, 0);
  TgPlotObject* legend = plot.Object(TgPlotKind::kLegend, 0);
  plot.SetMouseDownObject(channel);
  plot.SetMouseOverObject(channel);
  plot.SetLastClickedObject(legend);
  // Deleting the channel must clear both references that point to it and leave the one to the
  // legend alone, since a stale pointer would be used by the next mouse event.
  plot.DeleteChannel(0);
  EXPECT_EQ(plot.MouseDownObject(), nullptr);
  EXPECT_EQ(plot.MouseOverObject(), nullptr);
  EXPECT_EQ(plot.LastClickedObject(), legend);
}

// An axis that passes its input on, as axes with master input do.
class ForwardingAxis : public TestXAxis {
 public:
  using TestXAxis::TestXAxis;
  void MouseDown(const TgPlotMouseRecord& m) override {
    ++downs;
    // The cast is unchecked, so this class may only be created with a plot as its owner. Every
    // axis here forwards what it receives, so the plot has to stop forwarded input from being
    // forwarded again, or the calls would never end.
    static_cast<TgPlotComponent*>(Owner())->ForwardAxisMouseDown(this, m);
  }
  int downs = 0;
};

TEST_F(PlotComponentTest, AxisInputReachesTheOtherAxesOnce) {
  TgPlotComponent plot(nullptr);
  std::vector<ForwardingAxis*> axes;
  for (int i = 0; i < 3; ++i) {
    // The axes are built by hand instead of through AddXAxis so that the plot holds this counting
    // class, and Insert then puts each one into the plot.
    axes.push_back(new ForwardingAxis(&plot, plot.ObjectManager()->Hooks()));
    axes.back()->Insert();
  }
  plot.AddYAxis();
  // The press lands on the middle axis, which counts it and forwards it. The other two must each
  // count it once, although they try to forward it in turn.
  axes[1]->DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  EXPECT_EQ(axes[0]->downs, 1);
  EXPECT_EQ(axes[1]->downs, 1);
  EXPECT_EQ(axes[2]->downs, 1);
  axes[2]->DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  // A second press from another axis raises the count from 1 to 2, which shows that the guard
  // against repeated forwarding is released after each press.
  EXPECT_EQ(axes[0]->downs, 2);
}

// Stores a plot control as a form's only component.
std::string FormOf(TgPlotComponent& plot) { return pf::ComponentToText(&plot); }

TEST_F(PlotComponentTest, FormRoundTripKeepsEveryStoredKind) {
  TgPlotComponent plot(nullptr);
  plot.SetName("Plot1");
  plot.AddToolBar();
  plot.AddLegend();
  plot.AddTable();
  plot.AddXAxis();
  plot.AddYAxis();
  plot.AddChannel();
  plot.AddDataView();
  plot.AddDataCursor();
  plot.AddLimit();
  plot.AddLabel();
  plot.AddAnnotation();
  plot.SetDataViewZVert(3);
  plot.SetOuterMarginLeft(9);
  // Only the replacement is set. The copy later finds this entry under "Unknown", so the entry's
  // untouched original string has to survive storage as well.
  plot.TranslationManager()->CreateEntry()->SetReplacementString("Nichts");
  const std::string text = FormOf(plot);
  // Writing leaves the plot live.
  EXPECT_FALSE(plot.Updating());
  EXPECT_TRUE(plot.MasterManager()->LayoutManager()->Active());
  EXPECT_EQ(text.find("AnnotationManager"), std::string::npos);
  // The value 1 is also what a new plot starts with, so this property is written even at its
  // default.
  EXPECT_NE(text.find("DataViewZHorz = 1"), std::string::npos) << text;

  TgPlotComponent copy(nullptr);
  pf::TextToComponent(text, &copy);
  EXPECT_FALSE(copy.Updating());
  EXPECT_TRUE(copy.MasterManager()->LayoutManager()->Active());
  EXPECT_EQ(copy.DataViewZVert(), 3);
  EXPECT_EQ(copy.OuterMarginLeft(), 9);
  EXPECT_EQ(copy.Translate("Unknown"), "Nichts");
  EXPECT_EQ(copy.AnnotationCount(), 0);  // annotations are not stored in forms
  for (TgPlotKind kind :
       {TgPlotKind::kToolBar, TgPlotKind::kLegend, TgPlotKind::kTable, TgPlotKind::kXAxis,
        TgPlotKind::kYAxis, TgPlotKind::kChannel, TgPlotKind::kDataView, TgPlotKind::kDataCursor,
        TgPlotKind::kLimit, TgPlotKind::kLabel}) {
    // This is an ASSERT because the lines below fetch object 0 of the kind and dereference it.
    ASSERT_EQ(copy.MasterManager()->KindManager(kind)->Count(), 1);
    auto* a = dynamic_cast<TgPlotLayoutObject*>(plot.Object(kind, 0));
    auto* b = dynamic_cast<TgPlotLayoutObject*>(copy.Object(kind, 0));
    EXPECT_EQ(copy.Object(kind, 0)->Name(), plot.Object(kind, 0)->Name());
    // Kinds that are not layout objects have no level or orientation to compare, so only their
    // names are checked.
    if (a != nullptr) {
      EXPECT_EQ(b->ZOrder(), a->ZOrder()) << a->Name();
      EXPECT_EQ(b->Horizontal(), a->Horizontal()) << a->Name();
    }
  }
  // Writing the copy again must give identical text, which also covers stored properties that are
  // not compared one by one above.
  EXPECT_EQ(FormOf(copy), text);
}

TEST_F(PlotComponentTest, ImageListsAreStoredWhenTheyHoldImages) {
  TgPlotComponent plot(nullptr);
  plot.SetName("Plot1");
  EXPECT_EQ(FormOf(plot).find("ImageList"), std::string::npos);
  EXPECT_EQ(plot.ImageList(1)->Width(), 24);
  // Index 5 yields the same list as index 2.
  EXPECT_EQ(plot.ImageList(5), plot.ImageList(2));
  pf::TBitmap strip;
  strip.SetPixelFormat(pf::pf24bit);
  strip.SetSize(48, 24);
  // At an image width of 24 the 48 pixel strip holds two images. Column 30 falls in the second one
  // at 30 - 24 = 6, which is why the copy is read at image 1, position 6, 4.
  strip.Canvas()->SetPixel(30, 4, 0x123456);
  plot.ImageList(1)->AddMasked(&strip, 0x808000);
  const std::string text = FormOf(plot);
  EXPECT_EQ(text.find("ImageList0"), std::string::npos);
  EXPECT_NE(text.find("ImageList1 = {"), std::string::npos);
  TgPlotComponent copy(nullptr);
  pf::TextToComponent(text, &copy);
  EXPECT_EQ(copy.ImageList(1)->Count(), 2);
  EXPECT_EQ(copy.ImageList(1)->PixelOf(1, 6, 4), 0x123456u);
  EXPECT_EQ(FormOf(copy), text);

  // "IL01", then a width of 0.
  const std::string bad =
      "object Plot1: TgPlotComponent\n  ImageList2 = {\n    494C303100000000\n  }\nend\n";
  TgPlotComponent broken(nullptr);
  try {
    pf::TextToComponent(bad, &broken);
    // This line is reached only when reading raised nothing, so a silent success counts as a
    // failure.
    ADD_FAILURE() << "read a list of width 0";
  } catch (const pf::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Failed to read ImageList data from stream"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(PlotComponentTest, ToolBarLeavesTheTitlesLevel) {
  TgPlotComponent plot(nullptr);
  plot.AddLabel();
  plot.AddToolBar();
  auto* title = static_cast<TgPlotLayoutObject*>(plot.Object(TgPlotKind::kLabel, 0));
  auto* toolbar = static_cast<TgPlotLayoutObject*>(plot.Object(TgPlotKind::kToolBar, 0));
  // Layout is switched off before the title and the toolbar are both put on level 2 with the same
  // orientation, which sets up the clash.
  plot.LayoutOff();
  title->SetHorizontal(true);
  toolbar->SetHorizontal(true);
  title->SetZOrder(2);
  toolbar->SetZOrder(2);
  // The returned text is dropped because the call is made for its effect on the live plot: writing
  // moves the toolbar from level 2 to 3 and leaves the title on 2.
  FormOf(plot);
  EXPECT_EQ(toolbar->ZOrder(), 3);
  EXPECT_EQ(title->ZOrder(), 2);
}

}  // namespace
}  // namespace brindle
