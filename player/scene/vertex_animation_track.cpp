/*
 * Answers where a mesh's vertices stand at a frame, from the arrays handed over by SetFrames or,
 * where those have nothing, from the mesh's rest vertices. FrameSlot turns a frame number into an
 * array index for both position readers. Nothing here takes the lock; callers hold it.
 */
#include "player/scene/vertex_animation_track.h"

#include <algorithm>

#include "player/scene/property_object.h"

namespace plenar {

static_assert(sizeof(CVector3) == 3 * sizeof(float), "rest vertices are read as x, y, z floats");

CVertexAnimationTrack::CVertexAnimationTrack() { matrix_.SetIdentity(); }

void CVertexAnimationTrack::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

void CVertexAnimationTrack::SetFrames(int32_t frame_count,
                                      std::optional<std::vector<int32_t>> stored_frames,
                                      std::vector<std::vector<float>> frames) {
  frame_count_ = std::max(frame_count, 0);
  has_stored_frames_ = stored_frames.has_value();
  stored_frames_ = has_stored_frames_ ? std::move(*stored_frames) : std::vector<int32_t>{};
  frames_ = std::move(frames);
  // Arrays without a table entry could not be reached by frame number. A table longer than the
  // arrays is kept, which is why FrameSlot searches the shorter length.
  if (has_stored_frames_ && frames_.size() > stored_frames_.size())
    frames_.resize(stored_frames_.size());
}

int32_t CVertexAnimationTrack::FrameSlot(int32_t frame) const {
  // Needs a frame count of at least 1, since std::clamp is undefined when the upper bound is below
  // the lower; both callers test it first.
  frame = std::clamp(frame, 0, frame_count_ - 1);
  if (!has_stored_frames_) return frame < static_cast<int32_t>(frames_.size()) ? frame : -1;
  const size_t stored = std::min(stored_frames_.size(), frames_.size());
  for (size_t i = 0; i < stored; ++i)
    if (stored_frames_[i] == frame) return static_cast<int32_t>(i);
  return -1;
}

std::span<const float> CVertexAnimationTrack::MeshPositions() const {
  const CMeshObject* mesh = mesh_.Get();
  if (!mesh || !mesh->GetRestVertices()) return {};
  return {reinterpret_cast<const float*>(mesh->GetRestVertices()),
          static_cast<size_t>(mesh->GetVertexCount()) * 3};
}

void CVertexAnimationTrack::GetVertexPosition(int32_t frame, int32_t vertex, float out[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  if (vertex < 0) return;
  const size_t at = static_cast<size_t>(vertex) * 3;
  if (!frames_.empty() && frame_count_ > 0 && vertex < vertex_count_) {
    const int32_t slot = FrameSlot(frame);
    // Leaves the zeros: an unstored frame does not fall back to the mesh, while an array too short
    // for the vertex does.
    if (slot < 0) return;
    const std::vector<float>& positions = frames_[slot];
    if (at + 3 <= positions.size()) {
      std::copy_n(positions.begin() + at, 3, out);
      return;
    }
  }
  const std::span<const float> mesh = MeshPositions();
  if (at + 3 <= mesh.size()) std::copy_n(mesh.begin() + at, 3, out);
}

// The span views the track's or the mesh's storage and must not outlive it.
std::span<const float> CVertexAnimationTrack::GetFramePositions(int32_t frame) const {
  if (frames_.empty() || frame_count_ <= 0) return MeshPositions();
  const int32_t slot = FrameSlot(frame);
  if (slot < 0) return {};
  if (frames_[slot].empty()) return MeshPositions();
  return frames_[slot];
}

}  // namespace plenar
