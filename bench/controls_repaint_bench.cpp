// Full repaints per second of a 640 x 480 form holding 200 controls of the library in a
// grid of 8 x 25 cells: bevel panels, plain edits with text and painted buttons with a
// glyph and a caption, on the headless window layer. Beside it, GTK 3 drawing a
// GtkOffscreenWindow of 100 GtkEntry and 100 GtkButton in the same grid (gtk_widget_draw into a
// cairo image surface), skipped without a display. The second pair: 100 spin edits and 100
// speed buttons, beside 100 GtkSpinButton and 100 GtkButton. items/s = repaints.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/controls/speed_button.h"
#include "desktop/controls/spin_edit.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/forms/controls.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "tools/formdraw/control_swatches.h"

#ifdef KVX_HAVE_GTK3
#include <gtk/gtk.h>
#endif

namespace {

namespace pf = platform::forms;

// The cells fill 8 x 80 = 640 pixels across and 25 x 19 = 475 down, so the grid fits the 640 x 480
// form. Control i stands in column i % 8 and row i / 8: number 199 is at column 7, row 24, which
// is x = 560, y = 456.
constexpr int kColumns = 8, kRows = 25, kCellW = 80, kCellH = 19;

// Whether the form's picture holds more than one colour inside every control's bounds:
// each control was drawn (the controls draw into their form's picture).
bool ControlsDrawn(pf::TForm& form) {
  const std::vector<uint32_t> picture = platform::window::GetPicture(form.Handle());
  const int32_t width = form.ClientWidth();
  for (int i = 0; i < form.ControlCount(); ++i) {
    const pf::TControl* c = form.Controls(i);
    bool drawn = false;
    // The control's top left pixel is the colour the others are compared with. The scan starts
    // there and only moves right and down, so first is never beyond at, and the size test on at
    // covers both reads.
    const size_t first = static_cast<size_t>(c->Top()) * width + c->Left();
    for (int32_t y = c->Top(); y < c->Top() + c->Height() && !drawn; ++y) {
      for (int32_t x = c->Left(); x < c->Left() + c->Width() && !drawn; ++x) {
        const size_t at = static_cast<size_t>(y) * width + x;
        // The mask drops the top byte, so pixels that differ only there count as the same colour.
        drawn = at < picture.size() && ((picture[at] ^ picture[first]) & 0x00FFFFFFu) != 0;
      }
    }
    if (!drawn) return false;
  }
  // A form without controls fails too, since the loop would have proved nothing.
  return form.ControlCount() > 0;
}

// Whether 32-bit pixels hold more than one colour.
bool Drawn(const uint32_t* pixels, size_t count) {
  // Starts at the second pixel, as the first is the reference; a count of 0 or 1 returns false
  // without reading anything.
  for (size_t i = 1; i < count; ++i) {
    if ((pixels[i] ^ pixels[0]) & 0x00FFFFFFu) return true;
  }
  return false;
}

// Builds the form and lets its first paints finish before the timing. Each iteration then marks
// the form and its windowed controls as needing paint and handles messages until none is pending,
// so one iteration is one complete repaint.
void BM_Repaint_Ours(benchmark::State& state) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 640, 480);
  pf::TBitmap glyph;
  glyph.SetSize(12, 12);
  glyph.Canvas()->Brush()->SetColor(pf::clFuchsia);
  glyph.Canvas()->FillRect({0, 0, 12, 12});
  glyph.Canvas()->Brush()->SetColor(pf::clNavy);
  glyph.Canvas()->FillRect({3, 3, 9, 9});
  // The kinds take turns by i % 3, giving 67 panels, 67 edits and 66 buttons. As 8 is not a
  // multiple of 3, the order shifts from row to row: row 0 starts with a panel, row 1 (i = 8) with
  // a button.
  for (int i = 0; i < kColumns * kRows; ++i) {
    const int x = (i % kColumns) * kCellW, y = (i / kColumns) * kCellH;
    pf::TControl* c = nullptr;
    switch (i % 3) {
      case 0: {
        auto* p = new formdraw::TPanelSpecimen(&form);
        p->Bevel()->SetMode(brindle::bmStandard);
        p->Bevel()->SetStandardStyle(brindle::lsSingleLowered);
        c = p;
        break;
      }
      case 1: {
        auto* e = new brindle::testing::TPlainEdit(&form);
        e->SetText("Edit " + std::to_string(i));
        c = e;
        break;
      }
      default: {
        auto* b = new formdraw::TButtonSpecimen(&form);
        b->SetGlyph(&glyph);
        b->SetCaption("Go");
        b->SetColor(pf::clBtnFace);
        c = b;
        break;
      }
    }
    c->SetParent(&form);
    // A control is 78 x 18 in its 80 x 19 cell, so neighbours never overlap and ControlsDrawn sees
    // no other control's pixels within its bounds.
    c->SetBounds(x, y, kCellW - 2, kCellH - 1);
  }
  form.Show();
  while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  for (auto _ : state) {
    // The form's own call is followed by one for each child that is a TWinControl; the cast gives
    // null for other children, which get no call of their own.
    form.Invalidate();
    for (int i = 0; i < form.ControlCount(); ++i)
      if (auto* w = dynamic_cast<pf::TWinControl*>(form.Controls(i))) w->Invalidate();
    while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  }
  // Checked after the loop, on the picture the last repaint left, so reading the pixels costs no
  // timed work.
  if (!ControlsDrawn(form)) state.SkipWithError("a control shows no drawing");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_Ours)->Unit(benchmark::kMillisecond);

void BM_RepaintSpin_Ours(benchmark::State& state) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 640, 480);
  // Even numbers are spin edits and odd ones speed buttons, 100 of each. With 8 columns the kinds
  // stand in alternating columns, unlike the shifting order of the three kinds above.
  for (int i = 0; i < kColumns * kRows; ++i) {
    pf::TControl* c = nullptr;
    if (i % 2 == 0) {
      auto* e = new brindle::TQmxExtSpinEdit(&form);
      e->SetEditType(brindle::ntFloat);
      e->Step = 0.1;
      // The values run from 0 for the first edit to 19.8 for i = 198, so most need the float type
      // set above.
      e->SetValue(0.1 * i);
      c = e;
    } else {
      auto* b = new brindle::TQmxSpeedButton(&form);
      b->SetCaption("Go");
      c = b;
    }
    c->SetParent(&form);
    c->SetBounds((i % kColumns) * kCellW, (i / kColumns) * kCellH, kCellW - 2, kCellH - 1);
  }
  form.Show();
  while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  // The same cycle as in BM_Repaint_Ours: invalidate the form and its windowed children, then
  // handle messages until no paint is pending.
  for (auto _ : state) {
    form.Invalidate();
    for (int i = 0; i < form.ControlCount(); ++i)
      if (auto* w = dynamic_cast<pf::TWinControl*>(form.Controls(i))) w->Invalidate();
    while (platform::window::PaintPending()) pf::Application().ProcessMessages();
  }
  if (!ControlsDrawn(form)) state.SkipWithError("a control shows no drawing");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepaintSpin_Ours)->Unit(benchmark::kMillisecond);

#ifdef KVX_HAVE_GTK3
void BM_Repaint_Gtk(benchmark::State& state) {
  // gtk_init_check reports a missing display by returning false, where gtk_init would end the
  // program and lose the remaining rows.
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  for (int i = 0; i < kColumns * kRows; ++i) {
    GtkWidget* w;
    if (i % 2 == 0) {
      w = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(w), ("Edit " + std::to_string(i)).c_str());
      // An entry asks by default for room for many more characters than a cell holds; four keep
      // its natural width small.
      gtk_entry_set_width_chars(GTK_ENTRY(w), 4);
    } else {
      w = gtk_button_new_with_label("Go");
    }
    // This request is a minimum, not a fixed size: a theme that needs more than 78 x 18 pixels
    // still gets it.
    gtk_widget_set_size_request(w, kCellW - 2, kCellH - 1);
    gtk_fixed_put(GTK_FIXED(fixed), w, (i % kColumns) * kCellW, (i / kColumns) * kCellH);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  // At four bytes a pixel a row takes 2560 bytes with no padding, which lets the check below read
  // the data as 640 * 480 consecutive values.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  for (auto _ : state) {
    // A new context starts each frame from cairo's default state, while the surface and its pixels
    // are kept between frames.
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  if (!Drawn(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)), 640 * 480))
    state.SkipWithError("the window drew nothing");
  // The pixel pointer used by the check belongs to the surface, so the surface may go only after
  // it. Destroying the window also destroys the widgets inside it.
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_Gtk)->Unit(benchmark::kMillisecond);

void BM_RepaintSpin_Gtk(benchmark::State& state) {
  if (!gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("no display");
    return;
  }
  GtkWidget* window = gtk_offscreen_window_new();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  for (int i = 0; i < kColumns * kRows; ++i) {
    GtkWidget* w;
    if (i % 2 == 0) {
      // The range holds the largest value set below, 0.1 * 198 = 19.8, so none is clamped; the
      // step of 0.1 makes the button show one decimal.
      w = gtk_spin_button_new_with_range(0, 100, 0.1);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), 0.1 * i);
      // In GTK 3 a spin button is also an entry, so the entry call applies to it.
      gtk_entry_set_width_chars(GTK_ENTRY(w), 3);
    } else {
      w = gtk_button_new_with_label("Go");
    }
    gtk_widget_set_size_request(w, kCellW - 2, kCellH - 1);
    gtk_fixed_put(GTK_FIXED(fixed), w, (i % kColumns) * kCellW, (i / kColumns) * kCellH);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
  // Only the drawing into the kept surface is timed; creating the widgets and handling their first
  // events is done by now.
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  // Must come before the surface is destroyed, as it reads the surface's own memory; one pixel
  // differing in colour from the first is enough to pass.
  if (!Drawn(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)), 640 * 480))
    state.SkipWithError("the window drew nothing");
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepaintSpin_Gtk)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
