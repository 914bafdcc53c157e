/*
 * Lets Java code find, move, reparent, show and place the objects of a player's scene through JNI.
 * The work is split in two layers: operations that take integer handles and return a JavaResult,
 * and thin glue functions that convert the Java arguments, run an operation and hand its result to
 * Finish. Operations enter through WithPlayer, usually by way of WithObject, which turns the
 * numbers into live pointers for the length of one callback. A bad handle is an error, whereas an
 * object of an unsuitable kind gives false, zero or an empty value. Two tables at the end bind
 * Java method names and signatures to the glue.
 */
#include "player/host/java_scene_natives.h"

#include <cmath>
#include <limits>

#include "player/behaviour/event.h"
#include "player/engine/engine.h"
#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/host/java_viewer.h"
#include "player/scene/node.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JBoolean;
using pj::JClass;
using pj::JDouble;
using pj::JEnv;
using pj::JFloat;
using pj::JInt;
using pj::JObject;
using pj::JShort;
using pj::JString;

// --- Handles of scene objects -----------------------------------------------------------------

int32_t HandleOf(const CPlayerScope& scope, const CPropertyObject* object) {
  // Callers pass null here when a lookup finds nothing, such as a scene without a root or an
  // object without a parent, so null has to remain an acceptable argument.
  return JavaSceneObjectHandle(scope, object);
}

// The result is null for a handle that does not resolve, and has to be tested before use.
CPropertyObject* ObjectOf(const CPlayerScope& scope, int32_t handle) {
  return JavaSceneObjectOf(scope, handle);
}

// The object as a transform object bound to a node, or null.
CTransformObject* WithNode(CPropertyObject* object) {
  // A dynamic_cast of null yields null, so a null object is fine here. ToParentSpace relies on
  // that when an object has no parent.
  auto* t = dynamic_cast<CTransformObject*>(object);
  return t && t->GetNode() ? t : nullptr;
}

// Needs a non-null object, unlike WithNode. The mesh returned may still lack a node, so callers
// that want the node test for it themselves.
CMeshObject* AsMesh(CPropertyObject* object) {
  return object->HasFlags(kObjectMesh) ? dynamic_cast<CMeshObject*>(object) : nullptr;
}

// Goes through WithNode, so a non-null result has a node and callers use GetNode() without another
// test.
CTransformObject* AsParticleSystem(CPropertyObject* object) {
  if (!object->HasFlags(kObjectTransform)) return nullptr;
  CTransformObject* t = WithNode(object);
  return t && t->GetPickKind() == 4 ? t : nullptr;
}

CMatrix4x4 Inverse(const CMatrix4x4& m) {
  CMatrix4x4 out;
  m.Inverse(&out);
  return out;
}

// The order of the factors matters. Throughout this code an object's world transform is
// Product(parent's world, own local), so undoing the parent means putting its inverse on the left.
CMatrix4x4 Product(const CMatrix4x4& a, const CMatrix4x4& b) {
  CMatrix4x4 out;
  a.Multiply(&out, b);
  return out;
}

// m made relative to the object's parent when the parent has a node.
CMatrix4x4 ToParentSpace(const CTransformObject* object, const CMatrix4x4& m) {
  // Since world = parent * local, local = inverse(parent) * world. With a parent shifted by (10,
  // 0, 0), a matrix placed at (12, 0, 0) in the world comes out at (2, 0, 0). Without a parent
  // node the world and the parent space are taken as the same and m is returned unchanged.
  const CTransformObject* parent = WithNode(object->GetParent());
  return parent ? Product(Inverse(parent->GetWorldTransform()), m) : m;
}

// --- The frame of an operation ---------------------------------------------------------------

// Runs f (scope, engine, object) for a live scene object of the player; IllegalArgument for
// an unknown, stale or mistyped handle.
template <typename T, typename F>
JavaResult<T> WithObject(int32_t player, int32_t handle, F&& f) {
  // The handle is resolved anew on each call, and f is called only with a non-null object, which
  // is why the callbacks use it without a test. The pointers are meant for the length of the
  // callback: Java code keeps handles, not pointers.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CPropertyObject* object = ObjectOf(scope, handle);
    if (!object) return JavaResult<T>::Fail(JavaError::kIllegalArgument);
    return f(scope, engine, object);
  });
}

// A motion's length in whole units, or 0 for "at once" (NaN included).
uint32_t MotionUnits(double duration) {
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends up here. Values below one whole unit, such as 0.5, give 0 too.
  if (!(duration >= 1.0)) return 0;
  // Converting a double that does not fit into uint32_t is undefined behaviour, so large values
  // and infinity are capped before the cast. 5e9 becomes 4294967295, while 2.9 is cut to 2.
  if (duration >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(duration);
}

// The event a motion triggers at its end: none for 0; false for a handle that is no event.
bool CompletionEvent(const CPlayerScope& scope, int32_t handle, CEvent** out) {
  *out = nullptr;
  // This is success with a null event, so callers have to test the return value and not the
  // pointer.
  if (handle == 0) return true;
  *out = JavaEventOf(scope, handle);
  return *out != nullptr;
}

// The common body of JavaRotate and JavaTranslate. The rotation flag decides which arguments
// count: axis and angle for a rotation, offset for a translation. The others are ignored, so the
// wrappers fill them with zeros.
JavaResult<bool> Move(int32_t player, int32_t object, bool rotation, int32_t axis, float angle,
                      const CVector3& offset, double duration, bool loop, int32_t event) {
  return WithObject<bool>(player, object, [&](const CPlayerScope& scope, CEngine& engine,
                                              CPropertyObject* o) {
    CEvent* completion = nullptr;
    // Checked before anything moves, so a bad event handle leaves the object where it was. It also
    // comes before the kind of the object is looked at, and so is reported even for an object that
    // cannot move.
    if (!CompletionEvent(scope, event, &completion))
      return JavaResult<bool>::Fail(JavaError::kIllegalArgument);
    // Only the type is required here, not a node, unlike the placement operations below.
    auto* t = dynamic_cast<CTransformObject*>(o);
    if (!t) return Ok(false);
    const uint32_t units = MotionUnits(duration);
    // Zero, negative and NaN durations apply the change at once; loop and the completion event
    // play no part then. Any positive duration goes to the engine, even a fraction: 0.5 takes the
    // timed path with a length of 0 units.
    if (!(duration > 0)) {
      if (rotation)
        t->RotateNow(static_cast<int16_t>(axis), angle);
      else
        t->TranslateNow(offset.x, offset.y, offset.z);
    } else if (rotation) {
      float angles[3] = {};
      // Only the low 16 bits choose the axis, read as a signed number: 65537 counts as 1 and 65535
      // as -1. The range test keeps the index inside the array. Axis 1 with angle 0.5 gives the
      // angles 0, 0.5, 0, and an axis outside 0 to 2 leaves all three at zero.
      const int16_t which = static_cast<int16_t>(axis & 0xFFFF);
      if (which >= 0 && which <= 2) angles[which] = angle;
      engine.RotateOverTime(t, angles[0], angles[1], angles[2], units, loop, completion);
    } else {
      engine.TranslateOverTime(t, offset.x, offset.y, offset.z, units, loop, completion);
    }
    engine.Invalidate(false);
    return Ok(true);
  });
}

// The four tree lookups differ only in the step they take from the object. That step is a plain
// function pointer, so the lambdas passed in cannot capture anything. It may return null, which
// HandleOf then receives.
JavaResult<int32_t> Related(int32_t player, int32_t object,
                            CPropertyObject* (*pick)(const CPropertyObject*)) {
  return WithObject<int32_t>(player, object,
                             [&](const CPlayerScope& scope, CEngine&, CPropertyObject* o) {
                               return Ok(HandleOf(scope, pick(o)));
                             });
}

// Empty for an object that is no mesh and for a mesh without a node box. The corner is copied out,
// so the result does not depend on the box living on.
JavaResult<std::optional<CVector3>> BoxCorner(int32_t player, int32_t object, bool maximum) {
  using Result = JavaResult<std::optional<CVector3>>;
  return WithObject<std::optional<CVector3>>(
      player, object, [&](const CPlayerScope&, CEngine&, CPropertyObject* o) -> Result {
        CMeshObject* mesh = AsMesh(o);
        const CBoundingBox* box = mesh ? mesh->GetNodeBox() : nullptr;
        if (!box) return Ok(std::optional<CVector3>());
        if (maximum) return Ok(std::optional<CVector3>(CVector3{box->x_max, box->y_max, box->z_max}));
        return Ok(std::optional<CVector3>(CVector3{box->x_min, box->y_min, box->z_min}));
      });
}

JavaResult<std::optional<CMatrix4x4>> Reexpress(int32_t player, int32_t object,
                                                const CMatrix4x4& m, bool to_node) {
  using Result = JavaResult<std::optional<CMatrix4x4>>;
  return WithObject<std::optional<CMatrix4x4>>(
      player, object, [&](const CPlayerScope&, CEngine&, CPropertyObject* o) -> Result {
        CTransformObject* t = WithNode(o);
        if (!t) return Ok(std::optional<CMatrix4x4>());
        // From node to world a single product with the object's world transform is enough.
        if (!to_node) return Ok(std::optional<CMatrix4x4>(Product(t->GetWorldTransform(), m)));
        // The way back removes the parent first and the object's own transform second. With a
        // parent at x = 10 and a local offset of 2, a matrix at world x = 15 becomes 5 in the
        // parent and 3 in the node; the other direction gives 12 + 3 = 15 again.
        const CMatrix4x4 in_parent = ToParentSpace(t, m);
        return Ok(std::optional<CMatrix4x4>(Product(Inverse(t->GetTransform()), in_parent)));
      });
}

// Sets the local transform of an object with a node and brings the world transforms along.
void Place(CEngine& engine, CTransformObject* t, const CMatrix4x4& local) {
  // The order counts: the new local transform has to be in place before the engine update derives
  // the world transforms from it. A world query straight after a placement can then see the new
  // position.
  t->SetTransform(local);
  EngineUpdate(&engine, false, false, false);
  engine.Invalidate(false);
}

}  // namespace

// --- Lookup and motions ---------------------------------------------------------------------

JavaResult<int32_t> JavaGetObjectReference(int32_t player, const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    // The name is tested inside the callback, so a bad player is reported ahead of a missing name.
    if (!name) return JavaResult<int32_t>::Fail(JavaError::kIllegalArgument);
    // The search starts at the root, so an object that has been disconnected from the tree is not
    // found by name.
    CPropertyObject* root = engine.GetRootNode();
    return Ok(HandleOf(scope, root ? root->FindNamed(name->c_str()) : nullptr));
  });
}

JavaResult<bool> JavaRotate(int32_t player, int32_t object, int32_t axis, float angle,
                            double duration, bool loop, int32_t event) {
  return Move(player, object, true, axis, angle, CVector3{}, duration, loop, event);
}

JavaResult<bool> JavaTranslate(int32_t player, int32_t object, float x, float y, float z,
                               double duration, bool loop, int32_t event) {
  return Move(player, object, false, 0, 0.0f, CVector3{x, y, z}, duration, loop, event);
}

JavaResult<bool> JavaStopTranslation(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine& engine,
                                             CPropertyObject* o) {
    auto* t = dynamic_cast<CTransformObject*>(o);
    // The result tells whether the object is a transform object, not whether a motion was running.
    // The engine update runs in either case.
    if (t) engine.StopTranslation(t);
    EngineUpdate(&engine, false, false, false);
    return Ok(t != nullptr);
  });
}

JavaResult<bool> JavaStopRotation(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine& engine,
                                             CPropertyObject* o) {
    auto* t = dynamic_cast<CTransformObject*>(o);
    // Built like JavaStopTranslation, with the same meaning of the result.
    if (t) engine.StopRotation(t);
    EngineUpdate(&engine, false, false, false);
    return Ok(t != nullptr);
  });
}

JavaResult<int32_t> JavaGetMouseOverNode(int32_t player) {
  return WithPlayer<int32_t>(player, [](const CPlayerScope& scope, CEngine& engine) {
    // The object may have gone with its world since the click: only a registered one counts.
    CPropertyObject* object = scope.player()->GetMouseOverObject();
    // The registration test has to precede HandleOf: the short circuit keeps an object that the
    // engine no longer knows from being given a handle. Such an object answers 0, just as no
    // object does.
    return Ok(object && engine.IsRegistered(object) ? HandleOf(scope, object) : 0);
  });
}

// --- The tree ----------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetFirstNode(int32_t player) {
  return WithPlayer<int32_t>(player, [](const CPlayerScope& scope, CEngine& engine) {
    CPropertyObject* root = engine.GetRootNode();
    // The first node is the first child of the root, not the root itself. An empty or missing root
    // passes null on.
    return Ok(HandleOf(scope, root ? root->GetChildAt(0) : nullptr));
  });
}

JavaResult<int32_t> JavaGetParent(int32_t player, int32_t object) {
  return Related(player, object, [](const CPropertyObject* o) { return o->GetParent(); });
}

JavaResult<int32_t> JavaGetNextSibling(int32_t player, int32_t object) {
  return Related(player, object, [](const CPropertyObject* o) { return o->GetNextSibling(); });
}

// Together with JavaGetNextSibling this walks one level of the tree: take the first child, then
// step from sibling to sibling.
JavaResult<int32_t> JavaGetFirstChild(int32_t player, int32_t object) {
  return Related(player, object, [](const CPropertyObject* o) { return o->GetChildAt(0); });
}

JavaResult<int32_t> JavaGetChildCount(int32_t player, int32_t object) {
  return WithObject<int32_t>(player, object, [](const CPlayerScope&, CEngine&,
                                                CPropertyObject* o) {
    return Ok(o->GetChildCount());
  });
}

JavaResult<int32_t> JavaGetChildAt(int32_t player, int32_t object, int32_t index) {
  return WithObject<int32_t>(player, object, [&](const CPlayerScope& scope, CEngine&,
                                                 CPropertyObject* o) {
    // A negative index is answered with 0 and never reaches GetChildAt. An index past the end is
    // left to GetChildAt.
    return Ok(index < 0 ? 0 : HandleOf(scope, o->GetChildAt(index)));
  });
}

JavaResult<int32_t> JavaGetType(int32_t player, int32_t object) {
  JavaResult<int32_t> result = WithObject<int32_t>(
      player, object, [](const CPlayerScope&, CEngine&, CPropertyObject* o) {
        // The tests run in order and the first match wins, so an object with both the mesh and the
        // camera flag counts as a mesh. The particle test comes last because it also needs a cast
        // and a node.
        if (o->HasFlags(kObjectMesh)) return Ok(kJavaNodeMesh);
        if (o->HasFlags(kObjectCamera)) return Ok(kJavaNodeCamera);
        if (AsParticleSystem(o)) return Ok(kJavaNodeParticleSystem);
        return Ok(kJavaNodeOther);
      });
  // A failed call still carries a valid node type beside its error, so a caller that reads the
  // value gets "other".
  if (!result.ok()) result.value = kJavaNodeOther;
  return result;
}

JavaResult<std::optional<std::string>> JavaGetName(int32_t player, int32_t object) {
  return WithObject<std::optional<std::string>>(
      player, object, [](const CPlayerScope&, CEngine&, CPropertyObject* o) {
        const char* name = o->GetName();
        // The name is copied into the result, which therefore stays good if the object is renamed
        // or goes away. An unnamed object gives an empty optional, which the glue turns into a
        // Java null.
        return Ok(name ? std::optional<std::string>(name) : std::nullopt);
      });
}

JavaResult<bool> JavaSetName(int32_t player, int32_t object,
                             const std::optional<std::string>& name) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine&,
                                              CPropertyObject* o) {
    // Only a missing name is refused; an empty string is present and is passed on as a name.
    if (!name) return JavaResult<bool>::Fail(JavaError::kIllegalArgument);
    o->SetName(name->c_str());
    return Ok(true);
  });
}

JavaResult<bool> JavaAddChildToRoot(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine& engine,
                                             CPropertyObject* o) {
    CTransformObject* t = WithNode(o);
    CPropertyObject* root = engine.GetRootNode();
    // The root itself is refused, since it cannot become its own child. An object without a node
    // is refused as well, because both the object tree and the node tree have to change.
    if (!t || !root || t == root) return Ok(false);
    // Taken by value before the move, because the world transform depends on the parent that is
    // about to change.
    const CMatrix4x4 world = t->GetWorldTransform();
    // Each moves in one step, never in no tree.
    engine.MoveToObjectGroup(t->GetNode());
    // Mind the direction: on a scene object, AddChild puts the object under its argument, so this
    // places t under root. On a node it is the other way round, as JavaAddChild shows.
    t->AddChild(root);
    // The former world transform becomes the local one. That keeps the object in place as long as
    // the root adds no transform of its own.
    t->SetTransform(world);
    // Changes to the tree pass true here, whereas motions, placement and visibility pass false.
    engine.Invalidate(true);
    return Ok(true);
  });
}

JavaResult<bool> JavaAddChild(int32_t player, int32_t parent, int32_t child) {
  return WithObject<bool>(player, parent, [&](const CPlayerScope& scope, CEngine& engine,
                                              CPropertyObject* p) {
    // The second handle is resolved under the same player scope as the first, so both objects
    // belong to the same player. A bad child handle is an error, while an object without a node
    // merely gives false.
    CPropertyObject* c = ObjectOf(scope, child);
    if (!c) return JavaResult<bool>::Fail(JavaError::kIllegalArgument);
    CTransformObject* parent_node = WithNode(p);
    CTransformObject* child_node = WithNode(c);
    if (!parent_node || !child_node) return Ok(false);
    // A child cannot go under itself or its own subtree: that would close a cycle.
    for (const CPropertyObject* o = p; o; o = o->GetParent())
      if (o == c) return Ok(false);
    // Copied before the child leaves its old parent, since it is what the new local transform is
    // worked out from.
    const CMatrix4x4 world = child_node->GetWorldTransform();
    // Two trees are kept in step: first the nodes are relinked, then the scene objects. The
    // refusals above all come before this point, so a refused call leaves both trees as they were.
    child_node->GetNode()->Detach();
    parent_node->GetNode()->AddChild(child_node->GetNode());
    c->Disconnect();
    // Here the argument is the parent: c goes under p. The node call above takes the child
    // instead.
    c->AddChild(p);
    // Keeps the child where it was in the world. With a parent at (4, 0, 0) and a child at (10, 0,
    // 0), the new local offset is (6, 0, 0). The parent's world transform is still good after the
    // relinking, as the cycle test ensures that the parent does not lie below the child.
    child_node->SetTransform(Product(Inverse(parent_node->GetWorldTransform()), world));
    engine.Invalidate(true);
    return Ok(true);
  });
}

JavaResult<bool> JavaDisconnect(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine& engine,
                                             CPropertyObject* o) {
    // The object tree is cut first, then the node tree if the object has a node. The local
    // transform is left as it is, unlike in JavaAddChild, which rewrites it.
    o->Disconnect();
    if (CTransformObject* t = WithNode(o)) t->GetNode()->Detach();
    engine.Invalidate(true);
    return Ok(true);
  });
}

// --- Visibility and bounds ------------------------------------------------------------------

JavaResult<bool> JavaIsVisible(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine&, CPropertyObject* o) {
    // A mesh without a node has nothing that could be hidden and counts as visible. A particle
    // system is sure to have a node, so the next test needs no null check. Objects of other kinds
    // answer false.
    if (CMeshObject* mesh = AsMesh(o)) return Ok(!(mesh->GetNode() && mesh->GetNode()->IsHidden()));
    if (CTransformObject* particles = AsParticleSystem(o))
      return Ok(!particles->GetNode()->IsHidden());
    return Ok(false);
  });
}

JavaResult<bool> JavaSetVisible(int32_t player, int32_t object, bool visible) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                              CPropertyObject* o) {
    if (CMeshObject* mesh = AsMesh(o)) {
      mesh->SetVisible(!visible, false);
    } else if (CTransformObject* particles = AsParticleSystem(o)) {
      particles->GetNode()->SetHidden(!visible, true);
    } else {
      return Ok(false);
    }
    engine.Invalidate(false);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsBBVisible(int32_t player, int32_t object) {
  return WithObject<bool>(player, object, [](const CPlayerScope&, CEngine&, CPropertyObject* o) {
    CMeshObject* mesh = AsMesh(o);
    return Ok(mesh && mesh->IsBoundingBoxVisible());
  });
}

JavaResult<bool> JavaSetBBVisible(int32_t player, int32_t object, bool visible) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                              CPropertyObject* o) {
    CMeshObject* mesh = AsMesh(o);
    // Asking for the state that already holds answers false and skips the redraw. False therefore
    // does not tell a mesh without change from an object that is no mesh.
    if (!mesh || mesh->IsBoundingBoxVisible() == visible) return Ok(false);
    mesh->SetBoundingBoxVisible(visible);
    engine.Invalidate(false);
    return Ok(true);
  });
}

JavaResult<bool> JavaSetInteractivityFeedback(int32_t player, int32_t object, bool on) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine&, CPropertyObject* o) {
    CMeshObject* mesh = AsMesh(o);
    if (mesh) mesh->SetInteractivityFeedback(on);
    // True says that the object is a mesh, whichever way the feedback was switched.
    return Ok(mesh != nullptr);
  });
}

// This is a corner of the bounding box, taken axis by axis, and need not be one of the vertices.
// Vertices (0, 5, 0) and (3, 1, 0) have their minimum at (0, 1, 0).
JavaResult<std::optional<CVector3>> JavaGetMinVertexPosition(int32_t player, int32_t object) {
  return BoxCorner(player, object, false);
}

JavaResult<std::optional<CVector3>> JavaGetMaxVertexPosition(int32_t player, int32_t object) {
  return BoxCorner(player, object, true);
}

// --- Placement --------------------------------------------------------------------------------

JavaResult<std::optional<CVector3>> JavaGetNodePosition(int32_t player, int32_t object,
                                                        int16_t space) {
  using Result = JavaResult<std::optional<CVector3>>;
  return WithObject<std::optional<CVector3>>(
      player, object, [&](const CPlayerScope&, CEngine&, CPropertyObject* o) -> Result {
        CTransformObject* t = WithNode(o);
        // An empty result means that the object has no node. An unknown space is a different case:
        // it gives a zero vector further down, not an error.
        if (!t) return Ok(std::optional<CVector3>());
        if (space == kJavaSpaceLocal) return Ok(std::optional(t->GetTransform().GetTranslation()));
        if (space == kJavaSpaceWorld)
          return Ok(std::optional(t->GetWorldTransform().GetTranslation()));
        return Ok(std::optional(CVector3{}));
      });
}

JavaResult<bool> JavaSetNodePosition(int32_t player, int32_t object, const CVector3& position,
                                     int16_t space) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                              CPropertyObject* o) {
    CTransformObject* t = WithNode(o);
    if (!t) return Ok(false);
    CMatrix4x4 m;
    // The world path is needed only if a parent node exists. Without one, both spaces write the
    // local transform directly. Any space other than world is taken as local here, unlike in the
    // getter.
    if (space == kJavaSpaceWorld && WithNode(t->GetParent())) {
      m = t->GetWorldTransform();
      // Only the translation of the full world matrix is replaced, so the object's rotation and
      // scale survive the trip back to the parent's space. Under a parent shifted by (10, 0, 0),
      // world position (12, 0, 0) is stored as local (2, 0, 0).
      m.SetTranslation(position.x, position.y, position.z);
      m = ToParentSpace(t, m);
    } else {
      m = t->GetTransform();
      m.SetTranslation(position.x, position.y, position.z);
    }
    Place(engine, t, m);
    return Ok(true);
  });
}

JavaResult<std::optional<CMatrix4x4>> JavaGetNodeTransform(int32_t player, int32_t object,
                                                           int16_t space) {
  using Result = JavaResult<std::optional<CMatrix4x4>>;
  return WithObject<std::optional<CMatrix4x4>>(
      player, object, [&](const CPlayerScope&, CEngine&, CPropertyObject* o) -> Result {
        CTransformObject* t = WithNode(o);
        if (!t) return Ok(std::optional<CMatrix4x4>());
        if (space == kJavaSpaceLocal) return Ok(std::optional(t->GetTransform()));
        if (space == kJavaSpaceWorld) return Ok(std::optional(t->GetWorldTransform()));
        // An unknown space answers the identity, the counterpart of the zero vector in
        // JavaGetNodePosition.
        CMatrix4x4 identity;
        identity.SetIdentity();
        return Ok(std::optional(identity));
      });
}

JavaResult<bool> JavaSetNodeTransform(int32_t player, int32_t object, const CMatrix4x4& m,
                                      int16_t space) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                              CPropertyObject* o) {
    CTransformObject* t = WithNode(o);
    if (!t) return Ok(false);
    // Replaces the whole transform, translation included. A space other than world means local.
    Place(engine, t, space == kJavaSpaceWorld ? ToParentSpace(t, m) : m);
    return Ok(true);
  });
}

JavaResult<bool> JavaSetNodeOrientation(int32_t player, int32_t object, const CMatrix4x4& m,
                                        int16_t space) {
  return WithObject<bool>(player, object, [&](const CPlayerScope&, CEngine& engine,
                                              CPropertyObject* o) {
    CTransformObject* t = WithNode(o);
    if (!t) return Ok(false);
    CMatrix4x4 orientation = m;
    // Whatever the caller sent in the fourth row is overwritten with 0, 0, 0, 1 before the matrix
    // is used.
    orientation.SetRow(4, 0.0f, 0.0f, 0.0f, 1.0f);
    if (space == kJavaSpaceWorld) orientation = ToParentSpace(t, orientation);
    // The translation is restored last, because the conversion to the parent's space can bring in
    // the parent's offset. The object so turns where it stands, and any translation in the
    // caller's matrix is dropped.
    orientation.CopyTranslation(t->GetTransform());
    Place(engine, t, orientation);
    return Ok(true);
  });
}

JavaResult<std::optional<CMatrix4x4>> JavaWorldToNode(int32_t player, int32_t object,
                                                      const CMatrix4x4& m) {
  return Reexpress(player, object, m, true);
}

JavaResult<std::optional<CMatrix4x4>> JavaNodeToWorld(int32_t player, int32_t object,
                                                      const CMatrix4x4& m) {
  return Reexpress(player, object, m, false);
}

bool JavaReadMatrix(JEnv* env, JObject matrix, CMatrix4x4* out) {
  float m[16];
  if (!pj::ReadMatrix4x4(env, matrix, m)) return false;
  // The Java side delivers 16 floats row by row, while Set counts from 1. Element 6 is 4 * 1 + 2
  // and goes to row 2, column 3. If the read fails, out is left untouched.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->Set(r + 1, c + 1, m[4 * r + c]);
  return true;
}

// --- Glue -------------------------------------------------------------------------------------

namespace {

// The mirror image of JavaReadMatrix. The two have to keep the same layout, or a matrix that is
// read and written back comes out changed.
bool WriteMatrix(JEnv* env, JObject matrix, const CMatrix4x4& in) {
  float m[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[4 * r + c] = in.Get(r + 1, c + 1);
  return pj::WriteMatrix4x4(env, matrix, m);
}

void WriteVector(JEnv* env, JObject vector, const std::optional<CVector3>& value) {
  // An empty value leaves the caller's Java vector with its old contents, so Java cannot tell from
  // the vector alone that nothing was found.
  if (!value) return;
  const float v[3] = {value->x, value->y, value->z};
  pj::WriteVector3(env, vector, v);
}

extern "C" JInt KorvUtilGetObjectReference(JEnv* env, JClass caller, JInt player, JString name) {
  // The glue functions all begin this way: the number from Java is replaced by what
  // JavaCallerPlayer answers for the calling class, and only that one is used afterwards, also
  // when an error is raised.
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> text = pj::GetString(env, name);
  // Fetching the string can leave a Java exception pending. Most JNI calls are not allowed in that
  // state, so the function returns at once and the exception surfaces in Java.
  if (pj::ExceptionPending(env)) return 0;
  return Finish(env, JavaGetObjectReference(player, text));
}

extern "C" void KorvUtilRotate(JEnv* env, JClass caller, JInt player, JInt object, JInt axis,
                               JFloat angle, JDouble duration, JBoolean loop, JInt event) {
  player = JavaCallerPlayer(env, caller, player);
  // The Java method returns nothing, so the bool is dropped: an object that cannot move goes
  // unnoticed by the caller. Java booleans arrive as an integer type, hence the comparison with 0.
  Finish(env, JavaRotate(player, object, axis, angle, duration, loop != 0, event));
}

extern "C" void KorvUtilTranslate(JEnv* env, JClass caller, JInt player, JInt object, JFloat x,
                                  JFloat y, JFloat z, JDouble duration, JBoolean loop, JInt event) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaTranslate(player, object, x, y, z, duration, loop != 0, event));
}

extern "C" void KorvUtilStopTranslation(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaStopTranslation(player, object));
}

extern "C" void KorvUtilStopRotation(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaStopRotation(player, object));
}

extern "C" JInt KorvUtilGetMouseOverNode(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetMouseOverNode(player));
}

extern "C" JInt NodeUtilGetFirstNode(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetFirstNode(player));
}

extern "C" JInt NodeUtilGetParent(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetParent(player, object));
}

extern "C" JInt NodeUtilGetNextSibling(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetNextSibling(player, object));
}

extern "C" JInt NodeUtilGetFirstChild(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetFirstChild(player, object));
}

extern "C" JInt NodeUtilGetChildCount(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetChildCount(player, object));
}

extern "C" JInt NodeUtilGetChildAt(JEnv* env, JClass caller, JInt player, JInt object, JInt index) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetChildAt(player, object, index));
}

extern "C" JInt NodeUtilGetType(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetType(player, object));
}

extern "C" JString NodeUtilGetName(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> name = Finish(env, JavaGetName(player, object));
  // The local optional owns the text until the Java string has been made from it.
  return name ? pj::NewString(env, name->c_str()) : nullptr;
}

extern "C" void NodeUtilSetName(JEnv* env, JClass caller, JInt player, JInt object, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  const std::optional<std::string> text = pj::GetString(env, name);
  // Without this return a name that could not be fetched would go on to JavaSetName as if it were
  // an ordinary argument.
  if (pj::ExceptionPending(env)) return;
  Finish(env, JavaSetName(player, object, text));
}

extern "C" void NodeUtilAddChildToRoot(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaAddChildToRoot(player, object));
}

extern "C" void NodeUtilAddChild(JEnv* env, JClass caller, JInt player, JInt parent, JInt child) {
  player = JavaCallerPlayer(env, caller, player);
  // A refusal because of a cycle or a missing node is only a false result, and the void Java
  // method does not show it. Java code can check with getParent.
  Finish(env, JavaAddChild(player, parent, child));
}

extern "C" void NodeUtilDisconnect(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaDisconnect(player, object));
}

extern "C" JBoolean NodeUtilIsVisible(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  // The C++ bool is turned into the 1 or 0 that a Java boolean expects.
  return Finish(env, JavaIsVisible(player, object)) ? 1 : 0;
}

extern "C" void NodeUtilSetVisible(JEnv* env, JClass caller, JInt player, JInt object,
                                   JBoolean on) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetVisible(player, object, on != 0));
}

extern "C" JBoolean NodeUtilIsBBVisible(JEnv* env, JClass caller, JInt player, JInt object) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsBBVisible(player, object)) ? 1 : 0;
}

extern "C" void NodeUtilSetBBVisible(JEnv* env, JClass caller, JInt player, JInt object,
                                     JBoolean on) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetBBVisible(player, object, on != 0));
}

extern "C" void NodeUtilSetInteractivityFeedbackStatus(JEnv* env, JClass caller, JInt player,
                                                       JInt object, JBoolean on) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetInteractivityFeedback(player, object, on != 0));
}

extern "C" void NodeUtilGetMinVertexPosition(JEnv* env, JClass caller, JInt player, JInt object,
                                             JObject out) {
  player = JavaCallerPlayer(env, caller, player);
  // A missing target is reported before the object handle is looked at, so it wins over a bad
  // handle.
  if (!out) return RaiseMissing(env, player);
  WriteVector(env, out, Finish(env, JavaGetMinVertexPosition(player, object)));
}

extern "C" void NodeUtilGetMaxVertexPosition(JEnv* env, JClass caller, JInt player, JInt object,
                                             JObject out) {
  player = JavaCallerPlayer(env, caller, player);
  if (!out) return RaiseMissing(env, player);
  WriteVector(env, out, Finish(env, JavaGetMaxVertexPosition(player, object)));
}

extern "C" void NodeUtilGetNodePosition(JEnv* env, JClass caller, JInt player, JInt object,
                                        JObject out, JShort space) {
  player = JavaCallerPlayer(env, caller, player);
  if (!out) return RaiseMissing(env, player);
  WriteVector(env, out, Finish(env, JavaGetNodePosition(player, object, space)));
}

extern "C" void NodeUtilSetNodePosition(JEnv* env, JClass caller, JInt player, JInt object,
                                        JObject position, JShort space) {
  player = JavaCallerPlayer(env, caller, player);
  float v[3];
  // The vector is read completely before the scene is touched, so a failed read moves nothing.
  if (!pj::ReadVector3(env, position, v)) return RaiseMissing(env, player);
  Finish(env, JavaSetNodePosition(player, object, CVector3{v[0], v[1], v[2]}, space));
}

extern "C" void NodeUtilGetNodeTransform(JEnv* env, JClass caller, JInt player, JInt object,
                                         JObject out, JShort space) {
  player = JavaCallerPlayer(env, caller, player);
  // The matrix is checked before anything changes: a ragged one is refused.
  CMatrix4x4 scratch;
  // The scratch copy is thrown away; reading it only proves that the matrix has the right shape to
  // be written to later. This function also serves getNodeOrientation, as the table below shows.
  if (!JavaReadMatrix(env, out, &scratch)) return RaiseMissing(env, player);
  const std::optional<CMatrix4x4> m = Finish(env, JavaGetNodeTransform(player, object, space));
  if (m) WriteMatrix(env, out, *m);
}

extern "C" void NodeUtilSetNodeTransform(JEnv* env, JClass caller, JInt player, JInt object,
                                         JObject matrix, JShort space) {
  player = JavaCallerPlayer(env, caller, player);
  CMatrix4x4 m;
  if (!JavaReadMatrix(env, matrix, &m)) return RaiseMissing(env, player);
  Finish(env, JavaSetNodeTransform(player, object, m, space));
}

extern "C" void NodeUtilSetNodeOrientation(JEnv* env, JClass caller, JInt player, JInt object,
                                           JObject matrix, JShort space) {
  player = JavaCallerPlayer(env, caller, player);
  CMatrix4x4 m;
  if (!JavaReadMatrix(env, matrix, &m)) return RaiseMissing(env, player);
  Finish(env, JavaSetNodeOrientation(player, object, m, space));
}

extern "C" void NodeUtilWorldToNode(JEnv* env, JClass caller, JInt player, JInt object,
                                    JObject matrix) {
  player = JavaCallerPlayer(env, caller, player);
  CMatrix4x4 m;
  // The same Java matrix is both input and output, so it is copied first and overwritten only at
  // the end. If the object has no node, the result is empty and the matrix keeps what the caller
  // put in.
  if (!JavaReadMatrix(env, matrix, &m)) return RaiseMissing(env, player);
  const std::optional<CMatrix4x4> out = Finish(env, JavaWorldToNode(player, object, m));
  if (out) WriteMatrix(env, matrix, *out);
}

extern "C" void NodeUtilNodeToWorld(JEnv* env, JClass caller, JInt player, JInt object,
                                    JObject matrix) {
  player = JavaCallerPlayer(env, caller, player);
  CMatrix4x4 m;
  if (!JavaReadMatrix(env, matrix, &m)) return RaiseMissing(env, player);
  const std::optional<CMatrix4x4> out = Finish(env, JavaNodeToWorld(player, object, m));
  // Writes in place under the same rule as NodeUtilWorldToNode.
  if (out) WriteMatrix(env, matrix, *out);
}

// Type descriptors that the compiler joins with the neighbouring string literals into one
// signature, so no comma may stand between the parts.
#define KVX_VECTOR3 "Lcom/korvex/math/Vector3;"
#define KVX_MATRIX "Lcom/korvex/math/Matrix4x4;"

// Each signature has to match the C++ parameters that follow env and caller; the compiler does not
// check this. For rotate, "(IIIFDZI)V" stands for player, object and axis as ints, a float angle,
// a double duration, a boolean loop, an int event and no return value.
const pj::NativeMethod kKorvUtilScene[] = {
    {"getObjectReference", "(ILjava/lang/String;)I", Fn(&KorvUtilGetObjectReference)},
    {"rotate", "(IIIFDZI)V", Fn(&KorvUtilRotate)},
    {"translate", "(IIFFFDZI)V", Fn(&KorvUtilTranslate)},
    {"stopTranslation", "(II)V", Fn(&KorvUtilStopTranslation)},
    {"stopRotation", "(II)V", Fn(&KorvUtilStopRotation)},
    {"getMouseOverNode", "(I)I", Fn(&KorvUtilGetMouseOverNode)},
};

// In these signatures Z is a boolean and S a short, so a function that takes a space has an S
// after the vector or matrix. When a parameter is added to a glue function, its entry here has to
// change with it.
const pj::NativeMethod kNodeUtilScene[] = {
    {"getFirstNode", "(I)I", Fn(&NodeUtilGetFirstNode)},
    {"getParent", "(II)I", Fn(&NodeUtilGetParent)},
    {"getNextSibling", "(II)I", Fn(&NodeUtilGetNextSibling)},
    {"getFirstChild", "(II)I", Fn(&NodeUtilGetFirstChild)},
    {"getChildCount", "(II)I", Fn(&NodeUtilGetChildCount)},
    {"getChildAt", "(III)I", Fn(&NodeUtilGetChildAt)},
    {"getType", "(II)I", Fn(&NodeUtilGetType)},
    {"getName", "(II)Ljava/lang/String;", Fn(&NodeUtilGetName)},
    {"setName", "(IILjava/lang/String;)V", Fn(&NodeUtilSetName)},
    {"addChildToRoot", "(II)V", Fn(&NodeUtilAddChildToRoot)},
    {"addChild", "(III)V", Fn(&NodeUtilAddChild)},
    {"disconnect", "(II)V", Fn(&NodeUtilDisconnect)},
    {"isVisible", "(II)Z", Fn(&NodeUtilIsVisible)},
    {"setVisible", "(IIZ)V", Fn(&NodeUtilSetVisible)},
    {"isBBVisible", "(II)Z", Fn(&NodeUtilIsBBVisible)},
    {"setBBVisible", "(IIZ)V", Fn(&NodeUtilSetBBVisible)},
    {"setInteractivityFeedbackStatus", "(IIZ)V", Fn(&NodeUtilSetInteractivityFeedbackStatus)},
    {"getMinVertexPosition", "(II" KVX_VECTOR3 ")V", Fn(&NodeUtilGetMinVertexPosition)},
    {"getMaxVertexPosition", "(II" KVX_VECTOR3 ")V", Fn(&NodeUtilGetMaxVertexPosition)},
    {"getNodePosition", "(II" KVX_VECTOR3 "S)V", Fn(&NodeUtilGetNodePosition)},
    {"setNodePosition", "(II" KVX_VECTOR3 "S)V", Fn(&NodeUtilSetNodePosition)},
    {"getNodeTransform", "(II" KVX_MATRIX "S)V", Fn(&NodeUtilGetNodeTransform)},
    // The orientation reads the whole transform, translation included.
    {"getNodeOrientation", "(II" KVX_MATRIX "S)V", Fn(&NodeUtilGetNodeTransform)},
    {"setNodeTransform", "(II" KVX_MATRIX "S)V", Fn(&NodeUtilSetNodeTransform)},
    {"setNodeOrientation", "(II" KVX_MATRIX "S)V", Fn(&NodeUtilSetNodeOrientation)},
    {"worldToNode", "(II" KVX_MATRIX ")V", Fn(&NodeUtilWorldToNode)},
    {"nodeToWorld", "(II" KVX_MATRIX ")V", Fn(&NodeUtilNodeToWorld)},
};

#undef KVX_VECTOR3
#undef KVX_MATRIX

}  // namespace

// The tables are constants at namespace scope and live as long as the program, so the spans handed
// out stay valid.
std::span<const pj::NativeMethod> JavaSceneNativesOfKorvUtil() { return kKorvUtilScene; }
std::span<const pj::NativeMethod> JavaSceneNativesOfNodeUtil() { return kNodeUtilScene; }

}  // namespace plenar
