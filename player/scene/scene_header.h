// The scene header object ("AHEA"): what the authoring tool says about the scene as a
// whole: its version, the camera to start with and where to put it, and a few values
// kept for the file. Its payload is a list of sub-chunks, until "END ":
//
//   "AHE1"  (ignored payload)             the camera-compatibility flag becomes 0
//   "AHE2"  u16, u16                      the two 16-bit values
//   "AHSB"  i32, i32, 16 x f32            authoring version, start camera id, start
//                                         camera matrix (row by row, as CMatrix4x4)
//   "AHMS"  f32 (raw bits)                the scale
//   other tags are skipped.
//
// The class lives with the scene types because it carries a CMatrix4x4; the engine reads
// it when the header has loaded.
#pragma once

#include <cstdint>

#include "player/format/chunk_object.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

inline constexpr uint32_t kTagSceneHeader = MakeTag("AHEA");

class CSceneHeader : public CChunkObject {
 public:
  static constexpr int kPriority = 9900;
  // The start camera id of a header without "AHSB": none, so no camera is moved.
  static constexpr int32_t kNoStartCamera = -1;

  CSceneHeader();

  // Reads the sub-chunks; true when the stream's status is ok afterwards.
  bool Read(CChunkStream& stream) override;

  int32_t GetAuthoringVersion() const { return authoring_version_; }
  int32_t GetStartCameraId() const { return start_camera_id_; }
  const CMatrix4x4& GetStartCameraMatrix() const { return start_camera_matrix_; }
  uint8_t GetCameraCompatibility() const { return camera_compatibility_; }
  uint16_t GetValue(int i) const { return i == 0 ? value1_ : value2_; }
  float GetScale() const { return scale_; }

 private:
  int32_t authoring_version_ = 0;
  int32_t start_camera_id_ = kNoStartCamera;
  CMatrix4x4 start_camera_matrix_;
  uint8_t camera_compatibility_ = 1;
  uint16_t value1_ = 1;
  uint16_t value2_ = 1;
  float scale_ = 0.0254f;
};

}  // namespace plenar
