// The prototype controllers of the motion action types, and the conversions of older
// files' controller settings.
#pragma once

#include <cstdint>
#include <memory>

namespace plenar {

class CEventManager;
class CMotionController;

// The prototype of the action type: rotation (41), translation (43) and scale (53)
// transform controllers, look-at (42), animation play (44) and jump (47), vertex animation
// play (50) and jump (51), arcball (45, 62, 63), speech script (60) and navigation (64);
// null for the other types.
std::unique_ptr<CMotionController> MakeMotionPrototype(int32_t type_id, CEventManager* engine);

// Older files' settings: rotations and translations of headers built before 4000 scale
// the amounts of untimed linear tracks of looping controllers and pad their channels to
// the longest; scales of format versions before 941 stored the factor, not its change.
void ConvertLegacyMotion(int32_t type_id, CMotionController* controller, int32_t build_number,
                         int32_t file_version);

}  // namespace plenar
