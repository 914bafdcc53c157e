// Everything the software device needs to turn screen triangles into pixels: the span
// drawers, one triangle rasteriser per raster mode, the pixel programs of the modes that
// have one, and the shared pixel registers. Also the device's memory vertex and index
// buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/device/render_device.h"
#include "player/render/span_drawers.h"
#include "player/render/triangle_rasterizer.h"

namespace plenar {

class CKeptFragments;
struct CPrimitive;
struct CRenderState;

class CSoftVertexBuffer : public CVertexBuffer {
 public:
  // False from Valid() when the memory could not be had.
  CSoftVertexBuffer(int count, int stride);
  bool Valid() const { return data_ != nullptr; }
  void* Lock(int first, int count, uint32_t flags) override;
  void Unlock() override;
  int GetStride() const { return stride_; }
  int GetCount() const { return count_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  int count_;
  int stride_;
  int locks_ = 0;
};

class CSoftIndexBuffer : public CIndexBuffer {
 public:
  explicit CSoftIndexBuffer(int count);
  bool Valid() const { return data_ != nullptr; }
  void* Lock(int first, int count, uint32_t flags) override;
  void Unlock() override;
  int GetCount() const { return count_; }

 private:
  std::unique_ptr<uint16_t[]> data_;
  int count_;
  int locks_ = 0;
};

class CRasterContext {
 public:
  static constexpr int kRasterizerCount = 255;

  CRasterContext();
  virtual ~CRasterContext();
  CRasterContext(const CRasterContext&) = delete;
  CRasterContext& operator=(const CRasterContext&) = delete;

  // Makes the drawers (the MMX and SSE classes where the render system enables them,
  // read only here), the rasterisers and the programs. False when memory runs out.
  bool Init();
  // The target and camera planes every batch draws with; the device sets them.
  void SetTarget(const CRasterTargetView& target) { target_ = target; }
  void SetDepthRange(float near_plane, float far_plane) {
    near_ = near_plane;
    far_ = far_plane;
  }

  // Screen batches in list order, then the primitive list (up to its sentinel).
  void Draw(CScreenBatch* batches, CPrimitive* primitives);
  void DrawPrimitives(CPrimitive* first);
  void DrawBatch(const CScreenBatch& batch);

  // The raster mode index of a render state: its texture class (0 none, 1 one texture,
  // 2 one reflection texture, 3 texture and reflection) OR its mode << 3.
  static int ModeIndex(const CRenderState& state);
  CTriangleRasterizer* GetRasterizer(int index) const {
    return index >= 0 && index < kRasterizerCount ? rasterizers_[index].get() : nullptr;
  }
  const CSpanDrawerTable& GetDrawerTable() const { return drawers_->GetTable(); }
  // Whether the program of raster mode `index` writes the target without reading it, so
  // that the pixels of an opaque batch can be kept between frames.
  bool WritesWithoutReading(int index) const {
    return index >= 0 && index < kRasterizerCount && writes_without_reading_[index];
  }

 private:
  CTriangleRasterizer* Prepare(CRenderState* state, bool depth_test, bool depth_write);
  // A batch that carries a kept record: replays it when it holds for this frame's raster
  // side, records it first when the batch is newly kept or its raster side was the same
  // the frame before. False when the batch is to be drawn in full (nothing drawn yet).
  bool DrawKept(const CScreenBatch& batch, CKeptFragments& kept, bool depth_write);
  // Writes the batch's stamp (CKeptFragments::Stamp) and returns the words it takes.
  int MakeStamp(const CRenderState& state, bool depth_write, uint32_t* stamp) const;
  // Fills kept with what the batch's triangles produce before the depth test; false when
  // the budget has no room.
  bool Record(const CScreenBatch& batch, CTriangleRasterizer& rasterizer, const float* vertices,
              const uint16_t* indices, CKeptFragments& kept);
  // Tests and writes the kept pixels in order; the triangles marked for a full draw are
  // drawn by `rasterizer`, made ready on first need when it is null.
  void Replay(const CScreenBatch& batch, const CKeptFragments& kept, CTriangleRasterizer* rasterizer,
              bool depth_write);
  // Four triangles (corners[3k] .. corners[3k + 2]) of one batch or run, classified
  // together: skipped, drawn as one pixel, or scanned.
  void DrawFour(CTriangleRasterizer& rasterizer, const float* const corners[12]);
  // The same for eight triangles, classified in one pass (processors with AVX2 only).
  void DrawEight(CTriangleRasterizer& rasterizer, const float* const corners[24]);
#if defined(__SSE2__)
  // An indexed batch's triangles eight at a time (processors with AVX2 only): where most
  // cover no pixel centre, those are dropped before the full classification.
  void DrawIndexedEight(CTriangleRasterizer& rasterizer, const float* vertices,
                        const uint16_t* indices, int words, int vertex_count, int triangle_count);
#endif
  // How many triangles one classification takes: 8 where the render system enables AVX2
  // when the context is made, else 4.
  int TrianglesPerPass() const { return eight_wide_ ? 8 : 4; }
  void DrawPass(CTriangleRasterizer& rasterizer, const float* const corners[24]) {
    if (eight_wide_) {
      DrawEight(rasterizer, corners);
    } else {
      DrawFour(rasterizer, corners);
    }
  }

  std::unique_ptr<std::unique_ptr<CTriangleRasterizer>[]> rasterizers_;
  std::unique_ptr<CSpanDrawerSet> drawers_;
  uint32_t* register_array_[kPixelRegisterCount] = {};
  std::unique_ptr<uint32_t[]> register_block_;
  CRasterTargetView target_;
  float near_ = 1.0f, far_ = 1.0f;
  bool writes_without_reading_[kRasterizerCount] = {};
  bool eight_wide_ = false;
  // DrawIndexedEight's list and its triangles' corners (CKeptCorners: six arrays of the
  // list's room each), kept for their room.
  std::vector<int> kept_triangles_;
  std::vector<float> kept_corners_;
  // Tells this context's kept records from those of another, made at the same address.
  uint64_t serial_ = 0;
};

}  // namespace plenar
