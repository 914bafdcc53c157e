// The scene-object natives of KorvUtil and NodeUtil: finding objects, walking and changing
// their tree, moving, turning and placing them, their visibility and bounds. Each operation
// takes the player handle and object handles Java holds and works under the player's lock;
// the glue converts Java's vectors and matrices and raises the result's error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

// The type codes of getType.
inline constexpr int32_t kJavaNodeMesh = 0;
inline constexpr int32_t kJavaNodeCamera = 1;
inline constexpr int32_t kJavaNodeParticleSystem = 2;
inline constexpr int32_t kJavaNodeOther = -1;

// Space codes: relative to the parent, or to the world.
inline constexpr int16_t kJavaSpaceLocal = 0;
inline constexpr int16_t kJavaSpaceWorld = 1;

// --- Lookup and motions ---------------------------------------------------------------------

// The first object of the scene (the root first, depth-first) with exactly that name; 0 for
// none. A missing name is IllegalArgument.
JavaResult<int32_t> JavaGetObjectReference(int32_t player, const std::optional<std::string>& name);
// A duration of 0 or less turns or moves at once (the axis passed as given); a longer one
// starts a motion of that many whole units that triggers the event (0: none) at its end.
JavaResult<bool> JavaRotate(int32_t player, int32_t object, int32_t axis, float angle,
                            double duration, bool loop, int32_t event);
JavaResult<bool> JavaTranslate(int32_t player, int32_t object, float x, float y, float z,
                               double duration, bool loop, int32_t event);
JavaResult<bool> JavaStopTranslation(int32_t player, int32_t object);
JavaResult<bool> JavaStopRotation(int32_t player, int32_t object);
// The clickable object the mouse went down on, while it still lives; else 0.
JavaResult<int32_t> JavaGetMouseOverNode(int32_t player);

// --- The tree ----------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetFirstNode(int32_t player);
JavaResult<int32_t> JavaGetParent(int32_t player, int32_t object);
JavaResult<int32_t> JavaGetNextSibling(int32_t player, int32_t object);
JavaResult<int32_t> JavaGetFirstChild(int32_t player, int32_t object);
JavaResult<int32_t> JavaGetChildCount(int32_t player, int32_t object);
JavaResult<int32_t> JavaGetChildAt(int32_t player, int32_t object, int32_t index);
// The type code; kJavaNodeOther as well when it fails.
JavaResult<int32_t> JavaGetType(int32_t player, int32_t object);
JavaResult<std::optional<std::string>> JavaGetName(int32_t player, int32_t object);
JavaResult<bool> JavaSetName(int32_t player, int32_t object,
                             const std::optional<std::string>& name);
// Moves an object with a node under the root, keeping where it is in the world.
JavaResult<bool> JavaAddChildToRoot(int32_t player, int32_t object);
// Moves the child under the parent, keeping where it is in the world; nothing unless both
// have nodes.
JavaResult<bool> JavaAddChild(int32_t player, int32_t parent, int32_t child);
JavaResult<bool> JavaDisconnect(int32_t player, int32_t object);

// --- Visibility and bounds ------------------------------------------------------------------

JavaResult<bool> JavaIsVisible(int32_t player, int32_t object);
JavaResult<bool> JavaSetVisible(int32_t player, int32_t object, bool visible);
JavaResult<bool> JavaIsBBVisible(int32_t player, int32_t object);
JavaResult<bool> JavaSetBBVisible(int32_t player, int32_t object, bool visible);
JavaResult<bool> JavaSetInteractivityFeedback(int32_t player, int32_t object, bool on);
// The corners of a mesh object's box; null (nothing to write) for other objects.
JavaResult<std::optional<CVector3>> JavaGetMinVertexPosition(int32_t player, int32_t object);
JavaResult<std::optional<CVector3>> JavaGetMaxVertexPosition(int32_t player, int32_t object);

// --- Placement --------------------------------------------------------------------------------

// The results are null (nothing to write) for an object without a node. Another space than
// local or world reads as (0, 0, 0) and the identity.
JavaResult<std::optional<CVector3>> JavaGetNodePosition(int32_t player, int32_t object,
                                                        int16_t space);
JavaResult<bool> JavaSetNodePosition(int32_t player, int32_t object, const CVector3& position,
                                     int16_t space);
JavaResult<std::optional<CMatrix4x4>> JavaGetNodeTransform(int32_t player, int32_t object,
                                                           int16_t space);
JavaResult<bool> JavaSetNodeTransform(int32_t player, int32_t object, const CMatrix4x4& m,
                                      int16_t space);
// Only the orientation changes: the position stays whatever the matrix holds.
JavaResult<bool> JavaSetNodeOrientation(int32_t player, int32_t object, const CMatrix4x4& m,
                                        int16_t space);
// m re-expressed in the object's frame (worldToNode) or in the world's (nodeToWorld).
JavaResult<std::optional<CMatrix4x4>> JavaWorldToNode(int32_t player, int32_t object,
                                                      const CMatrix4x4& m);
JavaResult<std::optional<CMatrix4x4>> JavaNodeToWorld(int32_t player, int32_t object,
                                                      const CMatrix4x4& m);

// A Java Matrix4x4 (row-major, 4 x 4) as the engine's matrix; false for null or ragged.
bool JavaReadMatrix(platform::java::JEnv* env, platform::java::JObject matrix, CMatrix4x4* out);

// --- Binding ----------------------------------------------------------------------------------

// The scene-object natives of each class.
std::span<const platform::java::NativeMethod> JavaSceneNativesOfKorvUtil();
std::span<const platform::java::NativeMethod> JavaSceneNativesOfNodeUtil();

}  // namespace plenar
