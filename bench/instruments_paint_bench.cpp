// One repaint of a 400 × 300 instrument: Paint through the off-screen buffer, with the
// static part drawn once into the cached background and copied from it, and the buffer
// blitted to the form's framebuffer; beside Cairo filling an image surface of that size
// from a cached surface and painting it onto another. Then each instrument at the size
// the demo form gives it, repainted after the change it sees there (a new position, a
// new position and tank colour, a flow step, a new value), beside Cairo filling and
// copying a surface of that size. items/s = repaints.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/tank.h"
#include "desktop/instruments/testing/property_swatch.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace {

namespace pf = platform::forms;

// Draws its background once into the cache, then copies it and draws a needle.
class Gauge : public brindle::testing::TgPropertySpecimen {
 public:
  using TgPropertySpecimen::TgPropertySpecimen;
  void PaintToCanvas(pf::TCanvas& canvas) override {
    if (BackGroundDirty()) {
      pf::TCanvas& cache = *GetBackGroundBitmap()->Canvas();
      DrawBackGround(cache, BackGroundColor());
      cache.Brush()->SetColor(pf::clWhite);
      cache.Ellipse(20, 20, 380, 280);
    }
    DrawBackGroundBitmap(canvas);
    canvas.Pen()->SetColor(pf::clRed);
    canvas.MoveTo(200, 150);
    canvas.LineTo(200 + (++turn_ % 100), 40);
  }

 private:
  int turn_ = 0;
};

// Whether the form's picture holds more than one colour inside the control's bounds.
bool Drawn(pf::TForm& form, const pf::TControl& c) {
  const std::vector<uint32_t> picture = platform::window::GetPicture(form.Handle());
  const int32_t width = form.ClientWidth();
  const size_t first = static_cast<size_t>(c.Top()) * width + c.Left();
  for (int32_t y = c.Top(); y < c.Top() + c.Height(); ++y) {
    for (int32_t x = c.Left(); x < c.Left() + c.Width(); ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      if (at < picture.size() && first < picture.size() &&
          ((picture[at] ^ picture[first]) & 0x00FFFFFFu) != 0) {
        return true;
      }
    }
  }
  return false;
}

// Whether an RGB24 surface holds more than one colour.
bool Drawn(cairo_surface_t* surface) {
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const uint32_t first = *reinterpret_cast<const uint32_t*>(data) & 0x00FFFFFFu;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) {
      if ((row[x] & 0x00FFFFFFu) != first) return true;
    }
  }
  return false;
}

void BM_Paint_Ours(benchmark::State& state) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 420, 320);
  Gauge gauge(&form);
  gauge.SetParent(&form);
  gauge.SetBounds(0, 0, 400, 300);
  form.Show();
  gauge.Update();
  for (auto _ : state) {
    gauge.InvalidateNow();
    gauge.Update();
  }
  if (!Drawn(form, gauge)) state.SkipWithError("the gauge was not drawn");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Paint_Ours);

// What the framework's blit of the paint buffer does: buffer painted onto target.
void PaintOnto(cairo_surface_t* target, cairo_surface_t* buffer) {
  cairo_t* t = cairo_create(target);
  cairo_set_source_surface(t, buffer, 0, 0);
  cairo_paint(t);
  cairo_destroy(t);
  cairo_surface_flush(target);
}

void BM_Paint_Cairo(benchmark::State& state) {
  cairo_surface_t* cache = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  cairo_t* c = cairo_create(cache);
  cairo_set_source_rgb(c, 0.83, 0.82, 0.78);
  cairo_paint(c);
  cairo_set_source_rgb(c, 1, 1, 1);
  cairo_save(c);
  cairo_translate(c, 200, 150);
  cairo_scale(c, 180, 130);
  cairo_arc(c, 0, 0, 1, 0, 6.283185307179586);
  cairo_restore(c);
  cairo_fill(c);
  cairo_destroy(c);
  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 300);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 420, 320);
  int turn = 0;
  for (auto _ : state) {
    cairo_t* b = cairo_create(buffer);
    cairo_set_source_surface(b, cache, 0, 0);
    cairo_paint(b);
    cairo_set_source_rgb(b, 1, 0, 0);
    cairo_set_line_width(b, 1);
    cairo_move_to(b, 200.5, 150.5);
    cairo_line_to(b, 200.5 + (++turn % 100), 40.5);
    cairo_stroke(b);
    cairo_destroy(b);
    PaintOnto(target, buffer);
  }
  if (!Drawn(target)) state.SkipWithError("nothing was painted");
  cairo_surface_destroy(target);
  cairo_surface_destroy(buffer);
  cairo_surface_destroy(cache);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Paint_Cairo);

// The instruments at their demo sizes; each repaint follows one change of state.
enum Instrument { kSlider, kTank, kTankBody, kPipe, kDisplay };

void BM_InstrumentPaint_Ours(benchmark::State& state) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 400, 400);
  std::unique_ptr<brindle::TgComponent> control;
  std::function<void(int)> change;
  switch (state.range(0)) {
    case kSlider: {
      auto* s = new brindle::TgSlider(&form);
      s->SetBounds(0, 0, 65, 177);
      s->SetPositionMax(5000);
      change = [s](int i) { s->SetPosition(i % 5000); };
      control.reset(s);
      break;
    }
    case kTank:
    case kTankBody: {
      auto* t = new brindle::TgTank(&form);
      t->SetPositionMax(5000);
      const bool body = state.range(0) == kTankBody;
      change = [t, body](int i) {
        t->SetPosition(i % 5000);
        if (body) t->SetTankColor(i % 2 ? pf::clSilver : pf::clWhite);
      };
      control.reset(t);
      break;
    }
    case kPipe: {
      auto* p = new brindle::TgPipe(&form);
      p->SetFlowIndicatorHideWhenOff(false);
      change = [p](int) { p->StepFlow(); };
      control.reset(p);
      break;
    }
    default: {
      auto* d = new brindle::TgAnalogDisplay(&form);
      change = [d](int i) { d->SetValue(i * 0.1); };
      control.reset(d);
      break;
    }
  }
  control->SetParent(&form);
  form.Show();
  control->Update();
  int i = 0;
  for (auto _ : state) {
    change(++i);
    control->Update();
  }
  if (!Drawn(form, *control)) state.SkipWithError("the instrument was not drawn");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::to_string(control->Width()) + "x" + std::to_string(control->Height()));
}
BENCHMARK(BM_InstrumentPaint_Ours)
    ->ArgName("instrument")
    ->Arg(kSlider)
    ->Arg(kTank)
    ->Arg(kTankBody)
    ->Arg(kPipe)
    ->Arg(kDisplay);

// Cairo filling and copying a surface of an instrument's size: slider, tank, pipe, display.
void BM_InstrumentPaint_CairoFill(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 400);
  for (auto _ : state) {
    cairo_t* b = cairo_create(buffer);
    cairo_set_source_rgb(b, 0.83, 0.82, 0.78);
    cairo_paint(b);
    cairo_destroy(b);
    PaintOnto(target, buffer);
  }
  // The fill reached the target, whose rest stays black.
  if (!Drawn(target)) state.SkipWithError("nothing was painted");
  cairo_surface_destroy(target);
  cairo_surface_destroy(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstrumentPaint_CairoFill)
    ->Args({65, 177})
    ->Args({90, 200})
    ->Args({300, 17})
    ->Args({80, 21});

}  // namespace

BENCHMARK_MAIN();
