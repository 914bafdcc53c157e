// A scene engine for the animation tests: a root object, the animation codecs in a codec
// list, real re-entrant viewer, controller and teardown locks, and helpers that make
// animated objects and read block bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "player/behaviour/animation_codecs.h"
#include "player/behaviour/keyframe_block.h"
#include "player/format/chunk_stream.h"
#include "player/format/codec_list.h"
#include "player/format/critical_section.h"
#include "player/format/memory_stream.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/stub_scene_engine.h"
#include "testing/common/chunk_writer.h"

namespace plenar::testing {

// Reads a block body made of the chunks that body writes, then "END ", into the block.
inline bool ReadBlockBody(CChunkObject& block, const tools::ChunkBody& body) {
  CMemoryStream memory;
  {
    auto out = CChunkStream::InitOverMemory(memory, true);
    body(*out);
    out->WriteInt(kTagEnd);
  }
  auto in = CChunkStream::InitOverMemory(memory, false);
  return block.Read(*in);
}

class AnimationTestEngine : public StubSceneEngine {
 public:
  AnimationTestEngine() {
    RegisterAnimationCodecs();
    RegisterCodecs(codecs_);
    root_ = std::make_unique<CPropertyObject>(this);
  }
  ~AnimationTestEngine() override {
    root_.reset();
    nodes_.clear();
  }

  CPropertyObject* GetRootNode() const override { return root_.get(); }
  void LockViewer() override { viewer_.lock(); }
  void UnlockViewer() override { viewer_.unlock(); }
  CCodecList* GetCodecList() override { return &codecs_; }
  int32_t GetAuthoringVersion() const override { return authoring_version; }
  CCriticalSection* GetControllerLock() override { return &controller_lock; }
  CCriticalSection* GetTeardownLock() override { return &teardown_lock; }

  // A transform object under the root with one empty animation, bound to a dummy node
  // whose frame record says frames.
  CTransformObject* AddDummy(int32_t id, const char* name, int32_t frames) {
    auto* object = new CTransformObject(this);
    object->SetId(id);
    object->SetName(name);
    object->AddChild(root_.get());
    auto node = std::make_unique<CDummyNode>();
    node->SetFrameCount(frames);
    object->AttachNode(node.get());
    nodes_.push_back(std::move(node));
    object->GetAnimations().Append(new CNodeAnimation());
    return object;
  }
  // A mesh object under the root bound to a mesh of the vertices.
  CMeshObject* AddMesh(int32_t id, const char* name, std::vector<CVector3> vertices) {
    auto* object = new CMeshObject(this);
    object->SetId(id);
    object->SetName(name);
    object->AddChild(root_.get());
    auto mesh = std::make_unique<CMesh>();
    mesh->SetVertices(std::move(vertices));
    object->AttachNode(mesh.get());
    nodes_.push_back(std::move(mesh));
    return object;
  }

  bool ReadBlock(CChunkObject& block, const tools::ChunkBody& body) {
    return ReadBlockBody(block, body);
  }

  int32_t authoring_version = 0;
  CCriticalSection controller_lock;
  CCriticalSection teardown_lock;

 private:
  std::recursive_mutex viewer_;
  CCodecList codecs_;
  std::vector<std::unique_ptr<CChunkObject>> nodes_;
  std::unique_ptr<CPropertyObject> root_;
};

}  // namespace plenar::testing
