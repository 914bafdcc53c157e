// The plot's files and its printed page.
//
// The data file: saving and loading 1 000 000 rows of two channels, in rows per second
// (items/s = rows), beside std::to_chars and std::from_chars over the same four million
// numbers, the floor of the text work.
//
// PrintPlot of a 500 × 200 plot on letter landscape with 1-inch margins, written as a PDF
// file (the page drawn at 300 dpi from the plot's metafile, then the page bitmap through
// Cairo), beside Cairo alone writing the same page bitmap as a PDF file: the floor of the
// file part. items/s = pages.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/registration.h"
#include "platform/base/temp_file.h"
#include "platform/forms/controls.h"
#include "platform/forms/printers.h"
#include "platform/window/printing.h"

namespace {

using brindle::TgPlotChannelCustom;
using brindle::TgPlotComponent;
using brindle::TgPlotKind;

constexpr int32_t kRows = 1000000;

// Row k of channel c: X a time in seconds, Y a wave with many digits.
double X(int32_t k) { return k * 0.001; }
double Y(int c, int32_t k) { return 100.0 * std::sin(k * 0.001 + c); }

TgPlotChannelCustom* Channel(TgPlotComponent& plot, int i) {
  return static_cast<TgPlotChannelCustom*>(plot.Object(TgPlotKind::kChannel, i));
}

// Line ends in a file.
size_t Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

// Whether the file is a PDF document of some substance.
bool IsPdf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  return text.size() > 1000 && text.starts_with("%PDF") && text.find("%%EOF") != std::string::npos;
}

// Before the first plot is made.
void Register() {
  static const bool registered = (brindle::RegisterPlotClasses(), true);
  (void)registered;
}

// A plot of two empty channels.
void TwoChannels(TgPlotComponent& plot) {
  plot.AddChannel();
  plot.AddChannel();
}

// A data file of kRows rows, written once for the loading benchmarks.
const std::string& DataFile() {
  static const std::string path = [] {
    std::string file = platform::base::CreateTempFile("plot_files_bench");
    Register();
    TgPlotComponent plot(nullptr);
    TwoChannels(plot);
    for (int c = 0; c < 2; ++c)
      for (int32_t k = 0; k < kRows; ++k) Channel(plot, c)->AppendPoint(X(k), Y(c, k));
    plot.SaveDataToFile(file);
    return file;
  }();
  return path;
}

void BM_SaveData(benchmark::State& state) {
  Register();
  TgPlotComponent plot(nullptr);
  TwoChannels(plot);
  for (int c = 0; c < 2; ++c)
    for (int32_t k = 0; k < kRows; ++k) Channel(plot, c)->AppendPoint(X(k), Y(c, k));
  const std::string path = platform::base::CreateTempFile("plot_files_bench_save");
  for (auto _ : state) plot.SaveDataToFile(path);
  // A header line and a line a row.
  if (Lines(path) != kRows + 1) state.SkipWithError("rows are missing from the file");
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SaveData)->Unit(benchmark::kMillisecond);

void BM_LoadData(benchmark::State& state) {
  const std::string& path = DataFile();
  Register();
  TgPlotComponent plot(nullptr);
  TwoChannels(plot);
  for (auto _ : state) {
    state.PauseTiming();
    plot.ClearAllData();
    state.ResumeTiming();
    plot.LoadDataFromFile(path);
  }
  if (Channel(plot, 0)->Count() != kRows || Channel(plot, 1)->Count() != kRows)
    state.SkipWithError("rows were not loaded");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LoadData)->Unit(benchmark::kMillisecond);

// The floor of saving: the same numbers through std::to_chars, tabs and line ends
// included, written to a file in blocks.
void BM_ToCharsFloor(benchmark::State& state) {
  const std::string path = platform::base::CreateTempFile("plot_files_bench_floor");
  std::vector<double> numbers;  // per row: X, Y of channel 0, X, Y of channel 1
  for (int32_t k = 0; k < kRows; ++k)
    for (int c = 0; c < 2; ++c) numbers.insert(numbers.end(), {X(k), Y(c, k)});
  std::string text;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    text.clear();
    char cell[32];
    for (int32_t k = 0; k < kRows; ++k) {
      for (int c = 0; c < 2; ++c) {
        if (c > 0) text += '\t';
        const double* xy = &numbers[4 * k + 2 * c];
        text.append(cell, std::to_chars(cell, cell + sizeof cell, xy[0]).ptr);
        text += '\t';
        text.append(cell, std::to_chars(cell, cell + sizeof cell, xy[1]).ptr);
      }
      text += "\r\n";
      if (text.size() >= (1 << 16)) {
        std::fwrite(text.data(), 1, text.size(), file);
        text.clear();
      }
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  if (Lines(path) != kRows) state.SkipWithError("rows are missing from the file");
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ToCharsFloor)->Unit(benchmark::kMillisecond);

// The floor of loading: the plot's own file read whole and every cell after the header
// through std::from_chars.
void BM_FromCharsFloor(benchmark::State& state) {
  const std::string& path = DataFile();
  std::vector<double> values;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    char block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
    std::fclose(file);
    values.clear();
    const char* p = text.data() + text.find('\n') + 1;
    const char* end = text.data() + text.size();
    while (p < end) {
      double v = 0;
      p = std::from_chars(p, end, v).ptr;
      values.push_back(v);
      while (p < end && (*p == '\t' || *p == '\r' || *p == '\n')) ++p;
    }
    benchmark::DoNotOptimize(values.data());
  }
  // X and Y of both channels a row.
  if (values.size() != 4 * size_t{kRows}) state.SkipWithError("cells were not read");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FromCharsFloor)->Unit(benchmark::kMillisecond);

// ---- the printed page ----

namespace pf = platform::forms;
namespace pw = platform::window;

const std::string kPdfPath = "/tmp/plot_files_bench_page.pdf";

// A default plot of 500 × 200 in a form, with a sine on its first channel.
struct PrintedPlot {
  PrintedPlot() {
    brindle::RegisterPlotClasses();
    plot = new brindle::TgPlot(&form);
    plot->SetParent(&form);
    form.SetBounds(0, 0, 500, 200);
    plot->SetBounds(0, 0, 500, 200);
    plot->SetPrintShowDialog(false);
    for (int i = 0; i < 500; ++i) plot->GetChannel(0)->AppendPoint(i, (i * 37 % 100) / 10.0);
  }
  pf::TForm form{nullptr};
  brindle::TgPlot* plot = nullptr;
};

void BM_PrintPlotToPdf_Ours(benchmark::State& state) {
  PrintedPlot printed;
  pf::Printer()->SetOutputFile(kPdfPath);
  for (auto _ : state) {
    printed.plot->PrintPlot();
    pw::ClearPrintedDocuments();
  }
  if (!IsPdf(kPdfPath)) state.SkipWithError("no PDF was written");
  pf::Printer()->SetOutputFile("");
  std::remove(kPdfPath.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintPlotToPdf_Ours)->Unit(benchmark::kMillisecond);

void BM_PrintPlotToPdf_CairoPageOnly(benchmark::State& state) {
  // The page PrintPlot draws, kept by the memory print service.
  PrintedPlot printed;
  pw::ClearPrintedDocuments();
  printed.plot->PrintPlot();
  const std::vector<pw::PrintDocument> documents = pw::PrintedDocuments();
  pw::ClearPrintedDocuments();
  if (documents.empty() || documents[0].pages.empty()) {
    state.SkipWithError("no page printed");
    return;
  }
  const auto& page = *documents[0].pages[0];
  for (auto _ : state) {
    cairo_surface_t* pdf = cairo_pdf_surface_create(kPdfPath.c_str(), 792, 612);
    cairo_t* cr = cairo_create(pdf);
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        const_cast<uint8_t*>(page.bits()), CAIRO_FORMAT_RGB24, page.width(), page.height(),
        static_cast<int>(page.stride()));
    cairo_scale(cr, 72.0 / 300, 72.0 / 300);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_surface_destroy(image);
    cairo_destroy(cr);
    cairo_surface_finish(pdf);
    cairo_surface_destroy(pdf);
  }
  if (!IsPdf(kPdfPath)) state.SkipWithError("no PDF was written");
  std::remove(kPdfPath.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintPlotToPdf_CairoPageOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
