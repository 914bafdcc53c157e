// Metafile contexts: the enhanced-metafile records of the context's drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/gdi/coverage.h"
#include "platform/gdi/dc_internal.h"
#include "platform/gdi/metafile_internal.h"

namespace platform::gdi {
namespace internal {
namespace {

// Turns drawing calls on a metafile context into enhanced-metafile records appended to one byte
// buffer. CreateEnhMetaFile attaches a recorder to a new context and seeds it with that context's
// attributes; CloseEnhMetaFile takes the finished bytes and detaches it. In between, a drawing
// method first lets Sync write whatever state has changed, then builds its record with EmfRecord
// and hands it to Emit, which appends, counts and grows the picture's bounds. The recorder's
// cached state mirrors what a player would hold at that point in the file, so it must change in
// step with the records. Finish patches the header fields that are known only at the end.
constexpr uint32_t kRgnCopy = 5;
constexpr uint32_t kDibRgbColors = 0;
constexpr uint32_t kGmCompatible = 1;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kNonAntialiasedQuality = 3;

// The raster operation's index is the third byte of its code: SRCCOPY, 0x00CC0020, gives 0xCC.
uint8_t RopIndex(uint32_t rop) { return static_cast<uint8_t>(rop >> 16); }

bool SameBrush(const Brush& a, const Brush& b) {
  return a.style == b.style && a.color == b.color && a.hatch == b.hatch && a.pattern == b.pattern;
}
bool SamePen(const Pen& a, const Pen& b) {
  return a.style == b.style && a.width == b.width && a.color == b.color;
}
// A 24-bit bottom-up device-independent bitmap: the 40-byte header, then the rows.
struct Dib {
  std::vector<uint8_t> header;
  std::vector<uint8_t> bits;
};

// width x height pixels from colour_at(x, y) (y from the top); sizes checked by the caller.
template <class ColorAt>
Dib MakeDib(int32_t width, int32_t height, ColorAt&& color_at) {
  Dib dib;
  const size_t stride = DibStride(width, 24);
  // The fields written below take 40 bytes, so with the 8 leading ones Done has nothing to pad and
  // the slice that is kept is exactly the bitmap header.
  EmfRecord h(0);  // only its field writers are used; the 8 leading bytes are dropped
  h.U32(kBitmapInfoHeaderSize).I32(width).I32(height).U16(1).U16(24).U32(kBiRgb);
  h.U32(static_cast<uint32_t>(stride * static_cast<size_t>(height)));
  h.U32(3780).U32(3780).U32(0).U32(0);  // 96 dpi in pixels per metre
  std::vector<uint8_t> all = h.Done();
  dib.header.assign(all.begin() + 8, all.end());
  dib.bits.assign(stride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // Row 0 of the picture goes to the end of the buffer, because a positive height in the header
    // means bottom-up rows. With height 3, y = 0 lands in stored row 2.
    uint8_t* row = dib.bits.data() + stride * static_cast<size_t>(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const ColorRef c = color_at(x, y);
      // Pixels are stored blue, green, red; bytes between the last pixel and the stride keep the
      // zero they were assigned above.
      row[3 * x] = BlueOf(c);
      row[3 * x + 1] = GreenOf(c);
      row[3 * x + 2] = RedOf(c);
    }
  }
  return dib;
}

// Orders the edges, so that a rectangle given from any corner has left <= right and top <= bottom.
// Without this a mirrored shape would count as empty in Emit and be left out of the bounds.
Rect Normalised(const Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

}  // namespace

EmfRecord& EmfRecord::U16(uint16_t v) {
  bytes_.push_back(v & 0xFF);
  bytes_.push_back(v >> 8);
  return *this;
}

EmfRecord& EmfRecord::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back((v >> (8 * i)) & 0xFF);
  return *this;
}

// Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, stored as 00 00
// 80 3F.
EmfRecord& EmfRecord::F32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return U32(bits);
}

EmfRecord& EmfRecord::Bytes(const uint8_t* data, size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  return *this;
}

EmfRecord& EmfRecord::Pad4() {
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  return *this;
}

// Overwrites four bytes in place and never grows the buffer, so offset + 4 must not exceed the
// size written so far.
void EmfRecord::Set32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = (v >> (8 * i)) & 0xFF;
}

// Pads first, so that the size stored at offset 4 includes the padding and the next record starts
// on a 4-byte boundary. The buffer is moved out, which makes this the last call on a record.
std::vector<uint8_t> EmfRecord::Done() {
  Pad4();
  Set32(4, static_cast<uint32_t>(bytes_.size()));
  return std::move(bytes_);
}

// Decodes one sequence per turn of the loop: cp starts as the replacement character and n as one
// byte, and both change only as far as the input proves valid. A malformed sequence therefore
// yields a single U+FFFD and the loop still advances.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b < 0xF5) {
      const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The mask keeps the lead byte's payload bits. For E2 82 AC, len is 3 and the mask 0x0F, so
      // v goes 0x2, 0x82, 0x20AC.
      uint32_t v = b & (0x7F >> len);
      size_t k = 1;
      for (; k < len && i + k < text.size(); ++k) {
        const uint8_t c = static_cast<uint8_t>(text[i + k]);
        // Stops before the offending byte, which may itself start a valid character and is decoded
        // on the next turn.
        if ((c & 0xC0) != 0x80) break;
        v = (v << 6) | (c & 0x3F);
      }
      // The smallest value that needs this length; anything below it is an overlong form and is
      // rejected, as are surrogate code points and values above U+10FFFF.
      const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (k == len && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
        cp = v;
        n = len;
      } else {
        n = std::max<size_t>(k, 1);
      }
    }
    if (cp >= 0x10000) {
      // Above the basic plane a surrogate pair is needed: U+1F600 leaves 0xF600 after the
      // subtraction, giving 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t cp = units[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the very end
    // falls through to the replacement branch.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      // The low surrogate has been used up here; without the extra step it would be seen again as
      // an unpaired one.
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Writes the header with placeholders. Finish patches them by absolute offset, so the order and
// width of these fields must not change without changing the offsets there.
MetafileRecorder::MetafileRecorder(const Rect& frame, Size reference_px, Size reference_mm,
                                   std::u16string description) {
  EmfRecord h(kEmrHeader);
  h.Box(0, 0, -1, -1);  // bounds, filled in by Finish
  h.Box(frame.left, frame.top, frame.right, frame.bottom);
  h.U32(kEmfSignature).U32(kEmfVersion);
  h.U32(0).U32(0);  // bytes and records, filled in by Finish
  h.U16(0).U16(0);  // handles, filled in by Finish; reserved
  const bool described = !description.empty();
  // The length counts UTF-16 units, including the NULs the caller put in. The text follows the
  // fixed fields directly, hence its offset kEmfHeaderSize, or 0 when there is none.
  h.U32(static_cast<uint32_t>(description.size()));
  h.U32(described ? kEmfHeaderSize : 0);
  h.U32(0);  // no palette
  h.I32(reference_px.cx).I32(reference_px.cy);
  h.I32(reference_mm.cx).I32(reference_mm.cy);
  h.U32(0).U32(0).U32(0);  // no pixel format, no OpenGL
  // The same size again in micrometres, the last of the fixed fields.
  h.I32(reference_mm.cx * 1000).I32(reference_mm.cy * 1000);
  for (char16_t c : description) h.U16(c);
  std::vector<uint8_t> bytes = h.Done();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  // The header is appended directly and not through Emit, so it has to be counted here.
  records_ = 1;
}

// Seeds the cache without writing records, so Sync stays silent about values a player already
// starts with. Pen, brush and font are left unset, so the first drawing that needs one records it
// even if it is the default.
void MetafileRecorder::AssumeState(const Dc& dc) {
  text_color_ = dc.text_color();
  bk_color_ = dc.bk_color();
  bk_mode_ = dc.bk_mode();
  rop2_ = dc.rop2();
  stretch_mode_ = dc.stretch_mode();
  text_align_ = dc.text_align();
  poly_fill_mode_ = dc.poly_fill_mode();
  brush_org_ = dc.brush_org();
  clip_ = DcAccess::Clip(dc);
}

Point MetafileRecorder::Device(const Dc& dc, int32_t x, int32_t y) const {
  return {x + dc.viewport_org().x, y + dc.viewport_org().y};
}

// Hands out the lowest free handle and extends the table only when none is free. Entry 0 is in use
// from the start and is skipped. The table never shrinks, so its size, entry 0 included, is the
// peak that the header reports.
uint32_t MetafileRecorder::NewHandle() {
  for (uint32_t i = 1; i < handles_in_use_.size(); ++i)
    if (!handles_in_use_[i]) {
      handles_in_use_[i] = true;
      return i;
    }
  handles_in_use_.push_back(true);
  max_handles_ = std::max<uint32_t>(max_handles_, static_cast<uint32_t>(handles_in_use_.size()));
  return static_cast<uint32_t>(handles_in_use_.size() - 1);
}

template <class Make>
void MetafileRecorder::Replace(ObjectSlot* slot, Make&& make) {
  // Taken while the old handle is still marked in use, so the two always differ. With a pen on 1
  // and a brush on 2, a new pen gets 3; 1 is then freed and goes to the next object.
  const uint32_t handle = NewHandle();
  EmfRecord create = make(handle);
  Emit(create, nullptr, nullptr);
  EmfRecord select(kEmrSelectObject);
  select.U32(handle);
  Emit(select, nullptr, nullptr);
  if (slot->handle != 0) {
    // The old object is no longer selected, so it can go.
    EmfRecord del(kEmrDeleteObject);
    del.U32(slot->handle);
    Emit(del, nullptr, nullptr);
    handles_in_use_[slot->handle] = false;
  }
  slot->handle = handle;
}

// Appends a finished record and uses up its contents. State records pass null for drawn and dc and
// leave the bounds alone; drawing records pass a half-open device rectangle, which is cut to the
// effective clip before it widens the bounds.
void MetafileRecorder::Emit(EmfRecord& record, const Rect* drawn, const Dc* dc) {
  std::vector<uint8_t> bytes = record.Done();
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  ++records_;
  if (drawn == nullptr || dc == nullptr) return;
  const Rect r = Intersect(*drawn, dc->effective_clip().bounds());
  if (r.IsEmpty()) return;
  if (bounds_.IsEmpty()) {
    bounds_ = r;
  } else {
    bounds_ = {std::min(bounds_.left, r.left), std::min(bounds_.top, r.top),
               std::max(bounds_.right, r.right), std::max(bounds_.bottom, r.bottom)};
  }
}

// Compares the context with the cache and writes a record for each difference, updating the cache
// alongside. It must run before the drawing record is emitted, since a player applies records
// strictly in file order.
void MetafileRecorder::Sync(const Dc& dc, bool pen, bool brush, bool font) {
  auto set_u32 = [&](uint32_t type, auto& recorded, auto value) {
    if (recorded == value) return;
    recorded = value;
    EmfRecord r(type);
    r.U32(static_cast<uint32_t>(value));
    Emit(r, nullptr, nullptr);
  };
  set_u32(kEmrSetTextColor, text_color_, dc.text_color());
  set_u32(kEmrSetBkColor, bk_color_, dc.bk_color());
  set_u32(kEmrSetBkMode, bk_mode_, dc.bk_mode());
  set_u32(kEmrSetRop2, rop2_, dc.rop2());
  set_u32(kEmrSetStretchBltMode, stretch_mode_, dc.stretch_mode());
  set_u32(kEmrSetTextAlign, text_align_, dc.text_align());
  set_u32(kEmrSetPolyFillMode, poly_fill_mode_, dc.poly_fill_mode());
  if (!(brush_org_ == dc.brush_org())) {
    brush_org_ = dc.brush_org();
    EmfRecord r(kEmrSetBrushOrgEx);
    r.I32(brush_org_.x).I32(brush_org_.y);
    Emit(r, nullptr, nullptr);
  }
  const std::optional<Region>& clip = DcAccess::Clip(dc);
  // Differs when just one side has a clip, or when both have one and the regions are unequal. The
  // first test guards the dereference of clip_ in the second.
  if (clip.has_value() != clip_.has_value() || (clip && !(*clip == *clip_))) {
    clip_ = clip;
    EmfRecord r(kEmrExtSelectClipRgn);
    if (!clip) {
      // Region data of size 0 with the copy mode removes the clip; the player answers it by going
      // back to the clip its context had before playing.
      r.U32(0).U32(kRgnCopy);
    } else {
      const std::span<const Rect> rects = clip->Rects();
      const uint32_t n = static_cast<uint32_t>(rects.size());
      const Rect& b = clip->bounds();
      // The size covers the 32-byte region header and 16 bytes per rectangle: two rectangles give
      // 64.
      r.U32(32 + 16 * n).U32(kRgnCopy);
      r.U32(32).U32(1).U32(n).U32(16 * n).Box(b.left, b.top, b.right, b.bottom);
      for (const Rect& x : rects) r.Box(x.left, x.top, x.right, x.bottom);
    }
    Emit(r, nullptr, nullptr);
  }
  if (pen) {
    // A context without a pen is recorded with a default-constructed Pen, so the player still gets
    // a definite object to select.
    static const Pen kBlack;
    const Pen& p = dc.pen() ? *dc.pen() : kBlack;
    if (!pen_ || !SamePen(*pen_, p)) {
      pen_ = p;
      Replace(&pen_slot_, [&](uint32_t handle) {
        EmfRecord r(kEmrCreatePen);
        // The width is written as a point, of which x carries the value; the 0 is its y, and the
        // colour follows at offset 24.
        r.U32(handle).U32(p.style).I32(p.width).I32(0).U32(p.color);
        return r;
      });
    }
  }
  if (brush) {
    static const Brush kWhite{kBsSolid, 0xFFFFFF, 0, nullptr};
    SyncBrush(dc, dc.brush() ? *dc.brush() : kWhite);
  }
  if (font) {
    const LogFont lf = GetLogFont(dc.font());
    if (!font_ || !(*font_ == lf)) {
      font_ = lf;
      Replace(&font_slot_, [&](uint32_t handle) {
        EmfRecord r(kEmrExtCreateFontIndirectW);
        r.U32(handle);
        r.I32(lf.height).I32(lf.width).I32(lf.escapement).I32(lf.orientation).I32(lf.weight);
        const uint8_t flags[8] = {lf.italic,
                                  lf.underline,
                                  lf.strike_out,
                                  lf.char_set,
                                  0,
                                  0,
                                  static_cast<uint8_t>(kNonAntialiasedQuality),
                                  lf.pitch_and_family};
        r.Bytes(flags, 8);
        std::u16string face = Utf8ToUtf16(lf.face_name);
        // The face name is a fixed field of 32 units, so shorter names are filled up with zeros
        // and longer ones cut.
        face.resize(32);  // at most 31 characters and the NUL
        face[31] = 0;
        for (char16_t c : face) r.U16(c);
        // The full name, style, version, style size, match, reserved, vendor, culture and
        // PANOSE of the extended form stay zero.
        const std::vector<uint8_t> rest(kLogFontPanoseSize - 92, 0);
        r.Bytes(rest.data(), rest.size());
        return r;
      });
    }
  }
}

// Takes the brush as an argument instead of reading the context's, because PatBlt may paint with
// another one. The cache then holds that brush, and the next drawing with the context's own brush
// selects it again.
void MetafileRecorder::SyncBrush(const Dc& dc, const Brush& b) {
  if (brush_ && SameBrush(*brush_, b)) return;
  brush_ = b;
  Replace(&brush_slot_, [&](uint32_t handle) {
    if (b.style == kBsPattern && b.pattern) {
      const Bitmap& pat = *b.pattern;
      const ColorRef text = dc.text_color(), bk = dc.bk_color();
      const Dib dib = MakeDib(pat.width(), pat.height(), [&](int32_t x, int32_t y) {
        const uint32_t raw = pat.GetRaw(x, y);
        // A one-bit pattern has no colours of its own: set bits take the background colour and
        // clear bits the text colour.
        if (pat.IsMonochrome()) return raw ? bk : text;
        return pat.ColorFromRaw(raw);
      });
      EmfRecord r(kEmrCreateDibPatternBrushPt);
      r.U32(handle).U32(kDibRgbColors);
      // Offsets count from the start of the record. The fixed part is 32 bytes, so the 40-byte
      // bitmap header sits at 32 and the rows at 72.
      r.U32(32).U32(static_cast<uint32_t>(dib.header.size()));
      r.U32(static_cast<uint32_t>(32 + dib.header.size()));
      r.U32(static_cast<uint32_t>(dib.bits.size()));
      r.Bytes(dib.header.data(), dib.header.size()).Bytes(dib.bits.data(), dib.bits.size());
      return r;
    }
    EmfRecord r(kEmrCreateBrushIndirect);
    // A pattern brush that has no bitmap is recorded as a solid brush of its colour.
    const uint32_t style = b.style == kBsPattern ? kBsSolid : b.style;
    r.U32(handle).U32(style).U32(b.color).U32(b.hatch);
    return r;
  });
}

// Draws nothing, so it needs neither Sync nor bounds; any changed attributes wait for the next
// drawing record.
void MetafileRecorder::MoveTo(const Dc& dc, int32_t x, int32_t y) {
  const Point p = Device(dc, x, y);
  EmfRecord r(kEmrMoveToEx);
  r.I32(p.x).I32(p.y);
  Emit(r, nullptr, nullptr);
}

void MetafileRecorder::LineTo(const Dc& dc, int32_t x, int32_t y) {
  Sync(dc, true, false, false);
  // The record holds just the end point; the start is needed for the bounds. The context's current
  // position must therefore still be the line's start when this is called.
  const Point from = Device(dc, dc.current_position().x, dc.current_position().y);
  const Point to = Device(dc, x, y);
  EmfRecord r(kEmrLineTo);
  r.I32(to.x).I32(to.y);
  const int32_t w = dc.pen() ? dc.pen()->width : 1;
  // From (10, 10) to (4, 20) with width 3, the half-open box is 4, 10, 11, 21, and half the pen on
  // each side makes it 3, 9, 12, 22.
  const Rect drawn = Inflate({std::min(from.x, to.x), std::min(from.y, to.y),
                              std::max(from.x, to.x) + 1, std::max(from.y, to.y) + 1},
                             w / 2, w / 2);
  Emit(r, &drawn, &dc);
}

void MetafileRecorder::Poly(const Dc& dc, const std::vector<Point>& points, bool closed) {
  // An open polyline has no interior, so the brush is brought up to date only for a closed
  // polygon.
  Sync(dc, true, closed, false);
  std::vector<Point> device;
  device.reserve(points.size());
  for (const Point& p : points) device.push_back(Device(dc, p.x, p.y));
  const Rect b = BoundsOf(device, 0);
  EmfRecord r(closed ? kEmrPolygon : kEmrPolyline);
  // The bounds field in a record includes its right and bottom edges, while rectangles here are
  // half-open, hence the - 1.
  r.Box(b.left, b.top, b.right - 1, b.bottom - 1).U32(static_cast<uint32_t>(device.size()));
  for (const Point& p : device) r.I32(p.x).I32(p.y);
  const int32_t w = dc.pen() ? dc.pen()->width : 1;
  const Rect drawn = Inflate(b, w / 2, w / 2);
  Emit(r, &drawn, &dc);
}

void MetafileRecorder::Shape(const Dc& dc, uint32_t type, int32_t l, int32_t t, int32_t r,
                             int32_t b) {
  Sync(dc, true, true, false);
  const Point a = Device(dc, l, t), z = Device(dc, r, b);
  EmfRecord rec(type);
  // The corners are written as the caller gave them, even when reversed; only the copy used for
  // the bounds is put in order.
  rec.Box(a.x, a.y, z.x, z.y);
  const Rect drawn = Normalised({a.x, a.y, z.x, z.y});
  Emit(rec, &drawn, &dc);
}

void MetafileRecorder::SetPixel(const Dc& dc, int32_t x, int32_t y, ColorRef c) {
  Sync(dc, false, false, false);
  const Point p = Device(dc, x, y);
  EmfRecord r(kEmrSetPixelV);
  r.I32(p.x).I32(p.y).U32(c);
  const Rect drawn{p.x, p.y, p.x + 1, p.y + 1};
  Emit(r, &drawn, &dc);
}

namespace {

// The fixed fields of a BitBlt record up to its source's bitmap fields.
void BitBltFields(EmfRecord& r, const Rect& d, uint32_t rop, ColorRef src_bk) {
  // These fields end at byte 84 of the record, where each caller must go on with the offset and
  // size of the bitmap header and then of the rows.
  r.Box(d.left, d.top, d.right - 1, d.bottom - 1);
  r.I32(d.left).I32(d.top).I32(d.Width()).I32(d.Height()).U32(rop);
  r.I32(0).I32(0);                              // source origin
  r.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);  // source transform: identity
  r.U32(src_bk).U32(kDibRgbColors);
}

}  // namespace

void MetafileRecorder::PatBlt(const Dc& dc, const Rect& logical, const Brush* brush, uint32_t rop) {
  Sync(dc, false, false, false);
  if (RopUsesPattern(RopIndex(rop))) {
    static const Brush kWhite{kBsSolid, 0xFFFFFF, 0, nullptr};
    // The brush passed in comes first, then the context's own, then plain white.
    SyncBrush(dc, brush ? *brush : dc.brush() ? *dc.brush() : kWhite);
  }
  const Point a = Device(dc, logical.left, logical.top);
  // A negative size extends to the left or upwards: left 50 with width -20 becomes 30 to 50.
  const Rect d = Normalised({a.x, a.y, a.x + logical.Width(), a.y + logical.Height()});
  if (d.IsEmpty()) return;
  EmfRecord r(kEmrBitBlt);
  BitBltFields(r, d, rop, 0);
  r.U32(0).U32(0).U32(0).U32(0);  // no source bitmap
  Emit(r, &d, &dc);
}

bool MetafileRecorder::Transfer(const Dc& dc, const Rect& dest, const Dc* src, const Rect& source,
                                bool flip_x, bool flip_y, uint32_t rop) {
  if (!RopUsesSource(RopIndex(rop))) {
    // The source plays no part: a pattern or destination operation over dest.
    const Point org = dc.viewport_org();
    // dest is already in device pixels and PatBlt adds the viewport origin, so it is taken off
    // first to cancel out.
    PatBlt(dc, Offset(dest, -org.x, -org.y), nullptr, rop);
    return true;
  }
  if (src == nullptr) return false;
  const Bitmap* s = src->target();
  if (s == nullptr) return true;  // a source without pixels gives nothing to embed
  const int32_t sw = source.Width(), sh = source.Height();
  if (sw <= 0 || sh <= 0 || dest.IsEmpty()) return true;
  // The side limits are tested first, so the byte count is worked out only for sizes already known
  // to be moderate. MakeDib relies on its caller for these checks.
  if (sw > kMaxBitmapSide || sh > kMaxBitmapSide ||
      DibStride(sw, 24) * static_cast<size_t>(sh) > kMaxBitmapBytes)
    return false;
  // Comes after the early returns, so a transfer that is refused or has nothing to embed leaves no
  // state records behind.
  Sync(dc, false, RopUsesPattern(RopIndex(rop)), false);
  const bool mono = s->IsMonochrome();
  const ColorRef text = dc.text_color(), bk = dc.bk_color();
  const Dib dib = MakeDib(sw, sh, [&](int32_t x, int32_t y) -> ColorRef {
    // Mirroring is done while the pixels are copied, so the record itself needs no negative sizes.
    // With sw = 4 and flip_x, x = 0 reads column source.left + 3.
    const int32_t sx = source.left + (flip_x ? sw - 1 - x : x);
    const int32_t sy = source.top + (flip_y ? sh - 1 - y : y);
    // The source rectangle may reach beyond the bitmap; such pixels are embedded as black instead
    // of being read.
    if (sx < 0 || sy < 0 || sx >= s->width() || sy >= s->height()) return 0;
    const uint32_t raw = s->GetRaw(sx, sy);
    if (mono) return raw ? bk : text;
    return s->ColorFromRaw(raw);
  });
  const uint32_t bmi_size = static_cast<uint32_t>(dib.header.size());
  const uint32_t bits_size = static_cast<uint32_t>(dib.bits.size());
  if (sw == dest.Width() && sh == dest.Height()) {
    EmfRecord r(kEmrBitBlt);
    BitBltFields(r, dest, rop, src->bk_color());
    // The fixed part is 100 bytes, so the bitmap header lies at 100 and the rows at 140.
    r.U32(100).U32(bmi_size).U32(100 + bmi_size).U32(bits_size);
    r.Bytes(dib.header.data(), bmi_size).Bytes(dib.bits.data(), bits_size);
    Emit(r, &dest, &dc);
    return true;
  }
  EmfRecord r(kEmrStretchDIBits);
  r.Box(dest.left, dest.top, dest.right - 1, dest.bottom - 1);
  r.I32(dest.left).I32(dest.top).I32(0).I32(0).I32(sw).I32(sh);
  // Here the fixed part is 80 bytes, which puts the rows at 120. The destination size comes after
  // these four fields, unlike in the BitBlt record.
  r.U32(80).U32(bmi_size).U32(80 + bmi_size).U32(bits_size);
  r.U32(kDibRgbColors).U32(rop).I32(dest.Width()).I32(dest.Height());
  r.Bytes(dib.header.data(), bmi_size).Bytes(dib.bits.data(), bits_size);
  Emit(r, &dest, &dc);
  return true;
}

void MetafileRecorder::PathMarker(const Dc& dc, uint32_t type) {
  if (type == kEmrStrokePath) {
    // Stroking is what uses the pen, so it is synchronised here and not at the start or end of the
    // path.
    Sync(dc, true, false, false);
    EmfRecord r(type);
    // The path's extent is the player's business; the bounds cover the surface.
    const Rect& b = dc.effective_clip().bounds();
    r.Box(b.left, b.top, b.right - 1, b.bottom - 1);
    Emit(r, &b, &dc);
    return;
  }
  EmfRecord r(type);
  Emit(r, nullptr, nullptr);
}

void MetafileRecorder::Text(const Dc& dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                            const std::u16string& text, const std::vector<int32_t>& dx,
                            const Rect& cell) {
  Sync(dc, false, false, true);
  const Point ref = Device(dc, x, y);
  Rect drawn = cell;
  // Right and bottom of -1 mark an empty rectangle, written when the caller gives none.
  Rect clip{0, 0, -1, -1};
  if (rect) {
    const Point a = Device(dc, rect->left, rect->top);
    clip = {a.x, a.y, a.x + rect->Width(), a.y + rect->Height()};
    // An opaque rectangle is painted even where there is no text, so it joins the bounds; clipping
    // then cuts the result, which is why it is tested second.
    if (options & kEtoOpaque)
      drawn = drawn.IsEmpty()
                  ? clip
                  : Rect{std::min(drawn.left, clip.left), std::min(drawn.top, clip.top),
                         std::max(drawn.right, clip.right), std::max(drawn.bottom, clip.bottom)};
    if (options & kEtoClipped) drawn = Intersect(drawn, clip);
  }
  const uint32_t n = static_cast<uint32_t>(text.size());
  // The text's bytes rounded up to a multiple of 4, matching Pad4 below: 3 units take 6 bytes and
  // are stored in 8, so the advances start at 76 + 8 = 84.
  const uint32_t string_bytes = (2 * n + 3) / 4 * 4;
  EmfRecord r(kEmrExtTextOutW);
  if (drawn.IsEmpty())
    r.Box(0, 0, -1, -1);
  else
    r.Box(drawn.left, drawn.top, drawn.right - 1, drawn.bottom - 1);
  r.U32(kGmCompatible)
      .F32(static_cast<float>(kHundredthsMmPerPixel))
      .F32(static_cast<float>(kHundredthsMmPerPixel));
  r.I32(ref.x).I32(ref.y).U32(n).U32(76).U32(options);
  r.Box(clip.left, clip.top, clip.right, clip.bottom);
  r.U32(76 + string_bytes);
  for (char16_t c : text) r.U16(c);
  r.Pad4();
  // dx must hold one entry per unit of text, because the record stores no separate count for the
  // advances.
  for (int32_t d : dx) r.I32(d);
  Emit(r, &drawn, &dc);
}

// Works once: a later call returns an empty vector, since the buffer has been moved out.
std::vector<uint8_t> MetafileRecorder::Finish() {
  if (finished_) return {};
  finished_ = true;
  EmfRecord eof(kEmrEof);
  eof.U32(0).U32(16).U32(20);  // no palette; the offset it would have; this record's size
  // The end record goes in before the patching, so that the byte and record counts include it.
  Emit(eof, nullptr, nullptr);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = (v >> (8 * i)) & 0xFF;
  };
  // If nothing visible was drawn, the header keeps the empty box 0, 0, -1, -1 from the
  // constructor. Otherwise the half-open bounds are written with inclusive edges.
  if (!bounds_.IsEmpty()) {
    put(8, static_cast<uint32_t>(bounds_.left));
    put(12, static_cast<uint32_t>(bounds_.top));
    put(16, static_cast<uint32_t>(bounds_.right - 1));
    put(20, static_cast<uint32_t>(bounds_.bottom - 1));
  }
  // After type and size come 32 bytes of bounds and frame, then signature and version, which puts
  // the file size at 48, the record count at 52 and the 16-bit handle count at 56.
  put(48, static_cast<uint32_t>(out_.size()));
  put(52, static_cast<uint32_t>(records_));
  out_[56] = max_handles_ & 0xFF;
  out_[57] = (max_handles_ >> 8) & 0xFF;
  return std::move(out_);
}

}  // namespace internal

DcRef CreateEnhMetaFile(const Dc* reference, const Rect& frame, std::string_view creator,
                        std::string_view description) {
  const DcRef display = reference ? nullptr : CreateDisplayDC();
  const Dc& ref = reference ? *reference : *display;
  const Size ref_px{ref.GetDeviceCaps(kHorzRes), ref.GetDeviceCaps(kVertRes)};
  // Derived from the pixels at 96 dpi and not asked of the device: 1920 pixels give 508 mm.
  const Size ref_mm{static_cast<int32_t>(std::lround(ref_px.cx * 25.4 / 96)),
                    static_cast<int32_t>(std::lround(ref_px.cy * 25.4 / 96))};
  const Rect f = internal::Normalised(frame);
  // Measured from the origin to the frame's right and bottom edges, not by the frame's width and
  // height, so a frame that starts away from 0 still lies on the surface.
  const Size surface{static_cast<int32_t>(std::lround(f.right / kHundredthsMmPerPixel)),
                     static_cast<int32_t>(std::lround(f.bottom / kHundredthsMmPerPixel))};
  std::u16string text;
  // Creator and description are each closed by a NUL, with one more at the end: "App" and "Pic"
  // make 9 units. With both empty no text is stored at all.
  if (!creator.empty() || !description.empty()) {
    text = internal::Utf8ToUtf16(creator);
    text.push_back(0);
    text += internal::Utf8ToUtf16(description);
    text.push_back(0);
    text.push_back(0);
  }
  DcRef dc(new Dc());
  dc->pen_ = CreatePen(kPsSolid, 1, 0);
  dc->brush_ = CreateSolidBrush(0xFFFFFF);
  dc->font_ = DefaultGuiFont();
  // A frame wholly left of or above the origin gives a surface of size 0, not a negative one.
  dc->metafile_surface_ = {std::clamp(surface.cx, 0, kMaxBitmapSide),
                           std::clamp(surface.cy, 0, kMaxBitmapSide)};
  dc->metafile_ = std::make_unique<internal::MetafileRecorder>(f, ref_px, ref_mm, std::move(text));
  // A player's context starts as a new context does here.
  dc->metafile_->AssumeState(*dc);
  dc->UpdateClip();
  return dc;
}

// Dropping the recorder ends recording, so a second call, or one on a context that is not a
// metafile, returns an empty vector.
std::vector<uint8_t> CloseEnhMetaFile(Dc& dc) {
  if (!dc.metafile_) return {};
  std::vector<uint8_t> bytes = dc.metafile_->Finish();
  dc.metafile_.reset();
  dc.metafile_surface_ = {};
  dc.UpdateClip();
  return bytes;
}

}  // namespace platform::gdi
