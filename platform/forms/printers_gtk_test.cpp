// The printer through GTK's print operation: its printers are the toolkit's, and a
// document with an output file is exported as PDF without a dialog.
#include <gtest/gtest.h>

#include "platform/forms/printers.h"
#include "platform/forms/printers_test_util.h"
#include "platform/window/backend.h"
#include "platform/window/printing.h"

namespace platform::forms {
namespace {

TEST(PrinterGtkTest, ExportsTheDocumentThroughThePrintOperation) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  window::ClearPrintedDocuments();
  TPrinter printer;
  // GTK lists at least its print-to-file printer; the memory service's "PDF" is not one.
  EXPECT_GE(printer.Printers()->Count(), 1);
  EXPECT_GE(printer.PrinterIndex(), 0);
  printer.SetOrientation(poLandscape);
  printer.SetTitle("Box");
  const std::string path = ::testing::TempDir() + "/printer_gtk_test_box.pdf";
  std::remove(path.c_str());
  printer.SetOutputFile(path);
  printer.BeginDoc();
  DrawKnownBox(printer.Canvas());
  printer.EndDoc();
  EXPECT_TRUE(window::PrintedDocuments().empty());  // GTK printed it, not the memory service
  ExpectKnownBoxPdf(path);
}

}  // namespace
}  // namespace platform::forms
