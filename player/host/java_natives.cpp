/*
 * Connects Java native methods to the player: the virtual machine calls a glue function, which
 * converts its arguments and calls an operation that returns a value or an error, and Finish turns
 * an error into a pending Java exception. Operations resolve the player handle through a
 * CPlayerScope, some under the player's lock and some without it. Binding runs the other way:
 * Classes gathers the method tables by class name, and JavaNativesOf hands them to the virtual
 * machine's registration. JavaBindLibraryNatives also records the class with the player, and
 * JavaCallerPlayer later consults that record, so a library class must be bound through it before
 * the handles it passes are accepted.
 */
#include "player/host/java_natives.h"

#include <cstring>
#include <initializer_list>

#include "player/engine/java_class_list.h"
#include "player/host/java_device_natives.h"
#include "player/host/java_material_natives.h"
#include "player/host/java_native_frame.h"
#include "player/host/java_property_natives.h"
#include "player/host/java_scene_natives.h"
#include "player/host/java_surface_natives.h"
#include "player/host/java_viewer.h"
#include "player/host/java_vm.h"
#include "player/host/java_world_natives.h"
#include "player/host/live_viewer_set.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JBoolean;
using pj::JClass;
using pj::JEnv;
using pj::JInt;
using pj::JObject;
using pj::JString;

// A string argument as text; null stays null. A text over the limit leaves
// IllegalArgumentException pending, which the glue checks.
std::optional<std::string> Text(JEnv* env, JString string) { return pj::GetString(env, string); }

// --- Glue -------------------------------------------------------------------------------------

extern "C" JBoolean KorvUtilIsLoaded(JEnv*, JClass, JInt player) {
  return JavaIsLoaded(player) ? 1 : 0;
}

extern "C" void IEKorvexMainStartFinished(JEnv* env, JClass, JInt player, JInt magic, JBoolean) {
  Finish(env, JavaStartFinished(player, magic));
}

extern "C" JObject IEKorvexClassLoaderGetClass(JEnv* env, JClass, JInt player, JString name) {
  const std::optional<std::string> text = Text(env, name);
  // With an exception pending, the glue must return before doing more work; the null is ignored
  // because Java sees the exception.
  if (pj::ExceptionPending(env)) return nullptr;
  const auto bytes = Finish(env, JavaGetClassBytes(player, text));
  // A failed result carries no bytes, so this null covers two cases: an exception raised by
  // Finish, and a class that was simply not found, which raises nothing.
  return bytes ? pj::NewByteArray(env, *bytes) : nullptr;
}

extern "C" void KorvUtilStopBlitting(JEnv* env, JClass caller, JInt player) {
  // A class that was not registered for this player gets 0 here, so the operation below finds no
  // player and Finish raises IllegalState. The replacement has to come before the handle is used.
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaStopBlitting(player));
}

extern "C" void KorvUtilResumeBlitting(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaResumeBlitting(player));
}

extern "C" void KorvUtilSendMessageImpl(JEnv* env, JClass caller, JInt player, JString message) {
  player = JavaCallerPlayer(env, caller, player);
  // The text is converted before the player is looked up, so a text over the limit raises its own
  // exception even when the handle is already 0.
  const std::optional<std::string> text = Text(env, message);
  if (pj::ExceptionPending(env)) return;
  Finish(env, JavaSendMessage(player, text));
}

extern "C" void IEKorvexClassLoaderBindNatives(JEnv* env, JClass, JInt player, JClass type) {
  Finish(env, JavaBindLibraryNatives(env, player, type));
}

// Fn drops the function's type, so the compiler cannot check a signature against its glue. Both
// must be changed together: "(ILjava/lang/String;)V" stands for an int and a String after the
// environment and class, returning nothing.
const pj::NativeMethod kKorvUtil[] = {
    {"isLoaded", "(I)Z", Fn(&KorvUtilIsLoaded)},
    {"stopBlitting", "(I)V", Fn(&KorvUtilStopBlitting)},
    {"resumeBlitting", "(I)V", Fn(&KorvUtilResumeBlitting)},
    {"sendMessageImpl", "(ILjava/lang/String;)V", Fn(&KorvUtilSendMessageImpl)},
};
const pj::NativeMethod kIEKorvexMain[] = {
    {"startFinished", "(IIZ)V", Fn(&IEKorvexMainStartFinished)},
};
const pj::NativeMethod kIEKorvexClassLoader[] = {
    {"getClass", "(ILjava/lang/String;)[B", Fn(&IEKorvexClassLoaderGetClass)},
    {"bindNatives", "(ILjava/lang/Class;)V", Fn(&IEKorvexClassLoaderBindNatives)},
};

struct ClassNatives {
  const char* class_name;
  std::vector<pj::NativeMethod> natives;
};

// Copies the entries in the order of the parts, so the spans need to stay valid only for the
// duration of the call.
std::vector<pj::NativeMethod> Join(std::initializer_list<std::span<const pj::NativeMethod>> parts) {
  std::vector<pj::NativeMethod> all;
  for (std::span<const pj::NativeMethod> part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The natives of each class, gathered from their families once.
const std::vector<ClassNatives>& Classes() {
  // Built on the first call and never changed afterwards, which lets JavaNativesOf return spans
  // into these vectors without copying.
  static const std::vector<ClassNatives> classes = {
      {"com/korvex/KorvUtil", Join({kKorvUtil, JavaSceneNativesOfKorvUtil(),
                                     JavaPropertyNativesOfKorvUtil(),
                                     JavaMaterialNativesOfKorvUtil(),
                                     JavaWorldNativesOfKorvUtil(),
                                     JavaSurfaceNativesOfKorvUtil()})},
      {"com/korvex/world/NodeUtil", Join({JavaSceneNativesOfNodeUtil(),
                                            JavaMaterialNativesOfNodeUtil(),
                                            JavaWorldNativesOfNodeUtil()})},
      {"com/korvex/world/SpriteUtil", Join({JavaNativesOfSpriteUtil()})},
      {"com/korvex/SurfaceGfx", Join({JavaNativesOfSurfaceGfx()})},
      {"com/korvex/device/Device", Join({JavaNativesOfDevice()})},
      {"com/korvex/IEKorvexMain", Join({kIEKorvexMain})},
      {"com/korvex/IEKorvexClassLoader", Join({kIEKorvexClassLoader})},
  };
  return classes;
}

}  // namespace

// --- Operations -------------------------------------------------------------------------------

bool JavaIsLoaded(int32_t player) { return player != 0; }

JavaResult<bool> JavaStartFinished(int32_t player, int32_t magic) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<bool>::Fail(JavaError::kIllegalState);
  // A wrong magic is not an error: the result is false, which the glue discards, so Java sees a
  // normal return.
  if (magic != kJavaStartMagic) return {false};
  scope.player()->SetJavaStarted(true);
  return {true};
}

JavaResult<std::optional<std::vector<uint8_t>>> JavaGetClassBytes(
    int32_t player, const std::optional<std::string>& name) {
  using Result = JavaResult<std::optional<std::vector<uint8_t>>>;
  CPlayerScope scope(player);
  if (!scope.player()) return Result::Fail(JavaError::kIllegalState);
  if (!name) return Result::Fail(JavaError::kIllegalArgument);
  const CJavaClassEntry* entry = scope.player()->FindJavaClass(name->c_str());
  if (!entry || !entry->data || entry->size <= 0) return {std::nullopt};
  // The copy is made while the scope still holds the lock, so the result does not depend on the
  // entry once the lock is released.
  return {std::vector<uint8_t>(entry->data, entry->data + entry->size)};
}

JavaResult<bool> JavaStopBlitting(int32_t player) {
  // Raised under the lock: a frame under way ends before the hold is in place.
  CPlayerScope scope(player);
  if (!scope.player()) return JavaResult<bool>::Fail(JavaError::kIllegalState);
  scope.player()->HoldBlitting();
  return {true};
}

JavaResult<bool> JavaResumeBlitting(int32_t player) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<bool>::Fail(JavaError::kIllegalState);
  scope.player()->ReleaseBlitting();
  return {true};
}

// The player is checked before the text, so a null text for an unknown player gives IllegalState,
// not IllegalArgument.
JavaResult<bool> JavaSendMessage(int32_t player, const std::optional<std::string>& text) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<bool>::Fail(JavaError::kIllegalState);
  if (!text) return JavaResult<bool>::Fail(JavaError::kIllegalArgument);
  scope.player()->SendMessageToHost(text->c_str());
  return {true};
}

JavaResult<int32_t> JavaGetAntiAliasing(int32_t player) {
  return WithPlayer<int32_t>(player, [](const CPlayerScope&, CEngine& engine) {
    return Ok<int32_t>(engine.GetQualityMode());
  });
}

JavaResult<bool> JavaSetAntiAliasing(int32_t player, int32_t mode) {
  return WithPlayer<bool>(player, [&](const CPlayerScope&, CEngine& engine) {
    // Only the low 16 bits of the mode survive the cast: 65537 arrives as 1.
    engine.SetQualityMode(static_cast<int16_t>(mode));
    return Ok(true);
  });
}

JavaResult<double> JavaGetAntiAliasingDelay(int32_t player) {
  return WithPlayer<double>(player, [](const CPlayerScope&, CEngine& engine) {
    return Ok<double>(engine.GetIdleDelay());
  });
}

JavaResult<bool> JavaSetAntiAliasingDelay(int32_t player, double delay) {
  return WithPlayer<bool>(player, [&](const CPlayerScope&, CEngine& engine) {
    // The delay is rounded to float precision, so reading it back may give a slightly different
    // double.
    engine.SetIdleDelay(static_cast<float>(delay));
    return Ok(true);
  });
}

JavaResult<std::string> JavaGetVersion(int32_t player) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<std::string>::Fail(JavaError::kIllegalState);
  return {"5.3.0.228"};
}

JavaResult<int32_t> JavaGetFrame(int32_t player) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<int32_t>::Fail(JavaError::kIllegalState);
  // Read without the lock, so the count is a snapshot that may already have moved on when the
  // caller uses it.
  return {scope.player()->GetFrameCount()};
}

JavaResult<bool> JavaLoadKorvex(int32_t player, const std::optional<std::string>& url) {
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return JavaResult<bool>::Fail(JavaError::kIllegalState);
  if (!url) return JavaResult<bool>::Fail(JavaError::kIllegalArgument);
  scope.player()->OpenObjectUrl(url->c_str());
  return {true};
}

// Narrower than the table in Classes: IEKorvexMain and IEKorvexClassLoader have natives there but
// are refused here, so they can be bound only through BindJavaNatives. The match is exact, in the
// "/" form.
bool IsLibraryNativeClass(const std::string& name) {
  for (const char* library :
       {"com/korvex/KorvUtil", "com/korvex/world/NodeUtil", "com/korvex/SurfaceGfx",
        "com/korvex/device/Device", "com/korvex/world/SpriteUtil"})
    if (name == library) return true;
  return false;
}

JavaResult<bool> JavaBindLibraryNatives(JEnv* env, int32_t player, JClass type) {
  using Result = JavaResult<bool>;
  // The lock is not taken, so the calls into the virtual machine below, including the Java method
  // getClass, run without this scope holding it.
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return Result::Fail(JavaError::kIllegalState);
  if (!type) return Result::Fail(JavaError::kIllegalArgument);
  const std::string name = pj::ClassName(env, type);
  if (!IsLibraryNativeClass(name)) return Result::Fail(JavaError::kIllegalArgument);
  // The defining loader must be the start-up class loader's kind, made by the start-up
  // loader, and the one this player bound with first: page code can make neither.
  JObject loader = pj::ClassLoaderOf(env, type);
  // A class without a loader object is refused as well. The name alone does not settle it, since
  // different loaders can define classes of the same name; the next check looks at who defined the
  // loader's class.
  if (!loader || pj::ClassNameOf(env, loader) != "com/korvex/IEKorvexClassLoader")
    return Result::Fail(JavaError::kIllegalArgument);
  const pj::JValue loader_class =
      pj::CallMethod(env, loader, "getClass", "()Ljava/lang/Class;", nullptr);
  if (!pj::IsSameObject(env, pj::ClassLoaderOf(env, loader_class.l), pj::StartupLoader()))
    return Result::Fail(JavaError::kIllegalArgument);
  // Claimed only after the checks above, so a refused class or loader never becomes the player's
  // loader. Nothing here gives the claim back if the registration below fails.
  if (!scope.player()->ClaimJavaLoader(env, loader))
    return Result::Fail(JavaError::kIllegalArgument);
  if (!pj::RegisterNatives(env, type, JavaNativesOf(name)))
    return Result::Fail(JavaError::kIllegalArgument);
  // Recorded only once registration has succeeded. Without this entry JavaCallerPlayer would turn
  // the class's handles into 0.
  scope.player()->AddNativeClass(env, type);
  return {true};
}

int32_t JavaCallerPlayer(JEnv* env, JClass caller, int32_t player) {
  CLiveViewerSet& live = CLiveViewerSet::Get();
  CJavaViewer* viewer = live.Acquire(player);
  if (!viewer) return 0;
  // The answer is taken before Release, because the viewer must not be touched after it. The
  // caller gets back a number, not a pointer, so the operation looks the player up again and fails
  // normally if it has gone in between.
  const bool own = viewer->IsNativeClass(env, caller);
  live.Release(viewer);
  return own ? player : 0;
}

// --- Binding ----------------------------------------------------------------------------------

std::span<const pj::NativeMethod> JavaNativesOf(const std::string& class_name) {
  for (const ClassNatives& c : Classes())
    if (class_name == c.class_name) return c.natives;
  return {};
}

bool BindJavaNatives(JEnv* env, JClass type) {
  const std::span<const pj::NativeMethod> natives = JavaNativesOf(pj::ClassName(env, type));
  // The empty check comes first, so a class without natives returns false without a registration
  // attempt.
  return !natives.empty() && pj::RegisterNatives(env, type, natives);
}

void RaiseJavaError(JEnv* env, JavaError error) {
  if (const char* name = JavaErrorClass(error)) pj::Throw(env, name);
}

}  // namespace plenar
