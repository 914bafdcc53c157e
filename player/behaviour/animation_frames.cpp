#include "player/behaviour/animation_frames.h"

#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"

namespace plenar {

int32_t AnimationFrameCount(const CNodeAnimation*) { return 0; }

CMatrix4x4 AnimationKeyTransform(CNodeAnimation*, int32_t) {
  CMatrix4x4 m;
  m.SetIdentity();
  return m;
}

int32_t PlayableTrackFrames(const CMeshObject*) { return 0; }

void PrepareVertexBlend(CMeshObject*, int32_t, std::vector<CVector3>* bases,
                        std::vector<CVector3>* deltas) {
  bases->clear();
  deltas->clear();
}

void BlendVertices(CMeshObject*, const std::vector<CVector3>&, const std::vector<CVector3>&,
                   float) {}

void ShowTrackFrame(CMeshObject*, int32_t) {}

}  // namespace plenar
