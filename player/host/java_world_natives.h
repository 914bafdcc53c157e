// The particle-system natives of KorvUtil and the tooltip natives of NodeUtil. Each
// operation takes the player handle and the handles Java holds, works under the player's
// lock and returns a value or the error the glue raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"

namespace plenar {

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
