/*
 * Tracks which meshes use which material, so that a material can be changed for one node without
 * altering others that share it. Users enter an entry when a mesh is registered or a face is given
 * a material; a replaced material is queued in pending_ and loses its user only when FlushPending
 * finds no face left on it. An entry without users stays, and CopyMaterial reuses its number and
 * name for the next copy and destroys the old material. Copies and their textures are handed to
 * the scene root, while the pool keeps plain pointers, so objects leaving the tree have to be
 * forgotten here. Locking methods call one another, so lock_ has to be re-entrant.
 */
#include "player/scene/material_pool.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

#include "player/scene/image_object.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/scene_root.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Compares the exact, case-sensitive name; a null node or one without a name does not count as the
// box mesh.
bool IsBoxMesh(const CNode* node) {
  const char* name = node ? node->GetName() : nullptr;
  return name && std::strcmp(name, CMaterialPool::kBoxMeshName) == 0;
}

// Walks up the parent links, so they must still be intact when this is called. An object counts as
// below itself, and a null object gives false.
bool IsBelowOrSame(const CChunkObject* object, const CChunkObject* ancestor) {
  for (const CChunkObject* o = object; o; o = o->GetParent()) {
    if (o == ancestor) return true;
  }
  return false;
}

// Calls visit for the node (when it is a mesh) and, with with_children, for every mesh
// below it, the box mesh excepted.
template <typename Visit>
void ForEachMesh(CNode* node, bool with_children, Visit&& visit) {
  // The node itself must not be null when with_children is set. The box mesh is only left
  // unvisited: the walk below does not stop at it, so meshes under it are still visited.
  if (auto* mesh = dynamic_cast<CMesh*>(node); mesh && !IsBoxMesh(mesh)) visit(*mesh);
  if (!with_children || !node->GetFirstChild()) return;
  const CChunkObject* first = node->GetFirstChild();
  for (CChunkObject* o = node->GetFirstChild(); o; o = o->NextInTree(first)) {
    if (auto* mesh = dynamic_cast<CMesh*>(o); mesh && !IsBoxMesh(mesh)) visit(*mesh);
  }
}

// The textures a material holds: texture, bump texture and reflection map, bound or
// active.
std::vector<CTextureBitmap*> TexturesOf(const CMaterial& material) {
  // One bitmap can be listed more than once, for instance when it is both pending and active.
  std::vector<CTextureBitmap*> textures;
  for (CTextureBitmap* t :
       {material.GetPendingTexture(), material.GetTexture(), material.GetBumpTexture(),
        material.GetPendingReflectionMap(), material.GetReflectionMap()}) {
    if (t) textures.push_back(t);
  }
  return textures;
}

// name, or "NoName", with "A" appended while taken says so, within the length limit.
template <typename Taken>
std::string UniqueName(const char* name, Taken&& taken) {
  // With "NoName" and "NoNameA" both taken, a null name gives "NoNameAA".
  std::string candidate = name ? name : "NoName";
  if (candidate.size() > CMaterialPool::kMaxNameLength) {
    candidate.resize(CMaterialPool::kMaxNameLength);
  }
  while (taken(candidate) && candidate.size() < CMaterialPool::kMaxNameLength) candidate += 'A';
  return candidate;
}

}  // namespace

// Equality covers name, size and pixels, so two images with the same pixels under different names
// are not equal. A null bitmap equals nothing, not even another null.
bool TexturesEqual(CTextureBitmap* a, CTextureBitmap* b) {
  if (!a || !b) return false;
  if (a == b) return true;
  const char* na = a->GetName();
  const char* nb = b->GetName();
  if ((na == nullptr) != (nb == nullptr) || (na && std::strcmp(na, nb) != 0)) return false;
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
  const uint32_t* pa = a->GetPixels();
  const uint32_t* pb = b->GetPixels();
  // Two bitmaps without pixels are equal once name and size match; one with pixels and one without
  // are not.
  if (!pa || !pb) return pa == pb;
  // Negative sizes are raised to 0 first, since converting them to size_t would give a huge count
  // and a read past the pixels.
  const size_t count = static_cast<size_t>(std::max(0, a->GetWidth())) *
                       static_cast<size_t>(std::max(0, a->GetHeight()));
  return std::equal(pa, pa + count, pb);
}

CMaterialPool::CMaterialPool(CSceneRoot* owner) : owner_(owner) {}

// Takes no lock, so the caller holds it. The pointer is good only until entries_ gains or loses an
// element.
CMaterialPool::Entry* CMaterialPool::FindEntry(const CMaterial* material) {
  for (Entry& entry : entries_) {
    if (entry.material == material) return &entry;
  }
  return nullptr;
}

// Also true for an entry with no users, since nobody outside the subtree uses it.
bool CMaterialPool::UsersBelow(const Entry& entry, const CNode* node) {
  return std::all_of(entry.users.begin(), entry.users.end(),
                     [node](const CNode* user) { return IsBelowOrSame(user, node); });
}

void CMaterialPool::RegisterMeshMaterials(CMesh* mesh) {
  CCriticalSectionLock hold(lock_);
  if (!mesh || IsBoxMesh(mesh)) return;
  // Skips runs of the same material to save lookups. Faces A A B A call AddUser three times, and
  // AddUser itself keeps the mesh from being listed twice under A.
  const CMaterial* last = nullptr;
  for (int32_t f = 0; f < mesh->GetFaceCount(); ++f) {
    CMaterial* material = mesh->GetFaces()[f].material;
    if (!material || material == last) continue;
    AddUser(material, mesh);
    last = material;
  }
}

// A null node makes an entry without users, and such a material may be recycled and deleted by the
// next CopyMaterial.
void CMaterialPool::AddUser(CMaterial* material, CNode* node) {
  CCriticalSectionLock hold(lock_);
  if (!material) return;
  Entry* entry = FindEntry(material);
  if (!entry) {
    entries_.push_back({material, {}});
    entry = &entries_.back();
  }
  if (node && std::find(entry->users.begin(), entry->users.end(), node) == entry->users.end()) {
    entry->users.push_back(node);
  }
}

int CMaterialPool::CountMaterialsOf(const CNode* node) {
  CCriticalSectionLock hold(lock_);
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [node](const Entry& e) {
    return std::find(e.users.begin(), e.users.end(), node) != e.users.end();
  }));
}

CMaterial* CMaterialPool::GetMaterialOf(const CNode* node, int index) {
  CCriticalSectionLock hold(lock_);
  if (index < 0) return nullptr;
  for (const Entry& entry : entries_) {
    if (std::find(entry.users.begin(), entry.users.end(), node) == entry.users.end()) continue;
    // Counts down over the entries that list the node: index 1 skips the first match and returns
    // the second. An index at or past CountMaterialsOf gives null.
    if (index-- == 0) return entry.material;
  }
  return nullptr;
}

std::vector<CMaterial*> CMaterialPool::CollectMaterials(CNode* node, bool with_children) {
  CCriticalSectionLock hold(lock_);
  std::vector<CMaterial*> materials;
  if (!node) return materials;
  // Reads the faces rather than the entries, so materials never registered are found too. They
  // come in the order of first use, each once.
  ForEachMesh(node, with_children, [&](CMesh& mesh) {
    for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
      CMaterial* material = mesh.GetFaces()[f].material;
      if (material && std::find(materials.begin(), materials.end(), material) == materials.end()) {
        materials.push_back(material);
      }
    }
  });
  return materials;
}

// A null from replaces whatever material a face has, but faces without one stay without. Old users
// are only queued here, so the caller runs FlushPending afterwards, and it must hold the lock and
// pass a node that is not null.
void CMaterialPool::Rebind(CNode* node, bool with_children, const CMaterial* from, CMaterial* to) {
  ForEachMesh(node, with_children, [&](CMesh& mesh) {
    bool changed = false;
    for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
      const CMaterial* material = mesh.GetFaces()[f].material;
      if (!material || (from && material != from) || material == to) continue;
      SetFaceMaterial(&mesh, f, to);
      changed = true;
    }
    // Marked once per mesh after all its faces, and not at all when nothing was replaced.
    if (changed) mesh.MarkGeometryChanged();
  });
}

// Returns the material itself when nobody else uses it: with children, when all its users lie in
// the subtree; otherwise when the node is the sole user. A material without an entry is copied,
// since its users are unknown. If copying fails, the shared material is returned and no face
// changes.
CMaterial* CMaterialPool::MakeMaterialUnique(CMaterial* material, CNode* node, bool with_children) {
  CCriticalSectionLock hold(lock_);
  if (!material || !node) return material;
  const Entry* entry = FindEntry(material);
  if (with_children) {
    if (entry && UsersBelow(*entry, node)) return material;
  } else if (entry && entry->users.size() == 1 && entry->users[0] == node) {
    return material;
  }
  CMaterial* copy = CopyMaterial(material, false);
  if (!copy) return material;
  Rebind(node, with_children, material, copy);
  FlushPending();
  return copy;
}

CMaterial* CMaterialPool::AssignMaterial(CNode* node, bool with_children) {
  CCriticalSectionLock hold(lock_);
  if (!node) return nullptr;
  // Only entries that list the node itself count, even with with_children: a group whose child
  // meshes alone have materials gets null.
  const Entry* found = nullptr;
  for (const Entry& entry : entries_) {
    if (std::find(entry.users.begin(), entry.users.end(), node) != entry.users.end()) {
      found = &entry;
      break;
    }
  }
  if (!found) return nullptr;
  // Taken out of the entry now because CopyMaterial may erase an entry, after which found must not
  // be read.
  CMaterial* material = found->material;
  const bool own = with_children ? UsersBelow(*found, node)
                                 : found->users.size() == 1 && found->users[0] == node;
  if (!own) {
    CMaterial* copy = CopyMaterial(material, false);
    if (copy) material = copy;
  }
  // Null as the old material puts every textured or plain face that has a material onto this one,
  // so a node that used several ends with one. If the copy failed, that is the shared material.
  Rebind(node, with_children, nullptr, material);
  FlushPending();
  return material;
}

// Lists the materials in the scene's material group, which need not match entries_: a fresh copy
// stands there before any face uses it. The caller holds the lock.
std::vector<CMaterial*> CMaterialPool::OwnerMaterials() const {
  std::vector<CMaterial*> materials;
  CChunkObject* group = owner_ ? owner_->GetMaterialGroup() : nullptr;
  if (!group) return materials;
  for (CChunkObject* o = group->FirstChildOfKind(kTagMaterial); o;
       o = o->NextSiblingOfKind(kTagMaterial)) {
    if (auto* material = dynamic_cast<CMaterial*>(o)) materials.push_back(material);
  }
  return materials;
}

std::string CMaterialPool::MakeUniqueMaterialName(const char* name) {
  CCriticalSectionLock hold(lock_);
  std::unordered_set<std::string> names;
  for (const CMaterial* material : OwnerMaterials()) {
    if (material->GetName()) names.insert(material->GetName());
  }
  return UniqueName(name, [&](const std::string& n) { return names.count(n) > 0; });
}

std::string CMaterialPool::MakeUniqueTextureName(const char* name) {
  CCriticalSectionLock hold(lock_);
  // Only textures held by listed materials count as taken; a bitmap in the texture group that no
  // material holds does not.
  std::unordered_set<std::string> names;
  for (const CMaterial* material : OwnerMaterials()) {
    for (const CTextureBitmap* texture : TexturesOf(*material)) {
      if (texture->GetName()) names.insert(texture->GetName());
    }
  }
  return UniqueName(name, [&](const std::string& n) { return names.count(n) > 0; });
}

CTextureBitmap* CMaterialPool::AddTexture(CTextureBitmap* texture, bool share) {
  CCriticalSectionLock hold(lock_);
  if (!texture) return nullptr;
  if (share) {
    CChunkObject* group = owner_ ? owner_->GetTextureGroup() : nullptr;
    for (CChunkObject* o = group ? group->FirstChildOfKind(kTagTextureBitmap) : nullptr; o;
         o = o->NextSiblingOfKind(kTagTextureBitmap)) {
      auto* candidate = dynamic_cast<CTextureBitmap*>(o);
      // A failed cast gives null, which TexturesEqual rejects. The bitmap returned here is the
      // existing one, so changing it affects its other users as well.
      if (TexturesEqual(candidate, texture)) return candidate;
    }
  }
  const int32_t width = texture->GetWidth();
  const int32_t height = texture->GetHeight();
  // When a listed material already holds "Bark", the duplicate becomes "BarkA", so that binding by
  // name can tell the two apart.
  const std::string name = MakeUniqueTextureName(texture->GetName());
  std::unique_ptr<CTextureBitmap> copy =
      MakeImageObject(kTagImage24, name.c_str(), width, height,
                      DuplicatePixels(width, height, texture->GetPixels()));
  if (!copy || !owner_) return nullptr;
  // Ownership passes to the scene root; the pointer returned is only borrowed.
  CTextureBitmap* added = owner_->AddTexture(std::move(copy));
  if (!added) return nullptr;
  added->HandleMessage(kMsgChanged, 0, 0, added);
  added->MarkChanged();
  return added;
}

CMaterial* CMaterialPool::CopyMaterial(CMaterial* source, bool share_first_texture) {
  CCriticalSectionLock hold(lock_);
  if (!source || !owner_) return nullptr;
  // Held until it joins the material list: naming and texturing it allocate.
  std::unique_ptr<CMaterial> held{new (std::nothrow) CMaterial()};
  if (!held) return nullptr;
  CMaterial* const copy = held.get();
  copy->SetAmbient(source->GetAmbientFactor(), source->GetAmbientColour());
  copy->SetDiffuse(source->GetDiffuseFactor(), source->GetDiffuseColour());
  copy->SetSpecular(source->GetSpecularFactor(), source->GetSpecularColour());
  copy->SetFlags(source->GetFlags());
  copy->SetRenderMethod(source->GetRenderMethod());
  copy->SetSmoothness(source->GetSmoothness());
  copy->SetTransparency(source->GetTransparency());
  copy->SetTextureOpacity(source->GetTextureOpacity());
  copy->SetBump(source->GetBump());
  copy->SetReflection(source->GetReflection());
  copy->SetSelfIllumination(source->GetSelfIllumination());
  copy->SetRefraction(source->GetRefraction());
  copy->SetSmoothAngle(source->GetSmoothAngle());

  CTextureBitmap* textures[3] = {};
  CTextureBitmap* const sources[3] = {source->GetPendingTexture(), source->GetBumpTexture(),
                                      source->GetPendingReflectionMap()};
  for (int i = 0; i < 3; ++i) {
    if (!sources[i]) continue;
    // Bump and reflection textures are shared with an equal bitmap where there is one. Only the
    // first texture follows share_first_texture, which is false when a node is to get a material
    // of its own.
    textures[i] = AddTexture(sources[i], i == 0 ? share_first_texture : true);
    if (!textures[i]) continue;
    const char* name = textures[i]->GetName();
    // BindTexture matches by name, so the copy must carry the names of the added bitmaps, which
    // may differ from the source's, before the binding below. A slot whose texture could not be
    // added stays without a name.
    if (i == 0) copy->SetTextureName(name ? name : "");
    if (i == 1) copy->SetBumpTextureName(name ? name : "");
    if (i == 2) copy->SetReflectionTextureName(name ? name : "");
  }
  // Has to follow the SetRenderMethod above, as it overrides the copied method whenever the source
  // has a pending reflection map.
  if (sources[2]) copy->SetRenderMethod(CMaterial::kMaxRenderMethod);

  // Reuses the place of a material that has no users left, so repeated copying does not keep
  // adding numbers and names.
  const auto recyclable = std::find_if(entries_.begin(), entries_.end(),
                                       [](const Entry& e) { return e.users.empty(); });
  if (recyclable != entries_.end()) {
    CMaterial* recycled = recyclable->material;
    copy->SetMaterialNumber(recycled->GetMaterialNumber());
    // GetName points into the recycled material's own string, so the name is taken before the
    // delete.
    copy->SetName(recycled->GetName());
    // The entry and the queued records go before the object does; otherwise the pool would keep
    // pointers to a deleted material.
    entries_.erase(recyclable);
    std::erase_if(pending_, [recycled](const auto& p) { return p.first == recycled; });
    recycled->Detach();
    delete recycled;
  } else {
    // Starting at -1 gives the first material number 0. With 0, 4 and the reserved number in the
    // list, the copy gets 5, as the reserved one is left out of the maximum.
    int32_t highest = -1;
    for (const CMaterial* material : OwnerMaterials()) {
      if (material->GetMaterialNumber() != kReservedNumber) {
        highest = std::max(highest, material->GetMaterialNumber());
      }
    }
    copy->SetMaterialNumber(highest + 1);
    copy->SetName(MakeUniqueMaterialName(source->GetName()).c_str());
  }
  // The copy stands in the material list in both cases (so that the tree owns it) and
  // under its number in the root's table; its textures are bound at once, since they
  // were announced before the copy could listen.
  if (!owner_->AddMaterial(std::move(held))) return nullptr;
  owner_->RegisterMaterial(copy);
  for (CTextureBitmap* texture : textures) copy->BindTexture(texture);
  copy->ResetPrepared();
  return copy;
}

// A null material is ignored, so this cannot clear a face. The mesh becomes a user of the new
// material at once but stays listed under the old one until FlushPending, because other faces may
// still have it.
void CMaterialPool::SetFaceMaterial(CMesh* mesh, int32_t face, CMaterial* material) {
  CCriticalSectionLock hold(lock_);
  if (!mesh || face < 0 || face >= mesh->GetFaceCount() || !material) return;
  CMaterial* old = mesh->GetFaces()[face].material;
  if (old == material) return;
  if (old) pending_.emplace_back(old, mesh);
  mesh->SetFaceMaterial(face, material);
  AddUser(material, mesh);
}

void CMaterialPool::FlushPending() {
  CCriticalSectionLock hold(lock_);
  // Moving 100 faces from one material to another queues 100 equal records. The first scans the
  // mesh and removes the user; the other 99 find no user and are skipped.
  for (const auto& [old_material, node] : pending_) {
    Entry* entry = FindEntry(old_material);
    if (!entry) continue;
    const auto user = std::find(entry->users.begin(), entry->users.end(), node);
    if (user == entry->users.end()) continue;
    bool still_used = false;
    // The faces are read through the queued pointer, so a mesh that goes away must have been
    // forgotten before this runs.
    if (const auto* mesh = dynamic_cast<const CMesh*>(node)) {
      for (int32_t f = 0; f < mesh->GetFaceCount() && !still_used; ++f) {
        still_used = mesh->GetFaces()[f].material == old_material;
      }
    }
    if (!still_used) entry->users.erase(user);
  }
  pending_.clear();
}

// Drops entries whose material leaves, then leaving users, then queued records naming either.
// Nothing is deleted, but an entry that loses its last user here becomes available for recycling.
template <typename Leaves>
void CMaterialPool::Forget(Leaves leaves) {
  CCriticalSectionLock hold(lock_);
  std::erase_if(entries_, [&](const Entry& e) { return leaves(e.material); });
  for (Entry& entry : entries_) std::erase_if(entry.users, leaves);
  std::erase_if(pending_, [&](const auto& p) { return leaves(p.first) || leaves(p.second); });
}

// Call it while the subtree is still linked: membership is found by walking up from each
// registered object, so those objects must also still exist.
void CMaterialPool::ForgetTree(const CChunkObject* root) {
  if (!root) return;
  Forget([root](const CChunkObject* object) { return IsBelowOrSame(object, root); });
}

// Compares pointers only and never reads the objects, so it does not depend on parent links, and
// each check is one set lookup instead of a walk up the tree.
void CMaterialPool::ForgetObjects(const std::unordered_set<const CChunkObject*>& leaving) {
  if (leaving.empty()) return;
  Forget([&leaving](const CChunkObject* object) { return leaving.count(object) != 0; });
}

// Indexes follow the order of registration and shift down when an earlier entry is erased, so an
// index should not be kept across such changes.
CMaterial* CMaterialPool::GetMaterialAt(size_t index) {
  CCriticalSectionLock hold(lock_);
  return index < entries_.size() ? entries_[index].material : nullptr;
}

// Searches the entries, so the result fits GetMaterialAt, and a listed material without an entry
// is not found. The first exact match wins; -1 means none, or a null name.
int32_t CMaterialPool::FindMaterialIndex(const char* name) {
  if (!name) return -1;
  CCriticalSectionLock hold(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const char* own = entries_[i].material ? entries_[i].material->GetName() : nullptr;
    if (own && std::strcmp(own, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

size_t CMaterialPool::GetEntryCount() {
  CCriticalSectionLock hold(lock_);
  return entries_.size();
}

// A mesh whose last face has just left the material still counts as a user until FlushPending has
// run.
bool CMaterialPool::IsUser(const CMaterial* material, const CNode* node) {
  CCriticalSectionLock hold(lock_);
  const Entry* entry = FindEntry(material);
  return entry && std::find(entry->users.begin(), entry->users.end(), node) != entry->users.end();
}

}  // namespace plenar
