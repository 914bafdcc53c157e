// Keystrokes per second in a base edit holding 1 MB of text with the caret in the middle,
// the text model only (a plain edit without a window): typing a character, Backspace,
// Shift+Right and Undo of a typed character. Beside them, GtkTextBuffer on the same text:
// gtk_text_buffer_insert_at_cursor and gtk_text_buffer_backspace. items/s = keystrokes.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/testing/plain_edit.h"
#include "platform/window/keyboard.h"

#ifdef KVX_HAVE_GTK3
#include <gtk/gtk.h>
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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Type_Ours)->Unit(benchmark::kMicrosecond);

void BM_Backspace_Ours(benchmark::State& state) {
  Edit e;
  for (auto _ : state) {
    uint16_t key = win::kVkBack;
    e.edit.KeyDown(key, {});
  }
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
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Undo_Ours)->Unit(benchmark::kMicrosecond);

#ifdef KVX_HAVE_GTK3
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
  g_object_unref(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Backspace_GtkTextBuffer)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
