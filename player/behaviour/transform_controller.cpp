/*
 * Turns the progress of three channel tracks into one delta matrix per update, as a rotation, a
 * translation or a scale. Update advances the tracks first and the base controller second; the
 * track_ended_ flags that Apply reads hold only for the length of that base update. Looping,
 * repeats and ping-pong go to the tracks as well as to the base class, so the two stay in step.
 * The stored duration_ is refreshed by the calls here that set durations or replace a track, not
 * when a track is changed directly.
 */
#include "player/behaviour/transform_controller.h"

#include <algorithm>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"

namespace plenar {
namespace {

// The row is the order, the column the channel and the value the axis. Rows 6 to 8 use one axis
// twice: in row 7 channels 0 and 2 both turn about Y.
constexpr int16_t kRotationOrders[9][3] = {
    {0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
    {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2},
};

}  // namespace

CTransformController::CTransformController(CEventManager* engine) : CMotionController(engine) {
  kind_ = kKindRotation;
  for (auto& track : tracks_) track = std::make_unique<CTrack7452>(engine);
  for (int i = 0; i < 3; ++i) tracks_[i]->SetChannel(i);
}

CTransformController::~CTransformController() = default;

void CTransformController::SetKind(uint8_t kind) {
  if (kind == kKindRotation || kind == kKindTranslation || kind == kKindScale) kind_ = kind;
}

void CTransformController::SetRotationOrder(uint8_t order) {
  rotation_order_ = order;
  // A larger order is still reported by GetRotationOrder, while the axes stay as the last order up
  // to 8 left them.
  if (order > 8) return;
  std::copy(std::begin(kRotationOrders[order]), std::end(kRotationOrders[order]), axes_);
}

CMotionTrack* CTransformController::GetChannel(int channel) const {
  return channel >= 0 && channel < 3 ? tracks_[channel].get() : nullptr;
}

void CTransformController::SetChannelTrack(std::unique_ptr<CMotionTrack> track, int channel) {
  if (channel < 0 || channel > 2) return;
  // Null is accepted and empties the slot; Apply then yields the identity whatever the other two
  // tracks do.
  if (track) {
    track->SetLooping(looping_);
    track->SetRepeatCount(repeat_count_);
    track->SetPingPong(ping_pong_);
  }
  tracks_[channel] = std::move(track);
  duration_ = GetDuration();
}

std::unique_ptr<CMotionController> CTransformController::Clone() const {
  auto clone = std::make_unique<CTransformController>(engine_);
  CopyTo(*clone);
  clone->rotation_order_ = rotation_order_;
  std::copy(std::begin(axes_), std::end(axes_), clone->axes_);
  for (int i = 0; i < 3; ++i) {
    // A new controller starts with linear tracks; without this, one would stand in for a slot that
    // is empty in the source.
    clone->tracks_[i].reset();
    if (tracks_[i]) clone->SetChannelTrack(tracks_[i]->Clone(), i);
  }
  return clone;
}

void CTransformController::Apply() {
  CMatrix4x4 m;
  m.SetIdentity();
  if (!tracks_[0] || !tracks_[1] || !tracks_[2]) {
    SetDelta(m);
    return;
  }
  moved_ = true;
  // A track that ended keeps its value; its last change is not repeated.
  const auto delta = [this](int i) { return track_ended_[i] ? 0.0f : tracks_[i]->GetDelta(); };
  if (kind_ == kKindRotation) {
    // Channel order matters here, since rotations about different axes do not commute.
    for (int i = 0; i < 3; ++i) {
      CMatrix4x4 r;
      r.SetIdentity();
      r.SetAxisRotation(delta(i), axes_[i]);
      m.MultiplyBy(r);
    }
  } else if (kind_ == kKindTranslation) {
    m.SetTranslation(delta(0), delta(1), delta(2));
  } else if (kind_ == kKindScale) {
    for (int i = 0; i < 3; ++i) {
      // The track value is an offset from 1, and dividing by the previous scale makes the factor
      // relative: values 0.25 and then 0.6 give 1.25 and 1.6 / 1.25 = 1.28, together 1.6.
      const float s = std::max(tracks_[i]->GetValue() + 1.0f, 0.0f);
      // An axis collapsed to 0 has no relative factor; it stays as it is.
      m.m[5 * i] = previous_scale_[i] != 0.0f ? s / previous_scale_[i] : 1.0f;
      previous_scale_[i] = s;
    }
  }
  SetDelta(m);
}

void CTransformController::ResetTime(bool keep) {
  if (!keep) std::fill(std::begin(previous_scale_), std::end(previous_scale_), 1.0f);
  for (auto& track : tracks_)
    if (track) track->ResetTime(keep);
  CMotionController::ResetTime(keep);
}

void CTransformController::Reset() {
  std::fill(std::begin(previous_scale_), std::end(previous_scale_), 1.0f);
  for (auto& track : tracks_) {
    if (!track) continue;
    track->Reset();
    track->Start();
  }
  CMotionController::Reset();
}

bool CTransformController::Update(float now) {
  for (int i = 0; i < 3; ++i) {
    // Read before the track advances, so the update that reaches the end still counts. For a 100
    // ms track updated at 90, 120 and 150, the step to 120 adds the last tenth and the step to 150
    // adds nothing.
    track_ended_[i] = tracks_[i] && tracks_[i]->IsDone();
    if (tracks_[i]) tracks_[i]->Update(now);
  }
  const bool running = CMotionController::Update(now);
  std::fill(std::begin(track_ended_), std::end(track_ended_), false);
  return running;
}

void CTransformController::SetTime(float t) {
  // Also puts the previous scales back to 1, so the next factor does not depend on the scale
  // reached before the jump.
  ResetTime(false);
  for (auto& track : tracks_)
    if (track) track->SetTime(t);
  CMotionController::SetTime(t);
}

void CTransformController::SetLooping(uint8_t looping) {
  for (auto& track : tracks_)
    if (track) track->SetLooping(looping);
  CMotionController::SetLooping(looping);
}

void CTransformController::SetRepeatCount(int32_t count) {
  for (auto& track : tracks_)
    if (track) track->SetRepeatCount(count);
  CMotionController::SetRepeatCount(count);
}

void CTransformController::SetPingPong(uint8_t ping_pong) {
  for (auto& track : tracks_)
    if (track) track->SetPingPong(ping_pong);
  CMotionController::SetPingPong(ping_pong);
}

float CTransformController::GetDuration() {
  float longest = 0.0f;
  for (auto& track : tracks_)
    if (track) longest = std::max(longest, track->GetDuration());
  return longest;
}

void CTransformController::SetDuration(float duration) {
  for (auto& track : tracks_)
    if (track) track->SetDuration(duration);
  duration_ = GetDuration();
}

void CTransformController::ScaleDuration(float duration) {
  if (duration < 0.0f) return;
  // Tracks keep their share of the stored duration: with 2000 stored, scaling to 1000 takes a 1000
  // ms track to 500. A stored duration of 0 leaves the tracks alone, which avoids dividing by it.
  const float own = duration_;
  for (auto& track : tracks_) {
    if (!track) continue;
    const float d = track->GetDuration();
    if (d > 0.0f && own > 0.0f) track->ScaleDuration(duration * d / own);
  }
  duration_ = duration;
}

bool CTransformController::ReadSettingsChunk(CChunkStream& chunk, uint32_t tag) {
  if (tag == MakeTag("7443")) {
    uint8_t order = 0;
    chunk.ReadByte(&order);
    SetRotationOrder(order);
    return true;
  }
  if (CMotionTrack::IsTrackTag(tag)) {
    std::unique_ptr<CMotionTrack> track = CMotionTrack::ReadTrack(engine_, tag, chunk);
    if (!track) return false;
    // Fetched before the call below, because its arguments may be evaluated in either order and
    // the move could empty the pointer first.
    const int32_t channel = track->GetChannel();
    if (channel >= 0 && channel <= 2) SetChannelTrack(std::move(track), channel);
    return true;
  }
  return CMotionController::ReadSettingsChunk(chunk, tag);
}

}  // namespace plenar
