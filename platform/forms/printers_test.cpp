// The printer on the memory print service: page sizes, documents, their PDF files read
// back by poppler's tools, misuse, and the print dialog answered by the responder.
#include "platform/forms/printers.h"

#include <gtest/gtest.h>

#include "platform/forms/printers_test_util.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/printing.h"

namespace platform::forms {
namespace {

// Compares the size computed from the settings with that of the page bitmap, for each paper and
// orientation. The memory print service offers a single printer named PDF.
TEST(PrinterTest, PagesAreThePaperAt300Dpi) {
  TPrinter printer;
  ASSERT_EQ(printer.Printers()->Count(), 1);
  EXPECT_EQ(printer.Printers()->Strings(0), "PDF");
  EXPECT_EQ(printer.PrinterIndex(), 0);
  ASSERT_NE(printer.DeviceMode(), nullptr);
  EXPECT_EQ(printer.DeviceMode()->PaperSize, kDmPaperLetter);
  EXPECT_EQ(printer.Orientation(), poPortrait);
  struct Case {
    int16_t paper;
    TPrinterOrientation orientation;
    int32_t width, height;
  };
  // Legal is 8.5 x 14 inches, so 2550 x 4200 at 300 per inch. A4 is 210 x 297 mm, which comes to
  // 2480.3 x 3507.9 and rounds to 2480 x 3508. Paper 99 is unknown to the service and gets
  // letter's size.
  const Case kCases[] = {
      {kDmPaperLetter, poPortrait, 2550, 3300}, {kDmPaperLetter, poLandscape, 3300, 2550},
      {kDmPaperLegal, poPortrait, 2550, 4200},  {kDmPaperLegal, poLandscape, 4200, 2550},
      {kDmPaperA4, poPortrait, 2480, 3508},     {99, poPortrait, 2550, 3300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.paper << " " << c.orientation);
    printer.DeviceMode()->PaperSize = c.paper;
    printer.SetOrientation(c.orientation);
    EXPECT_EQ(printer.DeviceMode()->Orientation,
              c.orientation == poLandscape ? kDmOrientLandscape : kDmOrientPortrait);
    EXPECT_EQ(printer.PageWidth(), c.width);
    EXPECT_EQ(printer.PageHeight(), c.height);
    printer.BeginDoc();
    const gdi::Bitmap* page = printer.Canvas()->Handle()->bitmap().get();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width(), c.width);
    EXPECT_EQ(page->height(), c.height);
    // The last pixel of the last row shows that the white fill covered the whole page.
    EXPECT_EQ(printer.Canvas()->Pixel(c.width - 1, c.height - 1), clWhite);
    // Needed before the next case, since SetOrientation throws while a document is open.
    printer.Abort();
    EXPECT_TRUE(printer.Aborted());
  }
}

TEST(PrinterTest, PrintsABoxToAPdfFile) {
  // The service keeps printed documents for the whole process, so the counts below need an empty
  // start.
  window::ClearPrintedDocuments();
  TPrinter printer;
  printer.SetOrientation(poLandscape);
  printer.SetTitle("Box");
  const std::string path = ::testing::TempDir() + "/printer_test_box.pdf";
  // Removes a file left by an earlier run, which could otherwise pass for this one's output.
  std::remove(path.c_str());
  printer.SetOutputFile(path);
  printer.BeginDoc();
  EXPECT_TRUE(printer.Printing());
  EXPECT_EQ(printer.PageNumber(), 1);
  DrawKnownBox(printer.Canvas());
  printer.EndDoc();
  EXPECT_FALSE(printer.Printing());

  const std::vector<window::PrintDocument> kept = window::PrintedDocuments();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "Box");
  EXPECT_EQ(kept[0].printer, "PDF");
  EXPECT_TRUE(kept[0].setup.landscape);
  ASSERT_EQ(kept[0].pages.size(), 1u);
  // Landscape letter: the 11 inch side lies across, 11 x 300 = 3300.
  EXPECT_EQ(kept[0].pages[0]->width(), 3300);
  ExpectKnownBoxPdf(path);

  // Two pages without a file: kept, nothing written.
  printer.SetOutputFile("");
  printer.BeginDoc();
  printer.NewPage();
  EXPECT_EQ(printer.PageNumber(), 2);
  printer.EndDoc();
  // The count includes the box document above, so this one is at index 1.
  ASSERT_EQ(window::PrintedDocuments().size(), 2u);
  EXPECT_EQ(window::PrintedDocuments()[1].pages.size(), 2u);
}

TEST(PrinterTest, MisuseAndFailuresRaise) {
  TPrinter printer;
  EXPECT_THROW(printer.EndDoc(), EPrinter);
  EXPECT_THROW(printer.Abort(), EPrinter);
  EXPECT_THROW(printer.NewPage(), EPrinter);
  // With one printer, index 0 is the only one in range; -1 is accepted below as a request for the
  // default.
  EXPECT_THROW(printer.SetPrinterIndex(1), EPrinter);
  EXPECT_THROW(printer.SetPrinterIndex(-2), EPrinter);
  printer.SetPrinterIndex(-1);
  EXPECT_EQ(printer.PrinterIndex(), 0);
  printer.BeginDoc();
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_THROW(printer.SetOrientation(poLandscape), EPrinter);
  // Index 0 is already current, but the printing check comes before any look at the value.
  EXPECT_THROW(printer.SetPrinterIndex(0), EPrinter);
  printer.Abort();
  // A file that cannot be made ends the document all the same.
  printer.SetOutputFile("/nonexistent-dir/out.pdf");
  printer.BeginDoc();
  // Caught by hand instead of with EXPECT_THROW because the message is examined: it must name the
  // file that could not be made.
  try {
    printer.EndDoc();
    ADD_FAILURE() << "no error";
  } catch (const EPrinter& e) {
    EXPECT_NE(e.Message().find("/nonexistent-dir/out.pdf"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(printer.Printing());
  // The service itself refuses a printer it does not have, and an empty document.
  window::PrintDocument document;
  // The first call has two reasons to fail, no pages and an unknown printer. Adding a page leaves
  // just the printer's name for the second.
  document.printer = "Nowhere";
  std::string error;
  EXPECT_FALSE(window::PrintDocumentPages(document, &error));
  document.pages.push_back(gdi::Bitmap::CreateRgb(2, 2));
  EXPECT_FALSE(window::PrintDocumentPages(document, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PrintDialogTest, TheResponderChoosesThePrinter) {
  TPrintDialog dialog(nullptr);
  EXPECT_FALSE(dialog.Execute());  // in memory without a responder: cancelled
  std::vector<window::CommonDialogRequest> asked;
  // Each Execute from here on uses up one scripted answer, in order, and the callback records the
  // request it was given.
  window::SetCommonDialogResponder(window::ScriptedCommonDialogResponder(
      {"cancel", "print Nowhere", "print PDF", "color 0x00FF00"},
      [&](const window::CommonDialogRequest& r) { asked.push_back(r); }));
  // The dialog works on the process's shared printer, so the test sets that one and puts portrait
  // back at the end.
  Printer()->SetOrientation(poLandscape);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_FALSE(dialog.Execute());  // not a printer of ours
  EXPECT_TRUE(dialog.Execute());
  EXPECT_FALSE(dialog.Execute());  // an answer for another dialog
  // The callback refers to the local vector, so the responder is removed before that vector goes
  // away.
  window::SetCommonDialogResponder(nullptr);
  // Five dialogs ran, but the first came before the responder was installed and was not recorded.
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].kind, window::CommonDialogKind::kPrint);
  EXPECT_EQ(asked[0].printers, std::vector<std::string>{"PDF"});
  EXPECT_EQ(asked[0].printer, "PDF");
  EXPECT_TRUE(asked[0].landscape);
  EXPECT_EQ(Printer()->PrinterIndex(), 0);
  // Execute writes the orientation from the answer on success, so landscape here depends on the
  // answer carrying the requested setting back.
  EXPECT_EQ(Printer()->Orientation(), poLandscape);  // kept: the answer named none
  Printer()->SetOrientation(poPortrait);
}

}  // namespace
}  // namespace platform::forms
