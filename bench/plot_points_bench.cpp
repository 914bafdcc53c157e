// Appending to and walking the plot's point lists, per kind (argument 0: standard,
// 1: compact, 2: compact interval, 3: full feature). The walks read a wrapped ring of a
// million points: once through the concrete kind in two runs, as drawing does, and once
// through the virtual per-index GetPoint for comparison. items/s = points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "desktop/plot/point_lists.h"

namespace {

using brindle::TgPlotDataCustomList;
using brindle::TgPlotDataStyle;

constexpr int32_t kPoints = 1000000;

std::unique_ptr<TgPlotDataCustomList> Make(const benchmark::State& state) {
  return std::unique_ptr<TgPlotDataCustomList>(
      brindle::CreatePlotDataList(static_cast<TgPlotDataStyle>(state.range(0))));
}

// A full ring of kPoints that has wrapped half way round.
std::unique_ptr<TgPlotDataCustomList> WrappedRing(const benchmark::State& state) {
  auto list = Make(state);
  list->SetRingBufferSize(kPoints);
  for (int32_t k = 0; k < kPoints + kPoints / 2; ++k) list->AddXY(k, std::sin(k * 0.001));
  return list;
}

// The sums of x and of y over the wrapped ring's points, from the values appended.
void RingSums(double* x, double* y) {
  *x = 0;
  *y = 0;
  for (int32_t k = kPoints / 2; k < kPoints + kPoints / 2; ++k) {
    *x += k;
    *y += std::sin(k * 0.001);
  }
}

// Whether a walk met every point and summed them to what was appended (kinds may keep
// single precision; the interval kind keeps no x of its own).
bool WalkedAll(const benchmark::State& state, int32_t points, double sum_x, double sum_y) {
  double x, y;
  RingSums(&x, &y);
  const bool own_x = state.range(0) != brindle::gpdsCompactInterval;
  return points == kPoints && std::fabs(sum_y - y) <= 1e-2 &&
         (!own_x || std::fabs(sum_x - x) <= 1e-9 * x);
}

void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    auto list = Make(state);
    for (int32_t k = 0; k < kPoints; ++k) list->AddXY(k, k);
    benchmark::DoNotOptimize(list->Count());
    if (list->Count() != kPoints) state.SkipWithError("points were lost");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Append)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_AppendFullRing(benchmark::State& state) {
  auto list = WrappedRing(state);
  double x = 0;
  for (auto _ : state) {
    x += 1;
    benchmark::DoNotOptimize(list->AddXY(x, x));
  }
  if (list->Count() != kPoints) state.SkipWithError("the ring does not hold its size");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFullRing)->DenseRange(0, 3);

void BM_WalkRuns(benchmark::State& state) {
  auto list = WrappedRing(state);
  double sum_x = 0, sum_y = 0;
  int32_t points = 0;
  for (auto _ : state) {
    sum_x = sum_y = 0;
    points = 0;
    list->Dispatch([&](const auto& kind) {
      kind.ForEachPoint(0, kind.Count() - 1, [&](int32_t, double x, double y, bool null, bool) {
        if (!null) {
          sum_x += x;
          sum_y += y;
          ++points;
        }
      });
    });
    benchmark::DoNotOptimize(sum_x);
    benchmark::DoNotOptimize(sum_y);
  }
  if (!WalkedAll(state, points, sum_x, sum_y)) state.SkipWithError("the walk missed points");
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkRuns)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WalkVirtual(benchmark::State& state) {
  auto list = WrappedRing(state);
  double sum_x = 0, sum_y = 0;
  int32_t points = 0;
  for (auto _ : state) {
    sum_x = sum_y = 0;
    points = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TgPlotDataCustomList::Point p = list->GetPoint(i);
      if (!p.Null) {
        sum_x += p.X;
        sum_y += p.Y;
        ++points;
      }
    }
    benchmark::DoNotOptimize(sum_x);
    benchmark::DoNotOptimize(sum_y);
  }
  if (!WalkedAll(state, points, sum_x, sum_y)) state.SkipWithError("the walk missed points");
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkVirtual)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RecalcStatistics(benchmark::State& state) {
  auto list = WrappedRing(state);
  brindle::TgPlotDataStatistics statistics;
  for (auto _ : state) {
    statistics = brindle::RecalcStatistics(*list);
    benchmark::DoNotOptimize(statistics);
  }
  const bool own_x = state.range(0) != brindle::gpdsCompactInterval;
  if (statistics.Count != kPoints ||
      (own_x && (statistics.XMin != kPoints / 2 || statistics.XMax != kPoints + kPoints / 2 - 1))) {
    state.SkipWithError("statistics miss points");
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RecalcStatistics)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
