// Full paints of a new plot whose channel holds a million points of a noisy sine, all of
// them in view, at 500 × 200 and 1000 × 400: the fast trace over the standard and the
// compact list, over a full ring that gains a point before each paint, and the plain
// trace for context; beside Cairo stroking the same points as one polyline (antialias
// off, width 1) on an image surface of that size. Then AppendPoint per list kind and on a
// full ring. items/s = paints or points.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/registration.h"
#include "platform/forms/graphics.h"
#include "tools/plotdraw/plot_commands.h"

namespace {

namespace pf = platform::forms;
using brindle::TgPlotKind;

constexpr int32_t kPoints = 1'000'000;

// A slow sine (20 periods over the million points) with noise of a tenth of its height,
// the same on every run.
class NoisySine {
 public:
  double operator()(int32_t k) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    const double noise = static_cast<double>(state_ >> 11) / 9007199254740992.0 - 0.5;
    return std::sin(2 * std::numbers::pi * k / (kPoints / 20)) + 0.1 * noise;
  }

 private:
  uint64_t state_ = 1;
};

enum ListCase { kStandard, kCompact, kRing };

struct PlotCase {
  std::unique_ptr<brindle::TgPlotComponent> plot;
  brindle::TgPlotChannel* channel = nullptr;
  NoisySine sine;
  int32_t next = 0;
};

std::unique_ptr<PlotCase> MakePlot(int width, int height, ListCase list, bool fast) {
  brindle::RegisterPlotClasses();
  auto c = std::make_unique<PlotCase>();
  c->plot.reset(plotdraw::NewPlot(nullptr));
  c->plot->SetBounds(0, 0, width, height);
  c->channel = dynamic_cast<brindle::TgPlotChannel*>(c->plot->Object(TgPlotKind::kChannel, 0));
  c->channel->SetDataStyle(list == kCompact ? brindle::gpdsCompact : brindle::gpdsStandard);
  if (list == kRing) c->channel->SetRingBufferSize(kPoints);
  c->channel->SetFastDrawEnabled(fast);
  // The X axis scrolls with the data and spans every point.
  static_cast<brindle::TgPlotAxis*>(c->plot->Object(TgPlotKind::kXAxis, 0))->SetSpan(kPoints);
  for (; c->next < kPoints; ++c->next) c->channel->AppendPoint(c->next, c->sine(c->next));
  return c;
}

// The bitmap's 32-bit pixels.
std::vector<uint32_t> Pixels(pf::TBitmap& bitmap) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap.ScanLine(y));
    pixels.insert(pixels.end(), row, row + bitmap.Width());
  }
  return pixels;
}

// Args: width, height, list case, fast trace.
void BM_PlotPaint_Ours(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const auto list = static_cast<ListCase>(state.range(2));
  auto c = MakePlot(width, height, list, state.range(3) != 0);
  pf::TBitmap bitmap;
  bitmap.SetPixelFormat(pf::pf32bit);
  bitmap.SetSize(width, height);
  for (auto _ : state) {
    if (list == kRing) {
      c->channel->AppendPoint(c->next, c->sine(c->next));
      ++c->next;
    }
    c->plot->PaintToCanvas(*bitmap.Canvas());
  }
  // The trace is drawn: without its points the picture differs across half its width at
  // least.
  const std::vector<uint32_t> traced = Pixels(bitmap);
  c->channel->Clear();
  c->plot->PaintToCanvas(*bitmap.Canvas());
  const std::vector<uint32_t> blank = Pixels(bitmap);
  int64_t differ = 0;
  for (size_t i = 0; i < traced.size(); ++i) differ += traced[i] != blank[i];
  if (differ < width / 2) state.SkipWithError("the trace was not drawn");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlotPaint_Ours)
    ->ArgNames({"w", "h", "list", "fast"})
    ->Args({500, 200, kStandard, 1})
    ->Args({500, 200, kCompact, 1})
    ->Args({500, 200, kRing, 1})
    ->Args({1000, 400, kStandard, 1})
    ->Args({1000, 400, kCompact, 1})
    ->Args({1000, 400, kRing, 1})
    ->Args({500, 200, kStandard, 0})
    ->Unit(benchmark::kMillisecond);

// The same million points stroked as one path, scaled to the surface.
void BM_PlotPaint_CairoPolyline(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<double> xs(kPoints), ys(kPoints);
  NoisySine sine;
  for (int32_t k = 0; k < kPoints; ++k) {
    xs[k] = static_cast<double>(k) * width / kPoints;
    ys[k] = height / 2.0 - sine(k) * height / 2.5;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_move_to(cr, xs[0], ys[0]);
    for (int32_t k = 1; k < kPoints; ++k) cairo_line_to(cr, xs[k], ys[k]);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  // Red pixels of the stroke over the black ground: a line across the width at least.
  int64_t red = 0;
  const uint8_t* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface));
    for (int x = 0; x < width; ++x) red += (row[x] & 0x00FFFFFFu) == 0x00FF0000u;
  }
  if (red < width) state.SkipWithError("the polyline was not drawn");
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlotPaint_CairoPolyline)
    ->ArgNames({"w", "h"})
    ->Args({500, 200})
    ->Args({1000, 400})
    ->Unit(benchmark::kMillisecond);

// Arg: the list kind (TgPlotDataStyle), or -1 for a full ring of 65536 standard points.
// Lists are emptied, outside the timing, every 2^20 points.
void BM_AppendPoint(benchmark::State& state) {
  brindle::RegisterPlotClasses();
  std::unique_ptr<brindle::TgPlotComponent> plot(plotdraw::NewPlot(nullptr));
  auto* channel = dynamic_cast<brindle::TgPlotChannel*>(plot->Object(TgPlotKind::kChannel, 0));
  const bool ring = state.range(0) < 0;
  channel->SetDataStyle(static_cast<brindle::TgPlotDataStyle>(ring ? 0 : state.range(0)));
  NoisySine sine;
  int32_t x = 0;
  if (ring) {
    channel->SetRingBufferSize(1 << 16);
    for (; x < (1 << 16); ++x) channel->AppendPoint(x, sine(x));
  }
  for (auto _ : state) {
    if (!ring && channel->Count() >= (1 << 20)) {
      state.PauseTiming();
      channel->Clear();
      state.ResumeTiming();
    }
    channel->AppendPoint(x, sine(x));
    ++x;
  }
  // The ring stays full; a list holds what was appended since it was last emptied.
  const int32_t expected = ring ? (1 << 16) : (x - 1) % (1 << 20) + 1;
  if (channel->Count() != expected) state.SkipWithError("points were lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendPoint)
    ->ArgName("list")
    ->Arg(brindle::gpdsStandard)
    ->Arg(brindle::gpdsCompact)
    ->Arg(brindle::gpdsCompactInterval)
    ->Arg(brindle::gpdsFullFeature)
    ->Arg(-1);

}  // namespace

BENCHMARK_MAIN();
