// The engine's tooltips, texture hotspots, particle objects and walking cameras.
#include <cmath>
#include <memory>
#include <new>

#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/format/chunk_stream.h"
#include "player/scene/camera_node.h"
#include "player/scene/property_object.h"

namespace plenar {

// Reads tooltips and texture hotspots from a chunk stream into the engine, answers hover and hit
// queries on them, and carries out per-frame and stop work for particles and cameras. Tooltips go
// to the engine's tooltip list, while hotspots hang directly under the root node, where both the
// lookup and the stop search for them. The hover and step methods request a redraw only when the
// list reports a change. Camera walking compares where a camera was put with where its node last
// stood, and lets the node's collider decide how far it gets.
void CEngine::GetTooltipPointer(float* x, float* y) {
  int32_t px = 0, py = 0;
  hover_.Load(&px, &py);
  *x = static_cast<float>(px);
  *y = static_cast<float>(py);
}

bool CEngine::ReadTooltip(CChunkStream& body) {
  auto tooltip = std::unique_ptr<CTooltip>(new (std::nothrow) CTooltip());
  if (!tooltip || !tooltip->Read(body)) return false;
  // Without a list the tooltip is dropped after reading, and the read still counts as a success.
  if (tooltips_) tooltips_->Add(std::move(tooltip));
  return true;
}

bool CEngine::ReadHotspot(CChunkStream& body) {
  auto hotspot = std::unique_ptr<CTextureHotspot>(new (std::nothrow) CTextureHotspot(this));
  // A hotspot that cannot be read is left out; the rest of the container still counts.
  if (!hotspot || !hotspot->Read(body) || !root_node_) return true;
  // The argument is the parent: the hotspot becomes a child of the root. Releasing it first keeps
  // the unique_ptr from deleting an object the tree now links to.
  hotspot.release()->AddChild(root_node_);
  return true;
}

CTextureHotspot* CEngine::FindHotspot(const CTextureBitmap* texture, float u, float v) const {
  if (!texture || !root_node_) return nullptr;
  // Where hotspots on one texture overlap, the first in sibling order wins.
  for (CPropertyObject* o = root_node_->GetFirstChild(); o; o = o->GetNextSibling()) {
    if (!o->HasFlags(kObjectHotspot)) continue;
    auto* hotspot = dynamic_cast<CTextureHotspot*>(o);
    if (hotspot && hotspot->GetTexture() == texture && hotspot->HitTest(u, v)) return hotspot;
  }
  return nullptr;
}

void CEngine::HoverTooltips(const CPropertyObject* object) {
  if (tooltips_ && tooltips_->Hover(object)) Invalidate(false);
}

void CEngine::StepTooltips() {
  if (tooltips_ && tooltips_->Update()) Invalidate(false);
}

void CEngine::StopParticleObjectsAndHotspots() {
  if (!root_node_) return;
  // Particle objects may sit at any depth, so this walks the whole tree; the hotspot loop below
  // needs only the root's children.
  for (CPropertyObject* o = root_node_; o; o = o->NextInTree(root_node_)) {
    if (!o->HasFlags(kObjectTransform)) continue;
    auto* object = static_cast<CTransformObject*>(o);
    if (object->GetPickKind() != 4) continue;
    if (auto* system = dynamic_cast<CParticleSystem*>(object->GetNode())) system->StopEmission();
  }
  for (CPropertyObject* o = root_node_->GetFirstChild(); o; o = o->GetNextSibling()) {
    if (!o->HasFlags(kObjectHotspot)) continue;
    if (auto* hotspot = dynamic_cast<CTextureHotspot*>(o)) hotspot->ShowAlterEgo(false);
  }
}

// The result tells whether the object is of pick kind 4, not whether particles are live. The flag
// is only ever cleared here, so one live system is enough to keep the scene from idling.
bool CEngine::NoteLiveParticles(const CTransformObject* object) {
  if (object->GetPickKind() != 4) return false;
  const auto* system = dynamic_cast<const CParticleSystem*>(object->GetNode());
  if (system && system->GetParticleCount() > 0) nothing_moved_ = false;
  return true;
}

void CEngine::StepWalkCollision() {
  for (CCameraObject* camera : cameras_) {
    auto* node = dynamic_cast<CCameraNode*>(camera->GetNode());
    if (!node || !node->IsCollisionEnabled()) continue;
    const CVector3 target = camera->GetWorldTransform().GetTranslation();
    // Navigation started with a reset: the walk starts where the camera stands, carrying no
    // fall or movement from before.
    if (node->TakeResetFlag()) {
      node->SetWalkPosition(target);
      node->ClearMotionState();
    }
    const CVector3 from = node->GetWalkPosition();
    const CVector3 move{target.x - from.x, target.y - from.y, target.z - from.z};
    const float d = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z);
    // A camera that was not moved has d = 0; the zero direction avoids dividing by it, and the
    // collider still runs.
    const CVector3 u = d > 0.0f ? CVector3{move.x / d, move.y / d, move.z / d} : CVector3{};
    CWalkCollider& collider = node->GetWalkCollider();
    // Without a root the cast finds nothing and the camera would fall through every floor:
    // it walks among the content's nodes.
    if (!collider.GetRoot() && content_root_) collider.SetRoot(content_root_->GetSceneNode());
    // From (2, 0, 1.8) to a target of (3, 0, 1.8), u is (1, 0, 0) and d is 1; a wall that allows a
    // movement of only 0.85 leaves the camera at x = 2.85.
    collider.CollideWalker(from, u, CVector3{0.0f, 0.0f, 1.0f}, d, 0.06f * frame_delta_);
    const CVector3& m = collider.GetMovement();
    const CVector3 at{from.x + m.x, from.y + m.y, from.z + m.z};
    // The point reached, not the target, is where the next step starts.
    node->SetWalkPosition(at);
    CMatrix4x4 local = camera->GetTransform();
    local.SetTranslation(at.x, at.y, at.z);
    camera->SetTransform(local);
    CMatrix4x4 world = camera->GetWorldTransform();
    world.SetTranslation(at.x, at.y, at.z);
    camera->SetWorldTransform(world);
    node->SetTransform(local);
    node->SetWorldTransform(world);
    if (collider.HasMoved()) Invalidate(false);
  }
}

}  // namespace plenar
