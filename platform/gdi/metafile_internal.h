// The recorder behind a metafile context: each drawing call of the context becomes one or
// more enhanced-metafile records, written field by field, little-endian. Coordinates are
// recorded in device pixels (the viewport origin applied), so a player needs no mapping
// records. Pens, brushes, fonts, attributes and the clip are recorded lazily: just before a
// drawing record that uses them, and only when they differ from what was last recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi::internal {

// Record types used here.
enum EmfRecordType : uint32_t {
  kEmrHeader = 1,
  kEmrPolygon = 3,
  kEmrPolyline = 4,
  kEmrSetBrushOrgEx = 13,
  kEmrEof = 14,
  kEmrSetPixelV = 15,
  kEmrSetBkMode = 18,
  kEmrSetPolyFillMode = 19,
  kEmrSetRop2 = 20,
  kEmrSetStretchBltMode = 21,
  kEmrSetTextAlign = 22,
  kEmrSetTextColor = 24,
  kEmrSetBkColor = 25,
  kEmrMoveToEx = 27,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrDeleteObject = 40,
  kEmrEllipse = 42,
  kEmrRectangle = 43,
  kEmrLineTo = 54,
  kEmrBeginPath = 59,
  kEmrEndPath = 60,
  kEmrStrokePath = 64,
  kEmrExtSelectClipRgn = 75,
  kEmrBitBlt = 76,
  kEmrStretchDIBits = 81,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutW = 84,
  kEmrCreateDibPatternBrushPt = 94,
};

inline constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
inline constexpr uint32_t kEmfVersion = 0x00010000;
inline constexpr uint32_t kEmfHeaderSize = 108;  // with both header extensions
inline constexpr uint32_t kLogFontPanoseSize = 320;

// Little-endian record builder: the type and a size patched when the record is done.
class EmfRecord {
 public:
  explicit EmfRecord(uint32_t type) {
    U32(type);
    U32(0);
  }
  EmfRecord& U16(uint16_t v);
  EmfRecord& U32(uint32_t v);
  EmfRecord& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  EmfRecord& F32(float v);
  EmfRecord& Box(int32_t l, int32_t t, int32_t r, int32_t b) { return I32(l).I32(t).I32(r).I32(b); }
  EmfRecord& Bytes(const uint8_t* data, size_t size);
  EmfRecord& Pad4();
  size_t size() const { return bytes_.size(); }
  // Patches a field already written.
  void Set32(size_t offset, uint32_t v);
  // The record with its size filled in.
  std::vector<uint8_t> Done();

 private:
  std::vector<uint8_t> bytes_;
};

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& units);

class MetafileRecorder {
 public:
  MetafileRecorder(const Rect& frame, Size reference_px, Size reference_mm,
                   std::u16string description);

  // Takes the attributes and clip of a new context as what a player starts with.
  void AssumeState(const Dc& dc);

  void MoveTo(const Dc& dc, int32_t x, int32_t y);
  void LineTo(const Dc& dc, int32_t x, int32_t y);
  void Poly(const Dc& dc, const std::vector<Point>& points, bool closed);
  void Shape(const Dc& dc, uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b);
  void SetPixel(const Dc& dc, int32_t x, int32_t y, ColorRef c);
  // A rectangle painted with a brush (FillRect, PatBlt and their kin): a BitBlt record
  // without source, with rop, after the brush is selected (when rop uses it).
  void PatBlt(const Dc& dc, const Rect& logical, const Brush* brush, uint32_t rop);
  // A transfer in device pixels: a BitBlt record when the sizes agree, else StretchDIBits;
  // the source's pixels are embedded as a 24-bit bottom-up bitmap (colours of a
  // monochrome source taken from the destination's text and background colours). False
  // when the source is too large to embed.
  bool Transfer(const Dc& dc, const Rect& dest, const Dc* src, const Rect& source, bool flip_x,
                bool flip_y, uint32_t rop);
  void PathMarker(const Dc& dc, uint32_t type);
  // ExtTextOutW at the reference point (x, y) with one advance per UTF-16 unit; cell is the
  // text's extent in device pixels, for the bounds.
  void Text(const Dc& dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
            const std::u16string& text, const std::vector<int32_t>& dx, const Rect& cell);

  // The finished file.
  std::vector<uint8_t> Finish();
  size_t records() const { return records_; }

 private:
  struct ObjectSlot {
    uint32_t handle = 0;  // 0: nothing of ours selected
  };
  // Brings attributes and the clip to the context's, then the objects asked for.
  void Sync(const Dc& dc, bool pen, bool brush, bool font);
  void SyncBrush(const Dc& dc, const Brush& brush);
  void Emit(EmfRecord& record, const Rect* drawn, const Dc* dc);
  // Creates and selects an object record made by make(handle), deleting the one it replaces.
  template <class Make>
  void Replace(ObjectSlot* slot, Make&& make);
  uint32_t NewHandle();
  Point Device(const Dc& dc, int32_t x, int32_t y) const;

  std::vector<uint8_t> out_;
  size_t records_ = 0;
  std::vector<bool> handles_in_use_{true};  // handle 0 is the metafile itself
  uint32_t max_handles_ = 1;
  Rect bounds_;  // device pixels, half-open; empty while nothing was drawn
  bool finished_ = false;

  // What a player's context holds now.
  ColorRef text_color_ = 0;
  ColorRef bk_color_ = 0;
  int bk_mode_ = 0;
  int rop2_ = 0;
  int stretch_mode_ = 0;
  uint32_t text_align_ = 0;
  int poly_fill_mode_ = 0;
  Point brush_org_;
  std::optional<Region> clip_;
  ObjectSlot pen_slot_, brush_slot_, font_slot_;
  std::optional<Pen> pen_;
  std::optional<Brush> brush_;
  std::optional<LogFont> font_;
};

}  // namespace platform::gdi::internal
