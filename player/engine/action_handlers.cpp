/*
 * Carries out the engine's actions: EngineActionHandler turns an action's type id into one of the
 * handlers above it, or null. A handler receives the event, the manager, which it casts to the
 * engine, a value, often the name of what to act on, and a target, mostly the action record with
 * its parameters. Names are looked up anew at each run, and Invalidate is called where the picture
 * may differ afterwards. While an action trace is set, handlers also report their effect as text.
 * The CEngine members at the end answer questions about keys, expressions and action types.
 */
#include "player/engine/action_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "platform/media/media_control.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_frames.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/look_at_controller.h"
#include "player/behaviour/particle_node.h"
#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/expression.h"
#include "player/engine/expression_binding.h"
#include "player/engine/render_view.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/render/image_set.h"
#include "player/scene/background.h"
#include "player/scene/node_animation.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/texture_bitmap.h"
#include "player/scene/vertex_animation_track.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// The manager handed to a handler has to be a CEngine: static_cast does not check this, and a
// manager of another class would give undefined behaviour.
CEngine* Engine(CEventManager* manager) { return static_cast<CEngine*>(manager); }
const char* Text(const void* value) { return static_cast<const char*>(value); }
// Asked before an effect is reported. In most handlers the text is built only after it says yes,
// which spares an untraced run the string work.
bool Tracing(CEventManager* manager) { return manager->GetActionTrace() != nullptr; }
void Effect(CEventManager* manager, const std::string& effect) {
  manager->ReportActionEffect(effect);
}

// The first object of the name below the root node; null without either.
CPropertyObject* FindObject(CEngine* engine, const void* value) {
  CPropertyObject* root = engine->GetRootNode();
  return root && value ? root->FindNamed(Text(value)) : nullptr;
}

// Null for a null object, for one without the transform flag and for one whose class does not
// match, so callers can chain it onto FindObject and test once. The flag comes first, so the
// dynamic_cast is paid only for objects that carry it.
CTransformObject* AsTransform(CPropertyObject* object) {
  return object && object->HasFlags(kObjectTransform) ? dynamic_cast<CTransformObject*>(object)
                                                      : nullptr;
}

// The object's own kind-12 controller; with create, made when it has none.
CObjectTransformController* OwnController(CEngine* engine, CTransformObject* t, bool create) {
  return static_cast<CObjectTransformController*>(t->GetMotionController(engine, create));
}

// The objects of the subtree (object first, depth-first) or the object alone.
std::vector<CPropertyObject*> Visit(CPropertyObject* object, bool subtree) {
  // The list is complete before the caller handles its first object, so what a handler does to an
  // object cannot disturb the walk that found it. It holds plain pointers and owns nothing; it is
  // good only while the objects live.
  std::vector<CPropertyObject*> out;
  // The lambda captures nothing and so converts to a plain function pointer; the vector reaches it
  // through the void pointer instead.
  const auto collect = [](CPropertyObject* o, void* list, intptr_t) -> int32_t {
    static_cast<std::vector<CPropertyObject*>*>(list)->push_back(o);
    return 0;
  };
  if (subtree) {
    object->VisitTree(collect, &out, 0);
  } else {
    object->VisitSelf(collect, &out, 0);
  }
  return out;
}

std::string NameList(const std::vector<std::string>& names) {
  // An empty list gives [], which shows in the trace that the action ran but affected no object.
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += TraceString(names[i].c_str());
  }
  return out + "]";
}

// --- Camera ------------------------------------------------------------------------------

void SelectCamera(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  CRenderView* view = engine->GetFirstView();
  if (!view) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // An unknown name and an object that is no camera both give null, and the view is then set to no
  // camera instead of keeping the one it had. Only a missing view ends the action early.
  auto* camera = dynamic_cast<CCameraObject*>(FindObject(engine, value));
  view->SetCamera(camera);
  engine->Invalidate(false);
  if (Tracing(manager)) {
    Effect(manager, std::string("camera ") + TraceString(camera ? camera->GetName() : nullptr));
  }
}

void Stereo(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  auto* camera = dynamic_cast<CCameraObject*>(FindObject(engine, value));
  const auto& params = static_cast<CStereoAction*>(target)->params;
  // Unlike SelectCamera, a missing camera ends the action here, because the slot and the active
  // state are set on the camera itself.
  if (!camera) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  camera->SetSlot(params.camera_slot);
  camera->SetActive(params.active != 0);
  engine->Invalidate(false);
  if (Tracing(manager)) {
    Effect(manager, std::string("stereo ") + TraceString(camera->GetName()) + " " +
                        std::to_string(params.camera_slot) + " " + std::to_string(params.active));
  }
}

// --- Connection ----------------------------------------------------------------------------

// Called once per run with both arguments.
void LoadUrl(CEvent*, CEventManager* manager, const void* url, void* target) {
  CEngine* engine = Engine(manager);
  // The address and its target are only left pending in the engine; the handler itself loads
  // nothing.
  engine->SetPendingUrl(Text(url));
  engine->SetPendingUrlTarget(Text(target));
  if (Tracing(manager)) {
    Effect(manager, "url " + TraceString(Text(url)) + " " + TraceString(Text(target)));
  }
}

void LoadObject(CEvent*, CEventManager* manager, const void* value, void*) {
  Engine(manager)->SetPendingObjectUrl(Text(value));
  if (Tracing(manager)) Effect(manager, "object-url " + TraceString(Text(value)));
}

void SendMessage(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  if (!value) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // No message and an empty message differ: a property whose GetCurrentText succeeds but yields no
  // text sends an empty string, while an unresolved name or a failed read sends nothing.
  std::optional<std::string> message;
  // With the flag set, value is the qualified name of a property whose current text is sent;
  // without it, value is the message itself.
  if (static_cast<CSendMessageAction*>(target)->params.send_property_value) {
    int code = 0;
    if (CProperty* property = ResolveQualifiedName(engine, Text(value), &code)) {
      PropertyText text;
      if (property->GetCurrentText(&text)) message = text ? *text : std::string();
    }
  } else {
    message = Text(value);
  }
  if (!message) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  engine->SendMessageToHost(message->c_str());
  if (Tracing(manager)) Effect(manager, "message " + TraceString(message->c_str()));
}

// --- Events --------------------------------------------------------------------------------

void TriggerEvent(CEvent* event, CEventManager* manager, const void* value, void*) {
  CEvent* named = manager->FindEvent(Text(value));
  // An event cannot trigger itself: the action then does nothing, just as for an unknown name.
  // Without the second test, an event naming itself here could post itself again at each of its
  // runs.
  if (!named || named == event) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  manager->PostTriggerEvent(named, nullptr);
  if (Tracing(manager)) Effect(manager, "trigger " + TraceString(named->GetName()));
}

void ResetEvent(CEvent*, CEventManager* manager, const void* value, void*) {
  CEvent* named = manager->FindEvent(Text(value));
  if (named) named->Reset(false);
  if (Tracing(manager)) Effect(manager, named ? "reset " + TraceString(named->GetName()) : "none");
}

// One body for the activate and the deactivate action; the template argument picks the direction.
// It goes through RequestActivation, whereas ToggleEvent and SwapEvents set the active state
// directly.
template <bool kActivate>
void RequestActivation(CEvent*, CEventManager* manager, const void* value, void*) {
  CEvent* named = manager->FindEvent(Text(value));
  if (named) named->RequestActivation(kActivate);
  if (Tracing(manager)) {
    Effect(manager, named ? std::string(kActivate ? "activate " : "deactivate ") +
                                TraceString(named->GetName())
                          : "none");
  }
}

void ToggleEvent(CEvent*, CEventManager* manager, const void* value, void*) {
  CEvent* named = manager->FindEvent(Text(value));
  if (named) named->SetActive(!named->IsActive());
  if (Tracing(manager)) {
    // IsActive is asked again here, so the trace shows the state the event ended up with and not
    // the one that was wanted.
    Effect(manager, named ? "active " + TraceString(named->GetName()) + " " +
                                std::to_string(named->IsActive() ? 1 : 0)
                          : "none");
  }
}

void SwapEvents(CEvent* event, CEventManager* manager, const void* value, void*) {
  CEvent* named = manager->FindEvent(Text(value));
  if (!named) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // Both states are read before either is written: setting the event first would overwrite the
  // value the other one has to receive. With the event active and the named one not, the event is
  // set inactive and the named one active. An event naming itself gets its own state back.
  const bool mine = event->IsActive();
  const bool theirs = named->IsActive();
  event->SetActive(theirs);
  named->SetActive(mine);
  if (Tracing(manager)) {
    Effect(manager, "swap " + TraceString(event->GetName()) + " " +
                        std::to_string(event->IsActive() ? 1 : 0) + " " +
                        TraceString(named->GetName()) + " " +
                        std::to_string(named->IsActive() ? 1 : 0));
  }
}

// --- Particle systems ----------------------------------------------------------------------

// Starts or stops the emission of the particle system bound to the named object; the
// record's start byte chooses. Only transform objects of pick kind 4 have one.
void ParticleEmission(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  const bool start = static_cast<CParticleEmissionAction*>(target)->params.start != 0;
  CTransformObject* object = AsTransform(FindObject(engine, value));
  auto* system = object && object->GetPickKind() == 4
                     ? dynamic_cast<CParticleSystem*>(object->GetNode())
                     : nullptr;
  if (!system) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // Only a system that is also a CParticleNode gets a controller in the scheduler. Any other
  // system is still started or stopped through its own methods further down.
  auto* node = dynamic_cast<CParticleNode*>(system);
  CMotionScheduler* scheduler = engine->GetMotionScheduler();
  if (start) {
    engine->Invalidate(false);
    if (node && scheduler) {
      // Held until the scheduler takes it: targeting it allocates.
      std::unique_ptr<CParticleEmissionController> held(new (std::nothrow)
                                                            CParticleEmissionController(engine));
      if (held) {
        held->SetTarget(node);
        // The holder lets go just before the scheduler takes the controller, otherwise both would
        // own it. The plain pointer stays for the call to Start, which follows Add.
        CParticleEmissionController* const controller = held.release();
        scheduler->Add(controller);
        controller->Start();
      }
    }
    system->SetParam14(1.0f);
    // A system that is no node of this engine still draws its particles from its pool.
    if (system->GetParticlePool() != engine->GetParticlePool())
      system->SetParticlePool(engine->GetParticlePool());
    system->StartEmission();
  } else {
    // Without a scheduler or a node the start value is null and the loop does not run. Otherwise
    // it removes the first emission controller aimed at this node and leaves at once, because
    // Remove may take away the entry that e stands on.
    for (CMotionKindEntry* e = scheduler && node ? scheduler->FirstOfKind(kKindParticleEmission)
                                                 : nullptr;
         e; e = static_cast<CMotionKindEntry*>(e->GetNext())) {
      auto* controller = dynamic_cast<CParticleEmissionController*>(e->controller);
      if (controller && controller->GetTarget() == node) {
        scheduler->Remove(controller);
        break;
      }
    }
    system->StopEmission();
  }
  if (Tracing(manager)) {
    Effect(manager, std::string(start ? "particles start " : "particles stop ") +
                        TraceString(object->GetName()));
  }
}

// --- Texture hotspots -----------------------------------------------------------------------

// Shows (mode 1), toggles (mode 2) or hides (other modes) the named hotspot's alter ego.
void HotspotAlterEgo(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  auto* hotspot = dynamic_cast<CTextureHotspot*>(FindObject(engine, value));
  if (!hotspot) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  const uint8_t mode = static_cast<CHotspotAction*>(target)->params.mode;
  // Mode 2 asks for the opposite of the present state: a shown alter ego gives false, a hidden one
  // true. Mode 1 gives true whatever the state is.
  const bool show = mode == 1 || (mode == 2 && !hotspot->IsShown());
  // A redraw is asked for only when ShowAlterEgo returns true.
  if (hotspot->ShowAlterEgo(show)) engine->Invalidate(false);
  if (Tracing(manager)) {
    Effect(manager, "hotspot " + TraceString(hotspot->GetName()) + " " +
                        std::to_string(hotspot->IsShown() ? 1 : 0));
  }
}

// --- Render --------------------------------------------------------------------------------

uint8_t ColourByte(float value) {
  const float scaled = value * 255.0f + 0.5f;
  // The negated comparison sends NaN to 0 together with negative values. Both range tests have to
  // come before the cast, because converting a float that does not fit the byte is undefined.
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

void SetBackground(CEvent*, CEventManager* manager, const void*, void* target) {
  CEngine* engine = Engine(manager);
  auto* action = static_cast<CSetBackgroundAction*>(target);
  auto& params = action->params;
  // A picture read with the action is its own; the engine's bitmap of the texture name is
  // looked up at each run, because it may leave the engine with its world between runs.
  CChunkObject* picture = params.picture.get();
  if (!picture && action->texture_name)
    picture = engine->FindTextureBitmap(action->texture_name->c_str());
  // Held until the engine takes it: the trace text allocates.
  std::unique_ptr<CBackgroundImage> image;
  std::string effect;
  if (picture) {
    // The background gets a copy, so the action's own picture or the engine's bitmap stays where
    // it is and the action can run again.
    std::unique_ptr<CTextureBitmap> copy = CopyImageObject(picture);
    if (copy) {
      copy->SetName("bgtexture");
      // The size is read while copy still holds the bitmap; after the release below copy is null.
      const int32_t width = copy->GetWidth();
      const int32_t height = copy->GetHeight();
      // The bitmap is released only once the image exists. If this allocation fails, copy still
      // owns the bitmap and frees it, and the plain colour is used instead.
      image.reset(new (std::nothrow) CBackgroundImage(copy.get(), params.mode));
      if (image) {
        copy.release();  // a child of the image now
        effect = "background image " +
                 TraceString(action->texture_name ? action->texture_name->c_str() : nullptr) + " " +
                 std::to_string(width) + " " + std::to_string(height) + " " +
                 std::to_string(params.mode);
      }
    }
  }
  // Reached without a picture, but also when copying it or making the image failed: the record's
  // colour is the fallback for all of these.
  if (!image) {
    // Red goes to bits 16 to 23, green to bits 8 to 15 and blue to the low byte: channels 1, 0.5
    // and 0 give FF8000. The value never needs more than six hex digits, so with the terminator it
    // fits the eight characters below.
    const uint32_t colour = static_cast<uint32_t>(ColourByte(params.red)) << 16 |
                            static_cast<uint32_t>(ColourByte(params.green)) << 8 |
                            ColourByte(params.blue);
    image.reset(new (std::nothrow) CBackgroundImage(colour));
    // Without memory even for a plain colour the old background stays and nothing is traced.
    if (!image) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", colour);
    effect = std::string("background ") + hex;
  }
  engine->ReplaceBackground(std::move(image));
  engine->Invalidate(false);
  if (Tracing(manager)) Effect(manager, effect);
}

void HideObject(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  const auto& params = static_cast<CHideObjectAction*>(target)->params;
  std::vector<std::string> names;
  if (CPropertyObject* object = FindObject(engine, value)) {
    // The hide and unhide actions share this loop; the record's hide byte tells them apart. An
    // object that is no transform object is passed over, but its children are still in the list
    // when the subtree was asked for.
    for (CPropertyObject* o : Visit(object, params.include_children != 0)) {
      CTransformObject* t = AsTransform(o);
      if (!t) continue;
      t->SetVisible(params.hide != 0, false);
      names.push_back(t->GetName() ? t->GetName() : "");
    }
    engine->Invalidate(false);
  }
  if (Tracing(manager)) {
    Effect(manager, std::string(params.hide ? "hide " : "show ") + NameList(names));
  }
}

void BilinearFilter(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  // Here value points to a byte and not to a name; null or zero switches the filter off.
  const bool on = value && *static_cast<const uint8_t*>(value) != 0;
  if (CContentRoot* root = engine->GetContentRoot()) {
    for (CChunkObject* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
      // Only the bit of value 8 changes and the other flags are kept. The loop covers the direct
      // children of the content root and does not go deeper.
      child->SetFlag(on ? child->GetFlag() | 8 : child->GetFlag() & ~8);
    }
  }
  engine->Invalidate(false);
  if (Tracing(manager)) Effect(manager, std::string("bilinear ") + (on ? "1" : "0"));
}

// --- Object motion: "Reset", "Stop...", "Stop Sequence actions" ----------------------------

// Resets the transform object to its stored initial transform: rotation, position or both.
bool ResetTransform(CEngine* engine, CTransformObject* t, bool rotation, bool position) {
  CProperty* property = t->FindProperty("Transform");
  CMatrix4x4 initial;
  // Without a stored initial matrix there is nothing to go back to: the object keeps its transform
  // and Reset leaves it out of the trace.
  if (!property || !property->GetInitialMatrix(&initial)) return false;
  CMatrix4x4 local = t->GetTransform();
  if (rotation && position) {
    local = initial;
  } else if (rotation) {
    // Rotation alone: the whole initial matrix is taken, so a scale in it comes back as well, and
    // then the present translation is restored. An object that started at (0, 0, 0) and is now at
    // (5, 0, 0) turns back but stays at (5, 0, 0).
    const CVector3 kept = local.GetTranslation();
    local = initial;
    local.SetTranslation(kept.x, kept.y, kept.z);
  } else if (position) {
    // Position alone is the mirror case: just the translation comes from the initial matrix, and
    // the present rotation and scale are kept.
    const CVector3 moved = initial.GetTranslation();
    local.SetTranslation(moved.x, moved.y, moved.z);
  } else {
    return false;
  }
  t->SetTransform(local);
  // The transform property is given the same matrix, so that it and the object agree.
  if (CProperty* p = t->GetTransformProperty()) p->SetCurrentMatrix(local);
  if (position && (t->GetFlags() & kObjectCamera)) {
    // A camera put back walks from its stored place again: the views see the new place at
    // once and running navigation starts over from it.
    t->SetWorldTransform(local);
    if (auto* camera = dynamic_cast<CCameraObject*>(t)) camera->RestartWalk();
    if (CMotionScheduler* scheduler = engine->GetMotionScheduler()) {
      // Each navigation controller in the scheduler starts over, whichever object it works on.
      scheduler->ForEach([](CMotionController* c) {
        if (c->GetKind() == kKindNavigation) c->ResetTime(false);
      });
    }
  }
  return true;
}

void Reset(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  const auto& params = static_cast<CResetAction*>(target)->params;
  CPropertyObject* object = FindObject(engine, value);
  std::vector<std::string> names;
  if (object) {
    const bool full = params.full_reset != 0;
    // A full reset implies both parts. When neither is asked for, ResetTransform refuses each
    // object and the list of names stays empty.
    const bool rotation = full || params.reset_rotation != 0;
    const bool position = full || params.reset_position != 0;
    if (full) {
      // The objects' own controllers let their animations go and rewind to frame 0.
      for (CPropertyObject* o : Visit(object, true)) {
        CTransformObject* t = AsTransform(o);
        CObjectTransformController* own = t ? OwnController(engine, t, false) : nullptr;
        if (!own) continue;
        own->ReleaseAnimation();
        if (!t->GetAnimations().IsEmpty()) own->SetCurrentFrame(0);
      }
    }
    for (CPropertyObject* o : Visit(object, full || params.include_children != 0)) {
      CTransformObject* t = AsTransform(o);
      if (t && ResetTransform(engine, t, rotation, position)) {
        names.push_back(t->GetName() ? t->GetName() : "");
      }
    }
    // Done once after the loop, when each object visited already has its new local transform.
    engine->UpdateTransforms(object, true);
    engine->Invalidate(false);
  }
  if (Tracing(manager)) Effect(manager, "reset " + NameList(names));
}

void StopMotion(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  const auto* action = static_cast<CStopMotionAction*>(target);
  int stopped = 0;
  if (CPropertyObject* object = FindObject(engine, value)) {
    for (CPropertyObject* o : Visit(object, action->include_children != 0)) {
      CTransformObject* t = AsTransform(o);
      if (!t) continue;
      // The attachments are walked anew for each id. Unless all_matches is set, the first match
      // ends the walk for that id on that object only, so the distinct ids 7 and 9 can stop up to
      // two motions per object.
      for (const int32_t id : action->ids) {
        for (CListNode* node = t->GetAttachments().GetHead(); node;) {
          auto* attachment = static_cast<CTransformAttachment*>(node);
          // The next node is fetched before this attachment may be deleted; its own link cannot be
          // read afterwards.
          node = node->GetNext();
          CMotionController* controller = attachment->GetMotion();
          if (!controller || controller->GetActionId() != id) continue;
          // The controller gives up its uses and stops while its attachment still exists. The
          // attachment is deleted last, and the controller is not touched after that.
          controller->ReleaseUses();
          controller->Stop();
          t->DeleteAttachment(attachment);
          ++stopped;
          if (!action->all_matches) break;
        }
      }
    }
  }
  if (Tracing(manager)) Effect(manager, "stop " + std::to_string(stopped));
}

// --- Sound -----------------------------------------------------------------------------------

void SystemBeep(CEvent*, CEventManager* manager, const void*, void*) {
  platform::media::Beep(3000, 20);
  if (Tracing(manager)) Effect(manager, "beep");
}

// Null without a sound manager, without a name or when the name is unknown. A sound returned
// therefore proves that the engine has a manager, which is why PlaySound and StopSound use the
// manager without testing it.
CSoundObject* FindSound(CEngine* engine, const void* value) {
  CSoundManager* sounds = engine->GetSoundManager();
  return sounds && value ? sounds->FindByName(Text(value)) : nullptr;
}

// The record's range is corrected against the sound's length (and keeps the correction);
// the sound takes the record's settings and is queued for the frame's sound pass.
void PlaySound(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  CSoundObject* sound = FindSound(engine, value);
  if (!sound) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // The length is the open player's: a sound whose player cannot open has nothing to play.
  if (!sound->IsOpen() && !sound->OpenPlayer()) {
    if (Tracing(manager)) Effect(manager, "play " + TraceString(sound->GetName()) + " unavailable");
    return;
  }
  auto& params = static_cast<CPlaySoundAction*>(target)->params;
  const int64_t length = sound->GetLength();
  // An end at or before the start, or beyond the sound, is replaced by the sound's length. With a
  // length of 5000, the range 1000 to 0 becomes 1000 to 5000, as does 1000 to 9000, while 1000 to
  // 3000 stays. The length has 64 bits and the record's field 32, hence the cap.
  if (params.end_ms <= params.start_ms || params.end_ms > length) {
    params.end_ms = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
  }
  // Negative bounds are raised to 0 before the cast, which would otherwise turn -1 into
  // 4294967295.
  const uint32_t from = static_cast<uint32_t>(std::max(params.start_ms, 0));
  const uint32_t to = static_cast<uint32_t>(std::max(params.end_ms, 0));
  sound->SetLooping(params.loop != 0);
  sound->SetRepeatCount(params.repeat_count);
  sound->SetPlayRange(from, to);
  engine->GetSoundManager()->QueueSoundPlay(sound);
  if (Tracing(manager)) {
    Effect(manager, "play " + TraceString(sound->GetName()) + " " +
                        std::to_string(params.start_ms) + " " + std::to_string(params.end_ms) +
                        " " + std::to_string(params.loop ? 1 : 0) + " " +
                        std::to_string(params.repeat_count));
  }
}

void StopSound(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  CSoundObject* sound = FindSound(engine, value);
  // The stop is queued like a play; the sound is not stopped on the spot.
  if (sound) engine->GetSoundManager()->QueueSoundStop(sound);
  if (Tracing(manager)) Effect(manager, sound ? "stop " + TraceString(sound->GetName()) : "none");
}

// --- Motions: the shared handler of the controller kinds built so far ------------------------

// Stops every arcball controller of the scene and removes it from its objects.
void StopArcballs(CEngine* engine) {
  CPropertyObject* root = engine->GetRootNode();
  // The walk covers the whole tree and not just the object that the new arcball is meant for. A
  // null root ends it before the first step.
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) {
    CTransformObject* t = AsTransform(o);
    if (!t) continue;
    for (CListNode* node = t->GetAttachments().GetHead(); node;) {
      auto* attachment = static_cast<CTransformAttachment*>(node);
      // Step on first, since the attachment in hand may be deleted below.
      node = node->GetNext();
      CMotionController* controller = attachment->GetMotion();
      if (!controller || controller->GetKind() != kKindArcball) continue;
      controller->Stop();
      controller->MarkFinished();
      t->DeleteAttachment(attachment);
    }
  }
}

// The first speech-shape set of the name in the content tree, depth-first.
CSpeechShapeSet* FindSpeechShapeSet(CChunkObject* first, const char* name) {
  // Siblings are walked by the loop and children by recursion, so everything below a node is
  // searched before its next sibling. A null first, as under a leaf, gives null. The name must not
  // be null, because strcmp reads it; Motion tests it before calling.
  for (CChunkObject* c = first; c; c = c->GetNextSibling()) {
    auto* set = c->GetTag() == kTagSpeechShapeSet ? dynamic_cast<CSpeechShapeSet*>(c) : nullptr;
    if (set && set->GetName() && std::strcmp(set->GetName(), name) == 0) return set;
    if (CSpeechShapeSet* found = FindSpeechShapeSet(c->GetFirstChild(), name)) return found;
  }
  return nullptr;
}

// Whether the action runs on the object's subtree: the animation controllers' own byte.
bool RunsOnSubtree(const CMotionController* c) {
  if (const auto* play = dynamic_cast<const CAnimationPlayController*>(c))
    return play->IsWholeSubtree();
  if (const auto* jump = dynamic_cast<const CAnimationJumpController*>(c))
    return jump->IsWholeSubtree();
  if (const auto* vertex = dynamic_cast<const CVertexAnimationController*>(c))
    return vertex->IsWholeSubtree();
  // The other kinds have no such byte and run on the named object alone.
  return false;
}

// The object's animation of the controller's name, else its first.
CNodeAnimation* AnimationFor(CTransformObject* t, const char* name) {
  if (CNodeAnimation* named = FindAnimationByName(t->GetAnimations(), name)) return named;
  // An unknown name falls back on the head of the list, so the object is skipped only when it has
  // no animation at all.
  return static_cast<CNodeAnimation*>(t->GetAnimations().GetHead());
}

// The controller that plays the animation kinds on the object: a scheduled clone bound to
// the object's animation or track; null when the object has nothing to play (the action's
// own controller is not attached to objects: it must not outlive its action there).
CMotionController* AnimationClone(CEngine* engine, CMotionController* prototype,
                                  CTransformObject* t) {
  const uint8_t kind = prototype->GetKind();
  // Play and jump share the search for the animation; the casts below find out which class was
  // cloned. If the scheduler hands back null, both casts give null too and the object is skipped.
  if (kind == kKindAnimationPlay || kind == kKindAnimationJump) {
    CNodeAnimation* animation = AnimationFor(t, prototype->GetName());
    if (!animation) return nullptr;
    CMotionController* c = engine->AddToMotionScheduler(prototype->Clone());
    if (auto* play = dynamic_cast<CAnimationPlayController*>(c)) {
      play->SetAnimation(animation);
      play->SetTarget(t);
      // An end frame of -1 is replaced by the frame count of this object's animation. That happens
      // on the clone, so the prototype keeps its -1 and the next object of the subtree gets its
      // own count.
      if (play->GetEndFrame() == -1) play->SetEndFrame(AnimationFrameCount(t, animation));
    } else if (auto* jump = dynamic_cast<CAnimationJumpController*>(c)) {
      jump->SetAnimation(animation);
      jump->SetTarget(t);
    }
    return c;
  }
  // The two vertex animation kinds arrive here. Only a mesh with a vertex track can play them, so
  // any other object is given up before a clone is made and scheduled.
  auto* mesh = t->HasFlags(kObjectMesh) ? dynamic_cast<CMeshObject*>(t) : nullptr;
  std::shared_ptr<CVertexAnimationTrack> track = mesh ? mesh->GetVertexTrack() : nullptr;
  if (!track) return nullptr;
  auto* c =
      static_cast<CVertexAnimationController*>(engine->AddToMotionScheduler(prototype->Clone()));
  if (!c) return nullptr;
  c->SetMesh(mesh);
  if (c->GetEndFrame() == -1) c->SetEndFrame(track->GetFrameCount());
  // The track is handed over last: the line before still reads its frame count, and after the move
  // the local pointer is empty.
  c->SetTrack(std::move(track));
  return c;
}

void Motion(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  // For these actions target is a motion controller and not a parameter record. It is the pattern
  // for clones or, for the kinds that are not cloned, the controller that gets attached itself.
  auto* prototype = static_cast<CMotionController*>(target);
  CPropertyObject* object = FindObject(engine, value);
  if (!object || !prototype) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  const uint8_t kind = prototype->GetKind();
  if (kind == kKindArcball) {
    const auto* arcball = dynamic_cast<const CMouseArcballController*>(prototype);
    // The other arcballs are ended before the loop below, so that the one about to start is not
    // swept away with them.
    if (arcball && arcball->IsExclusive()) StopArcballs(engine);
  }
  if (auto* speech = dynamic_cast<CSpeechScriptController*>(prototype)) {
    // The shape set is searched by name only while the prototype has none; the mesh and the head
    // node are looked up again at each run. All of this precedes the loop, because the loop clones
    // the prototype as it stands then.
    if (!speech->GetShapeSet() && speech->GetShapeSetName() && engine->GetContentRoot()) {
      speech->SetShapeSet(FindSpeechShapeSet(engine->GetContentRoot(), speech->GetShapeSetName()));
    }
    if (CSpeechShapeSet* set = speech->GetShapeSet()) {
      CPropertyObject* face = FindObject(engine, set->GetTargetName());
      // A target that is missing or is no mesh clears the mesh, so none is carried over from an
      // earlier run.
      speech->SetMesh(face && face->HasFlags(kObjectMesh) ? dynamic_cast<CMeshObject*>(face)
                                                          : nullptr);
      speech->SetHeadNode(AsTransform(object));
    }
  }
  const bool animation_kind = kind == kKindAnimationPlay || kind == kKindAnimationJump ||
                              kind == kKindVertexAnimationPlay || kind == kKindVertexAnimationJump;
  std::vector<std::string> names;
  // Only the animation kinds can spread over the subtree, and only if the prototype says so.
  for (CPropertyObject* o : Visit(object, animation_kind && RunsOnSubtree(prototype))) {
    CTransformObject* t = AsTransform(o);
    if (!t) continue;
    // There are three ways to a controller. Animation kinds get a clone bound to the object's own
    // animation, or null when there is nothing to play. Look-at, arcball, navigation and speech
    // get a plain scheduled clone. The remaining kinds keep the prototype itself.
    CMotionController* controller = prototype;
    if (animation_kind) {
      controller = AnimationClone(engine, prototype, t);
    } else if (kind == kKindLookAt || kind == kKindArcball || kind == kKindNavigation ||
               kind == kKindSpeechScript) {
      controller = engine->AddToMotionScheduler(prototype->Clone());
      if (auto* look = dynamic_cast<CLookAtController*>(controller)) look->SetObject(t);
      auto* navigation = dynamic_cast<CNavigationController*>(controller);
      // Navigation on an object that is no camera goes without this step. The casts accept null,
      // so a clone the scheduler did not return is harmless here and is skipped by the test that
      // follows.
      if (auto* camera = dynamic_cast<CCameraObject*>(t); camera && navigation)
        camera->StartNavigation(navigation->GetResetFlag());
    }
    if (controller) {
      controller->SetEngine(engine);
      // The sound is looked up by name only while the controller has none; an unknown name does
      // not keep the motion from starting.
      if (!controller->GetSound() && controller->GetSoundName()) {
        if (CSoundManager* sounds = engine->GetSoundManager())
          controller->SetSound(sounds->FindByName(controller->GetSoundName()));
      }
      // The controller carries the prototype's sequence step before AddStepUse and Start are
      // called on it. For a prototype attached directly this assignment changes nothing.
      controller->SetSequenceStep(prototype->GetSequenceStep());
      controller->AddStepUse();
      controller->Start();
      // The object refers to the controller by handle. If no attachment is made the reference
      // matrix is skipped, but the controller has been started and the object is still listed in
      // the trace.
      if (CTransformAttachment* attachment = t->AddAttachment(controller->GetHandle()))
        controller->GetReferenceMatrix(t, attachment);
      names.push_back(t->GetName() ? t->GetName() : "");
    }
  }
  if (Tracing(manager)) Effect(manager, "motion " + std::to_string(kind) + " " + NameList(names));
}

// --- Old object motions: the objects' own kind-12 controllers ---------------------------------

std::string ObjectMotionEffect(const char* what, const std::vector<std::string>& names) {
  return std::string("object-motion ") + what + " " + NameList(names);
}

// "OLD Animation play" and "OLD Animation 'jump to'": every transform object of the
// subtree (or the object alone) takes the record as its source.
template <bool kJump>
void OldAnimation(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  std::vector<std::string> names;
  CPropertyObject* object = FindObject(engine, value);
  auto* action = static_cast<CAction*>(target);
  if (object && action) {
    // Play and jump have different record types, so each instance of the template casts to its own
    // before reading the byte.
    const uint8_t subtree =
        kJump ? static_cast<COldAnimationJumpAction*>(action)->params.include_children
              : static_cast<COldAnimationAction*>(action)->params.include_children;
    for (CPropertyObject* o : Visit(object, subtree != 0)) {
      CTransformObject* t = AsTransform(o);
      // An object without a controller of its own gets one here, since create is true.
      CObjectTransformController* c = t ? OwnController(engine, t, true) : nullptr;
      if (!c) continue;
      // A jump counts for each object that has a controller; a play counts only if
      // SetAnimationSource returns true, so an object that did not take the record is missing from
      // the trace.
      bool took = true;
      if constexpr (kJump)
        c->SetJumpSource(static_cast<COldAnimationJumpAction*>(action));
      else
        took = c->SetAnimationSource(static_cast<COldAnimationAction*>(action));
      if (took) names.push_back(t->GetName() ? t->GetName() : "");
    }
  }
  if (Tracing(manager)) Effect(manager, ObjectMotionEffect(kJump ? "jump" : "animation", names));
}

void OldAnimationStop(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  std::vector<std::string> names;
  if (CPropertyObject* object = FindObject(engine, value)) {
    // The subtree is visited in any case, as this handler reads no record that could limit it. No
    // controller is created: an object that never had one has no animation to let go.
    for (CPropertyObject* o : Visit(object, true)) {
      CTransformObject* t = AsTransform(o);
      CObjectTransformController* c = t ? OwnController(engine, t, false) : nullptr;
      if (c && c->ReleaseAnimation()) names.push_back(t->GetName() ? t->GetName() : "");
    }
  }
  if (Tracing(manager)) Effect(manager, ObjectMotionEffect("stop-animation", names));
}

// "OLD Translation" (kRotation false) and "OLD Rotation": the object alone.
template <bool kRotation>
void OldMove(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  std::vector<std::string> names;
  CTransformObject* t = AsTransform(FindObject(engine, value));
  // The record is tested too, because it becomes the source of the move. Without one no controller
  // is created and nothing is traced but an empty list.
  CObjectTransformController* c = t && target ? OwnController(engine, t, true) : nullptr;
  if (c) {
    if constexpr (kRotation)
      c->SetRotationSource(static_cast<COldRotationAction*>(target));
    else
      c->SetTranslationSource(static_cast<COldTranslationAction*>(target));
    names.push_back(t->GetName() ? t->GetName() : "");
  }
  if (Tracing(manager))
    Effect(manager, ObjectMotionEffect(kRotation ? "rotation" : "translation", names));
}

// "OLD Stop Translation" and "OLD Stop Rotation": the object's move ends, and so does
// every sequence waiting on such a move of an object of that name.
template <bool kRotation>
void OldStopMove(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  std::vector<std::string> names;
  if (CTransformObject* t = AsTransform(FindObject(engine, value))) {
    CObjectTransformController* c = OwnController(engine, t, true);
    if (c && (kRotation ? c->ReleaseRotation() : c->ReleaseTranslation()))
      names.push_back(t->GetName() ? t->GetName() : "");
  }
  // This part does not depend on the object having been found, because waiting sequences are
  // matched by the name's text. The type has to match as well: stopping a rotation leaves a
  // sequence that waits on a translation alone.
  const int32_t type = kRotation ? kActionOldRotation : kActionOldTranslation;
  for (CRunningSequence* sequence : manager->GetRunningSequences()) {
    const CAction* step = sequence->waiting_step;
    if (!step || step->GetTypeId() != type || !value) continue;
    for (const CActionArgument* argument : step->GetArguments().Items<CActionArgument>()) {
      const char* text = argument->GetText();
      // One argument with exactly this text is enough. The sequence is only marked as finished and
      // not taken out, so the list being walked does not change.
      if (text && std::strcmp(text, Text(value)) == 0) {
        sequence->finished = true;
        break;
      }
    }
  }
  if (Tracing(manager)) {
    Effect(manager, ObjectMotionEffect(kRotation ? "stop-rotation" : "stop-translation", names));
  }
}

// "OLD Bind Arcball": the engine's mouse arcball drags the object through its own
// controller, with the record's buttons and scales; no object unbinds.
void OldBindArcball(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  CPropertyObject* object = FindObject(engine, value);
  auto* action = static_cast<CBindArcballAction*>(target);
  // There are three outcomes: an object that is no transform object leaves the present binding as
  // it is, a transform object with a record is bound, and everything else, an unknown name
  // included, unbinds.
  if (object && !AsTransform(object)) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  CTransformObject* t = AsTransform(object);
  if (t && action) {
    // Called for its effect: it makes the object's own controller if there is none yet, and the
    // result is not needed.
    OwnController(engine, t, true);
    engine->SetArcballTarget(t);
    engine->SetArcballBound(true);
    CEngine::ArcballBinding binding;
    // The record lists the buttons in the order left, right, middle.
    binding.left_mode = action->params.buttons[0];
    binding.right_mode = action->params.buttons[1];
    binding.middle_mode = action->params.buttons[2];
    for (int i = 0; i < 3; ++i) binding.scales[i] = action->params.values[i];
    engine->UseArcballBinding(binding);
  } else {
    engine->SetArcballTarget(nullptr);
    engine->SetArcballBound(false);
    engine->SetArcballBinding(nullptr);
  }
  if (Tracing(manager)) {
    Effect(manager, std::string("arcball ") + TraceString(t ? t->GetName() : nullptr));
  }
}

void StopSequence(CEvent*, CEventManager* manager, const void*, void* target) {
  const auto& ids = static_cast<CStopSequenceAction*>(target)->params.ids;
  std::string finished;
  // Each id ends at most one sequence, the first unfinished one whose sequence action has that id.
  // Finished ones are passed over, so an id listed twice can end two sequences of the same action.
  for (const int32_t id : ids) {
    for (CRunningSequence* sequence : manager->GetRunningSequences()) {
      if (sequence->finished || !sequence->sequence_action ||
          sequence->sequence_action->GetId() != id) {
        continue;
      }
      sequence->finished = true;
      // The separator goes in front of each id but the first, so ids 4 and 7 read as 4, 7. Ids
      // without a running sequence are left out.
      finished += (finished.empty() ? "" : ", ") + std::to_string(id);
      break;
    }
  }
  if (Tracing(manager)) Effect(manager, "stop-sequence [" + finished + "]");
}

// Has no work to do. Its entry in the switch makes the sequence type yield a handler instead of
// the null given for unknown types.
void SequenceActions(CEvent*, CEventManager*, const void*, void*) {}

// --- Expressions ----------------------------------------------------------------------------

void ExecuteExpression(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  if (!value) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // Here value is the binding itself and not a name. Handlers receive value as const, so the const
  // has to be cast away before Execute can be called on a mutable binding.
  auto* binding = static_cast<CExpressionBinding*>(const_cast<void*>(value));
  binding->Execute();
  // Null when the binding has no expression or the expression no target; then no redraw is
  // requested and the trace says null.
  CProperty* property = binding->GetExpression() ? binding->GetExpression()->GetTarget() : nullptr;
  if (property) {
    const std::optional<std::string>& name = property->name();
    // Of the properties an expression can write, only these two names request a redraw from here.
    if (name && (*name == "Translation" || *name == "Rotation")) engine->Invalidate(false);
  }
  if (!Tracing(manager)) return;
  PropertyText text;
  // A text that can be read but is absent prints as an empty string; only a failed read or a
  // missing property prints null.
  const bool has_text = property && property->GetCurrentText(&text);
  Effect(manager, "expression " + std::to_string(binding->GetId()) + " " +
                      (has_text ? TraceString(text ? text->c_str() : "") : "null"));
}

void ConditionalTest(CEvent*, CEventManager* manager, const void*, void* target) {
  CEngine* engine = Engine(manager);
  auto* test = static_cast<CConditionalAction*>(target);
  int bits = 0;
  // The operands are looked up by id at each run: the objects, events or sounds they
  // belong to may have left the engine since the last one.
  CProperty* first = engine->FindObjectById(test->first_operand_id);
  // An unknown first operand, or one that must be defined and has no current value, leaves bits at
  // 0, which no mask can match.
  if (first && !(test->require_defined && !first->current())) {
    // A second operand that is found wins; the constant is used only when the id finds nothing.
    if (CProperty* second = engine->FindObjectById(test->second_operand_id)) {
      bits = first->Compare(second);
    } else if (test->constant) {
      float constant = 0.0f;
      // The constant is stored as the bits of a float; copying them over avoids reading the field
      // through a pointer of the wrong type.
      std::memcpy(&constant, &*test->constant, sizeof constant);
      CProperty temporary(kPropertyFloat);
      temporary.SetCurrentFloat(constant);
      bits = first->Compare(&temporary);
    }
    // One common bit is enough: an outcome of 2 meets a mask of 6 but not a mask of 1. Nothing
    // here sets the result back to 0, so a miss leaves it as it was before the run.
    if (bits & test->outcome_mask) test->result = 1;
  }
  if (Tracing(manager)) {
    Effect(manager, "condition " + std::to_string(bits) + (test->result ? " then" : " else"));
  }
}

// --- Cursors ---------------------------------------------------------------------------------

void SetMousePointer(CEvent*, CEventManager* manager, const void* value, void*) {
  CEngine* engine = Engine(manager);
  CImageSet* set = nullptr;
  // Here value points to the id of an image set. A null value, a missing list and an unknown id
  // all leave set null, and that null is still passed to the engine.
  if (value && engine->GetSpriteList()) {
    set = engine->GetSpriteList()->FindById(*static_cast<const int32_t*>(value));
  }
  engine->SetMousePointer(set);
  if (Tracing(manager)) {
    // A set was found only if value was not null, so reading the id again cannot hit a null
    // pointer.
    Effect(manager, set ? "pointer " + std::to_string(*static_cast<const int32_t*>(value))
                        : std::string("pointer null"));
  }
}

// --- Worlds ------------------------------------------------------------------------------------

CWorld* FindWorld(CEngine* engine, const void* value) {
  CWorldLoader* loader = engine->GetWorldLoader();
  return loader && value ? loader->FindWorld(Text(value)) : nullptr;
}

void LoadWorld(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  CWorld* world = FindWorld(engine, value);
  if (!world) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  const auto* action = static_cast<CLoadWorldAction*>(target);
  CLoadWorldParams params;
  params.url = action->params.world_file_name;
  params.attach_node = action->params.attach_node_name;
  params.transform = action->params.transform;
  params.apply_transform = action->params.has_transform != 0;
  params.option = action->params.a;
  // The world is only requested here, and the loader can turn the request down; the handler then
  // does no more than say so in the trace. The completion event goes along by name, or as null
  // when the record has none.
  const bool queued = engine->GetWorldLoader()->RequestWorld(
      world, params,
      action->completion_event_name ? action->completion_event_name->c_str() : nullptr);
  if (Tracing(manager)) {
    Effect(manager, "load-world " + TraceString(Text(value)) + (queued ? " queued" : " refused"));
  }
}

void UnloadWorld(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  CWorld* world = FindWorld(engine, value);
  if (!world) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  // The trace line first: the world's objects, this event's included, may go now.
  if (Tracing(manager)) Effect(manager, "unload-world " + TraceString(Text(value)));
  const auto& params = static_cast<CUnloadWorldAction*>(target)->params;
  // The two flags are worked out before the call, and neither the record, the world nor value is
  // read after it, because the removal may take them away. Only the engine is used from then on.
  engine->GetWorldLoader()->RemoveWorldObjects(world, nullptr, params.a != 0, params.b != 0);
  engine->Invalidate(false);
}

void WorldVisibility(CEvent*, CEventManager* manager, const void* value, void* target) {
  CEngine* engine = Engine(manager);
  CWorld* world = FindWorld(engine, value);
  if (!world) {
    if (Tracing(manager)) Effect(manager, "none");
    return;
  }
  const auto& params = static_cast<CWorldVisibilityAction*>(target)->params;
  // Showing and hiding share one record type: show picks the direction, and the other two flags
  // are passed on alike either way.
  if (params.show) {
    world->ShowInstances(params.all_instances != 0, params.from_newest != 0);
  } else {
    world->HideInstances(params.all_instances != 0, params.from_newest != 0);
  }
  engine->Invalidate(false);
  if (Tracing(manager)) {
    Effect(manager,
           std::string(params.show ? "show-world " : "hide-world ") + TraceString(Text(value)));
  }
}

}  // namespace

// Gives null for a type without a handler, so the caller has to test the result. Handlers cast
// their target without a check; a case added here must pair the id with a handler written for that
// action's record type.
ActionHandler EngineActionHandler(int32_t type_id) {
  switch (type_id) {
    case kActionSelectCamera:
      return &SelectCamera;
    case kActionStereo:
      return &Stereo;
    case kActionLoadUrl:
      return &LoadUrl;
    case kActionLoadObject:
      return &LoadObject;
    case kActionSendMessage:
      return &SendMessage;
    case kActionTriggerEvent:
      return &TriggerEvent;
    case kActionResetEvent:
      return &ResetEvent;
    case kActionActivateEvent:
      return &RequestActivation<true>;
    case kActionDeactivateEvent:
      return &RequestActivation<false>;
    case kActionToggleEventActivation:
      return &ToggleEvent;
    case kActionSwapEventActivation:
      return &SwapEvents;
    case kActionSetBackground:
      return &SetBackground;
    // Both ids lead to one function, and the record's hide byte rather than the id decides what
    // happens.
    case kActionHideObject:
    case kActionUnhideObject:
      return &HideObject;
    case kActionBilinearFilter:
      return &BilinearFilter;
    case kActionReset:
      return &Reset;
    case kActionSequence:
      return &SequenceActions;
    case kActionStopSequence:
      return &StopSequence;
    case kActionStopMotion:
      return &StopMotion;
    case kActionExecuteExpression:
      return &ExecuteExpression;
    case kActionConditionalTest:
      return &ConditionalTest;
    case kActionSetMousePointer:
      return &SetMousePointer;
    case kActionLoadWorld:
      return &LoadWorld;
    case kActionUnloadWorld:
      return &UnloadWorld;
    case kActionWorldVisibility:
      return &WorldVisibility;
    // For the ids that lead to Motion, here and in the next group, target has to be a
    // CMotionController.
    case kActionRotationXyz:
    case kActionRotationLookAt:
    case kActionTranslationXyz:
    case kActionMouseArcball:
    case kActionScaleXyz:
    case kActionMouseExtended:
    case kActionNavigation:
      return &Motion;
    case kActionAnimationPlay:
    case kActionAnimationJump:
    case kActionVertexAnimationPlay:
    case kActionVertexAnimationJump:
    case kActionSpeechScript:
      return &Motion;
    case kActionOldAnimationPlay:
      return &OldAnimation<false>;
    case kActionOldAnimationJump:
      return &OldAnimation<true>;
    case kActionOldAnimationStop:
      return &OldAnimationStop;
    case kActionOldTranslation:
      return &OldMove<false>;
    case kActionOldRotation:
      return &OldMove<true>;
    case kActionOldStopTranslation:
      return &OldStopMove<false>;
    case kActionOldStopRotation:
      return &OldStopMove<true>;
    case kActionOldBindArcball:
      return &OldBindArcball;
    case kActionSystemBeep:
      return &SystemBeep;
    case kActionPlaySound:
      return &PlaySound;
    case kActionStopSound:
      return &StopSound;
    // The id plays no part after this point either: the record's start byte separates start from
    // stop.
    case kActionStartParticles:
    case kActionStopParticles:
      return &ParticleEmission;
    case kActionHotspotAlterEgo:
      return &HotspotAlterEgo;
    default:
      return nullptr;
  }
}

// --- What the event reader needs of the engine -------------------------------------------------

int32_t CEngine::GetHeaderBuildNumber() { return authoring_version_; }

// Null without a key map as well as for an unknown code, so the caller cannot tell the two apart.
CKeyEntry* CEngine::FindKeyByCode(int32_t code) {
  return key_map_ ? key_map_->FindByCode(code) : nullptr;
}

// Answers with a handle instead of a pointer. Without a table of expressions, or for an unknown
// id, it is a default-constructed one.
THandle<void> CEngine::FindExpressionBinding(int32_t id) {
  CExpressionBinding* binding = expressions_ ? expressions_->FindById(id) : nullptr;
  return binding ? binding->GetHandle().Untyped() : THandle<void>();
}

// Without a catalogue each type counts as unknown and the answer is null.
const CActionType* CEngine::FindActionType(int32_t type_id) {
  return action_catalogue_ ? action_catalogue_->FindActionType(type_id) : nullptr;
}

}  // namespace plenar
