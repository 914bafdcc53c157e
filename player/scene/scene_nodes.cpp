/*
 * Reads mesh, dummy and bone nodes from chunk streams and ties each one to its property object. A
 * node's Read collects link, node data and, for meshes, geometry and skin, and then Bind names the
 * property object, attaches the node and places the object in the property tree. Mesh codec chunks
 * return to the node through ReadCodecBody, by way of the engine's codec list or directly when
 * there is none. A clone holds just a source id until ResolveClone copies the geometry. The engine
 * and property object must be set before Read for the binding to happen, since Bind does nothing
 * without an object.
 */
#include "player/scene/scene_nodes.h"

#include <algorithm>
#include <memory>
#include <new>

#include "player/format/chunk_stream.h"
#include "player/format/codec_list.h"
#include "player/format/content_base.h"
#include "player/scene/camera_node.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"

namespace plenar {
namespace {

constexpr uint32_t kTagNodeChunk = MakeTag("NODE");
constexpr uint32_t kTagSkin = MakeTag("SKIN");
constexpr uint32_t kTagBox = MakeTag("BBOX");
constexpr uint32_t kTagMotionLink = MakeTag("MMOV");
constexpr uint32_t kTagCodecPlain = MakeTag("UMES");
constexpr uint32_t kTagCodecQuarrin = MakeTag("IMES");
constexpr uint32_t kTagCodecClone = MakeTag("CMES");

// Bodies above this decimal file version are lists of sub-chunks.
constexpr int32_t kChunkedBodyVersion = 500;
constexpr uint32_t kBoneColour = 0xFFFFFF00u;

bool IsMeshCodec(uint32_t tag) {
  return tag == kTagCodecPlain || tag == kTagCodecQuarrin || tag == kTagCodecClone;
}

// The mesh codecs: their chunks hold a mesh node's link and geometry.
class CMeshNodeCodec : public CCodecEntry {
 public:
  // One class serves all three codec tags, so the entry's id goes along to let ReadCodecBody tell
  // a clone from a full mesh. A target that is not a mesh node is refused.
  bool Decode(CChunkStream& stream, CChunkObject* target, int) override {
    auto* node = dynamic_cast<CMeshNode*>(target);
    return node && node->ReadCodecBody(stream, GetId());
  }
  bool IsAvailable() const override { return true; }
};

std::unique_ptr<CCodecEntry> MakeMeshNodeCodec(uint32_t) {
  return std::unique_ptr<CCodecEntry>(new (std::nothrow) CMeshNodeCodec());
}

// Reads a NODE chunk body into the node.
void ReadNodeChunk(CChunkStream& stream, CNode* node) {
  stream.TakeTag();
  auto chunk = CChunkStream::InitOverChunk(stream);
  // The qualified call reads the plain node part only. A virtual call would enter the derived
  // class's Read again, which expects a list of sub-chunks.
  if (chunk) node->CNode::Read(*chunk);
}

// The link's own result is dropped here; the node's Read reports errors through the stream's
// status at its end.
void ReadLinkChunk(CChunkStream& stream, CNodeLink* link) {
  stream.TakeTag();
  auto chunk = CChunkStream::InitOverChunk(stream);
  if (chunk) link->ReadLink(*chunk);
}

// The DMMY and BNEY bodies.
void ReadLinkedNodeBody(CChunkStream& stream, CNode* node, CNodeLink* link) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) break;
    if (tag == kTagNodeChunk)
      ReadNodeChunk(stream, node);
    else if (tag == kTagMotionLink)
      ReadLinkChunk(stream, link);
    else
      stream.SkipChunk();
  }
}

}  // namespace

int32_t DecimalFileVersion(uint32_t version) {
  char text[5];
  TagToString(version, text);
  int32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // One character that is not a digit makes the whole version 0, not the digits so far: "05A0"
    // gives 0, not 5.
    if (text[i] < '0' || text[i] > '9') return 0;
    // For "0951" the value runs through 0, 9, 95 and 951.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int32_t NodeFileVersion(const CNodeLink& link, const CChunkObject& node) {
  if (link.GetEngine()) return link.GetEngine()->GetFileVersion();
  // With neither engine nor owner the version is 0, so a mesh node then reads the old unchunked
  // layout.
  return node.GetOwner() ? DecimalFileVersion(node.GetOwner()->GetFormatVersion()) : 0;
}

CNodeLink* AsNodeLink(CChunkObject* object) { return dynamic_cast<CNodeLink*>(object); }

// --- CNodeLink ---------------------------------------------------------------------------

bool CNodeLink::ReadLink(CChunkStream& stream) {
  int32_t id = -1;
  const bool ok = stream.ReadInt(&id);
  // Stored even when the read failed, so no id from an earlier read survives. The frame count
  // below is treated the same way.
  link_id_ = id;
  int32_t frames = 0;
  stream.ReadInt(&frames);
  frame_count_ = frames;
  return ok && stream.status() == StreamStatus::kOk;
}

void CNodeLink::Unbind(CNode* node) {
  auto* transform = dynamic_cast<CTransformObject*>(property_object_);
  // The object may show another node by now, and that node's hold must not be undone.
  if (!transform || transform->GetNode() != node) return;
  CViewerScope viewer(engine_);
  transform->AttachNode(nullptr);
}

// Hands the node's id, name and local transform to the property object, then looks for its parent
// object. The order matters: the world transform is computed only once the object has its place in
// the tree.
CPropertyObject* CNodeLink::Bind(CNode* node, bool animated, bool world_is_initial) {
  CPropertyObject* object = property_object_;
  if (!object) return nullptr;
  CSceneEngine* engine = engine_;
  // Released however the binding ends: naming and animating the object allocate.
  CViewerScope viewer(engine);
  object->SetId(link_id_);
  object->SetName(node->GetName());
  auto* transform = dynamic_cast<CTransformObject*>(object);
  if (transform) {
    // When there is no memory for the animation, the binding goes on without one.
    if (animated) {
      // Held until it joins: naming it allocates.
      if (std::unique_ptr<CNodeAnimation> animation{new (std::nothrow) CNodeAnimation()}) {
        animation->SetNodeName(node->GetName());
        transform->GetAnimations().Append(std::move(animation));
      }
    }
    transform->AttachNode(node);
    // The initial, current and spare transforms all start from the node's local one; the initial
    // may be replaced by the world transform further down.
    const CMatrix4x4& local = node->GetTransform();
    transform->SetInitialTransform(local);
    transform->SetTransform(local);
    transform->SetSpareTransform(local);
    if (CProperty* p = transform->GetTransformProperty()) p->SetMatrix(local);
  }

  // The parent object: the one named like the parent node, else the root object, where
  // names and updates still reach it. Objects too deep go under the root object too.
  CPropertyObject* root = engine ? engine->GetRootNode() : nullptr;
  // Without an engine or a root object this stays null, no parent is searched for, and the object
  // is bound without one.
  CPropertyObject* parent = root;
  CChunkObject* parent_node = node->GetParent();
  if (root && parent_node && parent_node->IsKindOf(kTagNode)) {
    const CNode* as_node = AsNode(parent_node);
    CPropertyObject* found = as_node ? root->FindNamed(as_node->GetName()) : nullptr;
    // Names need not be unique, so the search can return the object itself, which cannot be its
    // own parent. The depth test lets an object at depth 1023 take a child, while one at 1024
    // sends the child to the root object.
    if (found && found != object && found->GetDepth() < kMaxBindingDepth) parent = found;
  }
  if (parent && !object->AddChild(parent) && root) {
    // The named parent lies below the object itself.
    parent = root;
    object->AddChild(root);
  }
  object->SetInitialParent(parent);
  if (transform) {
    CMatrix4x4 world;
    ComputeWorldTransform(&world, transform);
    transform->SetWorldTransform(world);
    // Replaces the local transform stored as the initial one above.
    if (world_is_initial) transform->SetInitialTransform(world);
  }
  return parent;
}

// --- CSkin -------------------------------------------------------------------------------

CSkin::CSkin(int32_t count) {
  if (count > 0) lists_.resize(static_cast<size_t>(count));
}

// The lists are owned through unique pointers, so each weight is made anew with AddWeight.
// Vertices without a list stay without one.
CSkin::CSkin(const CSkin& other) : mode_(other.mode_) {
  lists_.resize(other.lists_.size());
  for (size_t v = 0; v < other.lists_.size(); ++v) {
    if (!other.lists_[v]) continue;
    for (const CSkinWeight* w : other.lists_[v]->Items<CSkinWeight>()) {
      AddWeight(static_cast<int32_t>(v), w->bone, w->weight, w->single);
    }
  }
}

CSkinWeight* CSkin::GetBone(int32_t vertex) const {
  const CObjectList* list = GetWeights(vertex);
  // Null covers both a vertex out of range and one that never got a weight.
  return list ? static_cast<CSkinWeight*>(list->GetHead()) : nullptr;
}

const CObjectList* CSkin::GetWeights(int32_t vertex) const {
  if (vertex < 0 || static_cast<size_t>(vertex) >= lists_.size()) return nullptr;
  return lists_[vertex].get();
}

void CSkin::AddWeight(int32_t vertex, int32_t bone, uint32_t weight, int32_t single) {
  if (vertex < 0 || static_cast<size_t>(vertex) >= lists_.size()) return;
  // Lists are made with the first weight, so a vertex without weights costs just a null pointer.
  if (!lists_[vertex]) lists_[vertex] = std::make_unique<CObjectList>();
  auto entry = std::make_unique<CSkinWeight>();
  entry->bone = bone;
  entry->weight = weight;
  entry->single = single;
  lists_[vertex]->Append(std::move(entry));
}

// --- CMeshNode ---------------------------------------------------------------------------

CMeshNode::CMeshNode() {
  SetTag(kTagMeshNode);
  SetFlag(1);
}

CMeshNode::~CMeshNode() {
  // The engine is told from the destructor's body, while the node's own members still exist.
  if (CSceneEngine* engine = GetEngine()) engine->OnMeshNodeGone(this);
}

void CMeshNode::RemapVertexData(std::span<const int32_t>, std::span<const int32_t>,
                                std::span<const int32_t> vertices) {
  // The span does not own its elements, hence the copy. The polygon and vertex-list maps are not
  // used.
  vertex_map_.assign(vertices.begin(), vertices.end());
}

CSkin* CMeshNode::GetSkin(bool create) {
  // The new skin gets one list per vertex the mesh has at this moment. It does not grow with the
  // mesh later, and AddWeight ignores vertices beyond that count.
  if (!skin_ && create) skin_.reset(new (std::nothrow) CSkin(GetVertexCount()));
  return skin_.get();
}

// Builds the skin apart from the node and checks each count against the bytes left before acting
// on it, so a short stream cannot demand a large allocation.
bool CMeshNode::ReadSkin(CChunkStream& stream) {
  uint8_t mode = 0;
  int32_t count = 0;
  stream.ReadByte(&mode);
  if (!stream.ReadInt(&count)) return false;
  if (count < 0 || count > CSkin::kMaxVertices) return false;
  // Modes 0 to 3 hold at least four bytes per vertex.
  if (mode <= 3 && static_cast<size_t>(count) > stream.Remaining() / 4) return false;
  // A skin of another mode stores nothing per vertex, so its lists are charged first.
  if (!stream.AdmitsAllocation(uint64_t(count) * sizeof(std::unique_ptr<CObjectList>)))
    return false;
  auto skin = std::unique_ptr<CSkin>(new (std::nothrow) CSkin(count));
  if (!skin) return false;
  skin->SetMode(mode);
  for (int32_t v = 0; v < count && mode <= 3; ++v) {
    if (mode == 1) {
      int32_t bone = -1;
      if (!stream.ReadInt(&bone)) return false;
      // A negative bone leaves the vertex without a list, but its four bytes have been read, so
      // the next vertex lines up.
      if (bone < 0) continue;
      skin->AddWeight(v, bone, 0, 1);
      continue;
    }
    int32_t k = 0;
    if (!stream.ReadInt(&k)) return false;
    // Each weight takes eight bytes: with 40 bytes left, k may be at most 5. Dividing the rest,
    // instead of multiplying k, keeps the test free of overflow.
    if (k < 0 || static_cast<size_t>(k) > stream.Remaining() / 8) return false;
    // The count is a claim: each weight is made once its bytes are read.
    for (int32_t i = 0; i < k; ++i) {
      int32_t bone = 0, value = 0;
      if (!stream.ReadInt(&bone) || !stream.ReadInt(&value)) return false;
      skin->AddWeight(v, bone, static_cast<uint32_t>(value), 0);
    }
  }
  // Stored only now, so every early return above leaves the node's previous skin in place.
  skin_ = std::move(skin);
  return stream.status() == StreamStatus::kOk;
}

// Every codec body starts with the link. A clone continues with plain node data and a source id in
// place of geometry; the other two codecs share the mesh body.
bool CMeshNode::ReadCodecBody(CChunkStream& stream, uint32_t codec) {
  if (!ReadLink(stream)) return false;
  if (codec == kTagCodecClone) {
    CNode::Read(stream);
    int32_t source = -1;
    stream.ReadInt(&source);
    // Any value but -1 marks the node as waiting for its source, and the resolve methods do
    // nothing while it is -1.
    clone_source_ = source;
    return stream.status() == StreamStatus::kOk;
  }
  return CMesh::Read(stream);
}

bool CMeshNode::Read(CChunkStream& stream) {
  try {
    // Version 500 itself still has the old layout; 501 is the first with sub-chunks.
    if (NodeFileVersion(*this, *this) <= kChunkedBodyVersion) {
      if (!ReadLink(stream)) return false;
      CMesh::Read(stream);
    } else {
      CCodecList* codecs = GetEngine() ? GetEngine()->GetCodecList() : nullptr;
      for (;;) {
        const uint32_t tag = stream.PeekTag();
        if (tag == kTagEnd) break;
        // The codec list is asked before the built-in tags. Once it has handled a chunk, the loop
        // must go on to the next tag without skipping anything.
        if (codecs && codecs->HandleChunk(tag, stream, this, 0)) {
          if (stream.status() != StreamStatus::kOk) return false;
          continue;
        }
        if (!codecs && IsMeshCodec(tag)) {
          // Outside an engine the mesh codecs are read without the registry.
          stream.TakeTag();
          auto chunk = CChunkStream::InitOverChunk(stream);
          if (chunk) ReadCodecBody(*chunk, tag);
          // Released before the status check, so that whatever closing the chunk does to the outer
          // stream is seen there.
          chunk.reset();
          if (stream.status() != StreamStatus::kOk) return false;
          continue;
        }
        if (tag == kTagNodeChunk) {
          ReadNodeChunk(stream, this);
        } else if (tag == kTagSkin) {
          stream.TakeTag();
          auto chunk = CChunkStream::InitOverChunk(stream);
          if (chunk) ReadSkin(*chunk);
        } else if (tag == kTagBox) {
          stream.TakeTag();
          auto chunk = CChunkStream::InitOverChunk(stream);
          CBoundingBox box;
          // The box goes to the node only when it was read completely; otherwise the node keeps
          // the one it has.
          if (chunk && box.Read(chunk.get())) SetBoundingBox(box);
        } else if (tag == kTagNamedArrays) {
          stream.TakeTag();
          auto chunk = CChunkStream::InitOverChunk(stream);
          if (chunk) named_arrays_.Read(*chunk);
        } else {
          stream.SkipChunk();
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Leaves before Bind, so a node that ran out of memory during its read is not attached to its
    // property object by this call.
    return false;
  }
  // Binding waits for the whole body because it uses the link's id and the node's name and
  // transform. The engine is told after that, when the property object already shows the node. The
  // result can still be false here, with the node bound; Unbind serves that case.
  Bind(this, true);
  if (GetEngine()) GetEngine()->OnMeshNodeRead(this);
  return stream.status() == StreamStatus::kOk;
}

bool CMeshNode::ResolveClone(CChunkObject* first) {
  if (clone_source_ == -1) return false;
  // A missing source arrives as null and is refused by ResolveCloneFrom.
  return ResolveCloneFrom(FindMeshNodeById(first, clone_source_));
}

bool CMeshNode::ResolveCloneFrom(CMeshNode* source) {
  if (clone_source_ == -1) return false;
  // A node never clones itself, and a source that waits for its own source is not ready.
  if (!source || source == this || source->GetCloneSource() != -1) return false;
  if (!source->IsPrepared()) {
    // Preparing reports its outcome through IsPrepared, which is why that is asked again
    // afterwards.
    source->PrepareGeometry();
    if (!source->IsPrepared()) return false;
  }
  if (!CopyGeometryFrom(*source)) return false;
  // Cleared only after a successful copy, so a failed one leaves the node waiting and the call can
  // be repeated.
  clone_source_ = -1;
  return true;
}

bool CMeshNode::CopyGeometryFrom(const CMeshNode& source) {
  try {
    const CVector3* v = source.GetVertices();
    SetVertices(std::vector<CVector3>(v, v + source.GetVertexCount()));
    if (const CTexCoord* t = source.GetTexCoords())
      SetTexCoords(std::vector<CTexCoord>(t, t + source.GetTexCoordCount()));
    // The faces are built anew from the source's polygons, so they belong to this node.
    BuildFaces(source.MakePolygons());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The same geometry casts through the source's ray tree, made when the source was read.
  ShareRayTreeOf(source);
  // The box must follow the copied vertices, so it is computed after they are set.
  ComputeBoundingBox();
  PrepareGeometry();
  SetPickable(true);
  // The object was bound when this node had no geometry, so the node is attached again. A node
  // without a property object passes through, as dynamic_cast of null gives null.
  if (auto* object = dynamic_cast<CTransformObject*>(GetPropertyObject())) object->AttachNode(this);
  return true;
}

CMeshNode* FindMeshNodeById(CChunkObject* first, int32_t id) {
  for (CChunkObject* o = first; o; o = o->NextInTree(first)) {
    if (!o->IsKindOf(kTagMeshNode)) continue;
    auto* node = dynamic_cast<CMeshNode*>(o);
    // Ids can repeat; the first match in walk order wins.
    if (node && node->GetLinkId() == id) return node;
  }
  return nullptr;
}

// --- CDummyNode --------------------------------------------------------------------------

CDummyNode::CDummyNode() {
  SetTag(kTagDummyNode);
  SetFlag(1);
}

bool CDummyNode::Read(CChunkStream& stream) {
  ReadLinkedNodeBody(stream, this, this);
  // Runs after the sub-chunks because "NODE" and "MMOV" may come in either order and both feed the
  // binding.
  Bind(this, true);
  return stream.status() == StreamStatus::kOk;
}

// --- CLineSegmentNode --------------------------------------------------------------------

CLineSegmentNode::CLineSegmentNode() = default;

CLineSegmentNode::~CLineSegmentNode() {
  while (segments_) {
    // The next pointer is saved first, as it lies inside the segment about to be deleted.
    CLineSegment* next = segments_->next;
    delete segments_;
    segments_ = next;
  }
}

void CLineSegmentNode::AddSegment(std::unique_ptr<CLineSegment> segment) {
  if (!segment) return;
  // From here the raw list owns the segment, and the node's destructor frees it.
  CLineSegment* s = segment.release();
  if (!segments_) {
    segments_ = s;
  } else {
    // Adding A, B and C in turn gives the list A, C, B. Linking behind the head needs no walk to
    // the end.
    s->next = segments_->next;
    segments_->next = s;
  }
  box_.Extend(s->start.x, s->start.y, s->start.z);
  box_.Extend(s->end.x, s->end.y, s->end.z);
  NoteSceneChange();
}

int32_t CLineSegmentNode::GetSegmentCount() const {
  int32_t n = 0;
  for (const CLineSegment* s = segments_; s; s = s->next) ++n;
  return n;
}

bool CLineSegmentNode::CopyBoundingBox(CBoundingBox* out) {
  *out = box_;
  return true;
}

void CLineSegmentNode::UpdateBoundingBox() { box_.Transform(GetWorldTransform()); }

void AppendBoxEdges(CLineSegmentNode* node, const CBoundingBox& box, uint32_t colour) {
  // The first four pairs go round corners 0 to 3, the next four round corners 4 to 7, and the last
  // four join each corner i to i + 4. Every corner occurs three times.
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                        {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // The caller's box is const and updating the corners changes a box, so the work is done on a
  // copy.
  CBoundingBox corners = box;
  corners.UpdateCorners();
  for (const auto& edge : kEdges) {
    node->AddSegment(std::make_unique<CLineSegment>(corners.corners[edge[0]],
                                                    corners.corners[edge[1]], colour, 1.0f));
  }
}

// --- CBoneNode ---------------------------------------------------------------------------

CBoneNode::CBoneNode() {
  SetTag(kTagBoneNode);
  SetFlag(1);
  const CVector3 square[4] = {{2, 0, 2}, {2, 0, -2}, {-2, 0, -2}, {-2, 0, 2}};
  const CVector3 top{0, 2, 0};
  const CVector3 bottom{0, -2, 0};
  // The remainder closes the square: for i = 3 the segment runs from corner 3 back to corner 0.
  for (int i = 0; i < 4; ++i)
    AddSegment(std::make_unique<CLineSegment>(square[i], square[(i + 1) % 4], kBoneColour, 1.0f));
  // Two segments per corner add eight to the square's four, which gives the octahedron's twelve
  // edges.
  for (const CVector3& corner : square) {
    AddSegment(std::make_unique<CLineSegment>(corner, top, kBoneColour, 1.0f));
    AddSegment(std::make_unique<CLineSegment>(corner, bottom, kBoneColour, 1.0f));
  }
}

bool CBoneNode::Read(CChunkStream& stream) {
  ReadLinkedNodeBody(stream, this, this);
  Bind(this, true);
  SetHidden(false, true);
  return stream.status() == StreamStatus::kOk;
}

// --- Registration ------------------------------------------------------------------------

bool RegisterSceneNodeClasses(CClassRegistry& registry) {
  bool ok = registry.Register(kTagMeshNode, MakeChunkObject<CMeshNode>);
  // The call stands to the left of "&& ok", so each class is still registered after an earlier one
  // has failed, and the failure is kept.
  ok = registry.Register(kTagDummyNode, MakeChunkObject<CDummyNode>) && ok;
  ok = registry.Register(kTagBoneNode, MakeChunkObject<CBoneNode>) && ok;
  ok = registry.Register(kTagCameraNode, MakeChunkObject<CCameraNode>) && ok;
  // The codecs go into one shared instance, not into the registry passed in, so a call with
  // another registry registers the same three ids there again.
  CCodecFactories& codecs = CCodecFactories::Instance();
  for (uint32_t id : {kTagCodecPlain, kTagCodecQuarrin, kTagCodecClone})
    ok = codecs.Register(id, MakeMeshNodeCodec) && ok;
  return ok;
}

}  // namespace plenar
