/*
 * Exercises the plot's point lists of all four storage styles, mostly through the shared base
 * interface and by exact figures. The helpers build a list, feed it points whose X equals Y, and
 * read it back by logical index, where 0 is the oldest point still held, wherever a wrapped ring
 * keeps it in storage. Expected values therefore double as the contract: capacities, error texts
 * and rounding are compared literally. The last tests check that the bulk walk and the statistics
 * agree with the indexed reads.
 */
#include "desktop/plot/point_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

using List = std::unique_ptr<TgPlotDataCustomList>;

// Used where a rule holds for every storage style; tests that depend on a stored X or on flags
// pick their styles explicitly.
const TgPlotDataStyle kAllStyles[] = {gpdsStandard, gpdsCompact, gpdsCompactInterval,
                                      gpdsFullFeature};

List Make(TgPlotDataStyle style) { return List(CreatePlotDataList(style)); }

// Y of every point, oldest first, through the per-index operations.
std::vector<double> Ys(const TgPlotDataCustomList& list) {
  // Uses GetY rather than the run walk, so a failure here points at index mapping and not at
  // ForEachPoint.
  std::vector<double> ys;
  for (int32_t i = 0; i < list.Count(); ++i) ys.push_back(list.GetY(i));
  return ys;
}

// The ring size is set before feeding, so with n > ring the list has already wrapped. Fed(style,
// 5, 7) holds 3 4 5 6 7, and X == Y lets one expected vector serve both coordinates.
List Fed(TgPlotDataStyle style, int ring, int n) {
  List list = Make(style);
  if (ring > 0) list->SetRingBufferSize(ring);
  for (int k = 1; k <= n; ++k) list->AddXY(k, k);
  return list;
}

// Turning the exception into text lets a table compare messages, and a call that fails to throw
// shows up as an ordinary mismatch against "(no exception)". Exceptions of other types pass
// through and fail the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const pf::Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(PointListsTest, KindsAndTheirFigures) {
  struct Case {
    TgPlotDataStyle style;
    int32_t point_size, max_points;
  };
  // Each maximum is the largest count whose bytes still fit in a signed 32-bit integer, 2147483647
  // / point_size rounded down. For the 136-byte kind that is 15790320, or 2147483520 bytes; one
  // more point would overflow.
  const Case kCases[] = {{gpdsCompactInterval, 4, 536870911},
                         {gpdsCompact, 8, 268435455},
                         {gpdsStandard, 24, 89478485},
                         {gpdsFullFeature, 136, 15790320}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.point_size);
    List list = Make(c.style);
    EXPECT_EQ(list->Style(), c.style);
    EXPECT_EQ(list->DataPointSize(), c.point_size);
    EXPECT_EQ(list->MaxDataPoints(), c.max_points);
    EXPECT_EQ(list->Capacity(), 0);
    EXPECT_TRUE(list->Defaults().BarVisible);
    list->SetCapacity(10);
    // Memory follows capacity, not count: the list is still empty here, yet ten 24-byte points
    // already report 240.
    EXPECT_EQ(list->GetMemorySize(), 10 * c.point_size);
    // One point past the limit has to be refused with exactly this text.
    EXPECT_EQ(Message([&] { list->SetCapacity(c.max_points + 1); }), "Exceed Maximum List Size");
  }
}

TEST(PointListsTest, GrowthSteps) {
  List list = Make(gpdsCompact);
  std::vector<int32_t> capacities;
  for (int k = 0; k < 96; ++k) {
    list->AddXY(k, k);
    // Records a capacity only when it changes, so the vector holds the growth steps and not 96
    // entries.
    if (capacities.empty() || capacities.back() != list->Capacity())
      capacities.push_back(list->Capacity());
  }
  // The steps are +4 up to 12, then +16 up to 76, then a quarter of the current capacity rounded
  // down: 76 + 19 = 95 and 95 + 23 = 118. The 96th point is the one that forces the last step,
  // hence the loop bound.
  const std::vector<int32_t> want = {4, 8, 12, 28, 44, 60, 76, 95, 118};
  EXPECT_EQ(capacities, want);
  list->Clear();  // outside ring mode the storage goes
  EXPECT_EQ(list->Capacity(), 0);
}

TEST(PointListsTest, RingKeepsNewestAndReturnsLogicalIndex) {
  for (TgPlotDataStyle style : kAllStyles) {
    SCOPED_TRACE(style);
    List list = Make(style);
    list->SetRingBufferSize(3);
    std::vector<int32_t> returned;
    // AddXY returns the logical index of the new point. Once three points are held the newest is
    // always last, so the result stays at 2 while older points drop out.
    for (int k = 1; k <= 5; ++k) returned.push_back(list->AddXY(k, k));
    EXPECT_EQ(returned, (std::vector<int32_t>{0, 1, 2, 2, 2}));
    EXPECT_EQ(list->Count(), 3);
    // The fourth and fifth points overwrote slots 0 and 1, leaving storage as 4 5 3, so the oldest
    // point sits in slot 2.
    EXPECT_EQ(list->RingStart(), 2);
    EXPECT_EQ(list->GetRingBufferSize(), 3);
    EXPECT_EQ(Ys(*list), (std::vector<double>{3, 4, 5}));
    // The interval kind computes X from a start and a step instead of storing it, so it is left
    // out of this check.
    if (style != gpdsCompactInterval) {
      EXPECT_EQ(list->GetX(0), 3);
    }
    list->Clear();  // a ring keeps its size
    EXPECT_EQ(list->Capacity(), 3);
    EXPECT_EQ(list->RingStart(), 0);
  }
}

// Changing the ring size must unroll a wrapped ring first; copying storage as it lies would put 4
// 5 before 3. Adding points afterwards shows that the next write position was also set correctly.
TEST(PointListsTest, RingResizeKeepsTheNewestInOrder) {
  struct Case {
    const char* name;
    int ring, fed, new_size, then_add;
    std::vector<double> ys;
  };
  // Columns are ring size, points fed, new size and points added afterwards. Added values start at
  // 6 whatever was fed, so the fourth-from-last behaviour to expect for a ring of 4 holding 1 2 is
  // 1 2 6 7 8 9, with nothing dropped once ring mode is off.
  const Case kCases[] = {
      {"plain list to ring 2", 0, 5, 2, 0, {4, 5}},
      {"wrapped ring shrinks", 3, 5, 2, 0, {4, 5}},
      {"wrapped ring shrinks then wraps", 3, 5, 2, 1, {5, 6}},
      {"wrapped ring grows", 3, 5, 5, 3, {4, 5, 6, 7, 8}},
      {"wrapped ring leaves ring mode", 3, 5, 0, 2, {3, 4, 5, 6, 7}},
      {"unwrapped ring leaves ring mode", 4, 2, 0, 4, {1, 2, 6, 7, 8, 9}},
      {"same size changes nothing", 3, 5, 3, 1, {4, 5, 6}},
  };
  for (const Case& c : kCases) {
    // Only kinds that store X in full are used, since X is compared as well as Y.
    for (TgPlotDataStyle style : {gpdsStandard, gpdsFullFeature}) {
      SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(style));
      List list = Fed(style, c.ring, c.fed);
      list->SetRingBufferSize(c.new_size);
      for (int k = 0; k < c.then_add; ++k) list->AddXY(6 + k, 6 + k);
      EXPECT_EQ(Ys(*list), c.ys);
      for (int32_t i = 0; i < list->Count(); ++i) EXPECT_EQ(list->GetX(i), c.ys[i]);
      EXPECT_EQ(list->GetRingBufferSize(), c.new_size > 0 ? c.new_size : 0);
    }
  }
}

TEST(PointListsTest, CapacityAndDeleteOnAWrappedRingWorkInLogicalOrder) {
  List list = Fed(gpdsStandard, 5, 7);  // 3 4 5 6 7, wrapped
  list->DeleteOldest(2);
  EXPECT_EQ(Ys(*list), (std::vector<double>{5, 6, 7}));
  list = Fed(gpdsStandard, 5, 7);
  // Shrinking by capacity drops the newest points, the opposite of SetRingBufferSize, which drops
  // the oldest.
  list->SetCapacity(2);  // keeps the oldest
  EXPECT_EQ(Ys(*list), (std::vector<double>{3, 4}));
  list = Fed(gpdsCompact, 0, 5);
  list->SetCapacity(3);
  EXPECT_EQ(Ys(*list), (std::vector<double>{1, 2, 3}));
}

TEST(PointListsTest, Failures) {
  List standard = Fed(gpdsStandard, 0, 3);
  List full = Fed(gpdsFullFeature, 0, 3);
  List interval = Fed(gpdsCompactInterval, 0, 3);
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  // The texts are matched letter for letter, including the full kind's different capitals. The
  // standard and full kinds refuse to delete every point, while the interval kind refuses only
  // more than it holds. The lambdas capture the lists by reference, so the lists must outlive the
  // table.
  const Case kCases[] = {
      {"GetX at Count", [&] { standard->GetX(3); }, "Index out of Bounds"},
      {"GetY below 0", [&] { full->GetY(-1); }, "Index out of Bounds"},
      {"interval GetX at Count", [&] { interval->GetX(3); }, "Index out of Bounds"},
      {"base flag getter", [&] { interval->GetNull(5); }, "Index out of Bounds"},
      {"delete all", [&] { standard->DeleteOldest(3); }, "Delete size out of Range"},
      {"delete negative", [&] { standard->DeleteOldest(-1); }, "Delete size out of Range"},
      {"full delete all", [&] { full->DeleteOldest(3); }, "Delete Size Out Of Range"},
      {"interval delete beyond", [&] { interval->DeleteOldest(4); }, "Delete size out of Range"},
      {"interval SetX", [&] { interval->SetX(0, 1); },
       "Data Style does not support setting X-Value"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Message(c.call), c.message) << c.name;
  // Succeeds only if the refused DeleteOldest(4) above left all three points in place.
  interval->DeleteOldest(3);  // the interval kind may empty itself
  EXPECT_EQ(interval->Count(), 0);
}

TEST(PointListsTest, IntervalKindDerivesX) {
  TgPlotDataIntervalList list;
  list.AddXY(10, 1);
  EXPECT_EQ(list.GetX(0), 10);  // one point: its own X
  list.AddXY(12, 2);
  // The step was fixed by the first two points, 12 - 10 = 2, so the 100 given here is ignored and
  // index 2 reads 10 + 2 * 2 = 14.
  list.AddXY(100, 3);
  EXPECT_EQ(list.GetX(1), 12);
  EXPECT_EQ(list.GetX(2), 14);
  // Clear must forget the start and the step too: the next two points set -5 and 0.5, and index 2
  // then reads -5 + 2 * 0.5 = -4 although 0 was passed.
  list.Clear();
  list.AddXY(-5, 0);
  list.AddXY(-4.5, 0);
  list.AddXY(0, 0);
  EXPECT_EQ(list.StartX(), -5);
  EXPECT_EQ(list.IntervalX(), 0.5);
  EXPECT_EQ(list.GetX(2), -4);
}

TEST(PointListsTest, CompactKindsHoldSingles) {
  for (TgPlotDataStyle style : {gpdsCompact, gpdsCompactInterval}) {
    List list = Make(style);
    list->AddXY(0.1, 0.1);
    // This is 0.1 rounded to a 32-bit float and widened back to double; a list storing doubles
    // would return 0.1 and fail.
    EXPECT_EQ(list->GetY(0), 0.100000001490116119384765625);
    // These kinds have nowhere to keep the flags, so the setters are accepted and do nothing.
    list->SetNull(0, true);
    list->SetEmpty(0, true);
    const TgPlotDataCustomList::Point p = list->GetPoint(0);
    EXPECT_FALSE(p.Null || p.Empty || list->GetNull(0) || list->GetEmpty(0));
  }
  TgPlotDataCompactList compact;
  compact.AddXY(0.1, 2);
  EXPECT_EQ(compact.GetX(0), 0.100000001490116119384765625);
}

TEST(PointListsTest, PerPointFlagsAndAttributes) {
  TgPlotDataNullList standard;
  standard.Defaults().MarkersVisible = true;
  standard.Defaults().MarkersStyle = gpmsCharacter;
  standard.AddXY(1, 2);
  // Marker visibility and style are copied into the point when it is added, so this change reaches
  // only the next point.
  standard.Defaults().MarkersVisible = false;
  standard.AddXY(3, 4);
  EXPECT_TRUE(standard.GetMarkersVisible(0));
  EXPECT_EQ(standard.GetMarkersStyle(0), gpmsCharacter);
  EXPECT_FALSE(standard.GetMarkersVisible(1));
  standard.SetNull(1, true);
  standard.SetMarkersStyle(1, gpmsTriangleRight);
  EXPECT_TRUE(standard.GetNull(1));
  EXPECT_FALSE(standard.GetEmpty(1));
  EXPECT_EQ(standard.GetMarkersStyle(1), gpmsTriangleRight);
  standard.SetNull(1, false);
  standard.SetEmpty(1, true);
  const TgPlotDataCustomList::Point p = standard.GetPoint(1);
  EXPECT_EQ(p.X, 3);
  EXPECT_EQ(p.Y, 4);
  EXPECT_TRUE(p.Empty);
  EXPECT_FALSE(p.Null);
  // The standard kind keeps few attributes per point; the others are answered from the list.
  EXPECT_EQ(standard.GetAttributes(0).Color, 0);  // list-wide attribute
  standard.SetBarWidth(0, 3);                     // not kept per point
  EXPECT_EQ(standard.GetBarWidth(0), 0.0);

  TgPlotDataFullList full;
  full.Defaults().Color = 255;
  full.Defaults().MarkersCharacter = 'x';
  full.Defaults().BarWidth = 5.0;
  full.AddXY(1, 2);
  full.Defaults().Color = 7;  // later default changes leave the point alone
  EXPECT_EQ(full.GetAttributes(0).Color, 255);
  EXPECT_EQ(full.GetAttributes(0).BarWidth, 5.0);
  // The marker character is the exception to copying defaults: 'x' was set above, yet a new point
  // starts with 0 until SetMarkersCharacter is called.
  EXPECT_EQ(full.GetAttributes(0).MarkersCharacter, 0);
  full.SetBarBrushStyle(0, pf::bsCross);
  full.SetMarkersCharacter(0, '*');
  EXPECT_EQ(full.GetBarBrushStyle(0), pf::bsCross);
  EXPECT_EQ(full.GetMarkersCharacter(0), '*');
  EXPECT_EQ(full.GetColor(0), 255);
  EXPECT_EQ(Message([&] { full.GetColor(1); }), "Index out of Bounds");
  EXPECT_EQ(full.GetHigh(0), 0.0);
  full.SetHigh(0, 9);
  full.SetClose(0, 8);
  EXPECT_EQ(full.GetHigh(0), 9);
  EXPECT_EQ(full.GetClose(0), 8);

  TgPlotDataCompactList compact;
  compact.AddXY(0, 0);
  compact.SetHigh(0, 9);
  // A setter for a value the kind does not hold is silently ignored, and the getter gives 0.
  EXPECT_EQ(compact.GetHigh(0), 0.0);
}

// The run walk must see exactly what the per-index operations see, across the seam of a
// wrapped ring and for any clamped sub-range.
TEST(PointListsTest, RunWalkMatchesIndexedReads) {
  // Both ends are inclusive. The pairs cover the whole ring, inner parts, ends outside the list, a
  // reversed pair that must visit nothing, and the last point alone.
  const std::pair<int32_t, int32_t> kRanges[] = {{0, 6},    {1, 3}, {2, 5}, {5, 6},
                                                 {-5, 100}, {4, 2}, {6, 6}};
  for (TgPlotDataStyle style : kAllStyles) {
    for (int ring : {0, 7}) {
      List list = Make(style);
      list->SetRingBufferSize(ring);
      for (int k = 0; k < 20; ++k) {
        list->AddXY(k * 0.5, k * k);
        // Count() - 1 is always the newest point, even when the ring has just dropped its oldest.
        // The ring of 7 ends with k = 13 to 19, so its null points, 15 and 18, sit at logical
        // indexes 2 and 5.
        if (k % 3 == 0) list->SetNull(list->Count() - 1, true);
      }
      for (const auto& range : kRanges) {
        // Named copies: clang before 16 cannot capture structured bindings in lambdas.
        const int32_t from = range.first, to = range.second;
        SCOPED_TRACE(std::to_string(style) + " ring " + std::to_string(ring) + " range " +
                     std::to_string(from) + ".." + std::to_string(to));
        std::vector<int32_t> seen;
        // Dispatch hands the lambda the concrete kind, so this one generic body is compiled for
        // each storage layout.
        list->Dispatch([&](const auto& kind) {
          kind.ForEachPoint(from, to, [&](int32_t i, double x, double y, bool null, bool empty) {
            const TgPlotDataCustomList::Point p = list->GetPoint(i);
            EXPECT_EQ(x, p.X);
            EXPECT_EQ(y, p.Y);
            EXPECT_EQ(null, p.Null);
            EXPECT_EQ(empty, p.Empty);
            seen.push_back(i);
          });
        });
        std::vector<int32_t> want;
        for (int32_t i = std::max(from, 0); i <= std::min(to, list->Count() - 1); ++i)
          want.push_back(i);
        // Comparing the visited indexes catches skipped, repeated or misordered points, which the
        // value checks inside the walk would miss.
        EXPECT_EQ(seen, want);
      }
    }
  }
}

TEST(PointListsTest, Statistics) {
  TgPlotDataStatistics s;
  s.Add(1, 5);
  s.Add(3, 1);
  EXPECT_EQ(s.Count, 2);
  EXPECT_EQ(s.XMin, 1);
  EXPECT_EQ(s.XMax, 3);
  EXPECT_EQ(s.XMean, 2);
  EXPECT_EQ(s.YMin, 1);
  EXPECT_EQ(s.YMax, 5);
  EXPECT_EQ(s.YMean, 3);

  // A double sum would stop at 2^53 here; the extended sum keeps both ones.
  s.Reset();
  // At 2^53 a double can no longer represent adding 1, so this needs a long double wider than
  // double. The two means, about ...331.33 and ...330.67, also round to different doubles, which
  // makes the EXPECT_NE meaningful.
  const double big = 9007199254740992.0;
  for (double x : {big, 1.0, 1.0}) s.Add(x, 0);
  EXPECT_EQ(s.XMean, static_cast<double>((static_cast<long double>(big) + 2) / 3));
  EXPECT_NE(s.XMean, big / 3);

  TgPlotDataNullList list;
  list.SetRingBufferSize(4);
  for (int k = 1; k <= 6; ++k) list.AddXY(k, 10 * k);  // keeps 3 4 5 6
  // Flags the logical ends of the ring, 3 and 6, leaving 4 and 5: the Y mean is (40 + 50) / 2 =
  // 45.
  list.SetNull(0, true);
  list.SetEmpty(3, true);
  const TgPlotDataStatistics r = RecalcStatistics(list);
  EXPECT_EQ(r.Count, 2);
  EXPECT_EQ(r.XMin, 4);
  EXPECT_EQ(r.XMax, 5);
  EXPECT_EQ(r.YMean, 45);
  const TgPlotDataStatistics none = RecalcStatistics(TgPlotDataCompactList());
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.XMean, 0);
  // With no points the minimum keeps its starting value, which any ordinary first point would
  // lower, and the mean is 0 instead of a division by zero.
  EXPECT_EQ(none.XMin, 1e300);
}

}  // namespace
}  // namespace brindle
