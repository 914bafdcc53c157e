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

void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    auto list = Make(state);
    for (int32_t k = 0; k < kPoints; ++k) list->AddXY(k, k);
    benchmark::DoNotOptimize(list->Count());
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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFullRing)->DenseRange(0, 3);

void BM_WalkRuns(benchmark::State& state) {
  auto list = WrappedRing(state);
  for (auto _ : state) {
    double sum = 0;
    list->Dispatch([&](const auto& kind) {
      kind.ForEachPoint(0, kind.Count() - 1, [&](int32_t, double x, double y, bool null, bool) {
        if (!null) sum += x + y;
      });
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkRuns)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WalkVirtual(benchmark::State& state) {
  auto list = WrappedRing(state);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
      const TgPlotDataCustomList::Point p = list->GetPoint(i);
      if (!p.Null) sum += p.X + p.Y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_WalkVirtual)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RecalcStatistics(benchmark::State& state) {
  auto list = WrappedRing(state);
  for (auto _ : state) benchmark::DoNotOptimize(brindle::RecalcStatistics(*list));
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RecalcStatistics)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
