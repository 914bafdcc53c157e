// The plot away from the screen: the clipboard copy, the printed page and the image files.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/instruments/editor_pickers.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/arith.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/jpeg_image.h"
#include "platform/forms/picture.h"
#include "platform/forms/printers.h"
#include "platform/forms/text_utils.h"

namespace brindle {

namespace {

// Passed to the canvas of each metafile painted here. The copy test finds it in the metafile's
// bytes, followed by a null and then the description.
constexpr const char* kCreator = "Gaugen";

// Leaves the update state when it goes, also after an error.
class UpdateFrame {
 public:
  // The update state opens with the frame, so the frame must be a local that lives as long as the
  // work it covers. The plot is only pointed to and must outlive it.
  explicit UpdateFrame(TgPlotComponent* plot) : plot_(plot) { plot_->BeginUpdate(); }
  ~UpdateFrame() { plot_->EndUpdate(); }
  UpdateFrame(const UpdateFrame&) = delete;
  UpdateFrame& operator=(const UpdateFrame&) = delete;

 private:
  TgPlotComponent* plot_;
};

}  // namespace

// Each toolbar's own Visible is kept: restoring the first one's on all of them would show
// toolbars the user had hidden, or hide ones that were shown.
class TgPlotComponent::OutputFrame {
 public:
  explicit OutputFrame(TgPlotComponent* plot) : plot_(plot) {
    // Toolbars are remembered by position: entry i of visible_ belongs to toolbar i, and the
    // destructor relies on that.
    for (int i = 0; i < plot_->ToolBarCount(); ++i) {
      TgPlotObject* toolbar = plot_->Object(TgPlotKind::kToolBar, i);
      visible_.push_back(toolbar->Visible());
      toolbar->SetVisible(false);
    }
    // The selection is dropped for good. Unlike the toolbars, it doesn't come back when the frame
    // goes.
    plot_->master_->ClearSelection();
  }
  ~OutputFrame() {
    const int count = plot_->ToolBarCount();
    // Bounded by both counts, so a toolbar added or removed while the frame lived leads to no
    // index past either list.
    for (int i = 0; i < count && i < static_cast<int>(visible_.size()); ++i)
      plot_->Object(TgPlotKind::kToolBar, i)->SetVisible(visible_[static_cast<size_t>(i)]);
  }
  OutputFrame(const OutputFrame&) = delete;
  OutputFrame& operator=(const OutputFrame&) = delete;

 private:
  TgPlotComponent* plot_;
  std::vector<bool> visible_;
};

// The size is set before the canvas opens on the metafile. The canvas goes when this function
// returns, so callers only touch the metafile after recording has ended.
void TgPlotComponent::PaintToMetafile(pf::TMetafile& metafile, std::string_view description) {
  metafile.SetWidth(Width());
  metafile.SetHeight(Height());
  pf::TMetafileCanvas canvas(&metafile, nullptr, kCreator, description);
  PaintLockedTo(canvas);
}

// Lock comes before the unlocker exists, so a Lock that throws is not paired with an Unlock. Once
// it has succeeded, Unlock runs even if painting throws.
void TgPlotComponent::PaintLockedTo(pf::TCanvas& canvas) {
  Lock();
  struct Unlocker {
    TgPlotComponent* self;
    ~Unlocker() { self->Unlock(); }
  } unlocker{this};
  PaintToCanvas(canvas);
}

void TgPlotComponent::CopyToClipboard() {
  // The order matters: locals go in reverse, so the toolbars are shown again while the update is
  // still open, and EndUpdate comes last.
  UpdateFrame update(this);
  OutputFrame frame(this);
  switch (copy_to_clip_board_format_) {
    case gpefMetaFile: {
      // Made on the first metafile copy and kept in the component, so later copies record into the
      // same object.
      if (!copy_metafile_) copy_metafile_ = std::make_unique<pf::TMetafile>();
      PaintToMetafile(*copy_metafile_, "Strip Chart");
      pf::Clipboard().Assign(copy_metafile_.get());
      break;
    }
    case gpefBitmap: {
      pf::TBitmap bitmap;
      bitmap.SetSize(Width(), Height());
      PaintLockedTo(*bitmap.Canvas());
      pf::Clipboard().Assign(&bitmap);
      break;
    }
    case gpefJPEG: {
      pf::TPicture::RegisterClipboardFormat(pf::CF_JPEG, pf::TJPEGImage::StaticClass());
      // The clipboard's JPEG is baseline: more programs paste it than a progressive one.
      if (std::unique_ptr<pf::TJPEGImage> jpeg = GetJPEGImage(100, false)) {
        pf::TPicture picture;
        picture.SetGraphic(jpeg.get());
        pf::Clipboard().Assign(&picture);
      }
      break;
    }
  }
}

// Sets up the printer, asks the user if wanted, then has PrintPage do the page between the two
// events. Standard exceptions from any of these steps, handlers included, leave with the "Error
// Printing : " prefix.
void TgPlotComponent::PrintPlot() {
  try {
    pf::TPrinter* printer = pf::Printer();
    // A document still open on the shared printer is ended first, so that BeginDoc in PrintPage
    // starts a new one.
    if (printer->Printing()) printer->EndDoc();
    printer->SetOrientation(print_orientation_);
    printer->SetTitle(print_document_name_);
    if (print_show_dialog_) {
      pf::TPrintDialog dialog(this);
      // Cancelling leaves before the update frame and the events, so neither handler runs and no
      // page is made.
      if (!dialog.Execute()) return;
    }
    UpdateFrame update(this);
    if (OnBeforePrint) OnBeforePrint(this);
    PrintPage();
    // Reached only when PrintPage returned normally; a failed print fires OnBeforePrint alone.
    if (OnAfterPrint) OnAfterPrint(this);
  } catch (const std::exception& e) {
    throw pf::Exception(std::string("Error Printing : ") + e.what());
  }
}

void TgPlotComponent::PrintPage() {
  pf::TPrinter* printer = pf::Printer();
  const std::string name = pf::Trim(printer_name_);
  if (!name.empty()) {
    const int index = printer->Printers()->IndexOf(name);
    // A blank or unknown name keeps the current printer, such as the one picked in the dialog.
    if (index >= 0) printer->SetPrinterIndex(index);
  }
  pf::TDeviceMode* mode = printer->DeviceMode();
  if (mode == nullptr) {
    // Selecting the current printer again gives it a second chance to supply its mode. If that
    // fails too, the throw comes before BeginDoc and no document is left to end.
    printer->SetPrinterIndex(printer->PrinterIndex());
    mode = printer->DeviceMode();
    if (mode == nullptr) throw pf::Exception("Could not initialize printer DeviceMode Structure");
  }
  const bool landscape = mode->Orientation == pf::kDmOrientLandscape;
  const double long_side = mode->PaperSize == pf::kDmPaperLegal ? 14 : 11;
  const double page_width = printer->PageWidth(), page_height = printer->PageHeight();
  // Pixels per inch come from the page size over the paper's inches: 3300 x 2550 in letter
  // landscape gives 3300 / 11 = 300 and 2550 / 8.5 = 300. Paper other than legal counts as 11
  // inches long.
  const double ppi_x = static_cast<double>(pf::Round(page_width / (landscape ? long_side : 8.5)));
  const double ppi_y = static_cast<double>(pf::Round(page_height / (landscape ? 8.5 : long_side)));

  printer->BeginDoc();
  try {
    // Inside the try, so on an error the toolbars are back before the handler ends the document.
    OutputFrame frame(this);
    // The smaller fit keeps the plot's proportions and both margins. For 500 x 200 with 1-inch
    // margins on that page, 2700 / 500 = 5.4 beats 1950 / 200 = 9.75, and the plot lands in 300,
    // 300 to 3000, 1380.
    const double scale =
        std::min((page_width - (print_margin_left_ + print_margin_right_) * ppi_x) / Width(),
                 (page_height - (print_margin_top_ + print_margin_bottom_) * ppi_y) / Height());
    pf::TMetafile metafile;
    PaintToMetafile(metafile, "");
    const pf::TRect dest{
        static_cast<int32_t>(pf::Round(ppi_x * print_margin_left_)),
        static_cast<int32_t>(pf::Round(ppi_y * print_margin_top_)),
        static_cast<int32_t>(pf::Round(ppi_x * print_margin_left_ + Width() * scale)),
        static_cast<int32_t>(pf::Round(ppi_y * print_margin_top_ + scale * Height()))};
    printer->Canvas()->StretchDraw(dest, &metafile);
  } catch (...) {
    // The document ends either way; the first failure is the one reported.
    try {
      if (printer->Printing()) printer->EndDoc();
    } catch (...) {
    }
    throw;
  }
  printer->EndDoc();
}

void TgPlotComponent::SaveImageDialog() {
  // Created once and reused by later calls; the filter and the suggested name are set again each
  // time.
  if (save_picker_ == nullptr) {
    save_picker_ = new TgComponentEditorSavePicker(this);
    save_picker_->SetVisible(false);
    save_picker_->SetParent(this);
  }
  save_picker_->SetFilter(
      "Bitmap (*.bmp)|*.bmp|Enhanced Metafile (*.emf)|*.emf|JPEG File Interchange Format "
      "(*.jpg)|*.jpg");
  save_picker_->SetFileName("Untitled");
  if (!save_picker_->Execute()) return;
  // Only after the user has accepted: a cancelled dialog leaves the selection alone.
  master_->ClearSelection();
  const std::string file_name = save_picker_->FileName();
  // The last three characters in lower case choose the format, not the filter picked: "PLOT.BMP"
  // gives "bmp". Shorter names are taken whole, as size() - 3 would wrap around on them.
  const std::string ending =
      pf::LowerCase(file_name.size() >= 3 ? file_name.substr(file_name.size() - 3) : file_name);
  if (ending == "bmp") {
    SaveImageToBitmap(file_name);
  } else if (ending == "emf") {
    SaveImageToMetafile(file_name);
  } else if (ending == "jpg") {
    SaveImageToJPEG(file_name, 100, true);
  } else {
    // Saving nothing in silence would leave the user believing the file was written.
    throw pf::Exception("Unknown image file type: " + file_name);
  }
}

}  // namespace brindle
