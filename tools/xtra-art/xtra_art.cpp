// xtra-art OUTDIR: draws the Xtras' bitmaps with the drawing layer and writes them as
// OUTDIR/<id>.bmp, which the libraries embed when they are built:
//   146         the browser sprite's placeholder while the movie is stopped;
//   147         the browser member's thumbnail;
//   164         the picture of the browser's properties dialog;
//   TOOLBAR     the video sprite's control strip pictures (152 x 16, 4 bits a pixel);
//   PROPERTIES  the video properties dialog's sheet (671 x 506, 8 bits a pixel): its face
//               and every control's pictures at the places the dialog copies them from.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/gdi/gdi.h"
#include "tools/common/usage.h"
#include "tools/xtra-art/video_art.h"

namespace gdi = platform::gdi;

namespace {

using xtra_art::Fill;
using xtra_art::kWhite;
constexpr gdi::ColorRef kGrey = xtra_art::kFace;
constexpr gdi::ColorRef kDarkGrey = xtra_art::kShadow;
constexpr gdi::ColorRef kTitle = xtra_art::kNavy;
constexpr gdi::ColorRef kSea = gdi::Rgb(40, 110, 200);
constexpr gdi::ColorRef kLand = gdi::Rgb(60, 160, 70);

// A globe with two meridians and the equator inside the box.
void Globe(gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  gdi::PenRef outline = gdi::CreatePen(gdi::kPsSolid, 1, gdi::Rgb(0, 40, 90));
  gdi::BrushRef sea = gdi::CreateSolidBrush(kSea);
  gdi::PenRef old_pen = dc.SelectPen(outline);
  gdi::BrushRef old_brush = dc.SelectBrush(sea);
  gdi::Ellipse(dc, l, t, r, b);
  gdi::BrushRef land = gdi::CreateSolidBrush(kLand);
  dc.SelectBrush(land);
  const int32_t w = r - l;
  const int32_t h = b - t;
  gdi::Ellipse(dc, l + w / 5, t + h / 5, l + w / 2, t + h / 2);
  gdi::Ellipse(dc, l + w / 2, t + h / 2, l + 4 * w / 5, t + 5 * h / 6);
  dc.SelectBrush(gdi::NullBrush());
  gdi::Ellipse(dc, l + w / 4, t, r - w / 4, b);
  gdi::MoveTo(dc, l + w / 2, t);
  gdi::LineTo(dc, l + w / 2, b);
  gdi::MoveTo(dc, l, t + h / 2);
  gdi::LineTo(dc, r, t + h / 2);
  dc.SelectPen(old_pen);
  dc.SelectBrush(old_brush);
}

// A browser window: a raised grey frame, a title bar and a white page with the globe.
gdi::BitmapRef BrowserPicture(int32_t width, int32_t height, bool caption) {
  gdi::BitmapRef bitmap = gdi::Bitmap::CreateRgb(width, height);
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  dc->SelectBitmap(bitmap);
  Fill(*dc, 0, 0, width, height, kGrey);
  Fill(*dc, 0, height - 1, width, height, kDarkGrey);
  Fill(*dc, width - 1, 0, width, height, kDarkGrey);
  const int32_t bar = std::max(3, height / 8);
  Fill(*dc, 2, 2, width - 3, 2 + bar, kTitle);
  Fill(*dc, 3, 4 + bar, width - 4, height - 4, kWhite);
  const int32_t page_h = height - 8 - bar;
  const int32_t side = std::min(page_h - 4, (width - 8) / 2);
  const int32_t gl = caption ? 6 : (width - side) / 2;
  const int32_t gt = 4 + bar + (page_h - side) / 2;
  Globe(*dc, gl, gt, gl + side, gt + side);
  if (caption) {
    gdi::FontRef old_font = dc->SelectFont(gdi::DefaultGuiFont());
    dc->SetBkMode(gdi::kTransparent);
    dc->SetTextColor(kTitle);
    gdi::Rect text{gl + side + 6, gt, width - 6, gt + side};
    gdi::DrawText(*dc, "Netpane", &text, gdi::kDtVCenter | gdi::kDtSingleLine);
    dc->SelectFont(old_font);
  }
  return bitmap;
}

bool Write(const std::string& dir, const std::string& id, const gdi::Bitmap& bitmap) {
  const std::vector<uint8_t> bytes = gdi::WriteBmp(bitmap);
  const std::string path = dir + "/" + id + ".bmp";
  std::string error;
  if (!platform::base::WriteOutputFile(path, platform::base::kBmpOutput, bytes, &error)) {
    std::fprintf(stderr, "xtra-art: %s\n", error.c_str());
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: xtra-art OUTDIR\n";
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  if (argc != 2) return plenar::tools::UsageError("xtra-art", "one OUTDIR is needed", kUsage);
  // An option is never taken for a folder name.
  if (argv[1][0] == '-')
    return plenar::tools::UsageError("xtra-art", std::string("unknown option ") + argv[1], kUsage);
  const std::string dir = argv[1];
  const bool ok = Write(dir, "146", *BrowserPicture(160, 80, /*caption=*/true)) &&
                  Write(dir, "147", *BrowserPicture(64, 48, /*caption=*/false)) &&
                  Write(dir, "164", *BrowserPicture(86, 93, /*caption=*/false)) &&
                  Write(dir, "TOOLBAR", *xtra_art::ToolbarStrip()) &&
                  Write(dir, "PROPERTIES", *xtra_art::PropertiesSheet());
  return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("xtra-art", argc, argv, Main); }
