// The demo form headless: simulated milliseconds per second of the loop (the manual clock
// steps, the workers post, the handlers run), without paints and with 60 paints a second
// of simulated time, beside the same model integrated bare; and the microseconds of a
// full repaint of the form and of one paint of each instrument, beside Cairo filling the
// client area. items/s = simulated ms, or paints.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/app/form1.h"
#include "desktop/app/program.h"
#include "platform/base/clock.h"
#include "platform/forms/graphics.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace {

namespace pf = platform::forms;
namespace pw = platform::window;

// Runs every message but painting, as the headless program's loop does.
void DispatchWithoutPaint() {
  pw::Message m;
  while (pw::PeekMessage(&m, 0, 0, pw::kWmPaint - 1, pw::kPmRemove) ||
         pw::PeekMessage(&m, 0, pw::kWmPaint + 1, 0xFFFFFFFFu, pw::kPmRemove)) {
    try {
      pw::DispatchMessage(m);
    } catch (const std::exception&) {
    }
  }
}

struct Demo {
  Demo() {
    brindle::RunUnitInitialisations();
    form.reset(brindle::CreateForm1(nullptr));
    clock.WaitForSleepers(4, 60 * 1000);
    form->Show();
    pf::Application().ProcessMessages();
  }
  ~Demo() {
    form.reset();
    pf::Application().ProcessMessages();
  }
  platform::base::ManualClock clock{0};
  std::unique_ptr<brindle::TForm1> form;
};

// Whether the pixels are not all one colour: something was painted on the background.
bool Painted(const uint32_t* pixels, size_t count) {
  for (size_t i = 1; i < count; ++i) {
    if ((pixels[i] ^ pixels[0]) & 0x00FFFFFFu) return true;
  }
  return false;
}

void BM_DemoLoop(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  Demo demo;
  const uint64_t steps = demo.form->Handled(2);
  uint32_t t = 0;
  for (auto _ : state) {
    ++t;
    demo.clock.Step(1);
    DispatchWithoutPaint();
    // 60 paints a second of simulated time.
    if (paint && (t * 60) % 1000 < 60) pf::Application().ProcessMessages();
  }
  // The plant's 1 ms handler ran: the simulated time reached the model.
  if (demo.form->Handled(2) == steps) state.SkipWithError("the plant never stepped");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DemoLoop)->Arg(0)->Arg(1)->ArgName("paint60");

// The model alone, as the PID test integrates it.
void BM_DemoLoop_BareIntegration(benchmark::State& state) {
  const double kp = 0.8, ki = kp * 0.001 / 0.5, kd = 0.5 * kp / 0.001;
  double level = 3000, in = 50, out = 50, error = 0, sum = 0, u = 0;
  uint32_t t = 0;
  for (auto _ : state) {
    ++t;
    if (t % 100 == 0) {
      const double previous = error;
      error = 2500 - level;
      sum += error;
      u = kp * error + ki * sum + (error - previous) * kd;
    }
    level -= (out - in) / 1000;
    if (t % 100 == 0) {
      if (in < u) in = std::min(in + 1, 100.0);
      if (in > u) in = std::max(in - 1, 0.0);
    }
    benchmark::DoNotOptimize(level);
  }
  // From the first controller step on, the level stands off its set point: u is not 0.
  if (t >= 100 && u == 0) state.SkipWithError("the controller never ran");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DemoLoop_BareIntegration);

void BM_Repaint_Form(benchmark::State& state) {
  Demo demo;
  for (auto _ : state) {
    demo.form->Invalidate();
    for (pf::TControl* c : {static_cast<pf::TControl*>(demo.form->gPlot1),
                            static_cast<pf::TControl*>(demo.form->gPlot2)})
      c->Invalidate();
    pf::Application().ProcessMessages();
  }
  const std::vector<uint32_t> picture = pw::GetPicture(demo.form->Handle());
  if (!Painted(picture.data(), picture.size())) state.SkipWithError("the form is blank");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_Form)->Unit(benchmark::kMicrosecond);

// One instrument's paint into a bitmap of its size, by index in the form's components.
void BM_Repaint_Instrument(benchmark::State& state) {
  Demo demo;
  const char* kNames[] = {"gSliderTank",        "gTank1",  "gPipeIn1",
                          "gAnalogDisplayTank", "gPanel1", "gPlot2"};
  auto* c = dynamic_cast<brindle::TgComponent*>(
      demo.form->FindComponent(kNames[static_cast<size_t>(state.range(0))]));
  if (c == nullptr) {
    state.SkipWithError("no such instrument");
    return;
  }
  for (int x = 0; x < 100; ++x) {
    demo.form->gPlot2->GetChannel(0)->AppendPoint(x, 3000 + x % 7);
    demo.form->gPlot2->GetChannel(1)->AppendPoint(x, 2500);
  }
  pf::TBitmap bitmap;
  bitmap.SetSize(c->Width(), c->Height());
  for (auto _ : state) c->PaintToCanvas(*bitmap.Canvas());
  // The bitmap is of the display's format, 32 bits a pixel.
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap.ScanLine(y));
    pixels.insert(pixels.end(), row, row + bitmap.Width());
  }
  const bool painted = Painted(pixels.data(), pixels.size());
  if (!painted) state.SkipWithError("the instrument painted nothing");
  state.SetLabel(kNames[static_cast<size_t>(state.range(0))]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_Instrument)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

void BM_Repaint_CairoFill(benchmark::State& state) {
  Demo demo;
  const int w = demo.form->ClientWidth(), h = demo.form->ClientHeight();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* c = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_source_rgb(c, 0.83, 0.82, 0.78);
    cairo_paint(c);
    cairo_surface_flush(surface);
  }
  uint32_t pixel;
  std::memcpy(&pixel, cairo_image_surface_get_data(surface), 4);
  if ((pixel & 0x00FFFFFFu) == 0) state.SkipWithError("nothing was filled");
  cairo_destroy(c);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_CairoFill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
