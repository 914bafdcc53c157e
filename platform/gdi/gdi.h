// The system's two-dimensional drawing: device-independent bitmaps, device contexts and
// the objects selected into them (pens, brushes, fonts, regions, palettes), with the
// pixel rules that the desktop libraries and the script surfaces were written against:
//
//   - rectangles exclude their right column and bottom row; lines exclude their end point;
//   - nothing is antialiased; 1-pixel lines and every raster operation are done here,
//     pixel by pixel, on the destination's own pixel values (palette indices for bitmaps
//     of 8 bits or fewer);
//   - drawing writes the top byte of a 32-bit pixel as 0, transfers keep it;
//   - fonts are laid out at 96 dpi, unantialiased and fully hinted, without kerning or
//     ligatures, on a fixed set of fonts chosen by a private fontconfig configuration.
//
// Colours are COLORREF values, 0x00BBGGRR. Coordinates are device pixels; a window
// context adds its window's origin and clips to what of the window is visible. Objects
// are shared: selecting one into a context keeps it alive until it is replaced there.
// Every object belongs to one thread at a time; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gdi {

using ColorRef = uint32_t;

constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}
constexpr uint8_t RedOf(ColorRef c) { return c & 0xFF; }
constexpr uint8_t GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr uint8_t BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

// Returned by GetPixel outside the surface or the clip.
inline constexpr ColorRef kInvalidColor = 0xFFFFFFFF;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

Rect Intersect(const Rect& a, const Rect& b);
Rect Offset(Rect r, int32_t dx, int32_t dy);
Rect Inflate(Rect r, int32_t dx, int32_t dy);

// ---------------------------------------------------------------------------------------
// System colours: the classic scheme, fixed (index 0 scroll bar .. 30 menu bar).

inline constexpr int kColorScrollBar = 0;
inline constexpr int kColorWindow = 5;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorHighlight = 13;
inline constexpr int kColorHighlightText = 14;
inline constexpr int kColorBtnFace = 15;
inline constexpr int kColorBtnShadow = 16;
inline constexpr int kColorGrayText = 17;
inline constexpr int kColorBtnText = 18;
inline constexpr int kColorBtnHighlight = 20;
inline constexpr int kColor3DDkShadow = 21;
inline constexpr int kColor3DLight = 22;
// The colour of index 0..30; black for other indices.
ColorRef GetSysColor(int index);

// ---------------------------------------------------------------------------------------
// Palettes: data only. A 32-bit display has nothing to realise.

struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};

struct Palette {
  std::vector<PaletteEntry> entries;
};
using PaletteRef = std::shared_ptr<Palette>;
PaletteRef CreatePalette(std::vector<PaletteEntry> entries);

// ---------------------------------------------------------------------------------------
// Device-independent bitmaps.

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiBitfields = 3;

struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  bool operator==(const RgbQuad&) const = default;
};

// The format of a bitmap's pixels. A positive height is a bottom-up bitmap (the first row
// in memory is the bottom one), a negative height a top-down one. Rows are padded to 4
// bytes. Bit counts 1, 4 and 8 index the colour table; 16 and 32 use the masks
// (BI_BITFIELDS) or 5-5-5 and 8-8-8 (BI_RGB); 24 is blue, green, red bytes.
struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bit_count = 32;
  uint32_t compression = kBiRgb;
  uint32_t red_mask = 0;
  uint32_t green_mask = 0;
  uint32_t blue_mask = 0;
  std::vector<RgbQuad> colors;
};

// Bytes per row of a bitmap: width * bits rounded up to 4 bytes; 0 on overflow.
size_t DibStride(int32_t width, int bit_count);
// Largest side accepted for a bitmap.
inline constexpr int32_t kMaxBitmapSide = 1 << 15;
// Largest pixel array accepted (bytes).
inline constexpr size_t kMaxBitmapBytes = size_t{1} << 30;

class Bitmap {
 public:
  // A bitmap of the format, pixels zero; null when the format is invalid (bit count,
  // compression, sides above kMaxBitmapSide, a colour table larger than 2^bits) or too
  // large. A table of fewer than 2^bits entries is padded with black; an empty one gets
  // the default table of the depth (black and white; the 16 VGA colours; the 256-colour
  // halftone table).
  static std::shared_ptr<Bitmap> Create(BitmapInfo info);
  // A bitmap over pixels the caller owns (a DIB another module made): drawing goes
  // straight into them, and their contents are kept. size must hold every row of the
  // format; the memory must outlive the bitmap and every context it is selected into.
  // Null as for Create, for null bits, or when size is short.
  static std::shared_ptr<Bitmap> Wrap(BitmapInfo info, uint8_t* bits, size_t size);
  // A top-down 32-bit bitmap, or a monochrome one (1 bit, black and white).
  static std::shared_ptr<Bitmap> CreateRgb(int32_t width, int32_t height);
  static std::shared_ptr<Bitmap> CreateMonochrome(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int bit_count() const { return info_.bit_count; }
  bool top_down() const { return top_down_; }
  size_t stride() const { return stride_; }
  const BitmapInfo& info() const { return info_; }
  bool IsMonochrome() const { return info_.bit_count == 1; }

  // The pixel array as stored (bottom row first for bottom-up bitmaps).
  uint8_t* bits() { return external_ ? external_ : bits_.data(); }
  const uint8_t* bits() const { return external_ ? external_ : bits_.data(); }
  size_t size_bytes() const { return external_ ? external_size_ : bits_.size(); }
  // Row y counted from the top.
  uint8_t* Row(int32_t y);
  const uint8_t* Row(int32_t y) const;

  // Raw pixel values: an index for 8 bits or fewer, the stored word otherwise
  // (0xRRGGBB for 24 bits). Outside the bitmap: 0, and writes are ignored.
  uint32_t GetRaw(int32_t x, int32_t y) const;
  void SetRaw(int32_t x, int32_t y, uint32_t raw);
  // The raw value that shows a colour (the nearest table entry, first of equals).
  uint32_t RawFromColor(ColorRef c) const;
  ColorRef ColorFromRaw(uint32_t raw) const;
  // The colour table; entries outside the table's range are ignored.
  void SetColors(uint32_t start, const std::vector<RgbQuad>& colors);

 private:
  Bitmap() = default;
  static std::shared_ptr<Bitmap> Make(BitmapInfo info, uint8_t* external, size_t external_size);
  BitmapInfo info_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool top_down_ = false;
  size_t stride_ = 0;
  std::vector<uint8_t> bits_;
  uint8_t* external_ = nullptr;  // the caller's pixels (Wrap), in place of bits_
  size_t external_size_ = 0;
};
using BitmapRef = std::shared_ptr<Bitmap>;

// Reads a bitmap file (BITMAPFILEHEADER and a BITMAPINFOHEADER or later header, BI_RGB or
// BI_BITFIELDS); null for anything else or anything truncated. Sizes, colour counts and
// the pixel array are bounded by the bytes present.
BitmapRef ReadBmp(const uint8_t* data, size_t size);
// Writes a bitmap file, BI_RGB, bottom-up, of the bitmap's depth (16 and 32-bit bitmaps
// with masks other than 5-5-5 or 8-8-8 are written as 24-bit).
std::vector<uint8_t> WriteBmp(const Bitmap& bitmap);

// ---------------------------------------------------------------------------------------
// Pens, brushes, fonts.

enum PenStyle : uint32_t {
  kPsSolid = 0,
  kPsDash = 1,
  kPsDot = 2,
  kPsDashDot = 3,
  kPsDashDotDot = 4,
  kPsNull = 5,
  kPsInsideFrame = 6,
};

struct Pen {
  uint32_t style = kPsSolid;
  // Pixels; 0 and 1 draw the same thin line, but a metafile player keeps 0 at one pixel
  // where it scales other widths.
  int32_t width = 1;
  ColorRef color = 0;
};
using PenRef = std::shared_ptr<const Pen>;
PenRef CreatePen(uint32_t style, int32_t width, ColorRef color);

enum BrushStyle : uint32_t { kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3 };
enum HatchStyle : uint32_t {
  kHsHorizontal = 0,
  kHsVertical = 1,
  kHsFDiagonal = 2,
  kHsBDiagonal = 3,
  kHsCross = 4,
  kHsDiagCross = 5,
};

struct Brush {
  uint32_t style = kBsSolid;
  ColorRef color = 0;
  uint32_t hatch = 0;
  BitmapRef pattern;  // kBsPattern; the top-left 8 x 8 pixels are used
};
using BrushRef = std::shared_ptr<const Brush>;
BrushRef CreateSolidBrush(ColorRef color);
BrushRef CreateHatchBrush(uint32_t hatch, ColorRef color);
// A copy of the pattern's top-left 8 x 8 pixels is kept; null for a null bitmap.
BrushRef CreatePatternBrush(const BitmapRef& pattern);
BrushRef NullBrush();

inline constexpr int32_t kFwNormal = 400;
inline constexpr int32_t kFwBold = 700;

// The logical-font fields that drawing uses. Height: negative = character height in
// pixels (the em size), positive = cell height, 0 = the default cell of 16 pixels.
struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = kFwNormal;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  uint8_t char_set = 1;  // DEFAULT_CHARSET
  uint8_t pitch_and_family = 0;
  std::string face_name;  // UTF-8
  bool operator==(const LogFont&) const = default;
};

class Font;
using FontRef = std::shared_ptr<const Font>;
// A new font for each call. What the font map tells of a font is kept for the next equal
// request, the least recently used going past kFontCacheCapacity.
FontRef CreateFontIndirect(const LogFont& lf);
// The logical font a font was made from (the default GUI font's for null).
LogFont GetLogFont(const FontRef& font);
inline constexpr size_t kFontCacheCapacity = 64;
size_t FontCacheSize();
// Whether an equal request would find its font kept (without counting as a use).
bool FontCacheHolds(const LogFont& lf);
// The default GUI font: "MS Sans Serif", 8 points (-11 pixels).
FontRef DefaultGuiFont();
// The family a face name is drawn with ("Liberation Sans", "WenQuanYi Zen Hei",
// "DejaVu Sans").
std::string MappedFamily(std::string_view face_name);

inline constexpr uint8_t kTmpfFixedPitch = 1;  // set for variable-pitch fonts
inline constexpr uint8_t kTmpfVector = 2;
inline constexpr uint8_t kTmpfTrueType = 4;

struct TextMetric {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internal_leading = 0;
  int32_t external_leading = 0;
  int32_t ave_char_width = 0;
  int32_t max_char_width = 0;
  int32_t weight = 0;
  int32_t overhang = 0;
  uint8_t italic = 0;
  uint8_t underlined = 0;
  uint8_t struck_out = 0;
  uint8_t pitch_and_family = 0;
  uint8_t char_set = 0;
};

// ---------------------------------------------------------------------------------------
// Regions: sets of pixels, kept as y-x banded rectangles: rows of equal spans form one band,
// bands run top to bottom, the rectangles of a band left to right, none touching.

enum RegionKind : int { kRegionError = 0, kNullRegion = 1, kSimpleRegion = 2, kComplexRegion = 3 };
enum CombineMode : int { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };
enum FillMode : int { kAlternate = 1, kWinding = 2 };

class Region {
 public:
  Region() = default;
  static Region FromRect(const Rect& r);
  // The union of any rectangles, overlapping or not, in any order.
  static Region FromRects(std::span<const Rect> rects);
  static Region FromPolygon(const std::vector<Point>& points, int fill_mode);

  bool IsEmpty() const { return bounds_.IsEmpty(); }
  const Rect& bounds() const { return bounds_; }
  bool IsRect() const { return rects_.empty(); }
  // The banded rectangles (none for an empty region, the bounds for a rectangle).
  std::span<const Rect> Rects() const;
  // The rectangles of the band holding row y, left to right (none when y is outside).
  std::span<const Rect> RowRects(int32_t y) const;
  bool Contains(int32_t x, int32_t y) const;
  RegionKind Kind() const;
  void Offset(int32_t dx, int32_t dy);
  // a <op> b into this region; returns the kind of the result.
  RegionKind Combine(const Region& a, const Region& b, int mode);
  bool operator==(const Region& other) const;

 private:
  // Takes banded rectangles; a single one is kept as the bounds alone.
  void Assign(std::vector<Rect> rects);
  Rect bounds_;
  std::vector<Rect> rects_;  // empty unless the region needs two or more rectangles
};

bool PtInRegion(const Region& region, int32_t x, int32_t y);

// ---------------------------------------------------------------------------------------
// Device contexts.

enum Rop2 : int {
  kR2Black = 1,
  kR2NotMergePen = 2,
  kR2MaskNotPen = 3,
  kR2NotCopyPen = 4,
  kR2MaskPenNot = 5,
  kR2Not = 6,
  kR2XorPen = 7,
  kR2NotMaskPen = 8,
  kR2MaskPen = 9,
  kR2NotXorPen = 10,
  kR2Nop = 11,
  kR2MergeNotPen = 12,
  kR2CopyPen = 13,
  kR2MergePenNot = 14,
  kR2MergePen = 15,
  kR2White = 16,
};

inline constexpr uint32_t kSrcCopy = 0x00CC0020;
inline constexpr uint32_t kSrcPaint = 0x00EE0086;
inline constexpr uint32_t kSrcAnd = 0x008800C6;
inline constexpr uint32_t kSrcInvert = 0x00660046;
inline constexpr uint32_t kSrcErase = 0x00440328;
inline constexpr uint32_t kNotSrcCopy = 0x00330008;
inline constexpr uint32_t kNotSrcErase = 0x001100A6;
inline constexpr uint32_t kMergeCopy = 0x00C000CA;
inline constexpr uint32_t kMergePaint = 0x00BB0226;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kPatPaint = 0x00FB0A09;
inline constexpr uint32_t kPatInvert = 0x005A0049;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kWhiteness = 0x00FF0062;

enum BkMode : int { kTransparent = 1, kOpaque = 2 };
enum StretchMode : int { kBlackOnWhite = 1, kWhiteOnBlack = 2, kColorOnColor = 3 };

inline constexpr uint32_t kTaLeft = 0;
inline constexpr uint32_t kTaUpdateCp = 1;
inline constexpr uint32_t kTaRight = 2;
inline constexpr uint32_t kTaCenter = 6;
inline constexpr uint32_t kTaTop = 0;
inline constexpr uint32_t kTaBottom = 8;
inline constexpr uint32_t kTaBaseline = 24;

inline constexpr uint32_t kEtoOpaque = 2;
inline constexpr uint32_t kEtoClipped = 4;

enum DeviceCap : int {
  kTechnology = 2,  // kDtRasDisplay for window and memory contexts, kDtMetafile for metafiles
  kHorzRes = 8,
  kVertRes = 10,
  kBitsPixel = 12,
  kPlanes = 14,
  kNumColors = 24,
  kRasterCaps = 38,
  kLogPixelsX = 88,
  kLogPixelsY = 90,
  kSizePalette = 104,
};

inline constexpr int kDtRasDisplay = 1;
inline constexpr int kDtMetafile = 5;

// A target that a context draws into: a bitmap, or a window's 32-bit framebuffer
// (supplied by the window layer through this interface).
class Surface {
 public:
  virtual ~Surface() = default;
  virtual Bitmap& Pixels() = 0;
};

class Dc;
using DcRef = std::unique_ptr<Dc>;
namespace internal {
class MetafileRecorder;
}

// A memory context with a 1 x 1 monochrome bitmap selected.
DcRef CreateCompatibleDC(const Dc* reference);
// A memory context drawing into a DIB the caller owns (Bitmap::Wrap selected); null when
// the bitmap cannot be made. The memory must outlive the context.
DcRef CreateDibDC(BitmapInfo info, void* bits, size_t size);
// The screen context: 32 bits per pixel, for measuring; drawing into it is lost.
DcRef CreateDisplayDC();
// A context over a 32-bit bitmap that stands for a window's framebuffer: drawing goes to
// the bitmap, offset by origin and clipped to visible (device coordinates of the bitmap).
DcRef CreateWindowDC(BitmapRef framebuffer, Point origin, const Region& visible);
// A context that records its drawing as an enhanced metafile instead of painting pixels.
// frame is the picture's rectangle in 0.01 mm; the context's surface is that rectangle at
// 96 dpi, and answers the reference device's capabilities (null: the display) except
// TECHNOLOGY, which is kDtMetafile. When creator or description is not empty the file
// carries the description "creator NUL description NUL NUL" (UTF-16).
DcRef CreateEnhMetaFile(const Dc* reference, const Rect& frame, std::string_view creator,
                        std::string_view description);
// Ends a metafile context's recording and returns the file: header (bounds of what was
// drawn, in device pixels), records, EOF. Empty for any other context or a second close.
// The context draws nothing afterwards.
std::vector<uint8_t> CloseEnhMetaFile(Dc& dc);
// 0.01 mm per pixel at 96 dpi: 2540 / 96.
inline constexpr double kHundredthsMmPerPixel = 2540.0 / 96.0;
// Plays an enhanced metafile onto dc: its frame (at 96 dpi) is mapped onto dest, in dc's
// logical coordinates, so that coordinates, font heights and pen widths scale with it
// (a pen of width 0 stays one pixel, a wider one at least one) and bitmaps stretch. Played
// at its own size the picture gives the pixels the recorded drawing gave. The context's
// objects, attributes, clip and current position are the same afterwards; the file's
// clip applies within the context's own. Unknown records are passed over. False when the
// file is not an enhanced metafile or a record is malformed (what came before it stays
// drawn). Every size, count and offset read is checked against the record.
bool PlayEnhMetaFile(Dc& dc, std::span<const uint8_t> file, const Rect& dest);

class Dc {
 public:
  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  // Selection. Each returns the object previously selected. A bitmap can be selected only
  // into a memory context (null otherwise).
  BitmapRef SelectBitmap(BitmapRef bitmap);
  PenRef SelectPen(PenRef pen);
  BrushRef SelectBrush(BrushRef brush);
  FontRef SelectFont(FontRef font);
  PaletteRef SelectPalette(PaletteRef palette);
  const BitmapRef& bitmap() const { return bitmap_; }
  const PenRef& pen() const { return pen_; }
  const BrushRef& brush() const { return brush_; }
  const FontRef& font() const { return font_; }
  bool is_memory() const { return memory_; }
  bool is_display() const { return display_; }
  bool is_metafile() const { return metafile_ != nullptr; }

  // Attributes; each setter returns the old value.
  ColorRef SetTextColor(ColorRef c);
  ColorRef SetBkColor(ColorRef c);
  int SetBkMode(int mode);
  int SetRop2(int rop2);
  int SetStretchBltMode(int mode);
  uint32_t SetTextAlign(uint32_t align);
  int SetPolyFillMode(int mode);
  int32_t SetTextCharacterExtra(int32_t extra);
  Point SetBrushOrg(Point org);
  // Logical (0, 0) in device pixels of the target; window contexts start at the window's
  // origin.
  Point SetViewportOrg(Point org);
  ColorRef text_color() const { return text_color_; }
  ColorRef bk_color() const { return bk_color_; }
  int bk_mode() const { return bk_mode_; }
  int rop2() const { return rop2_; }
  int stretch_mode() const { return stretch_mode_; }
  uint32_t text_align() const { return text_align_; }
  int poly_fill_mode() const { return poly_fill_mode_; }
  Point brush_org() const { return brush_org_; }
  Point viewport_org() const { return viewport_org_; }
  Point current_position() const { return current_; }

  // Clipping in logical coordinates. SelectClipRgn(nullopt) removes the clip.
  int SelectClipRgn(const std::optional<Region>& region);
  int IntersectClipRect(const Rect& r);
  int ExcludeClipRect(const Rect& r);
  // The clip box in logical coordinates (the surface when there is no clip).
  int GetClipBox(Rect* out) const;
  bool PtVisible(int32_t x, int32_t y) const;

  int GetDeviceCaps(int cap) const;

  // The target's pixels, or null (the display).
  Bitmap* target() const;
  // Where the clip, the surface and the visible part of a window all allow drawing, in
  // device coordinates.
  bool Writable(int32_t dx, int32_t dy) const;
  // Surface ∩ visible part ∩ clip, in device coordinates.
  const Region& effective_clip() const { return effective_; }

 private:
  friend DcRef CreateCompatibleDC(const Dc*);
  friend DcRef CreateDisplayDC();
  friend DcRef CreateWindowDC(BitmapRef, Point, const Region&);
  friend DcRef CreateEnhMetaFile(const Dc*, const Rect&, std::string_view, std::string_view);
  friend std::vector<uint8_t> CloseEnhMetaFile(Dc&);
  friend bool BeginPath(Dc&);
  friend bool EndPath(Dc&);
  friend bool StrokePath(Dc&);
  Dc() = default;
  void UpdateClip();

  bool memory_ = false;
  bool display_ = false;
  BitmapRef bitmap_;
  PenRef pen_;
  BrushRef brush_;
  FontRef font_;
  PaletteRef palette_;
  ColorRef text_color_ = 0;
  ColorRef bk_color_ = 0xFFFFFF;
  int bk_mode_ = kOpaque;
  int rop2_ = kR2CopyPen;
  int stretch_mode_ = kBlackOnWhite;
  uint32_t text_align_ = 0;
  int poly_fill_mode_ = kAlternate;
  int32_t char_extra_ = 0;
  Point brush_org_;
  Point viewport_org_;
  Point current_;
  uint32_t style_pos_ = 0;  // position in a styled pen's dash pattern
  // Between BeginPath and EndPath lines and text outlines are recorded here (device
  // coordinates, one polyline per figure) instead of drawn.
  bool path_recording_ = false;
  std::vector<std::vector<Point>> path_;
  std::vector<bool> path_closed_;
  std::optional<Region> visible_;  // device coordinates; window contexts only
  std::optional<Region> clip_;     // device coordinates
  Region effective_;               // surface ∩ visible ∩ clip, device coordinates
  // Set for a metafile context: drawing becomes records; the surface has no pixels.
  std::unique_ptr<internal::MetafileRecorder> metafile_;
  Size metafile_surface_;

  friend class DcAccess;
};

// ---- Palettes on a context (nothing to realise on a 32-bit display).
uint32_t RealizePalette(Dc& dc);
void GdiFlush();

// ---- Pixels, lines and shapes. Coordinates are logical.
ColorRef SetPixel(Dc& dc, int32_t x, int32_t y, ColorRef c);
ColorRef GetPixel(const Dc& dc, int32_t x, int32_t y);
void MoveTo(Dc& dc, int32_t x, int32_t y, Point* old = nullptr);
// A line from the current position to (x, y), end point excluded; (x, y) becomes current.
bool LineTo(Dc& dc, int32_t x, int32_t y);
bool Polyline(Dc& dc, const std::vector<Point>& points);
// Paths: between BeginPath and EndPath, LineTo, Polyline, TextOut and ExtTextOut record
// their lines and the outlines of their glyphs instead of drawing; StrokePath draws the
// recorded path with the pen, unantialiased, and forgets it.
bool BeginPath(Dc& dc);
bool EndPath(Dc& dc);
bool StrokePath(Dc& dc);
bool Polygon(Dc& dc, const std::vector<Point>& points);
bool Rectangle(Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b);
bool Ellipse(Dc& dc, int32_t l, int32_t t, int32_t r, int32_t b);
// Fills r with a brush, as PatBlt PATCOPY (the context's current brush stays); hatch gaps
// take the background colour in either background mode.
int FillRect(Dc& dc, const Rect& r, const Brush& brush);
// A 1-pixel frame inside r painted with the brush.
int FrameRect(Dc& dc, const Rect& r, const Brush& brush);
// Inverts the dotted frame of a focus rectangle (every other pixel, XOR).
bool DrawFocusRect(Dc& dc, const Rect& r);
bool FillRgn(Dc& dc, const Region& region, const Brush& brush);
bool InvertRect(Dc& dc, const Rect& r);

// DrawEdge edges and flags.
inline constexpr uint32_t kBdrRaisedOuter = 1;
inline constexpr uint32_t kBdrSunkenOuter = 2;
inline constexpr uint32_t kBdrRaisedInner = 4;
inline constexpr uint32_t kBdrSunkenInner = 8;
inline constexpr uint32_t kEdgeRaised = 5;
inline constexpr uint32_t kEdgeSunken = 10;
inline constexpr uint32_t kEdgeEtched = 6;
inline constexpr uint32_t kEdgeBump = 9;
inline constexpr uint32_t kBfLeft = 1;
inline constexpr uint32_t kBfTop = 2;
inline constexpr uint32_t kBfRight = 4;
inline constexpr uint32_t kBfBottom = 8;
inline constexpr uint32_t kBfRect = 15;
inline constexpr uint32_t kBfMiddle = 0x0800;
inline constexpr uint32_t kBfSoft = 0x1000;
inline constexpr uint32_t kBfAdjust = 0x2000;
inline constexpr uint32_t kBfFlat = 0x4000;
inline constexpr uint32_t kBfMono = 0x8000;
// The system's 3-D edge in the classic colours; with BF_ADJUST r shrinks by the edge.
bool DrawEdge(Dc& dc, Rect* r, uint32_t edge, uint32_t flags);

// ---- Transfers.
bool PatBlt(Dc& dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
// Any ROP3; src may be null for ROPs that do not use it.
bool BitBlt(Dc& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Dc* src, int32_t sx,
            int32_t sy, uint32_t rop);
// Nearest-pixel stretching (every mode behaves as COLORONCOLOR); negative sizes mirror.
bool StretchBlt(Dc& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Dc* src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// Copies rows [start, start + lines) (counted from the bottom, as in bottom-up bitmaps)
// of the bitmap into bits in the format of info (whose colour table is filled in for 8
// bits or fewer: the bitmap's own when the depths agree, else the default table). With
// bits null only info is completed. Returns the rows copied, 0 on error.
int GetDIBits(const Bitmap& bitmap, uint32_t start, uint32_t lines, uint8_t* bits,
              BitmapInfo* info);
// The reverse: rows of bits in the format of info into the bitmap.
int SetDIBits(Bitmap& bitmap, uint32_t start, uint32_t lines, const uint8_t* bits,
              const BitmapInfo& info);

// ---- Text (UTF-8). A font's escapement turns the text counter-clockwise about the
// reference point (without an opaque cell); extents stay those of the unturned text.
bool TextOut(Dc& dc, int32_t x, int32_t y, std::string_view text);
bool ExtTextOut(Dc& dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                std::string_view text);
bool GetTextExtentPoint(const Dc& dc, std::string_view text, Size* size);
bool GetTextMetrics(const Dc& dc, TextMetric* tm);

inline constexpr uint32_t kDtLeft = 0;
inline constexpr uint32_t kDtTop = 0;
inline constexpr uint32_t kDtCenter = 1;
inline constexpr uint32_t kDtRight = 2;
inline constexpr uint32_t kDtVCenter = 4;
inline constexpr uint32_t kDtBottom = 8;
inline constexpr uint32_t kDtWordBreak = 0x10;
inline constexpr uint32_t kDtSingleLine = 0x20;
inline constexpr uint32_t kDtExpandTabs = 0x40;
inline constexpr uint32_t kDtNoClip = 0x100;
inline constexpr uint32_t kDtCalcRect = 0x400;
inline constexpr uint32_t kDtNoPrefix = 0x800;
inline constexpr uint32_t kDtPathEllipsis = 0x4000;
inline constexpr uint32_t kDtEndEllipsis = 0x8000;
inline constexpr uint32_t kDtModifyString = 0x10000;
inline constexpr uint32_t kDtWordEllipsis = 0x40000;
// Margins inside the rectangle, and the number of bytes processed (filled in).
struct DrawTextParams {
  int32_t left_margin = 0;
  int32_t right_margin = 0;
  mutable uint32_t length_drawn = 0;
};
// Text in r, one line per font height from r's top: aligned left, centred or right;
// DT_VCENTER and DT_BOTTOM place a DT_SINGLELINE line; without DT_SINGLELINE, CR LF and
// LF break lines and DT_WORDBREAK breaks at blanks (a word wider than r stands alone);
// DT_EXPANDTABS puts a stop every 8 average character widths; unless DT_NOPREFIX, "&x"
// draws x underlined and "&&" draws "&". A line wider than r is shortened with "...":
// DT_PATH_ELLIPSIS in the part before its last path separator, DT_END_ELLIPSIS at its
// end, DT_WORD_ELLIPSIS after its last whole word that fits (at its end when none does).
// DT_CALCRECT only sets r's right (the widest line) and bottom. Clipped to r unless
// DT_NOCLIP. Returns the text's height.
int DrawTextEx(Dc& dc, std::string_view text, Rect* r, uint32_t format,
               const DrawTextParams* params);
// The same; with DT_MODIFYSTRING and a line shortened, text becomes the lines as drawn
// (prefixes removed), joined by CR LF.
int DrawTextEx(Dc& dc, std::string* text, Rect* r, uint32_t format,
               const DrawTextParams* params);
int DrawText(Dc& dc, std::string_view text, Rect* r, uint32_t format);

// The raster operation on three raw pixel values (pattern, source, destination).
uint32_t ApplyRop3(uint8_t rop_index, uint32_t p, uint32_t s, uint32_t d);
uint32_t ApplyRop2(int rop2, uint32_t p, uint32_t d);

}  // namespace platform::gdi
