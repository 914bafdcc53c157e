/*
 * Lets Java code load and query worlds, control particle systems and manage tooltips through
 * integer handles. The typed functions in the first half run inside WithPlayer, turn handles into
 * engine objects, act on them and return a JavaResult that holds either a value or an error. The
 * native functions in the second half convert Java strings, vectors and matrices, call the
 * matching typed function and pass its result through Finish. Two tables at the end pair Java
 * method names and signatures with these natives, and the last two functions hand the tables out
 * for binding.
 */
#include "player/host/java_world_natives.h"

#include <cstring>

#include "player/behaviour/particle_system.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/content_root.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/engine/world_name_lists.h"
#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/host/java_scene_natives.h"
#include "player/render/image32.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"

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

// The particle system a scene object stands for, or null.
CParticleSystem* ParticlesOf(CPropertyObject* object) {
  // dynamic_cast gives null for a null or unrelated object, so the caller need not check the type
  // first. The pick kind is tested before the node is cast, and an object has to pass both tests
  // to count as a particle system.
  auto* t = dynamic_cast<CTransformObject*>(object);
  if (!t || !t->GetNode() || t->GetPickKind() != 4) return nullptr;
  return dynamic_cast<CParticleSystem*>(t->GetNode());
}

template <typename T, typename F>
JavaResult<T> WithParticles(int32_t player, int32_t handle, F&& f) {
  // Resolves the handle before running f, so the callback always receives a non-null system. A
  // handle that names no scene object and one that names a scene object of another sort end in the
  // same illegal-argument failure.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CPropertyObject* object = JavaSceneObjectOf(scope, handle);
    CParticleSystem* system = object ? ParticlesOf(object) : nullptr;
    if (!system) return Fail<T>(JavaError::kIllegalArgument);
    return f(scope, engine, system);
  });
}

template <typename T, typename F>
JavaResult<T> WithTooltip(int32_t player, int32_t handle, F&& f) {
  // The handle must have been issued as kTooltip, the kind JavaGetTooltip uses. Anything that does
  // not resolve fails here, so callbacks can use the tooltip without a null check.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    auto* tooltip = scope.Resolve<CTooltip>(handle, JavaHandleKind::kTooltip);
    if (!tooltip) return Fail<T>(JavaError::kIllegalArgument);
    return f(scope, engine, tooltip);
  });
}

// Walks the content root's texture chain and compares names exactly, including case. Unnamed
// textures are skipped, and where two share a name the first in the chain is returned. A null name
// or a missing content root gives null, so callers may pass a texture name without testing it.
CTextureBitmap* FindTexture(CEngine& engine, const char* name) {
  CContentRoot* root = engine.GetContentRoot();
  if (!name || !root) return nullptr;
  for (CChunkObject* o = root->GetFirstTexture(); o; o = o->GetNextSibling()) {
    auto* texture = dynamic_cast<CTextureBitmap*>(o);
    if (texture && texture->GetName() && std::strcmp(texture->GetName(), name) == 0)
      return texture;
  }
  return nullptr;
}

template <typename T, typename F>
JavaResult<T> WithWorld(int32_t player, int32_t handle, F&& f) {
  // The world loader is required even for callbacks that ignore it, because f receives it by
  // reference. A missing loader and an unresolved world handle both fail as an illegal argument.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CWorldLoader* loader = engine.GetWorldLoader();
    auto* world = scope.Resolve<CWorld>(handle, JavaHandleKind::kWorld);
    if (!world || !loader) return Fail<T>(JavaError::kIllegalArgument);
    return f(scope, engine, *loader, world);
  });
}

// A target's object while it lives: targets hold their objects by handle.
CPropertyObject* LiveTarget(CEngine&, const CTooltipTarget* target) {
  // The result is null both when there is no target and when the target's object no longer exists,
  // so callers need just one test for either case.
  return target ? target->GetObject() : nullptr;
}

}  // namespace

// --- Worlds -----------------------------------------------------------------------------------

JavaResult<int32_t> JavaLoadWorld(int32_t player, const std::optional<std::string>& file,
                                  const std::optional<std::string>& world_name,
                                  const std::optional<std::string>& third, int32_t attach_object,
                                  const std::optional<CMatrix4x4>& placement) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CWorldLoader* loader = engine.GetWorldLoader();
    // The checks that can fail come before NewWorld, so a bad file or attach handle leaves no
    // half-prepared world behind in the loader.
    if (!file || !loader) return Fail<int32_t>(JavaError::kIllegalArgument);
    CLoadWorldParams params;
    params.url = *file;
    // Zero means no attachment. A non-zero handle has to resolve, or the whole call fails instead
    // of loading the world unattached.
    if (attach_object != 0) {
      CPropertyObject* attach = JavaSceneObjectOf(scope, attach_object);
      if (!attach) return Fail<int32_t>(JavaError::kIllegalArgument);
      // The attachment is passed on by name, not by pointer. An object without a name leaves
      // attach_node at its default.
      if (attach->GetName()) params.attach_node = attach->GetName();
    }
    // The transform holds a defined value even without a placement, while apply_transform is set
    // just when the caller supplied a matrix.
    params.transform.SetIdentity();
    if (placement) {
      params.transform = *placement;
      params.apply_transform = true;
    }
    CWorld* world = loader->NewWorld();
    // Failing to get a world is not an argument error: Java receives handle 0 as an ordinary
    // result.
    if (!world) return Ok(0);
    // The name is set before the request, so the world already carries it when loading begins.
    if (world_name) world->SetName(world_name->c_str());
    // A refused request leaves the world in place: Java gets it all the same.
    loader->RequestWorld(world, params, third ? third->c_str() : nullptr);
    return Ok(scope.Issue(world, JavaHandleKind::kWorld));
  });
}

JavaResult<int32_t> JavaGetWorldReference(int32_t player,
                                          const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    // A missing name is an error, but a name that matches no world is a normal answer of 0. A
    // player without a loader has no worlds to search and also answers 0.
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CWorldLoader* loader = engine.GetWorldLoader();
    CWorld* world = loader ? loader->FindWorld(name->c_str()) : nullptr;
    return Ok(world ? scope.Issue(world, JavaHandleKind::kWorld) : 0);
  });
}

JavaResult<bool> JavaUnloadWorld(int32_t player, int32_t world) {
  return WithWorld<bool>(player, world, [](const CPlayerScope&, CEngine& engine,
                                           CWorldLoader& loader, CWorld* w) {
    // The world is not touched after this call. The engine is invalidated afterwards, so what
    // follows works on the state without the world.
    loader.UnloadWorld(w);
    engine.Invalidate(true);
    return Ok(true);
  });
}

JavaResult<bool> JavaSetWorldVisible(int32_t player, int32_t world, bool visible) {
  return WithWorld<bool>(player, world, [&](const CPlayerScope&, CEngine& engine,
                                            CWorldLoader&, CWorld* w) {
    // The call sets the wanted state outright and does not toggle it. The engine is invalidated in
    // both cases, even if the world was already in that state.
    if (visible)
      w->ShowInstances(false, true);
    else
      w->HideInstances(false, true);
    engine.Invalidate(true);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsWorldVisible(int32_t player, int32_t world) {
  return WithWorld<bool>(player, world, [](const CPlayerScope&, CEngine&, CWorldLoader&,
                                           CWorld* w) { return Ok(w->IsVisible()); });
}

JavaResult<std::optional<std::string>> JavaGetWorldItemName(
    int32_t player, int32_t world, JavaWorldNames list, const std::optional<std::string>& name) {
  using Name = std::optional<std::string>;
  // Translates a name from the world's source into the name the item carries now, within the list
  // chosen by the enum. There are three outcomes: no name given is a failure, no match or no
  // current name is a successful empty result, and otherwise the current name is returned as a
  // copy.
  return WithWorld<Name>(player, world, [&](const CPlayerScope&, CEngine&, CWorldLoader&,
                                            CWorld* w) {
    if (!name) return Fail<Name>(JavaError::kIllegalArgument);
    // Just the first instance of the world is consulted. The cast is unchecked, so the instance
    // list must hold CWorldNameLists elements; an empty list gives null and leads to the empty
    // result.
    const auto* first = static_cast<const CWorldNameLists*>(w->GetInstances().GetHead());
    // The enum value is used directly as the list number, so the order of JavaWorldNames has to
    // match the numbering FindBySourceName expects.
    const CWorldItemName* item =
        first ? first->FindBySourceName(static_cast<int>(list), name->c_str()) : nullptr;
    if (!item || !item->GetCurrentName()) return Ok(Name());
    return Ok(Name(item->GetCurrentName()));
  });
}

// --- Particle systems -------------------------------------------------------------------------

JavaResult<int32_t> JavaGetParticleSystemReference(int32_t player,
                                                   const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    // The search takes the one object FindNamed returns and then tests its type. If that object is
    // not a particle system the answer is 0, and no further object of the same name is tried. The
    // handle is a scene object handle, which is what WithParticles resolves later.
    CPropertyObject* root = engine.GetRootNode();
    CPropertyObject* found = root ? root->FindNamed(name->c_str()) : nullptr;
    return Ok(found && ParticlesOf(found) ? JavaSceneObjectHandle(scope, found) : 0);
  });
}

JavaResult<bool> JavaSetParticleSystemActive(int32_t player, int32_t system, bool active) {
  return WithParticles<bool>(player, system, [&](const CPlayerScope&, CEngine& engine,
                                                 CParticleSystem* s) {
    // Emission is started or stopped by separate calls, and the engine is invalidated after either
    // one.
    if (active)
      s->StartEmission();
    else
      s->StopEmission();
    engine.Invalidate(false);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsParticleSystemActive(int32_t player, int32_t system) {
  return WithParticles<bool>(player, system, [](const CPlayerScope&, CEngine&,
                                                CParticleSystem* s) {
    return Ok(s->IsEmitting());
  });
}

JavaResult<bool> JavaSetParticleSystemTexture(int32_t player, int32_t system, int32_t texture) {
  return WithParticles<bool>(player, system, [&](const CPlayerScope& scope, CEngine&,
                                                 CParticleSystem* s) {
    // The texture handle is resolved after the system handle, and a bad one fails before the
    // system is changed.
    auto* t = scope.Resolve<CTextureBitmap>(texture, JavaHandleKind::kTexture);
    if (!t) return Fail<bool>(JavaError::kIllegalArgument);
    // The system receives the texture's name, not the texture itself, which is why the getter
    // below has to search for the texture again.
    s->SetTextureName(t->GetName());
    return Ok(true);
  });
}

JavaResult<int32_t> JavaGetParticleSystemTexture(int32_t player, int32_t system) {
  return WithParticles<int32_t>(player, system, [](const CPlayerScope& scope, CEngine& engine,
                                                   CParticleSystem* s) {
    // Maps the stored name back to a texture object. A system without a texture name, or with a
    // name that no loaded texture carries, gives handle 0 and not an error.
    CTextureBitmap* texture = FindTexture(engine, s->GetTextureName());
    return Ok(texture ? scope.Issue(texture, JavaHandleKind::kTexture) : 0);
  });
}

JavaResult<bool> JavaKillParticleSystem(int32_t player, int32_t system) {
  return WithParticles<bool>(player, system, [](const CPlayerScope&, CEngine&,
                                                CParticleSystem* s) {
    // Acts on the system at once and returns true for any handle that resolved to a particle
    // system.
    s->Kill();
    return Ok(true);
  });
}

// --- Tooltips ---------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetTooltip(int32_t player, const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    // A player without a tooltip list is treated like an unknown name: both answer 0. A missing
    // name fails before that.
    CTooltipList* list = engine.GetTooltipList();
    CTooltip* tooltip = list ? list->FindByName(name->c_str()) : nullptr;
    return Ok(tooltip ? scope.Issue(tooltip, JavaHandleKind::kTooltip) : 0);
  });
}

JavaResult<JavaPoint> JavaGetTooltipFixedPosition(int32_t player, int32_t tooltip) {
  return WithTooltip<JavaPoint>(player, tooltip, [](const CPlayerScope&, CEngine&,
                                                    CTooltip* t) {
    JavaPoint p;
    // The tooltip fills both coordinates through pointers, and the point is then returned by
    // value, so Java never sees the tooltip's own storage.
    t->GetFixedPosition(&p.x, &p.y);
    return Ok(p);
  });
}

JavaResult<bool> JavaSetTooltipFixedPosition(int32_t player, int32_t tooltip,
                                             const JavaPoint& position) {
  return WithTooltip<bool>(player, tooltip, [&](const CPlayerScope&, CEngine&, CTooltip* t) {
    t->SetFixedPosition(position.x, position.y);
    return Ok(true);
  });
}

JavaResult<int32_t> JavaGetTooltipFirstTarget(int32_t player, int32_t tooltip) {
  return WithTooltip<int32_t>(player, tooltip, [](const CPlayerScope& scope, CEngine& engine,
                                                  CTooltip* t) {
    // Begins a walk over the targets: the object returned here is what the caller passes to
    // JavaGetTooltipNextTarget. With no targets, LiveTarget yields null.
    return Ok(JavaSceneObjectHandle(scope, LiveTarget(engine, t->FirstTarget())));
  });
}

JavaResult<int32_t> JavaGetTooltipNextTarget(int32_t player, int32_t tooltip, int32_t object) {
  return WithTooltip<int32_t>(player, tooltip, [&](const CPlayerScope& scope, CEngine& engine,
                                                   CTooltip* t) {
    // No iteration state is kept between calls; the caller's current object marks the position.
    // With targets A, B and C, passing A gives B and passing B gives C, while passing C finds no
    // successor and hands null to JavaSceneObjectHandle. Each call searches from the head, so a
    // full walk of a long list takes quadratic time.
    CPropertyObject* o = JavaSceneObjectOf(scope, object);
    if (!o) return Fail<int32_t>(JavaError::kIllegalArgument);
    for (const auto* target = t->FirstTarget(); target;
         target = static_cast<const CTooltipTarget*>(target->GetNext())) {
      // The object o is not null here, so a target whose own object is gone cannot match by
      // accident.
      if (target->GetObject() == o)
        return Ok(JavaSceneObjectHandle(
            scope, LiveTarget(engine, static_cast<const CTooltipTarget*>(target->GetNext()))));
    }
    // The object is valid but is not a target of this tooltip, which is reported as 0 and not as
    // an error.
    return Ok(0);
  });
}

JavaResult<bool> JavaAddTooltipTarget(int32_t player, int32_t tooltip, int32_t object) {
  return WithTooltip<bool>(player, tooltip, [&](const CPlayerScope& scope, CEngine&,
                                                CTooltip* t) {
    CPropertyObject* o = JavaSceneObjectOf(scope, object);
    if (!o) return Fail<bool>(JavaError::kIllegalArgument);
    // Keeps each object in the target list at most once. Adding a present target is not an error;
    // the result is false to show that nothing changed.
    if (t->HasTarget(o)) return Ok(false);
    t->AddTarget(o);
    return Ok(true);
  });
}

JavaResult<bool> JavaRemoveTooltipTarget(int32_t player, int32_t tooltip, int32_t object) {
  return WithTooltip<bool>(player, tooltip, [&](const CPlayerScope& scope, CEngine&,
                                                CTooltip* t) {
    CPropertyObject* o = JavaSceneObjectOf(scope, object);
    if (!o) return Fail<bool>(JavaError::kIllegalArgument);
    // Unlike adding, removal does not test membership first, so true means that the object handle
    // was valid, not that the object had been a target.
    t->RemoveTarget(o);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsTrackCursor(int32_t player, int32_t tooltip) {
  return WithTooltip<bool>(player, tooltip, [](const CPlayerScope&, CEngine&, CTooltip* t) {
    return Ok(t->GetTrackCursor());
  });
}

JavaResult<bool> JavaSetTrackCursor(int32_t player, int32_t tooltip, bool on) {
  return WithTooltip<bool>(player, tooltip, [&](const CPlayerScope&, CEngine&, CTooltip* t) {
    t->SetTrackCursor(on);
    return Ok(true);
  });
}

JavaResult<int32_t> JavaGetTooltipTexture(int32_t player, int32_t tooltip) {
  return WithTooltip<int32_t>(player, tooltip, [](const CPlayerScope& scope, CEngine&,
                                                  CTooltip* t) {
    // A tooltip without an image answers 0. Otherwise the handle is of the texture kind, so Java
    // can also pass it to setParticleSystemTexture.
    CTextureBitmap* image = t->GetImage();
    return Ok(image ? scope.Issue(image, JavaHandleKind::kTexture) : 0);
  });
}

JavaResult<bool> JavaIsTooltipActive(int32_t player, int32_t tooltip) {
  return WithTooltip<bool>(player, tooltip, [](const CPlayerScope&, CEngine&, CTooltip* t) {
    return Ok(t->IsShown());
  });
}

JavaResult<bool> JavaSetTooltipActive(int32_t player, int32_t tooltip, bool active) {
  return WithTooltip<bool>(player, tooltip, [&](const CPlayerScope&, CEngine&, CTooltip* t) {
    // Sets the wanted state directly, so repeated calls with the same value ask for the same state
    // again and never flip it.
    if (active)
      t->Show(false);
    else
      t->Hide(false);
    return Ok(true);
  });
}

// --- Glue -------------------------------------------------------------------------------------

namespace {

// JNI type descriptors as string literals, so that adjacent literals in the tables join into one
// signature. They are undefined again after the tables to keep them out of the rest of the file.
#define KVX_VECTOR2 "Lcom/korvex/math/Vector2;"

#define KVX_STRING "Ljava/lang/String;"
#define KVX_MATRIX "Lcom/korvex/math/Matrix4x4;"

extern "C" JInt KorvUtilLoadWorld(JEnv* env, JClass caller, JInt player, JString file,
                                  JString world_name, JString third, JInt attach_object,
                                  JObject placement) {
  // The player number given by Java is replaced by the one JavaCallerPlayer returns for the
  // calling class. Everything after this line has to use the replaced value, so this step comes
  // first.
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  // Each text is read and tested before the next one, so a refused text ends the call with 0
  // before any world is created.
  const std::optional<std::string> file_text = ReadText(env, file, &refused);
  if (refused) return 0;
  const std::optional<std::string> name_text = ReadText(env, world_name, &refused);
  if (refused) return 0;
  const std::optional<std::string> third_text = ReadText(env, third, &refused);
  if (refused) return 0;
  // Stays empty for a null placement, which makes JavaLoadWorld keep the identity and leave
  // apply_transform unset.
  std::optional<CMatrix4x4> matrix;
  if (placement) {
    // The storage must exist before JavaReadMatrix can fill it in place.
    matrix.emplace();
    // RaiseMissing returns nothing, so the comma expression supplies the 0 that the native has to
    // return.
    if (!JavaReadMatrix(env, placement, &*matrix)) return RaiseMissing(env, player), 0;
  }
  return Finish(env,
                JavaLoadWorld(player, file_text, name_text, third_text, attach_object, matrix));
}

extern "C" JInt KorvUtilGetWorldReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  const std::optional<std::string> text = ReadText(env, name, &refused);
  // A refused text skips the lookup altogether. An empty optional that was not refused still goes
  // through, and JavaGetWorldReference reports it as an illegal argument.
  return refused ? 0 : Finish(env, JavaGetWorldReference(player, text));
}

extern "C" JBoolean KorvUtilUnloadWorld(JEnv* env, JClass caller, JInt player, JInt world) {
  player = JavaCallerPlayer(env, caller, player);
  // Finish yields a C++ bool, which is written out as the 1 or 0 that a JNI boolean holds.
  return Finish(env, JavaUnloadWorld(player, world)) ? 1 : 0;
}

extern "C" JBoolean KorvUtilSetWorldVisible(JEnv* env, JClass caller, JInt player, JInt world,
                                            JBoolean visible) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaSetWorldVisible(player, world, visible != 0)) ? 1 : 0;
}

extern "C" JBoolean KorvUtilIsWorldVisible(JEnv* env, JClass caller, JInt player, JInt world) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsWorldVisible(player, world)) ? 1 : 0;
}

// One body serves every name list; the list is a template argument because a JNI native has no
// spare parameter to say which Java method was called. Templates cannot have C linkage, so extern
// "C" is absent here.
template <JavaWorldNames kList>
JString KorvUtilGetWorldItemName(JEnv* env, JClass, JInt player, JInt world, JString name) {
  bool refused = false;
  const std::optional<std::string> text = ReadText(env, name, &refused);
  if (refused) return nullptr;
  const std::optional<std::string> found =
      Finish(env, JavaGetWorldItemName(player, world, kList, text));
  // An item that was not found becomes a Java null. Otherwise the text is copied into a new Java
  // string, so the C++ string may end with this call.
  return found ? pj::NewString(env, found->c_str()) : nullptr;
}

extern "C" JInt KorvUtilGetParticleSystemReference(JEnv* env, JClass caller, JInt player,
                                                   JString name) {
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  const std::optional<std::string> text = ReadText(env, name, &refused);
  return refused ? 0 : Finish(env, JavaGetParticleSystemReference(player, text));
}

extern "C" void KorvUtilSetParticleSystemActive(JEnv* env, JClass caller, JInt player, JInt system,
                                                JBoolean active) {
  player = JavaCallerPlayer(env, caller, player);
  // The Java method is declared void, so the bool that Finish returns is dropped.
  Finish(env, JavaSetParticleSystemActive(player, system, active != 0));
}

extern "C" JBoolean KorvUtilIsParticleSystemActive(JEnv* env, JClass caller, JInt player,
                                                   JInt system) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsParticleSystemActive(player, system)) ? 1 : 0;
}

extern "C" void KorvUtilSetParticleSystemTexture(JEnv* env, JClass caller, JInt player, JInt system,
                                                 JInt texture) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetParticleSystemTexture(player, system, texture));
}

extern "C" JInt KorvUtilGetParticleSystemTexture(JEnv* env, JClass caller, JInt player,
                                                 JInt system) {
  player = JavaCallerPlayer(env, caller, player);
  // A system without a findable texture reaches Java as 0, the same value that stands for no
  // object in the other reference getters.
  return Finish(env, JavaGetParticleSystemTexture(player, system));
}

extern "C" void KorvUtilKillParticleSystem(JEnv* env, JClass caller, JInt player, JInt system) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaKillParticleSystem(player, system));
}

extern "C" JInt NodeUtilGetTooltip(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  const std::optional<std::string> text = ReadText(env, name, &refused);
  // As with the other name lookups, a refused text ends in 0 without entering the player scope.
  return refused ? 0 : Finish(env, JavaGetTooltip(player, text));
}

extern "C" void NodeUtilGetTTFixedPos(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                      JObject out) {
  player = JavaCallerPlayer(env, caller, player);
  float scratch = 0.0f;
  // A trial read of x, whose value is thrown away, shows that the output object can be used before
  // the tooltip is queried. If it fails, the tooltip is never looked up.
  if (!pj::GetFloatField(env, out, "x", &scratch)) return RaiseMissing(env, player);
  const JavaResult<JavaPoint> p = JavaGetTooltipFixedPosition(player, tooltip);
  // On failure the result goes to Finish and the output vector keeps its old contents. The cast to
  // void lets the result be discarded within the return statement.
  if (!p.ok()) return void(Finish(env, p));
  pj::SetFloatField(env, out, "x", p.value.x);
  pj::SetFloatField(env, out, "y", p.value.y);
}

extern "C" void NodeUtilSetTTFixedPos(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                      JObject position) {
  player = JavaCallerPlayer(env, caller, player);
  JavaPoint p;
  // Both coordinates have to be read before the tooltip is changed, so a failed read never leaves
  // it with one new and one old coordinate.
  if (!pj::GetFloatField(env, position, "x", &p.x) ||
      !pj::GetFloatField(env, position, "y", &p.y))
    return RaiseMissing(env, player);
  Finish(env, JavaSetTooltipFixedPosition(player, tooltip, p));
}

extern "C" JInt NodeUtilGetTTFirstTarget(JEnv* env, JClass caller, JInt player, JInt tooltip) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetTooltipFirstTarget(player, tooltip));
}

extern "C" JInt NodeUtilGetTTNextTarget(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                        JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  // The third number is the object returned by the previous step of the walk, not a target index.
  return Finish(env, JavaGetTooltipNextTarget(player, tooltip, object));
}

extern "C" void NodeUtilAddTTTarget(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                    JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  // JavaAddTooltipTarget answers false for a duplicate, but the Java method is void, so Java code
  // cannot tell a repeated add from a new one.
  Finish(env, JavaAddTooltipTarget(player, tooltip, object));
}

extern "C" void NodeUtilRemoveTTTarget(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                       JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaRemoveTooltipTarget(player, tooltip, object));
}

extern "C" JBoolean NodeUtilIsTrackCursor(JEnv* env, JClass caller, JInt player, JInt tooltip) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsTrackCursor(player, tooltip)) ? 1 : 0;
}

extern "C" void NodeUtilSetTrackCursor(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                       JBoolean on) {
  player = JavaCallerPlayer(env, caller, player);
  // Java booleans arrive as integers; comparing with zero treats any non-zero value as true.
  Finish(env, JavaSetTrackCursor(player, tooltip, on != 0));
}

extern "C" JInt NodeUtilGetTTTextureReference(JEnv* env, JClass caller, JInt player, JInt tooltip) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetTooltipTexture(player, tooltip));
}

extern "C" JBoolean NodeUtilIsTTActive(JEnv* env, JClass caller, JInt player, JInt tooltip) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsTooltipActive(player, tooltip)) ? 1 : 0;
}

extern "C" void NodeUtilSetTTActive(JEnv* env, JClass caller, JInt player, JInt tooltip,
                                    JBoolean active) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetTooltipActive(player, tooltip, active != 0));
}

// Shared by the name getters: two ints for player and world and one string in, one string out.
// Joined, it reads (IILjava/lang/String;)Ljava/lang/String;.
constexpr const char* kWorldNameSignature = "(II" KVX_STRING ")" KVX_STRING;

// Each row gives the Java method name, its JNI signature and the function. The signature must
// agree with the function's parameters after env and class: setWorldVisible has (IIZ)Z for player,
// world and visible, returning a boolean. JNI does not compare it with the C++ type, so a change
// to either side has to be made in both.
const pj::NativeMethod kKorvUtilWorld[] = {
    {"loadWorld", "(I" KVX_STRING KVX_STRING KVX_STRING "I" KVX_MATRIX ")I",
     Fn(&KorvUtilLoadWorld)},
    {"getWorldReference", "(I" KVX_STRING ")I", Fn(&KorvUtilGetWorldReference)},
    {"unloadWorld", "(II)Z", Fn(&KorvUtilUnloadWorld)},
    {"setWorldVisible", "(IIZ)Z", Fn(&KorvUtilSetWorldVisible)},
    {"isWorldVisible", "(II)Z", Fn(&KorvUtilIsWorldVisible)},
    {"getWorldTextureName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kTexture>)},
    {"getWorldMaterialName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kMaterial>)},
    {"getWorldSceneGraphName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kSceneGraph>)},
    {"getWorldSoundName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kSound>)},
    {"getWorldExpressionName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kExpression>)},
    {"getWorldTooltipName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kTooltip>)},
    {"getWorldEventName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kEvent>)},
    {"getWorldActionName", kWorldNameSignature,
     Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kAction>)},
    {"getWorldName", kWorldNameSignature, Fn(&KorvUtilGetWorldItemName<JavaWorldNames::kWorld>)},
    {"getParticleSystemReference", "(ILjava/lang/String;)I",
     Fn(&KorvUtilGetParticleSystemReference)},
    {"setParticleSystemActive", "(IIZ)V", Fn(&KorvUtilSetParticleSystemActive)},
    {"isParticleSystemActive", "(II)Z", Fn(&KorvUtilIsParticleSystemActive)},
    {"setParticleSystemTexture", "(III)V", Fn(&KorvUtilSetParticleSystemTexture)},
    {"getParticleSystemTexture", "(II)I", Fn(&KorvUtilGetParticleSystemTexture)},
    {"killParticleSystem", "(II)V", Fn(&KorvUtilKillParticleSystem)},
};

// The same row layout for the tooltip methods. A V after the closing bracket marks a void method,
// as in setTTActive with (IIZ)V, and such rows have to point to functions that return nothing.
const pj::NativeMethod kNodeUtilWorld[] = {
    {"getTooltip", "(ILjava/lang/String;)I", Fn(&NodeUtilGetTooltip)},
    {"getTTFixedPos", "(II" KVX_VECTOR2 ")V", Fn(&NodeUtilGetTTFixedPos)},
    {"setTTFixedPos", "(II" KVX_VECTOR2 ")V", Fn(&NodeUtilSetTTFixedPos)},
    {"getTTFirstTarget", "(II)I", Fn(&NodeUtilGetTTFirstTarget)},
    {"getTTNextTarget", "(III)I", Fn(&NodeUtilGetTTNextTarget)},
    {"addTTTarget", "(III)V", Fn(&NodeUtilAddTTTarget)},
    {"removeTTTarget", "(III)V", Fn(&NodeUtilRemoveTTTarget)},
    {"isTrackCursor", "(II)Z", Fn(&NodeUtilIsTrackCursor)},
    {"setTrackCursor", "(IIZ)V", Fn(&NodeUtilSetTrackCursor)},
    {"getTTTextureReference", "(II)I", Fn(&NodeUtilGetTTTextureReference)},
    {"isTTActive", "(II)Z", Fn(&NodeUtilIsTTActive)},
    {"setTTActive", "(IIZ)V", Fn(&NodeUtilSetTTActive)},
};

#undef KVX_VECTOR2
#undef KVX_STRING
#undef KVX_MATRIX

}  // namespace

// The span takes its length from the array, so a row added to the table is included without
// further change. The arrays have static storage, so the span stays valid for the whole run.
std::span<const pj::NativeMethod> JavaWorldNativesOfKorvUtil() { return kKorvUtilWorld; }
std::span<const pj::NativeMethod> JavaWorldNativesOfNodeUtil() { return kNodeUtilWorld; }

}  // namespace plenar
