// The print service's shared part: paper sizes, the memory backend's printer and its kept
// documents, and PDF files through Cairo.
#include "platform/window/printing.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/window/native.h"

namespace platform::window {
namespace {

constexpr char kMemoryPrinter[] = "PDF";

struct Kept {
  std::mutex mutex;
  std::vector<PrintDocument> documents;
};
// Allocated once and not destroyed, so the list stays usable while the process exits.
Kept& KeptDocuments() {
  static Kept& kept = *new Kept;
  return kept;
}

// Cairo calls this with each piece of PDF output. A short write becomes an error status that stays
// on the surface, where WritePdf reads it at the end.
cairo_status_t WriteTo(void* closure, const unsigned char* data, unsigned int length) {
  FILE* file = static_cast<FILE*>(closure);
  return fwrite(data, 1, length, file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

PaperPoints PaperSize(int16_t paper) {
  switch (paper) {
    case kPaperLegal:
      return {612, 1008};
    case kPaperA3:
      return {841.89, 1190.55};
    case kPaperA4:
      return {595.28, 841.89};
    case kPaperA5:
      return {419.53, 595.28};
    default:
      return {612, 792};
  }
}

PaperPoints PrintedPaperSize(const PrintSetup& setup) {
  const PaperPoints upright = PaperSize(setup.paper);
  // A4 in landscape, for example, gives 841.89 by 595.28 points.
  return setup.landscape ? PaperPoints{upright.height, upright.width} : upright;
}

std::vector<std::string> PrinterNames() {
  std::vector<std::string> names;
  int32_t default_index = -1;
  // The backend's answer stands when it returns true, even with an empty list. On false the memory
  // printer serves, with index 0 in DefaultPrinterIndex.
  if (native::Hooks* hooks = native::Current(); hooks && hooks->Printers(&names, &default_index))
    return names;
  return {kMemoryPrinter};
}

int32_t DefaultPrinterIndex() {
  std::vector<std::string> names;
  int32_t default_index = -1;
  if (native::Hooks* hooks = native::Current(); hooks && hooks->Printers(&names, &default_index))
    return default_index;
  return 0;
}

bool WritePdf(const PrintDocument& document, const std::string& path, std::string* error) {
  // Checked before the file is opened, so a bad resolution neither divides by zero below nor
  // truncates an existing file.
  if (document.dpi <= 0) {
    *error = "Invalid resolution";
    return false;
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "Cannot create file " + path;
    return false;
  }
  const PaperPoints paper = PrintedPaperSize(document.setup);
  cairo_surface_t* pdf =
      cairo_pdf_surface_create_for_stream(WriteTo, file, paper.width, paper.height);
  if (!document.title.empty())
    cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, document.title.c_str());
  cairo_t* cr = cairo_create(pdf);
  for (const auto& page : document.pages) {
    // A page that is null, not 32-bit or not top-down is not painted but still yields a blank
    // sheet, so page numbers keep their places.
    if (page && page->bit_count() == 32 && page->top_down()) {
      // A 32-bit page's words are Cairo's RGB24 pixels.
      cairo_surface_t* image = cairo_image_surface_create_for_data(
          const_cast<uint8_t*>(page->bits()), CAIRO_FORMAT_RGB24, page->width(), page->height(),
          static_cast<int>(page->stride()));
      cairo_save(cr);
      // Turns pixels into points: at 300 dpi the factor is 0.24, so 2550 pixels span the 612
      // points of letter width.
      cairo_scale(cr, 72.0 / document.dpi, 72.0 / document.dpi);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(image);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through WriteTo, so it must come before the status is
  // read and the file closed.
  cairo_surface_finish(pdf);
  const cairo_status_t status = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  // Closing flushes the buffered bytes, so a full disk may show up only here.
  const bool closed = fclose(file) == 0;
  if (status != CAIRO_STATUS_SUCCESS || !closed) {
    *error = std::string("Cannot write file ") + path + ": " +
             (status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : "close failed");
    return false;
  }
  return true;
}

bool PrintDocumentPages(const PrintDocument& document, std::string* error) {
  if (document.pages.empty()) {
    *error = "The document has no pages";
    return false;
  }
  bool ok = false;
  // A backend that handles printing decides the outcome alone: the document is then neither kept
  // nor written here.
  if (native::Hooks* hooks = native::Current(); hooks && hooks->Print(document, &ok, error))
    return ok;
  if (document.printer != kMemoryPrinter) {
    *error = "Printer selected is not valid";
    return false;
  }
  {
    std::lock_guard lock(KeptDocuments().mutex);
    // Kept before any file is written, so it stays in the list even when WritePdf fails. The copy
    // shares the page bitmaps.
    KeptDocuments().documents.push_back(document);
  }
  if (!document.output_file.empty()) return WritePdf(document, document.output_file, error);
  return true;
}

std::vector<PrintDocument> PrintedDocuments() {
  // The lock is held while the list is copied, so the caller gets a snapshot that later prints do
  // not change.
  std::lock_guard lock(KeptDocuments().mutex);
  return KeptDocuments().documents;
}

void ClearPrintedDocuments() {
  std::lock_guard lock(KeptDocuments().mutex);
  KeptDocuments().documents.clear();
}

}  // namespace platform::window
