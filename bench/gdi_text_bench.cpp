// Long lines of text as controls and plots draw them: a caption drawn into a 400 x 24 button
// face (measured, drawn, its prefixed letters underlined), and a line recorded into a
// metafile (an advance per character). Each row draws its line once per iteration; the
// work should grow with the text, however its characters change direction. items/s =
// characters.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/gdi/gdi.h"

namespace {

namespace gdi = platform::gdi;

std::string Repeat(const std::string& unit, int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += unit;
  return text;
}

void DrawCaption(benchmark::State& state, const std::string& unit) {
  const std::string text = Repeat(unit, state.range(0));
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  dc->SelectBitmap(gdi::Bitmap::CreateRgb(400, 24));
  for (auto _ : state) {
    gdi::Rect r{0, 0, 400, 24};
    benchmark::DoNotOptimize(
        gdi::DrawTextEx(*dc, text, &r, gdi::kDtSingleLine | gdi::kDtVCenter, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Caption_Prefixed(benchmark::State& state) { DrawCaption(state, "&a"); }
BENCHMARK(BM_Caption_Prefixed)->Arg(16000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_Caption_PrefixedMixedDirection(benchmark::State& state) {
  DrawCaption(state, "&a&\xD7\x90");
}
BENCHMARK(BM_Caption_PrefixedMixedDirection)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_Caption_MixedDirection(benchmark::State& state) { DrawCaption(state, "a\xD7\x90"); }
BENCHMARK(BM_Caption_MixedDirection)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_Caption_Marks(benchmark::State& state) {
  DrawCaption(state, "\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\x8B\xE2\x80\x8D");
}
BENCHMARK(BM_Caption_Marks)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_Metafile_Letters(benchmark::State& state) {
  const std::string text = Repeat("a", state.range(0));
  for (auto _ : state) {
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, {0, 0, 100000, 2000}, "", "");
    gdi::TextOut(*dc, 0, 0, text);
    benchmark::DoNotOptimize(gdi::CloseEnhMetaFile(*dc));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Metafile_Letters)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
