#include "player/engine/animation_blocks.h"

#include <gtest/gtest.h>

#include "player/behaviour/keyframe_block.h"
#include "player/engine/content_root.h"
#include "player/engine/engine_test_util.h"
#include "player/scene/property_object.h"
#include "player/scene/vertex_animation_track.h"

namespace plenar {
namespace {

int CountChildren(CChunkObject* content, uint32_t tag) {
  int n = 0;
  for (CChunkObject* c = content->GetFirstChild(); c; c = c->NextInTree(content))
    n += c->GetTag() == tag;
  return n;
}

// Keyframe blocks whose keys are in the animations go at the end of the load; a block
// whose chunks named no object, and vertex blocks, stay until their object goes.
TEST(AnimationBlocksTest, DecodedKeyframeBlocksGoAtTheEndOfTheLoad) {
  auto engine = testing::LoadEngine(R"(
version "0951"
object MMES { meshnode "Cube" 4 frames 3 { vertex 0 0 0  1 0 0  0 1 0; polygon 0 0 1 2 } }
object MEBK { keyframes { ksun 4 old { key 0 0 0 0 0 0; key 1 0 0 0 0 0; key 2 0 0 0 0 0 } } }
object MEBK { keyframes { } }
object VEBK { vertexkeyframes { vsck "Cube" { frame 0 0 0 1 0 0 0 1 0 } } }
)");
  CContentRoot* content = engine->GetContentRoot();
  EXPECT_EQ(CountChildren(content, kTagKeyframeBlock), 1);
  EXPECT_EQ(CountChildren(content, kTagVertexKeyframeBlock), 1);
  auto* cube = dynamic_cast<CMeshObject*>(engine->GetRootNode()->FindByName("Cube"));
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(cube->GetVertexTrack(), nullptr);
  // The track names the engine's own codec.
  EXPECT_EQ(cube->GetVertexTrack()->GetCodec(), engine->GetCodecList()->FindCodec(MakeTag("VSCK")));
  engine->LockViewer();
  DeleteAnimationBlocksOf(content, cube);
  engine->UnlockViewer();
  EXPECT_EQ(CountChildren(content, kTagVertexKeyframeBlock), 0);
  EXPECT_EQ(CountChildren(content, kTagKeyframeBlock), 1);
}

}  // namespace
}  // namespace plenar
