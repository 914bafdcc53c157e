/*
 * Lets page scripts paint on off-screen bitmaps and exchange their pixels with arrays and
 * textures. The list creates surfaces and numbers them; a surface builds a section, selects it
 * into a memory context, and hands out drawing contexts that reach that memory context through
 * Device(). A null dc_ marks a surface that cannot draw, and the transfers and drawing calls test
 * for it before touching pixels. Transfers move one scan line at a time, turning rows over between
 * the bottom-up section and the top-down arrays. The transparent colour found by SetContent
 * decides later how DrawImage copies that surface.
 */
#include "player/render/surface_gfx.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "player/format/java_object_hook.h"
#include "player/render/dib_helpers.h"
#include "player/scene/scene_engine.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace gdi = platform::gdi;

namespace {

// The surface's mutex for a scope.
class CSurfaceLock {
 public:
  // The surface has to outlive the guard. DelSurface and the list's destructor lock by hand
  // instead, since the mutex is a member of the surface and must be released before the delete.
  explicit CSurfaceLock(CSurfaceGfx* surface) : surface_(surface) { surface_->Lock(); }
  ~CSurfaceLock() { surface_->Unlock(); }
  CSurfaceLock(const CSurfaceLock&) = delete;
  CSurfaceLock& operator=(const CSurfaceLock&) = delete;

 private:
  CSurfaceGfx* surface_;
};

// Whether a array of count words holds width x height pixels.
bool Fits(size_t count, int32_t width, int32_t height) {
  return width >= 0 && height >= 0 &&
         count >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

// One scan line in the section's own format (32 bits, no padding).
const uint8_t* Bytes(const uint32_t* words) { return reinterpret_cast<const uint8_t*>(words); }
uint8_t* Bytes(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }

}  // namespace

// --- CSurfaceGfxList ------------------------------------------------------------------------

CSurfaceGfxList::~CSurfaceGfxList() {
  while (CListNode* head = GetHead()) {
    auto* surface = static_cast<CSurfaceGfx*>(head);
    surface->Lock();
    Remove(surface);
    surface->Unlock();
    delete surface;
  }
}

CSurfaceGfx* CSurfaceGfxList::AddSurface(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::lock_guard<CMutex> lock(list_lock_);
  // Creation, numbering and appending happen under one hold of list_lock_, so serial numbers rise
  // along the list. A failed allocation returns before the increment and uses up no number.
  auto* surface = new (std::nothrow) CSurfaceGfx(width, height, next_serial_);
  if (surface == nullptr) return nullptr;
  ++next_serial_;
  // Until this is set, LockViewer and UnlockViewer find no owner and do nothing.
  surface->owner_ = this;
  Append(surface);
  return surface;
}

void CSurfaceGfxList::DelSurface(CSurfaceGfx* surface) {
  if (surface == nullptr || surface->owner_ != this) return;
  // Taking the mutex waits for an operation still running on another thread; the links change only
  // while it is held.
  surface->Lock();
  bool removed = false;
  {
    std::lock_guard<CMutex> lock(list_lock_);
    removed = Remove(surface);
  }
  surface->Unlock();
  if (removed) delete surface;
}

int CSurfaceGfxList::GetSurfaceCount() {
  std::lock_guard<CMutex> lock(list_lock_);
  return GetCount();
}

// --- CSurfaceGfx ------------------------------------------------------------------------------

CSurfaceGfx::CSurfaceGfx(int32_t width, int32_t height, int32_t serial)
    : serial_(serial), width_(width), height_(height) {
  section_ = CreateDibSectionByDepth(width, height, 32);
  if (!section_) return;
  info_ = GetDibBitmapInfo(section_.get());
  gdi::DcRef display = gdi::CreateDisplayDC();
  dc_ = gdi::CreateCompatibleDC(display.get());
  if (!info_ || !dc_) {
    // Both are dropped together, which keeps the rule that a non-null dc_ comes with a section and
    // its format. The transfers rely on it: they test dc_ alone and then dereference section_ and
    // info_.
    info_.reset();
    dc_.reset();
    return;
  }
  // A new memory context holds a small default bitmap; it is kept so that the destructor can
  // select it back.
  initial_bitmap_ = dc_->SelectBitmap(section_);
}

CSurfaceGfx::~CSurfaceGfx() {
  ReportJavaObjectGone(this);
  // The contexts go while dc_ still exists, because their destructors select the earlier font and
  // pen into it.
  contexts_.DeleteAll();
  gdi::GdiFlush();
  // Takes the section out of the memory context before its reference is dropped; GDI does not
  // delete a bitmap that is still selected.
  if (dc_) dc_->SelectBitmap(initial_bitmap_);
  section_.reset();
  info_.reset();
  dc_.reset();
}

void CSurfaceGfx::LockViewer() {
  if (owner_ && owner_->GetEngine()) owner_->GetEngine()->LockViewer();
}

// Makes the same test as LockViewer, so the two stay paired as long as the owner and its engine do
// not change between them.
void CSurfaceGfx::UnlockViewer() {
  if (owner_ && owner_->GetEngine()) owner_->GetEngine()->UnlockViewer();
}

std::optional<gdi::ColorRef> CSurfaceGfx::GetTransparentColour() {
  CSurfaceLock lock(this);
  if (!has_transparent_) return std::nullopt;
  return transparent_;
}

void CSurfaceGfx::SetContent(const uint32_t* pixels, size_t count) {
  if (pixels == nullptr || !Fits(count, width_, height_)) return;
  LockViewer();
  {
    CSurfaceLock lock(this);
    // The old colour is forgotten on each accepted call, even on a surface without a memory
    // context.
    has_transparent_ = false;
    if (dc_) {
      const size_t w = static_cast<size_t>(width_);
      // One loop does two jobs in opposite directions: array rows are written from the top down
      // while the search climbs from the last row. With height 2, s = 1 writes row 0 and searches
      // row 1, then s = 0 writes row 1 and searches row 0.
      for (int32_t s = height_ - 1; s >= 0; --s) {
        const uint32_t* row = pixels + static_cast<size_t>(height_ - 1 - s) * w;
        gdi::SetDIBits(*section_, static_cast<uint32_t>(s), 1, Bytes(row), *info_);
        // A hit ends only the search; the remaining rows must still be written.
        if (has_transparent_) continue;
        // The search looks at array row s: it starts at the last row and goes up.
        const uint32_t* search = pixels + static_cast<size_t>(s) * w;
        for (size_t x = 0; x < w; ++x) {
          const uint32_t p = search[x];
          if ((p >> 24) != 0) continue;
          has_transparent_ = true;
          // Turns the word 0xAARRGGBB into a colour reference: 0x00FF0000 gives Rgb(255, 0, 0),
          // which is 0x000000FF.
          transparent_ = gdi::Rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
          break;
        }
      }
    }
  }
  UnlockViewer();
}

void CSurfaceGfx::GetContent(uint32_t* pixels, size_t count) {
  if (pixels == nullptr || !Fits(count, width_, height_)) return;
  LockViewer();
  {
    CSurfaceLock lock(this);
    if (dc_) {
      const size_t w = static_cast<size_t>(width_);
      for (int32_t s = 0; s < height_; ++s) {
        uint32_t* row = pixels + static_cast<size_t>(height_ - 1 - s) * w;
        gdi::GetDIBits(*section_, static_cast<uint32_t>(s), 1, Bytes(row), info_.get());
      }
    }
  }
  UnlockViewer();
}

void CSurfaceGfx::CopyToTexture(uint32_t* pixels, int32_t texture_width, int32_t texture_height) {
  if (pixels == nullptr || texture_width <= 0 || texture_height <= 0) return;
  LockViewer();
  {
    CSurfaceLock lock(this);
    if (dc_) {
      const int32_t rows = std::min(height_, texture_height);
      const size_t columns = static_cast<size_t>(std::min(width_, texture_width));
      std::vector<uint32_t> line;
      bool have_line = true;
      // The exception is caught here because the viewer lock has no scope guard: letting it escape
      // would skip UnlockViewer.
      try {
        line.resize(static_cast<size_t>(width_));
      } catch (const std::bad_alloc&) {
        have_line = false;
      }
      for (int32_t r = 0; have_line && r < rows; ++r) {
        const uint32_t s = static_cast<uint32_t>(height_ - 1 - r);
        // GetDIBits delivers a full line of width_ words, more than a narrower texture has room
        // for, so it goes through the buffer and only the shared columns are copied on.
        gdi::GetDIBits(*section_, s, 1, Bytes(line.data()), info_.get());
        std::memcpy(pixels + static_cast<size_t>(r) * static_cast<size_t>(texture_width),
                    line.data(), columns * sizeof(uint32_t));
      }
    }
  }
  UnlockViewer();
}

void CSurfaceGfx::CopyFromTexture(const uint32_t* pixels, int32_t texture_width,
                                  int32_t texture_height, int32_t x, int32_t y) {
  if (pixels == nullptr || texture_width <= 0 || texture_height <= 0) return;
  LockViewer();
  {
    CSurfaceLock lock(this);
    // 64-bit sums: positions and sizes come from scripts.
    const int64_t right = static_cast<int64_t>(x) + texture_width;
    const int64_t top = static_cast<int64_t>(y) + texture_height;
    // Requires at least one shared column and one shared scan line. Passing also means width_ is
    // above 0, so an empty line buffer below can only mean a failed allocation.
    if (dc_ && right > 0 && std::max(x, 0) < width_ && top > 0 && std::max(y, 0) < height_) {
      // The overlap is scan lines s0 to s1 inclusive and columns c0 up to but not including c1. A
      // 2 x 2 texture at (2, 1) on a 3 x 3 surface has right 4 and top 3, hence s0 = 1, s1 = 2, c0
      // = 2, c1 = 3.
      const int32_t s0 = std::max(y, 0);
      const int32_t s1 = static_cast<int32_t>(std::min<int64_t>(top, height_)) - 1;
      const int32_t c0 = std::max(x, 0);
      const int32_t c1 = static_cast<int32_t>(std::min<int64_t>(right, width_));
      std::vector<uint32_t> line;
      try {
        line.resize(static_cast<size_t>(width_));
      } catch (const std::bad_alloc&) {
        line.clear();
      }
      for (int32_t s = s1; !line.empty() && s >= s0; --s) {
        const size_t row = static_cast<size_t>(s1 - s);  // < texture height
        const uint32_t* source = pixels + row * static_cast<size_t>(texture_width);
        // SetDIBits writes the whole line, so a partly covered line is read first to keep the
        // pixels beside the texture. Full coverage needs no read.
        if (c0 != 0 || c1 != width_)
          gdi::GetDIBits(*section_, static_cast<uint32_t>(s), 1, Bytes(line.data()), info_.get());
        // The index stays within the texture row: c is at least x and below x + texture_width. At
        // x = -1, column 0 takes source[1].
        for (int32_t c = c0; c < c1; ++c) line[c] = source[c - x];
        gdi::SetDIBits(*section_, static_cast<uint32_t>(s), 1, Bytes(line.data()), *info_);
      }
    }
    // Cleared even when nothing overlapped or there is no memory context.
    has_transparent_ = false;
  }
  UnlockViewer();
}

void CSurfaceGfx::CopyFromTexture(CTextureBitmap* texture, int32_t x, int32_t y) {
  if (texture == nullptr) return;
  // A texture without pixels ends at the null test of the other overload.
  CopyFromTexture(texture->GetPixels(), texture->GetWidth(), texture->GetHeight(), x, y);
}

CSurfaceGfxContext* CSurfaceGfx::GetGraphics() {
  CSurfaceLock lock(this);
  // The context's constructor takes this mutex again, which works because it is recursive. The
  // surface keeps ownership of the pointer it returns.
  auto* context = new (std::nothrow) CSurfaceGfxContext(this);
  if (context) contexts_.Append(context);
  return context;
}

void CSurfaceGfx::DelGraphics(CSurfaceGfxContext* context) {
  if (context == nullptr) return;
  CSurfaceLock lock(this);
  contexts_.Delete(context);
}

int CSurfaceGfx::GetContextCount() {
  CSurfaceLock lock(this);
  return contexts_.GetCount();
}

// --- CSurfaceGfxContext -----------------------------------------------------------------------

CSurfaceGfxContext::CSurfaceGfxContext(CSurfaceGfx* surface)
    : height_(surface ? surface->GetHeight() : 0),
      width_(surface ? surface->GetWidth() : 0),
      surface_(surface) {
  // Without a device the context still exists, but it selects nothing and its drawing calls return
  // at once.
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  SelectPenLocked();
  clip_ = gdi::Region::FromRect({0, 0, width_, height_});
  dc->SelectClipRgn(clip_);
}

CSurfaceGfxContext::~CSurfaceGfxContext() {
  ReportJavaObjectGone(this);
  face_name_.reset();
  gdi::GdiFlush();
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  if (initial_font_) dc->SelectFont(*initial_font_);
  if (initial_pen_) dc->SelectPen(*initial_pen_);
}

gdi::ColorRef CSurfaceGfxContext::GetPenColour() const { return gdi::Rgb(red_, green_, blue_); }

// The caller holds the mutex and has checked that Device() is not null. If no pen can be made, the
// one already selected stays.
void CSurfaceGfxContext::SelectPenLocked() {
  gdi::PenRef pen = gdi::CreatePen(gdi::kPsSolid, 1, GetPenColour());
  if (!pen) return;
  gdi::PenRef old = Device()->SelectPen(std::move(pen));
  // Only the first pen replaced is kept; later calls replace pens chosen after this context began.
  if (!initial_pen_) initial_pen_ = std::move(old);
}

void CSurfaceGfxContext::SetPen(uint8_t red, uint8_t green, uint8_t blue) {
  if (Device() == nullptr) return;
  CSurfaceLock lock(surface_);
  red_ = red;
  green_ = green;
  blue_ = blue;
  SelectPenLocked();
}

void CSurfaceGfxContext::SetColor(uint8_t red, uint8_t green, uint8_t blue) {
  if (Device() == nullptr) return;
  CSurfaceLock lock(surface_);
  SetPen(red, green, blue);
}

// Run before each drawing call because the surface's contexts share one text colour, and another
// context may have changed it since.
void CSurfaceGfxContext::ApplyTextColour() {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  dc->SetTextColor(GetPenColour());
}

void CSurfaceGfxContext::DrawString(int32_t x, int32_t y, std::string_view text) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  ApplyTextColour();
  // The origin shifts text only; shapes, clips and images use their coordinates as given.
  gdi::TextOut(*dc, x + origin_x_, y + origin_y_, text);
}

void CSurfaceGfxContext::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  ApplyTextColour();
  gdi::BrushRef brush = gdi::CreateSolidBrush(GetPenColour());
  if (!brush) return;
  gdi::BrushRef old = dc->SelectBrush(std::move(brush));
  gdi::Rectangle(*dc, left, top, right, bottom);
  // The earlier brush goes back at once, so a fill leaves no brush behind for the next context.
  dc->SelectBrush(std::move(old));
}

void CSurfaceGfxContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  ApplyTextColour();
  gdi::MoveTo(*dc, x1, y1);
  gdi::LineTo(*dc, x2, y2);
}

namespace {

// From x = 10 and width 20 the right edge is 30; from INT32_MAX and INT32_MAX it stays INT32_MAX,
// giving a rectangle without width.
gdi::Rect ScriptRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Saturating sums: the values come from scripts.
  auto add = [](int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  };
  return {x, y, add(x, width), add(y, height)};
}

}  // namespace

void CSurfaceGfxContext::SetClip(int32_t x, int32_t y, int32_t width, int32_t height) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  clip_ = gdi::Region::FromRect(ScriptRect(x, y, width, height));
  dc->SelectClipRgn(clip_);
}

void CSurfaceGfxContext::ClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  const gdi::Region rect = gdi::Region::FromRect(ScriptRect(x, y, width, height));
  if (clip_) {
    gdi::Region combined;
    // Starts from this context's own stored clip, not from one that another context may have
    // selected since. Selecting the result below replaces that other clip.
    combined.Combine(*clip_, rect, gdi::kRgnAnd);
    clip_ = std::move(combined);
  } else {
    clip_ = rect;
  }
  dc->SelectClipRgn(clip_);
}

void CSurfaceGfxContext::SetFont(const char* face_name, int32_t style, int32_t size) {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  const std::string face = face_name ? face_name : "";
  if (face_name_ && *face_name_ == face && style_ == style && font_height_ == size) return;
  face_name_ = face;
  CSurfaceLock lock(surface_);
  gdi::LogFont lf;
  // In GDI a negative height asks for a character height, a positive one for a cell height that
  // includes the internal leading.
  lf.height = -size;
  lf.weight = (style & 2) ? gdi::kFwBold : gdi::kFwNormal;
  lf.italic = (style & 4) != 0;
  lf.underline = (style & 8) != 0;
  lf.char_set = 0;
  lf.pitch_and_family = 0;
  // A GDI face name holds 32 characters with its terminator. The comparison above still uses the
  // full name, kept in face_name_.
  lf.face_name = face.substr(0, 31);
  if (gdi::FontRef font = gdi::CreateFontIndirect(lf)) {
    gdi::FontRef old = dc->SelectFont(std::move(font));
    if (!initial_font_) initial_font_ = std::move(old);
    gdi::TextMetric tm;
    if (gdi::GetTextMetrics(*dc, &tm)) {
      // Bit 1 is set for every font made here and the others repeat the style bits, so style 14
      // gives flags 15.
      style_flags_ = 1;
      if (lf.italic) style_flags_ |= 4;
      if (lf.weight == gdi::kFwBold) style_flags_ |= 2;
      if (lf.underline) style_flags_ |= 8;
      style_ = style;
      font_height_ = static_cast<int16_t>(tm.height);
    }
  }
  // Keeps the pixels behind the glyphs instead of painting a background box around the text.
  dc->SetBkMode(gdi::kTransparent);
  ApplyTextAlign();
}

// SetAlignFlags only stores its value; it takes effect here. Vertically 0x01 beats 0x02, with top
// as the fallback. Horizontally 0x10 beats 0x20, which beats 0x40, with left as the fallback: 0x13
// is baseline and centre, 0x60 is left.
void CSurfaceGfxContext::ApplyTextAlign() {
  gdi::Dc* dc = Device();
  if (dc == nullptr) return;
  CSurfaceLock lock(surface_);
  uint32_t align = gdi::kTaTop;
  if (align_flags_ & 0x01)
    align = gdi::kTaBaseline;
  else if (align_flags_ & 0x02)
    align = gdi::kTaBottom;
  if (align_flags_ & 0x10)
    align |= gdi::kTaCenter;
  else if (!(align_flags_ & 0x20) && (align_flags_ & 0x40))
    align |= gdi::kTaRight;
  else
    align |= gdi::kTaLeft;
  dc->SetTextAlign(align);
}

void CSurfaceGfxContext::DrawImage(int32_t x, int32_t y, CSurfaceGfx* source) {
  if (source == nullptr || surface_ == nullptr) return;
  // Both mutexes in ascending serial number (the address breaks a tie between lists).
  CSurfaceGfx* first = surface_;
  CSurfaceGfx* second = source;
  // A fixed order keeps two threads that draw A onto B and B onto A from each waiting for the
  // other. For a target with serial 2 and a source with serial 0, the source is locked first. A
  // surface drawn onto itself locks its own mutex twice.
  if (std::make_pair(source->GetSerial(), reinterpret_cast<uintptr_t>(source)) <
      std::make_pair(surface_->GetSerial(), reinterpret_cast<uintptr_t>(surface_)))
    std::swap(first, second);
  CSurfaceLock lock_first(first);
  CSurfaceLock lock_second(second);
  gdi::Dc* dc = Device();
  gdi::Dc* src = source->GetDc();
  if (dc == nullptr || src == nullptr) return;
  ApplyTextColour();
  if (std::optional<gdi::ColorRef> key = source->GetTransparentColour()) {
    for (int32_t row = 0; row < source->GetHeight(); ++row) {
      for (int32_t column = 0; column < source->GetWidth(); ++column) {
        // GetPixel returns no alpha, so the key matches by colour alone: an opaque pixel of the
        // key's colour is left out too, while an alpha-0 pixel of another colour is drawn.
        const gdi::ColorRef c = gdi::GetPixel(*src, column, row);
        // Pixels outside the source's clip read as invalid and are skipped.
        if (c == *key || c == gdi::kInvalidColor) continue;
        gdi::SetPixel(*dc, x + column, y + row, c);
      }
    }
  } else {
    // Equal sizes on both sides make this a plain copy, which carries the top byte along, unlike
    // SetPixel above.
    gdi::StretchBlt(*dc, x, y, source->GetWidth(), source->GetHeight(), src, 0, 0,
                    source->GetWidth(), source->GetHeight(), gdi::kSrcCopy);
  }
}

}  // namespace plenar
