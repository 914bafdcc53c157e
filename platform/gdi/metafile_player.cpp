// Playing enhanced metafiles: the records a metafile context writes, drawn again on any
// context with the file's frame mapped onto a destination rectangle.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/gdi/dc_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile_internal.h"

namespace platform::gdi {
namespace {

using namespace internal;

constexpr uint32_t kRgnDataHeaderSize = 32;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
// Handles a file may number: its header holds the count in 16 bits.
constexpr uint32_t kMaxHandles = 0xFFFF;
// Pen widths and font heights played: beyond any page, and bounded so that a hostile file
// cannot ask for glyphs or strokes of tens of thousands of pixels.
constexpr int32_t kMaxPlayedSize = 4096;

// A record's bytes, read field by field; a read past the end sets failed and gives 0.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t U32(size_t at) {
    if (at > size_ || size_ - at < 4) {
      failed = true;
      return 0;
    }
    return base::LoadLE32(data_ + at);
  }
  int32_t I32(size_t at) { return static_cast<int32_t>(U32(at)); }
  uint16_t U16(size_t at) {
    if (at > size_ || size_ - at < 2) {
      failed = true;
      return 0;
    }
    return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8));
  }
  uint8_t U8(size_t at) {
    if (at >= size_) {
      failed = true;
      return 0;
    }
    return data_[at];
  }
  // Whether [offset, offset + length) lies inside the record.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  const uint8_t* At(size_t offset) const { return data_ + offset; }
  size_t size() const { return size_; }
  bool failed = false;

 private:
  const uint8_t* data_;
  size_t size_;
};

// The frame's pixels onto the destination. Integer arithmetic with rounding, so that a
// picture played at its own size lands on exactly the pixels it was recorded on.
class Mapper {
 public:
  Mapper(const Rect& source, const Rect& dest) : src_(source), dst_(dest) {}
  int32_t X(int64_t x) const { return Map(x, src_.left, src_.Width(), dst_.left, dst_.Width()); }
  int32_t Y(int64_t y) const { return Map(y, src_.top, src_.Height(), dst_.top, dst_.Height()); }
  Point P(int32_t x, int32_t y) const { return {X(x), Y(y)}; }
  Rect R(const Rect& r) const { return {X(r.left), Y(r.top), X(r.right), Y(r.bottom)}; }
  // A rectangle given by its corner and size, as the transfer records give it.
  Rect Sized(int32_t x, int32_t y, int32_t w, int32_t h) const {
    return {X(x), Y(y), X(int64_t{x} + w), Y(int64_t{y} + h)};
  }
  bool Identity() const { return src_.Width() == dst_.Width() && src_.Height() == dst_.Height(); }
  double ScaleX() const { return static_cast<double>(dst_.Width()) / src_.Width(); }
  double ScaleY() const { return static_cast<double>(dst_.Height()) / src_.Height(); }
  // Lengths that have no direction (pen widths) scale by the mean of the two scales.
  int32_t Length(int32_t v) const {
    if (v <= 0) return 0;
    if (Identity()) return std::min(v, kMaxPlayedSize);
    const double scaled = std::round(v * (ScaleX() + ScaleY()) / 2);
    return static_cast<int32_t>(std::clamp(scaled, 1.0, double{kMaxPlayedSize}));
  }

 private:
  static int32_t Map(int64_t v, int32_t s0, int32_t sw, int32_t d0, int32_t dw) {
    // Wide enough for any 32-bit coordinate, offset and width.
    const __int128 num = static_cast<__int128>(v - s0) * dw;
    // Rounded half away from zero.
    const __int128 q = num >= 0 ? (2 * num + sw) / (2 * sw) : -((-2 * num + sw) / (2 * sw));
    // No surface is larger than kMaxBitmapSide: beyond it a coordinate only costs the
    // line walkers time, so it is held there.
    const __int128 mapped = d0 + q;
    return static_cast<int32_t>(mapped < -kMaxBitmapSide  ? -kMaxBitmapSide
                                : mapped > kMaxBitmapSide ? kMaxBitmapSide
                                                          : mapped);
  }
  Rect src_, dst_;
};

// One object a record created: a pen, a brush or a font.
struct PlayedObject {
  PenRef pen;
  BrushRef brush;
  FontRef font;
};

// What the player changes on the context, put back when it is done.
struct SavedState {
  explicit SavedState(Dc& dc)
      : pen(dc.pen()),
        brush(dc.brush()),
        font(dc.font()),
        text_color(dc.text_color()),
        bk_color(dc.bk_color()),
        bk_mode(dc.bk_mode()),
        rop2(dc.rop2()),
        stretch_mode(dc.stretch_mode()),
        text_align(dc.text_align()),
        poly_fill_mode(dc.poly_fill_mode()),
        brush_org(dc.brush_org()),
        current(dc.current_position()),
        clip(DcAccess::Clip(dc)) {}
  void Restore(Dc& dc) const {
    dc.SelectPen(pen);
    dc.SelectBrush(brush);
    dc.SelectFont(font);
    dc.SetTextColor(text_color);
    dc.SetBkColor(bk_color);
    dc.SetBkMode(bk_mode);
    dc.SetRop2(rop2);
    dc.SetStretchBltMode(stretch_mode);
    dc.SetTextAlign(text_align);
    dc.SetPolyFillMode(poly_fill_mode);
    dc.SetBrushOrg(brush_org);
    DcAccess::SetCurrent(dc, current);
    SetDeviceClip(dc, clip);
  }
  // Clips in device coordinates, as the context keeps them.
  static void SetDeviceClip(Dc& dc, const std::optional<Region>& device) {
    if (!device) {
      dc.SelectClipRgn(std::nullopt);
      return;
    }
    Region logical = *device;
    logical.Offset(-dc.viewport_org().x, -dc.viewport_org().y);
    dc.SelectClipRgn(logical);
  }

  PenRef pen;
  BrushRef brush;
  FontRef font;
  ColorRef text_color, bk_color;
  int bk_mode, rop2, stretch_mode;
  uint32_t text_align;
  int poly_fill_mode;
  Point brush_org, current;
  std::optional<Region> clip;
};

// A 24 or 32-bit bitmap, or one of 8 bits or fewer with its colour table, as the records
// embed it: the header at header_offset, the rows at bits_offset. Null when anything does
// not fit the record.
BitmapRef ReadDib(RecordReader& r, uint32_t header_offset, uint32_t header_size,
                  uint32_t bits_offset, uint32_t bits_size) {
  if (header_size < kBitmapInfoHeaderSize || !r.Holds(header_offset, header_size) ||
      !r.Holds(bits_offset, bits_size))
    return nullptr;
  BitmapInfo info;
  info.width = r.I32(header_offset + 4);
  info.height = r.I32(header_offset + 8);
  info.bit_count = r.U16(header_offset + 14);
  info.compression = r.U32(header_offset + 16);
  if (info.compression != kBiRgb) return nullptr;
  if (info.width <= 0 || info.height == 0 || info.height == INT32_MIN ||
      info.width > kMaxBitmapSide || std::abs(info.height) > kMaxBitmapSide)
    return nullptr;
  if (info.bit_count <= 8) {
    uint32_t used = r.U32(header_offset + 32);
    const uint32_t full = 1u << info.bit_count;
    if (used == 0 || used > full) used = full;
    const uint32_t table = r.U32(header_offset);  // the header's own size
    if (table < kBitmapInfoHeaderSize || !r.Holds(uint64_t{header_offset} + table, 4ull * used))
      return nullptr;
    for (uint32_t i = 0; i < used; ++i) {
      const size_t at = header_offset + table + 4 * i;
      info.colors.push_back({r.U8(at), r.U8(at + 1), r.U8(at + 2), 0});
    }
  }
  const size_t stride = DibStride(info.width, info.bit_count);
  const uint32_t rows = static_cast<uint32_t>(std::abs(info.height));
  if (stride == 0 || bits_size / stride < rows) return nullptr;
  const BitmapInfo format = info;
  BitmapRef bitmap = Bitmap::Create(std::move(info));
  if (!bitmap) return nullptr;
  SetDIBits(*bitmap, 0, rows, r.At(bits_offset), format);
  return bitmap;
}

class Player {
 public:
  Player(Dc& dc, const Rect& source, const Rect& dest, uint32_t handles)
      : dc_(dc), map_(source, dest), saved_(dc), objects_(std::min(handles, kMaxHandles) + 1) {
    // The records take up from the state a new metafile context starts in.
    dc.SelectPen(CreatePen(kPsSolid, 1, 0));
    dc.SelectBrush(CreateSolidBrush(0xFFFFFF));
    dc.SelectFont(DefaultGuiFont());
    dc.SetTextColor(0);
    dc.SetBkColor(0xFFFFFF);
    dc.SetBkMode(kOpaque);
    dc.SetRop2(kR2CopyPen);
    dc.SetStretchBltMode(kBlackOnWhite);
    dc.SetTextAlign(0);
    dc.SetPolyFillMode(kAlternate);
    SetBrushOrg(0, 0);
  }
  ~Player() { saved_.Restore(dc_); }

  // Plays one record; false when it is malformed.
  bool Play(uint32_t type, RecordReader& r);

 private:
  PlayedObject* Object(uint32_t handle) {
    return handle < objects_.size() ? &objects_[handle] : nullptr;
  }
  std::vector<Point> Points(RecordReader& r, size_t count_at) {
    const uint32_t n = r.U32(count_at);
    std::vector<Point> points;
    if (r.failed || !r.Holds(count_at + 4, 8ull * n)) {
      r.failed = true;
      return points;
    }
    points.reserve(n);
    for (uint32_t i = 0; i < n; ++i)
      points.push_back(map_.P(r.I32(count_at + 4 + 8 * i), r.I32(count_at + 8 + 8 * i)));
    return points;
  }
  // A device rectangle of the file onto the context, in its logical coordinates.
  Rect MapBox(RecordReader& r, size_t at) {
    return map_.R({r.I32(at), r.I32(at + 4), r.I32(at + 8), r.I32(at + 12)});
  }
  bool SelectClip(RecordReader& r);
  // A glyph (or a gap between glyphs) larger than the target shows no more than one of the
  // target's size would, and costs its full size to draw.
  int32_t GlyphLimit() const {
    const Rect target = TargetBounds(dc_);
    if (target.IsEmpty()) return kMaxPlayedSize;
    return std::min(kMaxPlayedSize, std::max(target.Width(), target.Height()));
  }
  // Patterns stay anchored where the recording anchored them, relative to the picture.
  void SetBrushOrg(int32_t x, int32_t y) {
    const Point p = map_.P(x, y);
    dc_.SetBrushOrg({p.x + dc_.viewport_org().x, p.y + dc_.viewport_org().y});
  }
  bool Transfer(RecordReader& r, const Rect& dest, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                uint32_t rop, uint32_t header_offset, uint32_t header_size, uint32_t bits_offset,
                uint32_t bits_size);
  bool Text(RecordReader& r);
  FontRef MakeFont(RecordReader& r);

  Dc& dc_;
  Mapper map_;
  SavedState saved_;
  std::vector<PlayedObject> objects_;
};

bool Player::SelectClip(RecordReader& r) {
  const uint32_t size = r.U32(8);
  const uint32_t mode = r.U32(12);
  if (r.failed) return false;
  if (mode != static_cast<uint32_t>(kRgnCopy)) return true;  // the recorder writes only copies
  if (size == 0) {
    SavedState::SetDeviceClip(dc_, saved_.clip);
    return true;
  }
  if (size < kRgnDataHeaderSize || !r.Holds(16, size)) return false;
  const uint32_t n = r.U32(16 + 8);
  if (n > (size - kRgnDataHeaderSize) / 16) return false;
  // The file's clip is in the destination's logical coordinates; the context's own clip
  // still bounds it. Boxes are cut to what can show first: overlapping boxes can make a
  // region of far more rectangles than they are.
  const Point org = dc_.viewport_org();
  const Rect shown = saved_.clip ? saved_.clip->bounds() : TargetBounds(dc_);
  std::vector<Rect> boxes(n);
  for (uint32_t i = 0; i < n; ++i) {
    boxes[i] = MapBox(r, 16 + kRgnDataHeaderSize + 16 * i);
    if (!shown.IsEmpty()) boxes[i] = Intersect(boxes[i], Offset(shown, -org.x, -org.y));
  }
  Region region = Region::FromRects(boxes);
  region.Offset(org.x, org.y);
  if (saved_.clip) region.Combine(region, *saved_.clip, kRgnAnd);
  SavedState::SetDeviceClip(dc_, region);
  return true;
}

bool Player::Transfer(RecordReader& r, const Rect& dest, int32_t sx, int32_t sy, int32_t sw,
                      int32_t sh, uint32_t rop, uint32_t header_offset, uint32_t header_size,
                      uint32_t bits_offset, uint32_t bits_size) {
  const BitmapRef bitmap = ReadDib(r, header_offset, header_size, bits_offset, bits_size);
  if (!bitmap) return false;
  DcRef source = CreateCompatibleDC(nullptr);
  source->SelectBitmap(bitmap);
  StretchBlt(dc_, dest.left, dest.top, dest.Width(), dest.Height(), source.get(), sx, sy, sw, sh,
             rop);
  return true;
}

FontRef Player::MakeFont(RecordReader& r) {
  LogFont lf;
  lf.height = r.I32(12);
  lf.width = r.I32(16);
  lf.escapement = r.I32(20);
  lf.orientation = r.I32(24);
  lf.weight = r.I32(28);
  lf.italic = r.U8(32) != 0;
  lf.underline = r.U8(33) != 0;
  lf.strike_out = r.U8(34) != 0;
  lf.char_set = r.U8(35);
  lf.pitch_and_family = r.U8(39);
  std::u16string face;
  for (size_t i = 0; i < 32; ++i) {
    const char16_t c = r.U16(40 + 2 * i);
    if (c == 0) break;
    face.push_back(c);
  }
  if (r.failed) return nullptr;
  lf.face_name = Utf16ToUtf8(face);
  const int32_t limit = GlyphLimit();
  const double kMax = limit;
  if (!map_.Identity()) {
    // A height of 0 is the default 16-pixel cell, which scales like any other.
    const int32_t h = lf.height == 0 ? 16 : lf.height;
    lf.height = static_cast<int32_t>(std::clamp(std::round(h * map_.ScaleY()), -kMax, kMax));
    if (lf.height == 0) lf.height = h < 0 ? -1 : 1;
    lf.width = static_cast<int32_t>(std::clamp(std::round(lf.width * map_.ScaleX()), 0.0, kMax));
  } else {
    lf.height = std::clamp(lf.height, -limit, limit);
    lf.width = std::clamp(lf.width, 0, limit);
  }
  return CreateFontIndirect(lf);
}

bool Player::Text(RecordReader& r) {
  const Point ref = map_.P(r.I32(36), r.I32(40));
  const uint32_t n = r.U32(44);
  const uint32_t offset = r.U32(48);
  const uint32_t options = r.U32(52);
  const Rect box = MapBox(r, 56);
  if (r.failed || !r.Holds(offset, 2ull * n)) return false;
  std::u16string units;
  units.reserve(n);
  for (uint32_t i = 0; i < n; ++i) units.push_back(r.U16(offset + 2 * i));
  // The advances carry the recording's character spacing: the text keeps its recorded
  // width, scaled, by spreading the difference over its characters.
  const uint32_t dx_offset = r.U32(72);
  int64_t width = 0;
  int32_t chars = 0;
  if (!r.failed && r.Holds(dx_offset, 4ull * n)) {
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t d = r.I32(dx_offset + 4 * i);
      width += d;
      chars += d != 0;
    }
  }
  const std::string text = Utf16ToUtf8(units);
  const int32_t old_extra = dc_.SetTextCharacterExtra(0);
  int32_t extra = 0;
  Size natural;
  if (chars > 0 && GetTextExtentPoint(dc_, text, &natural)) {
    const int64_t limit = std::min(1000, GlyphLimit());
    const int64_t target = static_cast<int64_t>(std::llround(width * map_.ScaleX()));
    extra = static_cast<int32_t>(std::clamp<int64_t>((target - natural.cx) / chars, -limit, limit));
  }
  dc_.SetTextCharacterExtra(extra);
  const bool has_rect = (options & (kEtoOpaque | kEtoClipped)) != 0;
  if (dc_.text_align() & kTaUpdateCp) DcAccess::SetCurrent(dc_, ref);
  ExtTextOut(dc_, ref.x, ref.y, options, has_rect ? &box : nullptr, text);
  dc_.SetTextCharacterExtra(old_extra);
  return true;
}

bool Player::Play(uint32_t type, RecordReader& r) {
  switch (type) {
    case kEmrSetTextColor:
      dc_.SetTextColor(r.U32(8));
      break;
    case kEmrSetBkColor:
      dc_.SetBkColor(r.U32(8));
      break;
    case kEmrSetBkMode:
      dc_.SetBkMode(static_cast<int>(r.U32(8)));
      break;
    case kEmrSetRop2: {
      const uint32_t rop2 = r.U32(8);
      if (rop2 >= kR2Black && rop2 <= kR2White) dc_.SetRop2(static_cast<int>(rop2));
      break;
    }
    case kEmrSetStretchBltMode:
      dc_.SetStretchBltMode(static_cast<int>(r.U32(8)));
      break;
    case kEmrSetTextAlign:
      dc_.SetTextAlign(r.U32(8));
      break;
    case kEmrSetPolyFillMode: {
      const uint32_t mode = r.U32(8);
      if (mode == kAlternate || mode == kWinding) dc_.SetPolyFillMode(static_cast<int>(mode));
      break;
    }
    case kEmrSetBrushOrgEx:
      SetBrushOrg(r.I32(8), r.I32(12));
      break;
    case kEmrMoveToEx: {
      const Point p = map_.P(r.I32(8), r.I32(12));
      if (!r.failed) MoveTo(dc_, p.x, p.y);
      break;
    }
    case kEmrLineTo: {
      const Point p = map_.P(r.I32(8), r.I32(12));
      if (!r.failed) LineTo(dc_, p.x, p.y);
      break;
    }
    case kEmrSetPixelV: {
      const int32_t x = r.I32(8), y = r.I32(12);
      const ColorRef c = r.U32(16);
      if (r.failed) break;
      const Rect px = map_.Sized(x, y, 1, 1);
      if (map_.Identity()) {
        SetPixel(dc_, px.left, px.top, c);
      } else {
        const BrushRef b = CreateSolidBrush(c);
        FillRect(dc_, px, *b);
      }
      break;
    }
    case kEmrPolygon:
    case kEmrPolyline: {
      const std::vector<Point> points = Points(r, 24);
      if (r.failed) return false;
      if (type == kEmrPolygon)
        Polygon(dc_, points);
      else
        Polyline(dc_, points);
      break;
    }
    case kEmrRectangle:
    case kEmrEllipse: {
      const Rect b = MapBox(r, 8);
      if (r.failed) return false;
      if (type == kEmrRectangle)
        Rectangle(dc_, b.left, b.top, b.right, b.bottom);
      else
        Ellipse(dc_, b.left, b.top, b.right, b.bottom);
      break;
    }
    case kEmrCreatePen: {
      PlayedObject* o = Object(r.U32(8));
      const uint32_t style = r.U32(12);
      const int32_t width = r.I32(16);
      const ColorRef color = r.U32(24);
      if (r.failed || o == nullptr) return false;
      *o = {CreatePen(style, map_.Length(width), color), nullptr, nullptr};
      break;
    }
    case kEmrCreateBrushIndirect: {
      PlayedObject* o = Object(r.U32(8));
      const uint32_t style = r.U32(12);
      const ColorRef color = r.U32(16);
      const uint32_t hatch = r.U32(20);
      if (r.failed || o == nullptr) return false;
      BrushRef brush = style == kBsNull      ? NullBrush()
                       : style == kBsHatched ? CreateHatchBrush(hatch, color)
                                             : CreateSolidBrush(color);
      *o = {nullptr, std::move(brush), nullptr};
      break;
    }
    case kEmrCreateDibPatternBrushPt: {
      PlayedObject* o = Object(r.U32(8));
      const uint32_t header_offset = r.U32(16), header_size = r.U32(20);
      const uint32_t bits_offset = r.U32(24), bits_size = r.U32(28);
      if (r.failed || o == nullptr) return false;
      const BitmapRef pattern = ReadDib(r, header_offset, header_size, bits_offset, bits_size);
      if (!pattern) return false;
      *o = {nullptr, CreatePatternBrush(pattern), nullptr};
      break;
    }
    case kEmrExtCreateFontIndirectW: {
      PlayedObject* o = Object(r.U32(8));
      FontRef font = MakeFont(r);
      if (o == nullptr || !font) return false;
      *o = {nullptr, nullptr, std::move(font)};
      break;
    }
    case kEmrSelectObject: {
      PlayedObject* o = Object(r.U32(8));
      if (r.failed) return false;
      if (o == nullptr) break;  // stock objects: the recorder writes none
      if (o->pen) dc_.SelectPen(o->pen);
      if (o->brush) dc_.SelectBrush(o->brush);
      if (o->font) dc_.SelectFont(o->font);
      break;
    }
    case kEmrDeleteObject: {
      // A selected object stays alive through the context's reference.
      if (PlayedObject* o = Object(r.U32(8))) *o = {};
      break;
    }
    case kEmrBeginPath:
      BeginPath(dc_);
      break;
    case kEmrEndPath:
      EndPath(dc_);
      break;
    case kEmrStrokePath:
      StrokePath(dc_);
      break;
    case kEmrExtSelectClipRgn:
      return SelectClip(r);
    case kEmrBitBlt: {
      const Rect dest = map_.Sized(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
      const uint32_t rop = r.U32(40);
      const uint32_t header_offset = r.U32(84), header_size = r.U32(88);
      const uint32_t bits_offset = r.U32(92), bits_size = r.U32(96);
      if (r.failed) return false;
      if (header_size == 0) {
        PatBlt(dc_, dest.left, dest.top, dest.Width(), dest.Height(), rop);
        break;
      }
      return Transfer(r, dest, r.I32(44), r.I32(48), r.I32(32), r.I32(36), rop, header_offset,
                      header_size, bits_offset, bits_size);
    }
    case kEmrStretchDIBits: {
      const int32_t x = r.I32(24), y = r.I32(28);
      const int32_t sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
      const uint32_t header_offset = r.U32(48), header_size = r.U32(52);
      const uint32_t bits_offset = r.U32(56), bits_size = r.U32(60);
      const uint32_t rop = r.U32(68);
      const int32_t w = r.I32(72), h = r.I32(76);
      if (r.failed) return false;
      const Rect dest = map_.Sized(x, y, w, h);
      return Transfer(r, dest, sx, sy, sw, sh, rop, header_offset, header_size, bits_offset,
                      bits_size);
    }
    case kEmrExtTextOutW:
      return Text(r);
    default:
      break;  // records the recorder never writes: nothing to draw
  }
  return !r.failed;
}

}  // namespace

bool PlayEnhMetaFile(Dc& dc, std::span<const uint8_t> file, const Rect& dest) {
  RecordReader header(file.data(), file.size());
  const uint32_t type = header.U32(0);
  const uint32_t header_size = header.U32(4);
  if (header.failed || type != kEmrHeader || header.U32(40) != kEmfSignature || header_size < 88 ||
      header_size % 4 != 0 || header_size > file.size())
    return false;
  const Rect frame{header.I32(24), header.I32(28), header.I32(32), header.I32(36)};
  const uint32_t handles = header.U16(56);
  // The frame in the recording's pixels, as the metafile context sized its surface.
  auto px = [](int32_t v) {
    return static_cast<int32_t>(std::clamp(std::lround(v / kHundredthsMmPerPixel),
                                           -long{INT32_MAX / 4}, long{INT32_MAX / 4}));
  };
  const Rect source{px(frame.left), px(frame.top), px(frame.right), px(frame.bottom)};
  if (source.IsEmpty()) return false;
  if (dest.IsEmpty()) return true;
  Player player(dc, source, dest, handles);
  size_t at = header_size;
  while (at < file.size()) {
    RecordReader r(file.data() + at, file.size() - at);
    const uint32_t record_type = r.U32(0);
    const uint32_t size = r.U32(4);
    if (r.failed || size < 8 || size % 4 != 0 || size > file.size() - at) return false;
    RecordReader record(file.data() + at, size);
    if (record_type == kEmrEof) return true;
    if (!player.Play(record_type, record)) return false;
    at += size;
  }
  return true;
}

}  // namespace platform::gdi
