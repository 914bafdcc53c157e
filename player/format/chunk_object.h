// The base of every object that an object file stores. A chunk object knows its class
// (a node of the class registry's tree), its place in an object tree (parent, children,
// attachments), the content base that owns the tree, and how to load itself from the
// chunk format.
//
// Trees: children and attachments are two lists per object, singly linked through the
// objects' next-sibling member. An object owns its children and attachments; destroying
// it destroys them. Objects are created by tag through the class registry and handed
// around as raw pointers whose ownership passes to the parent they are added to.
//
// Messages: numbered notifications pass through HandleMessage, either to an object
// directly, to a whole tree (BroadcastMessage), or to the listeners that the owner keeps
// (objects that subscribed to a message id about objects of a tag).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "player/format/class_registry.h"
#include "player/format/tag.h"

namespace plenar {

class CChunkStream;
class CContentBase;

// Message ids of HandleMessage.
enum ChunkMessage : int {
  kMsgLoaded = 1000,           // an object has been read
  kMsgChanged = 1001,          // changed at run time
  kMsgContentChanged = 1002,   // images and meshes after new rows or geometry
  kMsgBeforeViewDraw = 1003,   // around the drawing of each view, to the objects that
  kMsgAfterViewDraw = 1005,    // take them (CChunkObject::TakeViewDrawMessages)
  kMsgAttached = 1006,         // added to a tree
  kMsgDetached = 1007,         // removed from its parent; b is the object
  kMsgChildrenRead = 1008,     // the object's child list has been read
  kMsgAttachmentsRead = 1009,  // the object's attachment list has been read
  kMsgPickResult = 1010,
};

// The arguments a and b of a message: integers or object pointers, by message.
using MessageArg = intptr_t;

// Something a chunk object carries for another layer; released when the object dies.
class CChunkAuxiliary {
 public:
  virtual ~CChunkAuxiliary() = default;
  virtual void Release() = 0;
};

inline constexpr uint32_t kTagContentBase = MakeTag("CONB");
inline constexpr uint32_t kTagMultiStream = MakeTag("MSTR");

class CChunkObject {
 public:
  // Objects loaded from a file sit at most this many levels below the content base:
  // deeper lists are not read and deeper parents are refused, so that no reader or tree
  // walk recurses without bound on a hostile file.
  static constexpr int kMaxTreeDepth = 256;
  // The portions in which the default Read feeds ReadData.
  static constexpr size_t kReadPortion = 500;

  CChunkObject();
  // Removes this object's listener records and index-table entry from the owner, then
  // destroys the children, then the attachments, then releases the auxiliary object. It
  // does not unlink itself from its parent: detach first, or destroy the tree's root.
  virtual ~CChunkObject();
  CChunkObject(const CChunkObject&) = delete;
  CChunkObject& operator=(const CChunkObject&) = delete;

  // --- The virtual operations ------------------------------------------------------------

  // Reads the payload of the object's chunk. The base copies the payload in portions of
  // kReadPortion bytes into a memory stream and offers what is unread to ReadData after
  // each portion (last = false) and once more at the end (last = true); it returns true.
  virtual bool Read(CChunkStream& stream);
  // Read, failing when the load's budget refuses memory the object asks for (then
  // ReadRefused answers true, and whoever made the object lets it go, with all it holds,
  // so that the objects after it still load).
  bool ReadWithinBudget(CChunkStream& stream);
  // Runs a step of the object's load besides its Read (attaching it, the notices that it
  // was attached or loaded, its multiplexed feeding): a refusal there refuses the object
  // as one in its Read does, and goes no further. Whether the step ran to its end.
  template <class Step>
  bool WithinRefusal(Step&& step) {
    try {
      step();
      return true;
    } catch (const std::bad_alloc&) {
      this->Refuse();
      return false;
    }
  }
  bool ReadRefused() const { return read_refused_; }
  // Called when the budget refused the read, before the object is let go: an object that
  // lent itself to others while it read takes itself back here, so that nothing keeps
  // it once it has gone. The base lent nothing.
  virtual void OnReadRefused() {}
  // Writes the object's payload; the base writes nothing and returns false.
  virtual bool Write(CChunkStream& stream);
  // Progressive reading: reader holds `available` unread bytes of the payload, `received`
  // bytes have arrived in all. Bytes left unread are offered again with the next call.
  // Returns whether the object wants more data this way; the base declines (false).
  virtual bool ReadData(CChunkStream& reader, size_t available, size_t received, bool last);
  // Handles a numbered message; the base ignores it and returns 0.
  virtual int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender);
  // The name under which holders wait for the object (a texture bitmap's name): notices
  // about it go to the records keyed to that name (CContentBase::AddNamedListener). The
  // base has none (null).
  virtual const char* NoticeName() const { return nullptr; }

  // --- Class and attributes --------------------------------------------------------------

  // Moves the class one level down the class tree, to the tag under the current class.
  // Each constructor calls it once with its own tag. False when memory runs out.
  bool SetTag(uint32_t tag);
  uint32_t GetTag() const { return CClassRegistry::GetTag(class_node_); }
  bool IsKindOf(uint32_t tag) const { return CClassRegistry::IsKindOf(class_node_, tag); }
  const CClassNode* GetClassNode() const { return class_node_; }
  // Whether the object is a scene node: the node base says so while it exists, so that the
  // per-frame walks over mixed trees need no run-time type look-up per object.
  bool IsSceneNode() const { return scene_node_; }
  // Whether an object that takes the messages around each view's drawing exists: without
  // one the frame does not walk its trees to send them.
  static bool AnyTakesViewDrawMessages();
  // Moves whenever anything a frame's scene walks read may have changed: a link of any
  // tree, a class, the reading or scene-node flag, and (through the scene nodes) a local
  // or world transform, a box, a mesh's geometry or the pickable flag. Walks and picks of
  // a still scene compare it with the count they last ran at and keep what they worked
  // out. One count for every tree in the process: a change anywhere only costs a walk.
  static uint64_t SceneChangeCount() { return scene_changes_.load(std::memory_order_acquire); }
  static void NoteSceneChange() {
    tree_changes_.fetch_add(1, std::memory_order_acq_rel);
    shape_changes_.fetch_add(1, std::memory_order_acq_rel);
    scene_changes_.fetch_add(1, std::memory_order_acq_rel);
  }
  // Moves with the scene change count except when a camera node alone moved: what a walk
  // works out from the nodes' places and boxes, before the viewpoint is applied, keeps
  // while the user drags the view. Read before the walk, as the scene change count.
  static uint64_t ShapeChangeCount() { return shape_changes_.load(std::memory_order_acquire); }
  // A camera node's own transform changed (its children note their own moves).
  static void NoteCameraMove() { scene_changes_.fetch_add(1, std::memory_order_acq_rel); }
  // Moves with every change the scene change count notes except world transforms (of any
  // node) worked out or written again: what the tree's links, local transforms and boxes
  // give in the tree's own space (the scene's box) keeps while the examined scene turns
  // and every world transform moves. Read before the walk, as the scene change count.
  static uint64_t TreeChangeCount() { return tree_changes_.load(std::memory_order_acquire); }
  // A node's world transform changed: the scene and its shapes moved, its tree did not.
  static void NoteWorldMove() {
    shape_changes_.fetch_add(1, std::memory_order_acq_rel);
    scene_changes_.fetch_add(1, std::memory_order_acq_rel);
  }
  // A camera node's local transform changed: what hangs below it moved in the tree.
  static void NoteCameraPlaced() {
    tree_changes_.fetch_add(1, std::memory_order_acq_rel);
    NoteCameraMove();
  }

  int GetPriority() const { return priority_; }
  void SetPriority(int priority) { priority_ = priority; }
  uint8_t GetFlag() const { return flag_; }
  void SetFlag(uint8_t flag) { flag_ = flag; }
  // The object's number in its owner's index table; -1 when it has none.
  int32_t GetIndex() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }

  // Set while the object is read, from before it is attached until its read ends (the
  // flag is then cleared under the owner's load lock, load_lock.h): other threads' walks
  // pass over an object that is reading.
  bool IsReading() const { return reading_.load(std::memory_order_acquire); }
  void SetReading(bool reading) {
    reading_.store(reading, std::memory_order_release);
    NoteSceneChange();
  }

  CChunkAuxiliary* GetAuxiliary() const { return auxiliary_; }
  // Takes the auxiliary object; an earlier one is released.
  void SetAuxiliary(CChunkAuxiliary* auxiliary);

  // --- The tree ----------------------------------------------------------------------------

  CContentBase* GetOwner() const { return owner_; }
  CChunkObject* GetParent() const { return parent_; }
  CChunkObject* GetNextSibling() const { return next_sibling_; }
  CChunkObject* GetFirstChild() const { return first_child_; }
  CChunkObject* GetFirstAttachment() const { return first_attachment_; }
  // Links another object after this one while neither is in a tree, to build a chain
  // for AddChild or AddAttachment.
  void SetNextSibling(CChunkObject* next) {
    next_sibling_ = next;
    NoteSceneChange();
  }
  // True when the object is in its parent's attachment list.
  bool IsAttachment() const;
  // Levels between this object and the root of its tree (0 for a root).
  int GetDepth() const;

  // Sets the owner of this object and of everything below it.
  void SetOwnerRecursive(CContentBase* owner);

  // Append a chain (chain and the objects linked after it, none of them in a tree) at the
  // end of the child or attachment list and take ownership. Every object of the added
  // subtrees, depth first through the children, gets this object's owner, receives
  // kMsgAttached (0, 0, itself) and is announced to the owner's listeners.
  void AddChild(CChunkObject* chain);
  void AddAttachment(CChunkObject* chain);
  // Links the chain in before the child at position index (at the end when the list is
  // shorter), with the same owner setting and messages.
  void InsertChild(CChunkObject* chain, int index);

  // Unlinks the object from its parent, after announcing kMsgDetached (0, itself) to the
  // owner's listeners and removing its own listener records. True. The object keeps its
  // owner; the caller owns it now.
  bool Detach();

  // Detach, then AddChild to parent, with nothing between that could fail: the object is
  // always in one tree, never in none, whatever a refused allocation unwinds.
  void MoveTo(CChunkObject* parent);

  // Exchanges the places of two objects: parent, position among the siblings, children,
  // attachments and owner, so that each stands where the other stood, with the other's
  // subtree. Both then get their owners and kMsgAttached through the same walk as
  // AddChild. False (nothing changes) when one contains the other.
  bool SwapWith(CChunkObject& other);

  // The next object of a depth-first walk through the children: the first child, else
  // the next sibling, else the next sibling of the nearest ancestor that has one; the
  // walk ends (null) where it would climb to root's parent. Started at the first object
  // of a group, it goes on into root's following siblings, so that one walk enumerates
  // the whole group. Attachments are not visited.
  CChunkObject* NextInTree(const CChunkObject* root) const;
  // The first child, or the next sibling, whose class is the tag or derives from it.
  CChunkObject* FirstChildOfKind(uint32_t tag) const;
  CChunkObject* NextSiblingOfKind(uint32_t tag) const;

  // BroadcastMessage from the owner (the whole tree) with this object as sender; false
  // without an owner.
  bool BroadcastAll(int id, MessageArg a, MessageArg b);
  // Asks the owner to pass message id about objects of the tag (0: every message) to this
  // object. False without an owner or when memory runs out.
  bool Subscribe(int id, uint32_t tag);
  // The same for objects of the tag whose notice name is the name, and for this object's
  // own children (CContentBase::AddNamedListener, AddChildListener).
  bool SubscribeByName(int id, uint32_t tag, const char* name);
  bool SubscribeToChildren(int id, uint32_t tag);
  // Has the owner pass message id about this object to its listeners; false without one.
  bool NotifySubscribers(int id, MessageArg a, MessageArg b);
  // How often this was asked before for this object's tag, counted by the owner; 0
  // without an owner.
  int NextTagSerial();

  // --- Loading -----------------------------------------------------------------------------
  // Each starts with the stream positioned at the object's peeked tag. Objects are
  // attached, and announced, under the owner's load lock, carry the reading flag from
  // before their attaching until their own chunk has been read, and the reader never
  // holds the lock across a read from the stream (load_lock.h).

  // Reads the object's chunk with Read and sends kMsgLoaded to the object. In "0200"
  // streams the attachment list and the child list follow the chunk, each as a length and
  // a chunk list; they are read too. Returns false when Read failed, else true, or in
  // "0200" the result of the last list read.
  bool Load(CChunkStream& stream);
  // The top-level form of files from "0300" on: the chunk starts with the parent index
  // (i32) and the method byte (low 7 bits: the compression method of the rest; bit 7:
  // attach as an attachment rather than a child). The owner attaches the object to the
  // object at the parent index before it is read; false when the header is cut short,
  // when attaching fails or when Read fails.
  // Then kMsgLoaded goes to the object and to the owner's listeners. Older streams: Load.
  bool LoadWithHeader(CChunkStream& stream);
  // Read objects until "END " and add them as children or attachments; then
  // kMsgChildrenRead or kMsgAttachmentsRead to this object. True.
  bool ReadChildren(CChunkStream& stream);
  bool ReadAttachments(CChunkStream& stream);
  // One object of a list: false at "END ". An unregistered tag is skipped (in "0200"
  // streams with the two list blocks that follow every object); a child takes an index
  // number from the owner, which no object keeps. True.
  bool ReadChild(CChunkStream& stream);
  bool ReadAttachment(CChunkStream& stream);

 protected:
  // Destroys the children and the attachments (each with its subtree).
  void DeleteSubtree();
  void SetSceneNode(bool node) {
    scene_node_ = node;
    NoteLinkedChange();
  }
  // Counts a change only for an object in a tree: objects made for a moment (a pick's
  // listener, a box's edges) must not make a still scene's walks run again. An object
  // counts when it is linked.
  void NoteLinkedChange() {
    if (parent_ || first_child_ || first_attachment_) NoteSceneChange();
  }
  // Called by the constructor of a class whose HandleMessage answers kMsgBeforeViewDraw or
  // kMsgAfterViewDraw; until it is destroyed the frame sends them through the trees.
  void TakeViewDrawMessages();

 private:
  friend class CContentBase;

  // Sets the owner of this object alone. An index-table entry in a former owner is
  // cleared, so that no table keeps an object that another owner may destroy.
  void SetOwner(CContentBase* owner);
  // The owner setting and kMsgAttached walk of a newly linked chain of count objects.
  void AnnounceAdded(CChunkObject* first, int count);
  void AnnounceSubtree(CChunkObject* object, CContentBase* owner);

  // The ends of the child or the attachment list. The lists also link back and keep
  // their last object, so that appending and unlinking take constant time whatever the
  // length (a file may put any number of objects under one parent).
  struct SiblingList {
    CChunkObject** head;
    CChunkObject** tail;
  };
  SiblingList ListOf(bool attachments);
  // Links the chain into a list before successor (null: at the end); returns its length.
  int LinkChain(bool attachments, CChunkObject* successor, CChunkObject* chain);
  // Unlinks a member of one of this object's lists.
  void Unlink(CChunkObject* member);
  bool ReadListObject(CChunkStream& stream, bool as_attachment);
  bool ReadList(CChunkStream& stream, bool as_attachment);
  // Marks the read refused and lets the object take back what it lent (once).
  void Refuse();

  CContentBase* owner_ = nullptr;
  CChunkObject* parent_ = nullptr;
  CChunkObject* first_attachment_ = nullptr;
  CChunkObject* first_child_ = nullptr;
  CChunkObject* next_sibling_ = nullptr;
  CChunkObject* previous_sibling_ = nullptr;
  CChunkObject* last_child_ = nullptr;
  CChunkObject* last_attachment_ = nullptr;
  bool in_attachments_ = false;
  CChunkAuxiliary* auxiliary_ = nullptr;
  const CClassNode* class_node_;
  int priority_ = 0;
  uint8_t flag_ = 0;
  bool scene_node_ = false;
  bool takes_view_draw_ = false;
  bool read_refused_ = false;
  int32_t index_ = -1;
  std::atomic<bool> reading_{false};
  static inline std::atomic<uint64_t> scene_changes_{0};
  static inline std::atomic<uint64_t> shape_changes_{0};
  static inline std::atomic<uint64_t> tree_changes_{0};
};

// A class factory for the registry: one new T, null when memory runs out.
template <typename T>
std::unique_ptr<CChunkObject> MakeChunkObject() {
  return std::unique_ptr<CChunkObject>(new (std::nothrow) T());
}

// For each object of the sibling chain that starts at first: its HandleMessage, then the
// same for its attachments, then for its children.
void BroadcastMessage(CChunkObject* first, int id, MessageArg a, MessageArg b,
                      CChunkObject* sender);

}  // namespace plenar
