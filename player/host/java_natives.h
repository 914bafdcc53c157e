// The natives of the embedded Java classes. Each is thin glue (convert the arguments,
// resolve the player and handles, raise the error) over an operation here that takes and
// returns plain values, so the operations are tested without a virtual machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"

namespace plenar {

// --- Operations -----------------------------------------------------------------------------

// KorvUtil.isLoaded: true for any non-zero player handle; the player is not looked up.
bool JavaIsLoaded(int32_t player);

// IEKorvexMain.startFinished: the magic the start passed on marks the player's Java side
// as started; any other magic does nothing.
JavaResult<bool> JavaStartFinished(int32_t player, int32_t magic);

// IEKorvexClassLoader.getClass: a copy of the bytes of the player's class of that "/"
// name (an embedded row first, then the object file's), under the player's lock; null
// when there is none or it has no bytes. A missing name is IllegalArgument.
JavaResult<std::optional<std::vector<uint8_t>>> JavaGetClassBytes(
    int32_t player, const std::optional<std::string>& name);

// KorvUtil.stopBlitting / resumeBlitting: raise and lower the player's blit hold (never
// below 0). The lock is not kept across the pair: the engine thread waits on the count.
JavaResult<bool> JavaStopBlitting(int32_t player);
JavaResult<bool> JavaResumeBlitting(int32_t player);

// KorvUtil.sendMessageImpl: the text goes to the host as the player's message to it. A
// missing text is IllegalArgument.
JavaResult<bool> JavaSendMessage(int32_t player, const std::optional<std::string>& text);

// --- Functions no class binds -----------------------------------------------------------------
// Plenar offers these beside the natives, but no class of the library declares them, so the
// virtual machine never binds them; each checks its player first (IllegalState).

// The engine's quality (anti-aliasing) mode and its idle delay in milliseconds; the
// setters work under the player's lock (the delay is kept at 250 or more).
JavaResult<int32_t> JavaGetAntiAliasing(int32_t player);
JavaResult<bool> JavaSetAntiAliasing(int32_t player, int32_t mode);
JavaResult<double> JavaGetAntiAliasingDelay(int32_t player);
JavaResult<bool> JavaSetAntiAliasingDelay(int32_t player, double delay);
// "5.3.0.228".
JavaResult<std::string> JavaGetVersion(int32_t player);
// The player's frame counter.
JavaResult<int32_t> JavaGetFrame(int32_t player);
// Opens another object file in the player; a missing URL is IllegalArgument.
JavaResult<bool> JavaLoadKorvex(int32_t player, const std::optional<std::string>& url);

// The classes of the library whose natives the player's class loader binds.
bool IsLibraryNativeClass(const std::string& name);

// IEKorvexClassLoader.bindNatives: registers the natives of a library class defined by
// this player's class loader (the first one that binds for the player). Other classes,
// loaders and a null class are IllegalArgument.
JavaResult<bool> JavaBindLibraryNatives(platform::java::JEnv* env, int32_t player,
                                        platform::java::JClass type);

// The handle a native of a library class may act on: the given one when the calling class
// is one that player's natives were registered on, else 0, which names no player (the
// native then fails as for an unknown one). So a page reaches only its own player, whatever
// number it passes.
int32_t JavaCallerPlayer(platform::java::JEnv* env, platform::java::JClass caller, int32_t player);

// --- Binding ----------------------------------------------------------------------------------

// The natives of a class ("/" name), empty for a class that has none.
std::span<const platform::java::NativeMethod> JavaNativesOf(const std::string& class_name);

// Registers the natives of a class by its name; false for a class without natives or
// when registration fails.
bool BindJavaNatives(platform::java::JEnv* env, platform::java::JClass type);

// Raises the error as a Java exception with a null message (nothing for kNone).
void RaiseJavaError(platform::java::JEnv* env, JavaError error);

}  // namespace plenar
