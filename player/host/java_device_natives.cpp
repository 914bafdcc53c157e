/*
 * Implements the sprite, cursor and mouse-device calls that Java makes into a player. Each extern
 * "C" entry first passes its player number through JavaCallerPlayer, then calls a plain C++
 * operation, and Finish turns the result into a Java value or exception. The operation does its
 * work inside WithPlayer, where Java's numbers become engine objects through the player's handle
 * table and new objects get handles there. Because the operations know nothing of JEnv, they can
 * be called without a virtual machine. The two tables at the end tie the entries to Java method
 * names and signatures.
 */
#include "player/host/java_device_natives.h"

#include <new>

#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/render/image_set.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JClass;
using pj::JEnv;
using pj::JInt;
using pj::JObject;
using pj::JString;

}  // namespace

JavaResult<int32_t> JavaGetSpriteReference(int32_t player,
                                           const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    // A missing name is an error, while a name that no sprite has is a normal answer of 0.
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CImageSetList* sprites = engine.GetSpriteList();
    CImageSet* set = sprites ? sprites->FindByName(name->c_str()) : nullptr;
    return Ok(set ? scope.Issue(set, JavaHandleKind::kImageSet) : 0);
  });
}

JavaResult<bool> JavaSetCursor(int32_t player, int32_t sprite) {
  return WithPlayer<bool>(player, [&](const CPlayerScope& scope, CEngine&) {
    // Stays null for sprite 0, so zero never reaches the handle table, where it would resolve to
    // nothing and be refused.
    CImageSet* set = nullptr;
    if (sprite != 0) {
      set = scope.Resolve<CImageSet>(sprite, JavaHandleKind::kImageSet);
      if (!set) return Fail<bool>(JavaError::kIllegalArgument);
    }
    scope.player()->SetMousePointer(set);
    return Ok(true);
  });
}

JavaResult<int32_t> JavaGetMouseDeviceReference(int32_t player) {
  return WithPlayer<int32_t>(player, [](const CPlayerScope& scope, CEngine& engine) {
    // With nothrow, running out of memory gives Java a 0 instead of a C++ exception.
    auto* device = new (std::nothrow) CMouseDevice();
    if (!device) return Ok(0);
    engine.AddMouseDevice(device);
    return Ok(scope.Issue(device, JavaHandleKind::kMouseDevice));
  });
}

JavaResult<int32_t> JavaDelMouseDeviceReference(int32_t player, int32_t device) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    auto* d = scope.Resolve<CMouseDevice>(device, JavaHandleKind::kMouseDevice);
    if (!d) return Fail<int32_t>(JavaError::kIllegalArgument);
    // The device ends here and its handle goes stale with it, so d must not be used after this
    // call.
    engine.DeleteMouseDevice(d);
    return Ok(1);
  });
}

JavaResult<JavaMouseData> JavaGetMouseData(int32_t player, int32_t device) {
  return WithPlayer<JavaMouseData>(player, [&](const CPlayerScope& scope, CEngine&) {
    auto* d = scope.Resolve<CMouseDevice>(device, JavaHandleKind::kMouseDevice);
    if (!d) return Fail<JavaMouseData>(JavaError::kIllegalArgument);
    JavaMouseData data;
    d->GetState(&data.x, &data.y, &data.status);
    return Ok(data);
  });
}

namespace {

extern "C" JInt SpriteUtilGetSpriteReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> text = pj::GetString(env, name);
  // With an exception pending, the native returns at once; Java sees the exception and not the 0.
  // Text that is absent without an exception goes on to the operation, which refuses it.
  if (pj::ExceptionPending(env)) return 0;
  return Finish(env, JavaGetSpriteReference(player, text));
}

extern "C" void SpriteUtilSetCursor(JEnv* env, JClass caller, JInt player, JInt sprite) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetCursor(player, sprite));
}

extern "C" JInt DeviceGetMouseDeviceReference(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetMouseDeviceReference(player));
}

extern "C" JInt DeviceDelMouseDeviceReference(JEnv* env, JClass caller, JInt player, JInt device) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaDelMouseDeviceReference(player, device));
}

extern "C" void DeviceGetMouseData(JEnv* env, JClass caller, JInt player, JInt device,
                                   JObject out) {
  player = JavaCallerPlayer(env, caller, player);
  int32_t scratch = 0;
  // Reads x only to check that the out object can be used, before the device is looked up; the
  // value is thrown away.
  if (!pj::GetIntField(env, out, "x", &scratch)) return RaiseMissing(env, player);
  const JavaResult<JavaMouseData> data = JavaGetMouseData(player, device);
  if (!data.ok()) return void(Finish(env, data));
  pj::SetIntField(env, out, "x", data.value.x);
  pj::SetIntField(env, out, "y", data.value.y);
  // The status is a short field in Java, unlike the two int coordinates, so it needs the setter of
  // its own type.
  pj::SetShortField(env, out, "status", data.value.status);
}

const pj::NativeMethod kSpriteUtil[] = {
    {"getSpriteReference", "(ILjava/lang/String;)I", Fn(&SpriteUtilGetSpriteReference)},
    {"setCursor", "(II)V", Fn(&SpriteUtilSetCursor)},
};

const pj::NativeMethod kDevice[] = {
    {"getMouseDeviceReference", "(I)I", Fn(&DeviceGetMouseDeviceReference)},
    {"delMouseDeviceReference", "(II)I", Fn(&DeviceDelMouseDeviceReference)},
    {"getMouseData", "(IILcom/korvex/device/MouseData;)V", Fn(&DeviceGetMouseData)},
};

}  // namespace

std::span<const pj::NativeMethod> JavaNativesOfSpriteUtil() { return kSpriteUtil; }
std::span<const pj::NativeMethod> JavaNativesOfDevice() { return kDevice; }

}  // namespace plenar
