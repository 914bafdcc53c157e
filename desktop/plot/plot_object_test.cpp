// The object model's rules: names, the percent rule, keys, hooks, selection, the mouse
// entry points and buttons.
#include "desktop/plot/plot_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

// An owner that records what objects ask of it.
struct RecordingOwner : TgPlotObjectOwner {
  // Only the caption "Edit..." has a translation here, so a menu test can tell text that went
  // through the owner from text that did not. Everything else comes back unchanged.
  std::string Translate(const std::string& text) const override {
    return text == "Edit..." ? "Bearbeiten..." : text;
  }
  void DoGotFocus(TgPlotObject* o) override { log.push_back("got " + o->Name()); }
  void DoLostFocus(TgPlotObject* o) override { log.push_back("lost " + o->Name()); }
  // Logs the screen point, then overwrites cancel with cancel_popups. That starts true, so a right
  // press in these tests ends after the event, before a menu is filled or shown.
  void DoPopupMenu(TgPlotObject* o, bool& cancel, int32_t x, int32_t y) override {
    log.push_back("popup " + o->Name() + " " + std::to_string(x) + "," + std::to_string(y));
    cancel = cancel_popups;
  }
  bool cancel_popups = true;
  std::vector<std::string> log;
};

// Hooks that log their calls into one list.
TgPlotObjectHooks LoggingHooks(std::vector<std::string>& log) {
  // The links hold the log by reference, and objects report from their destructors too, so the log
  // must be declared before, and so outlive, every object wired to it.
  auto link = [&log](const char* what) {
    return [&log, what](pf::TObject* o) {
      log.push_back(std::string(what) + " " + static_cast<TgPlotObject*>(o)->Name());
    };
  };
  // Aggregate initialisation goes by position: this order must match the fields of
  // TgPlotObjectHooks (change, insert, remove, rename), or hooks would log under the wrong word.
  return {link("change"), link("insert"), link("remove"), link("rename")};
}

TEST(PlotObjectTest, ManagedObjectsNeedOwnerAndHooks) {
  RecordingOwner owner;
  std::vector<std::string> log;
  const TgPlotObjectHooks all = LoggingHooks(log);
  struct Case {
    const char* name;
    TgPlotObjectOwner* owner;
    TgPlotObjectHooks hooks;
    const char* message;
  };
  TgPlotObjectHooks no_change = all, no_insert = all, no_remove = all, no_rename = all;
  no_change.on_change = nullptr;
  no_insert.on_insert = nullptr;
  no_remove.on_remove = nullptr;
  no_rename.on_rename = nullptr;
  // Rows that lack several things at once fix the order of the checks: with neither owner nor
  // hooks the owner is reported, and with insert and remove both unset, insert is.
  const Case kCases[] = {
      {"no owner, no hooks", nullptr, {}, "Owner must be assigned"},
      {"no change", &owner, no_change, "OnChange event handler can not be null"},
      {"no insert, no remove", &owner,
       [&] {
         auto h = no_insert;
         h.on_remove = nullptr;
         return h;
       }(),
       "OnInsert event handler can not be null"},
      {"no remove", &owner, no_remove, "OnRemove event handler can not be null"},
      {"no rename", &owner, no_rename, "AOnRename event handler can not be null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      TgPlotLayoutObject object(c.owner, c.hooks);
      ADD_FAILURE() << "created";
    } catch (const pf::Exception& e) {
      // The text is compared in full, so rewording a constructor message, even its odd
      // "AOnRename", fails here.
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Plain objects and buttons take unset hooks.
  TgPlotObject plain(nullptr, {});
  TgPlotButton button(nullptr, {});
  EXPECT_TRUE(button.Enabled());
}

TEST(PlotObjectTest, DefaultsAndKeys) {
  TgPlotObject o(nullptr, {});
  EXPECT_TRUE(o.Visible());
  EXPECT_TRUE(o.Enabled());
  EXPECT_TRUE(o.PopupEnabled());
  EXPECT_EQ(o.Layer(), 100);
  // Zero padding makes string order equal numeric order: "000007" sorts before "000100", whereas a
  // bare "7" would sort after "100".
  EXPECT_EQ(o.LayerKey(), "000100");
  o.SetLayer(7);
  EXPECT_EQ(o.LayerKey(), "000007");

  RecordingOwner owner;
  std::vector<std::string> log;
  TgPlotLayoutObject l(&owner, LoggingHooks(log));
  EXPECT_EQ(l.StartPercent(), 0.0);
  EXPECT_EQ(l.StopPercent(), 100.0);
  struct Case {
    int z_order;
    double start;
    const char* z_key;
    const char* start_key;
  };
  // Halves round to the even neighbour: 12.5 gives "012" but 13.5 gives "014". Rounding halves up
  // would turn the first into "013". 94.6 is no tie and goes to "095".
  const Case kCases[] = {
      {12, 0, "012", "000"},   {0, 50, "000", "050"},     {2, 12.5, "002", "012"},
      {2, 13.5, "002", "014"}, {123, 94.6, "123", "095"},
  };
  for (const Case& c : kCases) {
    l.SetZOrder(c.z_order);
    l.SetPercents(c.start, 100);
    EXPECT_EQ(l.ZOrderKey(), c.z_key);
    EXPECT_EQ(l.StartPercentKey(), c.start_key) << c.start;
  }
}

TEST(PlotObjectTest, PercentRuleKeepsFivePercent) {
  struct Case {
    const char* name;
    double start0, stop0;  // before, set without the rule
    bool set_start;
    double value;
    double start, stop;  // after
  };
  // Comparisons with NaN are false, so a clamp that only asks "less than 0" would let it through.
  // The setters have to ask whether the value is at least 0.
  const double nan = std::nan("");
  // Start 87 against stop 90 leaves 3, so stop moves to 87 + 5 = 92. Start 98 against 100 would
  // need stop 103, past the end, so stop stays at 100 and start falls back to 95. The other end
  // mirrors this: stop 52 pulls start from 50 to 47, while stop 2 would need start -3 and becomes
  // 5 instead. Clamping comes first: 250 counts as 100 and then ends at 95, and a NaN stop counts
  // as 0 and ends at 5.
  const Case kCases[] = {
      {"start 98 against 100", 0, 100, true, 98, 95, 100},
      {"start 87 pushes stop", 0, 90, true, 87, 87, 92},
      {"start below 0", 20, 100, true, -3, 0, 100},
      {"start not a number", 20, 100, true, nan, 0, 100},
      {"start above 100", 0, 100, true, 250, 95, 100},
      {"stop 2 against 0", 0, 100, false, 2, 0, 5},
      {"stop pulls start", 50, 100, false, 52, 47, 52},
      {"stop above 100", 0, 50, false, 120, 0, 100},
      {"stop not a number", 0, 50, false, nan, 0, 5},
      {"far apart untouched", 10, 90, true, 40, 40, 90},
  };
  RecordingOwner owner;
  std::vector<std::string> log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TgPlotLayoutObject l(&owner, LoggingHooks(log));
    l.SetPercents(c.start0, c.stop0);
    log.clear();
    if (c.set_start) {
      l.SetStartPercent(c.value);
    } else {
      l.SetStopPercent(c.value);
    }
    // Exact comparison of doubles works because the expected values are whole numbers, which a
    // double holds without rounding.
    EXPECT_EQ(l.StartPercent(), c.start);
    EXPECT_EQ(l.StopPercent(), c.stop);
  }
}

TEST(PlotObjectTest, SettersNotifyOnlyOnChange) {
  RecordingOwner owner;
  std::vector<std::string> log;
  TgPlotLayoutObject l(&owner, LoggingHooks(log));
  // The layout hook is not one of the four constructor hooks, so it has to be wired separately,
  // after construction.
  l.OnLayoutChange = [&](pf::TObject*) { log.push_back("layout"); };
  log.clear();

  l.SetName("Axis");
  EXPECT_EQ(log, (std::vector<std::string>{"rename Axis", "change Axis"}));
  // The first rename replaces an empty name, so the previous name is empty. Listeners to the
  // rename rely on PreviousName to find stored references to the old name.
  EXPECT_EQ(l.PreviousName(), "");
  log.clear();
  l.SetName("Axis");  // the same name: nothing
  // These three values equal the defaults (visible, ring 0, start 0), so no setter may report
  // anything.
  l.SetVisible(true);
  l.SetZOrder(0);
  l.SetStartPercent(0);
  EXPECT_TRUE(log.empty());

  l.SetName("Bottom");
  EXPECT_EQ(l.PreviousName(), "Axis");
  log.clear();
  l.SetZOrder(3);
  l.SetHorizontal(true);
  l.SetVisible(false);
  l.SetFarSide(true);
  // Ring and orientation affect the layout, so each gives a layout entry followed by a change.
  // Visible and FarSide give a change alone: six entries from four setters.
  EXPECT_EQ(log, (std::vector<std::string>{"layout", "change Bottom", "layout", "change Bottom",
                                           "change Bottom", "change Bottom"}));
  log.clear();
  l.Insert();
  // Insert calls the layout hook directly instead of DoLayoutChange, so no change entry follows.
  EXPECT_EQ(log, (std::vector<std::string>{"insert Bottom", "layout"}));
}

TEST(PlotObjectTest, DestructionReportsRemovalThenLayout) {
  RecordingOwner owner;
  std::vector<std::string> log;
  {
    TgPlotLayoutObject l(&owner, LoggingHooks(log));
    l.SetName("Legend");
    l.OnLayoutChange = [&](pf::TObject* o) {
      log.push_back("layout " + static_cast<TgPlotObject*>(o)->Name());
    };
    log.clear();
  }
  // The removal appears once although two destructors can report it: the layout object's runs
  // first, and the base then skips its own report. The name is still readable in all three calls
  // because it lives in the base.
  EXPECT_EQ(log, (std::vector<std::string>{"remove Legend", "layout Legend", "change Legend"}));
}

TEST(PlotObjectTest, SelectionAndDisabling) {
  RecordingOwner owner;
  std::vector<std::string> log;
  TgPlotLayoutObject l(&owner, LoggingHooks(log));
  l.SetName("Cursor");
  l.OnSelected = [&](pf::TObject*) { log.push_back("selected"); };
  l.OnRepaintNow = [&](pf::TObject*) { log.push_back("repaint"); };
  log.clear();

  l.SetUserSelected(true);
  l.SetUserSelected(true);
  // The second call changes nothing, so each entry appears once. The repaint comes before the
  // selection is announced.
  EXPECT_EQ(log, (std::vector<std::string>{"repaint", "selected"}));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"got Cursor"}));

  log.clear();
  owner.log.clear();
  l.DoMouseDown(pf::mbLeft, {}, 5, 5, 105, 105, nullptr);
  EXPECT_TRUE(l.MouseIsDown());
  l.SetEnabled(false);
  EXPECT_FALSE(l.UserSelected());
  EXPECT_FALSE(l.MouseIsDown());
  // The repaint comes from the deselection inside SetEnabled and precedes the change report.
  // OnSelected stays silent, since it fires for selecting only.
  EXPECT_EQ(log, (std::vector<std::string>{"repaint", "change Cursor"}));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"lost Cursor"}));

  // A disabled object ignores presses.
  l.DoMouseDown(pf::mbLeft, {}, 5, 5, 105, 105, nullptr);
  EXPECT_FALSE(l.MouseIsDown());
}

// Records the handler calls of the mouse entry points.
class MouseLog : public TgPlotLayoutObject {
 public:
  using TgPlotLayoutObject::TgPlotLayoutObject;
  void MouseHover(const TgPlotMouseRecord& m, TgPlotHintRecord& hint) override {
    Log("hover", m);
    hint.text = "hint";
  }
  void MouseDown(const TgPlotMouseRecord& m) override { Log("down", m); }
  void MouseMoveDown(const TgPlotMouseRecord& m) override { Log("drag", m); }
  void MouseUp(const TgPlotMouseRecord& m) override { Log("up", m); }
  // Logs instead of touching the menu, so a "build" entry would reveal that a cancelled or
  // disabled popup still got as far as filling it.
  void BuildPopupMenu(pf::TPopupMenu* menu) override { calls.push_back("build"); }
  // Writes the client point, then the oriented one, then " dbl" for a double click, as in "drag
  // 6,7 7,6 dbl".
  void Log(const char* what, const TgPlotMouseRecord& m) {
    calls.push_back(std::string(what) + " " + std::to_string(m.x) + "," + std::to_string(m.y) +
                    " " + std::to_string(m.oriented_x) + "," + std::to_string(m.oriented_y) +
                    (m.double_click ? " dbl" : ""));
  }
  std::vector<std::string> calls;
};

TEST(PlotObjectTest, MouseEntryPointsRouteAndOrient) {
  RecordingOwner owner;
  std::vector<std::string> log;
  MouseLog m(&owner, LoggingHooks(log));
  m.SetName("View");
  TgPlotHintRecord hint;
  m.DoMouseMove(hint, {}, 3, 4, 0, 0, false);
  EXPECT_EQ(hint.text, "hint");
  m.SetXYAxesReverse(true);
  m.DoMouseDown(pf::mbLeft, {}, 3, 4, 0, 0, nullptr);
  m.DoMouseMove(hint, {}, 6, 7, 0, 0, true);
  m.DoMouseUp(pf::mbLeft, {}, 6, 7, 0, 0, true);
  m.DoMouseMove(hint, {}, 1, 2, 0, 0, false);
  m.DoMouseDown(pf::mbMiddle, {}, 3, 4, 0, 0, nullptr);
  // Six calls give five entries, because a middle press reaches no handler. The same move call is
  // a hover before the press, a drag during it and a hover again after the release. The first
  // hover shows equal points since the axes were exchanged only afterwards.
  EXPECT_EQ(m.calls, (std::vector<std::string>{"hover 3,4 3,4", "down 3,4 4,3", "drag 6,7 7,6 dbl",
                                               "up 6,7 7,6 dbl", "hover 1,2 2,1"}));

  // Right presses: the popup event runs first and may cancel; a disabled popup is silent.
  m.calls.clear();
  pf::TPopupMenu menu(nullptr);
  m.DoMouseDown(pf::mbRight, {}, 3, 4, 300, 400, &menu);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"popup View 300,400"}));
  m.SetPopupEnabled(false);
  m.DoMouseDown(pf::mbRight, {}, 3, 4, 300, 400, &menu);
  // With PopupEnabled off even the owner's event is skipped, so its log still holds only the first
  // press.
  EXPECT_EQ(owner.log.size(), 1u);
  EXPECT_TRUE(m.calls.empty());
  EXPECT_FALSE(m.MouseIsDown());
}

TEST(PlotObjectTest, PopupMenuEditItem) {
  RecordingOwner owner;
  std::vector<std::string> log;
  TgPlotLayoutObject l(&owner, LoggingHooks(log));
  pf::TPopupMenu menu(nullptr);
  // BuildPopupMenu frees this item along with the rest of the menu, so the pointer must not be
  // used after that call.
  auto* stale = new pf::TMenuItem(&menu);
  stale->SetCaption("Old");
  menu.Items()->Add(stale);

  TgPlotObject* edited = nullptr;
  l.OnEdit = [&](pf::TObject* o) { edited = static_cast<TgPlotObject*>(o); };
  l.BuildPopupMenu(&menu);
  l.AddEditMenuItem(&menu);  // UserCanEdit is off
  EXPECT_EQ(menu.Items()->Count(), 0);
  l.SetUserCanEdit(true);
  l.AddEditMenuItem(&menu);
  ASSERT_EQ(menu.Items()->Count(), 1);
  EXPECT_EQ(menu.Items()->Items(0)->Caption(), "Bearbeiten...");
  menu.Items()->Items(0)->Click();
  // The edit hook receives the plot object itself, not the menu item that was clicked.
  EXPECT_EQ(edited, &l);
}

TEST(PlotObjectTest, HitTestAndMouseTarget) {
  RecordingOwner owner;
  std::vector<std::string> log;
  TgPlotLayoutObject l(&owner, LoggingHooks(log));
  // The sides run bottom, left, top, right, unlike the left, top, right, bottom of a button's
  // rectangle. The name comments guard against swapping them.
  l.SetDrawRect({/*bottom=*/40, /*left=*/10, /*top=*/20, /*right=*/30});
  EXPECT_EQ(l.Width(), 20);
  EXPECT_EQ(l.Height(), 20);
  struct Case {
    int x, y;
    bool hit;
  };
  // The rectangle takes x from 10 to 29 and y from 20 to 39. The misses lie one pixel outside each
  // side, with x = 30 and y = 40 being the excluded right column and bottom row.
  const Case kCases[] = {{10, 20, true},  {29, 39, true}, {30, 25, false},
                         {15, 40, false}, {9, 25, false}, {15, 19, false}};
  for (const Case& c : kCases) {
    TgPlotMouseRecord m;
    m.x = c.x;
    m.y = c.y;
    EXPECT_EQ(l.HitTest(m), c.hit) << c.x << "," << c.y;
  }
  // No mouse target is stored yet, so the default cursor is the answer. The next call stores the
  // object itself, which is not a different target to ask either.
  EXPECT_EQ(l.GetMouseCursor({0, 0}), pf::crDefault);
  EXPECT_EQ(l.GetMouseTarget(1, 1), &l);
}

TEST(PlotObjectTest, ButtonRepeatsAndClicksOnRelease) {
  TgPlotButton b(nullptr, {});
  b.SetButtonRect(pf::Rect(0, 0, 10, 10));
  int clicks = 0, invalidates = 0, group_clicks = 0;
  b.OnClick = [&](pf::TObject*) { ++clicks; };
  b.OnInvalidate = [&](pf::TObject*) { ++invalidates; };
  b.OnGroupClick = [&](pf::TObject*) { ++group_clicks; };

  // A plain press and release inside: one click.
  b.DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  EXPECT_EQ(b.RepeatTimer(), nullptr);
  b.DoMouseUp(pf::mbLeft, {}, 5, 5, 0, 0, false);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(invalidates, 2);
  // A release without a press does nothing.
  b.DoMouseUp(pf::mbLeft, {}, 5, 5, 0, 0, false);
  EXPECT_EQ(clicks, 1);

  // Auto repeat: 500 ms to the first tick, 50 ms after; released outside, no last click.
  b.SetAutoRepeat(true);
  b.SetGroupIndex(2);
  b.DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  ASSERT_NE(b.RepeatTimer(), nullptr);
  EXPECT_EQ(b.RepeatTimer()->Interval(), 500u);
  EXPECT_TRUE(b.RepeatTimer()->Enabled());
  // Calling the tick directly spares the test from waiting for real time. The first tick clicks as
  // well as shortening the interval, so two ticks raise the count from 1 to 3.
  b.RepeatTick();
  EXPECT_EQ(b.RepeatTimer()->Interval(), 50u);
  b.RepeatTick();
  EXPECT_EQ(clicks, 3);
  b.DoMouseUp(pf::mbLeft, {}, 15, 5, 0, 0, false);
  EXPECT_EQ(b.RepeatTimer(), nullptr);
  EXPECT_EQ(clicks, 3);
  // Neither the repeat ticks nor a release outside the button reaches the group hook, although the
  // button belongs to group 2.
  EXPECT_EQ(group_clicks, 0);

  // Inside, in a group: the group hears first, then the click.
  b.DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  // (9, 9) is the last pixel inside, as column and row 10 are excluded. No tick ran during this
  // press, so the fourth click comes from the release alone.
  b.DoMouseUp(pf::mbLeft, {}, 9, 9, 0, 0, false);
  EXPECT_EQ(group_clicks, 1);
  EXPECT_EQ(clicks, 4);

  // Disabling stops a repeat.
  b.DoMouseDown(pf::mbLeft, {}, 5, 5, 0, 0, nullptr);
  b.SetEnabled(false);
  EXPECT_EQ(b.RepeatTimer(), nullptr);

  std::vector<std::string> down_log;
  b.OnDownChange = [&](pf::TObject*) { down_log.push_back("down"); };
  b.SetDown(true);
  b.SetDown(true);
  // Down was false even after the press cut short by disabling, so the first call is a change and
  // the repeated one is not.
  EXPECT_EQ(down_log.size(), 1u);
}

}  // namespace
}  // namespace brindle
