/*
 * Turns notices from tagged chunk objects into calls that tie those objects to one engine. Neither
 * constructor subscribes, so a link or binder has asked for no messages until its SubscribeAll
 * runs. HandleMessage then picks the work by message id and by the sender's tag or class.
 */
#include "player/engine/engine_link.h"

#include "player/behaviour/keyframe_block.h"
#include "player/engine/engine.h"
#include "player/engine/scene_manager.h"
#include "player/scene/camera_node.h"
#include "player/scene/material_pool.h"
#include "player/scene/scene_header.h"
#include "player/scene/scene_nodes.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// The array reference admits only four characters plus the terminator: T("CMRA") compiles,
// T("CMR") does not.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

}  // namespace

CEngineLink::CEngineLink(CEngine* engine) : engine_(engine) {
  SetTag(kTagEngineLink);
  SetFlag(0);
}

void CEngineLink::SubscribeAll() {
  for (uint32_t tag : {T("CMRA"), T("MMES"), T("DMMY"), T("BNEY"), T("7403"), T("PSDY")})
    Subscribe(kMsgAttached, tag);
  for (uint32_t tag : {T("AHEA"), T("AHCK"), T("MATN"), T("MMES"), T("CMRA"), T("DMMY"), T("BNEY")})
    Subscribe(kMsgLoaded, tag);
  for (uint32_t tag : {T("MMES"), T("CI24"), T("CIG8"), T("CIMG"), T("WAVL")})
    Subscribe(kMsgContentChanged, tag);
}

int CEngineLink::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  // OnAttached and OnLoaded use engine_ without testing it and rely on this check.
  if (!sender || !engine_) return 0;
  if (id == kMsgAttached) {
    OnAttached(sender);
  } else if (id == kMsgLoaded) {
    OnLoaded(sender);
  } else if (id == kMsgContentChanged && sender->GetTag() == kTagMeshNode) {
    // Other tags share this message, so the sender's tag is tested first. With no material pool
    // the change is passed over.
    CViewerScope lock(engine_);
    if (CMaterialPool* pool = engine_->GetMaterialPool())
      if (auto* mesh = dynamic_cast<CMesh*>(sender)) pool->RegisterMeshMaterials(mesh);
  }
  return 0;
}

void CEngineLink::OnAttached(CChunkObject* object) {
  // Sounds are told apart by class before the node test and return early, so they get no property
  // object here.
  if (auto* sound = dynamic_cast<CSoundObject*>(object)) {
    sound->SetEngine(engine_, engine_->GetSoundManager());
    return;
  }
  CNodeLink* link = AsNodeLink(object);
  if (!link) return;
  const uint32_t tag = object->GetTag();
  CViewerScope lock(engine_);
  // A node that already has a property object keeps it; a repeated notice only sets the engine
  // again.
  if (!link->GetPropertyObject()) {
    // Made whole or not at all: a refusal (here or in the constructor) refuses the node's
    // load, which runs this notice. The engine owns the object once it is made.
    CPropertyObject* property = nullptr;
    if (tag == kTagCameraNode)
      property = new CCameraObject(engine_);
    else if (tag == kTagMeshNode)
      property = new CMeshObject(engine_);
    else if (tag == kTagDummyNode || tag == kTagBoneNode || tag == kTagParticleNode)
      property = new CTransformObject(engine_);
    // A node link whose tag matches no case above is given null here, yet still receives the
    // engine below.
    link->SetPropertyObject(property);
  }
  link->SetEngine(engine_);
}

void CEngineLink::OnLoaded(CChunkObject* object) {
  const uint32_t tag = object->GetTag();
  if (tag == kTagSceneHeader) {
    engine_->OnSceneHeaderLoaded(dynamic_cast<CSceneHeader*>(object));
  } else if (tag == kTagMeshNode) {
    auto* node = dynamic_cast<CMeshNode*>(object);
    if (!node) return;
    // Set before AddMeshNode, so the node is already marked loaded when the engine lists it.
    node->SetLoaded(true);
    CViewerScope lock(engine_);
    engine_->NoteMeshNodeLoaded();
    engine_->AddMeshNode(node);
  }
}

CEngineBinder::CEngineBinder(CEngine* engine) : engine_(engine) {
  SetTag(kTagEngineBinder);
  SetFlag(0);
}

void CEngineBinder::SubscribeAll() {
  for (uint32_t tag : {T("MEBK"), T("SMTN"), T("VEBK")}) Subscribe(kMsgAttached, tag);
}

int CEngineBinder::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  if (id != kMsgAttached || !sender) return 0;
  // Scene managers are chosen by tag, both kinds of keyframe block by class. engine_ is only
  // passed on here, never dereferenced, so it is not tested.
  if (sender->GetTag() == kTagSceneManager) {
    if (auto* manager = dynamic_cast<CSceneManager*>(sender)) manager->SetEngine(engine_);
  } else if (auto* block = dynamic_cast<CKeyframeBlock*>(sender)) {
    block->SetEngine(engine_);
  } else if (auto* vertex_block = dynamic_cast<CVertexKeyframeBlock*>(sender)) {
    vertex_block->SetEngine(engine_);
  }
  return 0;
}

}  // namespace plenar
