/*
 * Draws text, frames, gradients, ticks and arrows on a canvas, and adds small conversions for
 * geometry, dates, keys and windowed controls. Rotated text and both height measurements go
 * through CanvasDrawText, which maps the 16-bit text flags and calls the window system;
 * MaxLineTextWidth instead splits the text itself and asks the canvas for each width. The
 * functions keep no state of their own, but several of them leave the canvas's pen or brush
 * changed, so a caller that needs the old settings must set them again. The four date-time
 * functions share one wrapping 32-bit sum and differ in their unit weights and in what replaces a
 * negative result.
 */
#include "desktop/instruments/draw_helpers.h"

#include <climits>
#include <cmath>

#include "desktop/instruments/math_routines.h"
#include "platform/forms/arith.h"
#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

namespace brindle {

namespace gdi = platform::gdi;
using pf::Round;

namespace {

int32_t R(double v) { return static_cast<int32_t>(Round(v)); }

}  // namespace

uint32_t TextFlagsToDrawText(uint16_t flags) {
  struct Bit {
    uint16_t bit;
    uint32_t flag;
  };
  // kTextLeft and kTextTop have no row because DrawText's left and top alignment are its zero
  // defaults. kTextPrefix is missing too, since its meaning is inverted and is handled after the
  // loop.
  static constexpr Bit kMap[] = {
      {kTextCenter, gdi::kDtCenter},
      {kTextRight, gdi::kDtRight},
      {kTextVCenter, gdi::kDtVCenter},
      {kTextBottom, gdi::kDtBottom},
      {kTextWordBreak, gdi::kDtWordBreak},
      {kTextSingleLine, gdi::kDtSingleLine},
      {kTextExpandTabs, gdi::kDtExpandTabs},
      {kTextNoClip, gdi::kDtNoClip},
      {kTextCalcRect, gdi::kDtCalcRect},
      {kTextEndEllipsis, gdi::kDtEndEllipsis},
      {kTextPathEllipsis, gdi::kDtPathEllipsis},
      {kTextWordEllipsis, gdi::kDtWordEllipsis},
      {kTextModifyString, gdi::kDtModifyString},
  };
  uint32_t out = 0;
  for (const Bit& b : kMap)
    if (flags & b.bit) out |= b.flag;
  // DrawText treats "&" as a prefix unless told otherwise, so the absence of our bit has to set a
  // flag.
  if (!(flags & kTextPrefix)) out |= gdi::kDtNoPrefix;
  return out;
}

int CanvasDrawText(pf::TCanvas& canvas, std::string_view text, pf::TRect& rect, uint16_t flags) {
  gdi::Dc* dc = canvas.Handle();
  // Without a device the height is 0, which MultiLineTextHeight and WordWrapTextHeight pass on as
  // their result.
  if (dc == nullptr) return 0;
  return gdi::DrawText(*dc, text, &rect, TextFlagsToDrawText(flags));
}

// Gives the point where the text's own top left corner lands after the turn. With c = (50, 50), w
// = 40 and h = 10 the starts are (45, 70) for 90°, (70, 55) for 180° and (55, 30) for 270°.
pf::TPoint RotatedTextStart(pf::TPoint c, int32_t w, int32_t h, TgRotationAngle angle) {
  switch (angle) {
    case ira090:
      return {c.x - h / 2, c.y + w / 2};
    case ira180:
      return {c.x + w / 2, c.y + h / 2};
    case ira270:
      // h - h / 2 rounds the half up, so an odd height covers the same columns as at 90°: with h =
      // 11 and c.x = 50, 90° starts at 45 and 270° at 56, which is 11 further right.
      return {c.x + h - h / 2, c.y - w / 2};
    default:
      return {c.x - w / 2, c.y - h / 2};
  }
}

pf::TRect RotatedTextBounds(pf::TPoint c, int32_t w, int32_t h, TgRotationAngle angle) {
  if (angle == ira090 || angle == ira270)
    return {c.x - h / 2, c.y - w / 2, c.x + h / 2, c.y + w / 2};
  return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

void DrawRotatedText(pf::TCanvas& canvas, std::string_view text, const pf::TRect& rect,
                     pf::TRect& bounds, TgRotationAngle angle) {
  const pf::TPoint c{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  // Width and height are taken with the unturned font; RotatedTextStart and RotatedTextBounds
  // exchange them where the angle needs it.
  const int32_t w = canvas.TextWidth(text);
  const int32_t h = canvas.TextHeight(text);
  // Set before the returns below, so the caller gets the box even when there is no device to draw
  // on.
  bounds = RotatedTextBounds(c, w, h, angle);
  if (angle == ira000) {
    pf::TRect r = rect;
    CanvasDrawText(canvas, text, r, kTextCentredSingle);
    return;
  }
  gdi::Dc* dc = canvas.Handle();
  if (dc == nullptr) return;
  gdi::LogFont lf = gdi::GetLogFont(canvas.Font()->Handle());
  // Escapement counts tenths of a degree, anticlockwise. An angle other than 0°, 90° or 180° is
  // drawn as 270°.
  lf.escapement = angle == ira090 ? 900 : (angle == ira180 ? 1800 : 2700);
  const gdi::FontRef turned = gdi::CreateFontIndirect(lf);
  const gdi::FontRef previous = dc->SelectFont(turned);
  const pf::TPoint start = RotatedTextStart(c, w, h, angle);
  // An empty rectangle is enough as an anchor, because kTextLeftTopSingle (649 = 512 + 128 + 8 +
  // 1) contains kTextNoClip.
  pf::TRect r{start.x, start.y, start.x, start.y};
  CanvasDrawText(canvas, text, r, kTextLeftTopSingle);
  // The device outlives this call, so the earlier font has to go back or later text would come out
  // turned.
  dc->SelectFont(previous);
}

// The caller starts cursor at 0 and passes it back unchanged until the result is false. An empty
// line also leaves line empty, so only the return value tells the end. "a\n" yields just "a",
// because the cursor then stands at the end of the text, while "\n\n" yields two empty lines.
bool SplitNextLine(std::string_view text, size_t& cursor, std::string& line) {
  line.clear();
  if (cursor >= text.size()) return false;
  const size_t end = text.find_first_of("\r\n", cursor);
  if (end == std::string_view::npos) {
    line = text.substr(cursor);
    cursor = text.size();
    return true;
  }
  line = text.substr(cursor, end - cursor);
  cursor = end + 1;
  // Steps over the LF of a pair: for "a\r\nb" the CR is at 1, cursor becomes 2 and then 3, so no
  // empty line appears between "a" and "b".
  if (text[end] == '\r' && cursor < text.size() && text[cursor] == '\n') ++cursor;
  return true;
}

int32_t MaxLineTextWidth(pf::TCanvas& canvas, std::string_view text) {
  int32_t widest = 0;
  size_t cursor = 0;
  std::string line;
  while (SplitNextLine(text, cursor, line)) widest = std::max(widest, canvas.TextWidth(line));
  return widest;
}

int32_t MultiLineTextHeight(pf::TCanvas& canvas, std::string_view text) {
  // kTextMeasure is 2048 + 512, kTextCalcRect with kTextNoClip, so nothing is drawn. It has no
  // word break, so the zero width does not wrap the text.
  pf::TRect r{0, 0, 0, 0};
  return CanvasDrawText(canvas, text, r, kTextMeasure);
}

int32_t WordWrapTextHeight(pf::TCanvas& canvas, std::string_view text, int32_t width) {
  // kTextLeftTopWrapped lacks kTextCalcRect, so this call really draws. The negative y range keeps
  // the output above the canvas's origin, and without kTextNoClip it is cut off at y = -100.
  pf::TRect r{0, -800, width, -100};
  return CanvasDrawText(canvas, text, r, kTextLeftTopWrapped);
}

void DrawBevelFrame(pf::TCanvas& canvas, const pf::TRect& rect, int style) {
  switch (style) {
    case 0:
    case 1: {
      gdi::Dc* dc = canvas.Handle();
      if (dc == nullptr) return;
      // DrawEdge takes a pointer to a rectangle it may change, so it gets a copy.
      gdi::Rect r = rect;
      gdi::DrawEdge(*dc, &r, style == 0 ? gdi::kEdgeSunken : gdi::kEdgeRaised, gdi::kBfRect);
      break;
    }
    case 2:
      // The pen keeps this style and colour after the call.
      canvas.Pen()->SetStyle(pf::psSolid);
      canvas.Pen()->SetColor(pf::clBtnShadow);
      canvas.Polygon({{rect.left, rect.top},
                      {rect.right - 1, rect.top},
                      {rect.right - 1, rect.bottom - 1},
                      {rect.left, rect.bottom - 1}});
      break;
    default:
      break;
  }
}

void DrawGradient(pf::TCanvas& canvas, const pf::TRect& rect, TgFillDirection direction,
                  pf::TColor start, pf::TColor stop) {
  const int32_t w = rect.right - rect.left;
  const int32_t h = rect.bottom - rect.top;
  const int32_t s = std::max(rect.right, rect.bottom);
  // Colours are read as plain 0x00BBGGRR values, red in the low byte; a system colour constant is
  // not resolved here.
  const int sr = start & 0xFF, sg = (start >> 8) & 0xFF, sb = (start >> 16) & 0xFF;
  const int er = stop & 0xFF, eg = (stop >> 8) & 0xFF, eb = (stop >> 16) & 0xFF;
  // The rectangle and circle directions draw growing outlines from the centre outwards, and a
  // filled interior would cover the earlier ones. The clear brush and the last pen stay on the
  // canvas afterwards.
  canvas.Brush()->SetStyle(pf::bsClear);
  int32_t f = 0;
  bool reverse = false;
  int pen_width = 1;
  switch (direction) {
    case gfdTopBottom:
      // f is the index of the last step, so a height of 100 gives f = 99 and 100 lines. An empty
      // height gives -1, and the loop does not run.
      f = h - 1;
      break;
    case gfdBottomTop:
      f = h - 1;
      reverse = true;
      break;
    case gfdLeftRight:
      f = w - 1;
      break;
    case gfdRightLeft:
      f = w - 1;
      reverse = true;
      break;
    case gfdTopLeftBottomRight:
    case gfdBottomLeftTopRight:
      // Twice the longer side, because the ends of the diagonal travel two side lengths before the
      // line reaches the far corner; along that side each step moves one pixel.
      f = 2 * (s - 1);
      break;
    case gfdBottomRightTopLeft:
    case gfdTopRightBottomLeft:
      f = 2 * (s - 1);
      reverse = true;
      break;
    case gfdRectangleOut:
      // With s = 101 there are 33 steps over a half side of 50, about 1.5 pixels each, which the
      // 2-pixel pen covers without gaps.
      f = (s - 1) / 3;
      pen_width = 2;
      break;
    case gfdRectangleIn:
      f = (s - 1) / 3;
      pen_width = 2;
      reverse = true;
      break;
    case gfdCircleOut:
      // With s = 101, f is 12 and the half axis grows to 70.7, about 5.9 pixels a step, well
      // within the 16-pixel pen.
      f = (s - 1) / 8;
      pen_width = 16;
      break;
    case gfdCircleIn:
      f = (s - 1) / 8;
      pen_width = 16;
      reverse = true;
      break;
  }
  canvas.Pen()->SetWidth(pen_width);
  const double cx = (rect.right - 1) / 2.0, cy = (rect.bottom - 1) / 2.0;
  for (int32_t i = 0; i <= f; ++i) {
    // One step (f = 0) would divide by zero: it draws the start colour.
    const double t = f == 0 ? 0.0 : static_cast<double>(i) / f;
    const auto mix = [&](int a, int b) {
      // reverse exchanges the two ends of the mix, not the drawing order: step 0 then has the stop
      // colour and the last step the start colour.
      return static_cast<int>(reverse ? Round(t * a + (1 - t) * b) : Round(t * b + (1 - t) * a));
    };
    canvas.Pen()->SetColor(mix(sr, er) | (mix(sg, eg) << 8) | (mix(sb, eb) << 16));
    switch (direction) {
      case gfdTopBottom:
      case gfdBottomTop:
        canvas.MoveTo(rect.left, rect.top + i);
        canvas.LineTo(rect.right, rect.top + i);
        break;
      case gfdLeftRight:
      case gfdRightLeft:
        canvas.MoveTo(rect.left + i, rect.top);
        canvas.LineTo(rect.left + i, rect.bottom);
        break;
      case gfdTopLeftBottomRight:
      case gfdBottomRightTopLeft:
        canvas.MoveTo(R(2 * t * (rect.right - 1)) - 1, 0);
        // LineTo leaves out its end pixel, so ending at x = -1 still paints column 0. From the
        // middle step on, the ends lie beyond the rectangle, and no clipping is set here.
        canvas.LineTo(-1, R(2 * t * (rect.bottom - 1)));
        break;
      case gfdBottomLeftTopRight:
      case gfdTopRightBottomLeft:
        canvas.MoveTo(0, (rect.bottom - 1) - R(2 * t * (rect.bottom - 1)));
        canvas.LineTo(R(2 * t * (rect.right - 1)), rect.bottom - 1);
        break;
      case gfdRectangleOut:
      case gfdRectangleIn: {
        const double hx = t * (rect.right - 1) / 2, hy = t * (rect.bottom - 1) / 2;
        canvas.Rectangle(R(cx - hx), R(cy - hy), R(cx + hx), R(cy + hy));
        break;
      }
      case gfdCircleOut:
      case gfdCircleIn: {
        // 1.414 is about the square root of 2: an ellipse with half axes that much longer than the
        // half sides passes through the corners, so the last ring reaches them.
        const double hx = 1.414 * t * (rect.right - 1) / 2, hy = 1.414 * t * (rect.bottom - 1) / 2;
        canvas.Ellipse(R(cx - hx), R(cy - hy), R(cx + hx), R(cy + hy));
        break;
      }
    }
  }
  // The first rectangle has no extent, so the centre pixel is set by itself, in the colour that
  // the mix gives at step 0.
  if (direction == gfdRectangleOut)
    canvas.SetPixel(rect.left + w / 2 - 1, rect.top + h / 2 - 1, start);
  if (direction == gfdRectangleIn)
    canvas.SetPixel(rect.left + w / 2 - 1, rect.top + h / 2 - 1, stop);
}

void DrawTickLine(pf::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int style) {
  // x and y are ordered separately, which suits horizontal and vertical ticks; a slanted line from
  // (0, 10) to (10, 0) would become (0, 0) to (10, 10).
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const auto line = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by, pf::TColor c) {
    canvas.Pen()->SetColor(c);
    canvas.MoveTo(ax, ay);
    canvas.LineTo(bx, by);
  };
  if (style == 0) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
    return;
  }
  if (style != 1 && style != 2) return;
  const pf::TColor first = style == 1 ? pf::clWhite : pf::clBlack;
  const pf::TColor last = style == 1 ? pf::clBlack : pf::clWhite;
  // A vertical tick takes three columns, x1 - 1 to x1 + 1, while any other takes two rows, y1 and
  // y1 + 1. The pen keeps the last colour used.
  if (x1 == x2) {
    line(x1 - 1, y1, x2 - 1, y2, first);
    line(x1, y1, x2, y2, pf::clWhite);
    line(x1 + 1, y1, x2 + 1, y2, last);
  } else {
    line(x1, y1, x2, y2, first);
    line(x1, y1 + 1, x2, y2 + 1, last);
  }
}

void DrawLine(pf::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  canvas.Polyline({{x1, y1}, {x2, y2}});
}

// Uses the canvas's current pen and brush, so the caller sets the colours first. The tip lies at
// the integer midpoint of its side.
void DrawArrowTriangle(pf::TCanvas& canvas, const pf::TRect& r, int kind) {
  const int32_t mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  switch (kind) {
    case 0:
      canvas.Polygon({{mx, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
      break;
    case 1:
      canvas.Polygon({{r.left, r.top}, {r.right, r.top}, {mx, r.bottom}});
      break;
    case 2:
      canvas.Polygon({{r.left, r.top}, {r.right, my}, {r.left, r.bottom}});
      break;
    case 3:
      canvas.Polygon({{r.right, r.top}, {r.left, my}, {r.right, r.bottom}});
      break;
    default:
      break;
  }
}

void DrawFocusRectangle(pf::TCanvas& canvas, const pf::TRect& rect) { canvas.DrawFocusRect(rect); }

void DrawColoredFocusRect(pf::TCanvas& canvas, const pf::TRect& rect, pf::TColor color) {
  canvas.Pen()->SetColor(color);
  canvas.Brush()->SetColor(color);
  canvas.DrawFocusRect(rect);
}

pf::TPoint OrientedPoint(bool reverse, int32_t a, int32_t b) {
  return reverse ? pf::TPoint{b, a} : pf::TPoint{a, b};
}

pf::TRect OrderedRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

pf::TRect OrientedRect(bool reverse, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Exchanges the axes before ordering, so the result has left <= right and top <= bottom either
  // way: reversed, (1, 9) and (10, 5) give {5, 1, 9, 10}.
  return reverse ? OrderedRect(y1, x1, y2, x2) : OrderedRect(x1, y1, x2, y2);
}

namespace {

// Days and the time of day, added up in 32-bit arithmetic that wraps.
int32_t Units(pf::TDateTime value, uint32_t per_day, uint32_t per_hour, uint32_t per_minute,
              uint32_t per_second, uint32_t per_ms) {
  // Units finer than the result have weight 0 and are dropped: in minutes, 1 day 02:30:59 is 1440
  // + 120 + 30 = 1590.
  int hour = 0, minute = 0, second = 0, ms = 0;
  pf::DecodeTime(value, &hour, &minute, &second, &ms);
  const double days = pf::Int(value);
  // Converting a double that does not fit an integer type is undefined, so days is limited first.
  // The sum is unsigned because there wrapping is well defined.
  const uint32_t whole = static_cast<uint32_t>(
      static_cast<int64_t>(days > INT32_MAX ? INT32_MAX : (days < INT32_MIN ? INT32_MIN : days)));
  const uint32_t sum = whole * per_day + static_cast<uint32_t>(hour) * per_hour +
                       static_cast<uint32_t>(minute) * per_minute +
                       static_cast<uint32_t>(second) * per_second +
                       static_cast<uint32_t>(ms) * per_ms;
  return static_cast<int32_t>(sum);
}

// Catches just the sums that end up negative. In milliseconds, 25 days is 2160000000, above
// 2147483647, and turns negative; 50 days wraps all the way round to 25032704 and is returned as
// it is.
int32_t NonNegative(int32_t v, int32_t otherwise) { return v < 0 ? otherwise : v; }

}  // namespace

int CalcDecimalPlaces(int precision, TgPrecisionStyle style, double min, double max) {
  if (style == gpsFixedDecimalPoints) return precision;
  if (style != gpsSignificantDigits || precision <= 0) return 0;
  const double span = std::fabs(max - min);
  // A span of 250 has three digits before the point, so precision 4 leaves 1 decimal. An empty
  // range avoids the logarithm of 0, starts from 0 and gets the one added below, so it gives 1 for
  // every positive precision.
  int decimals = span == 0 ? 0 : precision - (TruncLog10(span) + 1);
  if (span < 1) ++decimals;
  return decimals < 0 ? 0 : decimals;
}

int32_t DateTimeToMilliseconds(pf::TDateTime value) {
  return NonNegative(Units(value, 86400000u, 3600000u, 60000u, 1000u, 1u), INT32_MAX);
}

int32_t DateTimeToSeconds(pf::TDateTime value) {
  return NonNegative(Units(value, 86400u, 3600u, 60u, 1u, 0u), INT32_MAX);
}

int32_t DateTimeToMinutes(pf::TDateTime value) {
  return NonNegative(Units(value, 1440u, 60u, 1u, 0u, 0u), 10000);
}

int32_t DateTimeToHours(pf::TDateTime value) {
  return NonNegative(Units(value, 24u, 1u, 0u, 0u, 0u), INT32_MAX);
}

bool ShiftKeyDown() {
  // The high bit of the key state means held down; the low bit is the toggle state and must be
  // masked out.
  return (platform::window::GetKeyState(platform::window::kVkShift) & 0x8000) != 0;
}

bool CtrlKeyDown() {
  return (platform::window::GetKeyState(platform::window::kVkControl) & 0x8000) != 0;
}

// Tab navigation enters nested controls only through windows with this style, so one parent
// without it would cut off those below. The other extended style bits are kept.
void AddControlParentStyle(pf::TWinControl* control) {
  for (pf::TWinControl* c = control; c != nullptr; c = c->Parent())
    c->SetExStyle(c->Params().ExStyle | pf::WS_EX_CONTROLPARENT);
}

void SetControlParentStyle(pf::HWND window, bool on) {
  // The current style is read first so that only this one bit changes.
  const int64_t ex_style = pf::GetWindowLong(window, pf::GWL_EXSTYLE);
  pf::SetWindowLong(window, pf::GWL_EXSTYLE,
                    on ? ex_style | pf::WS_EX_CONTROLPARENT : ex_style & ~pf::WS_EX_CONTROLPARENT);
}

void WriteStoredProperties(pf::TWriter& writer, const pf::TPersistent& instance) {
  writer.WriteProperties(&instance);
}

// The search begins at the owner, so a form passed in does not find itself.
pf::TWinControl* FindOwnerForm(pf::TComponent* component) {
  pf::TWinControl* outermost = nullptr;
  for (pf::TComponent* c = component ? component->Owner() : nullptr; c; c = c->Owner()) {
    if (auto* form = dynamic_cast<pf::TCustomForm*>(c)) return form;
    // Overwritten at each windowed owner, so the last one met, the outermost, remains if no form
    // turns up.
    if (auto* w = dynamic_cast<pf::TWinControl*>(c)) outermost = w;
  }
  return outermost;
}

void SetPageControlPageIndex(pf::TPageControl* page_control, int32_t index) {
  if (page_control && index >= 0 && index < page_control->PageCount())
    page_control->SetActivePage(page_control->Pages(index));
}

int32_t GetPageControlPageIndex(const pf::TPageControl* page_control) {
  // A null control gives the same -1 as a control without an active page.
  return page_control ? page_control->ActivePageIndex() : -1;
}

}  // namespace brindle
