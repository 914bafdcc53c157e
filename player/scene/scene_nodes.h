// The scene nodes of a world file that stand for script-side objects: mesh nodes
// ("MMES"), dummies ("DMMY"), bones ("BNEY") and cameras ("CMRA", camera_node.h). Each
// carries a node link (the id by which files and scripts name it, its frame count and the
// property object the engine gave it) and, when it has been read, binds itself to that
// property object and the property-object tree.
//
// Bodies (file version above 500; the version is the engine's, or the owner's format
// version as a decimal number outside an engine):
//
//   MMES   sub-chunks until "END ": codec chunks ("UMES", "IMES": link, then a MESH
//          body; "CMES": link, NODE body, i32 clone source id), "NODE", "SKIN",
//          "MMMS" (named vertex shapes, named_array.h), "BBOX"
//   DMMY   sub-chunks until "END ": "NODE", "MMOV" (link)
//   BNEY   as DMMY
//   link   i32 id, i32 frame count
//   SKIN   u8 mode, i32 vertex count n, per vertex: mode 1: i32 bone (negative: none);
//          modes 0, 2, 3: i32 count k, k x (i32 bone, 4-byte weight); above 3: nothing
//
// Version 500 or less: MMES is a link followed by a MESH body.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/format/object_list.h"
#include "player/scene/bounding_box.h"
#include "player/scene/mesh.h"
#include "player/scene/named_array.h"
#include "player/scene/node.h"

namespace plenar {

class CChunkStream;
class CPropertyObject;
class CSceneEngine;
class CTransformObject;

inline constexpr uint32_t kTagMeshNode = MakeTag("MMES");
inline constexpr uint32_t kTagDummyNode = MakeTag("DMMY");
inline constexpr uint32_t kTagBoneNode = MakeTag("BNEY");
inline constexpr uint32_t kTagCameraNode = MakeTag("CMRA");
inline constexpr uint32_t kTagParticleNode = MakeTag("PSDY");
inline constexpr uint32_t kTagParticleSystem = MakeTag("PSYS");

// Objects bound more than this many levels below the root object go under the root
// object instead.
inline constexpr int32_t kMaxBindingDepth = 1024;

// What every node that stands for a property object carries.
class CNodeLink {
 public:
  virtual ~CNodeLink() = default;

  int32_t GetLinkId() const { return link_id_; }
  void SetLinkId(int32_t id) { link_id_ = id; }
  int32_t GetFrameCount() const { return frame_count_; }
  void SetFrameCount(int32_t count) { frame_count_ = count; }
  // Set by the engine link when the node is attached to an engine. Not owned: the engine
  // owns property objects.
  CPropertyObject* GetPropertyObject() const { return property_object_; }
  void SetPropertyObject(CPropertyObject* object) { property_object_ = object; }
  CSceneEngine* GetEngine() const { return engine_; }
  void SetEngine(CSceneEngine* engine) { engine_ = engine; }

  // Reads the id and the frame count (0 when it cannot be read). False on a stream error.
  bool ReadLink(CChunkStream& stream);

 protected:
  // The binding of a node that has been read (see scene_nodes.cpp). Returns the parent
  // object given, or null when the node has no property object. Without
  // world_is_initial the object's initial transform stays the node's local one.
  CPropertyObject* Bind(CNode* node, bool animated, bool world_is_initial = true);

 public:
  // Undoes the binding's hold on the node: the property object lets go of it when it is
  // the node it shows. For a node whose read was refused after it was bound.
  void Unbind(CNode* node);

 private:
  int32_t link_id_ = -1;
  int32_t frame_count_ = 0;
  CPropertyObject* property_object_ = nullptr;
  CSceneEngine* engine_ = nullptr;
};

// A format version tag's four digits as a decimal number ("0951" gives 951); 0 when they
// are not all digits.
int32_t DecimalFileVersion(uint32_t version);
// The file version a node reads by: its engine's, else its owner's format version as a
// decimal number.
int32_t NodeFileVersion(const CNodeLink& link, const CChunkObject& node);
// The link of a node of one of the linked classes, or null.
CNodeLink* AsNodeLink(CChunkObject* object);

struct CSkinWeight : public CListNode {
  int32_t bone = -1;
  uint32_t weight = 0;  // four bytes as read
  int32_t single = 0;   // 1 in the single-bone mode
  // The object whose id is bone, found once by whoever follows the bone and kept here; not
  // owned. A copied skin starts without it: the copy may live under other objects.
  CPropertyObject* bone_object = nullptr;
};

// Per-vertex bone weights of a mesh node.
class CSkin {
 public:
  // A vertex count above this is refused when read.
  static constexpr int32_t kMaxVertices = CMesh::kMaxElements;

  // count empty lists (none for count <= 0), mode 0.
  explicit CSkin(int32_t count);
  CSkin(const CSkin& other);
  virtual ~CSkin() = default;

  int32_t GetVertexCount() const { return static_cast<int32_t>(lists_.size()); }
  uint8_t GetMode() const { return mode_; }
  void SetMode(uint8_t mode) { mode_ = mode; }
  // The first weight of the vertex, or null (also past the end).
  CSkinWeight* GetBone(int32_t vertex) const;
  // Adds a weight to the vertex's list (nothing past the end). The entry is made once its
  // list exists, so a refused allocation on the way cannot strand it.
  void AddWeight(int32_t vertex, int32_t bone, uint32_t weight, int32_t single);
  const CObjectList* GetWeights(int32_t vertex) const;

 private:
  std::vector<std::unique_ptr<CObjectList>> lists_;
  uint8_t mode_ = 0;
};

class CMeshNode : public CMesh, public CNodeLink {
 public:
  CMeshNode();
  ~CMeshNode() override;
  CMeshNode* AsMeshNode() override { return this; }

  bool Read(CChunkStream& stream) override;
  // Writes nothing.
  bool Write(CChunkStream& stream) override { return true; }
  // Keeps a copy of the vertex map.
  void RemapVertexData(std::span<const int32_t> polygons, std::span<const int32_t> vertex_lists,
                       std::span<const int32_t> vertices) override;

  int32_t GetCloneSource() const { return clone_source_; }
  void SetCloneSource(int32_t id) { clone_source_ = id; }
  // Set by the loader thread when the node has been read, cleared by the engine thread.
  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire); }
  void SetLoaded(bool loaded) { loaded_.store(loaded, std::memory_order_release); }
  CSkin* GetSkin(bool create);
  void SetSkin(std::unique_ptr<CSkin> skin) { skin_ = std::move(skin); }
  const std::vector<int32_t>& GetVertexMap() const { return vertex_map_; }
  // The named vertex shapes read from "MMMS".
  CNamedArrayList& GetNamedArrays() { return named_arrays_; }
  const CNamedArrayList& GetNamedArrays() const { return named_arrays_; }

  // Reads the "SKIN" body into a new skin. False on a stream error or a count that the
  // bytes left cannot hold.
  bool ReadSkin(CChunkStream& stream);

  // Copies the geometry of the mesh node whose link id is the clone source, found from
  // first (the first scene node of the object group): nothing (false) without a clone
  // source, when the source is missing, is this node, is itself a waiting clone or
  // cannot be prepared. Clears the clone source on success.
  bool ResolveClone(CChunkObject* first);
  // The same with the source already found (null for none).
  bool ResolveCloneFrom(CMeshNode* source);
  // Copies the source's vertices, texture coordinates and faces, prepares the geometry
  // and binds the property object again. False when memory runs out.
  bool CopyGeometryFrom(const CMeshNode& source);

  // For the codec chunks.
  bool ReadCodecBody(CChunkStream& stream, uint32_t codec);

 private:
  int32_t clone_source_ = -1;
  std::unique_ptr<CSkin> skin_;
  std::vector<int32_t> vertex_map_;
  CNamedArrayList named_arrays_;
  std::atomic<bool> loaded_{false};
};

// The first "MMES" node of a depth-first walk from first (first, its children, then its
// following siblings) whose link id is id; null for none.
CMeshNode* FindMeshNodeById(CChunkObject* first, int32_t id);

class CDummyNode : public CNode, public CNodeLink {
 public:
  CDummyNode();
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override { return true; }
};

// A coloured 3D line segment of a line-segment node.
struct CLineSegment {
  CLineSegment(const CVector3& start, const CVector3& end, uint32_t colour, float width)
      : start(start), end(end), width(width), colour(colour) {}
  CVector3 start;
  CVector3 end;
  float width;
  uint32_t colour;
  uint8_t overlay = 0;
  CLineSegment* next = nullptr;
};

// A node that shows line segments (bounding boxes, bone markers). Each segment is drawn as
// a screen-aligned quad of its width in pixels: opaque segments into the opaque list,
// translucent ones and those marked overlay into the second list.
class CLineSegmentNode : public CNode {
 public:
  CLineSegmentNode();
  ~CLineSegmentNode() override;

  // Takes the segment: the first becomes the head, every later one is linked in right
  // after the head. The box grows over both ends.
  void AddSegment(std::unique_ptr<CLineSegment> segment);
  CLineSegment* GetSegments() const { return segments_; }
  int32_t GetSegmentCount() const;

  CBoundingBox* GetBoundingBox() override { return &box_; }
  bool CopyBoundingBox(CBoundingBox* out) override;
  void ComputeBoundingBox() override {}
  void UpdateBoundingBox() override;
  // Draws every segment that lies between the device's near limit and z = -1, clipped
  // to them and to the sides; false (nothing drawn) for a hidden node, else true.
  bool Render(CRenderDevice* device, CCommandBuffer* opaque, CCommandBuffer* overlay,
              const CMatrix4x4& view) override;

 private:
  CBoundingBox box_;
  CLineSegment* segments_ = nullptr;
};

// Appends the twelve edges of the box's own corners (corner pairs 0-1, 1-3, 3-2, 2-0,
// 4-5, 5-7, 7-6, 6-4, 0-4, 1-5, 2-6, 3-7) in the colour, width 1: the mesh object's box
// display. CBoundingBox::AppendEdges (world corners, another pair order) serves the
// render layers.
void AppendBoxEdges(CLineSegmentNode* node, const CBoundingBox& box, uint32_t colour);

class CBoneNode : public CLineSegmentNode, public CNodeLink {
 public:
  // The yellow octahedron of half-size 2 around the origin.
  CBoneNode();
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override { return true; }
};

// Registers "MMES", "DMMY", "BNEY" and "CMRA", and the mesh codecs "UMES", "IMES" and
// "CMES". False when a registration fails.
bool RegisterSceneNodeClasses(CClassRegistry& registry);

}  // namespace plenar
