#include "platform/forms/metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::forms {
namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The types of the records, in order.
std::vector<uint32_t> RecordTypes(const std::vector<uint8_t>& file) {
  std::vector<uint32_t> types;
  for (size_t at = 0; at + 8 <= file.size() && Le32(file, at + 4) >= 8; at += Le32(file, at + 4))
    types.push_back(Le32(file, at));
  return types;
}

TEST(MetafileCanvasTest, RecordsIntoItsMetafileWhenDestroyed) {
  TMetafile metafile;
  metafile.SetWidth(40);
  metafile.SetHeight(30);
  EXPECT_EQ(metafile.MMWidth(), 1058);
  EXPECT_EQ(metafile.MMHeight(), 794);
  int changes = 0;
  metafile.OnChange = [&](TObject*) { ++changes; };
  TBitmap picture;
  picture.SetSize(4, 4);
  {
    TMetafileCanvas canvas(&metafile, nullptr, "Gaugen", "");
    EXPECT_EQ(canvas.Handle()->GetDeviceCaps(gdi::kTechnology), gdi::kDtMetafile);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect({0, 0, 40, 30});
    canvas.TextOut(2, 2, "A");
    canvas.Draw(10, 10, &picture);
    EXPECT_TRUE(metafile.Empty());
  }
  EXPECT_EQ(changes, 1);
  const std::vector<uint8_t>& file = metafile.Data();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Le32(file, 24 + 8), 1058u);  // frame right, 0.01 mm
  EXPECT_EQ(Le32(file, 24 + 12), 794u);
  EXPECT_EQ(Le32(file, 60), 9u);  // "Gaugen", NUL, no description, NUL, NUL
  const std::vector<uint32_t> types = RecordTypes(file);
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), 1u);
  EXPECT_EQ(types.back(), 14u);
  EXPECT_NE(std::find(types.begin(), types.end(), 84u), types.end());  // the text
  EXPECT_NE(std::find(types.begin(), types.end(), 76u), types.end());  // fill and picture

  const std::string path = ::testing::TempDir() + "/metafile_canvas_test.emf";
  metafile.SaveToFile(path);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), file);
  EXPECT_THROW(metafile.SaveToFile("/nonexistent-dir/x.emf"), EFCreateError);

  // Without a size the frame is the reference device's: the display.
  TMetafile unsized;
  { TMetafileCanvas canvas(&unsized, nullptr); }
  EXPECT_EQ(Le32(unsized.Data(), 24 + 8), 50800u);
  EXPECT_EQ(Le32(unsized.Data(), 60), 0u);
}

TEST(MetafileCanvasTest, StretchDrawPlaysTheRecording) {
  const auto paint = [](TCanvas& canvas) {
    canvas.Brush()->SetColor(clYellow);
    canvas.FillRect({0, 0, 40, 30});
    canvas.Pen()->SetColor(clBlue);
    canvas.Pen()->SetWidth(2);
    canvas.Ellipse(4, 4, 30, 20);
    canvas.Font()->SetColor(clRed);
    canvas.TextOut(2, 14, "Ab");
  };
  TBitmap direct;
  direct.SetSize(40, 30);
  paint(*direct.Canvas());
  TMetafile metafile;
  metafile.SetWidth(40);
  metafile.SetHeight(30);
  {
    TMetafileCanvas canvas(&metafile, nullptr);
    paint(canvas);
  }
  TBitmap played;
  played.SetSize(40, 30);
  played.Canvas()->Draw(0, 0, &metafile);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(played.Canvas()->Pixel(x, y), direct.Canvas()->Pixel(x, y)) << x << "," << y;
  // Twice the size: the yellow fill covers all of it, the ellipse's box doubles.
  TBitmap large;
  large.SetSize(80, 60);
  large.Canvas()->StretchDraw({0, 0, 80, 60}, &metafile);
  EXPECT_EQ(large.Canvas()->Pixel(79, 59), clYellow);
  EXPECT_EQ(large.Canvas()->Pixel(8, 20), clBlue);
  EXPECT_EQ(large.Canvas()->Pixel(4, 20), clYellow);
  TMetafile empty;
  large.Canvas()->StretchDraw({0, 0, 80, 60}, &empty);  // nothing recorded: nothing drawn
  EXPECT_EQ(large.Canvas()->Pixel(79, 59), clYellow);
}

}  // namespace
}  // namespace platform::forms
