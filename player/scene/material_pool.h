// The engine's texture and material pool. One material is usually shared by many
// meshes; scripts may change the material of one node, or recolour its texture, without
// touching the others. The pool keeps for every material the nodes that use it, and on
// request gives a node a private copy of its material (with a private copy of its first
// texture) and rebinds the node's faces to the copy. It names new materials and textures
// so that names stay unique within the content root, which holds all materials (under
// its "MAT " child) and all texture bitmaps (under its "TXTR" child).
//
// Threads: the engine thread and script natives on other threads use the pool; every
// public operation holds the pool's re-entrant lock for its whole duration, so a copy
// and its rebinding appear atomic to other users of the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "player/format/critical_section.h"

namespace plenar {

class CChunkObject;
class CMaterial;
class CMesh;
class CNode;
class CSceneRoot;
class CTextureBitmap;
struct CMeshFace;

class CMaterialPool {
 public:
  // The mesh that draws bounding boxes; it is never registered and never rebound.
  static constexpr const char* kBoxMeshName = "27Bound03Box72";
  // Unique names are at most this long; a name that would grow past it stops growing.
  static constexpr size_t kMaxNameLength = 1023;
  // Materials of this number are passed over when a copy takes the next free number.
  static constexpr int32_t kReservedNumber = 197203;

  // owner: the content root whose material and texture lists the pool reads and
  // extends; it outlives the pool.
  explicit CMaterialPool(CSceneRoot* owner);
  CMaterialPool(const CMaterialPool&) = delete;
  CMaterialPool& operator=(const CMaterialPool&) = delete;

  // Lists the mesh as a user of every material its faces use (not the box mesh).
  void RegisterMeshMaterials(CMesh* mesh);
  // Finds or appends the material's entry and lists the node among its users (once). A
  // null node makes only the entry.
  void AddUser(CMaterial* material, CNode* node);
  // The number of entries that list the node.
  int CountMaterialsOf(const CNode* node);
  // The material of the index-th entry that lists the node, in pool order; null past the
  // end.
  CMaterial* GetMaterialOf(const CNode* node, int index);
  // The distinct materials the node's faces use, and with with_children those of every
  // mesh below it (not the box mesh), in the order met.
  std::vector<CMaterial*> CollectMaterials(CNode* node, bool with_children);

  // The material the node uses instead of material afterwards: material itself when no
  // other node (outside the node's subtree, with with_children) uses it; otherwise a
  // copy to which the node's faces (and those below it) that used material are rebound.
  CMaterial* MakeMaterialUnique(CMaterial* material, CNode* node, bool with_children);
  // Gives the node (and its subtree) one material of its own, derived from the first
  // material listing the node; every face is rebound to it. Null when no entry lists it.
  CMaterial* AssignMaterial(CNode* node, bool with_children);
  // A new material with the source's settings and copies of (or shares in) its textures;
  // it recycles the number and name of a material that lost all its users, which is
  // deleted. The copy stands in the owner's material list.
  CMaterial* CopyMaterial(CMaterial* source, bool share_first_texture);
  // With share, the first texture of the owner equal to texture (same name, size and
  // pixels). Otherwise, or when none is equal, a new 24-bit image with a copy of the
  // pixels and a unique name, added to the owner's texture list and marked changed.
  CTextureBitmap* AddTexture(CTextureBitmap* texture, bool share);

  // Rebinds the mesh's face of that index (nothing when an argument is null, the index
  // is out of range or the face has the material already); the old pairing is examined
  // again by FlushPending.
  void SetFaceMaterial(CMesh* mesh, int32_t face, CMaterial* material);
  // Drops a node from the users of a material that none of its faces uses any more.
  void FlushPending();

  // Forgets every material and node of the subtree under root (root included), so that
  // nothing in the pool points into a tree about to be deleted (a world being removed).
  void ForgetTree(const CChunkObject* root);
  // Forgets every material and node in the set, in one pass over the pool: what a world
  // brought, before it is deleted.
  void ForgetObjects(const std::unordered_set<const CChunkObject*>& leaving);

  // name, or "NoName", followed by as many "A" as make it differ from every material
  // name (texture name: every texture of every material) of the owner.
  std::string MakeUniqueMaterialName(const char* name);
  std::string MakeUniqueTextureName(const char* name);

  // The material of the index-th entry, null past the end; the position of the first
  // entry whose material has exactly that name, -1 for none.
  CMaterial* GetMaterialAt(size_t index);
  int32_t FindMaterialIndex(const char* name);

  // For tests and diagnostics.
  size_t GetEntryCount();
  bool IsUser(const CMaterial* material, const CNode* node);

 private:
  struct Entry {
    CMaterial* material;
    std::vector<CNode*> users;
  };

  Entry* FindEntry(const CMaterial* material);
  // Drops the entries of the materials, the users and the pending pairs that leave.
  template <typename Leaves>
  void Forget(Leaves leaves);
  // Whether every user of the entry is node or lies below it.
  static bool UsersBelow(const Entry& entry, const CNode* node);
  // Rebinds faces of the node (and with with_children every mesh below it) that use from
  // (any material when from is null) to to.
  void Rebind(CNode* node, bool with_children, const CMaterial* from, CMaterial* to);
  // The owner's materials, in list order.
  std::vector<CMaterial*> OwnerMaterials() const;

  CCriticalSection lock_;
  std::vector<Entry> entries_;
  std::vector<std::pair<CMaterial*, CNode*>> pending_;
  CSceneRoot* owner_;
};

// Same name, same size, and every pixel equal.
bool TexturesEqual(CTextureBitmap* a, CTextureBitmap* b);

}  // namespace plenar
