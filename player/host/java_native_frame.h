// What the natives' operations and glue share: results, the player's frame under its lock,
// raising a result's error, and the table entries that bind the glue.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/java/java_vm.h"
#include "player/engine/engine.h"
#include "player/host/java_handles.h"
#include "player/host/java_viewer.h"

namespace plenar::java_native {

template <typename T>
JavaResult<T> Ok(T value) {
  return {std::move(value)};
}

template <typename T>
JavaResult<T> Fail(JavaError error) {
  return JavaResult<T>::Fail(error);
}

// Runs f (scope, engine) under the player's lock; IllegalState for an unknown player.
template <typename T, typename F>
JavaResult<T> WithPlayer(int32_t player, F&& f) {
  CPlayerScope scope(player);
  CEngine* engine = scope.player() ? scope.player()->GetEngine() : nullptr;
  if (!engine) return Fail<T>(JavaError::kIllegalState);
  return f(scope, *engine);
}

// The value of a result; its failure is raised as a Java exception.
template <typename T>
T Finish(platform::java::JEnv* env, const JavaResult<T>& result) {
  if (!result.ok()) {
    if (const char* name = JavaErrorClass(result.error)) platform::java::Throw(env, name);
  }
  return result.value;
}

// A required reference argument is missing: IllegalArgument, or IllegalState for a player
// that is not live, which the frame checks first.
inline void RaiseMissing(platform::java::JEnv* env, int32_t player) {
  const bool live = CPlayerScope(player, /*take_lock=*/false).player() != nullptr;
  platform::java::Throw(
      env, JavaErrorClass(live ? JavaError::kIllegalArgument : JavaError::kIllegalState));
}

// A string argument as text (null stays null); refused when over the limit, with the
// exception pending.
inline std::optional<std::string> ReadText(platform::java::JEnv* env,
                                           platform::java::JString string, bool* refused) {
  std::optional<std::string> text = platform::java::GetString(env, string);
  *refused = platform::java::ExceptionPending(env);
  return text;
}

// An int array argument, read only as far as the operation asks.
inline JavaInts JavaIntsOf(platform::java::JEnv* env, platform::java::JArray array) {
  return JavaInts(platform::java::ArrayLength(env, array),
                  [env, array](size_t offset, size_t count, int32_t* out) {
                    return platform::java::GetIntRegion(env, array, offset, count, out);
                  });
}

// A glue function as a binding table's entry.
template <typename F>
void* Fn(F* f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace plenar::java_native
