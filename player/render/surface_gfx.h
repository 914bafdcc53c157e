// Drawing surfaces for page scripts: an off-screen 32-bit bitmap per surface with its own
// mutex, drawing contexts on it (pen colour, font, clip, text alignment), and pixel
// exchanges with script arrays and texture bitmaps. The engine owns one surface list.
//
// Locks: every surface and context operation holds the surface's mutex for its whole
// duration (recursive, so a context operation may call another). The four pixel
// transfers take the engine's viewer lock first and the surface's mutex inside it, the
// order the script bridge also follows when it holds the viewer lock around a texture
// copy. An image drawn from one surface onto another holds both mutexes, taken in
// ascending serial number. No path takes the viewer lock inside a surface mutex.
//
// A surface is bottom-up: scan line s (counted from the bottom) shows array row
// height - 1 - s of the pixels that scripts and textures exchange (row 0 at the top).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/critical_section.h"
#include "platform/gdi/gdi.h"
#include "player/format/object_list.h"

namespace plenar {

class CSceneEngine;
class CSurfaceGfx;
class CSurfaceGfxContext;
class CTextureBitmap;

using platform::base::CMutex;

// The engine's surfaces, in creation order.
class CSurfaceGfxList : public CObjectList {
 public:
  // Scripts get surfaces of at most this many pixels a side.
  static constexpr int32_t kMaxSide = 4096;

  // The engine's viewer lock guards the transfers; null for a list without engine.
  explicit CSurfaceGfxList(CSceneEngine* engine) : engine_(engine) {}
  // Waits for each surface's mutex, then deletes it.
  ~CSurfaceGfxList() override;

  // A new surface with the next serial number, appended; null when a side is negative or
  // above kMaxSide, or memory is short. A side of 0 makes a surface that draws nothing.
  CSurfaceGfx* AddSurface(int32_t width, int32_t height);
  // Waits for the surface's mutex, then removes and deletes it; null is ignored, and so
  // is a surface of another list.
  void DelSurface(CSurfaceGfx* surface);

  CSceneEngine* GetEngine() const { return engine_; }
  int32_t GetNextSerial() const { return next_serial_; }
  int GetSurfaceCount();

 private:
  CMutex list_lock_;  // the links only; taken inside any surface mutex, nothing inside it
  int32_t next_serial_ = 0;
  CSceneEngine* engine_;
};

class CSurfaceGfx : public CListNode {
 public:
  // The section, its format and the memory context; without a section (a side of 0, no
  // memory) the surface has no context and every drawing and transfer does nothing.
  CSurfaceGfx(int32_t width, int32_t height, int32_t serial);
  // Deletes the contexts, then the context and the section. Reports its end to the Java
  // handle tables.
  ~CSurfaceGfx() override;

  int32_t GetSerial() const { return serial_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  CSurfaceGfxList* GetOwner() const { return owner_; }
  bool HasDevice() const { return dc_ != nullptr; }
  // Colour reference (red in the low byte) of the first alpha-0 pixel the last SetContent
  // met, searching from the last array row up.
  std::optional<platform::gdi::ColorRef> GetTransparentColour();

  // Pixels: width x height words 0xAARRGGBB, row 0 at the top; count is the array's
  // length, and a shorter array changes and returns nothing. SetContent also finds the
  // transparent colour.
  void SetContent(const uint32_t* pixels, size_t count);
  void GetContent(uint32_t* pixels, size_t count);
  // The top-left min(width, texture width) x min(height, texture height) pixels into the
  // texture's pixels (texture width x height words, row 0 at the top).
  void CopyToTexture(uint32_t* pixels, int32_t texture_width, int32_t texture_height);
  // The texture's pixels into the surface: the texture covers columns x .. x + texture
  // width - 1 and scan lines y .. y + texture height - 1; the written scan lines, from the
  // top one down, take the texture's rows from row 0; only the overlap is written. Clears
  // the transparent colour.
  void CopyFromTexture(const uint32_t* pixels, int32_t texture_width, int32_t texture_height,
                       int32_t x, int32_t y);
  void CopyFromTexture(CTextureBitmap* texture, int32_t x, int32_t y);

  // A new context for this surface (kept in its list), or null when memory is short.
  CSurfaceGfxContext* GetGraphics();
  // Removes and deletes one of this surface's contexts; null is ignored.
  void DelGraphics(CSurfaceGfxContext* context);
  int GetContextCount();

  void Lock() { mutex_.Lock(); }
  void Unlock() { mutex_.Unlock(); }

  // For the contexts, under the mutex.
  platform::gdi::Dc* GetDc() const { return dc_.get(); }
  const platform::gdi::Bitmap* GetSection() const { return section_.get(); }

 private:
  friend class CSurfaceGfxList;
  void LockViewer();
  void UnlockViewer();

  int32_t serial_;
  int32_t width_;
  int32_t height_;
  CMutex mutex_;
  CSurfaceGfxList* owner_ = nullptr;
  platform::gdi::BitmapRef initial_bitmap_;
  platform::gdi::BitmapRef section_;
  std::unique_ptr<platform::gdi::BitmapInfo> info_;
  platform::gdi::DcRef dc_;
  bool has_transparent_ = false;
  platform::gdi::ColorRef transparent_ = 0;
  CObjectList contexts_;
};

// A drawing context. Every context of a surface draws through the surface's one device
// context: the pen, font, clip and alignment a context selects stay selected until the
// next change, whichever context makes it.
class CSurfaceGfxContext : public CListNode {
 public:
  // Selects a solid black pen of width 1 and a clip over the whole surface.
  explicit CSurfaceGfxContext(CSurfaceGfx* surface);
  // Puts back the pen and font that were selected before this context chose its own;
  // reports its end to the Java handle tables.
  ~CSurfaceGfxContext() override;

  // The pen colour, also the colour of text and fills; a new solid pen of width 1.
  void SetPen(uint8_t red, uint8_t green, uint8_t blue);
  void SetColor(uint8_t red, uint8_t green, uint8_t blue);
  void ApplyTextColour();
  // Text (UTF-8) at (x, y) plus the origin, with the alignment flags.
  void DrawString(int32_t x, int32_t y, std::string_view text);
  // The rectangle filled with the pen colour and outlined with the pen.
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // A line, end point excluded.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The clip becomes the rectangle (x, y) .. (x + width, y + height).
  void SetClip(int32_t x, int32_t y, int32_t width, int32_t height);
  // The clip becomes its intersection with the rectangle.
  void ClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
  // Style bits: 2 bold, 4 italic, 8 underline; size is the character height in pixels.
  // Nothing when name, style and size equal the last ones (the size compared with the
  // font's cell height, so the same request usually makes the font again).
  void SetFont(const char* face_name, int32_t style, int32_t size);
  void ApplyTextAlign();
  // The source surface's pixels at (x, y): all but those of its transparent colour, or
  // the whole surface copied when it has none.
  void DrawImage(int32_t x, int32_t y, CSurfaceGfx* source);

  CSurfaceGfx* GetSurface() const { return surface_; }
  platform::gdi::ColorRef GetPenColour() const;
  uint8_t GetStyleFlags() const { return style_flags_; }
  uint8_t GetAlignFlags() const { return align_flags_; }
  void SetAlignFlags(uint8_t flags) { align_flags_ = flags; }
  int16_t GetFontHeight() const { return font_height_; }
  const std::optional<platform::gdi::Region>& GetClip() const { return clip_; }

 private:
  platform::gdi::Dc* Device() const { return surface_ ? surface_->GetDc() : nullptr; }
  void SelectPenLocked();

  int32_t origin_y_ = 0;
  int32_t origin_x_ = 0;
  int32_t height_ = 0;
  int32_t width_ = 0;
  uint8_t red_ = 0;
  uint8_t green_ = 0;
  uint8_t blue_ = 0;
  CSurfaceGfx* surface_;
  uint8_t align_flags_ = 0x21;
  uint8_t style_flags_ = 1;
  std::optional<platform::gdi::FontRef> initial_font_;
  std::optional<platform::gdi::PenRef> initial_pen_;
  std::optional<platform::gdi::Region> clip_;
  std::optional<std::string> face_name_;
  int32_t style_ = 0;
  int16_t font_height_ = 0;
};

}  // namespace plenar
