// Motion controllers: what a motion action starts on the objects it names. The action
// record keeps one controller as its prototype and owns it; the controller carries the
// id of the action that made it.
#pragma once

#include <cstdint>

namespace plenar {

class CMotionController {
 public:
  CMotionController() = default;
  virtual ~CMotionController() = default;
  CMotionController(const CMotionController&) = delete;
  CMotionController& operator=(const CMotionController&) = delete;

  int32_t GetActionId() const { return action_id_; }
  void SetActionId(int32_t id) { action_id_ = id; }

 private:
  int32_t action_id_ = -1;
};

}  // namespace plenar
