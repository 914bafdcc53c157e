/*
 * Turns a numeric action type into a motion controller and, separately, adjusts controller
 * settings that older files store in another form. Creation picks the class and, where one class
 * serves several types, also sets its kind. Conversion works in place on the tracks of a transform
 * controller's three channels and leaves other controllers alone. It changes amounts and holds
 * relative to their present values, so it must run once per controller, after the tracks are in
 * place.
 */
#include "player/behaviour/motion_factory.h"

#include <algorithm>

#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/look_at_controller.h"
#include "player/behaviour/transform_controller.h"

namespace plenar {

std::unique_ptr<CMotionController> MakeMotionPrototype(int32_t type_id, CEventManager* engine) {
  switch (type_id) {
    case 41:
    case 43:
    case 53: {
      auto controller = std::make_unique<CTransformController>(engine);
      controller->SetKind(type_id == 41 ? kKindRotation
                                        : type_id == 43 ? kKindTranslation : kKindScale);
      return controller;
    }
    case 42:
      return std::make_unique<CLookAtController>(engine);
    case 44:
      return std::make_unique<CAnimationPlayController>(engine);
    case 47:
      return std::make_unique<CAnimationJumpController>(engine);
    case 50:
    case 51: {
      auto controller = std::make_unique<CVertexAnimationController>(engine);
      controller->SetKind(type_id == 50 ? kKindVertexAnimationPlay : kKindVertexAnimationJump);
      return controller;
    }
    case 60:
      return std::make_unique<CSpeechScriptController>(engine);
    case 45:
    case 62:
    case 63:
      return std::make_unique<CMouseArcballController>(engine);
    case 64:
      return std::make_unique<CNavigationController>(engine);
    default:
      return nullptr;
  }
}

void ConvertLegacyMotion(int32_t type_id, CMotionController* controller, int32_t build_number,
                         int32_t file_version) {
  auto* transform = dynamic_cast<CTransformController*>(controller);
  if (!transform) return;
  if ((type_id == 41 || type_id == 43) && build_number < 4000) {
    // The longest duration is found before a hold is added, because SetHoldTime itself lengthens
    // the duration being compared.
    float longest = 0.0f;
    for (int i = 0; i < 3; ++i)
      if (CMotionTrack* track = transform->GetChannel(i))
        longest = std::max(longest, track->GetDuration());
    for (int i = 0; i < 3; ++i) {
      CMotionTrack* track = transform->GetChannel(i);
      if (!track) continue;
      auto* linear = dynamic_cast<CTrack7452*>(track);
      if (transform->IsLooping() && linear && linear->GetDuration() == 0.0f)
        linear->SetAmount(linear->GetAmount() * 0.03003003f);
      // With channels of 200 and 500, the first gets a hold of 300, which brings its duration to
      // 500.
      if (track->GetDuration() < longest) track->SetHoldTime(longest - track->GetDuration());
    }
  } else if (type_id == 53 && file_version < 941) {
    // A stored factor of 1.5 becomes 0.5, and a factor of 1 becomes 0, which the track's Apply
    // skips.
    for (int i = 0; i < 3; ++i)
      if (auto* linear = dynamic_cast<CTrack7452*>(transform->GetChannel(i)))
        linear->SetAmount(linear->GetAmount() - 1.0f);
  }
}

}  // namespace plenar
