// The plot away from the screen: clipboard copies, the printed page and image files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_test_kinds.h"
#include "desktop/plot/registration.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/jpeg_image.h"
#include "platform/forms/metafile.h"
#include "platform/forms/picture.h"
#include "platform/forms/printers.h"
#include "platform/forms/stream.h"
#include "platform/gdi/testing/emf_check.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/printing.h"

namespace brindle {
namespace {

using testing::MessageOf;

namespace pw = platform::window;

// A file that can't be opened gives an empty vector, not an error. The cancelled save below counts
// on this to show that nothing was written.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixels of a 32-bit picture, without the unused byte.
std::vector<uint32_t> PixelsOf(pf::TBitmap& bitmap) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < bitmap.Height(); ++y) {
    // Reads four bytes per pixel, so the bitmap must already be in the 32-bit format.
    const auto* row = reinterpret_cast<const uint32_t*>(bitmap.Handle()->Row(y));
    // Pixels go in row by row, so pixel x, y sits at y * width + x. Difference turns an index back
    // into a position on that basis.
    for (int x = 0; x < bitmap.Width(); ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  return pixels;
}

// "same", or how many pixels differ and where the first is.
std::string Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return "sizes differ";
  size_t count = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // The counter is still 0 only at the first mismatch, which is when the index is kept.
    if (count++ == 0) first = i;
  }
  if (count == 0) return "same";
  // 500 is the plot's width in these tests: index 1203 is reported as 203, 2.
  return std::to_string(count) + " differ, first at " + std::to_string(first % 500) + ", " +
         std::to_string(first / 500);
}

// A JPEG file is progressive when its frame header is SOF2.
bool IsProgressiveJpeg(const std::vector<uint8_t>& file) {
  // Starts behind the two bytes that open a JPEG and walks from marker to marker. The bound keeps
  // both length bytes readable; running out of data counts as not progressive.
  for (size_t i = 2; i + 3 < file.size();) {
    if (file[i] != 0xFF) return false;
    const uint8_t marker = file[i + 1];
    if (marker == 0xC2) return true;
    // SOF0 and SOF1 are the sequential frame headers, so the answer is known without reading on.
    if (marker == 0xC0 || marker == 0xC1) return false;
    // A segment's length includes its own two bytes but not the marker's: FF E0 00 10 moves on by
    // 2 + 16 = 18.
    i += 2 + (static_cast<size_t>(file[i + 2]) << 8 | file[i + 3]);
  }
  return false;
}

// Gives each test a new 500 x 200 plot on its own form, with the print dialog off and both print
// events logged in order. The printer, its documents and the dialog responder are shared by the
// whole process, so they are reset around each test.
class PlotOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPlotClasses(); }
  void SetUp() override {
    plot = new TgPlot(&form);
    plot->SetParent(&form);
    form.SetBounds(0, 0, 500, 200);
    plot->SetBounds(0, 0, 500, 200);
    // Prints run without a question unless a test turns the dialog back on and scripts an answer.
    plot->SetPrintShowDialog(false);
    plot->OnBeforePrint = [this](pf::TObject*) { events += "before "; };
    plot->OnAfterPrint = [this](pf::TObject*) { events += "after "; };
    pw::ClearPrintedDocuments();
    pf::Printer()->SetOutputFile("");
  }
  void TearDown() override {
    // The responder outlives the test otherwise and would answer dialogs of the next one.
    pw::SetCommonDialogResponder(nullptr);
    pw::ClearPrintedDocuments();
    pf::Printer()->SetOutputFile("");
  }
  void Answer(std::vector<std::string> lines) {
    pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder(std::move(lines)));
  }
  // The save dialog answered with path under the filter the user picked (1-based).
  void AnswerFile(const std::string& path, uint32_t filter_index) {
    // The lambda holds copies of path and the index, since it runs later, when the dialog opens.
    pw::SetCommonDialogResponder([path, filter_index](const pw::CommonDialogRequest&) {
      pw::CommonDialogAnswer answer;
      answer.ok = true;
      answer.files = {path};
      answer.filter_index = filter_index;
      return answer;
    });
  }
  std::string Path(const std::string& name) const {
    return ::testing::TempDir() + "plot_output_" + name;
  }
  // The plot painted directly, with its toolbars shown or hidden.
  std::vector<uint32_t> DirectPaint(bool toolbars) {
    // Visibility is noted per toolbar and put back after painting, so taking a reference picture
    // doesn't change the plot under test.
    std::vector<bool> visible;
    for (int i = 0; i < plot->ToolBarCount(); ++i) {
      visible.push_back(plot->Object(TgPlotKind::kToolBar, i)->Visible());
      if (!toolbars) plot->Object(TgPlotKind::kToolBar, i)->SetVisible(false);
    }
    pf::TBitmap bitmap;
    bitmap.SetPixelFormat(pf::pf32bit);
    bitmap.SetSize(plot->Width(), plot->Height());
    plot->PaintToCanvas(*bitmap.Canvas());
    for (int i = 0; i < plot->ToolBarCount(); ++i)
      plot->Object(TgPlotKind::kToolBar, i)->SetVisible(visible[static_cast<size_t>(i)]);
    return PixelsOf(bitmap);
  }

  // Declared before the plot's pointer and given to the plot as its owner, which is why no test
  // deletes the plot.
  pf::TForm form{nullptr};
  TgPlot* plot = nullptr;
  std::string events;
};

TEST_F(PlotOutputTest, CopiesInEachFormatWithoutToolbarsOrSelection) {
  // Taken before anything is selected, so a selection mark left in a copy would show up as
  // differing pixels.
  const std::vector<uint32_t> without_toolbars = DirectPaint(false);
  struct Case {
    TgPlotExportFormat format;
    uint32_t clipboard_format;
  };
  for (const Case& c : {Case{gpefBitmap, pf::CF_BITMAP}, Case{gpefMetaFile, pf::CF_ENHMETAFILE},
                        Case{gpefJPEG, pf::CF_JPEG}}) {
    SCOPED_TRACE(c.clipboard_format);
    // Text put there first proves that the copy replaces the clipboard's contents: CF_TEXT must be
    // gone afterwards.
    pf::Clipboard().SetAsText("before");
    // Selected again in each round, because the copy before it cleared the selection.
    plot->Object(TgPlotKind::kXAxis, 0)->SetUserSelected(true);
    plot->SetCopyToClipBoardFormat(c.format);
    plot->CopyToClipboard();
    EXPECT_FALSE(plot->Object(TgPlotKind::kXAxis, 0)->UserSelected());
    EXPECT_TRUE(plot->Object(TgPlotKind::kToolBar, 0)->Visible());
    // Stops here if the format is missing; the JPEG branch dereferences the clipboard's data
    // without a further check.
    ASSERT_TRUE(pf::Clipboard().HasFormat(c.clipboard_format));
    EXPECT_FALSE(pf::Clipboard().HasFormat(pf::CF_TEXT));
    pf::TBitmap bitmap;
    bitmap.SetPixelFormat(pf::pf32bit);
    if (c.format == gpefBitmap) {
      bitmap.Assign(&pf::Clipboard());
      EXPECT_EQ(Difference(PixelsOf(bitmap), without_toolbars), "same");
    } else if (c.format == gpefMetaFile) {
      pf::TMetafile metafile;
      metafile.Assign(&pf::Clipboard());
      const std::vector<uint8_t>& data = metafile.Data();
      const std::string text(data.begin(), data.end());
      EXPECT_NE(
          text.find(std::string("G\0a\0u\0g\0e\0n\0\0\0S\0t\0r\0i\0p\0 \0C\0h\0a\0r\0t\0", 36)),
          std::string::npos);
      // The bitmap has the plot's own size, so the metafile is played without scaling and can be
      // compared pixel by pixel.
      bitmap.SetSize(500, 200);
      bitmap.Canvas()->StretchDraw(pf::Rect(0, 0, 500, 200), &metafile);
      EXPECT_EQ(Difference(PixelsOf(bitmap), without_toolbars), "same");
    } else {
      const std::vector<uint8_t> bytes = *pw::GetClipboardFormat(pf::CF_JPEG);
      EXPECT_FALSE(IsProgressiveJpeg(bytes));  // baseline, for the programs that paste it
      pf::TJPEGImage jpeg;
      jpeg.Assign(&pf::Clipboard());
      EXPECT_EQ(jpeg.Width(), 500);
      EXPECT_EQ(jpeg.Height(), 200);
    }
  }
}

// Each toolbar gets its own Visible back, after a copy and after a print.
TEST_F(PlotOutputTest, EveryToolbarKeepsItsOwnVisible) {
  // Two more make three toolbars, enough for mixed settings.
  plot->AddToolBar();
  plot->AddToolBar();
  pf::Printer()->SetOutputFile(Path("toolbars.pdf"));
  for (const bool first : {false, true}) {
    for (const bool print : {false, true}) {
      SCOPED_TRACE(std::string(first ? "first shown" : "first hidden") +
                   (print ? ", print" : ", copy"));
      plot->Object(TgPlotKind::kToolBar, 0)->SetVisible(first);
      // The second is always the opposite of the first, so giving the first one's value to all of
      // them would fail in each round.
      plot->Object(TgPlotKind::kToolBar, 1)->SetVisible(!first);
      plot->Object(TgPlotKind::kToolBar, 2)->SetVisible(true);
      // Both ways out use the same frame in the component, so both must restore the toolbars.
      print ? plot->PrintPlot() : plot->CopyToClipboard();
      EXPECT_EQ(plot->Object(TgPlotKind::kToolBar, 0)->Visible(), first);
      EXPECT_EQ(plot->Object(TgPlotKind::kToolBar, 1)->Visible(), !first);
      EXPECT_TRUE(plot->Object(TgPlotKind::kToolBar, 2)->Visible());
    }
  }
}

TEST_F(PlotOutputTest, MetafilePlayedAtItsOwnSizeIsTheDirectPaint) {
  plot->SetTitleText("Metafile");
  plot->SetTitleVisible(true);
  const std::string path = Path("own_size.emf");
  // Saving doesn't hide the toolbars as a copy does, hence the comparison with DirectPaint(true).
  plot->SaveImageToMetafile(path);
  pf::TMetafile metafile;
  pf::TFileStream stream(path, pf::fmOpenRead);
  metafile.LoadFromStream(stream);
  pf::TBitmap played;
  played.SetPixelFormat(pf::pf32bit);
  played.SetSize(500, 200);
  played.Canvas()->Draw(0, 0, &metafile);
  EXPECT_EQ(Difference(PixelsOf(played), DirectPaint(true)), "same");
}

// The page of a 500 x 200 plot on letter landscape with 1-inch margins: the plot scaled
// by the smaller fit (5.4) into 300...3000 x 300...1380.
TEST_F(PlotOutputTest, PrintsOnePageScaledIntoTheMargins) {
  // Without the lowered border's white edge, which the paper would hide, the plot's
  // picture reaches every side of its box.
  plot->SetBorderStyle(gbsNone);
  plot->SetPrintDocumentName("Trend");
  plot->PrintPlot();
  EXPECT_EQ(events, "before after ");
  const std::vector<pw::PrintDocument> documents = pw::PrintedDocuments();
  ASSERT_EQ(documents.size(), 1u);
  const pw::PrintDocument& document = documents[0];
  EXPECT_EQ(document.title, "Trend");
  EXPECT_TRUE(document.setup.landscape);
  ASSERT_EQ(document.pages.size(), 1u);
  const platform::gdi::Bitmap& page = *document.pages[0];
  ASSERT_EQ(page.width(), 3300);
  ASSERT_EQ(page.height(), 2550);
  // Starts inside out, with the left and top at the far edges and the right and bottom at 0, so
  // the first coloured pixel sets all four sides. A blank page would leave it so and fail the
  // comparison.
  pf::TRect box{page.width(), page.height(), 0, 0};
  for (int y = 0; y < page.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(page.Row(y));
    for (int x = 0; x < page.width(); ++x) {
      if ((row[x] & 0xFFFFFF) == 0xFFFFFF) continue;
      // The + 1 makes the right and bottom exclusive, as in the expected rectangle: a last
      // coloured column of 2999 gives 3000.
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
             std::max(box.bottom, y + 1)};
    }
  }
  // 300 is one inch at 3300 / 11 pixels per inch; 300 + 500 * 5.4 = 3000 and 300 + 200 * 5.4 =
  // 1380.
  EXPECT_EQ(box, (pf::TRect{300, 300, 3000, 1380}));
}

TEST_F(PlotOutputTest, DialogAndPrinterChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string printer_name;
    std::string events;
  };
  // An unknown name must leave the dialog's choice in place, and "  PDF " must match once its
  // spaces are cut.
  const Case kCases[] = {
      {"cancelled", {"cancel"}, "", ""},
      {"chosen", {"print PDF"}, "", "before after "},
      {"unknown printer name", {"print PDF"}, "No Such Printer", "before after "},
      {"printer name trimmed", {"print PDF"}, "  PDF ", "before after "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    events.clear();
    pw::ClearPrintedDocuments();
    plot->SetPrintShowDialog(true);
    plot->SetPrinterName(c.printer_name);
    Answer(c.answers);
    plot->PrintPlot();
    EXPECT_EQ(events, c.events);
    const std::vector<pw::PrintDocument> documents = pw::PrintedDocuments();
    // The expected events also tell whether a document is due: a cancelled dialog gives neither
    // events nor a page.
    ASSERT_EQ(documents.size(), c.events.empty() ? 0u : 1u);
    if (documents.empty()) continue;
    EXPECT_EQ(documents[0].printer, "PDF");
    EXPECT_TRUE(documents[0].setup.landscape);  // the plot's PrintOrientation, kept
  }
}

TEST_F(PlotOutputTest, PrintErrorsAreWrappedAndRestoreTheToolbars) {
  // The folder doesn't exist, so the document can't be written and the print must fail.
  pf::Printer()->SetOutputFile(Path("no_such_folder/page.pdf"));
  const std::string message = MessageOf([&] { plot->PrintPlot(); });
  // Finding the prefix at position 0 means the message starts with it; the next check wants the
  // cause to follow.
  EXPECT_EQ(message.rfind("Error Printing : ", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("Error Printing : ").size());
  EXPECT_TRUE(plot->Object(TgPlotKind::kToolBar, 0)->Visible());
  // The failed document must not stay open on the shared printer.
  EXPECT_FALSE(pf::Printer()->Printing());
}

TEST_F(PlotOutputTest, SaveImageDialogWritesByTheEndingInAnyCase) {
  struct Case {
    const char* name;  // the file's name, or "cancel"
    uint32_t filter;   // the filter picked: 1 bitmap, 2 metafile, 3 JPEG
    std::vector<uint8_t> head;
  };
  // The heads are the first bytes of each format: "BM", the EMF header's record type 1 in
  // little-endian order, and the JPEG start marker. The upper and mixed case names check that the
  // ending is compared in lower case.
  const Case kCases[] = {
      {"plot.bmp", 1, {'B', 'M'}},   {"PLOT.BMP", 1, {'B', 'M'}}, {"plot.emf", 2, {1, 0, 0, 0}},
      {"Plot.Jpg", 3, {0xFF, 0xD8}}, {"cancel", 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool cancel = std::string(c.name) == "cancel";
    const std::string path = Path(c.name);
    // A file left by an earlier run could pass for a new one, or make the cancelled case fail.
    std::remove(path.c_str());
    if (cancel) {
      Answer({"cancel"});
    } else {
      AnswerFile(path, c.filter);
    }
    plot->SaveImageDialog();
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Must hold before the next line, which builds a range of head.size() bytes from the file.
    ASSERT_GE(bytes.size(), c.head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.head.size()), c.head);
    if (c.head.empty()) {
      EXPECT_TRUE(bytes.empty());
    }
    if (c.filter == 3) {
      // Files are saved progressive, unlike the baseline JPEG of the clipboard.
      EXPECT_TRUE(IsProgressiveJpeg(bytes));
    }
    if (c.filter == 2) {
      std::map<uint32_t, int> counts;
      std::string error, svg, log;
      // The matching head isn't enough for a metafile: its records are checked one after another
      // and the file is converted to SVG.
      EXPECT_TRUE(platform::gdi::testing::CheckEmfRecords(bytes, &counts, &error)) << error;
      EXPECT_TRUE(platform::gdi::testing::ConvertEmfToSvg(path, &svg, &log)) << log;
    }
  }
}

}  // namespace
}  // namespace brindle
