// The print service: the printers this machine offers and documents of page bitmaps sent
// to one of them, or written as PDF to a file without asking anyone.
//
// The memory backend has one printer, "PDF", on letter paper: it keeps every document it
// is given (for tests) and writes it through a Cairo PDF surface when the document names
// an output file. Under GTK the printers are the toolkit's, enumerated once; a document
// runs a print operation that paints each page bitmap scaled onto the print context, on
// the document's paper and orientation, or exports the PDF without a dialog when an output
// file is named. The print dialog is a common dialog (CommonDialogKind::kPrint) and so is
// answered by the common dialogs' responder when one is installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::window {

// Paper sizes by number.
inline constexpr int16_t kPaperLetter = 1;
inline constexpr int16_t kPaperLegal = 5;
inline constexpr int16_t kPaperA3 = 8;
inline constexpr int16_t kPaperA4 = 9;
inline constexpr int16_t kPaperA5 = 11;

// A paper's size in points (1/72 inch), upright. Numbers not listed above are letter.
struct PaperPoints {
  double width = 612;
  double height = 792;
};
PaperPoints PaperSize(int16_t paper);

// The paper and its orientation.
struct PrintSetup {
  int16_t paper = kPaperLetter;
  bool landscape = false;
  bool operator==(const PrintSetup&) const = default;
};

// The paper as printed, in points: its sides swapped in landscape.
PaperPoints PrintedPaperSize(const PrintSetup& setup);

struct PrintDocument {
  std::string title;
  std::string printer;
  PrintSetup setup;
  // Pixels per inch of the pages: each page's top-left pixel is the paper's corner, and a
  // page the paper's size at this resolution fills it.
  int32_t dpi = 300;
  // 32-bit pages, shared with the caller while the document prints.
  std::vector<std::shared_ptr<const gdi::Bitmap>> pages;
  // When not empty, the document becomes this PDF file instead of going to the printer.
  std::string output_file;
};

// The printers' names (GTK: enumerated on first use, then kept), and which one is the
// default (an index into them, -1 with none).
std::vector<std::string> PrinterNames();
int32_t DefaultPrinterIndex();

// Prints the document (UI thread): true when it went to the printer or the file; false
// with *error describing why not (an unknown printer, no pages, a file that cannot be
// written, a print operation that failed).
bool PrintDocumentPages(const PrintDocument& document, std::string* error);

// Writes the pages as a PDF file, one paper-sized page each (Cairo); false with *error when
// the file cannot be written.
bool WritePdf(const PrintDocument& document, const std::string& path, std::string* error);

// The documents given to the memory backend, oldest first; cleared by the call below.
std::vector<PrintDocument> PrintedDocuments();
void ClearPrintedDocuments();

}  // namespace platform::window
