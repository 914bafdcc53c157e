// The nine build stages of a downloaded world, and the removal of a world's items.
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/base/log.h"
#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/compound_controller.h"
#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/animation_blocks.h"
#include "player/engine/content_root.h"
#include "player/engine/embedded_file.h"
#include "player/engine/expression_binding.h"
#include "player/engine/viewer_lock.h"
#include "player/engine/world_loader.h"
#include "player/format/header.h"
#include "player/render/image_set.h"
#include "player/scene/material.h"
#include "player/scene/scene_nodes.h"
#include "player/scene/texture_bitmap.h"
#include "player/scene/vertex_animation_track.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

constexpr const char* kDefaultExporter = "Korvex Exporter v3.0";
constexpr const char* kMarkerGroup = "27Set03Tripping72";
constexpr const char* kWorldDummy = "WorldDummy";
constexpr int32_t kWorldDummyId = 187187;
constexpr uint32_t kTagSpeechShapes = MakeTag("LPSH");

bool Same(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

// The names taken in one stage, looked up in constant time.
struct TakenNames {
  bool Has(const char* name) const { return name && names.count(name) != 0; }
  void Add(const char* name) {
    if (name) names.insert(name);
  }
  std::unordered_set<std::string> names;
};

// The current names and ids of one list of the build's record.
void AddCurrent(const CWorldNameLists& lists, int list, TakenNames* names,
                std::unordered_set<int32_t>* ids) {
  for (const auto* entry : CListRange<CWorldItemName>(lists.List(list).GetHead())) {
    if (names) names->Add(entry->GetCurrentName());
    if (ids) ids->insert(entry->GetCurrentId());
  }
}

// The first member of each name in a content group, as the engine's look-ups by name find
// it; members the build adds join at the group's end, so a name already there keeps its
// member.
template <typename T>
class GroupNames {
 public:
  GroupNames(CChunkObject* group, uint32_t tag) {
    for (CChunkObject* c = group ? group->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      if (c->IsKindOf(tag))
        if (auto* t = dynamic_cast<T*>(c)) Add(t);
  }
  T* Find(const char* name) const {
    const auto it = name ? members_.find(name) : members_.end();
    return it == members_.end() ? nullptr : it->second;
  }
  void Add(T* member) {
    if (member->GetName()) members_.try_emplace(member->GetName(), member);
  }

 private:
  std::unordered_map<std::string, T*> members_;
};

std::string FoldCase(const char* text) {
  std::string out(text);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return out;
}

bool TexturesEqual(CTextureBitmap* a, CTextureBitmap* b) {
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
  const uint32_t* pa = a->GetPixels();
  const uint32_t* pb = b->GetPixels();
  if (!pa || !pb) return pa == pb;
  return std::memcmp(pa, pb,
                     sizeof(uint32_t) * static_cast<size_t>(a->GetWidth()) *
                         static_cast<size_t>(a->GetHeight())) == 0;
}

bool MaterialsEqual(const CMaterial& a, const CMaterial& b) {
  auto same_colour = [](const CVector3& x, const CVector3& y) {
    return x.x == y.x && x.y == y.y && x.z == y.z;
  };
  return a.GetRenderMethod() == b.GetRenderMethod() && a.GetFlags() == b.GetFlags() &&
         a.GetRefraction() == b.GetRefraction() &&
         a.GetSelfIllumination() == b.GetSelfIllumination() &&
         Same(a.GetTextureName(), b.GetTextureName()) &&
         Same(a.GetBumpTextureName(), b.GetBumpTextureName()) &&
         Same(a.GetReflectionTextureName(), b.GetReflectionTextureName()) &&
         a.GetBump() == b.GetBump() && a.GetSmoothAngle() == b.GetSmoothAngle() &&
         a.GetAmbientFactor() == b.GetAmbientFactor() &&
         a.GetDiffuseFactor() == b.GetDiffuseFactor() &&
         a.GetSpecularFactor() == b.GetSpecularFactor() && a.GetSmoothness() == b.GetSmoothness() &&
         a.GetTransparency() == b.GetTransparency() &&
         a.GetTextureOpacity() == b.GetTextureOpacity() && a.GetReflection() == b.GetReflection() &&
         same_colour(a.GetAmbientColour(), b.GetAmbientColour()) &&
         same_colour(a.GetDiffuseColour(), b.GetDiffuseColour()) &&
         same_colour(a.GetSpecularColour(), b.GetSpecularColour());
}

std::unique_ptr<CMaterial> CopyMaterial(const CMaterial& source) {
  auto copy = std::make_unique<CMaterial>();
  copy->SetAmbient(source.GetAmbientFactor(), source.GetAmbientColour());
  copy->SetDiffuse(source.GetDiffuseFactor(), source.GetDiffuseColour());
  copy->SetSpecular(source.GetSpecularFactor(), source.GetSpecularColour());
  copy->SetFlags(source.GetFlags());
  copy->SetRenderMethod(source.GetRenderMethod());
  copy->SetSmoothness(source.GetSmoothness());
  copy->SetTransparency(source.GetTransparency());
  copy->SetTextureOpacity(source.GetTextureOpacity());
  copy->SetBump(source.GetBump());
  copy->SetReflection(source.GetReflection());
  copy->SetSelfIllumination(source.GetSelfIllumination());
  copy->SetRefraction(source.GetRefraction());
  copy->SetSmoothAngle(source.GetSmoothAngle());
  return copy;
}

// The children of a chunk group of one kind, taken before the walk changes the group.
template <typename T>
std::vector<T*> Members(CChunkObject* group, uint32_t tag) {
  std::vector<T*> out;
  for (CChunkObject* c = group ? group->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
    if (c->IsKindOf(tag))
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  return out;
}

void RefreshTransform(CPropertyObject* object) {
  auto* t = dynamic_cast<CTransformObject*>(object);
  if (!t || !object->HasFlags(kObjectTransform)) return;
  CMatrix4x4 world;
  ComputeWorldTransform(&world, t);
  t->SetWorldTransform(world);
  t->SetInitialTransform(world);
}

void RefreshTree(CPropertyObject* root) {
  for (CPropertyObject* o = root; o; o = o->NextInTree(root)) RefreshTransform(o);
}

class Builder {
 public:
  Builder(CWorldLoader* world_loader, CLoaderEngine* loader, CWorld* world, CWorldNameLists* lists,
          const CLoadWorldParams* params, bool attach)
      : wl_(world_loader),
        real_(world_loader->GetEngine()),
        loader_(loader),
        world_(world),
        lists_(lists),
        params_(params),
        attach_(attach) {}

  // Before the stages: the ids of the world's properties made free in the engine.
  void PropertyIds();
  void Textures();
  void Materials();
  void SceneGraph();
  void NestedWorlds();
  void Expressions();
  void Sounds();
  void Tooltips();
  void ImageSets();
  void Events();
  // After the stages: a moved binding whose target or operand is not the engine's, and a
  // node-set member that is not the engine's, were left behind (or deleted) by the build;
  // they are dropped with a log line.
  void DropWhatStayedBehind();

 private:
  // Points the expression actions of the loader's events at the binding's new place.
  void RetargetExpressionActions(const CExpressionBinding* from, CExpressionBinding* to);
  // Gives every action of the event the real engine's descriptor and a free id.
  void ImportActions(CEvent* event);
  // Rewrites the action's parent ids and the names its arguments give, through the
  // lists of the items already imported.
  void RewriteAction(CAction* action);
  // A text argument becomes the current name of the entry of the list whose source name
  // it is; others stay.
  void RewriteArguments(CAction* action, int list);
  void FlattenMarkerGroup();
  // The world's dummy at centre, under the engine's root object, with its node in the
  // object group; null without a content root.
  CTransformObject* MakeDummy(CPropertyObject* real_root, const CMatrix4x4& centre);
  void FollowPropertyObjects(const std::vector<CPropertyObject*>& nodes);
  // The speech-shape sets of the world's file join the engine's content.
  void MoveSpeechShapes();
  CWorldNodeName* ImportNodeName(CPropertyObject* node);
  // The names and ids of the engine's tree and of list 2, kept while stage 3 names the
  // world's nodes: the engine's tree does not change until they are all named, so each
  // candidate is looked up at once instead of by a walk of the tree and the list.
  void CollectTreeNames();

  std::unordered_set<std::string> taken_names_;
  std::unordered_set<int32_t> taken_ids_;
  CNameCandidates node_candidates_;
  // The engine's action ids and those this build gave, while the events are named.
  std::unordered_set<int32_t> action_ids_;
  CNameCandidates action_candidates_;
  std::unordered_map<std::string, CWorldNodeName*> nodes_by_name_;
  // The lists' look-ups, made when first asked; the build only appends to the lists.
  CWorldEntryIndex& Entries(int list) {
    std::optional<CWorldEntryIndex>& index = entries_[list];
    if (!index) index.emplace(lists_->List(list));
    return *index;
  }
  std::optional<CWorldEntryIndex> entries_[kWorldListCount];

  CWorldLoader* wl_;
  CEngine* real_;
  CLoaderEngine* loader_;
  CWorld* world_;
  CWorldNameLists* lists_;
  const CLoadWorldParams* params_;
  bool attach_;
};

void Builder::Textures() {
  CContentRoot* from = loader_->GetContentRoot();
  CContentRoot* to = real_->GetContentRoot();
  if (!from || !to) return;
  CNameCandidates candidates;
  GroupNames<CTextureBitmap> engine_textures(to->GetTextureGroup(), kTagTextureBitmap);
  for (CTextureBitmap* texture :
       Members<CTextureBitmap>(from->GetTextureGroup(), kTagTextureBitmap)) {
    if (wl_->SharesTextures()) {
      CTextureBitmap* same = engine_textures.Find(texture->GetName());
      if (same && TexturesEqual(same, texture)) continue;
    }
    std::unique_ptr<CTextureBitmap> copy = CopyImageObject(texture);
    if (!copy) continue;
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(texture->GetName());
    candidates.FreeName(entry.get(), [&](const char* name) {
      return engine_textures.Find(name) || Entries(kWorldTextures).FindByCurrentName(name);
    });
    copy->SetName(entry->GetCurrentName());
    CTextureBitmap* added = to->AddTexture(std::move(copy));
    if (!added) continue;
    entry->SetItem(added);
    engine_textures.Add(added);
    added->HandleMessage(kMsgChanged, 0, 0, added);
    added->MarkChanged();
    lists_->List(kWorldTextures).Append(std::move(entry));
  }
}

void Builder::Materials() {
  CContentRoot* from = loader_->GetContentRoot();
  CContentRoot* to = real_->GetContentRoot();
  if (!from || !to) return;
  // The engine's materials and this build's, as FindMaterial and the list would find them.
  TakenNames names;
  std::unordered_set<int32_t> ids;
  for (CMaterial* m : Members<CMaterial>(to->GetMaterialGroup(), kTagMaterial))
    names.Add(m->GetName());
  AddCurrent(*lists_, kWorldMaterials, &names, &ids);
  CNameCandidates candidates;
  GroupNames<CMaterial> engine_materials(to->GetMaterialGroup(), kTagMaterial);
  for (CMaterial* material : Members<CMaterial>(from->GetMaterialGroup(), kTagMaterial)) {
    if (wl_->SharesMaterials()) {
      CMaterial* same = engine_materials.Find(material->GetName());
      if (same && MaterialsEqual(*same, *material)) continue;
    }
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(material->GetName());
    entry->SetId(material->GetMaterialNumber());
    candidates.FreeName(entry.get(), [&](const char* name) { return names.Has(name); });
    candidates.FreeId(
        entry.get(), [&](int32_t id) { return to->GetMaterialByNumber(id) || ids.count(id) != 0; });
    names.Add(entry->GetCurrentName());
    ids.insert(entry->GetCurrentId());
    // Held until it joins the material list: naming it allocates.
    std::unique_ptr<CMaterial> held = CopyMaterial(*material);
    CMaterial* const copy = held.get();
    copy->SetName(entry->GetCurrentName());
    copy->SetMaterialNumber(entry->GetCurrentId());
    const char* const names[3] = {material->GetTextureName(), material->GetReflectionTextureName(),
                                  material->GetBumpTextureName()};
    for (int i = 0; i < 3; ++i) {
      if (!names[i]) continue;
      CWorldItemName* texture = Entries(kWorldTextures).FindBySourceName(names[i]);
      const char* name = texture ? texture->GetCurrentName() : names[i];
      if (i == 0) {
        copy->SetTextureName(name);
        if (texture) copy->BindTexture(static_cast<CTextureBitmap*>(texture->GetItem()));
      } else if (i == 1) {
        copy->SetReflectionTextureName(name);
      } else {
        copy->SetBumpTextureName(name);
      }
    }
    if (!to->AddMaterial(std::move(held))) continue;
    engine_materials.Add(copy);
    to->RegisterMaterial(copy);
    copy->ResetPrepared();
    entry->SetItem(copy);
    lists_->List(kWorldMaterials).Append(std::move(entry));
  }
}

void Builder::FlattenMarkerGroup() {
  CPropertyObject* root = loader_->GetRootNode();
  CPropertyObject* marker = root ? root->FindNamed(kMarkerGroup) : nullptr;
  if (!marker || marker == root) return;
  // Every child moves, so the loop ends; one without a transform goes as it is.
  while (CPropertyObject* child = marker->GetFirstChild()) {
    auto* t = dynamic_cast<CTransformObject*>(child);
    if (t && child->HasFlags(kObjectTransform)) {
      CMatrix4x4 world;
      ComputeWorldTransform(&world, t);
      t->SetWorldTransform(world);
      t->Reparent(loader_, nullptr, true, false);
    } else {
      child->AddChild(root);
    }
  }
  if (auto* t = dynamic_cast<CTransformObject*>(marker); t && t->GetNode()) {
    CNode* node = t->GetNode();
    loader_->ForgetLeavingContent({node});
    node->Detach();
    t->AttachNode(nullptr);
    delete node;
  }
  marker->Disconnect();
  delete marker;
}

void Builder::PropertyIds() {
  // The world was read in an engine of its own, which numbered its properties from its own
  // counter (and the file may store ids of its own): a property whose id the engine holds,
  // or another of the world's took first, takes a free one from the engine's counter; the
  // others keep theirs and the engine's counter passes them, so that no id is held twice
  // and an id found later is the property it names. The world's references by id
  // (conditional operands) are resolved first, as the world's engine resolves them, and
  // follow their properties.
  std::vector<std::pair<int32_t*, CProperty*>> references;
  for (CEvent* event : loader_->GetEvents().Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) {
      if (auto* test = dynamic_cast<CConditionalAction*>(action)) {
        for (int32_t* id : {&test->first_operand_id, &test->second_operand_id})
          if (CProperty* property = loader_->FindObjectById(*id))
            references.emplace_back(id, property);
      }
    }
  }
  CObjectIdCounter& counter = real_->GetObjectIds();
  // The engine's ids (every property of its tree, events, sounds and embedded files, as
  // its look-up by id finds them) and those given to the world so far.
  std::unordered_set<int32_t> taken;
  const auto take = [&](const CPropertyList* list) {
    for (const CProperty* p = list->first(); p; p = p->next()) taken.insert(p->id());
  };
  if (CPropertyObject* root = real_->GetRootNode())
    for (CPropertyObject* o = root; o; o = o->NextInTree(root)) take(o);
  for (const CEvent* event : real_->GetEvents().Items<CEvent>()) take(event);
  if (CSoundManager* sounds = real_->GetSoundManager())
    for (const CSoundObject* sound : sounds->sounds().Items<CSoundObject>()) take(sound);
  if (CEmbeddedFileList* files = real_->GetEmbeddedFiles())
    for (const CEmbeddedFile* file : files->Items<CEmbeddedFile>()) take(file);
  const auto renumber = [&](CPropertyList* list) {
    for (CProperty* p = list->first(); p; p = p->next()) {
      if (taken.insert(p->id()).second) {
        counter.Raise(p->id());
        continue;
      }
      int32_t fresh = counter.Next();
      // At the largest id the counter stays there: no id is left to give.
      while (taken.count(fresh) != 0) {
        const int32_t next = counter.Next();
        if (next == fresh) break;
        fresh = next;
      }
      if (taken.insert(fresh).second) p->SetId(fresh);
    }
  };
  if (CPropertyObject* root = loader_->GetRootNode())
    for (CPropertyObject* o = root; o; o = o->NextInTree(root)) renumber(o);
  for (CEvent* event : loader_->GetEvents().Items<CEvent>()) renumber(event);
  if (CSoundManager* sounds = loader_->GetSoundManager())
    for (CSoundObject* sound : sounds->sounds().Items<CSoundObject>()) renumber(sound);
  for (const auto& [id, property] : references) *id = property->id();
}

void Builder::CollectTreeNames() {
  CPropertyObject* real_root = real_->GetRootNode();
  for (CPropertyObject* o = real_root; o; o = o->NextInTree(real_root)) {
    if (o->GetName()) taken_names_.insert(o->GetName());
    taken_ids_.insert(o->GetId());
  }
}

CWorldNodeName* Builder::ImportNodeName(CPropertyObject* node) {
  // Held until its list takes it: naming it allocates.
  auto entry = std::make_unique<CWorldNodeName>();
  entry->SetName(node->GetName() ? node->GetName() : "");
  entry->SetId(node->GetId());
  node_candidates_.FreeName(entry.get(), [&](const char* name) { return taken_names_.count(name) != 0; });
  node_candidates_.FreeId(entry.get(), [&](int32_t id) { return taken_ids_.count(id) != 0; });
  taken_names_.insert(entry->GetCurrentName());
  taken_ids_.insert(entry->GetCurrentId());
  nodes_by_name_.emplace(entry->GetCurrentName(), entry.get());
  entry->SetItem(node);
  if (node->GetParent() && node->GetParent()->GetName())
    entry->parent_name = node->GetParent()->GetName();
  auto* t = dynamic_cast<CTransformObject*>(node);
  if (t) entry->transform = t->GetTransform();
  node->SetId(entry->GetCurrentId());
  node->SetName(entry->GetCurrentName());
  if (t && t->GetNode()) {
    CNode* scene = t->GetNode();
    scene->SetName(entry->GetCurrentName());
    scene->SetTransform(t->GetTransform());
    if (CNodeLink* link = AsNodeLink(scene)) link->SetLinkId(entry->GetCurrentId());
  }
  return lists_->List(kWorldNodes).Append(std::move(entry));
}

CTransformObject* Builder::MakeDummy(CPropertyObject* real_root, const CMatrix4x4& centre) {
  CContentRoot* content = real_->GetContentRoot();
  if (!content) return nullptr;
  auto held_node = std::make_unique<CDummyNode>();
  held_node->SetName(kWorldDummy);
  held_node->SetLinkId(kWorldDummyId);
  held_node->SetEngine(real_);
  auto held = std::make_unique<CTransformObject>(real_);
  held->SetName(kWorldDummy);
  held->SetId(kWorldDummyId);
  // Each is held until its tree takes it: the dummy first, then the node, which names
  // the dummy before it joins (or the engine would make it an object of its own), and the
  // dummy takes its node once the node is in. A refusal on the way strands neither, nor
  // leaves one pointing at the other gone.
  CTransformObject* const dummy = held.release();
  dummy->AddChild(real_root);
  held_node->SetPropertyObject(dummy);
  // Without its node (the group could not take it) the dummy still holds the world's
  // objects.
  if (CDummyNode* node = content->AddToObjectGroup(std::move(held_node))) dummy->AttachNode(node);
  // The dummy stands above the world's top-level nodes; no parent of the world's names it.
  ImportNodeName(dummy)->parent_name.reset();
  dummy->SetTransform(centre);
  dummy->SetWorldTransform(centre);
  lists_->SetDummy(dummy);
  return dummy;
}

void Builder::SceneGraph() {
  CPropertyObject* root = loader_->GetRootNode();
  CPropertyObject* real_root = real_->GetRootNode();
  if (!root || !real_root) return;
  FlattenMarkerGroup();
  CollectTreeNames();

  std::vector<CPropertyObject*> nodes;
  for (CPropertyObject* o = root; o; o = o->NextInTree(root))
    if (!o->HasFlags(kObjectRoot)) nodes.push_back(o);
  for (CPropertyObject* node : nodes) ImportNodeName(node);
  RefreshTree(root);

  // Mesh nodes: faces take the imported materials (or the engine's of that name), skins
  // the imported bone ids; the nodes join the engine's mesh list.
  for (CPropertyObject* node : nodes) {
    auto* t = dynamic_cast<CTransformObject*>(node);
    auto* mesh = t ? dynamic_cast<CMeshNode*>(t->GetNode()) : nullptr;
    if (!mesh) continue;
    const CMeshFace* faces = mesh->GetFaces();
    for (int32_t i = 0; i < mesh->GetFaceCount(); ++i) {
      const char* name = faces[i].material ? faces[i].material->GetName() : nullptr;
      if (!faces[i].material) continue;
      CWorldItemName* imported = Entries(kWorldMaterials).FindBySourceName(name);
      mesh->SetFaceMaterial(
          i, imported ? static_cast<CMaterial*>(imported->GetItem()) : real_->FindMaterial(name));
    }
    mesh->MarkGeometryChanged();
    if (CSkin* skin = mesh->GetSkin(false)) {
      for (int32_t v = 0; v < skin->GetVertexCount(); ++v) {
        for (CSkinWeight* w = skin->GetBone(v); w; w = static_cast<CSkinWeight*>(w->GetNext())) {
          if (CWorldItemName* bone = Entries(kWorldNodes).FindBySourceId(w->bone))
            w->bone = bone->GetCurrentId();
          w->bone_object = nullptr;  // found again by the new id
        }
      }
    }
    loader_->RemoveMeshNode(mesh);
    real_->AddMeshNode(mesh);
  }
  // A moved vertex track decodes nothing more, yet names its codec: the real engine's.
  for (CPropertyObject* node : nodes) {
    auto* mesh_object = dynamic_cast<CMeshObject*>(node);
    auto track = mesh_object ? mesh_object->GetVertexTrack() : nullptr;
    if (track && track->GetCodec())
      track->SetCodec(real_->GetCodecList()->FindCodec(track->GetCodec()->GetId()));
  }
  for (CPropertyObject* node : nodes) {
    auto* t = dynamic_cast<CTransformObject*>(node);
    if (CNodeLink* link = t && t->GetNode() ? AsNodeLink(t->GetNode()) : nullptr)
      link->SetEngine(real_);
    if (node->HasFlags(kObjectCamera))
      if (auto* camera = dynamic_cast<CCameraObject*>(node)) real_->AddCamera(camera);
  }

  // The dummy at the centroid of the top-level nodes' positions.
  std::vector<CPropertyObject*> top;
  for (CPropertyObject* c = root->GetFirstChild(); c; c = c->GetNextSibling()) top.push_back(c);
  CTransformObject* dummy = nullptr;
  CMatrix4x4 centre;
  centre.SetIdentity();
  if (attach_) {
    CVector3 sum{0, 0, 0};
    int count = 0;
    for (CPropertyObject* c : top) {
      auto* t = dynamic_cast<CTransformObject*>(c);
      if (!t || !c->HasFlags(kObjectTransform) || c->HasFlags(kObjectCamera)) continue;
      const CVector3 p = t->GetWorldTransform().GetTranslation();
      sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
      ++count;
    }
    if (count > 0) centre.SetTranslation(sum.x / count, sum.y / count, sum.z / count);
    dummy = MakeDummy(real_root, centre);
  }
  for (CPropertyObject* c : top) {
    if (auto it = nodes_by_name_.find(c->GetName() ? c->GetName() : ""); it != nodes_by_name_.end())
      it->second->top_level = true;
    // Each moves out of the loader's tree as it joins the engine's (AddChild and
    // Reparent disconnect it there), so that it is always in one of them.
    auto* t = dynamic_cast<CTransformObject*>(c);
    const bool has_transform = t && c->HasFlags(kObjectTransform);
    if (!dummy) {
      if (has_transform)
        t->Reparent(real_, real_root, false, false);
      else
        c->AddChild(real_root);
    } else if (has_transform) {
      t->Reparent(real_, dummy, true, true);
    } else {
      c->AddChild(dummy);
    }
  }
  if (dummy) {
    CPropertyObject* target = nullptr;
    if (params_ && params_->attach_node)
      target = real_root->FindNamed(params_->attach_node->c_str());
    if (target == dummy) target = nullptr;
    CMatrix4x4 m = centre;
    auto* target_t = dynamic_cast<CTransformObject*>(target);
    if (target_t && target->HasFlags(kObjectTransform)) m = target_t->GetWorldTransform();
    if (params_ && params_->apply_transform) m.MultiplyBy(params_->transform);
    dummy->SetTransform(m);
    dummy->SetWorldTransform(m);
    dummy->Reparent(real_, target ? target : real_root, true, true);
    RefreshTree(dummy);
  } else {
    for (CPropertyObject* c : top) RefreshTree(c);
  }
  FollowPropertyObjects(nodes);
  MoveSpeechShapes();
}

void Builder::DropWhatStayedBehind() {
  std::unordered_set<const CProperty*> live;
  const auto add = [&live](const CPropertyList* list) {
    for (const CProperty* p = list->first(); p; p = p->next()) live.insert(p);
  };
  if (CPropertyObject* root = real_->GetRootNode())
    for (CPropertyObject* o = root; o; o = o->NextInTree(root)) add(o);
  if (CSoundManager* sounds = real_->GetSoundManager())
    for (CSoundObject* sound : sounds->sounds().Items<CSoundObject>()) add(sound);
  for (CEvent* event : real_->GetEvents().Items<CEvent>()) add(event);
  if (CEmbeddedFileList* files = real_->GetEmbeddedFiles())
    for (CEmbeddedFile* file : files->Items<CEmbeddedFile>()) add(file);

  for (auto* entry : CListRange<CWorldItemName>(lists_->List(kWorldExpressions).GetHead())) {
    auto* binding = static_cast<CExpressionBinding*>(entry->GetItem());
    CExpression* expression = binding ? binding->GetExpression() : nullptr;
    if (!expression) continue;
    // A property that has gone already reads null, which no live property is.
    bool whole = !expression->GetTarget() || live.contains(expression->GetTarget());
    for (auto* token : CListRange<CExpressionToken>(expression->GetHead())) {
      if (token->kind == kTokenOperand && token->IsNamed() && !live.contains(token->GetProperty()))
        whole = false;
    }
    if (whole) continue;
    platform::base::Log(platform::base::LogLevel::kWarning,
                        "world " + std::string(world_->GetName() ? world_->GetName() : "") +
                            ": expression binding " + std::to_string(binding->GetId()) +
                            " names a property the build left behind; dropped");
    binding->SetExpression(nullptr);
  }

  for (auto* entry : CListRange<CWorldNodeName>(lists_->List(kWorldNodes).GetHead())) {
    CPropertyObject* object = entry->GetObject();
    auto* set =
        object && object->HasFlags(kObjectNodeSet) ? dynamic_cast<CNodeSet*>(object) : nullptr;
    if (!set) continue;
    const std::vector<CPropertyObject*> members = set->GetMembers();
    for (CPropertyObject* member : members) {
      if (real_->IsRegistered(member) && !member->HasFlags(kObjectRoot)) continue;
      platform::base::Log(platform::base::LogLevel::kWarning,
                          "world " + std::string(world_->GetName() ? world_->GetName() : "") +
                              ": node set " + (set->GetName() ? set->GetName() : "") +
                              " names an object the build left behind; dropped");
      set->RemoveMember(member);
    }
  }
}

void Builder::FollowPropertyObjects(const std::vector<CPropertyObject*>& nodes) {
  // The binder hangs a scene node under the first object named like its scene parent, so
  // a node's scene parent may be one that stays in the loader (a plain node named like a
  // dummy). Such a node follows its property object into the engine's tree instead of
  // going with the loader.
  CContentRoot* loader_content = loader_->GetContentRoot();
  const CChunkObject* loader_group = loader_content ? loader_content->GetObjectGroup() : nullptr;
  if (!loader_group) return;
  for (CPropertyObject* node : nodes) {
    auto* t = dynamic_cast<CTransformObject*>(node);
    CNode* scene = t ? t->GetNode() : nullptr;
    if (!scene) continue;
    bool in_loader = false;
    for (const CChunkObject* o = scene; o && !in_loader; o = o->GetParent())
      in_loader = o == loader_group;
    if (!in_loader) continue;
    CNode* parent_node = nullptr;
    for (CPropertyObject* p = node->GetParent(); p && !parent_node; p = p->GetParent())
      if (auto* pt = dynamic_cast<CTransformObject*>(p)) parent_node = pt->GetNode();
    if (parent_node)
      scene->MoveTo(parent_node);
    else
      real_->MoveToObjectGroup(scene);
  }
}

void Builder::MoveSpeechShapes() {
  CContentRoot* from = loader_->GetContentRoot();
  CContentRoot* to = real_->GetContentRoot();
  if (!from || !to) return;
  std::vector<CChunkObject*> shapes;
  for (CChunkObject* c = from->GetFirstChild(); c; c = c->NextInTree(from))
    if (c->GetTag() == kTagSpeechShapes) shapes.push_back(c);
  for (CChunkObject* shape : shapes) {
    // A set inside another one moves with it.
    bool nested = false;
    for (CChunkObject* p = shape->GetParent(); p && p != from; p = p->GetParent())
      if (p->GetTag() == kTagSpeechShapes) nested = true;
    if (nested) continue;
    shape->Detach();
    to->AddChild(shape);
    lists_->SpeechShapeSets().push_back(shape);
  }
}

void Builder::NestedWorlds() {
  CWorldLoader* from = loader_->GetWorldLoader();
  if (!from) return;
  CNameCandidates candidates;
  while (auto* nested = static_cast<CWorld*>(from->GetHead())) {
    from->ReleaseWorld(nested);
    // Held until the engine's loader adopts it, the entry until its list takes it: naming
    // them allocates.
    std::unique_ptr<CWorld> held(nested);
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(nested->GetName());
    candidates.FreeName(entry.get(), [&](const char* name) {
      return wl_->FindWorld(name) || Entries(kWorldNestedWorlds).FindByCurrentName(name);
    });
    nested->SetName(entry->GetCurrentName());
    entry->SetItem(nested);
    wl_->AdoptWorld(held.release());
    lists_->List(kWorldNestedWorlds).Append(std::move(entry));
  }
}

void Builder::Expressions() {
  CExpressionBindingList* from = loader_->GetExpressions();
  CExpressionBindingList* to = real_->GetExpressions();
  if (!from || !to) return;
  while (auto* binding = static_cast<CExpressionBinding*>(from->GetHead())) {
    from->Remove(binding);
    std::unique_ptr<CExpressionBinding> owned(binding);
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetSourceId(binding->GetId());
    CExpressionBinding* moved = to->Take(std::move(owned));
    if (moved->GetExpression()) moved->GetExpression()->SetEngine(real_);
    RetargetExpressionActions(binding, moved);
    entry->SetCurrentId(moved->GetId());
    entry->SetItem(moved);
    lists_->List(kWorldExpressions).Append(std::move(entry));
  }
}

void Builder::RetargetExpressionActions(const CExpressionBinding* from, CExpressionBinding* to) {
  for (CEvent* event : loader_->GetEvents().Items<CEvent>()) {
    for (CAction* action : event->GetActions().Items<CAction>()) {
      const int32_t type = action->GetTypeId();
      if (type != 24 && type != kActionExecuteExpression) continue;
      for (CActionArgument* argument : action->GetArguments().Items<CActionArgument>()) {
        if (argument->GetType() == kArgumentPointer && argument->GetValue() == from) {
          argument->Hold(to->GetHandle().Untyped());
        }
      }
    }
  }
}

void Builder::ImportActions(CEvent* event) {
  CActionCatalogue* catalogue = real_->GetActionCategories();
  for (CAction* action : event->GetActions().Items<CAction>()) {
    if (action->GetTypeId() != kActionJavaCallback && catalogue) {
      if (const CActionType* type = catalogue->FindActionType(action->GetTypeId())) {
        action->SetType(type);
      }
    }
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetId(action->GetId());
    // The ids this build gave already count as taken, or two of the world's actions
    // could end up with one id.
    action_candidates_.FreeId(entry.get(), [&](int32_t id) { return action_ids_.count(id) != 0; });
    action_ids_.insert(entry->GetCurrentId());
    action->SetId(entry->GetCurrentId());
    entry->SetItem(action);
    lists_->List(kWorldActions).Append(std::move(entry));
  }
}

void Builder::RewriteArguments(CAction* action, int list) {
  for (CActionArgument* argument : action->GetArguments().Items<CActionArgument>()) {
    const char* text = argument->GetText();
    if (!text) continue;
    if (CWorldItemName* entry = Entries(list).FindBySourceName(text)) {
      argument->Set(entry->GetCurrentName(), kArgumentText, true);
    }
  }
}

void Builder::RewriteAction(CAction* action) {
  const auto current = [&](int32_t id) {
    if (id == -1) return id;
    CWorldItemName* entry = Entries(kWorldActions).FindBySourceId(id);
    return entry ? entry->GetCurrentId() : id;
  };
  action->SetThenParentId(current(action->GetThenParentId()));
  action->SetElseParentId(current(action->GetElseParentId()));
  action->SetSequenceParentId(current(action->GetSequenceParentId()));
  const int32_t type = action->GetTypeId();
  if (IsMotionActionType(type)) {
    // The controller moves to the real engine: arcballs take the nodes' new names,
    // navigation the real key table's entries.
    if (CMotionController* c = static_cast<CMotionAction*>(action)->controller.get()) {
      c->SetEngine(real_);
      if (auto* arcball = dynamic_cast<CMouseArcballController*>(c)) {
        arcball->RenameAll([&](const char* name) -> const char* {
          CWorldItemName* entry = Entries(kWorldNodes).FindBySourceName(name);
          return entry ? entry->GetCurrentName() : name;
        });
      } else if (auto* navigation = dynamic_cast<CNavigationController*>(c)) {
        navigation->RebindKeys(real_->GetKeyList());
      }
    }
  }
  switch (type) {
    case kActionPlaySound:
    case kActionStopSound:
      RewriteArguments(action, kWorldSounds);
      return;
    case kActionSetMousePointer:
      for (CActionArgument* argument : action->GetArguments().Items<CActionArgument>()) {
        const auto* id = static_cast<const int32_t*>(argument->GetIf(kArgumentInt));
        if (!id) continue;
        if (CWorldItemName* entry = Entries(kWorldImageSets).FindBySourceId(*id)) {
          const int32_t moved = entry->GetCurrentId();
          argument->Set(&moved, kArgumentInt, true);
        }
      }
      return;
    case kActionLoadWorld:
    case kActionUnloadWorld:
    case kActionWorldVisibility:
      RewriteArguments(action, kWorldNestedWorlds);
      if (type == kActionLoadWorld) {
        auto& params = static_cast<CLoadWorldAction*>(action)->params;
        if (params.attach_node_name) {
          if (CWorldItemName* entry =
                  Entries(kWorldNodes).FindBySourceName(params.attach_node_name->c_str())) {
            params.attach_node_name =
                entry->GetCurrentName() ? OptionalText(entry->GetCurrentName()) : std::nullopt;
          }
        }
      }
      return;
    case 59:
      RewriteArguments(action, kWorldMaterials);
      return;
    default:
      break;
  }
  // Types whose arguments name no scene node.
  if (type == kActionSystemBeep || (type >= 9 && type <= 20) || (type >= 23 && type <= 25) ||
      type == kActionSequence || type == kActionStopSequence || type == kActionExecuteExpression ||
      type == kActionDelay || type == kActionSwapEventActivation || type == kActionSendMessage) {
    return;
  }
  // The motion controllers' own references follow with the controllers.
  if (type >= 2 && type <= 64) RewriteArguments(action, kWorldNodes);
}

void Builder::Sounds() {
  CSoundManager* from = loader_->GetSoundManager();
  CSoundManager* to = real_->GetSoundManager();
  if (!from || !to) return;
  CNameCandidates candidates;
  // The engine's sound names ignoring case, the imported ones joining as they come: one
  // look-up per candidate, not a walk of the engine's sounds.
  TakenNames engine_names;
  for (const CSoundObject* sound : to->sounds().Items<CSoundObject>())
    if (sound->GetName()) engine_names.Add(FoldCase(sound->GetName()).c_str());
  for (CSoundObject* old : from->sounds().Items<CSoundObject>()) {
    auto sound = std::make_unique<CSoundObject>();
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(old->GetName());
    // The engine's sounds match names ignoring case, the list as written. An unnamed
    // sound, which nothing can name, stays unnamed.
    if (old->GetName()) {
      candidates.FreeName(entry.get(), [&](const char* name) {
        return engine_names.Has(FoldCase(name).c_str()) ||
               Entries(kWorldSounds).FindByCurrentName(name);
      });
    }
    sound->SetNameDirect(entry->GetCurrentName());
    if (sound->GetName()) engine_names.Add(FoldCase(sound->GetName()).c_str());
    // A temporary file's extension names no kind: the kind is put back after binding.
    // The imported sound takes the file over, so the loader's sound leaves it on disk.
    const std::string owned = old->ReleaseTempFile();
    sound->SetFile(old->GetPath());
    sound->AdoptTempFile(owned);
    sound->SetKind(old->GetKind());
    sound->SetStatus(old->GetStatus());
    sound->SetPayloadTag(old->GetPayloadTag());
    sound->SetCodecMode(old->GetCodecMode());
    // The properties move, so that expressions and watching events that point at them
    // point at the imported sound's.
    old->MovePropertiesTo(sound.get());
    CSoundObject* added = to->AddSound(std::move(sound));
    if (const char* path = old->GetPath()) {
      loader_->RemoveTempFile(path);
      real_->AddTempFile(path);
      to->QueueSoundReady(added);
    }
    entry->SetItem(added);
    lists_->List(kWorldSounds).Append(std::move(entry));
  }
}

void Builder::Tooltips() {
  CTooltipList* from = loader_->GetTooltipList();
  CTooltipList* to = real_->GetTooltipList();
  if (!from || !to) return;
  // The engine's tooltip names and this build's, and the world's nodes by source name
  // (the first of a name, as the list would find it): each candidate and each target is
  // one look-up, not a walk of the tooltips or the nodes.
  TakenNames names;
  for (const CTooltip* t : to->GetTooltips().Items<CTooltip>()) names.Add(t->GetName());
  AddCurrent(*lists_, kWorldTooltips, &names, nullptr);
  std::unordered_map<std::string, CWorldItemName*> nodes;
  for (auto* node : CListRange<CWorldItemName>(lists_->List(kWorldNodes).GetHead()))
    if (node->GetSourceName()) nodes.emplace(node->GetSourceName(), node);
  CNameCandidates candidates;
  for (const CTooltip* old : from->GetTooltips().Items<CTooltip>()) {
    CTooltip* copy = to->AddCopy(*old);
    if (!copy) continue;
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(old->GetName());
    candidates.FreeName(entry.get(), [&](const char* name) { return names.Has(name); });
    names.Add(entry->GetCurrentName());
    copy->SetName(entry->GetCurrentName());
    // The targets are the imported nodes of the old targets' names.
    while (CTooltipTarget* target = copy->FirstTarget()) copy->RemoveTarget(target->GetObject());
    for (const CTooltipTarget* target : old->GetTargets().Items<CTooltipTarget>()) {
      const char* name = target->name
                             ? target->name->c_str()
                             : (target->GetObject() ? target->GetObject()->GetName() : nullptr);
      const auto node = name ? nodes.find(name) : nodes.end();
      auto* object =
          node != nodes.end() ? static_cast<CPropertyObject*>(node->second->GetItem()) : nullptr;
      if (object) copy->AddTarget(object);
    }
    entry->SetItem(copy);
    lists_->List(kWorldTooltips).Append(std::move(entry));
    to->Prepare(copy);
  }
}

void Builder::ImageSets() {
  CImageSetList* from = loader_->GetSpriteList();
  CImageSetList* to = real_->GetSpriteList();
  if (!from || !to) return;
  // Names are checked against the sounds' list and ids against the nodes' list.
  TakenNames names;
  std::unordered_set<int32_t> ids;
  for (CImageSet* set = to->First(); set; set = static_cast<CImageSet*>(set->GetNext())) {
    names.Add(set->GetName());
    ids.insert(set->GetId());
  }
  AddCurrent(*lists_, kWorldSounds, &names, nullptr);
  AddCurrent(*lists_, kWorldNodes, nullptr, &ids);
  CNameCandidates candidates;
  while (CImageSet* set = from->First()) {
    from->Remove(set);
    // Held until the engine's list takes it, the entry until its list does: naming them
    // allocates.
    std::unique_ptr<CImageSet> held(set);
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(set->GetName());
    entry->SetId(set->GetId());
    candidates.FreeName(entry.get(), [&](const char* name) { return names.Has(name); });
    candidates.FreeId(entry.get(), [&](int32_t id) { return ids.count(id) != 0; });
    names.Add(entry->GetCurrentName());
    ids.insert(entry->GetCurrentId());
    set->SetName(entry->GetCurrentName());
    set->SetId(entry->GetCurrentId());
    to->Append(std::move(held));
    entry->SetItem(set);
    lists_->List(kWorldImageSets).Append(std::move(entry));
  }
}

void Builder::Events() {
  loader_->ResetEvents();
  std::vector<CEvent*> events;
  for (CEvent* event : loader_->GetEvents().Items<CEvent>()) events.push_back(event);
  // The engine's event names match ignoring case, the list's as written; action ids are
  // the engine's and this build's. The engine's events do not change until all are named.
  std::unordered_set<std::string> engine_names;
  std::unordered_set<int32_t> event_ids;
  for (CEvent* e : real_->GetEvents().Items<CEvent>()) {
    if (e->GetName()) engine_names.insert(FoldCase(e->GetName()));
    event_ids.insert(e->GetId());
    for (CAction* a : e->GetActions().Items<CAction>()) action_ids_.insert(a->GetId());
  }
  TakenNames names;
  AddCurrent(*lists_, kWorldEvents, &names, &event_ids);
  AddCurrent(*lists_, kWorldActions, nullptr, &action_ids_);
  CNameCandidates candidates;
  std::vector<std::pair<std::string, std::string>> renames;
  for (CEvent* event : events) {
    // Held until its list takes it: naming it allocates.
    auto entry = std::make_unique<CWorldItemName>();
    entry->SetName(event->GetName());
    entry->SetId(event->GetId());
    candidates.FreeName(entry.get(), [&](const char* name) {
      return name && (engine_names.count(FoldCase(name)) != 0 || names.Has(name));
    });
    candidates.FreeId(entry.get(), [&](int32_t id) { return event_ids.count(id) != 0; });
    names.Add(entry->GetCurrentName());
    event_ids.insert(entry->GetCurrentId());
    if (event->GetName() && entry->GetCurrentName())
      renames.emplace_back(event->GetName(), entry->GetCurrentName());
    event->SetName(entry->GetCurrentName(), false);
    event->SetId(entry->GetCurrentId());
    entry->SetItem(event);
    lists_->List(kWorldEvents).Append(std::move(entry));
    ImportActions(event);
  }
  loader_->RenameEventReferences(renames);
  for (CEvent* event : events) {
    std::unique_ptr<CEvent> owned = loader_->RemoveEventLink(event);
    if (!owned) continue;
    // Watched objects take their new names; watched keys the engine's key of that name.
    if (IsObjectEventKind(event->GetKind()) && event->GetObjectNames()) {
      for (CNameEntry* name : event->GetObjectNames()->Items<CNameEntry>())
        if (CWorldItemName* node = Entries(kWorldNodes).FindBySourceName(name->GetText()))
          name->SetText(node->GetCurrentName());
    }
    if (event->GetKeys() && real_->GetKeyMap()) {
      for (CKeyListEntry* entry : event->GetKeys()->Items<CKeyListEntry>())
        if (entry->GetKey())
          entry->SetKey(real_->GetKeyMap()->FindByName(entry->GetKey()->GetName()));
    }
    for (CAction* action : event->GetActions().Items<CAction>()) RewriteAction(action);
    real_->AppendEvent(std::move(owned));
  }
}

}  // namespace

void CWorldLoader::BuildWorld(CLoaderEngine* loader, CWorld* world, CWorldNameLists* lists,
                              const CLoadWorldParams* params, bool attach) {
  if (!loader || !world || !lists) return;
  CContentRoot* real_root = engine_->GetContentRoot();
  CContentRoot* loader_root = loader->GetContentRoot();
  // The header's strings; the last one names the exporter.
  auto* header = loader_root ? dynamic_cast<CHeader*>(loader_root->GetHeader()) : nullptr;
  for (int i = 0; i < 4; ++i)
    if (header && !header->GetString(i).empty()) world->SetHeaderString(i, header->GetString(i));
  world->SetHeaderString(
      4, header && !header->GetString(4).empty() ? header->GetString(4) : kDefaultExporter);

  float progress = 0.0f;
  if (real_root) real_root->SetProgressOverride(true, progress);
  TouchViews();
  Builder builder(this, loader, world, lists, params, attach);
  builder.PropertyIds();
  auto step = [&] {
    progress += 1.0f / 9.0f;
    if (real_root) real_root->SetProgressOverride(true, progress);
    TouchViews();
  };
  builder.Textures();
  step();
  builder.Materials();
  step();
  builder.SceneGraph();
  step();
  builder.NestedWorlds();
  step();
  builder.Expressions();
  step();
  builder.Sounds();
  step();
  builder.Tooltips();
  step();
  builder.ImageSets();
  step();
  builder.Events();
  builder.DropWhatStayedBehind();
  step();
  last_build_progress_ = progress;
  if (real_root) real_root->SetProgressOverride(false, 0.0f);
  TouchViews();
  engine_->MarkSceneRadiusDirty();
}

// --- Removal ---------------------------------------------------------------------------------

namespace {

// The items of a world's list, as list nodes of the engine's list that holds them.
template <typename T>
std::unordered_set<const CListNode*> ListedItems(CWorldNameLists* lists, int list, uint64_t* work) {
  std::unordered_set<const CListNode*> items;
  for (auto* entry : CListRange<CWorldItemName>(lists->List(list).GetHead())) {
    ++*work;
    if (entry->GetItem()) items.insert(static_cast<T*>(entry->GetItem()));
  }
  return items;
}

}  // namespace

// Every removal below is one pass over the world's lists and one over each engine list
// or holder for the whole world, whatever its size: the work counted is those passes.
void CWorldLoader::RemoveInstanceItems(CWorldNameLists* lists) {
  CPropertyObject* root = engine_->GetRootNode();
  // Scene nodes, newest first, so that children leave before their parents.
  std::vector<CPropertyObject*> leaving;
  CObjectList& nodes = lists->List(kWorldNodes);
  for (CListNode* n = nodes.GetTail(); n; n = n->GetPrev()) {
    ++remove_work_;
    CPropertyObject* object = static_cast<CWorldNodeName*>(n)->GetObject();
    if (object && engine_->IsRegistered(object)) leaving.push_back(object);
  }
  const uint64_t engine_work = engine_->GetLeavingWork();
  engine_->BeginLeavingGroup(leaving);
  const CLeavingObjects::Set group(leaving.begin(), leaving.end());
  remove_work_ += DeleteAnimationBlocksOf(engine_->GetContentRoot(), CLeavingObjects(group));
  std::unordered_set<const CNode*> meshes;
  // The nodes and materials deleted below, for the holders that keep pointers to them.
  std::unordered_set<const CChunkObject*> departing;
  for (CPropertyObject* object : leaving) {
    auto* t = dynamic_cast<CTransformObject*>(object);
    if (!t || !t->GetNode()) continue;
    departing.insert(t->GetNode());
    if (object->HasFlags(kObjectMesh)) meshes.insert(t->GetNode());
  }
  CContentRoot* content = engine_->GetContentRoot();
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldMaterials).GetHead())) {
    ++remove_work_;
    auto* material = static_cast<CMaterial*>(entry->GetItem());
    if (content && material && material->GetParent() == content->GetMaterialGroup())
      departing.insert(material);
  }
  engine_->ForgetLeavingContent(departing);
  remove_work_ += engine_->RemoveMeshNodes(meshes);
  for (CPropertyObject* object : leaving) {
    if (!engine_->IsRegistered(object)) continue;
    CPropertyObject* parent = object->GetParent() ? object->GetParent() : root;
    while (CPropertyObject* child = object->GetFirstChild()) {
      ++remove_work_;
      auto* t = dynamic_cast<CTransformObject*>(child);
      if (t && child->HasFlags(kObjectTransform))
        t->Reparent(engine_, parent, true, false);
      else if (parent)
        child->AddChild(parent);
      else
        child->Disconnect();
    }
    auto* t = dynamic_cast<CTransformObject*>(object);
    CNode* node = t ? t->GetNode() : nullptr;
    if (auto* camera = dynamic_cast<CCameraObject*>(object)) {
      engine_->RemoveCamera(camera);
      continue;
    }
    if (node) {
      t->AttachNode(nullptr);
      node->Detach();
      delete node;
    }
    object->Disconnect();
    delete object;
  }
  engine_->EndLeavingGroup();
  remove_work_ += engine_->GetLeavingWork() - engine_work;
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldMaterials).GetHead())) {
    ++remove_work_;
    auto* material = static_cast<CMaterial*>(entry->GetItem());
    if (content && material && material->GetParent() == content->GetMaterialGroup()) {
      material->Detach();
      delete material;
    }
  }
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldTextures).GetHead())) {
    ++remove_work_;
    auto* texture = static_cast<CTextureBitmap*>(entry->GetItem());
    if (content && texture && texture->GetParent() == content->GetTextureGroup()) {
      texture->Detach();
      delete texture;
    }
  }
  // Sounds may be playing or queued: the frame's sound pass stops and deletes them.
  if (CSoundManager* sounds = engine_->GetSoundManager()) {
    for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldSounds).GetHead())) {
      ++remove_work_;
      auto* sound = static_cast<CSoundObject*>(entry->GetItem());
      if (sound && sounds->HasSound(sound)) sounds->QueueSoundRemove(sound);
    }
  }
  // Nested worlds go only while they are still in this loader's list.
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldNestedWorlds).GetHead())) {
    ++remove_work_;
    auto* nested = static_cast<CWorld*>(entry->GetItem());
    if (nested && Contains(nested)) UnloadWorld(nested);
  }
  // Actions leave their events first. An action is only compared, never followed, until
  // an event of the engine is found to hold it: a script may have removed it meanwhile.
  const uint64_t event_work = engine_->GetLeavingWork();
  std::vector<CAction*> actions;
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldActions).GetHead())) {
    ++remove_work_;
    actions.push_back(static_cast<CAction*>(entry->GetItem()));
  }
  engine_->RemoveActions(actions);
  std::vector<CEvent*> events;
  for (auto* entry : CListRange<CWorldItemName>(lists->List(kWorldEvents).GetHead())) {
    ++remove_work_;
    events.push_back(static_cast<CEvent*>(entry->GetItem()));
  }
  engine_->RemoveEvents(events);
  remove_work_ += engine_->GetLeavingWork() - event_work;
  // Speech-shape sets still in the engine's content (found there, not followed: the
  // content may have dropped one). Speeches hold them by handle.
  const std::unordered_set<const CChunkObject*> moved_sets(lists->SpeechShapeSets().begin(),
                                                           lists->SpeechShapeSets().end());
  std::unordered_set<const CChunkObject*> sets;
  std::vector<CChunkObject*> found_sets;
  if (content && !moved_sets.empty()) {
    for (CChunkObject* c = content->GetFirstChild(); c; c = c->GetNextSibling()) {
      ++remove_work_;
      if (moved_sets.count(c) && sets.insert(c).second) found_sets.push_back(c);
    }
  }
  lists->SpeechShapeSets().clear();
  for (CChunkObject* set : found_sets) {
    set->Detach();
    delete set;
  }
  if (CExpressionBindingList* expressions = engine_->GetExpressions())
    remove_work_ += expressions->DeleteEach(
        ListedItems<CExpressionBinding>(lists, kWorldExpressions, &remove_work_));
  if (CTooltipList* tooltips = engine_->GetTooltipList())
    remove_work_ +=
        tooltips->DeleteEach(ListedItems<CTooltip>(lists, kWorldTooltips, &remove_work_));
  if (CImageSetList* sets = engine_->GetSpriteList())
    remove_work_ += sets->DeleteEach(ListedItems<CImageSet>(lists, kWorldImageSets, &remove_work_));
}

void CWorldLoader::RemoveWorldObjects(CWorld* world, CWorldNameLists* instance, bool all,
                                      bool from_tail) {
  if (!world || world->GetInstances().IsEmpty()) return;
  CViewerLockScope lock(engine_);
  CObjectList& instances = world->GetInstances();
  CWorldNameLists* at = instance;
  if (!at)
    at = static_cast<CWorldNameLists*>(!all && from_tail ? instances.GetTail()
                                                         : instances.GetHead());
  while (at) {
    auto* next = static_cast<CWorldNameLists*>(at->GetNext());
    RemoveInstanceItems(at);
    instances.Delete(at);
    world->SetInstanceCount(world->GetInstanceCount() - 1);
    if (instance || !all) break;
    at = next;
  }
  if (engine_->GetContentRoot()) engine_->GetContentRoot()->NotifyChanged();
}

}  // namespace plenar
