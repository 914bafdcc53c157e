// Housekeeping of the animation blocks in an engine's content tree. A keyframe block has
// done its work once its codecs have filled the animations; it stays in the tree only
// while its data still arrive, and goes with the object it animates.
#pragma once

#include <cstddef>

#include "player/scene/leaving_objects.h"

namespace plenar {

class CChunkObject;
class CPropertyObject;

// Detaches and deletes the keyframe blocks directly under content whose codecs consumed a
// chunk and whose reading has ended. The caller holds the viewer lock.
void DeleteDecodedKeyframeBlocks(CChunkObject* content);

// Detaches and deletes every keyframe and vertex keyframe block of content's tree whose
// target is the object (blocks still being read stay). The caller holds the viewer lock.
void DeleteAnimationBlocksOf(CChunkObject* content, const CPropertyObject* object);
// The same for a group of objects with one walk of the tree; returns the objects walked.
size_t DeleteAnimationBlocksOf(CChunkObject* content, const CLeavingObjects& leaving);

}  // namespace plenar
