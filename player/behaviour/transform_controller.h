// The controller of rotations, translations and scales over time: three tracks, one per
// axis channel, whose progress each frame becomes a delta matrix. Actions keep one as a
// prototype; transform objects own two (rotation and translation) that script calls
// drive.
#pragma once

#include <cstdint>
#include <memory>

#include "player/behaviour/motion_controller.h"
#include "player/behaviour/motion_track.h"

namespace plenar {

class CTransformController : public CMotionController {
 public:
  // Kind 2 (rotation), a linear track on each channel, axes X, Y, Z.
  explicit CTransformController(CEventManager* engine = nullptr);
  ~CTransformController() override;

  // Accepts 2 (rotation), 3 (translation) and 11 (scale) only.
  void SetKind(uint8_t kind);
  // Stores the order; orders 0-8 set the axes of the three channels.
  void SetRotationOrder(uint8_t order);
  uint8_t GetRotationOrder() const { return rotation_order_; }
  int16_t GetAxis(int channel) const { return channel >= 0 && channel < 3 ? axes_[channel] : -1; }
  // The track of channel 0-2; null for another channel.
  CMotionTrack* GetChannel(int channel) const;
  // Puts the track in the channel's slot (dropping the old one) with the controller's
  // looping, repeats and ping-pong; the controller's duration becomes the longest track's.
  void SetChannelTrack(std::unique_ptr<CMotionTrack> track, int channel);

  // CMotionController
  std::unique_ptr<CMotionController> Clone() const override;

  // CMotion
  void Apply() override;
  void ResetTime(bool keep) override;
  void Reset() override;
  bool Update(float now) override;
  void SetTime(float t) override;
  void SetLooping(uint8_t looping) override;
  void SetRepeatCount(int32_t count) override;
  void SetPingPong(uint8_t ping_pong) override;
  float GetDuration() override;
  void SetDuration(float duration) override;
  void ScaleDuration(float duration) override;

 protected:
  bool ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) override;

 private:
  int16_t axes_[3] = {0, 1, 2};
  uint8_t rotation_order_ = 0;
  float previous_scale_[3] = {1.0f, 1.0f, 1.0f};
  std::unique_ptr<CMotionTrack> tracks_[3];
  // Tracks that had finished before this update: they add nothing more.
  bool track_ended_[3] = {};
};

}  // namespace plenar
