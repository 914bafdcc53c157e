// The device interface every back end implements: the software device rasterises into
// memory frame buffers, the accelerated device drives a graphics card. Scene objects and
// the geometry stage hand a device three kinds of work:
//
//  - primitives: projected triangles in the frame's command buffers, sorted, merged and
//    drawn together by DrawCommandBuffer at the end of the frame;
//  - screen batches: a vertex buffer of screen-space vertices with a 16-bit index buffer,
//    drawn at once through DrawPendingLists;
//  - world batches: the same with untransformed vertices and a transform, for devices
//    that transform vertices themselves.
//
// The device also owns the polygon clipper, the projection floats that map normalised
// camera space to the screen, ten scratch memory blocks and the factories of vertex and
// index buffers. One frame: Clear, SelectEye(0), SetPixelOffset and BeginFrame, the
// layers render into command buffers, DrawCommandBuffer; for stereo the same again with
// SelectEye(1). A device is used by one engine thread and holds no lock.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/format/tag.h"
#include "player/device/command_buffer.h"

namespace plenar {

class CKeptFragments;
class CPolygonClipper;
class CProjection;
class CRasterizer;
struct CMatrix4x4;

// Flags of CDeviceBuffer::Lock.
inline constexpr uint32_t kLockDiscard = 1;      // the caller overwrites the whole buffer
inline constexpr uint32_t kLockNoOverwrite = 2;  // only elements not yet used this frame

// Bytes per vertex of a vertex buffer with the given number of texture stages.
inline constexpr int ScreenVertexStride(int stages) { return 24 + 8 * stages; }
inline constexpr int WorldVertexStride(int stages) { return 20 + 8 * stages; }

// The reference-counted buffers a device makes. The creator holds the first reference.
class CDeviceBuffer {
 public:
  virtual ~CDeviceBuffer() = default;
  CDeviceBuffer(const CDeviceBuffer&) = delete;
  CDeviceBuffer& operator=(const CDeviceBuffer&) = delete;

  // Adds a reference; returns the count before.
  int AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference and deletes the buffer when none is left; returns the new count.
  int Release() {
    const int count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count <= 0) delete this;
    return count;
  }
  // Element number first onwards for writing; Unlock ends the access.
  virtual void* Lock(int first, int count, uint32_t flags) = 0;
  virtual void Unlock() = 0;

 protected:
  CDeviceBuffer() = default;

 private:
  std::atomic<int> refs_{1};
};

// Vertices in the layout of command_buffer.h (screen space) or, for world batches,
// x, y, z, diffuse, specular and the texture pairs.
class CVertexBuffer : public CDeviceBuffer {};
// uint16 indices.
class CIndexBuffer : public CDeviceBuffer {};

// A node of the screen batch list; it holds one reference to each buffer.
struct CScreenBatch {
  CScreenBatch* next;
  CRenderState* state;
  CVertexBuffer* vertices;
  CIndexBuffer* indices;
  int vertex_count;
  int triangle_count;
  // What the software device keeps of a still batch between frames, owned by the geometry
  // stage that hands the batch over; null for batches drawn once. Other devices ignore it.
  CKeptFragments* kept = nullptr;
  // The buffers' owner keeps them alive until the batch is drawn, which DrawPendingLists
  // does at once: the device takes and drops no reference.
  bool borrowed = false;
};

// A node of the world batch list; the device loads transform_source as world transform.
struct CWorldBatch {
  CWorldBatch* next;
  CRenderState* state;
  CVertexBuffer* vertices;
  CIndexBuffer* indices;
  const CMatrix4x4* transform_source;
  int vertex_count;
  int triangle_count;
};

// The near limit of a device before its first ComputeProjection.
inline constexpr float kInitialNearLimit = -0.001f;

// How a normalised camera-space point (x, y, z) maps to the screen: screen x =
// x / z * x_scale + x_offset, screen y = y / z * y_scale + y_offset, depth = z * z_scale
// + z_offset, reciprocal depth = |1 / z|. The near limit is the z of the near plane (a
// small negative number); the far plane is z = -1.
struct CProjectionParams {
  float x_scale = 0;
  float x_offset = 0;
  float y_scale = 0;
  float y_offset = 0;
  float z_scale = 0;
  float z_offset = 0;
  float near_limit = kInitialNearLimit;
};

// Projects the camera-space position of a vertex (words x, y, z) to the screen in place
// and sets its reciprocal depth.
inline void ProjectVertex(uint32_t* vertex, const CProjectionParams& p) {
  const float x = WordToFloat(vertex[kVertexX]);
  const float y = WordToFloat(vertex[kVertexY]);
  const float z = WordToFloat(vertex[kVertexZ]);
  vertex[kVertexX] = FloatToWord(x / z * p.x_scale + p.x_offset);
  vertex[kVertexY] = FloatToWord(y / z * p.y_scale + p.y_offset);
  vertex[kVertexZ] = FloatToWord(z * p.z_scale + p.z_offset);
  vertex[kVertexRhw] = FloatToWord(std::fabs(1.0f / z));
}

// Device type ids: four ASCII letters read as a little-endian word.
inline constexpr uint32_t kDeviceTypeSoftware = MakeTag("SOFT");
inline constexpr uint32_t kDeviceTypeAccelerated = MakeTag("D3D8");

class CRenderDevice {
 public:
  static constexpr int kScratchSlots = 10;

  // Sampling factor 1, near limit kInitialNearLimit, everything else zero or empty.
  CRenderDevice();
  // Frees the scratch blocks, releases the batches and the frame's command buffers.
  virtual ~CRenderDevice();
  CRenderDevice(const CRenderDevice&) = delete;
  CRenderDevice& operator=(const CRenderDevice&) = delete;

  // --- Virtual operations ----------------------------------------------------------------

  // Makes the device's clipper and back-end objects.
  virtual bool Init() = 0;
  virtual uint32_t GetTypeId() const = 0;
  virtual bool SetSize(int width, int height) = 0;
  // False unless x == y; the factor becomes 2 when x is 2, else 1.
  virtual bool SetSampling(int x, int y);
  // The base does nothing and answers true.
  virtual bool Clear(uint32_t colour);
  // Counts the frame; true.
  virtual bool BeginFrame();
  // Sorts every buffer made this frame, merges them in creation order, draws them with
  // the batches, then empties the batch lists and deletes the buffers. A frame without
  // buffers still empties the batch lists. True.
  virtual bool DrawCommandBuffer();
  // Draws the two batch lists and the merged primitive list; any may be null.
  virtual bool Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) = 0;
  // Whether the device can draw dot-product bump states.
  virtual bool SupportsDot3() const = 0;
  // Whether the geometry stage may hand this device vertex-buffer batches; true.
  virtual bool SupportsBatches() const;
  // Draws and empties the batch lists when either holds a batch; true.
  virtual bool DrawPendingLists();
  // The geometry stage of the variant that the enabled processor features call for:
  // current when it is of that variant, otherwise a new one (current is destroyed).
  virtual CRasterizer* GetRasterizer(CRasterizer* current) = 0;
  // 0 mono, 1 two views stacked in one frame, 2 two frames.
  virtual bool SetStereoMode(int mode) = 0;
  virtual bool SelectEye(int eye) = 0;
  // Fills the projection floats (SetProjectionParams) and returns in out the view
  // projection's 4x4 matrix.
  virtual CMatrix4x4* ComputeProjection(CMatrix4x4* out) = 0;
  virtual CVertexBuffer* CreateVertexBuffer(int stages, int count, bool dynamic) = 0;
  virtual CIndexBuffer* CreateIndexBuffer(int count, bool dynamic) = 0;
  // Reused buffers of at least count elements, with a reference added for the caller.
  virtual CVertexBuffer* GetScratchVertexBuffer(int stages, int count) = 0;
  // Null from devices without world batches.
  virtual CVertexBuffer* GetScratchWorldVertexBuffer(int stages, int count) = 0;
  virtual CIndexBuffer* GetScratchIndexBuffer(int count) = 0;
  // The same buffers without a reference, or null from devices that do not lend them. A
  // lent buffer lives until the next request for one of its kind; batches of lent buffers
  // are marked borrowed, which DrawPendingLists draws at once.
  virtual CVertexBuffer* LendScratchVertexBuffer(int stages, int count) { return nullptr; }
  virtual CIndexBuffer* LendScratchIndexBuffer(int count) { return nullptr; }
  // Whether the buffers it makes are plain memory that may be kept across frames and past
  // the device, so that a renderer may draw them again as they are.
  virtual bool BuffersArePlainMemory() const { return false; }

  // --- Frame records -----------------------------------------------------------------------

  // A new command buffer of this frame, after the others; null when memory runs out.
  // Render layers make one opaque (kSortNone) and one blended (kSortBackToFront) buffer
  // each, overlay items one kSortNone buffer each.
  CCommandBuffer* NewCommandBuffer(int sort_mode);
  CCommandBufferList& GetCommandBuffers() { return command_buffers_; }
  // A zeroed node linked at the tail of the screen (world) batch list, for the caller to
  // fill with one reference to each buffer; null when memory runs out.
  CScreenBatch* AppendScreenBatch();
  CWorldBatch* AppendWorldBatch();
  CScreenBatch* GetScreenBatches() const { return screen_head_; }
  CWorldBatch* GetWorldBatches() const { return world_head_; }

  // A scratch block of at least size bytes in slot index (0 to 9). A block larger than
  // size is returned as it is; otherwise it is replaced (contents lost) by one of
  // ((size + 64) | 16) rounded down to a multiple of 4 bytes. Null for another index or
  // when memory runs out.
  void* GetScratchBuffer(size_t size, int index);
  size_t GetScratchCapacity(int index) const;

  // --- Settings and projection -------------------------------------------------------------

  // The view's camera projection (not owned); true.
  bool SetProjection(CProjection* projection);
  CProjection* GetProjection() const { return projection_; }
  CPolygonClipper* GetClipper() const { return clipper_.get(); }
  // The sub-pixel shift of the projection window, in pixels, set every frame.
  void SetPixelOffset(float x, float y);
  float GetPixelOffsetX() const { return pixel_offset_x_; }
  float GetPixelOffsetY() const { return pixel_offset_y_; }
  // The engine clock in whole milliseconds.
  void SetClockTime(int32_t milliseconds) { clock_time_ = milliseconds; }
  int32_t GetClockTime() const { return clock_time_; }

  // The seven floats of the last ComputeProjection.
  const CProjectionParams& GetProjectionParams() const { return projection_params_; }
  // The near limit of the last ComputeProjection; kInitialNearLimit before any.
  float GetNearLimit() const { return projection_params_.near_limit; }
  // The base output size in pixels (not multiplied by the sampling factor).
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetSampling() const { return sampling_; }
  // The whole picture of the view, of which the device's surfaces hold the part whose top
  // left corner is (left, top), in base pixels: a view partly scrolled out of sight draws
  // only what is seen, with the projection and the layout of the whole picture. Unset
  // (size 0), the surfaces are the whole picture.
  virtual void SetFrameWindow(int width, int height, int left, int top);
  int GetFrameWidth() const { return frame_width_ > 0 ? frame_width_ : width_; }
  int GetFrameHeight() const { return frame_height_ > 0 ? frame_height_ : height_; }
  int GetFrameLeft() const { return frame_width_ > 0 ? frame_left_ : 0; }
  int GetFrameTop() const { return frame_height_ > 0 ? frame_top_ : 0; }
  int GetFrameCount() const { return frame_count_; }
  // The running total of faces the geometry stage found facing the camera; never reset.
  int GetFaceCount() const { return face_count_; }
  void AddFaceCount(int faces) { face_count_ += faces; }

 protected:
  void SetOutputSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  // Stores the projection floats and gives the clipper the near limit.
  void SetProjectionParams(const CProjectionParams& params);
  // The device owns its clipper; Init makes it.
  void SetClipper(std::unique_ptr<CPolygonClipper> clipper);
  // Empties both batch lists, releasing each node's buffers.
  void ReleaseBatches();

 private:
  struct ScratchBlock {
    void* block = nullptr;
    size_t capacity = 0;
  };

  CCommandBufferList command_buffers_;
  int face_count_ = 0;
  float pixel_offset_x_ = 0;
  float pixel_offset_y_ = 0;
  int32_t clock_time_ = 0;
  CProjection* projection_ = nullptr;
  std::unique_ptr<CPolygonClipper> clipper_;
  int sampling_ = 1;
  int width_ = 0;
  int height_ = 0;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int frame_left_ = 0;
  int frame_top_ = 0;
  ScratchBlock scratch_[kScratchSlots];
  CScreenBatch* screen_head_ = nullptr;
  CScreenBatch** screen_tail_ = &screen_head_;
  CWorldBatch* world_head_ = nullptr;
  CWorldBatch** world_tail_ = &world_head_;
  template <typename Batch>
  static void FreeSpares(Batch** spares);
  // Released batch nodes, kept for the next ones: a frame appends one a mesh group.
  CScreenBatch* spare_screen_ = nullptr;
  CWorldBatch* spare_world_ = nullptr;
  CProjectionParams projection_params_;
  int frame_count_ = 0;
};

}  // namespace plenar
