// The per-vertex animation of a mesh object: for every frame (or every stored frame) the
// position of each vertex. A vertex codec builds the track on the loader thread and
// attaches it to the mesh object of its name; the mesh object and the controllers playing
// the track share it, so that a track replaced while a controller plays it stays alive
// until the controller lets go.
//
// Readers hold the track's lock while they read positions; the decoder holds it while it
// fills the track.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/format/critical_section.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/property_object.h"

namespace plenar {

class CCodecEntry;

class CVertexAnimationTrack {
 public:
  // Enabled, no frames, identity matrix.
  CVertexAnimationTrack();
  virtual ~CVertexAnimationTrack() = default;
  CVertexAnimationTrack(const CVertexAnimationTrack&) = delete;
  CVertexAnimationTrack& operator=(const CVertexAnimationTrack&) = delete;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // A copy; null clears it.
  void SetName(const char* name);

  // The mesh object the track is attached to; not owned (the mesh object owns a share of
  // the track), held by handle: null once it has been deleted. Read and set under the
  // track's lock once the track is shared.
  CMeshObject* GetMesh() const { return mesh_.Get(); }
  void SetMesh(CMeshObject* mesh) { mesh_.Set(mesh); }
  // The number of positions per frame that readers may ask for.
  int32_t GetVertexCount() const { return vertex_count_; }
  void SetVertexCount(int32_t count) { vertex_count_ = count; }
  // The number of frames of the animation.
  int32_t GetFrameCount() const { return frame_count_; }

  // Takes the frame arrays (x, y, z per vertex; an empty array stands for a frame without
  // positions) and the frame count: one array per frame, or with a stored-frame table one
  // per listed frame, in table order (arrays past the table are dropped).
  void SetFrames(int32_t frame_count, std::optional<std::vector<int32_t>> stored_frames,
                 std::vector<std::vector<float>> frames);
  // The stored-frame table, empty without one.
  const std::vector<int32_t>& GetStoredFrames() const { return stored_frames_; }
  bool HasStoredFrames() const { return has_stored_frames_; }
  int32_t GetStoredFrameCount() const { return static_cast<int32_t>(frames_.size()); }

  bool IsEnabled() const { return enabled_ != 0; }
  void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
  CCodecEntry* GetCodec() const { return codec_; }
  void SetCodec(CCodecEntry* codec) { codec_ = codec; }
  const CMatrix4x4& GetMatrix() const { return matrix_; }

  void Lock() { lock_.Enter(); }
  void Unlock() { lock_.Leave(); }
  // Enters the lock; true.
  bool AcquireLock() {
    lock_.Enter();
    return true;
  }

  // The vertex's position at the frame (clamped to 0 .. frame count - 1). With a stored-
  // frame table a frame not listed gives (0, 0, 0). Without frames, or for a vertex not
  // below the vertex count or past what the frame array holds, the mesh's own position of
  // the vertex (0, 0, 0 without a mesh or past its vertices).
  void GetVertexPosition(int32_t frame, int32_t vertex, float out[3]) const;
  // The frame's positions (x, y, z per vertex; the frame clamped as above): without frame
  // arrays, or for a frame whose array is empty, the mesh's own vertices; empty for a frame
  // not in the stored-frame table or without a mesh.
  std::span<const float> GetFramePositions(int32_t frame) const;

 private:
  // The index of the frame array for the clamped frame; -1 for a frame not stored.
  int32_t FrameSlot(int32_t frame) const;
  std::span<const float> MeshPositions() const;

  std::optional<std::string> name_;
  CHeldObject<CMeshObject> mesh_;
  int32_t vertex_count_ = 0;
  std::vector<std::vector<float>> frames_;
  int32_t frame_count_ = 0;
  CMatrix4x4 matrix_;
  uint8_t enabled_ = 1;
  mutable CCriticalSection lock_;
  std::vector<int32_t> stored_frames_;
  bool has_stored_frames_ = false;
  CCodecEntry* codec_ = nullptr;
  uint8_t flag_ = 0;
};

}  // namespace plenar
