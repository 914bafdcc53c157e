// Progress of one codec call: the name of the stage that finished last and an optional
// observer that is stepped and notified after each stage. The state belongs to the call
// (the caller passes it in), so meshes can be coded on several threads at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace plenar::qc {

// An observer of codec stages with a table of progress values, one per stage.
class CCodecProgress {
 public:
  explicit CCodecProgress(std::vector<float> stage_values = {})
      : stage_values_(std::move(stage_values)) {}
  virtual ~CCodecProgress() = default;

  // Called after each stage, once the counter has been stepped. Returns 0.
  virtual int Notify() { return 0; }

  // Counts one finished stage. Returns 0.
  int Step() {
    ++counter_;
    return 0;
  }

  // The table entry at the counter with status 0 while the counter is inside the table;
  // 100 with status 4 once it has passed the table; 0 with status 4 without a table.
  int GetStageValue(float* value) const;

  uint32_t counter() const { return counter_; }

 private:
  std::vector<float> stage_values_;
  uint32_t counter_ = 0;
};

// The stage state of one codec call.
class MeshCodecStages {
 public:
  explicit MeshCodecStages(CCodecProgress* observer = nullptr) : observer_(observer) {}

  // Records the name (a string literal of the codec) as the current stage and, with an
  // observer, steps and notifies it.
  void Report(const char* name);

  // The last reported stage, "" before the first.
  const char* current() const { return current_; }

 private:
  CCodecProgress* observer_;
  const char* current_ = "";
};

// Reports a finished stage to stages; does nothing when stages is null.
inline void ReportMeshCodecStage(MeshCodecStages* stages, const char* name) {
  if (stages != nullptr) stages->Report(name);
}

}  // namespace plenar::qc
