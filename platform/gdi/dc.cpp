// Device contexts: selection, attributes, clipping, and every pixel operation except text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/gdi/dc_internal.h"
#include "platform/gdi/metafile_internal.h"

namespace platform::gdi {
namespace {

// Drawing clears the top byte of 32-bit pixels, and the same mask trims colours passed in.
// Transfers with a source use DepthMask instead and can write that byte.
constexpr uint32_t kDrawMask32 = 0x00FFFFFF;

// A 32-bit shift by 32 is undefined, so the full depth is a case of its own.
uint32_t DepthMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Raw values that drawing (not transfers) may write.
uint32_t DrawMask(const Bitmap& b) {
  return b.bit_count() == 32 ? kDrawMask32 : DepthMask(b.bit_count());
}

using internal::RopUsesPattern;
using internal::RopUsesSource;

// 8 x 8 hatch patterns, one byte per row, bit 7 = column 0; set bits take the brush
// colour.
constexpr std::array<std::array<uint8_t, 8>, 6> kHatches = {{
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // \ diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // / diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
}};

// A brush realised for one target: 64 raw values and which of them are gaps that keep
// the destination (hatch gaps in transparent background mode).
struct Pattern {
  // A default pattern counts as null, and the fill functions then leave the target alone.
  bool null = true;
  // Set when the 64 values are equal and none is a gap, so raw[0] can stand for the whole pattern.
  bool solid = false;
  std::array<uint32_t, 64> raw{};
  std::array<bool, 64> gap{};
  Point org;
  uint32_t At(int32_t dx, int32_t dy, bool* is_gap) const {
    // Masking with 7 also works left of and above the origin: a difference of -1 gives column 7.
    const int i = ((dy - org.y) & 7) * 8 + ((dx - org.x) & 7);
    *is_gap = gap[i];
    return raw[i];
  }
};

// Turns a brush into raw values of the target's format once, so that the pixel loops need no
// colour matching. The result depends on the context's colours, brush origin and background mode
// at this moment. Without honour_bk_mode hatch gaps are painted even in transparent mode.
Pattern Realise(const Dc& dc, const Brush& brush, const Bitmap& target, bool honour_bk_mode) {
  Pattern p;
  p.org = dc.brush_org();
  if (brush.style == kBsNull) return p;
  p.null = false;
  // A pattern brush that has no bitmap is painted as a solid one in its own colour.
  if (brush.style == kBsSolid || (brush.style == kBsPattern && !brush.pattern)) {
    p.solid = true;
    p.raw.fill(target.RawFromColor(brush.color));
    return p;
  }
  if (brush.style == kBsHatched) {
    // Hatch numbers above 5 fall back to the last pattern, which keeps the index inside the table.
    const auto& rows = kHatches[std::min<uint32_t>(brush.hatch, 5)];
    const uint32_t fg = target.RawFromColor(brush.color);
    const uint32_t bg = target.RawFromColor(dc.bk_color());
    const bool transparent = honour_bk_mode && dc.bk_mode() == kTransparent;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = (rows[y] >> (7 - x)) & 1;
        p.raw[y * 8 + x] = on ? fg : bg;
        p.gap[y * 8 + x] = !on && transparent;
      }
    return p;
  }
  const Bitmap& pat = *brush.pattern;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Smaller bitmaps are repeated inside the 8 x 8 cell. The test for zero avoids a division by
      // zero.
      const int32_t px = pat.width() ? x % pat.width() : 0;
      const int32_t py = pat.height() ? y % pat.height() : 0;
      const uint32_t raw = pat.GetRaw(px, py);
      ColorRef c;
      // A monochrome pattern has no colours of its own: set bits take the background colour, clear
      // bits the text colour.
      if (pat.IsMonochrome())
        c = raw ? dc.bk_color() : dc.text_color();
      else
        c = pat.ColorFromRaw(raw);
      p.raw[y * 8 + x] = target.RawFromColor(c);
    }
  return p;
}

// Calls f(x) for every writable device pixel of row y in [x0, x1), left to right.
template <class F>
void ForSpan(const Dc& dc, int32_t y, int32_t x0, int32_t x1, F&& f) {
  for (const Rect& r : dc.effective_clip().RowRects(y)) {
    // Stopping here relies on the runs of a row being ordered from left to right.
    if (r.left >= x1) break;
    for (int32_t x = std::max(x0, r.left), end = std::min(x1, r.right); x < end; ++x) f(x);
  }
}

// Tests the clip for the single pixel, so callers may pass positions outside the target.
void PlotRop2(Dc& dc, int32_t x, int32_t y, uint32_t raw) {
  Bitmap* t = dc.target();
  if (t == nullptr || !dc.Writable(x, y)) return;
  t->SetRaw(x, y, ApplyRop2(dc.rop2(), raw, t->GetRaw(x, y)) & DrawMask(*t));
}

// Fills a device rectangle with a pattern through a ROP3 index or the context's ROP2.
void FillPattern(Dc& dc, const Rect& device, const Pattern& pattern, bool use_rop2,
                 uint8_t rop3) {
  Bitmap* t = dc.target();
  if (t == nullptr || pattern.null) return;
  const uint32_t mask = DrawMask(*t);
  // These two operations yield the pattern itself, so the destination need not be read. Together
  // with a solid pattern at 32 bits that allows the direct fill.
  const bool copies = use_rop2 ? dc.rop2() == kR2CopyPen : rop3 == 0xF0;
  if (pattern.solid && copies && t->bit_count() == 32) {
    // A solid copy into 32-bit pixels fills the clip's runs of each row directly.
    const Rect r = Intersect(device, {0, 0, t->width(), t->height()});
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(t->Row(y));
      for (const Rect& run : dc.effective_clip().RowRects(y)) {
        const int32_t left = std::max(r.left, run.left), right = std::min(r.right, run.right);
        if (left < right) std::fill(row + left, row + right, pattern.raw[0] & mask);
      }
    }
    return;
  }
  for (int32_t y = device.top; y < device.bottom; ++y)
    ForSpan(dc, y, device.left, device.right, [&](int32_t x) {
      bool gap = false;
      const uint32_t p = pattern.At(x, y, &gap);
      if (gap) return;
      const uint32_t d = t->GetRaw(x, y);
      // The source operand is passed as 0; the fills that call this use operations without a
      // source.
      const uint32_t r = use_rop2 ? ApplyRop2(dc.rop2(), p, d) : ApplyRop3(rop3, p, 0, d);
      t->SetRaw(x, y, r & mask);
    });
}

// Paints the covered pixels inside the clip through the context's ROP2. A caller that wants a
// plain copy has to set that ROP2 first, as FillRgn does.
void FillCoverage(Dc& dc, const internal::Coverage& c, const Pattern& pattern) {
  Bitmap* t = dc.target();
  if (t == nullptr || pattern.null || c.bounds.IsEmpty()) return;
  const uint32_t mask = DrawMask(*t);
  for (int32_t y = c.bounds.top; y < c.bounds.bottom; ++y)
    ForSpan(dc, y, c.bounds.left, c.bounds.right, [&](int32_t x) {
      if (!c.At(x, y)) return;
      bool gap = false;
      const uint32_t p = pattern.At(x, y, &gap);
      if (!gap) t->SetRaw(x, y, ApplyRop2(dc.rop2(), p, t->GetRaw(x, y)) & mask);
    });
}

// Logical and device coordinates differ by the viewport origin alone; there is no scaling.
Point ToDevice(const Dc& dc, int32_t x, int32_t y) {
  return {x + dc.viewport_org().x, y + dc.viewport_org().y};
}

Rect ToDevice(const Dc& dc, Rect r) { return Offset(r, dc.viewport_org().x, dc.viewport_org().y); }

// Orders the edges without moving them, so right and bottom stay exclusive.
Rect Normalised(int32_t l, int32_t t, int32_t r, int32_t b) {
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Dash patterns of 1-pixel styled pens: lengths of on and off runs, starting with on.
const std::vector<int>& DashPattern(uint32_t style) {
  // The tables are static because references to them are returned. The empty one stands for a
  // continuous line.
  static const std::vector<int> kDash = {18, 6}, kDot = {3, 3}, kDashDot = {9, 6, 3, 6},
                                kDashDotDot = {9, 3, 3, 3, 3, 3}, kNone;
  switch (style) {
    case kPsDash: return kDash;
    case kPsDot: return kDot;
    case kPsDashDot: return kDashDot;
    case kPsDashDotDot: return kDashDotDot;
    default: return kNone;
  }
}

// Finds the run that pos falls in after wrapping it to the pattern's length. For {18, 6}, pos 20
// leaves 2 in the second run, which is off, and pos 24 starts over with on. The list must not be
// empty, since the remainder divides by its sum.
bool DashOn(const std::vector<int>& dashes, uint32_t pos) {
  int total = 0;
  for (int d : dashes) total += d;
  int at = static_cast<int>(pos % static_cast<uint32_t>(total));
  for (size_t i = 0; i < dashes.size(); ++i) {
    if (at < dashes[i]) return i % 2 == 0;
    at -= dashes[i];
  }
  return true;
}

// Widths 0 and 1 both count as thin and go through ThinLine.
bool IsWide(const Pen& pen) { return pen.width > 1 && pen.style != kPsNull; }

// Supplies a pen when none is selected, so the drawing code never handles null.
const Pen& CurrentPen(const Dc& dc) {
  static const Pen kBlack;
  return dc.pen() ? *dc.pen() : kBlack;
}

// The fallback is a solid white brush, the same colour a new context selects.
const Brush& CurrentBrush(const Dc& dc) {
  static const Brush kWhite{kBsSolid, 0xFFFFFF, 0, nullptr};
  return dc.brush() ? *dc.brush() : kWhite;
}

}  // namespace

// A 1-pixel line in device coordinates from a to b, b excluded, with the pen's style.
// Only the steps whose major coordinate lies on the target are walked, so a line far
// longer than the target costs no more than one across it; the walk's state at the first
// of them comes from its closed form (the major coordinate moves every step, the minor one
// after ceil((2 i minor - major) / (2 major)) of them), and the pen's style counts every
// step. 64-bit arithmetic: the ends may lie anywhere in the 32-bit range.
static void ThinLine(Dc& dc, Point a, Point b, uint32_t* style_pos) {
  Bitmap* t = dc.target();
  const Pen& pen = CurrentPen(dc);
  if (t == nullptr || pen.style == kPsNull) return;
  const uint32_t on_raw = t->RawFromColor(pen.color);
  const uint32_t off_raw = t->RawFromColor(dc.bk_color());
  const std::vector<int>& dashes = DashPattern(pen.style);
  const int64_t dx = std::abs(int64_t{b.x} - a.x), dy = std::abs(int64_t{b.y} - a.y);
  const int64_t sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // One step per pixel along the longer axis. Step steps itself would be b, which is left out, so
  // a line from a point to itself draws nothing.
  const int64_t steps = std::max(dx, dy);
  // The caller's position advances by the full length before any early return. The dashes of the
  // next segment therefore fit on even if this one lies wholly outside the target.
  const uint32_t first_pos = *style_pos;
  *style_pos = first_pos + static_cast<uint32_t>(steps);
  const bool x_major = dx >= dy;
  const int64_t origin = x_major ? a.x : a.y;
  const int64_t extent = x_major ? t->width() : t->height();
  const int64_t s = x_major ? sx : sy;
  // Solves for the steps at which the major coordinate is on the target. A line from x = -100 to
  // 300 on a target 200 wide has 400 steps, of which 100 to 299 are walked.
  int64_t first = s > 0 ? -origin : origin - (extent - 1);
  int64_t last = s > 0 ? extent - 1 - origin : origin;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, steps - 1);
  if (first > last) return;
  // How often the minor coordinate has moved before step i. With dx = 10 and dy = 4, i = 1 gives 8
  // - 10 < 0, so 0; i = 2 gives 6, rounded up over 20 to 1. The loop below makes the same moves.
  const auto minor_moves = [&](int64_t i) -> int64_t {
    if (dx == dy) return i;
    // 2 * i * minor can reach about 2^65, too much for 64 bits.
    const __int128 major = x_major ? dx : dy, minor = x_major ? dy : dx;
    const __int128 num = 2 * static_cast<__int128>(i) * minor - major;
    return num <= 0 ? 0 : static_cast<int64_t>((num + 2 * major - 1) / (2 * major));
  };
  const int64_t moves_x = x_major ? first : minor_moves(first);
  const int64_t moves_y = x_major ? minor_moves(first) : first;
  // The loop starts with dx - dy, takes off dy for a move in x and adds dx for one in y. Applying
  // the skipped moves in one go gives the value it would have had here.
  int64_t err = static_cast<int64_t>(static_cast<__int128>(dx) - dy -
                                     static_cast<__int128>(moves_x) * dy +
                                     static_cast<__int128>(moves_y) * dx);
  int64_t x = a.x + sx * moves_x, y = a.y + sy * moves_y;
  for (int64_t i = first; i <= last; ++i) {
    const uint32_t pos = first_pos + static_cast<uint32_t>(i);
    // Gaps of a styled pen are painted in the background colour in opaque mode and left untouched
    // in transparent mode.
    if (dashes.empty() || DashOn(dashes, pos))
      PlotRop2(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), on_raw);
    else if (dc.bk_mode() == kOpaque)
      PlotRop2(dc, static_cast<int32_t>(x), static_cast<int32_t>(y), off_raw);
    // e2 is taken before either move, so both tests judge the same state and a diagonal step can
    // move x and y together.
    const int64_t e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// The whole path becomes one mask that is painted once. Where segments overlap at the joins, a
// ROP2 such as XOR thus acts a single time instead of cancelling itself. Wide lines are drawn
// solid, whatever dash style the pen has.
static void WideStroke(Dc& dc, const std::vector<Point>& device_points, bool closed) {
  const Pen& pen = CurrentPen(dc);
  internal::Coverage c = internal::StrokePath(device_points, closed, pen.width,
                                              internal::TargetBounds(dc));
  internal::PaintCoverage(dc, c, pen.color, true);
}

// ---------------------------------------------------------------------------------------
// Contexts.

DcRef CreateCompatibleDC(const Dc*) {
  // The argument is ignored. The context starts with a 1 x 1 monochrome bitmap, so there is a
  // target before the caller selects one, and memory_ is what permits SelectBitmap.
  DcRef dc(new Dc());
  dc->memory_ = true;
  dc->bitmap_ = Bitmap::CreateMonochrome(1, 1);
  dc->pen_ = CreatePen(kPsSolid, 1, 0);
  dc->brush_ = CreateSolidBrush(0xFFFFFF);
  dc->font_ = DefaultGuiFont();
  // The clip is derived from the bitmap, so this must follow its assignment.
  dc->UpdateClip();
  return dc;
}

// Draws into the caller's pixels without copying them, so bits must stay valid while the context
// uses the bitmap. A description that does not fit the memory gives null.
DcRef CreateDibDC(BitmapInfo info, void* bits, size_t size) {
  BitmapRef bitmap = Bitmap::Wrap(std::move(info), static_cast<uint8_t*>(bits), size);
  if (!bitmap) return nullptr;
  DcRef dc = CreateCompatibleDC(nullptr);
  dc->SelectBitmap(std::move(bitmap));
  return dc;
}

DcRef CreateDisplayDC() {
  DcRef dc(new Dc());
  // A display context has no target: drawing calls change no pixels, and GetDeviceCaps answers
  // with fixed values.
  dc->display_ = true;
  dc->pen_ = CreatePen(kPsSolid, 1, 0);
  dc->brush_ = CreateSolidBrush(0xFFFFFF);
  dc->font_ = DefaultGuiFont();
  dc->UpdateClip();
  return dc;
}

// visible is in device coordinates, that is, pixels of the framebuffer, and origin maps the
// window's own coordinates onto them. memory_ is not set here, so SelectBitmap refuses to replace
// the framebuffer.
DcRef CreateWindowDC(BitmapRef framebuffer, Point origin, const Region& visible) {
  DcRef dc(new Dc());
  dc->bitmap_ = std::move(framebuffer);
  dc->pen_ = CreatePen(kPsSolid, 1, 0);
  dc->brush_ = CreateSolidBrush(0xFFFFFF);
  dc->font_ = DefaultGuiFont();
  dc->viewport_org_ = origin;
  dc->visible_ = visible;
  dc->UpdateClip();
  return dc;
}

Dc::~Dc() = default;

Bitmap* Dc::target() const { return display_ ? nullptr : bitmap_.get(); }

// Rebuilds the region that pixel writes are checked against: the target's area, cut by the visible
// region and by the clip region. It must run after a change to the things it reads. Because the
// result starts from the bitmap's bounds, the row loops can write without range checks.
void Dc::UpdateClip() {
  Rect bounds;
  if (Bitmap* t = target()) bounds = {0, 0, t->width(), t->height()};
  // While a metafile is attached its surface size replaces the bitmap's bounds.
  if (metafile_) bounds = {0, 0, metafile_surface_.cx, metafile_surface_.cy};
  Region r = Region::FromRect(bounds);
  if (visible_) r.Combine(r, *visible_, kRgnAnd);
  if (clip_) r.Combine(r, *clip_, kRgnAnd);
  effective_ = std::move(r);
}

bool Dc::Writable(int32_t dx, int32_t dy) const { return effective_.Contains(dx, dy); }

// Works on memory contexts only and returns null when it refuses. The clip region is dropped, and
// the effective region is rebuilt for the new bitmap's size.
BitmapRef Dc::SelectBitmap(BitmapRef bitmap) {
  if (!memory_ || !bitmap) return nullptr;
  BitmapRef old = std::move(bitmap_);
  bitmap_ = std::move(bitmap);
  clip_.reset();
  UpdateClip();
  return old;
}

// The previous pen is returned so that the caller can put it back. Null is accepted; CurrentPen
// then supplies a default.
PenRef Dc::SelectPen(PenRef pen) {
  std::swap(pen, pen_);
  return pen;
}

BrushRef Dc::SelectBrush(BrushRef brush) {
  std::swap(brush, brush_);
  return brush;
}

FontRef Dc::SelectFont(FontRef font) {
  std::swap(font, font_);
  return font;
}

PaletteRef Dc::SelectPalette(PaletteRef palette) {
  std::swap(palette, palette_);
  return palette;
}

ColorRef Dc::SetTextColor(ColorRef c) { return std::exchange(text_color_, c & kDrawMask32); }
ColorRef Dc::SetBkColor(ColorRef c) { return std::exchange(bk_color_, c & kDrawMask32); }
// An unknown mode returns 0 and leaves the current one in force.
int Dc::SetBkMode(int mode) {
  if (mode != kTransparent && mode != kOpaque) return 0;
  return std::exchange(bk_mode_, mode);
}
int Dc::SetRop2(int rop2) {
  // The range check keeps rop2 - 1 within the 4-bit table that ApplyRop2 reads from it.
  if (rop2 < kR2Black || rop2 > kR2White) return 0;
  return std::exchange(rop2_, rop2);
}
int Dc::SetStretchBltMode(int mode) { return std::exchange(stretch_mode_, mode); }
uint32_t Dc::SetTextAlign(uint32_t align) { return std::exchange(text_align_, align); }
int Dc::SetPolyFillMode(int mode) {
  if (mode != kAlternate && mode != kWinding) return 0;
  return std::exchange(poly_fill_mode_, mode);
}
int32_t Dc::SetTextCharacterExtra(int32_t extra) { return std::exchange(char_extra_, extra); }
Point Dc::SetBrushOrg(Point org) { return std::exchange(brush_org_, org); }
// The clip region is held in device coordinates, so moving the origin does not move it.
Point Dc::SetViewportOrg(Point org) { return std::exchange(viewport_org_, org); }

// The region comes in logical coordinates and is stored shifted by the present origin. Passing
// none removes the clip region, but the visible region of a window context still applies.
int Dc::SelectClipRgn(const std::optional<Region>& region) {
  if (!region) {
    clip_.reset();
  } else {
    Region device = *region;
    device.Offset(viewport_org_.x, viewport_org_.y);
    clip_ = std::move(device);
  }
  UpdateClip();
  return effective_.Kind();
}

int Dc::IntersectClipRect(const Rect& r) {
  Region box = Region::FromRect(ToDevice(*this, r));
  // Without a clip region the box itself becomes it; UpdateClip cuts it to the target afterwards.
  if (clip_)
    clip_->Combine(*clip_, box, kRgnAnd);
  else
    clip_ = std::move(box);
  UpdateClip();
  return effective_.Kind();
}

int Dc::ExcludeClipRect(const Rect& r) {
  Rect bounds;
  if (Bitmap* t = target()) bounds = {0, 0, t->width(), t->height()};
  if (metafile_) bounds = {0, 0, metafile_surface_.cx, metafile_surface_.cy};
  // Something must exist to subtract from, so without a clip region the whole surface is taken.
  Region base = clip_ ? *clip_ : Region::FromRect(bounds);
  base.Combine(base, Region::FromRect(ToDevice(*this, r)), kRgnDiff);
  clip_ = std::move(base);
  UpdateClip();
  return effective_.Kind();
}

// The box is given in logical coordinates, hence the shift back by the origin. A display context
// reports its full nominal screen.
int Dc::GetClipBox(Rect* out) const {
  if (display_) {
    *out = {0, 0, GetDeviceCaps(kHorzRes), GetDeviceCaps(kVertRes)};
    return kSimpleRegion;
  }
  *out = Offset(effective_.bounds(), -viewport_org_.x, -viewport_org_.y);
  return effective_.Kind();
}

bool Dc::PtVisible(int32_t x, int32_t y) const {
  const Point d = ToDevice(*this, x, y);
  return Writable(d.x, d.y);
}

int Dc::GetDeviceCaps(int cap) const {
  const Bitmap* t = target();
  switch (cap) {
    case kTechnology: return metafile_ ? kDtMetafile : kDtRasDisplay;
    // Without a target the answers describe a 1920 x 1080 screen with 32 bits per pixel.
    case kHorzRes: return t ? t->width() : 1920;
    case kVertRes: return t ? t->height() : 1080;
    case kBitsPixel: return t ? t->bit_count() : 32;
    case kPlanes: return 1;
    // Above 8 bits there is no colour table to count, which is reported as -1.
    case kNumColors: return t && t->bit_count() <= 8 ? (1 << t->bit_count()) : -1;
    case kRasterCaps: return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
    case kLogPixelsX:
    case kLogPixelsY: return 96;
    case kSizePalette: return 0;
    default: return 0;
  }
}

namespace internal {

// Without a target the box is empty, and shapes limited to it come out with no coverage.
Rect TargetBounds(const Dc& dc) {
  const Bitmap* t = dc.target();
  return t ? Rect{0, 0, t->width(), t->height()} : Rect{};
}

// The one-colour counterpart of FillCoverage, used for wide lines and ellipse outlines. With
// use_rop2 off the colour replaces the pixel.
void PaintCoverage(Dc& dc, const Coverage& c, ColorRef color, bool use_rop2) {
  Bitmap* t = dc.target();
  if (t == nullptr || c.bounds.IsEmpty()) return;
  const uint32_t raw = t->RawFromColor(color);
  const uint32_t mask = DrawMask(*t);
  for (int32_t y = c.bounds.top; y < c.bounds.bottom; ++y)
    ForSpan(dc, y, c.bounds.left, c.bounds.right, [&](int32_t x) {
      if (!c.At(x, y)) return;
      t->SetRaw(x, y, (use_rop2 ? ApplyRop2(dc.rop2(), raw, t->GetRaw(x, y)) : raw) & mask);
    });
}

// Copies the colour within the clip and ignores the context's ROP2.
void FillDeviceRect(Dc& dc, const Rect& device, ColorRef color) {
  Bitmap* t = dc.target();
  if (t == nullptr) return;
  const uint32_t raw = t->RawFromColor(color) & DrawMask(*t);
  for (int32_t y = device.top; y < device.bottom; ++y)
    ForSpan(dc, y, device.left, device.right, [&](int32_t x) { t->SetRaw(x, y, raw); });
}

}  // namespace internal

// ---------------------------------------------------------------------------------------
// Raster operations.

uint32_t ApplyRop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  // Direct forms of frequent codes; they give what the table loop below would. Inversions set bits
  // beyond the pixel's depth, so callers mask the result.
  switch (rop) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x33: return ~s;
    default: break;
  }
  uint32_t r = 0;
  // rop is a truth table: bit i is the result where p, s and d have the values of bits 2, 1 and 0
  // of i. 0xC0 sets bits 6 and 7, giving (p & s & ~d) | (p & s & d), which is p & s.
  for (int i = 0; i < 8; ++i) {
    if (((rop >> i) & 1) == 0) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d) {
  // The code less one is a truth table over p and d. Code 7 gives 6, bits 1 and 2, so (~p & d) |
  // (p & ~d), which is p ^ d.
  const unsigned table = static_cast<unsigned>(rop2 - 1) & 0xF;
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    if (((table >> i) & 1) == 0) continue;
    r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  }
  return r;
}

// Palettes are not mapped to the device, so no entries are ever reported as changed.
uint32_t RealizePalette(Dc&) { return 0; }
void GdiFlush() {}

// ---------------------------------------------------------------------------------------
// Pixels, lines, shapes.

ColorRef SetPixel(Dc& dc, int32_t x, int32_t y, ColorRef c) {
  // While a metafile is being recorded, the call goes to it in logical coordinates and no pixel is
  // touched. The other drawing functions branch in the same way.
  if (auto* m = DcAccess::Metafile(dc)) {
    m->SetPixel(dc, x, y, c & kDrawMask32);
    return c & kDrawMask32;
  }
  Bitmap* t = dc.target();
  const Point d = ToDevice(dc, x, y);
  if (t == nullptr || !dc.Writable(d.x, d.y)) return kInvalidColor;
  const uint32_t raw = t->RawFromColor(c) & DrawMask(*t);
  t->SetRaw(d.x, d.y, raw);
  // Returns the colour actually stored, which on a target with few colours can differ from the one
  // asked for.
  return t->ColorFromRaw(raw);
}

ColorRef GetPixel(const Dc& dc, int32_t x, int32_t y) {
  const Bitmap* t = dc.target();
  const Point d = ToDevice(dc, x, y);
  // Reading obeys the clip too: a pixel outside it gives kInvalidColor even if the bitmap has it.
  if (t == nullptr || !dc.Writable(d.x, d.y)) return kInvalidColor;
  return t->ColorFromRaw(t->GetRaw(d.x, d.y));
}

void MoveTo(Dc& dc, int32_t x, int32_t y, Point* old) {
  if (old) *old = dc.current_position();
  if (auto* m = DcAccess::Metafile(dc)) m->MoveTo(dc, x, y);
  DcAccess::SetCurrent(dc, {x, y});
  // A new starting point begins the dash pattern afresh.
  DcAccess::ResetStyle(dc);
}

bool LineTo(Dc& dc, int32_t x, int32_t y) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->LineTo(dc, x, y);
    DcAccess::SetCurrent(dc, {x, y});
    return true;
  }
  const Point from = dc.current_position();
  // Between BeginPath and EndPath nothing is drawn. The segment is stored as an open two-point
  // figure in device coordinates, so later changes of the origin do not affect it.
  if (DcAccess::Recording(dc)) {
    DcAccess::AddFigure(dc, {ToDevice(dc, from.x, from.y), ToDevice(dc, x, y)}, false);
    DcAccess::SetCurrent(dc, {x, y});
    return true;
  }
  const Pen& pen = CurrentPen(dc);
  // Thin lines use the context's own dash position, so the pattern continues over successive
  // LineTo calls until MoveTo resets it.
  if (IsWide(pen))
    WideStroke(dc, {ToDevice(dc, from.x, from.y), ToDevice(dc, x, y)}, false);
  else
    ThinLine(dc, ToDevice(dc, from.x, from.y), ToDevice(dc, x, y), DcAccess::StylePos(dc));
  DcAccess::SetCurrent(dc, {x, y});
  return true;
}

// The current position is neither used nor changed. Fewer than two points are refused.
bool Polyline(Dc& dc, const std::vector<Point>& points) {
  if (points.size() < 2) return false;
  if (auto* m = DcAccess::Metafile(dc)) {
    m->Poly(dc, points, false);
    return true;
  }
  const Pen& pen = CurrentPen(dc);
  std::vector<Point> device;
  for (const Point& p : points) device.push_back(ToDevice(dc, p.x, p.y));
  if (DcAccess::Recording(dc)) {
    DcAccess::AddFigure(dc, std::move(device), false);
    return true;
  }
  if (IsWide(pen)) {
    WideStroke(dc, device, false);
    return true;
  }
  // One position runs through the segments, so dashes go on around the corners. A thin line
  // excludes its end, so the last point is not drawn.
  uint32_t pos = 0;
  for (size_t i = 1; i < device.size(); ++i) ThinLine(dc, device[i - 1], device[i], &pos);
  return true;
}

bool BeginPath(Dc& dc) {
  // A metafile records the path's drawing between its markers; the player makes the path.
  if (auto* m = DcAccess::Metafile(dc)) {
    m->PathMarker(dc, internal::kEmrBeginPath);
    return true;
  }
  // Starting a path discards an earlier one, whether or not it was stroked.
  dc.path_.clear();
  dc.path_closed_.clear();
  dc.path_recording_ = true;
  return true;
}

bool EndPath(Dc& dc) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->PathMarker(dc, internal::kEmrEndPath);
    return true;
  }
  // Fails if no path was begun. The figures are kept until StrokePath uses them or BeginPath
  // discards them.
  if (!dc.path_recording_) return false;
  dc.path_recording_ = false;
  return true;
}

// Needs a finished path, so it fails between BeginPath and EndPath. The path is used up by the
// call, even when a null pen draws nothing.
bool StrokePath(Dc& dc) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->PathMarker(dc, internal::kEmrStrokePath);
    return true;
  }
  if (dc.path_recording_) return false;
  const Pen& pen = CurrentPen(dc);
  for (size_t i = 0; i < dc.path_.size(); ++i) {
    std::vector<Point>& figure = dc.path_[i];
    if (pen.style == kPsNull) break;
    if (IsWide(pen)) {
      WideStroke(dc, figure, dc.path_closed_[i]);
      continue;
    }
    // The dash pattern starts again with each figure.
    uint32_t pos = 0;
    for (size_t k = 1; k < figure.size(); ++k) ThinLine(dc, figure[k - 1], figure[k], &pos);
    if (dc.path_closed_[i]) ThinLine(dc, figure.back(), figure.front(), &pos);
  }
  dc.path_.clear();
  dc.path_closed_.clear();
  return true;
}

// Draws the edges of a closed shape given in device coordinates. A thin edge leaves out its end,
// which the next edge draws as its start, so a corner is not drawn twice by neighbouring edges;
// that matters for an inverting ROP2.
static void OutlineClosed(Dc& dc, const std::vector<Point>& device) {
  const Pen& pen = CurrentPen(dc);
  if (pen.style == kPsNull) return;
  if (IsWide(pen)) {
    WideStroke(dc, device, true);
    return;
  }
  uint32_t pos = 0;
  for (size_t i = 0; i < device.size(); ++i)
    ThinLine(dc, device[i], device[(i + 1) % device.size()], &pos);
}

bool Polygon(Dc& dc, const std::vector<Point>& points) {
  // Two points are accepted: the fill is then empty and the outline runs there and back.
  if (points.size() < 2) return false;
  if (auto* m = DcAccess::Metafile(dc)) {
    m->Poly(dc, points, true);
    return true;
  }
  std::vector<Point> device;
  for (const Point& p : points) device.push_back(ToDevice(dc, p.x, p.y));
  if (Bitmap* t = dc.target()) {
    const Pattern pattern = Realise(dc, CurrentBrush(dc), *t, true);
    // The interior goes first so that the outline lies on top. With a pen the fill is widened to
    // meet a thin outline on slanted edges.
    FillCoverage(dc,
                 internal::FillPolygon(device, dc.poly_fill_mode(), internal::TargetBounds(dc),
                                       CurrentPen(dc).style != kPsNull),
                 pattern);
  }
  OutlineClosed(dc, device);
  return true;
}

bool Rectangle(Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->Shape(dc, internal::kEmrRectangle, l, t, r, b);
    return true;
  }
  const Rect box = ToDevice(dc, Normalised(l, t, r, b));
  Bitmap* target = dc.target();
  if (target == nullptr) return true;
  const Pen& pen = CurrentPen(dc);
  const Pattern pattern = Realise(dc, CurrentBrush(dc), *target, true);
  if (pen.style == kPsNull) {
    // Without a pen the shape is one pixel smaller each way.
    FillPattern(dc, {box.left, box.top, box.right - 1, box.bottom - 1}, pattern, true, 0);
    return true;
  }
  // The frame's thickness; pens of width 0 and 1 both give 1.
  const int32_t w = IsWide(pen) ? pen.width : 1;
  // The fill stays clear of the frame, so a ROP2 does not act on the same pixel through both brush
  // and pen. An inside frame takes up w pixels, while other wide pens are centred on the border.
  // For w = 5 these cover 2 pixels outside the box and 3 inside, and the fill starts (5 + 1) / 2 =
  // 3 pixels in.
  if (pen.style == kPsInsideFrame || w == 1) {
    FillPattern(dc, Inflate(box, -w, -w), pattern, true, 0);
  } else {
    FillPattern(dc, Inflate(box, -(w + 1) / 2, -(w + 1) / 2), pattern, true, 0);
  }
  if (box.right - box.left < 1 || box.bottom - box.top < 1) return true;
  // Right and bottom are exclusive, so the outline runs through right - 1 and bottom - 1.
  if (w == 1) {
    OutlineClosed(dc, {{box.left, box.top},
                       {box.right - 1, box.top},
                       {box.right - 1, box.bottom - 1},
                       {box.left, box.bottom - 1}});
  } else {
    // Moves the centre line inward so that the whole width fits in the box: for w = 5 it is 2
    // pixels in and the line covers pixels 0 to 4.
    const int32_t in = pen.style == kPsInsideFrame ? w / 2 : 0;
    OutlineClosed(dc, {{box.left + in, box.top + in},
                       {box.right - 1 - in, box.top + in},
                       {box.right - 1 - in, box.bottom - 1 - in},
                       {box.left + in, box.bottom - 1 - in}});
  }
  return true;
}

bool Ellipse(Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->Shape(dc, internal::kEmrEllipse, l, t, r, b);
    return true;
  }
  Rect box = ToDevice(dc, Normalised(l, t, r, b));
  Bitmap* target = dc.target();
  if (target == nullptr) return true;
  const Pen& pen = CurrentPen(dc);
  const Pattern pattern = Realise(dc, CurrentBrush(dc), *target, true);
  const Rect limit = internal::TargetBounds(dc);
  if (pen.style == kPsNull) {
    // As with Rectangle, the shape is one pixel smaller each way when there is no pen.
    box.right -= 1;
    box.bottom -= 1;
    FillCoverage(dc, internal::FillEllipse(box, limit), pattern);
    return true;
  }
  // The fill covers the full box, and the outline is then painted over its rim.
  FillCoverage(dc, internal::FillEllipse(box, limit), pattern);
  internal::PaintCoverage(dc, internal::StrokeEllipse(box, IsWide(pen) ? pen.width : 1, limit),
                          pen.color, true);
  return true;
}

// Copies the brush whatever the context's ROP2 is, and reports success even when there is no
// target.
int FillRect(Dc& dc, const Rect& r, const Brush& brush) {
  if (auto* m = DcAccess::Metafile(dc)) {
    m->PatBlt(dc, r, &brush, kPatCopy);
    return 1;
  }
  Bitmap* t = dc.target();
  if (t == nullptr) return 1;
  // Hatch gaps take the background colour whatever the background mode.
  FillPattern(dc, ToDevice(dc, r), Realise(dc, brush, *t, false), false, 0xF0);
  return 1;
}

int FrameRect(Dc& dc, const Rect& r, const Brush& brush) {
  if (auto* m = DcAccess::Metafile(dc)) {
    if (r.IsEmpty()) return 1;
    // The top and bottom strips own the corners; the side strips begin one row further in, so no
    // corner is recorded twice.
    for (const Rect& side : {Rect{r.left, r.top, r.right, r.top + 1},
                             Rect{r.left, r.bottom - 1, r.right, r.bottom},
                             Rect{r.left, r.top + 1, r.left + 1, r.bottom - 1},
                             Rect{r.right - 1, r.top + 1, r.right, r.bottom - 1}})
      m->PatBlt(dc, side, &brush, kPatCopy);
    return 1;
  }
  Bitmap* t = dc.target();
  if (t == nullptr || r.IsEmpty()) return 1;
  const Pattern p = Realise(dc, brush, *t, false);
  const Rect d = ToDevice(dc, r);
  FillPattern(dc, {d.left, d.top, d.right, d.top + 1}, p, false, 0xF0);
  FillPattern(dc, {d.left, d.bottom - 1, d.right, d.bottom}, p, false, 0xF0);
  FillPattern(dc, {d.left, d.top + 1, d.left + 1, d.bottom - 1}, p, false, 0xF0);
  FillPattern(dc, {d.right - 1, d.top + 1, d.right, d.bottom - 1}, p, false, 0xF0);
  return 1;
}

// Inverts every second pixel along the border, so drawing the same frame again brings the colours
// back.
bool DrawFocusRect(Dc& dc, const Rect& r) {
  // A focus frame marks the screen only; a recorded picture leaves it out.
  if (dc.is_metafile()) return true;
  Bitmap* t = dc.target();
  if (t == nullptr || r.IsEmpty()) return true;
  const Rect d = ToDevice(dc, r);
  const uint32_t mask = DepthMask(t->bit_count()) & DrawMask(*t);
  auto invert = [&](int32_t x, int32_t y) {
    // The dots follow the parity of the device coordinates, so which pixels are hit depends on the
    // position on the target, not on the rectangle's corner.
    if (((x + y) & 1) == 0 && dc.Writable(x, y)) t->SetRaw(x, y, ~t->GetRaw(x, y) & mask);
  };
  for (int32_t x = d.left; x < d.right; ++x) {
    invert(x, d.top);
    // In a frame one row high the top and bottom edges are the same pixels; a second inversion
    // would undo the first.
    if (d.bottom - 1 > d.top) invert(x, d.bottom - 1);
  }
  // The corners were handled by the horizontal edges, so the sides leave them out.
  for (int32_t y = d.top + 1; y < d.bottom - 1; ++y) {
    invert(d.left, y);
    if (d.right - 1 > d.left) invert(d.right - 1, y);
  }
  return true;
}

bool InvertRect(Dc& dc, const Rect& r) {
  return PatBlt(dc, r.left, r.top, r.Width(), r.Height(), kDstInvert);
}

// Unlike FillRect, this leaves the gaps of a hatched brush unpainted when the background mode is
// transparent.
bool FillRgn(Dc& dc, const Region& region, const Brush& brush) {
  if (auto* m = DcAccess::Metafile(dc)) {
    for (const Rect& r : region.Rects()) m->PatBlt(dc, r, &brush, kPatCopy);
    return true;
  }
  Bitmap* t = dc.target();
  if (t == nullptr) return true;
  Region device = region;
  device.Offset(dc.viewport_org().x, dc.viewport_org().y);
  internal::Coverage c;
  c.bounds = device.bounds();
  // The region's rectangles are marked in a mask over its bounding box, so that FillCoverage can
  // paint it like any other shape.
  c.cells.resize(static_cast<size_t>(c.bounds.Width()) * std::max(0, c.bounds.Height()));
  for (const Rect& r : device.Rects())
    for (int32_t y = r.top; y < r.bottom; ++y)
      std::fill_n(c.cells.begin() + static_cast<ptrdiff_t>(y - c.bounds.top) * c.bounds.Width() +
                      (r.left - c.bounds.left),
                  r.Width(), uint8_t{1});
  // FillCoverage goes through the context's ROP2, so a plain copy is set for the call and the old
  // one restored after it.
  const int old = dc.SetRop2(kR2CopyPen);
  FillCoverage(dc, c, Realise(dc, brush, *t, true));
  dc.SetRop2(old);
  return true;
}

// Draws up to two nested one-pixel rings and optionally fills what is left. r shrinks as the rings
// are drawn, so their order decides the nesting.
bool DrawEdge(Dc& dc, Rect* rect, uint32_t edge, uint32_t flags) {
  if (rect == nullptr) return false;
  Rect r = *rect;
  // Two bits describe each ring: 1 is raised, 2 is sunken, and 0 or 3 draws none and takes up no
  // space.
  const uint32_t outer = edge & 3, inner = (edge >> 2) & 3;
  const bool soft = flags & kBfSoft;
  const ColorRef light = GetSysColor(kColor3DLight), hilight = GetSysColor(kColorBtnHighlight),
                 shadow = GetSysColor(kColorBtnShadow), dark = GetSysColor(kColor3DDkShadow);
  // Top-left and bottom-right colours of one ring.
  auto ring_colors = [&](uint32_t bits, bool is_outer, ColorRef* tl, ColorRef* br) {
    if (flags & kBfMono) {
      *tl = *br = GetSysColor(6);
      return;
    }
    if (flags & kBfFlat) {
      *tl = *br = shadow;
      return;
    }
    // draw_ring has already turned away 0 and 3, so anything but 1 means sunken here.
    const bool raised = bits == 1;
    if (is_outer) {
      *tl = raised ? (soft ? hilight : light) : (soft ? dark : shadow);
      *br = raised ? dark : hilight;
    } else {
      *tl = raised ? (soft ? light : hilight) : (soft ? shadow : dark);
      *br = raised ? shadow : light;
    }
  };
  auto draw_ring = [&](uint32_t bits, bool is_outer) {
    if (bits == 0 || bits == 3 || r.IsEmpty()) return;
    ColorRef tl, br;
    ring_colors(bits, is_outer, &tl, &br);
    const Brush tl_brush{kBsSolid, tl, 0, nullptr}, br_brush{kBsSolid, br, 0, nullptr};
    // Top-left lines stop short of the corners they share with bottom-right lines.
    const int32_t bottom_end = (flags & kBfBottom) ? r.bottom - 1 : r.bottom;
    const int32_t right_end = (flags & kBfRight) ? r.right - 1 : r.right;
    if (flags & kBfLeft) FillRect(dc, {r.left, r.top, r.left + 1, bottom_end}, tl_brush);
    if (flags & kBfTop) FillRect(dc, {r.left, r.top, right_end, r.top + 1}, tl_brush);
    if (flags & kBfRight) FillRect(dc, {r.right - 1, r.top, r.right, r.bottom}, br_brush);
    if (flags & kBfBottom) FillRect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, br_brush);
    // Only the sides that were drawn move inward, so the inner ring and the middle still reach an
    // edge that has no line.
    if (flags & kBfLeft) ++r.left;
    if (flags & kBfTop) ++r.top;
    if (flags & kBfRight) --r.right;
    if (flags & kBfBottom) --r.bottom;
  };
  draw_ring(outer, true);
  draw_ring(inner, false);
  if (flags & kBfMiddle)
    FillRect(dc, r, Brush{kBsSolid, GetSysColor(kColorBtnFace), 0, nullptr});
  // Hands back the area inside the drawn sides, for the caller to place content in.
  if (flags & kBfAdjust) *rect = r;
  return true;
}

// ---------------------------------------------------------------------------------------
// Transfers.

namespace {

// Maps a source pixel's raw value to the destination's, with the monochrome rules.
class Converter {
 public:
  // Chooses the conversion once per transfer. It keeps references, so both bitmaps must outlive
  // the converter. A monochrome source takes the destination's text colour for 0 and background
  // colour for 1; a colour source going to monochrome gives white where it equals the source's
  // background and black elsewhere.
  Converter(const Bitmap& src, ColorRef src_bk, const Bitmap& dst, ColorRef dst_text,
            ColorRef dst_bk)
      : src_(src), dst_(dst) {
    const bool src_mono = src.IsMonochrome(), dst_mono = dst.IsMonochrome();
    white_ = dst.RawFromColor(0xFFFFFF);
    black_ = dst.RawFromColor(0);
    src_bk_raw_ = src.RawFromColor(src_bk);
    if (src.bit_count() <= 8) {
      // Up to 8 bits there are at most 256 source values, so their results are worked out
      // beforehand.
      const uint32_t n = 1u << src.bit_count();
      lut_.resize(n);
      for (uint32_t i = 0; i < n; ++i) {
        if (src_mono && !dst_mono)
          lut_[i] = dst.RawFromColor(i ? dst_bk : dst_text);
        else if (src_mono && dst_mono)
          lut_[i] = i;
        else if (dst_mono)
          lut_[i] = i == src_bk_raw_ ? white_ : black_;
        else
          lut_[i] = dst.RawFromColor(src.ColorFromRaw(i));
      }
      kind_ = kLut;
    } else if (dst_mono) {
      kind_ = kToMono;
    } else if (src.bit_count() == dst.bit_count() &&
               src.info().red_mask == dst.info().red_mask &&
               src.info().green_mask == dst.info().green_mask &&
               src.info().blue_mask == dst.info().blue_mask) {
      kind_ = kSame;
    } else {
      kind_ = kGeneric;
    }
  }
  // True only for formats above 8 bits with equal depth and masks; table formats go through the
  // lookup even when nothing changes.
  bool identity() const { return kind_ == kSame; }
  uint32_t operator()(uint32_t raw) const {
    switch (kind_) {
      case kSame: return raw;
      // The table's size is a power of two, so the mask keeps the index inside it.
      case kLut: return lut_[raw & (lut_.size() - 1)];
      case kToMono: return raw == src_bk_raw_ ? white_ : black_;
      default: return dst_.RawFromColor(src_.ColorFromRaw(raw));
    }
  }

 private:
  enum Kind { kSame, kLut, kToMono, kGeneric };
  const Bitmap& src_;
  const Bitmap& dst_;
  Kind kind_ = kGeneric;
  std::vector<uint32_t> lut_;
  uint32_t white_ = 1, black_ = 0, src_bk_raw_ = 0;
};

// Sizes are stored as positive numbers and mirroring as flags, so the rest of the transfer deals
// with ordinary rectangles.
struct Mapping {
  int32_t dst_x, dst_y, w, h;        // device, normalised
  int32_t src_x, src_y, sw, sh;      // device, normalised
  bool flip_x = false, flip_y = false;

  // The source column and row that a destination column and row take, nearest pixel.
  int32_t SourceX(int32_t x) const { return Source(x - dst_x, w, src_x, sw, flip_x); }
  int32_t SourceY(int32_t y) const { return Source(y - dst_y, h, src_y, sh, flip_y); }

 private:
  static int32_t Source(int32_t i, int32_t n, int32_t origin, int32_t sn, bool flip) {
    // The product is taken in 64 bits and rounded down. Stretching 2 pixels to 5 takes source
    // pixels 0, 0, 0, 1, 1, or 1, 1, 1, 0, 0 when flipped. Equal sizes skip the division.
    const int32_t si = sn != n ? static_cast<int32_t>(static_cast<int64_t>(i) * sn / n) : i;
    return origin + (flip ? sn - 1 - si : si);
  }
};

// to[k] = from[k / 2] for k < n.
void DoublePixels(const uint32_t* from, uint32_t* to, size_t n) {
  size_t k = 0;
#if defined(__SSE2__)
  // Four source pixels are loaded and interleaved with themselves into eight. The loads and stores
  // are unaligned ones, since from and to can start at any column.
  for (; k + 8 <= n; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k / 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_unpacklo_epi32(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k + 4), _mm_unpackhi_epi32(v, v));
  }
#endif
  // Finishes the remaining pixels, or does them all without SSE2. k is a multiple of 8 at this
  // point, so k / 2 carries on in step.
  for (; k < n; ++k) to[k] = from[k / 2];
}

// Carries out the block operations other than plain fills. It resolves the operands, cuts the area
// to the clip, then takes one of three routes: a run-wise copy of 32-bit pixels, a gathered row
// for other common operations into 32 bits, or a loop that handles any ROP3.
bool Transfer(Dc& dst, const Mapping& m, const Dc* src, uint32_t rop) {
  if (auto* meta = DcAccess::Metafile(dst)) {
    return meta->Transfer(dst, {m.dst_x, m.dst_y, m.dst_x + m.w, m.dst_y + m.h}, src,
                          {m.src_x, m.src_y, m.src_x + m.sw, m.src_y + m.sh}, m.flip_x,
                          m.flip_y, rop);
  }
  Bitmap* t = dst.target();
  if (t == nullptr) return true;
  // The ROP3 index is the third byte of the operation code: 0x00CC0020 gives 0xCC.
  const uint8_t index = static_cast<uint8_t>(rop >> 16);
  const bool uses_src = RopUsesSource(index), uses_pat = RopUsesPattern(index);
  const Bitmap* s = nullptr;
  if (uses_src) {
    // A missing source context is an error when the operation needs one, while a source without a
    // bitmap just leaves the destination as it is.
    if (src == nullptr) return false;
    s = src->target();
    if (s == nullptr) return true;
  }
  Pattern pattern;
  if (uses_pat) {
    pattern = Realise(dst, CurrentBrush(dst), *t, false);
    if (pattern.null) return true;
  }
  // An operation with a source may write the top byte of 32-bit pixels, so what it carries
  // survives; one with just a pattern clears it like other drawing.
  const uint32_t mask = uses_src ? DepthMask(t->bit_count()) : DrawMask(*t);
  const Rect dst_rect = Intersect({m.dst_x, m.dst_y, m.dst_x + m.w, m.dst_y + m.h},
                                  dst.effective_clip().bounds());
  if (dst_rect.IsEmpty()) return true;
  std::optional<Converter> convert;
  if (s) convert.emplace(*s, src->bk_color(), *t, dst.text_color(), dst.bk_color());
  const bool stretched = m.sw != m.w || m.sh != m.h || m.flip_x || m.flip_y;
  if (index == 0xCC && s && convert->identity() && t->bit_count() == 32 && !stretched) {
    // A plain copy between 32-bit pixels moves whole runs of the clip and keeps every byte.
    const int32_t dx = m.src_x - m.dst_x, dy = m.src_y - m.dst_y;
    // The source's bounds, moved into destination coordinates, limit the copy, so pixels without a
    // source keep their value.
    const Rect r = Intersect(dst_rect, Offset(Rect{0, 0, s->width(), s->height()}, -dx, -dy));
    if (r.IsEmpty()) return true;
    // When the content moves down within one bitmap, the lower rows go first; otherwise rows would
    // be overwritten before they are read.
    const bool upward = s == t && dy < 0;
    // Within one row of one bitmap, a move to the right takes the runs right to left so that
    // none reads what another has written.
    const bool leftward = s == t && dy == 0 && dx < 0;
    for (int32_t k = 0; k < r.Height(); ++k) {
      const int32_t y = upward ? r.bottom - 1 - k : r.top + k;
      const std::span<const Rect> runs = dst.effective_clip().RowRects(y);
      for (size_t i = 0; i < runs.size(); ++i) {
        const Rect& run = runs[leftward ? runs.size() - 1 - i : i];
        const int32_t left = std::max(r.left, run.left), right = std::min(r.right, run.right);
        if (left >= right) continue;
        // Source and destination can overlap inside a single run, which memmove handles.
        std::memmove(t->Row(y) + 4 * static_cast<size_t>(left),
                     s->Row(y + dy) + 4 * static_cast<size_t>(left + dx),
                     4 * static_cast<size_t>(right - left));
      }
    }
    return true;
  }
  // Transfers into a 32-bit bitmap from another with the common source-only operations
  // (copies, and the masks of transparent drawing): the column map is worked out once,
  // and each row is gathered from its source row and combined run by run.
  const bool row_op = index == 0xCC || index == 0x88 || index == 0xEE || index == 0x66;
  if (s && s != t && row_op && !uses_pat && t->bit_count() == 32) {
    const bool direct = convert->identity() && s->bit_count() == 32;
    const size_t width = static_cast<size_t>(dst_rect.Width());
    std::vector<int32_t> columns(width);
    size_t first = width, last = 0;  // the columns with a source pixel: [first, last)
    // Columns that map outside the source are left out, and the destination keeps its pixels
    // there.
    for (size_t at = 0; at < width; ++at) {
      const int32_t sx = m.SourceX(dst_rect.left + static_cast<int32_t>(at));
      columns[at] = sx;
      if (sx >= 0 && sx < s->width()) {
        first = std::min(first, at);
        last = at + 1;
      }
    }
    if (first >= last) return true;
    // A doubling (each source column taken twice, left to right) is gathered in blocks.
    bool doubled = direct;
    // Halving 20 columns to 10 gives 0, 0, 1, 1 and so on. If the clip cuts off the first column
    // the map begins 0, 1, 1, the test fails, and the pixels are gathered one at a time.
    for (size_t at = first; doubled && at < last; ++at)
      doubled = columns[at] == columns[first] + static_cast<int32_t>((at - first) / 2);
    // The map is monotonic, so the columns with a source pixel are one stretch.
    std::vector<uint32_t> row(width);
    // The source row the buffer holds: an enlargement takes each one for several rows, and
    // the source is another bitmap, so the gathered pixels stay valid.
    int32_t gathered = -1;
    for (int32_t y = dst_rect.top; y < dst_rect.bottom; ++y) {
      const int32_t sy = m.SourceY(y);
      if (sy < 0 || sy >= s->height()) continue;
      if (sy != gathered) {
        if (doubled) {
          DoublePixels(reinterpret_cast<const uint32_t*>(s->Row(sy)) + columns[first],
                       row.data() + first, last - first);
        } else if (direct) {
          const auto* source = reinterpret_cast<const uint32_t*>(s->Row(sy));
          for (size_t at = first; at < last; ++at) row[at] = source[columns[at]];
        } else {
          for (size_t at = first; at < last; ++at)
            row[at] = (*convert)(s->GetRaw(columns[at], sy));
        }
        gathered = sy;
      }
      auto* out = reinterpret_cast<uint32_t*>(t->Row(y));
      for (const Rect& run : dst.effective_clip().RowRects(y)) {
        const int32_t left = std::max(dst_rect.left + static_cast<int32_t>(first), run.left);
        const int32_t right = std::min(dst_rect.left + static_cast<int32_t>(last), run.right);
        if (left >= right) continue;
        // row is indexed from the left edge of dst_rect, out from that of the bitmap.
        const uint32_t* in = row.data() + (left - dst_rect.left);
        uint32_t* to = out + left;
        const size_t n = static_cast<size_t>(right - left);
        // Both operands are 32-bit values and the mask here would be all ones, so none is applied;
        // the top byte takes part like the others.
        switch (index) {
          case 0xCC:
            std::memcpy(to, in, 4 * n);
            break;
          case 0x88:
            for (size_t k = 0; k < n; ++k) to[k] &= in[k];
            break;
          case 0xEE:
            for (size_t k = 0; k < n; ++k) to[k] |= in[k];
            break;
          default:
            for (size_t k = 0; k < n; ++k) to[k] ^= in[k];
            break;
        }
      }
    }
    return true;
  }
  // Rows go bottom to top when a copy within one bitmap moves down.
  const bool same_surface = s == t;
  const bool upward = same_surface && m.dst_y > m.src_y;
  std::vector<uint32_t> row(static_cast<size_t>(dst_rect.Width()));
  // Marks the columns whose source pixel exists; the others are skipped when writing.
  std::vector<uint8_t> have(row.size());
  for (int32_t k = 0; k < dst_rect.Height(); ++k) {
    const int32_t y = upward ? dst_rect.bottom - 1 - k : dst_rect.top + k;
    int32_t sy = 0;
    if (s) {
      sy = m.SourceY(y);
      // A row that maps outside the source is left unchanged.
      if (sy < 0 || sy >= s->height()) continue;
      // Read the source row first: the destination may be the same bitmap.
      for (int32_t x = dst_rect.left; x < dst_rect.right; ++x) {
        const int32_t sx = m.SourceX(x);
        const size_t at = static_cast<size_t>(x - dst_rect.left);
        have[at] = sx >= 0 && sx < s->width();
        if (have[at]) row[at] = (*convert)(s->GetRaw(sx, sy));
      }
    }
    // 32-bit targets are written in place; other depths through the pixel accessors.
    uint32_t* row32 = t->bit_count() == 32 ? reinterpret_cast<uint32_t*>(t->Row(y)) : nullptr;
    ForSpan(dst, y, dst_rect.left, dst_rect.right, [&](int32_t x) {
      const size_t at = static_cast<size_t>(x - dst_rect.left);
      if (s && !have[at]) return;
      bool gap = false;
      // The pattern was realised without regard to the background mode, so gap stays false and
      // hatch gaps take the background colour.
      const uint32_t p = uses_pat ? pattern.At(x, y, &gap) : 0;
      const uint32_t sv = s ? row[at] : 0;
      if (row32) {
        row32[x] = ApplyRop3(index, p, sv, row32[x]) & mask;
        return;
      }
      t->SetRaw(x, y, ApplyRop3(index, p, sv, t->GetRaw(x, y)) & mask);
    });
  }
  return true;
}

}  // namespace

// A negative size extends to the left or upward: x = 10 with w = -4 covers 6 to 9. Operations that
// need a source are refused.
bool PatBlt(Dc& dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
  const Rect r = ToDevice(dc, Normalised(x, y, x + w, y + h));
  // The source size repeats the destination size, so the mapping involves no stretching.
  Mapping m{r.left, r.top, r.Width(), r.Height(), 0, 0, r.Width(), r.Height()};
  const uint8_t index = static_cast<uint8_t>(rop >> 16);
  if (RopUsesSource(index)) return false;
  return Transfer(dc, m, nullptr, rop);
}

bool BitBlt(Dc& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Dc* src, int32_t sx,
            int32_t sy, uint32_t rop) {
  // Negative sizes draw nothing here, whereas StretchBlt takes them as mirroring.
  if (w <= 0 || h <= 0) return true;
  return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(Dc& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Dc* src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
  // Worked out in 64 bits: stored pictures can hold any coordinates, and a rectangle
  // whose edges leave the 32-bit range is refused rather than wrapped.
  const auto start = [](int64_t origin, int64_t length) {
    return length < 0 ? origin + length + 1 : origin;
  };
  const int64_t dx = start(int64_t{x} + dst.viewport_org().x, w);
  const int64_t dy = start(int64_t{y} + dst.viewport_org().y, h);
  const int64_t ox = src ? src->viewport_org().x : 0, oy = src ? src->viewport_org().y : 0;
  const int64_t sx0 = start(int64_t{sx} + ox, sw), sy0 = start(int64_t{sy} + oy, sh);
  const int64_t aw = std::abs(int64_t{w}), ah = std::abs(int64_t{h});
  const int64_t asw = std::abs(int64_t{sw}), ash = std::abs(int64_t{sh});
  constexpr int64_t kLow = INT32_MIN, kHigh = INT32_MAX;
  // After this check the edges that Transfer adds up in 32 bits cannot overflow. It also catches a
  // size of INT32_MIN, whose absolute value is 2^31.
  for (auto [origin, length] : {std::pair{dx, aw}, {dy, ah}, {sx0, asw}, {sy0, ash}}) {
    if (origin < kLow || length > kHigh || origin + length > kHigh) return false;
  }
  Mapping m{};
  m.dst_x = static_cast<int32_t>(dx);
  m.dst_y = static_cast<int32_t>(dy);
  m.w = static_cast<int32_t>(aw);
  m.h = static_cast<int32_t>(ah);
  m.src_x = static_cast<int32_t>(sx0);
  m.src_y = static_cast<int32_t>(sy0);
  m.sw = static_cast<int32_t>(asw);
  m.sh = static_cast<int32_t>(ash);
  // Mirroring happens when just one of the two sizes is negative; two negative signs cancel out.
  m.flip_x = (w < 0) != (sw < 0);
  m.flip_y = (h < 0) != (sh < 0);
  return Transfer(dst, m, src, rop);
}

}  // namespace platform::gdi

namespace platform::gdi {

PenRef CreatePen(uint32_t style, int32_t width, ColorRef color) {
  // Unknown styles become solid and negative widths become 0, which is drawn as a thin line.
  if (style > kPsInsideFrame) style = kPsSolid;
  return std::make_shared<const Pen>(Pen{style, std::max(width, 0), color & kDrawMask32});
}

BrushRef CreateSolidBrush(ColorRef color) {
  return std::make_shared<const Brush>(Brush{kBsSolid, color & kDrawMask32, 0, nullptr});
}

BrushRef CreateHatchBrush(uint32_t hatch, ColorRef color) {
  return std::make_shared<const Brush>(
      Brush{kBsHatched, color & kDrawMask32, std::min<uint32_t>(hatch, kHsDiagCross), nullptr});
}

// The brush keeps its own copy of the top-left corner, at most 8 x 8 pixels, so later drawing into
// the bitmap does not change it. Null gives null.
BrushRef CreatePatternBrush(const BitmapRef& pattern) {
  if (!pattern) return nullptr;
  BitmapInfo info = pattern->info();
  info.width = std::min(pattern->width(), 8);
  info.height = -std::min(pattern->height(), 8);
  BitmapRef copy = Bitmap::Create(std::move(info));
  if (!copy) return nullptr;
  // The copy was made from the same description, with the same depth, masks and table, so raw
  // values can be moved without conversion.
  for (int32_t y = 0; y < copy->height(); ++y)
    for (int32_t x = 0; x < copy->width(); ++x) copy->SetRaw(x, y, pattern->GetRaw(x, y));
  return std::make_shared<const Brush>(Brush{kBsPattern, 0, 0, std::move(copy)});
}

// One shared brush serves all callers. Realise leaves its pattern null, so fills with it paint
// nothing.
BrushRef NullBrush() {
  static const BrushRef brush = std::make_shared<const Brush>(Brush{kBsNull, 0, 0, nullptr});
  return brush;
}

}  // namespace platform::gdi
