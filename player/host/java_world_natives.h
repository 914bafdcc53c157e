// The world and particle-system natives of KorvUtil and the tooltip natives of NodeUtil. Each
// operation takes the player handle and the handles Java holds, works under the player's
// lock and returns a value or the error the glue raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

// --- Worlds -----------------------------------------------------------------------------------

// A new world of the world loader ("World%d" unless named), asked to load the file: hung
// under the attach object's name when one is given (0 for none) and placed by the matrix
// when given. The third text names the event fired once the world has loaded. The world
// exists, and its handle is returned, even when the loader refuses the request.
JavaResult<int32_t> JavaLoadWorld(int32_t player, const std::optional<std::string>& file,
                                  const std::optional<std::string>& world_name,
                                  const std::optional<std::string>& third, int32_t attach_object,
                                  const std::optional<CMatrix4x4>& placement);
// The first world of that name; 0 for none.
JavaResult<int32_t> JavaGetWorldReference(int32_t player, const std::optional<std::string>& name);
JavaResult<bool> JavaUnloadWorld(int32_t player, int32_t world);
// Shows the newest hidden load (hides the newest shown one).
JavaResult<bool> JavaSetWorldVisible(int32_t player, int32_t world, bool visible);
// False for a world without a finished load.
JavaResult<bool> JavaIsWorldVisible(int32_t player, int32_t world);

// The name lists a world's name translations read (the first load's lists).
enum class JavaWorldNames : int {
  kTexture = 0,
  kMaterial = 1,
  kSceneGraph = 2,
  kSound = 3,
  kExpression = 4,
  kTooltip = 5,
  kEvent = 6,
  kAction = 7,
  kWorld = 8,
};

// The scene's name of the item the world's file called name; null when the world has no
// finished load or the name is not in the list.
JavaResult<std::optional<std::string>> JavaGetWorldItemName(
    int32_t player, int32_t world, JavaWorldNames list, const std::optional<std::string>& name);

// --- Particle systems -------------------------------------------------------------------------

// A scene object of that name whose node is a particle system; else 0.
JavaResult<int32_t> JavaGetParticleSystemReference(int32_t player,
                                                   const std::optional<std::string>& name);
// The system handle must name a particle system (IllegalArgument otherwise).
JavaResult<bool> JavaSetParticleSystemActive(int32_t player, int32_t system, bool active);
JavaResult<bool> JavaIsParticleSystemActive(int32_t player, int32_t system);
JavaResult<bool> JavaSetParticleSystemTexture(int32_t player, int32_t system, int32_t texture);
// The scene's first texture of the system's texture name; 0 for none.
JavaResult<int32_t> JavaGetParticleSystemTexture(int32_t player, int32_t system);
JavaResult<bool> JavaKillParticleSystem(int32_t player, int32_t system);

// --- Tooltips ---------------------------------------------------------------------------------

struct JavaPoint {
  float x = 0.0f, y = 0.0f;
};

JavaResult<int32_t> JavaGetTooltip(int32_t player, const std::optional<std::string>& name);
JavaResult<JavaPoint> JavaGetTooltipFixedPosition(int32_t player, int32_t tooltip);
JavaResult<bool> JavaSetTooltipFixedPosition(int32_t player, int32_t tooltip,
                                             const JavaPoint& position);
// The targets in order: the first, and the one after an object (0 when it is the last, is
// no target, or has ended).
JavaResult<int32_t> JavaGetTooltipFirstTarget(int32_t player, int32_t tooltip);
JavaResult<int32_t> JavaGetTooltipNextTarget(int32_t player, int32_t tooltip, int32_t object);
JavaResult<bool> JavaAddTooltipTarget(int32_t player, int32_t tooltip, int32_t object);
JavaResult<bool> JavaRemoveTooltipTarget(int32_t player, int32_t tooltip, int32_t object);
JavaResult<bool> JavaIsTrackCursor(int32_t player, int32_t tooltip);
JavaResult<bool> JavaSetTrackCursor(int32_t player, int32_t tooltip, bool on);
JavaResult<int32_t> JavaGetTooltipTexture(int32_t player, int32_t tooltip);
JavaResult<bool> JavaIsTooltipActive(int32_t player, int32_t tooltip);
JavaResult<bool> JavaSetTooltipActive(int32_t player, int32_t tooltip, bool active);

// --- Binding ----------------------------------------------------------------------------------

std::span<const platform::java::NativeMethod> JavaWorldNativesOfKorvUtil();
std::span<const platform::java::NativeMethod> JavaWorldNativesOfNodeUtil();

}  // namespace plenar
