/*
 * Turns a loaded engine into text, either as one JSON object or as lines of name=value pairs. Both
 * printers start from Collect, which walks the property tree from the root node, numbers each
 * object in visiting order, and then asks the helpers for the engine's own fields and for one
 * field list per object. The helpers return finished JSON text, so the printers only join strings.
 * Cross-references are written as those numbers, with -1 for an object outside the walk.
 * LoadEngineFile fills a headless engine first, and the sounds are read separately from the sound
 * manager.
 */
#include "tools/kvxf-dump/engine_dump.h"

#include <map>
#include <vector>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/action_runner.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/transform_controller.h"
#include "player/behaviour/event.h"
#include "player/engine/content_root.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine.h"
#include "player/engine/expression_binding.h"
#include "player/engine/headless_engine.h"
#include "player/engine/java_class_list.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "testing/common/feed_producer.h"
#include "player/engine/render_view.h"
#include "player/scene/camera_node.h"
#include "player/scene/node_animation.h"
#include "player/scene/speech_shape_set.h"
#include "player/scene/vertex_animation_track.h"
#include "player/scene/scene_header.h"
#include "player/scene/scene_nodes.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"
#include "tools/kvxf-dump/extras_dump.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The result is a bare JSON literal and must go into the output without quotes.
const char* Bool(bool value) { return value ? "true" : "false"; }

// A null pointer becomes the bare word null, while an empty string still becomes a quoted empty
// string, so a reader can tell the two apart.
std::string Text(const char* text) { return text ? JsonString(text) : "null"; }

// The caller vouches that values holds at least count numbers: 16 for a matrix, 6 for mesh
// extents, 3 for a vector. A count of 0 gives [].
std::string Floats(const float* values, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + JsonNumber(values[i]);
  return out + "]";
}

std::string Vector(const CVector3& v) {
  const float values[3] = {v.x, v.y, v.z};
  return Floats(values, 3);
}

// The first match wins, so the order matters where an object carries several flags: one with both
// the camera and the transform flag is reported as "camera". Hotspots are recognised by their C++
// type instead of a flag, and only after every flag test has failed.
const char* ClassOf(const CPropertyObject& o) {
  if (o.HasFlags(kObjectRoot)) return "root";
  if (o.HasFlags(kObjectNodeSet)) return "nodeset";
  if (o.HasFlags(kObjectCamera)) return "camera";
  if (o.HasFlags(kObjectMesh)) return "mesh";
  if (o.HasFlags(kObjectTransform)) return "transform";
  if (dynamic_cast<const CTextureHotspot*>(&o)) return "hotspot";
  return "object";
}

// Takes the list base class because both property objects and embedded files are printed through
// it.
std::string Properties(const CPropertyList& o) {
  std::string out = "[";
  for (CProperty* p = o.first(); p; p = p->next()) {
    PropertyText value;
    // All three tests must pass before the text is used: there is a current value, it can be
    // turned into text, and that text is not null. Otherwise the property is still listed, with a
    // null value.
    const bool has_value = p->current() && p->GetCurrentText(&value) && value;
    // The separator test used throughout these helpers: the string starts as "[", so a size of 1
    // means nothing has been added yet and no comma is due. It holds only while the string starts
    // with exactly one character.
    out += std::string(out.size() > 1 ? ", " : "") +
           "{\"name\": " + (p->name() ? JsonString(*p->name()) : "null") +
           ", \"type\": " + std::to_string(p->type()) +
           ", \"value\": " + (has_value ? JsonString(*value) : "null") + "}";
  }
  return out + "]";
}

// One entry per animation, each with nested lists of motions and keys. Those two lists are built
// first as open arrays, and their closing brackets are part of the text that joins them to the
// entry, so the pieces must be changed together.
std::string Animations(const CTransformObject& t) {
  std::string out = "[";
  for (const CNodeAnimation* a : t.GetAnimations().Items<CNodeAnimation>()) {
    std::string motions = "[";
    for (const CNamedMotion* m : a->GetMotions().Items<CNamedMotion>()) {
      motions += std::string(motions.size() > 1 ? ", " : "") +
                 "{\"id\": " + std::to_string(m->GetId()) + ", \"name\": " + Text(m->GetName()) +
                 ", \"first\": " + std::to_string(m->GetFirst()) +
                 ", \"second\": " + std::to_string(m->GetSecond()) + "}";
    }
    std::string keys = "[";
    for (const CAnimationKey* k : a->GetKeys().Items<CAnimationKey>()) {
      // The matrix is written as its 16 stored floats in memory order, the same way as "local" and
      // "world" in Describe.
      keys += std::string(keys.size() > 1 ? ", " : "") +
              "{\"frame\": " + std::to_string(k->frame) +
              ", \"matrix\": " + Floats(k->transform.m, 16) + "}";
    }
    out += std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Text(a->GetName()) +
           ", \"node\": " + Text(a->GetNodeName()) + ", \"motions\": " + motions +
           "], \"frames\": " + std::to_string(a->GetFrameCount()) +
           ", \"duration\": " + JsonNumber(a->GetDuration()) + ", \"keys\": " + keys + "]}";
  }
  return out + "]";
}

std::string VertexTrack(const CMeshObject& m) {
  const auto track = m.GetVertexTrack();
  if (!track) return "null";
  // "stored_frames" has two distinct empty-looking forms: null when the track has no stored-frame
  // list, and [] when it has one with no entries. The text is reset to "[" before the loop so that
  // the separator test works.
  std::string stored = "null";
  if (track->HasStoredFrames()) {
    stored = "[";
    for (int32_t frame : track->GetStoredFrames())
      stored += std::string(stored.size() > 1 ? ", " : "") + std::to_string(frame);
    stored += "]";
  }
  return "{\"frames\": " + std::to_string(track->GetFrameCount()) +
         ", \"vertices\": " + std::to_string(track->GetVertexCount()) +
         ", \"stored_frames\": " + stored + ", \"enabled\": " + Bool(track->IsEnabled()) + "}";
}

// The speech-shape sets anywhere in the content tree, in tree order.
std::string SpeechShapeSets(CEngine& engine) {
  std::string out = "[";
  CChunkObject* content = engine.GetContentRoot();
  // Starts at the first child, so the content root itself is not examined, and passes the root to
  // NextInTree as the bound of the walk. Without a content root the loop does not run and the
  // result is [].
  for (CChunkObject* c = content ? content->GetFirstChild() : nullptr; c; c = c->NextInTree(content)) {
    const auto* set = dynamic_cast<const CSpeechShapeSet*>(c);
    if (!set) continue;
    std::string shapes = "[";
    for (int32_t i = 0; i < set->GetShapeCount(); ++i) {
      const CSpeechShape* shape = set->GetShape(i);
      shapes += std::string(shapes.size() > 1 ? ", " : "") +
                "{\"id\": " + std::to_string(shape->GetId()) +
                ", \"count\": " + std::to_string(shape->GetValueCount()) + "}";
    }
    out += std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Text(set->GetName()) +
           ", \"target\": " + Text(set->GetTargetName()) +
           ", \"rate\": " + std::to_string(set->GetRate()) + ", \"shapes\": " + shapes + "]}";
  }
  return out + "]";
}

// Builds the fields of one object in output order: the common ones first, then those for each flag
// it carries. The sections are not exclusive, so an object with the transform and camera flags
// gets both sets. The index map must already hold every object of the walk, because parents and
// set members are looked up in it.
Fields Describe(const CPropertyObject& o, const std::map<const CPropertyObject*, int>& index) {
  Fields f;
  const CPropertyObject* parent = o.GetParent();
  // A null parent and a parent missing from the map both end as index.end(), which is printed as
  // -1.
  auto found = parent ? index.find(parent) : index.end();
  // at() throws when the object is not in the map, so only objects that Collect has numbered may
  // be passed in.
  f.emplace_back("index", std::to_string(index.at(&o)));
  f.emplace_back("parent", std::to_string(found == index.end() ? -1 : found->second));
  f.emplace_back("name", Text(o.GetName()));
  f.emplace_back("id", std::to_string(o.GetId()));
  f.emplace_back("flags", std::to_string(o.GetFlags()));
  f.emplace_back("class", JsonString(ClassOf(o)));
  // The flag is the only check before the static_cast, so it must be set on nothing but real
  // transform objects. The mesh, camera and node-set casts below depend on their flags in the same
  // way.
  const auto* t = o.HasFlags(kObjectTransform) ? static_cast<const CTransformObject*>(&o) : nullptr;
  const CNode* node = t ? t->GetNode() : nullptr;
  f.emplace_back("node", node ? JsonString(TagName(node->GetTag())) : "null");
  f.emplace_back("properties", Properties(o));
  if (t) {
    f.emplace_back("local", Floats(t->GetTransform().m, 16));
    f.emplace_back("world", Floats(t->GetWorldTransform().m, 16));
    // A transform object without a node is reported as not hidden.
    f.emplace_back("hidden", Bool(node && node->IsHidden()));
    f.emplace_back("animations", Animations(*t));
  }
  if (o.HasFlags(kObjectMesh)) {
    const auto& m = static_cast<const CMeshObject&>(o);
    // The bounds are read only when the mesh has rest vertices; until then they are printed as
    // null, so that missing bounds are not mistaken for zeros. The vertex count is printed either
    // way.
    const bool cached = m.GetRestVertices() != nullptr;
    f.emplace_back("vertices", std::to_string(m.GetVertexCount()));
    f.emplace_back("extents", cached ? Floats(m.GetExtents(), 6) : "null");
    f.emplace_back("centroid", cached ? Vector(m.GetCentroid()) : "null");
    f.emplace_back("extent", cached ? JsonNumber(m.GetExtent()) : "null");
    f.emplace_back("vertex_track", VertexTrack(m));
  }
  if (o.HasFlags(kObjectCamera)) {
    const auto& c = static_cast<const CCameraObject&>(o);
    // The node may be null or of another class. The cast gives null in both cases, and
    // "projection_kind" is then null while the other camera fields are still written.
    const auto* camera_node = dynamic_cast<const CCameraNode*>(node);
    f.emplace_back("fov", JsonNumber(c.GetFieldOfView()));
    f.emplace_back("far", JsonNumber(c.GetFarDistance()));
    f.emplace_back("active_slot", std::to_string(c.GetActiveSlot()));
    f.emplace_back("slot", std::to_string(c.GetSlot()));
    f.emplace_back("projection_kind",
                   camera_node ? std::to_string(camera_node->GetProjectionKind()) : "null");
  }
  if (o.HasFlags(kObjectNodeSet)) {
    std::string members = "[";
    for (const CPropertyObject* member : static_cast<const CNodeSet&>(o).GetMembers()) {
      // A member outside the walk is kept as -1 instead of being dropped, so the array has as many
      // entries as the set has members.
      auto m = index.find(member);
      members += std::string(members.size() > 1 ? ", " : "") +
                 std::to_string(m == index.end() ? -1 : m->second);
    }
    f.emplace_back("members", members + "]");
  }
  // Runs for every object, whatever its class, and comes last, so anything it appends follows the
  // fields above.
  AddHotspotFields(o, &f);
  return f;
}

// Pass nodes as true only for a list whose entries are CWorldNodeName, since the cast below is
// unchecked. Worlds does so for the kWorldNodes list alone.
std::string Entries(const CObjectList& list, bool nodes) {
  std::string out = "[";
  for (const CWorldItemName* e : list.Items<CWorldItemName>()) {
    out += std::string(out.size() > 1 ? ", " : "") + "{\"source\": " + Text(e->GetSourceName()) +
           ", \"current\": " + Text(e->GetCurrentName()) +
           ", \"source_id\": " + std::to_string(e->GetSourceId()) +
           ", \"current_id\": " + std::to_string(e->GetCurrentId());
    if (nodes) out += std::string(", \"top_level\": ") +
                      Bool(static_cast<const CWorldNodeName*>(e)->top_level);
    out += "}";
  }
  return out + "]";
}

// index_of is the lookup that Collect builds over its map. It turns an object pointer into the
// object's position in "property_objects", or -1.
template <typename IndexOf>
std::string Worlds(CEngine& engine, IndexOf index_of) {
  // The names are matched to the lists by position: entry i labels List(i). Their order must
  // therefore follow the world list constants, and a larger kWorldListCount needs a new name here,
  // or the added entry is a null pointer that is then appended to a string.
  static const char* const kLists[kWorldListCount] = {
      "textures", "materials", "nodes", "sounds", "expressions",
      "tooltips", "events", "actions", "worlds", "image_sets"};
  std::string out = "[";
  const CWorldLoader* loader = engine.GetWorldLoader();
  // The conditional supplies a range over nullptr when there is no loader, so one loop serves both
  // cases.
  for (const CWorld* w : loader ? loader->Items<CWorld>() : CListRange<CWorld>(nullptr)) {
    std::string instances = "[";
    for (const CWorldNameLists* lists : w->GetInstances().Items<CWorldNameLists>()) {
      // The record is left open here, gets one member for each name list in the loop below, and is
      // closed when it joins instances. "dummy" is null when the instance has none, but -1 when it
      // has one that lies outside the walk.
      std::string record = std::string("{\"hidden\": ") + Bool(lists->IsHidden()) +
                           ", \"dummy\": " +
                           (lists->GetDummy() ? std::to_string(index_of(lists->GetDummy())) : "null");
      for (int i = 0; i < kWorldListCount; ++i)
        record += std::string(", \"") + kLists[i] + "\": " + Entries(lists->List(i), i == kWorldNodes);
      instances += std::string(instances.size() > 1 ? ", " : "") + record + "}";
    }
    out += std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Text(w->GetName()) +
           ", \"url\": " + Text(w->GetUrl()) + ", \"third\": " + Text(w->GetThird()) +
           ", \"stored\": " + std::to_string(w->GetStored()) +
           ", \"limit\": " + Bool(w->HasInstanceLimit()) +
           ", \"max_instances\": " + std::to_string(w->GetMaxInstances()) +
           ", \"instance_count\": " + std::to_string(w->GetInstanceCount()) +
           ", \"instances\": " + instances + "]}";
  }
  return out + "]";
}

// Unlike its neighbours this returns an object, not an array, because the start class belongs to
// the engine and not to an entry. Without a class list "classes" is [], and "main" is still read
// from the engine.
std::string JavaClasses(CEngine& engine) {
  std::string classes = "[";
  if (const CJavaClassList* list = engine.GetJavaClasses()) {
    for (const CJavaClassEntry* c : list->Items<CJavaClassEntry>()) {
      classes += std::string(classes.size() > 1 ? ", " : "") +
                 "{\"name\": " + (c->className ? JsonString(*c->className) : "null") +
                 ", \"file\": " + (c->fileName ? JsonString(*c->fileName) : "null") +
                 ", \"size\": " + std::to_string(c->size) +
                 ", \"owned\": " + Bool(c->staticData == 0) + "}";
    }
  }
  return "{\"main\": " + Text(engine.GetJavaStartClass()) + ", \"classes\": " + classes + "]}";
}

// A missing list and an empty one both give [].
std::string EmbeddedFiles(CEngine& engine) {
  std::string out = "[";
  if (const CEmbeddedFileList* list = engine.GetEmbeddedFiles()) {
    for (const CEmbeddedFile* file : list->Items<CEmbeddedFile>()) {
      out += std::string(out.size() > 1 ? ", " : "") + "{\"name\": " + Text(file->GetName()) +
             ", \"stored_name\": " + Text(file->GetStoredName()) +
             ", \"size\": " + std::to_string(file->GetSize()) +
             ", \"properties\": " + Properties(*file) + "}";
    }
  }
  return out + "]";
}

// Lists each binding with its texts and, where its expression has a target, the property it points
// at.
template <typename IndexOf>
std::string Expressions(CEngine& engine, IndexOf index_of) {
  std::string out = "[";
  if (const CExpressionBindingList* list = engine.GetExpressions()) {
    for (const CExpressionBinding* b : list->Items<CExpressionBinding>()) {
      const CExpression* e = b->GetExpression();
      // A binding may have no expression, and an expression may have no target. Either leaves
      // "target" null, and a missing expression also makes "parsed" false.
      const CProperty* target = e ? e->GetTarget() : nullptr;
      std::string target_text = "null";
      if (target) {
        // The owner of a property need not be a property object. If the cast fails, or the owner
        // is outside the walk, "object" is -1 and the property name is still given.
        const auto* owner = dynamic_cast<const CPropertyObject*>(target->owner());
        target_text = "{\"object\": " + std::to_string(owner ? index_of(owner) : -1) +
                      ", \"property\": " + (target->name() ? JsonString(*target->name()) : "null") +
                      "}";
      }
      out += std::string(out.size() > 1 ? ", " : "") + "{\"id\": " + std::to_string(b->GetId()) +
             ", \"text\": " + Text(b->GetText()) +
             ", \"second_text\": " + Text(b->GetSecondText()) +
             ", \"parsed\": " + Bool(e && e->IsParsed()) + ", \"target\": " + target_text + "}";
    }
  }
  return out + "]";
}

// Writes the values alone, in argument order. An argument without a value stays in the array as
// null, so the positions of those after it do not shift.
std::string ActionArguments(const CAction& action) {
  std::string out = "[";
  for (const CActionArgument* a : action.GetArguments().Items<CActionArgument>()) {
    std::string value = "null";
    // The argument type decides what the untyped value pointer is read as, so each case must match
    // how that type is stored. An argument type that holds anything other than an expression
    // binding needs its own case, because the default casts to one without a check.
    switch (a->GetType()) {
      case kArgumentText:
        value = Text(a->GetText());
        break;
      case kArgumentByte:
        if (a->GetValue()) value = std::to_string(*static_cast<const uint8_t*>(a->GetValue()));
        break;
      case kArgumentInt:
        if (a->GetValue()) value = std::to_string(*static_cast<const int32_t*>(a->GetValue()));
        break;
      default:
        // Pointer arguments refer to expression bindings.
        if (a->GetValue()) {
          // The id is the one printed as "id" in the "expressions" array, which lets a reader join
          // the two.
          value = "{\"expression\": " +
                  std::to_string(static_cast<const CExpressionBinding*>(a->GetValue())->GetId()) +
                  "}";
        }
        break;
    }
    out += std::string(out.size() > 1 ? ", " : "") + value;
  }
  return out + "]";
}

// Gives the tag as text, so it appears quoted in the output: a linear track prints "7452". An
// unlisted kind returns nullptr, which Text turns into null.
const char* TrackTag(uint8_t track_kind) {
  // A range test that counts on the kinds from kTrackSine to kTrackInverseSaw being consecutive,
  // with no other kind placed between them.
  if (track_kind >= kTrackSine && track_kind <= kTrackInverseSaw) return "7451";
  switch (track_kind) {
    case kTrackLinear:
      return "7452";
    case kTrackProperty:
      return "7454";
    case kTrackRandom:
      return "7453";
    case kTrackPower:
      return "7488";
    default:
      return nullptr;
  }
}

// A motion action's controller: null for none; transform controllers add their rotation
// order and tracks in channel order.
std::string Controller(const CAction& action) {
  // The type test must come before the cast to CMotionAction, which is not checked at run time.
  if (!IsMotionActionType(action.GetTypeId())) return "null";
  CMotionController* c = static_cast<const CMotionAction&>(action).controller.get();
  if (!c) return "null";
  std::string out = "{\"kind\": " + std::to_string(c->GetKind()) +
                    ", \"duration\": " + TraceNumber(c->GetDuration()) +
                    ", \"looping\": " + Bool(c->IsLooping()) +
                    ", \"repeat\": " + std::to_string(c->GetRepeatCount()) +
                    ", \"ping_pong\": " + Bool(c->IsPingPong()) +
                    ", \"reference_flags\": " + std::to_string(c->GetReferenceFlags()) +
                    ", \"name\": " + Text(c->GetName()) + ", \"sound\": " + Text(c->GetSoundName());
  // Other controller classes stop at the common fields, so "order" and "tracks" are absent for
  // them, not null.
  if (const auto* t = dynamic_cast<const CTransformController*>(c)) {
    out += ", \"order\": " + std::to_string(t->GetRotationOrder()) + ", \"tracks\": [";
    for (int i = 0; i < 3; ++i) {
      const CMotionTrack* track = t->GetChannel(i);
      if (i) out += ", ";
      // An empty channel is written as null, so the array has three entries and the position
      // matches the channel number. With only channel 1 in use the result is [null, {...}, null].
      if (!track) {
        out += "null";
        continue;
      }
      out += "{\"tag\": " + Text(TrackTag(track->GetTrackKind())) +
             ", \"channel\": " + std::to_string(i) +
             ", \"duration\": " + TraceNumber(const_cast<CMotionTrack*>(track)->GetDuration()) +
             ", \"hold\": " + TraceNumber(track->GetHoldTime()) +
             ", \"min\": " + TraceNumber(track->GetMinValue()) +
             ", \"max\": " + TraceNumber(track->GetMaxValue()) + "}";
    }
    out += "]";
  }
  return out + "}";
}

// Nests each event's actions inside it, in list order. The "then", "else" and "sequence" values
// are the ids the action reports, not positions in the array.
std::string Events(const CEngine& engine) {
  std::string out = "[";
  for (const CEvent* event : engine.GetEvents().Items<CEvent>()) {
    std::string actions = "[";
    for (const CAction* a : event->GetActions().Items<CAction>()) {
      // The type may be missing. The name is then null, and "type" still carries the number.
      const CActionType* type = a->GetType();
      actions += std::string(actions.size() > 1 ? ", " : "") +
                 "{\"id\": " + std::to_string(a->GetId()) +
                 ", \"type\": " + std::to_string(a->GetTypeId()) +
                 ", \"name\": " + Text(type ? type->GetName() : nullptr) +
                 ", \"then\": " + std::to_string(a->GetThenParentId()) +
                 ", \"else\": " + std::to_string(a->GetElseParentId()) +
                 ", \"sequence\": " + std::to_string(a->GetSequenceParentId()) +
                 ", \"wait\": " + Bool(a->GetWait() != 0) +
                 ", \"use_subject\": " + Bool(a->GetUseSubject() != 0) +
                 ", \"delay\": " + TraceNumber(a->GetDelay()) +
                 ", \"arguments\": " + ActionArguments(*a) +
                 ", \"controller\": " + Controller(*a) + "}";
    }
    out += std::string(out.size() > 1 ? ", " : "") + "{\"id\": " + std::to_string(event->GetId()) +
           ", \"kind\": " + std::to_string(event->GetKind()) +
           ", \"name\": " + Text(event->GetName()) + ", \"active\": " + Bool(event->IsActive()) +
           ", \"initially_active\": " + Bool(event->GetInitiallyActive() != 0) +
           ", \"resettable\": " + Bool(event->GetResettable() != 0) +
           ", \"actions\": " + actions + "]}";
  }
  return out + "]";
}

// The gathered fields before any layout is chosen, shared by the JSON and the text printer. The
// position of an entry in objects equals its "index" field.
struct EngineView {
  Fields top;
  std::vector<Fields> objects;
};

// Works in two passes. The first numbers the whole tree, and the second describes the objects,
// because a node set can name members that come later in the walk and would otherwise be printed
// as -1.
EngineView Collect(CEngine& engine) {
  EngineView view;
  std::vector<const CPropertyObject*> order;
  std::map<const CPropertyObject*, int> index;
  if (CPropertyObject* root = engine.GetRootNode()) {
    for (const CPropertyObject* o = root; o; o = o->NextInTree(root)) {
      // The number is taken before the push, so the first object, the root, gets 0 and
      // order[index[o]] is o. Without a root node the map stays empty and each lookup gives -1.
      index[o] = static_cast<int>(order.size());
      order.push_back(o);
    }
  }
  const auto index_of = [&](const CPropertyObject* o) {
    auto it = index.find(o);
    return it == index.end() ? -1 : it->second;
  };
  // The order of these calls is the order of the fields in both outputs.
  Fields& f = view.top;
  f.emplace_back("file_version", std::to_string(engine.GetFileVersion()));
  f.emplace_back("interactive", Bool(engine.IsInteractive()));
  f.emplace_back("loaded", Bool(engine.IsLoaded()));
  f.emplace_back("legacy_camera", Bool(engine.IsLegacyCameraMode()));
  const CSceneHeader* header = engine.GetSceneHeader();
  f.emplace_back("scene_header",
                 header
                     ? "{\"authoring_version\": " + std::to_string(header->GetAuthoringVersion()) +
                           ", \"start_camera\": " + std::to_string(header->GetStartCameraId()) + "}"
                     : "null");
  std::string cameras = "[";
  for (const CCameraObject* c : engine.GetCameras())
    cameras += std::string(cameras.size() > 1 ? ", " : "") + std::to_string(index_of(c));
  f.emplace_back("cameras", cameras + "]");
  CRenderView* first = engine.GetFirstView();
  // -1 stands for no view, for a view without a camera, and for a camera outside the walk.
  f.emplace_back("view_camera",
                 std::to_string(first && first->GetCamera() ? index_of(first->GetCamera()) : -1));
  f.emplace_back("mesh_nodes", std::to_string(engine.GetMeshNodes().size()));
  f.emplace_back("worlds", Worlds(engine, index_of));
  f.emplace_back("java_classes", JavaClasses(engine));
  f.emplace_back("embedded_files", EmbeddedFiles(engine));
  f.emplace_back("expressions", Expressions(engine, index_of));
  f.emplace_back("next_action_id", std::to_string(engine.GetNextActionId()));
  f.emplace_back("events", Events(engine));
  f.emplace_back("tooltips", DumpTooltipsJson(engine, index_of));
  f.emplace_back("particle_systems", DumpParticleSystemsJson(engine, index_of));
  f.emplace_back("speech_shape_sets", SpeechShapeSets(engine));
  // Safe to call only now that the map is complete, and in walk order, so that positions and index
  // values agree.
  for (const CPropertyObject* o : order) view.objects.push_back(Describe(*o, index));
  return view;
}

// Names are quoted and escaped here, but values are pasted in as they are, so a value must already
// be valid JSON. For example, the pair loaded and true gives {"loaded": true}.
std::string JsonObject(const Fields& fields) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i)
    out += (i ? ", " : "") + JsonString(fields[i].first) + ": " + fields[i].second;
  return out + "}";
}

}  // namespace

// The content root is fetched after BeginLoad, and the file is fed in between BeginLoad and
// EndLoad. A true result means there was a content root to load into; it does not tell whether the
// file's contents were sound.
bool LoadEngineFile(CHeadlessEngine& engine, const std::vector<uint8_t>& file, size_t block) {
  engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  CContentRoot* root = engine.GetContentRoot();
  if (!root) return false;
  LoadObjectFile(*root, file, block);
  engine.EndLoad(true);
  return true;
}

std::string DumpSoundsJson(CEngine& engine) {
  std::string out = "[";
  CSoundManager* sounds = engine.GetSoundManager();
  if (!sounds) return out + "]";
  for (const CSoundObject* s : sounds->sounds().Items<CSoundObject>()) {
    // Four tag characters and a terminator. The array starts zeroed, and it is printed only when
    // the sound has a payload tag; otherwise "codec" is null.
    char tag[5] = {};
    if (s->GetPayloadTag()) TagToString(s->GetPayloadTag(), tag);
    const uint8_t kind = s->GetKind();
    const Fields f = {
        {"name", s->GetName() ? JsonString(s->GetName()) : "null"},
        {"kind", JsonString(kind == kSoundWave ? "wave" : kind == kSoundMidi ? "midi" : "none")},
        {"codec", s->GetPayloadTag() ? JsonString(tag) : "null"},
        {"mode", std::to_string(s->GetCodecMode())},
        {"status", JsonString(SoundStatusName(s->GetStatus()))},
        {"file_size", std::to_string(s->GetFileSize())},
        {"length_ms", std::to_string(s->GetLength())},
        {"channels", std::to_string(s->GetChannels())},
        {"rate", std::to_string(s->GetSampleRate())},
        {"bits", std::to_string(s->GetBitsPerSample())},
    };
    // Each sound starts on its own line, with the comma left at the end of the line before. The
    // closing bracket gets its own line only if there was a sound, so an empty list stays [].
    out += (out.size() > 1 ? ",\n  " : "\n  ") + JsonObject(f);
  }
  return out + (out.size() > 1 ? "\n]" : "]");
}

std::string DumpEngineJson(CEngine& engine) {
  const EngineView view = Collect(engine);
  std::string out = JsonObject(view.top);
  // Removes the closing brace so that two more members can be added to the same object; the last
  // append puts it back. The leading comma of the next member is valid because Collect always
  // fills some top fields.
  out.pop_back();
  out += ", \"property_objects\": [";
  for (size_t i = 0; i < view.objects.size(); ++i)
    out += (i ? ",\n    " : "\n    ") + JsonObject(view.objects[i]);
  out += view.objects.empty() ? "]" : "\n  ]";
  out += ", \"sounds\": " + DumpSoundsJson(engine) + "}";
  return out;
}

std::string DumpEngineText(CEngine& engine) {
  const EngineView view = Collect(engine);
  std::string out = "engine";
  for (const auto& [name, value] : view.top) out += "  " + name + "=" + value;
  out += "\n" + std::to_string(view.objects.size()) + " property objects\n";
  for (const Fields& o : view.objects) {
    // This space and the one before each name make the two-space indent, so an object line begins
    // "  index=0 parent=-1".
    out += " ";
    for (const auto& [name, value] : o) out += " " + name + "=" + value;
    out += "\n";
  }
  return out;
}

}  // namespace plenar::tools
