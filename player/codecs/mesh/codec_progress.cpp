/*
 * Turns the count of finished stages into a progress value and passes stage reports on to the
 * observer.
 */
#include "player/codecs/mesh/codec_progress.h"

namespace plenar::qc {

int CCodecProgress::GetStageValue(float* value) const {
  if (stage_values_.empty()) {
    *value = 0.0f;
    return 4;
  }
  if (counter_ < stage_values_.size()) {
    *value = stage_values_[counter_];
    return 0;
  }
  *value = 100.0f;
  return 4;
}

void MeshCodecStages::Report(const char* name) {
  current_ = name;
  if (observer_ != nullptr) {
    // Stepped first, so that Notify already sees the new counter.
    observer_->Step();
    observer_->Notify();
  }
}

}  // namespace plenar::qc
