// The natives of SpriteUtil (sprites and the cursor) and Device (mouse devices). Each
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

// The engine's sprite (image set) of exactly that name; 0 for none.
JavaResult<int32_t> JavaGetSpriteReference(int32_t player, const std::optional<std::string>& name);
// The sprite becomes the mouse pointer; 0 gives the standard pointer back.
JavaResult<bool> JavaSetCursor(int32_t player, int32_t sprite);

// A new mouse device in the engine's list, and its removal from there.
JavaResult<int32_t> JavaGetMouseDeviceReference(int32_t player);
JavaResult<int32_t> JavaDelMouseDeviceReference(int32_t player, int32_t device);

struct JavaMouseData {
  int32_t x = 0, y = 0;
  int16_t status = 0;
};
JavaResult<JavaMouseData> JavaGetMouseData(int32_t player, int32_t device);

std::span<const platform::java::NativeMethod> JavaNativesOfSpriteUtil();
std::span<const platform::java::NativeMethod> JavaNativesOfDevice();

}  // namespace plenar
