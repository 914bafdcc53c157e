// What the animation controllers read of node animations and vertex tracks, and how
// they write a mesh's vertices: one place that takes the locks the data needs.
#pragma once

#include <cstdint>
#include <vector>

#include "player/scene/matrix4x4.h"
#include "player/scene/vector3.h"

namespace plenar {

class CMeshObject;
class CNodeAnimation;
class CPropertyObject;

// Keys are read under the controller lock of the engine of the animation's owner: a
// loader thread may be adding them.
// The animation's frame count; 0 for null.
int32_t AnimationFrameCount(const CPropertyObject* owner, const CNodeAnimation* animation);
// The transform of the key at the list position frame (the last key past the list);
// the identity without an animation or keys, or for a negative frame.
CMatrix4x4 AnimationKeyTransform(const CPropertyObject* owner, CNodeAnimation* animation,
                                 int32_t frame);
// The frame count of the mesh's vertex track when it exists and is enabled; else 0.
int32_t PlayableTrackFrames(const CMeshObject* mesh);
// Under the track's lock: bases = the mesh's current positions, deltas = the track's
// positions at the frame minus the bases, one entry per vertex both have. Both arrays
// are left empty without a mesh or an enabled track.
void PrepareVertexBlend(CMeshObject* mesh, int32_t frame, std::vector<CVector3>* bases,
                        std::vector<CVector3>* deltas);
// Current position k = base k + f x delta k for the vertices the arrays cover; the
// mesh's box grows over them and its geometry is marked changed.
void BlendVertices(CMeshObject* mesh, const std::vector<CVector3>& bases,
                   const std::vector<CVector3>& deltas, float f);
// Under the track's lock, the mesh takes the track's positions at the frame (clamped to
// the last stored frame); nothing without an enabled track.
void ShowTrackFrame(CMeshObject* mesh, int32_t frame);

}  // namespace plenar
