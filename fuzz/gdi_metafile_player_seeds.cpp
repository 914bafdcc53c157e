// Writes the seed corpus of gdi_metafile_player_fuzzer: metafiles our metafile contexts
// recorded, each behind a leading byte that plays it at its own size.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi = platform::gdi;

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  // 64 x 64 pixels.
  const gdi::Rect frame{0, 0, 1693, 1693};
  std::vector<std::vector<uint8_t>> files;
  {
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, frame, "Gaugen", "Strip Chart");
    dc->SelectPen(gdi::CreatePen(gdi::kPsDash, 2, gdi::Rgb(200, 0, 0)));
    dc->SelectBrush(gdi::CreateHatchBrush(gdi::kHsCross, gdi::Rgb(0, 0, 200)));
    gdi::Polygon(*dc, {{5, 5}, {40, 8}, {20, 30}});
    gdi::Ellipse(*dc, 30, 5, 60, 30);
    gdi::Polyline(*dc, {{0, 40}, {30, 45}, {60, 40}});
    gdi::SetPixel(*dc, 50, 5, gdi::Rgb(1, 2, 3));
    dc->IntersectClipRect({2, 2, 60, 60});
    gdi::TextOut(*dc, 3, 46, "Tank");
    files.push_back(gdi::CloseEnhMetaFile(*dc));
  }
  {
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, frame, "", "");
    gdi::DcRef memory = gdi::CreateCompatibleDC(nullptr);
    gdi::BitmapRef image = gdi::Bitmap::CreateRgb(6, 4);
    image->SetRaw(1, 1, 0xFF00FF);
    memory->SelectBitmap(image);
    gdi::BitBlt(*dc, 10, 10, 6, 4, memory.get(), 0, 0, gdi::kSrcCopy);
    gdi::StretchBlt(*dc, 20, 20, 12, 8, memory.get(), 0, 0, 6, 4, gdi::kSrcCopy);
    dc->SelectBrush(gdi::CreatePatternBrush(image));
    gdi::PatBlt(*dc, 0, 40, 20, 20, gdi::kPatCopy);
    gdi::BeginPath(*dc);
    gdi::MoveTo(*dc, 40, 40);
    gdi::LineTo(*dc, 60, 50);
    gdi::EndPath(*dc);
    gdi::StrokePath(*dc);
    files.push_back(gdi::CloseEnhMetaFile(*dc));
  }
  {
    // A clip of many small rectangles (a checkerboard), then a fill through it.
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, frame, "", "");
    std::vector<gdi::Rect> cells;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = y % 2; x < 64; x += 2) cells.push_back({x, y, x + 1, y + 1});
    dc->SelectClipRgn(gdi::Region::FromRects(cells));
    dc->SelectBrush(gdi::CreateSolidBrush(gdi::Rgb(255, 0, 0)));
    gdi::Rectangle(*dc, 0, 0, 64, 64);
    files.push_back(gdi::CloseEnhMetaFile(*dc));
  }
  {
    // 6 400 overlapping boxes in one clip record, each reaching past the frame.
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, frame, "", "");
    std::vector<gdi::Rect> boxes;
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 80; ++x) boxes.push_back({x - 8, y - 8, x + 90, y + 3});
    dc->SelectClipRgn(gdi::Region::FromRects(boxes));
    gdi::Rectangle(*dc, 0, 0, 64, 64);
    files.push_back(gdi::CloseEnhMetaFile(*dc));
  }
  {
    // Text records whose glyphs are far larger than any destination.
    gdi::DcRef dc = gdi::CreateEnhMetaFile(nullptr, frame, "", "");
    for (const int32_t height : {-2048, 2048}) {
      gdi::LogFont lf;
      lf.height = height;
      lf.face_name = "Sans";
      dc->SelectFont(gdi::CreateFontIndirect(lf));
      gdi::TextOut(*dc, 0, 0, "WM");
    }
    files.push_back(gdi::CloseEnhMetaFile(*dc));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::FILE* f = std::fopen((std::string(argv[1]) + "/emf-" + std::to_string(i)).c_str(), "wb");
    if (!f) return 1;
    const uint8_t lead = 0x77;  // 64 x 64 from (-2, -3): its own size, shifted
    std::fwrite(&lead, 1, 1, f);
    std::fwrite(files[i].data(), 1, files[i].size(), f);
    std::fclose(f);
  }
  return 0;
}
