// Keystrokes per second in a base edit holding 1 MB of text with the caret in the middle,
// the text model only (a plain edit without a window): typing a character, Backspace,
// Shift+Right and Undo of a typed character. Beside them, GtkTextBuffer on the same text:
// gtk_text_buffer_insert_at_cursor and gtk_text_buffer_backspace. items/s = keystrokes.
//
// The full path: a custom edit on a shown form (memory backend) with the same text and
// the focus, from the key's message to the painted line and the placed caret (the queue
// pumped until the paint is done): a typed character, Backspace and a caret move. Beside
// it, a PangoLayout of the text laid out again after each change, with the caret's place
// from pango_layout_index_to_pos: the work a Pango single-line entry does per keystroke.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/custom_edit.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/forms/controls.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

#ifdef KVX_HAVE_GTK3
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#endif

namespace {

using brindle::testing::TPlainEdit;
namespace win = platform::window;

// 1 MB of words and spaces, the same every run.
const std::string& Megabyte() {
  static const std::string text = [] {
    std::string t;
    const char* kWords[] = {"tank ", "level ", "pump ", "valve ", "flow ", "gain "};
    for (unsigned i = 0; t.size() < (1u << 20); i = i * 1103515245u + 12345u)
      t += kWords[(i >> 16) % 6];
    t.resize(1u << 20);
    return t;
  }();
  return text;
}

// Fails the row when the text is not `expected` characters long: the keys did not edit.
void CheckLength(benchmark::State& state, int64_t length, int64_t expected) {
  if (length != expected) state.SkipWithError("the text has the wrong length");
}

const int64_t kMegabyte = 1 << 20;

struct Edit {
  Edit() {
    brindle::QmxApplication().SetEditMode(brindle::emInsert);
    edit.SetText(Megabyte());
    edit.SetCaretPos(edit.Length() / 2);
  }
  TPlainEdit edit{nullptr};
};

void BM_Type_Ours(benchmark::State& state) {
  Edit e;
  for (auto _ : state) e.edit.TypeChar(U'x');
  CheckLength(state, e.edit.Length(), kMegabyte + state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type_Ours)->Unit(benchmark::kMicrosecond);

void BM_Backspace_Ours(benchmark::State& state) {
  Edit e;
  for (auto _ : state) {
    uint16_t key = win::kVkBack;
    e.edit.KeyDown(key, {});
  }
  CheckLength(state, e.edit.Length(), kMegabyte - state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Backspace_Ours)->Unit(benchmark::kMicrosecond);

void BM_ShiftRight_Ours(benchmark::State& state) {
  Edit e;
  for (auto _ : state) {
    if (e.edit.CaretPos() > e.edit.Length()) {
      state.PauseTiming();
      brindle::QmxApplication().SetEditMode(brindle::emInsert);
      e.edit.SetCaretPos(e.edit.Length() / 2);
      state.ResumeTiming();
    }
    uint16_t key = win::kVkRight;
    e.edit.KeyDown(key, {platform::forms::ssShift});
  }
  if (e.edit.SelLength() == 0) state.SkipWithError("nothing was selected");
  brindle::QmxApplication().SetEditMode(brindle::emInsert);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShiftRight_Ours)->Unit(benchmark::kMicrosecond);

void BM_Undo_Ours(benchmark::State& state) {
  Edit e;
  for (auto _ : state) {
    state.PauseTiming();
    e.edit.TypeChar(U'x');
    state.ResumeTiming();
    e.edit.Undo();
  }
  CheckLength(state, e.edit.Length(), kMegabyte);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Undo_Ours)->Unit(benchmark::kMicrosecond);

// A shown form with a focused custom edit holding the text, the caret in the middle.
struct Shown {
  Shown() {
    brindle::QmxApplication().SetEditMode(brindle::emInsert);
    form.SetBounds(0, 0, 320, 60);
    edit.SetParent(&form);
    edit.SetBounds(10, 10, 300, 24);
    form.Show();
    edit.SetText(Megabyte());
    edit.SetFocus();
    edit.SetCaretPos(edit.Length() / 2);
    Pump();
  }
  static void Pump() { platform::forms::Application().ProcessMessages(); }
  void Send(uint32_t message, uint64_t wparam) {
    win::SendMessage(edit.Handle(), message, wparam, 0);
    Pump();
  }
  platform::forms::TForm form{nullptr};
  brindle::TQmxCustomEdit edit{&form};
};

void BM_FullPath_Type(benchmark::State& state) {
  Shown s;
  for (auto _ : state) s.Send(win::kWmChar, 'x');
  CheckLength(state, s.edit.Length(), kMegabyte + state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_Type)->Name("full_path/type_custom_edit")->Unit(benchmark::kMicrosecond);

void BM_FullPath_Backspace(benchmark::State& state) {
  Shown s;
  for (auto _ : state) {
    s.Send(win::kWmKeyDown, win::kVkBack);
    s.Send(win::kWmKeyUp, win::kVkBack);
  }
  CheckLength(state, s.edit.Length(), kMegabyte - state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_Backspace)
    ->Name("full_path/backspace_custom_edit")
    ->Unit(benchmark::kMicrosecond);

void BM_FullPath_CaretMove(benchmark::State& state) {
  Shown s;
  bool right = true;
  for (auto _ : state) {
    const uint64_t key = right ? win::kVkRight : win::kVkLeft;
    s.Send(win::kWmKeyDown, key);
    s.Send(win::kWmKeyUp, key);
    right = !right;
  }
  // Right and left in turn: the caret ends in the middle or one right of it.
  const int64_t moved = s.edit.CaretPos() - kMegabyte / 2;
  if (moved != (state.iterations() % 2)) state.SkipWithError("the caret did not move");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_CaretMove)
    ->Name("full_path/caret_move_custom_edit")
    ->Unit(benchmark::kMicrosecond);

#ifdef KVX_HAVE_GTK3
// The Pango peer: the text in a layout, the caret in the middle (a byte index).
struct PangoLine {
  PangoLine() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 320, 40);
    cr = cairo_create(surface);
    layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(d, 11 * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    text = Megabyte();
    caret = static_cast<int>(text.size() / 2);
    Relayout();
  }
  ~PangoLine() {
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void Relayout() {
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle pos;
    pango_layout_index_to_pos(layout, caret, &pos);
    benchmark::DoNotOptimize(pos);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
  PangoLayout* layout;
  std::string text;
  int caret;
};

void BM_FullPath_Type_Pango(benchmark::State& state) {
  PangoLine p;
  for (auto _ : state) {
    p.text.insert(static_cast<size_t>(p.caret), 1, 'x');
    ++p.caret;
    p.Relayout();
  }
  CheckLength(state, static_cast<int64_t>(std::strlen(pango_layout_get_text(p.layout))),
              kMegabyte + state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_Type_Pango)->Name("full_path/type_pango_layout")->Unit(benchmark::kMicrosecond);

void BM_FullPath_Backspace_Pango(benchmark::State& state) {
  PangoLine p;
  for (auto _ : state) {
    --p.caret;
    p.text.erase(static_cast<size_t>(p.caret), 1);
    p.Relayout();
  }
  CheckLength(state, static_cast<int64_t>(std::strlen(pango_layout_get_text(p.layout))),
              kMegabyte - state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_Backspace_Pango)
    ->Name("full_path/backspace_pango_layout")
    ->Unit(benchmark::kMicrosecond);

void BM_FullPath_CaretMove_Pango(benchmark::State& state) {
  // A caret move changes no text: only the caret's place is asked.
  PangoLine p;
  bool right = true;
  for (auto _ : state) {
    p.caret += right ? 1 : -1;
    right = !right;
    PangoRectangle pos;
    pango_layout_index_to_pos(p.layout, p.caret, &pos);
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPath_CaretMove_Pango)
    ->Name("full_path/caret_move_pango_layout")
    ->Unit(benchmark::kMicrosecond);

GtkTextBuffer* GtkBuffer() {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  gtk_text_buffer_set_text(buffer, Megabyte().data(), static_cast<int>(Megabyte().size()));
  GtkTextIter middle;
  gtk_text_buffer_get_iter_at_offset(buffer, &middle, gtk_text_buffer_get_char_count(buffer) / 2);
  gtk_text_buffer_place_cursor(buffer, &middle);
  return buffer;
}

void BM_Type_GtkTextBuffer(benchmark::State& state) {
  GtkTextBuffer* buffer = GtkBuffer();
  for (auto _ : state) gtk_text_buffer_insert_at_cursor(buffer, "x", 1);
  CheckLength(state, gtk_text_buffer_get_char_count(buffer), kMegabyte + state.iterations());
  g_object_unref(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type_GtkTextBuffer)->Unit(benchmark::kMicrosecond);

void BM_Backspace_GtkTextBuffer(benchmark::State& state) {
  GtkTextBuffer* buffer = GtkBuffer();
  for (auto _ : state) {
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_backspace(buffer, &cursor, TRUE, TRUE);
  }
  CheckLength(state, gtk_text_buffer_get_char_count(buffer), kMegabyte - state.iterations());
  g_object_unref(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Backspace_GtkTextBuffer)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
