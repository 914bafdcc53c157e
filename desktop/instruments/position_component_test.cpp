/*
 * Exercises the position component through a subclass that logs its events as strings, then checks
 * the scale functions against known ranges. Because all handlers write to one list, the tests can
 * compare the order of events as well as their presence. Take empties that list, so each check
 * covers only what happened since the previous one; a forgotten Take would let old events leak
 * into the next comparison.
 */
#include "desktop/instruments/position_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

// A position component that draws nothing and logs its events.
class TestPosition : public TgPositionComponent {
 public:
  KVX_FORMS_CLASS(TestPosition, TgPositionComponent)
  explicit TestPosition(pf::TComponent* owner) : TgPositionComponent(owner) {
    const auto log = [this](const char* name) {
      return pf::TNotifyEvent([this, name](pf::TObject*) { events.push_back(name); });
    };
    OnPositionChange = log("change");
    OnCurrentMaxChange = log("max");
    OnCurrentMinChange = log("min");
    OnPositionOverMax = log("over max");
    OnPositionUnderMin = log("under min");
    OnPositionChangeFinished = log("finished");
    OnPositionChangeUser = log("user");
    OnPositionOverLimit = TOnPositionLimit(
        [this](pf::TObject*, int i) { events.push_back("over limit " + std::to_string(i)); });
    OnPositionUnderLimit = TOnPositionLimit(
        [this](pf::TObject*, int i) { events.push_back("under limit " + std::to_string(i)); });
  }
  void PaintToCanvas(pf::TCanvas&) override {}
  // Logged among the events, which shows that it comes before "change" for program changes and is
  // held back during user changes.
  void PositionUpdated() override { events.push_back("updated"); }
  std::vector<std::string> Take() { return std::exchange(events, {}); }
  std::vector<std::string> events;
};

const pf::ClassInfo& TestPosition::StaticClass() {
  static const pf::ClassInfo& info = pf::ClassBuilder<TestPosition>("TestPosition").Build();
  return info;
}

using Events = std::vector<std::string>;

TEST(PositionComponentTest, ClampsPeaksAndEvents) {
  TestPosition p(nullptr);
  p.SetPosition(150);
  EXPECT_EQ(p.GetPosition(), 100);
  EXPECT_EQ(p.CurrentMax(), 100);
  // No "over max" here: the peak rises to 100 together with the position.
  EXPECT_EQ(p.Take(), (Events{"max", "updated", "change"}));
  p.SetPosition(100);  // the same: nothing
  EXPECT_TRUE(p.Take().empty());

  // Stops the peaks from following the position; setting them directly still works.
  p.SetMinMaxFixed(true);
  p.SetCurrentMax(50);  // clamped into the range; the position is above it now
  EXPECT_EQ(p.Take(), (Events{"max", "over max"}));
  p.SetPosition(60);
  EXPECT_EQ(p.CurrentMax(), 50);
  EXPECT_EQ(p.Take(), (Events{"over max", "updated", "change"}));
  p.SetCurrentMin(-20);
  // Clamped from -20 to 0, the value it already had.
  EXPECT_EQ(p.CurrentMin(), 0);
  p.Take();

  p.SetMinMaxFixed(false);
  // Each pair is the upper and then the lower limit. A position of 80 passes only the first upper
  // limit, while 5 is below both lower ones.
  p.Limits().push_back({70, 30});
  p.Limits().push_back({90, 10});
  p.SetUserChanging(true);
  p.SetPosition(80);
  // "max" is back because the peak, no longer fixed, goes from 50 to 80; "updated" waits for
  // PositionChangeFinished.
  EXPECT_EQ(p.Take(), (Events{"max", "over limit 0", "change", "user"}));
  p.SetUserChanging(false);
  p.PositionChangeFinished();
  EXPECT_EQ(p.Take(), (Events{"updated", "finished"}));
  p.PositionChangeFinished();  // nothing changed since
  EXPECT_TRUE(p.Take().empty());
  p.SetPosition(5);
  // No "min" event, as CurrentMin is still 0.
  EXPECT_EQ(p.Take(), (Events{"under limit 0", "under limit 1", "updated", "change"}));

  bool allow = false;
  p.PropertyChangeRequestHook =
      TPropertyChangeRequestHook([&](pf::TObject*, const std::string& name, bool& ok) {
        EXPECT_EQ(name, "Position");
        ok = allow;
      });
  // The hook sees allow as false, so the move is refused before anything is stored or logged.
  p.SetPosition(20);
  EXPECT_EQ(p.GetPosition(), 5);
  EXPECT_TRUE(p.Take().empty());
}

TEST(PositionComponentTest, RangeAndPercent) {
  TestPosition p(nullptr);
  p.SetPosition(80);
  p.Take();
  p.SetPositionMax(50);  // position and peak follow the new end
  EXPECT_EQ(p.GetPosition(), 50);
  EXPECT_EQ(p.CurrentMax(), 50);
  p.SetRange(10, 20);
  // The position was 50 and the peaks 0 and 50, so both ends of the new range pull something in.
  EXPECT_EQ(p.GetPosition(), 20);
  EXPECT_EQ(p.CurrentMin(), 10);
  struct Case {
    double value, percent;
  };
  for (const Case c : {Case{5, 0}, Case{10, 0}, Case{15, 0.5}, Case{20, 1}, Case{25, 1}})
    EXPECT_EQ(p.PositionToPercent(c.value), c.percent) << c.value;
  p.SetRange(30, 30);
  EXPECT_EQ(p.PositionToPercent(30), 0);
  p.SetRange(40, 35);  // reversed: stored as it is
  EXPECT_EQ(p.PositionMin(), 40);
  EXPECT_EQ(p.PositionMax(), 35);
}

TEST(PositionComponentTest, LoadingStoresWithoutClampsAndMaxTwoComesLast) {
  pf::RegisterClass(TestPosition::StaticClass());
  const char* kForm =
      "object TestPosition1: TestPosition\n"
      "  Position = 150\n"
      "  PositionMax = 20\n"
      "  PositionMin = 0\n"
      "  CurrentMax = 300\n"
      "  CurrentMin = -5\n"
      "  PositionMax_2 = 200\n"
      "end\n";
  TestPosition p(nullptr);
  pf::TextToComponent(kForm, &p);
  // Position 150 exceeds both the component's initial maximum of 100 and the 20 read next; it
  // survives because loading does not clamp.
  EXPECT_EQ(p.GetPosition(), 150);
  EXPECT_EQ(p.PositionMax(), 200);
  EXPECT_EQ(p.CurrentMax(), 300);
  EXPECT_EQ(p.CurrentMin(), -5);
  EXPECT_TRUE(p.Take().empty());
  const std::string written = pf::ComponentToText(&p);
  EXPECT_NE(written.find("PositionMax_2 = 200"), std::string::npos) << written;
}

TEST(AutoScaleTest, TickCountsAndRanges) {
  EXPECT_EQ(ChooseTickCount(5, 6, 100), 5);
  // With fewer than two ticks allowed, the result is max_ticks + 1.
  EXPECT_EQ(ChooseTickCount(5, 1, 100), 2);
  // Three steps of 0.1; the steps for 2, 3, 5 and 6 ticks (0.3, 0.15, 0.075 and 0.06) include
  // 0.075, but 4 is exactly the desired count.
  EXPECT_EQ(ChooseTickCount(4, 6, 0.3), 4);
  EXPECT_EQ(ChooseTickCount(5, 6, 0.0007), 7);  // 7e-4 / (c-1) is never round
  EXPECT_EQ(ChooseTickCount(3, 6, 10), 3);      // steps 10, 5, 2.5, 2: 3 ticks is nearest

  struct Case {
    double min, max;
    double new_min, new_max;
    int count;
  };
  // For -13 to 42, a length of 60 in steps of 20 reaches only 40, so 75 in steps of 25 is used.
  // Equal ends come back unchanged with 2 ticks.
  const Case kCases[] = {
      {0, 87, 0, 100, 5},
      {-13, 42, -25, 50, 4},
      {-87, -3, -100, 0, 5},
      {5, 5, 5, 5, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    const ScaleFit fit = AutoScaleMinMax(5, 6, c.min, c.max);
    EXPECT_DOUBLE_EQ(fit.min, c.new_min);
    EXPECT_DOUBLE_EQ(fit.max, c.new_max);
    EXPECT_EQ(fit.count, c.count);
  }
  // For 3 to 97, both 80 in steps of 20 and 75 in steps of 25 would end at 100, so the search goes
  // down to 60, from 20 to 80.
  const Case kInside[] = {
      {0, 87, 0, 80, 5},
      {3, 97, 20, 80, 4},
      {-13, 42, -10, 40, 6},
      {2, 2, 2, 2, 2},
  };
  for (const Case& c : kInside) {
    SCOPED_TRACE(testing::Message() << "inside " << c.min << " .. " << c.max);
    const ScaleFit fit = AutoScaleFixed(5, 6, c.min, c.max);
    EXPECT_DOUBLE_EQ(fit.min, c.new_min);
    EXPECT_DOUBLE_EQ(fit.max, c.new_max);
    EXPECT_EQ(fit.count, c.count);
    EXPECT_GE(fit.min, c.min);
    EXPECT_LE(fit.max, c.max);
  }
}

}  // namespace
}  // namespace brindle
