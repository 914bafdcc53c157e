/*
 * Paints the video dialog's control artwork in code and hands it out as two palette bitmaps, a
 * toolbar strip and a full properties sheet. Both builders work the same way: they draw on an RGB
 * bitmap through a memory context, release the context, then convert the pixels to a smaller
 * colour depth. The strip painter serves both, at the origin for the toolbar and at an offset
 * inside the sheet. The sheet also paints the dialog's face and then a table of control pictures,
 * each at fixed coordinates. Those coordinates are the contract with the code that copies from the
 * sheet, so a moved picture must move there too.
 */
#include "tools/xtra-art/video_art.h"

#include <string>
#include <vector>

namespace gdi = platform::gdi;

namespace xtra_art {

// Rectangles here are half-open: column r and row b stay unpainted, so a width is r - l and
// neighbours can share a coordinate. Fill(dc, 126, 7, 144, 8, c) paints 18 pixels in one row.
void Fill(gdi::Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b, gdi::ColorRef color) {
  const gdi::BrushRef brush = gdi::CreateSolidBrush(color);
  gdi::FillRect(dc, gdi::Rect{l, t, r, b}, *brush);
}

namespace {

// A grey box with a raised (or, pressed, sunken) classic edge.
void Bevel(gdi::Dc& dc, int32_t x, int32_t y, int32_t w, int32_t h, bool pressed) {
  // The face colour goes down first because DrawEdge draws just the border lines and leaves the
  // middle as it was.
  Fill(dc, x, y, x + w, y + h, kFace);
  gdi::Rect r{x, y, x + w, y + h};
  gdi::DrawEdge(dc, &r, pressed ? gdi::kEdgeSunken : gdi::kEdgeRaised, gdi::kBfRect);
}

// Pen and brush share one colour, so the outline and the inside form one solid shape that includes
// the corner points. The former pen and brush go back afterwards, so later drawing on the same
// context is not affected.
void Polygon(gdi::Dc& dc, const std::vector<gdi::Point>& points, gdi::ColorRef color) {
  gdi::PenRef pen = gdi::CreatePen(gdi::kPsSolid, 1, color);
  gdi::BrushRef brush = gdi::CreateSolidBrush(color);
  gdi::PenRef old_pen = dc.SelectPen(pen);
  gdi::BrushRef old_brush = dc.SelectBrush(brush);
  gdi::Polygon(dc, points);
  dc.SelectPen(old_pen);
  dc.SelectBrush(old_brush);
}

void Text(gdi::Dc& dc, const std::string& text, gdi::Rect r, int32_t height, uint32_t align,
          gdi::ColorRef color) {
  gdi::LogFont lf;
  // A negative height asks for a character height in pixels, without the font's internal leading;
  // a positive one would set the whole cell and give smaller letters.
  lf.height = -height;
  lf.face_name = "Liberation Sans";
  gdi::FontRef old = dc.SelectFont(gdi::CreateFontIndirect(lf));
  dc.SetBkMode(gdi::kTransparent);
  dc.SetTextColor(color);
  // Vertical centring works only together with the single-line flag. The no-prefix flag keeps an
  // ampersand in a caption from turning into an underline.
  gdi::DrawText(dc, text, &r, align | gdi::kDtSingleLine | gdi::kDtVCenter | gdi::kDtNoPrefix);
  dc.SelectFont(old);
}

// The strip's pictures with their left edge at x0 and top at y0.
void DrawStrip(gdi::Dc& dc, int32_t x0, int32_t y0) {
  // Each symbol has its released picture first and its pressed one directly to the right, so a
  // pressed picture lies one picture width further on.
  for (int pressed = 0; pressed < 2; ++pressed) {
    const int32_t d = pressed;  // pressed pictures move their symbol by a pixel
    int32_t x = x0 + 16 * pressed;
    Bevel(dc, x, y0, 16, 16, pressed);
    Polygon(dc, {{x + 5 + d, y0 + 3 + d}, {x + 11 + d, y0 + 8 + d}, {x + 5 + d, y0 + 13 + d}},
            kBlack);
    x = x0 + 32 + 16 * pressed;
    Bevel(dc, x, y0, 16, 16, pressed);
    Fill(dc, x + 4 + d, y0 + 4 + d, x + 7 + d, y0 + 12 + d, kBlack);
    Fill(dc, x + 9 + d, y0 + 4 + d, x + 12 + d, y0 + 12 + d, kBlack);
    x = x0 + 64 + 16 * pressed;
    Bevel(dc, x, y0, 16, 16, pressed);
    Fill(dc, x + 4 + d, y0 + 4 + d, x + 6 + d, y0 + 12 + d, kBlack);
    Polygon(dc, {{x + 11 + d, y0 + 4 + d}, {x + 7 + d, y0 + 8 + d}, {x + 11 + d, y0 + 12 + d}},
            kBlack);
    // The two 15-pixel pictures cover columns 96 to 110 and 111 to 125, which is why the slider
    // starts at 126 and not at 128.
    x = x0 + 96 + 15 * pressed;  // the step-forward pictures are 15 wide
    Bevel(dc, x, y0, 15, 16, pressed);
    Polygon(dc, {{x + 4 + d, y0 + 4 + d}, {x + 8 + d, y0 + 8 + d}, {x + 4 + d, y0 + 12 + d}},
            kBlack);
    Fill(dc, x + 9 + d, y0 + 4 + d, x + 11 + d, y0 + 12 + d, kBlack);
  }
  // The slider: caps close the groove that the track draws, stretched, between them.
  Fill(dc, x0 + 126, y0, x0 + 144, y0 + 16, kFace);
  // The groove is a shadow row over a white row, at rows 7 and 8. The caps are single columns at
  // 126 and 143, over rows 4 to 11.
  Fill(dc, x0 + 126, y0 + 7, x0 + 144, y0 + 8, kShadow);
  Fill(dc, x0 + 126, y0 + 8, x0 + 144, y0 + 9, kWhite);
  Fill(dc, x0 + 126, y0 + 4, x0 + 127, y0 + 12, kShadow);
  Fill(dc, x0 + 143, y0 + 4, x0 + 144, y0 + 12, kShadow);
  // The slider's thumb is 8 wide and ends at x0 + 152, the exact width of the bitmap ToolbarStrip
  // creates; anything added to the right needs a wider bitmap there and free room in the sheet.
  Bevel(dc, x0 + 144, y0 + 2, 8, 12, false);
  Fill(dc, x0 + 147, y0 + 5, x0 + 149, y0 + 11, kNavy);
}

// Lays a 32-bit picture onto a bitmap of fewer bits, each pixel the nearest colour of its
// table.
gdi::BitmapRef Reduce(const gdi::Bitmap& rgb, uint16_t bits) {
  gdi::BitmapInfo info;
  info.width = rgb.width();
  info.height = rgb.height();
  info.bit_count = bits;
  gdi::BitmapRef out = gdi::Bitmap::Create(info);
  // The null result passes straight through ToolbarStrip and PropertiesSheet to their callers.
  if (!out) return nullptr;
  for (int32_t y = 0; y < rgb.height(); ++y) {
    for (int32_t x = 0; x < rgb.width(); ++x)
      out->SetRaw(x, y, out->RawFromColor(rgb.ColorFromRaw(rgb.GetRaw(x, y))));
  }
  return out;
}

enum class Look {
  kButton,
  kField,
  kLabel,
  kTab,
  kCheck,
  kUp,
  kDown,
  kScrollUp,
  kScrollDown,
  kThumbCap,
  kThumbMiddle,
  kSeparator
};

// One entry of the sheet: its place, size and style. The meaning of pressed depends on the look: a
// tab is the selected one, a check box is ticked, and a thumb cap is the bottom one instead of the
// top. The text must be set for buttons, tabs and labels, since DrawPicture turns it into a string
// for these; the other looks never read it.
struct Picture {
  int32_t x, y, w, h;
  Look look;
  bool pressed;
  const char* text;
};

// Every control picture of the dialog, at the sheet places the dialog copies from.
const Picture kPictures[] = {
    {0, 0, 63, 17, Look::kButton, false, "Remove"},
    {63, 0, 63, 17, Look::kButton, true, "Remove"},
    {126, 0, 63, 17, Look::kButton, false, "Goto"},
    {189, 0, 63, 17, Look::kButton, true, "Goto"},
    {0, 17, 63, 17, Look::kButton, false, "OK"},
    {63, 17, 63, 17, Look::kButton, true, "OK"},
    {126, 17, 63, 17, Look::kButton, false, "Cancel"},
    {189, 17, 63, 17, Look::kButton, true, "Cancel"},
    {252, 17, 66, 17, Look::kButton, false, "Browse..."},
    {318, 17, 66, 17, Look::kButton, true, "Browse..."},
    {402, 17, 18, 17, Look::kButton, false, "="},
    {420, 17, 18, 17, Look::kButton, true, "="},
    {456, 17, 18, 17, Look::kButton, false, ">"},
    {474, 17, 18, 17, Look::kButton, true, ">"},
    {492, 17, 63, 17, Look::kButton, false, "Add"},
    {555, 17, 63, 17, Look::kButton, true, "Add"},
    {597, 357, 63, 17, Look::kButton, false, "Edit"},
    {597, 482, 63, 17, Look::kButton, true, "Edit"},
    {619, 26, 13, 8, Look::kUp, false, nullptr},
    {632, 26, 13, 8, Look::kUp, true, nullptr},
    {645, 26, 13, 8, Look::kDown, false, nullptr},
    {658, 26, 13, 8, Look::kDown, true, nullptr},
    {275, 489, 108, 17, Look::kTab, false, "Media Information"},
    {383, 489, 108, 17, Look::kTab, true, "Media Information"},
    {491, 489, 104, 17, Look::kTab, false, "Playback Options"},
    {557, 0, 104, 17, Look::kTab, true, "Playback Options"},
    {597, 374, 70, 17, Look::kTab, false, "Cue Points"},
    {597, 391, 70, 17, Look::kTab, true, "Cue Points"},
    {639, 427, 12, 17, Look::kCheck, false, nullptr},
    {651, 427, 12, 17, Look::kCheck, true, nullptr},
    {273, 427, 266, 17, Look::kField, false, nullptr},
    {539, 427, 70, 17, Look::kField, false, nullptr},
    {609, 427, 30, 17, Look::kField, false, nullptr},
    {273, 444, 71, 17, Look::kField, false, nullptr},
    {344, 444, 63, 17, Look::kField, false, nullptr},
    {0, 323, 269, 183, Look::kField, false, nullptr},
    {270, 323, 2, 174, Look::kSeparator, false, nullptr},
    {582, 444, 16, 16, Look::kScrollUp, false, nullptr},
    {598, 444, 16, 16, Look::kScrollUp, true, nullptr},
    {614, 444, 16, 16, Look::kScrollDown, false, nullptr},
    {630, 444, 16, 16, Look::kScrollDown, true, nullptr},
    {603, 408, 16, 2, Look::kThumbCap, false, nullptr},
    {603, 410, 16, 12, Look::kThumbMiddle, false, nullptr},
    {603, 422, 16, 2, Look::kThumbCap, true, nullptr},
    {273, 461, 47, 9, Look::kLabel, false, "Duration"},
    {320, 461, 37, 9, Look::kLabel, false, "millisec"},
    {357, 461, 33, 9, Look::kLabel, false, "Width"},
    {390, 461, 36, 9, Look::kLabel, false, "Height"},
    {426, 461, 11, 9, Look::kLabel, false, "Px"},
    {437, 461, 39, 9, Look::kLabel, false, "Volume"},
    {476, 461, 42, 9, Look::kLabel, false, "Balance"},
    {518, 461, 77, 9, Look::kLabel, false, "Playback Rate"},
    {595, 461, 57, 9, Look::kLabel, false, "CPU Boost"},
    {273, 470, 37, 9, Look::kLabel, false, "Toolbar"},
    {310, 470, 22, 9, Look::kLabel, false, "Loop"},
    {332, 470, 77, 9, Look::kLabel, false, "Paused at Start"},
    {409, 470, 67, 9, Look::kLabel, false, "Play Segment"},
    {476, 470, 30, 9, Look::kLabel, false, "Start"},
    {506, 470, 21, 9, Look::kLabel, false, "End"},
    {527, 470, 55, 9, Look::kLabel, false, "Time (ms)"},
    {576, 479, 19, 9, Look::kLabel, false, "DTS"},
};

void DrawPicture(gdi::Dc& dc, const Picture& p) {
  const int32_t r = p.x + p.w, b = p.y + p.h;
  const int32_t d = p.pressed ? 1 : 0;
  switch (p.look) {
    case Look::kButton:
      Bevel(dc, p.x, p.y, p.w, p.h, p.pressed);
      // The caption moves with the pressed state: the pressed OK at 63, 17 centres its text in 64,
      // 18 to 127, 35.
      Text(dc, p.text, {p.x + d, p.y + d, r + d, b + d}, 11, gdi::kDtCenter, kBlack);
      break;
    case Look::kTab:
      Fill(dc, p.x, p.y, r, b, kFace);
      Fill(dc, p.x, p.y, r, p.y + 1, kWhite);
      Fill(dc, p.x, p.y, p.x + 1, b, kWhite);
      Fill(dc, r - 1, p.y, r, b, kShadow);
      // A selected tab gets no bottom line, so it stays open towards what lies below it. Its
      // caption turns navy but does not shift as a button's does.
      if (!p.pressed) Fill(dc, p.x, b - 1, r, b, kWhite);
      Text(dc, p.text, {p.x, p.y, r, b}, 11, gdi::kDtCenter, p.pressed ? kNavy : kBlack);
      break;
    case Look::kField: {
      Fill(dc, p.x, p.y, r, b, kWhite);
      gdi::Rect edge{p.x, p.y, r, b};
      gdi::DrawEdge(dc, &edge, gdi::kBdrSunkenOuter, gdi::kBfRect);
      break;
    }
    case Look::kLabel:
      Fill(dc, p.x, p.y, r, b, kFace);
      // The text's rectangle is larger than the picture, by a row above and below and two columns
      // on the right, to give the 9-pixel letters room. "Duration" fills up to column 320 but may
      // write up to 322; "millisec" begins at 320 and comes later in the table, so its own fill
      // covers any overrun.
      Text(dc, p.text, {p.x, p.y - 1, r + 2, b + 1}, 9, gdi::kDtLeft, kBlack);
      break;
    case Look::kCheck:
      Fill(dc, p.x, p.y, r, b, kFace);
      // The box is a 12 x 12 square, rows 2 to 13 of the 17-row picture. The mark below is a 6 x 6
      // block, 3 pixels from each side of that square.
      Fill(dc, p.x, p.y + 2, r, p.y + 14, kWhite);
      {
        gdi::Rect edge{p.x, p.y + 2, r, p.y + 14};
        gdi::DrawEdge(dc, &edge, gdi::kEdgeSunken, gdi::kBfRect);
      }
      if (p.pressed) {
        Fill(dc, p.x + 3, p.y + 5, p.x + 9, p.y + 11, kBlack);
      }
      break;
    case Look::kUp:
    case Look::kDown:
    case Look::kScrollUp:
    case Look::kScrollDown: {
      // A bevelled button with a triangle in its middle, a pixel lower and righter pressed.
      Bevel(dc, p.x, p.y, p.w, p.h, p.pressed);
      // The triangle is half pixels high and twice that wide. For a 13 x 8 button, half is 3, the
      // tip is 6 pixels in and the top is (8 - 3) / 2 = 2 rows down; for a 16 x 16 one these are
      // 4, 8 and 6.
      const int32_t cx = p.x + p.w / 2 + d, half = p.w / 4;
      const int32_t top = p.y + (p.h - half) / 2 + d;
      if (p.look == Look::kUp || p.look == Look::kScrollUp)
        Polygon(dc, {{cx, top}, {cx + half, top + half}, {cx - half, top + half}}, kBlack);
      else
        Polygon(dc, {{cx - half, top}, {cx + half, top}, {cx, top + half}}, kBlack);
      break;
    }
    case Look::kThumbCap:
      Fill(dc, p.x, p.y, r, b, kFace);
      // The top cap has a white first row, the bottom cap a black last row. With the middle piece
      // between them, at rows 408 to 423 of the sheet, they form one raised thumb whose middle can
      // be repeated or stretched.
      Fill(dc, p.x, p.pressed ? b - 1 : p.y, r, p.pressed ? b : p.y + 1,
           p.pressed ? kBlack : kWhite);
      break;
    case Look::kThumbMiddle:
      Fill(dc, p.x, p.y, r, b, kFace);
      Fill(dc, p.x, p.y, p.x + 1, b, kWhite);
      Fill(dc, r - 1, p.y, r, b, kBlack);
      break;
    case Look::kSeparator:
      Fill(dc, p.x, p.y, p.x + 1, b, kShadow);
      Fill(dc, p.x + 1, p.y, r, b, kWhite);
      break;
  }
}

// The dialog's face: what every page shows under its controls (671 x 289 at y0).
void DrawFace(gdi::Dc& dc, int32_t y0) {
  Fill(dc, 0, y0, 671, y0 + 289, kFace);
  gdi::Rect outer{0, y0, 671, y0 + 289};
  gdi::DrawEdge(dc, &outer, gdi::kEdgeRaised, gdi::kBfRect);
  Text(dc, "Vidarro Xtra Properties", {13, y0 + 6, 285, y0 + 24}, 13, gdi::kDtLeft, kNavy);
  // The preview window's place, and its transport strip's below it.
  Fill(dc, 13, y0 + 30, 285, y0 + 234, kBlack);
  // The frame reaches 18 rows below the black area, which leaves room for the 16-row transport
  // strip.
  gdi::Rect preview{11, y0 + 28, 287, y0 + 252};
  gdi::DrawEdge(dc, &preview, gdi::kBdrSunkenOuter, gdi::kBfRect);
  // The pages' panel under the tabs.
  gdi::Rect panel{295, y0 + 46, 660, y0 + 250};
  gdi::DrawEdge(dc, &panel, gdi::kEdgeRaised, gdi::kBfRect);
  // The preview time's field and its unit.
  Text(dc, "Time", {13, y0 + 261, 44, y0 + 277}, 11, gdi::kDtLeft, kBlack);
  Fill(dc, 45, y0 + 261, 113, y0 + 277, kWhite);
  gdi::Rect field{45, y0 + 261, 113, y0 + 277};
  gdi::DrawEdge(dc, &field, gdi::kBdrSunkenOuter, gdi::kBfRect);
  Text(dc, "ms", {117, y0 + 261, 140, y0 + 277}, 11, gdi::kDtLeft, kBlack);
}

}  // namespace

gdi::BitmapRef ToolbarStrip() {
  gdi::BitmapRef rgb = gdi::Bitmap::CreateRgb(152, 16);
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  // The bitmap must be selected before any drawing, as a new memory context has no surface of a
  // useful size.
  dc->SelectBitmap(rgb);
  DrawStrip(*dc, 0, 0);
  dc.reset();
  return Reduce(*rgb, 4);
}

gdi::BitmapRef PropertiesSheet() {
  gdi::BitmapRef rgb = gdi::Bitmap::CreateRgb(671, 506);
  gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
  dc->SelectBitmap(rgb);
  // The order matters: this background fills the gaps, the face then covers rows 34 to 322, and
  // the strip takes columns 404 to 555 of the top rows, just before the tab picture at 557. The
  // table's pictures come last and keep to the rows above and below the face.
  Fill(*dc, 0, 0, 671, 506, kFace);
  DrawFace(*dc, 34);
  DrawStrip(*dc, 404, 0);
  for (const Picture& p : kPictures) DrawPicture(*dc, p);
  dc.reset();
  return Reduce(*rgb, 8);
}

}  // namespace xtra_art
