/*
 * Follows a metafile through its life: a canvas records drawing calls, its destruction hands the
 * finished EMF bytes to the metafile, and those bytes are then inspected, saved, loaded, copied
 * and played back. The byte-level checks read little-endian fields at fixed offsets of the EMF
 * header and walk the records by their lengths. Each recording canvas sits in an inner block,
 * because the metafile receives nothing until that block ends and the canvas is destroyed.
 */
#include "platform/forms/metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::forms {
namespace {

// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
// reach the sign bit of an int. The caller must keep at + 3 inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The types of the records, in order.
std::vector<uint32_t> RecordTypes(const std::vector<uint8_t>& file) {
  std::vector<uint32_t> types;
  // A record opens with its type and its length in bytes, and the length leads to the next record.
  // A length below 8, the size of those two fields, ends the walk, so a zero length cannot hold it
  // in place for ever.
  for (size_t at = 0; at + 8 <= file.size() && Le32(file, at + 4) >= 8; at += Le32(file, at + 4))
    types.push_back(Le32(file, at));
  return types;
}

TEST(MetafileCanvasTest, RecordsIntoItsMetafileWhenDestroyed) {
  TMetafile metafile;
  metafile.SetWidth(40);
  metafile.SetHeight(30);
  // 40 px * 2540 / 96 = 1058.33 and 30 px * 2540 / 96 = 793.75, rounded to 1058 and 794.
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
  // In EMF, type 1 is the header record and type 14 the end-of-file record.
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
  // 1920 px * 2540 / 96 = 50800, so the display counts as 1920 px wide.
  EXPECT_EQ(Le32(unsized.Data(), 24 + 8), 50800u);
  EXPECT_EQ(Le32(unsized.Data(), 60), 0u);
}

// A recording reads back byte for byte with its size from the frame; bytes that are no EMF
// file leave the metafile as it was.
TEST(MetafileTest, LoadsWhatItSavedAndRefusesOtherBytes) {
  TMetafile recorded;
  recorded.SetWidth(40);
  recorded.SetHeight(30);
  {
    TMetafileCanvas canvas(&recorded, nullptr);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect({0, 0, 40, 30});
  }
  TMemoryStream saved;
  recorded.SaveToStream(saved);
  saved.WriteBuffer("tail", 4);  // past the header's length: not part of the metafile
  // Writing left the position at the end, and loading reads from the position onwards.
  saved.SetPosition(0);
  TMetafile loaded;
  int changes = 0;
  loaded.OnChange = [&](TObject*) { ++changes; };
  loaded.LoadFromStream(saved);
  EXPECT_EQ(loaded.Data(), recorded.Data());
  EXPECT_EQ(loaded.Width(), 40);
  EXPECT_EQ(loaded.Height(), 30);
  EXPECT_EQ(changes, 1);
  TMetafile copy;
  copy.Assign(&loaded);
  EXPECT_EQ(copy.Data(), recorded.Data());
  EXPECT_EQ(copy.Width(), 40);

  const std::vector<uint8_t>& good = recorded.Data();
  // Copies the good file with one 32-bit field overwritten, low byte first, so that a case differs
  // from a loadable file in that field alone.
  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The damaged header fields are the record type at 0, the header's own length at 4, the
  // signature at 40 and the file length at 48. The file length is tried one byte too long and,
  // with 40, so short that the file would end within its header.
  const Case kCases[] = {
      {"empty", {}},
      {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 80)},
      {"another record first", patched(0, 2)},
      {"no signature", patched(40, 0x20464D45)},
      {"length past the end", patched(48, static_cast<uint32_t>(good.size() + 1))},
      {"length inside the header", patched(48, 40)},
      {"header longer than the file", patched(4, static_cast<uint32_t>(good.size() + 8))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TMemoryStream in(
        std::string_view(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()));
    EXPECT_THROW(loaded.LoadFromStream(in), EInvalidGraphic);
    EXPECT_EQ(loaded.Data(), good);
    EXPECT_EQ(loaded.Width(), 40);
  }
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
  // The recorded ellipse box 4,4 to 30,20 becomes 8,8 to 60,40. Its left edge at x 8 is blue near
  // the middle height of 24, while x 4 lies outside the box and keeps the fill.
  EXPECT_EQ(large.Canvas()->Pixel(8, 20), clBlue);
  EXPECT_EQ(large.Canvas()->Pixel(4, 20), clYellow);
  TMetafile empty;
  large.Canvas()->StretchDraw({0, 0, 80, 60}, &empty);  // nothing recorded: nothing drawn
  EXPECT_EQ(large.Canvas()->Pixel(79, 59), clYellow);
}

}  // namespace
}  // namespace platform::forms
