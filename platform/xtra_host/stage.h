// xtra-host's stage: a 0x00RRGGBB framebuffer, top-down, and the graphics contexts plug-ins
// draw into. A stage context (kind 1) describes the stage's pixels with the native window
// plug-ins place child windows in; an off-screen context (kind 2) a bitmap alone.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/moa/moa_interfaces.h"
#include "platform/xtra_host/services.h"

namespace platform::xtra_host {

// Pixels a plug-in reads or writes in place: the header and the rows stay where they are
// for the surface's life.
class Surface {
 public:
  Surface(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  void Fill(uint32_t rgb);
  std::vector<uint32_t>& pixels() { return pixels_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  MoaBitmapInfoHeader* header() { return &header_; }

 private:
  int32_t width_;
  int32_t height_;
  MoaBitmapInfoHeader header_{};
  std::vector<uint32_t> pixels_;
};

class GraphicsContext final : public IMoaMmGC, public IMoaMmGC2 {
 public:
  // A context over a surface (which must outlive it), with one reference.
  static GraphicsContext* ForSurface(Surface* surface, int32_t kind, MoaNativeWindow window);
  // A kind-2 context over a plug-in's bitmap, or null when the description is not one the
  // host can draw: a 40-byte header, 1 to 16384 pixels a side, 1, 4, 8, 24 or 32 bits,
  // uncompressed, with pixels.
  static GraphicsContext* FromNative(const MoaMmNativeGCInfo& info);

  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaUlong AddRef() override { return refs_.Add(); }
  MoaUlong Release() override;
  MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override;
  // Only 32-bit contexts are drawn into; others answer kMoaErr_NotSupported. Rectangles
  // are clipped to both bitmaps; the source is scaled to the destination.
  MoaError Blit(const MoaRect* dst, IMoaMmGC* source, const MoaRect* src_rect) override;
  // Ink 0 copies; ink 36 leaves out source pixels of the background colour. Other inks
  // draw as copies (logged once).
  MoaError DrawImage(const MoaRect* dst, IMoaMmGC* source, const MoaRect* src_rect,
                     MoaLong ink, MoaMmColor fore, MoaMmColor back) override;

 private:
  explicit GraphicsContext(const MoaMmNativeGCInfo& info) : info_(info) {}
  ~GraphicsContext() = default;
  MoaMmNativeGCInfo info_;
  RefCount refs_;
};

// Reads the pixel at (x, y) of a described bitmap (rows bottom-up unless the height is
// negative) as 0x00RRGGBB; the description must have passed FromNative's checks.
uint32_t ReadDibPixel(const MoaMmNativeGCInfo& info, int32_t x, int32_t y);

class ChangeCollector final
    : public HostObject<ChangeCollector, IMoaMmChangeCollector, &IID_IMoaMmChangeCollector> {
 public:
  static ChangeCollector* New() { return new ChangeCollector; }
  MoaError AddChangeRect(const MoaRect* rect) override;
  const std::vector<MoaRect>& rects() const { return rects_; }

 private:
  ChangeCollector() = default;
  std::vector<MoaRect> rects_;
};

}  // namespace platform::xtra_host
