/*
 * Keeps the state a render device holds between and during frames: two linked lists of batches,
 * the command buffers, scratch memory and the projection settings. Batches and command buffers
 * gather until a draw call hands them to Draw, after which the batch nodes go to spare lists for
 * the next appends. The near limit is stored here and passed on to the clipper.
 */
#include "player/device/render_device.h"

#include <cstdlib>
#include <new>

#include "player/device/polygon_clipper.h"

namespace plenar {

CRenderDevice::CRenderDevice() = default;

CRenderDevice::~CRenderDevice() {
  // The order matters: ReleaseBatches moves the listed nodes onto the spare lists, so freeing the
  // spares first would leak them.
  for (ScratchBlock& slot : scratch_) std::free(slot.block);
  ReleaseBatches();
  FreeSpares(&spare_screen_);
  FreeSpares(&spare_world_);
  command_buffers_.ReleaseAll();
}

bool CRenderDevice::SetSampling(int x, int y) {
  if (x != y) return false;
  // Equal factors other than 2 are accepted but fall back to 1, so (4, 4) returns true and stores
  // 1.
  sampling_ = x == 2 ? 2 : 1;
  return true;
}

bool CRenderDevice::Clear(uint32_t) { return true; }

bool CRenderDevice::BeginFrame() {
  ++frame_count_;
  return true;
}

bool CRenderDevice::DrawCommandBuffer() {
  if (!command_buffers_.IsEmpty()) {
    CCommandBuffer* merged = command_buffers_.SortAndMerge();
    Draw(world_head_, screen_head_, merged);
  }
  // Released only after Draw, which is given both list heads and the merged buffer.
  ReleaseBatches();
  command_buffers_.ReleaseAll();
  return true;
}

bool CRenderDevice::SupportsBatches() const { return true; }

bool CRenderDevice::DrawPendingLists() {
  if (screen_head_ || world_head_) Draw(world_head_, screen_head_, nullptr);
  ReleaseBatches();
  return true;
}

CCommandBuffer* CRenderDevice::NewCommandBuffer(int sort_mode) {
  return command_buffers_.NewBuffer(sort_mode);
}

namespace {

// A cleared node at the end of a batch list: a spare one when there is one.
template <typename Batch>
Batch* AppendBatch(Batch*** tail, Batch** spares) {
  // The tail points at the link to fill, either the head or the last node's next, so an empty list
  // needs no special case. A reused node is reset, which also clears its old spare link. If
  // allocation fails, the list is unchanged.
  Batch* batch = *spares;
  if (batch) {
    *spares = batch->next;
    *batch = Batch{};
  } else {
    batch = new (std::nothrow) Batch{};
    if (!batch) return nullptr;
  }
  **tail = batch;
  *tail = &batch->next;
  return batch;
}

bool IsBorrowed(const CScreenBatch& batch) { return batch.borrowed; }
bool IsBorrowed(const CWorldBatch&) { return false; }

// Empties a batch list, releasing each node's buffers unless borrowed; the nodes become
// spares.
template <typename Batch>
void ReleaseBatchList(Batch** head, Batch*** tail, Batch** spares) {
  while (Batch* batch = *head) {
    *head = batch->next;
    if (!IsBorrowed(*batch)) {
      if (batch->vertices) batch->vertices->Release();
      if (batch->indices) batch->indices->Release();
    }
    batch->next = *spares;
    *spares = batch;
  }
  *tail = head;
}

}  // namespace

template <typename Batch>
void CRenderDevice::FreeSpares(Batch** spares) {
  while (Batch* batch = *spares) {
    *spares = batch->next;
    delete batch;
  }
}

CScreenBatch* CRenderDevice::AppendScreenBatch() {
  return AppendBatch(&screen_tail_, &spare_screen_);
}

CWorldBatch* CRenderDevice::AppendWorldBatch() { return AppendBatch(&world_tail_, &spare_world_); }

void CRenderDevice::ReleaseBatches() {
  ReleaseBatchList(&screen_head_, &screen_tail_, &spare_screen_);
  ReleaseBatchList(&world_head_, &world_tail_, &spare_world_);
}

void* CRenderDevice::GetScratchBuffer(size_t size, int index) {
  if (index < 0 || index >= kScratchSlots) return nullptr;
  ScratchBlock& slot = scratch_[index];
  // A block is reused only while strictly larger than the request, so even size 0 allocates on an
  // empty slot. Otherwise the old block is freed without copying: earlier pointers into the slot
  // die and its contents are lost.
  if (slot.capacity > size) return slot.block;
  std::free(slot.block);
  slot.block = nullptr;
  slot.capacity = 0;
  if (size > SIZE_MAX - 64) return nullptr;
  // Size 100 gives 164, then 180 with bit 16 set, already a multiple of four; later requests up to
  // 179 reuse it.
  const size_t capacity = ((size + 64) | 16) & ~size_t{3};
  slot.block = std::malloc(capacity);
  if (slot.block) slot.capacity = capacity;
  return slot.block;
}

size_t CRenderDevice::GetScratchCapacity(int index) const {
  return index >= 0 && index < kScratchSlots ? scratch_[index].capacity : 0;
}

bool CRenderDevice::SetProjection(CProjection* projection) {
  projection_ = projection;
  return true;
}

void CRenderDevice::SetFrameWindow(int width, int height, int left, int top) {
  // One non-positive dimension clears all four values, offsets included.
  const bool whole = width <= 0 || height <= 0;
  frame_width_ = whole ? 0 : width;
  frame_height_ = whole ? 0 : height;
  frame_left_ = whole ? 0 : left;
  frame_top_ = whole ? 0 : top;
}

void CRenderDevice::SetPixelOffset(float x, float y) {
  pixel_offset_x_ = x;
  pixel_offset_y_ = y;
}

void CRenderDevice::SetProjectionParams(const CProjectionParams& params) {
  projection_params_ = params;
  if (clipper_) clipper_->SetNearLimit(params.near_limit);
}

void CRenderDevice::SetClipper(std::unique_ptr<CPolygonClipper> clipper) {
  clipper_ = std::move(clipper);
  if (clipper_) {
    clipper_->SetDevice(this);
    // Passes on the stored limit, so parameters set before the clipper was attached still reach
    // it.
    clipper_->SetNearLimit(projection_params_.near_limit);
  }
}

}  // namespace plenar
