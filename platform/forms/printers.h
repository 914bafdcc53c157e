// The framework's printer and print dialog. A document is a run of pages, each a 32-bit
// memory context at 300 pixels per inch the size of the paper (letter upright: 2550 x
// 3300); the printer's canvas draws on the current page. EndDoc hands the pages to the
// window layer's print service, which sends them to the current printer, or writes them as
// a PDF file without asking when OutputFile is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/graphics.h"
#include "platform/forms/printer_types.h"
#include "platform/forms/string_list.h"

namespace platform::forms {

// Paper numbers and orientations of a device mode.
inline constexpr int16_t kDmPaperLetter = 1;
inline constexpr int16_t kDmPaperLegal = 5;
inline constexpr int16_t kDmPaperA4 = 9;
inline constexpr int16_t kDmOrientPortrait = 1;
inline constexpr int16_t kDmOrientLandscape = 2;

// The settings one printer prints a document with. Papers other than the numbers the print
// service knows print as letter.
struct TDeviceMode {
  int16_t PaperSize = kDmPaperLetter;
  int16_t Orientation = kDmOrientPortrait;
};

// Printer misuse (an index out of range, a change while printing, ending a document that
// was not begun) and print failures.
class EPrinter : public Exception {
  using Exception::Exception;
};

class TPrinter : public TObject {
 public:
  KVX_FORMS_CLASS(TPrinter, TObject)
  static constexpr int32_t kPixelsPerInch = 300;
  TPrinter();
  ~TPrinter() override;

  // The printers' names, as the print service lists them (read once).
  TStrings* Printers();
  // The current printer: -1 selects the default. EPrinter for an index out of range or
  // while printing.
  int32_t PrinterIndex();
  void SetPrinterIndex(int32_t index);
  // The current printer's settings; null when there is no printer. Changes last until the
  // printer's settings are read again from the print service (never, here).
  TDeviceMode* DeviceMode();

  bool Printing() const { return printing_; }
  bool Aborted() const { return aborted_; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  // The current printer's orientation; EPrinter when changed while printing.
  TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation orientation);
  // When not empty, EndDoc writes the document as PDF to this file instead of printing it.
  const std::string& OutputFile() const { return output_file_; }
  void SetOutputFile(const std::string& path) { output_file_ = path; }

  // The page in pixels, by the current paper and orientation.
  int32_t PageWidth();
  int32_t PageHeight();
  // 1-based number of the page being drawn (0 outside a document).
  int32_t PageNumber() const { return static_cast<int32_t>(pages_.size()); }
  // Draws on the current page; outside a document it only measures.
  TCanvas* Canvas();

  // Starts a document on its first page (EPrinter when already printing or when there is no
  // printer). EndDoc sends it (EPrinter when not printing, or with the print service's
  // reason when it fails; the document is over either way). Abort drops it.
  void BeginDoc();
  void EndDoc();
  void Abort();
  void NewPage();

 private:
  class PageCanvas;
  void ListPrinters();
  void CheckNotPrinting() const;
  void AddPage();
  void EndPages();

  std::unique_ptr<TStringList> printers_;
  std::vector<TDeviceMode> modes_;
  int32_t index_ = -1;
  bool printing_ = false;
  bool aborted_ = false;
  std::string title_;
  std::string output_file_;
  std::vector<std::shared_ptr<gdi::Bitmap>> pages_;
  gdi::DcRef page_dc_;     // draws on the last page
  gdi::DcRef measure_dc_;  // outside a document
  std::unique_ptr<PageCanvas> canvas_;
};

// The process's printer, made on first use (UI thread).
TPrinter* Printer();

// The print dialog: modal; the printer, paper and orientation chosen become the printer's.
// The common dialogs' responder answers it when installed ("print PRINTER" or "cancel").
class TPrintDialog : public TComponent {
 public:
  KVX_FORMS_CLASS(TPrintDialog, TComponent)
  explicit TPrintDialog(TComponent* owner) : TComponent(owner) {}
  // False when cancelled, or when the printer chosen is not one of the printer's.
  bool Execute();
};

}  // namespace platform::forms
