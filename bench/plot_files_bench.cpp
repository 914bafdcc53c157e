// PrintPlot of a 500 × 200 plot on letter landscape with 1-inch margins, written as a PDF
// file (the page drawn at 300 dpi from the plot's metafile, then the page bitmap through
// Cairo), beside Cairo alone writing the same page bitmap as a PDF file: the floor of the
// file part. items/s = pages.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot.h"
#include "desktop/plot/registration.h"
#include "platform/forms/controls.h"
#include "platform/forms/printers.h"
#include "platform/window/printing.h"

namespace {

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
  std::remove(kPdfPath.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintPlotToPdf_CairoPageOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
