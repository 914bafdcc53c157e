// Motion controllers: what a motion action starts on the objects it names. The action
// record keeps one controller as its prototype and owns it; the controller carries the
// id of the action that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace plenar {

class CPropertyList;
class CRunningSequence;

class CMotionController {
 public:
  CMotionController() = default;
  virtual ~CMotionController() = default;
  CMotionController(const CMotionController&) = delete;
  CMotionController& operator=(const CMotionController&) = delete;

  // The controller kind (0 for the base, which an action never starts).
  virtual uint8_t GetKind() const { return 0; }
  // A new controller of the same class with the same settings; null when the class cannot
  // be copied (the base).
  virtual std::unique_ptr<CMotionController> Clone() const { return nullptr; }
  // Starts and stops the controller's motion part.
  virtual void Start() {}
  virtual void Stop() {}

  int32_t GetActionId() const { return action_id_; }
  void SetActionId(int32_t id) { action_id_ = id; }

  // The running sequence whose waiting step waits for this controller; null for none.
  void SetSequenceStep(CRunningSequence* step) { sequence_step_ = step; }
  CRunningSequence* GetSequenceStep() const { return sequence_step_; }
  // Takes one use on the sequence step, when there is one.
  void AddStepUse() {}
  // Gives back the uses held on the sequence step.
  void ReleaseUses() {}

  // The name the controller's settings carry: for a look-at controller, the node it
  // looks at. Null for none.
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  void SetName(const char* name) {
    if (name) {
      name_ = name;
    } else {
      name_.reset();
    }
  }
  // The stored reference object (a look-at controller's target); not owned.
  void SetReferenceNode(CPropertyList* node) { reference_node_ = node; }
  CPropertyList* GetReferenceNode() const { return reference_node_; }

 private:
  int32_t action_id_ = -1;
  CRunningSequence* sequence_step_ = nullptr;
  CPropertyList* reference_node_ = nullptr;
  std::optional<std::string> name_;
};

}  // namespace plenar
