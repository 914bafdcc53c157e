// The render device that draws without graphics hardware: it hands screen batches and
// primitives to a raster context, which writes 32-bit pixels into memory targets. On top
// of drawing it supersamples (draws at twice the size, then averages 2 x 2 blocks), lays
// out two stereo modes (both eyes stacked in one target, or one target per eye merged
// through the colour cube), computes the projection floats and makes memory vertex and
// index buffers.
//
// Targets: the main target receives mono frames and eye 0, the second-eye target eye 1 in
// stereo mode 2, the output target the 2 x 2 average when supersampling. After
// DrawCommandBuffer the current target holds the finished frame.
#pragma once

#include <cstdint>
#include <memory>

#include "player/device/render_device.h"
#include "player/render/raster_target.h"

namespace plenar {

class CProjection;
class CRasterContext;

// The projection's view matrix with its window shifted by (x, y) pixels of a
// width x height frame: the sub-pixel offset every device applies in ComputeProjection.
void ShiftedViewMatrix(const CProjection& projection, float width, float height, float x,
                       float y, CMatrix4x4* out);

class CRenderDeviceSoft : public CRenderDevice {
 public:
  // The main target is current; sampling factor 1, mono, eye 0.
  CRenderDeviceSoft();
  ~CRenderDeviceSoft() override;

  // Makes the raster context and the clipper; false when either cannot be made.
  bool Init() override;
  // "SOFT".
  uint32_t GetTypeId() const override;
  // Stores the output size and resizes the current target to it times the sampling
  // factor. False when that target's buffers cannot be made.
  bool SetSize(int width, int height) override;
  // Accepts (1, 1) and (2, 2) only; the main and second-eye targets learn the factor.
  // The presenter follows a change with SetSize.
  bool SetSampling(int x, int y) override;
  // The targets lay their background over the whole picture.
  void SetFrameWindow(int width, int height, int left, int top) override;
  // The colour is not used: targets clear to their own background. Stereo mode 2 clears
  // both eye targets completely, otherwise the main target repaints the blocks drawn in
  // the last two frames.
  bool Clear(uint32_t colour) override;
  // Picks the target of the selected eye, sizes it, and counts the frame. False when the
  // target's buffers cannot be made: the eye is then not drawn.
  bool BeginFrame() override;
  // Sorts, merges and draws the frame's buffers and batches, then merges the second eye
  // into the first (stereo mode 2, eye 1) and downsamples into the output target
  // (sampling factor 2), which then becomes current.
  bool DrawCommandBuffer() override;
  // Screen batches, then primitives, into the current target. World batches are never
  // drawn: this device makes no world vertex buffers. False before Init.
  bool Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) override;
  bool SupportsDot3() const override { return true; }
  CRasterizer* GetRasterizer(CRasterizer* current) override;
  // 0 mono, 1 both eyes stacked (eye 0 on top), 2 one target per eye; else false.
  bool SetStereoMode(int mode) override;
  // 0 or 1; in stereo mode 2 the eye's target becomes current. Else false.
  bool SelectEye(int eye) override;
  // Fills the projection floats for the internal size, the stereo layout and the
  // presenter's pixel offset, and returns the projection's view matrix in out. Null,
  // with the floats left alone, when no projection is set.
  CMatrix4x4* ComputeProjection(CMatrix4x4* out) override;
  // Memory buffers; dynamic is not used. Null when memory runs out.
  CVertexBuffer* CreateVertexBuffer(int stages, int count, bool dynamic) override;
  CIndexBuffer* CreateIndexBuffer(int count, bool dynamic) override;
  // Reused buffers that grow only; one reference added for the caller.
  CVertexBuffer* GetScratchVertexBuffer(int stages, int count) override;
  CVertexBuffer* GetScratchWorldVertexBuffer(int stages, int count) override;
  CIndexBuffer* GetScratchIndexBuffer(int count) override;
  CVertexBuffer* LendScratchVertexBuffer(int stages, int count) override;
  CIndexBuffer* LendScratchIndexBuffer(int count) override;
  bool BuffersArePlainMemory() const override { return true; }

  // Marks all three targets of device for a full repaint on their next clear; false when
  // device is null. The presenter calls it when the window needs a whole repaint.
  static bool InvalidateTargets(CRenderDeviceSoft* device);
  // The background every target clears to (not owned; null gives black).
  void SetBackground(const CRasterBackground* background);

  // The target drawn into; after DrawCommandBuffer the finished frame.
  CRasterTarget* GetCurrentTarget() const { return current_; }
  CRasterTarget& GetMainTarget() { return main_; }
  CRasterTarget& GetSecondEyeTarget() { return second_eye_; }
  CRasterTarget& GetOutputTarget() { return output_; }
  CRasterContext* GetRasterContext() const { return context_.get(); }
  int GetStereoMode() const { return stereo_mode_; }
  int GetEye() const { return eye_; }
  int GetInternalWidth() const { return internal_width_; }
  int GetInternalHeight() const { return internal_height_; }

 private:
  // Resizes target to the internal size when its size differs.
  bool FitToInternalSize(CRasterTarget& target);

  std::unique_ptr<CRasterContext> context_;
  int stereo_mode_ = 0;
  int eye_ = 0;
  int internal_width_ = 0;
  int internal_height_ = 0;
  CRasterTarget* current_;
  CRasterTarget main_;
  CRasterTarget second_eye_;
  CRasterTarget output_;
  CVertexBuffer* scratch_vertices_ = nullptr;
  int scratch_vertex_count_ = 0;
  int scratch_stages_ = 0;
  CIndexBuffer* scratch_indices_ = nullptr;
  int scratch_index_count_ = 0;
};

}  // namespace plenar
