/*
 * Keeps a print document as a list of white bitmaps in memory, one per page, and hands them to the
 * window layer's print service when the document ends. BeginDoc and NewPage add a page and point
 * the canvas at it; outside a document the canvas works on a display context for measuring. The
 * printer list is read on first use, with one settings record per printer that decides the page
 * size. Calls must run BeginDoc, NewPage as needed, then EndDoc or Abort, and the printer's index
 * and orientation setters refuse changes in between. The print dialog reads and updates the
 * process's shared printer.
 */
#include "platform/forms/printers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/forms/class_builder.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/printing.h"

namespace platform::forms {
namespace {

window::PrintSetup SetupOf(const TDeviceMode& mode) {
  return {mode.PaperSize, mode.Orientation == kDmOrientLandscape};
}

// The page at the printer's resolution, by the paper as printed.
gdi::Size PageSize(const TDeviceMode& mode) {
  const window::PaperPoints paper = window::PrintedPaperSize(SetupOf(mode));
  // Paper comes in points, 72 to the inch. Letter is 612 x 792 points, and times 300 / 72 that
  // gives 2550 x 3300 pixels.
  const double scale = TPrinter::kPixelsPerInch / 72.0;
  return {static_cast<int32_t>(std::lround(paper.width * scale)),
          static_cast<int32_t>(std::lround(paper.height * scale))};
}

}  // namespace

// Draws on the printer's page context, or measures on the display's outside a document.
class TPrinter::PageCanvas : public TCanvas {
 public:
  explicit PageCanvas(TPrinter* printer) : printer_(printer) {}
  // Must run before page_dc_ is replaced or released, or the canvas would keep the handle of a
  // context that is gone. The next CreateHandle then picks the right one.
  void Reset() { SetHandle(nullptr); }

 protected:
  void CreateHandle() override {
    if (printer_->page_dc_) {
      SetHandle(printer_->page_dc_.get());
      return;
    }
    // Made on first need and kept for later measuring.
    if (!printer_->measure_dc_) printer_->measure_dc_ = gdi::CreateDisplayDC();
    SetHandle(printer_->measure_dc_.get());
  }

 private:
  TPrinter* printer_;
};

TPrinter::TPrinter() : canvas_(std::make_unique<PageCanvas>(this)) {}

// The canvas lets go of its context while page_dc_ and measure_dc_ still exist.
TPrinter::~TPrinter() { canvas_->Reset(); }

void TPrinter::ListPrinters() {
  if (printers_) return;
  printers_ = std::make_unique<TStringList>();
  for (const std::string& name : window::PrinterNames()) printers_->Add(name);
  // One default record (letter, portrait) per printer, with the same index as its name. The vector
  // is not resized again, so pointers from DeviceMode stay valid as long as the printer.
  modes_.assign(static_cast<size_t>(printers_->Count()), TDeviceMode{});
}

TStrings* TPrinter::Printers() {
  ListPrinters();
  return printers_.get();
}

int32_t TPrinter::PrinterIndex() {
  ListPrinters();
  if (index_ < 0 && printers_->Count() > 0) {
    const int32_t fallback = window::DefaultPrinterIndex();
    // A default outside the list falls back to the first printer: with three printers, 2 stays 2,
    // while -1 and 3 become 0. Without printers index_ stays -1.
    index_ = fallback >= 0 && fallback < printers_->Count() ? fallback : 0;
  }
  return index_;
}

void TPrinter::CheckNotPrinting() const {
  if (printing_) throw EPrinter("Printing in progress");
}

void TPrinter::SetPrinterIndex(int32_t index) {
  CheckNotPrinting();
  ListPrinters();
  // With one printer, -1 and 0 pass while -2 and 1 throw, and index_ keeps its old value.
  if (index < -1 || index >= printers_->Count()) throw EPrinter("Printer index out of range");
  index_ = index;
  PrinterIndex();  // -1 becomes the default
}

TDeviceMode* TPrinter::DeviceMode() {
  const int32_t index = PrinterIndex();
  if (index < 0) return nullptr;
  return &modes_[static_cast<size_t>(index)];
}

TPrinterOrientation TPrinter::Orientation() {
  const TDeviceMode* mode = DeviceMode();
  return mode && mode->Orientation == kDmOrientLandscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  CheckNotPrinting();
  // Without a printer there is nothing to set, and the call does nothing.
  if (TDeviceMode* mode = DeviceMode())
    mode->Orientation = orientation == poLandscape ? kDmOrientLandscape : kDmOrientPortrait;
}

int32_t TPrinter::PageWidth() {
  const TDeviceMode* mode = DeviceMode();
  // Without a printer the size is that of default settings, 2550 x 3300.
  return PageSize(mode ? *mode : TDeviceMode{}).cx;
}

int32_t TPrinter::PageHeight() {
  const TDeviceMode* mode = DeviceMode();
  return PageSize(mode ? *mode : TDeviceMode{}).cy;
}

TCanvas* TPrinter::Canvas() { return canvas_.get(); }

void TPrinter::AddPage() {
  // DeviceMode is not null here: BeginDoc has checked it, and the index cannot change while
  // printing. The settings are read anew for each page.
  const gdi::Size size = PageSize(*DeviceMode());
  gdi::BitmapRef page = gdi::Bitmap::CreateRgb(size.cx, size.cy);
  if (!page) throw EPrinter("Not enough memory for the page");
  // Paper is white.
  for (int32_t y = 0; y < size.cy; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(page->Row(y));
    std::fill(row, row + size.cx, 0x00FFFFFFu);
  }
  // The canvas is detached only after the bitmap exists, so a failed allocation in NewPage leaves
  // the current page in use.
  canvas_->Reset();
  page_dc_ = gdi::CreateCompatibleDC(nullptr);
  page_dc_->SelectBitmap(page);
  pages_.push_back(std::move(page));
}

void TPrinter::BeginDoc() {
  CheckNotPrinting();
  if (DeviceMode() == nullptr) throw EPrinter("There is no default printer currently selected");
  pages_.clear();
  aborted_ = false;
  AddPage();
  // Set last, so that when AddPage throws the printer is not left in a document that has no page.
  printing_ = true;
}

void TPrinter::NewPage() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  AddPage();
}

void TPrinter::EndPages() {
  canvas_->Reset();
  page_dc_.reset();
  pages_.clear();
  printing_ = false;
}

void TPrinter::EndDoc() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  window::PrintDocument document;
  document.title = title_;
  // BeginDoc has already turned index_ into a real printer, so it can be used directly here and
  // for modes_.
  document.printer = printers_->Strings(index_);
  document.setup = SetupOf(modes_[static_cast<size_t>(index_)]);
  document.dpi = kPixelsPerInch;
  document.output_file = output_file_;
  canvas_->Reset();
  page_dc_.reset();
  // The document takes its own references to the pages, which keep the bitmaps alive when EndPages
  // clears the list.
  document.pages.assign(pages_.begin(), pages_.end());
  // Ends the document before the service is called, so a failed print still leaves the printer
  // ready for another BeginDoc.
  EndPages();
  std::string error;
  if (!window::PrintDocumentPages(document, &error)) throw EPrinter(error);
}

void TPrinter::Abort() {
  if (!printing_) throw EPrinter("Printer is not currently printing");
  EndPages();
  // Stays set until the next BeginDoc clears it.
  aborted_ = true;
}

const ClassInfo& TPrinter::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPrinter>("TPrinter").Build();
  return info;
}

TPrinter* Printer() {
  // Not destroyed at exit, so the returned pointer holds for the life of the process.
  static TPrinter& printer = *new TPrinter;
  return &printer;
}

bool TPrintDialog::Execute() {
  TPrinter* printer = Printer();
  window::CommonDialogRequest request;
  request.kind = window::CommonDialogKind::kPrint;
  TStrings* names = printer->Printers();
  for (int32_t i = 0; i < names->Count(); ++i) request.printers.push_back(names->Strings(i));
  const int32_t index = printer->PrinterIndex();
  if (index >= 0) request.printer = names->Strings(index);
  if (const TDeviceMode* mode = printer->DeviceMode()) {
    request.paper = mode->PaperSize;
    request.landscape = mode->Orientation == kDmOrientLandscape;
  }
  window::CommonDialogAnswer answer;
  if (!window::RunPrintDialog(request, &answer)) return false;
  const int32_t chosen = names->IndexOf(answer.printer);
  // Cancelling and an unknown name both return before anything is written, so the printer keeps
  // its settings.
  if (chosen < 0) return false;
  // Throws EPrinter if a document is in progress, before paper or orientation change.
  printer->SetPrinterIndex(chosen);
  TDeviceMode* mode = printer->DeviceMode();
  mode->PaperSize = answer.paper;
  // An answer without an orientation counts as portrait.
  mode->Orientation = answer.landscape.value_or(false) ? kDmOrientLandscape : kDmOrientPortrait;
  return true;
}

const ClassInfo& TPrintDialog::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPrintDialog>("TPrintDialog").Build();
  return info;
}

}  // namespace platform::forms
