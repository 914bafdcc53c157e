/*
 * Implements the tree node that content is built from: its child and attachment lists, the
 * messages sent as the tree changes, and loading from chunk streams. A parent deletes what its two
 * lists hold, while owner_ is a separate link to the content base that keeps listeners and index
 * numbers. Adding, detaching and swapping must keep parent_, next_sibling_ and owner_ in step.
 * While loading a list, an object is created from its tag, linked into the tree and only then
 * read, so its reader can already rely on its parent and owner.
 */
#include "player/core/format/chunk_object.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "player/core/format/chunk_stream.h"
#include "player/core/format/content_base.h"
#include "player/core/format/memory_stream.h"

namespace plenar {

CChunkObject::CChunkObject() : class_node_(CClassRegistry::Instance().GetRoot()) {}

// The content base drops its references to this object before the subtree goes. The parent's list
// is not touched, so an object that is still linked has to be detached before it is deleted.
CChunkObject::~CChunkObject() {
  if (owner_) {
    owner_->RemoveListeners(this);
    owner_->ForgetIndexedObject(index_, this);
  }
  DeleteSubtree();
  if (auxiliary_) auxiliary_->Release();
}

void CChunkObject::DeleteSubtree() {
  for (CChunkObject** list : {&first_child_, &first_attachment_}) {
    // The head moves on before each delete, so the list no longer holds the object while its
    // destructor runs.
    while (CChunkObject* object = *list) {
      *list = object->next_sibling_;
      object->parent_ = nullptr;
      object->next_sibling_ = nullptr;
      delete object;
    }
  }
}

// --- Virtual operations ----------------------------------------------------------------

bool CChunkObject::Read(CChunkStream& stream) {
  // Feeds the stream to ReadData piece by piece through a memory buffer, so a subclass can use
  // data before all of it has arrived. Bytes it leaves unread are offered again: with 60 left over
  // and 100 new ones, the next call is told 160.
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, /*write=*/false);
  // The buffer holds only the chunk's data, so the version has to be handed on from the source
  // stream.
  reader->set_version(stream.version());
  uint8_t portion[kReadPortion];
  size_t available = 0;
  while (stream.status() == StreamStatus::kOk) {
    const size_t count = stream.ReadBytes(portion, sizeof portion);
    if (count > 0 && memory.Write(portion, count) != count) break;
    available = memory.total_size() - memory.read_position();
    if (available != 0) ReadData(*reader, available, memory.total_size(), /*last=*/false);
  }
  available = memory.total_size() - memory.read_position();
  // This call is made even when nothing is left to read, so a subclass can finish its work on it.
  // The results of ReadData are not passed on.
  ReadData(*reader, available, memory.total_size(), /*last=*/true);
  return true;
}

bool CChunkObject::Write(CChunkStream&) { return false; }

bool CChunkObject::ReadData(CChunkStream&, size_t, size_t, bool) { return false; }

int CChunkObject::HandleMessage(int, MessageArg, MessageArg, CChunkObject*) { return 0; }

// --- Class and attributes ----------------------------------------------------------------

bool CChunkObject::SetTag(uint32_t tag) {
  // The lookup is given the object's present class node, and an unknown tag leaves the class as it
  // was.
  const CClassNode* node = CClassRegistry::Instance().FindClass(class_node_, tag);
  if (!node) return false;
  class_node_ = node;
  return true;
}

// Takes over the caller's reference without adding one; the destructor releases it. Setting the
// same pointer again must not release it, and null just drops the old one.
void CChunkObject::SetAuxiliary(CChunkAuxiliary* auxiliary) {
  if (auxiliary_ && auxiliary_ != auxiliary) auxiliary_->Release();
  auxiliary_ = auxiliary;
}

// --- The tree ----------------------------------------------------------------------------

bool CChunkObject::IsAttachment() const {
  // An object does not record which of the two lists holds it, so the parent's attachments are
  // searched.
  if (!parent_) return false;
  for (const CChunkObject* a = parent_->first_attachment_; a; a = a->next_sibling_) {
    if (a == this) return true;
  }
  return false;
}

int CChunkObject::GetDepth() const {
  int depth = 0;
  for (const CChunkObject* p = parent_; p; p = p->parent_) ++depth;
  return depth;
}

void CChunkObject::SetOwner(CContentBase* owner) {
  // The old content base must forget the index entry before the owner changes, or it would keep a
  // pointer to an object that is no longer its own. A negative index_ means there is no entry.
  if (owner_ && owner_ != owner && index_ >= 0) owner_->ForgetIndexedObject(index_, this);
  owner_ = owner;
}

void CChunkObject::SetOwnerRecursive(CContentBase* owner) {
  SetOwner(owner);
  for (CChunkObject* list : {first_child_, first_attachment_}) {
    for (CChunkObject* object = list; object; object = object->next_sibling_) {
      object->SetOwnerRecursive(owner);
    }
  }
}

// Puts a chain in at slot, which is the address of a head pointer or of a sibling link. With A, B
// in the list, slot at the link to B and a chain X, Y, the result is A, X, Y, B and the count is
// 2. The chain must end in null and must not be in the list already.
int CChunkObject::LinkChain(CChunkObject** slot, CChunkObject* chain) {
  CChunkObject* successor = *slot;
  *slot = chain;
  int count = 0;
  CChunkObject* last = nullptr;
  for (CChunkObject* object = chain; object; object = object->next_sibling_) {
    object->parent_ = this;
    last = object;
    ++count;
  }
  if (last) last->next_sibling_ = successor;
  return count;
}

// The object hears of it first, then the listeners, then its children in the same way, so a parent
// is announced before its descendants. The walk follows children only, not attachments.
void CChunkObject::AnnounceSubtree(CChunkObject* object, CContentBase* owner) {
  object->HandleMessage(kMsgAttached, 0, 0, object);
  if (owner) owner->NotifyListeners(object, kMsgAttached, 0, 0);
  for (CChunkObject* child = object->first_child_; child; child = child->next_sibling_) {
    AnnounceSubtree(child, owner);
  }
}

void CChunkObject::AnnounceAdded(CChunkObject* first, int count) {
  // The chain's objects are collected first: InsertChild links a successor after the
  // chain, and a handler may relink objects while the walk runs.
  std::vector<CChunkObject*> chain;
  chain.reserve(static_cast<size_t>(count));
  for (CChunkObject* object = first; object && count > 0; object = object->next_sibling_, --count) {
    chain.push_back(object);
  }
  for (CChunkObject* object : chain) {
    // The owner is set throughout the subtree before any message goes out, so handlers can already
    // use it.
    object->SetOwnerRecursive(owner_);
    AnnounceSubtree(object, owner_);
  }
}

void CChunkObject::AddChild(CChunkObject* chain) {
  if (!chain) return;
  // slot ends at the null link that closes the list, which makes an empty list and a filled one
  // the same case.
  CChunkObject** slot = &first_child_;
  while (*slot) slot = &(*slot)->next_sibling_;
  AnnounceAdded(chain, LinkChain(slot, chain));
}

void CChunkObject::AddAttachment(CChunkObject* chain) {
  if (!chain) return;
  CChunkObject** slot = &first_attachment_;
  while (*slot) slot = &(*slot)->next_sibling_;
  AnnounceAdded(chain, LinkChain(slot, chain));
}

void CChunkObject::InsertChild(CChunkObject* chain, int index) {
  if (!chain) return;
  CChunkObject** slot = &first_child_;
  // An index of zero or less inserts at the front, and one past the end appends.
  for (int i = 0; i < index && *slot; ++i) slot = &(*slot)->next_sibling_;
  AnnounceAdded(chain, LinkChain(slot, chain));
}

bool CChunkObject::Detach() {
  if (!parent_) return true;
  if (owner_) {
    // Listeners are told while the object is still linked, so they can still see its old parent.
    owner_->NotifyListeners(this, kMsgDetached, 0, reinterpret_cast<MessageArg>(this));
    owner_->RemoveListeners(this);
  }
  CChunkObject** holder = parent_->HeadSlotOf(this);
  // The parent holds the object in neither list. Its links are cleared all the same and false
  // reports the mismatch. On the ordinary path below owner_ stays set until the object is added
  // elsewhere.
  if (!holder) {
    SetOwnerRecursive(nullptr);
    parent_ = nullptr;
    next_sibling_ = nullptr;
    return false;
  }
  CChunkObject** slot = holder;
  while (*slot != this) slot = &(*slot)->next_sibling_;
  *slot = next_sibling_;
  parent_ = nullptr;
  next_sibling_ = nullptr;
  return true;
}

// Returns the address of the list's head pointer, not of the link that leads to the object, so
// callers can walk or rebuild the whole list from it.
CChunkObject** CChunkObject::HeadSlotOf(const CChunkObject* object) {
  for (CChunkObject** head : {&first_child_, &first_attachment_}) {
    for (CChunkObject* o = *head; o; o = o->next_sibling_) {
      if (o == object) return head;
    }
  }
  return nullptr;
}

namespace {

// Walks up from object, so an object counts as containing itself.
bool Contains(const CChunkObject* ancestor, const CChunkObject* object) {
  for (const CChunkObject* p = object; p; p = p->GetParent()) {
    if (p == ancestor) return true;
  }
  return false;
}

}  // namespace

// Two objects trade places: each takes over the other's position, children, attachments and owner,
// while its class and own data stay with it. If one contains the other the swap is refused, since
// it would make an object its own ancestor.
bool CChunkObject::SwapWith(CChunkObject& other) {
  if (&other == this) return true;
  if (Contains(this, &other) || Contains(&other, this)) return false;
  // The lists that hold the two, as vectors in which they swap places.
  CChunkObject** head_a = parent_ ? parent_->HeadSlotOf(this) : nullptr;
  CChunkObject** head_b = other.parent_ ? other.parent_->HeadSlotOf(&other) : nullptr;
  std::vector<CChunkObject*> list_a;
  std::vector<CChunkObject*> list_b;
  // An object in no list leaves its vector empty. If both share a list, both vectors are copies of
  // it, and only list_a is changed and written back below.
  for (auto [head, list] : {std::pair{head_a, &list_a}, std::pair{head_b, &list_b}}) {
    if (!head) continue;
    for (CChunkObject* o = *head; o; o = o->next_sibling_) list->push_back(o);
  }
  const auto exchange = [&](std::vector<CChunkObject*>& list) {
    for (CChunkObject*& o : list) {
      if (o == this) {
        o = &other;
      } else if (o == &other) {
        o = this;
      }
    }
  };
  // One pass puts each object in the other's place, so swapping A and C in A, B, C gives C, B, A.
  exchange(list_a);
  if (head_b != head_a) exchange(list_b);
  std::swap(parent_, other.parent_);
  std::swap(first_child_, other.first_child_);
  std::swap(first_attachment_, other.first_attachment_);
  std::swap(owner_, other.owner_);
  // The exchanged lists still name their former parent, so each entry is pointed at its new one.
  for (CChunkObject* object : {this, &other}) {
    for (CChunkObject* list : {object->first_child_, object->first_attachment_}) {
      for (CChunkObject* o = list; o; o = o->next_sibling_) o->parent_ = object;
    }
  }
  // The head slots belong to the parents, which neither object contains, so they are
  // still the right ones after the exchange.
  const auto relink = [](CChunkObject** head, const std::vector<CChunkObject*>& list) {
    CChunkObject* next = nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      (*it)->next_sibling_ = next;
      next = *it;
    }
    *head = next;
  };
  if (head_a) relink(head_a, list_a);
  if (head_b && head_b != head_a) relink(head_b, list_b);
  // Here this object stood in no list, so the one taking its place must not keep its old sibling;
  // the next line is the mirror case.
  if (!head_a) other.next_sibling_ = nullptr;
  if (!head_b) next_sibling_ = nullptr;
  for (CChunkObject* object : {&other, this}) {
    object->SetOwnerRecursive(object->owner_);
    AnnounceSubtree(object, object->owner_);
  }
  return true;
}

// Steps through the tree in pre-order: first child, next sibling, then the next sibling of the
// nearest ancestor that has one. Attachments are not visited.
CChunkObject* CChunkObject::NextInTree(const CChunkObject* root) const {
  if (first_child_) return first_child_;
  if (next_sibling_) return next_sibling_;
  const CChunkObject* stop = root ? root->parent_ : nullptr;
  for (const CChunkObject* p = parent_; p && p != stop; p = p->parent_) {
    if (p->next_sibling_) return p->next_sibling_;
  }
  return nullptr;
}

CChunkObject* CChunkObject::FirstChildOfKind(uint32_t tag) const {
  for (CChunkObject* o = first_child_; o; o = o->next_sibling_) {
    if (o->IsKindOf(tag)) return o;
  }
  return nullptr;
}

CChunkObject* CChunkObject::NextSiblingOfKind(uint32_t tag) const {
  for (CChunkObject* o = next_sibling_; o; o = o->next_sibling_) {
    if (o->IsKindOf(tag)) return o;
  }
  return nullptr;
}

void BroadcastMessage(CChunkObject* first, int id, MessageArg a, MessageArg b,
                      CChunkObject* sender) {
  // Each object gets the message before its attachments, and those before its children. Handler
  // results are ignored, so no handler can stop the broadcast.
  for (CChunkObject* object = first; object; object = object->GetNextSibling()) {
    object->HandleMessage(id, a, b, sender);
    BroadcastMessage(object->GetFirstAttachment(), id, a, b, sender);
    BroadcastMessage(object->GetFirstChild(), id, a, b, sender);
  }
}

bool CChunkObject::BroadcastAll(int id, MessageArg a, MessageArg b) {
  if (!owner_) return false;
  BroadcastMessage(owner_, id, a, b, this);
  return true;
}

bool CChunkObject::Subscribe(int id, uint32_t tag) {
  return owner_ && owner_->AddListener(id, tag, this);
}

bool CChunkObject::NotifySubscribers(int id, MessageArg a, MessageArg b) {
  return owner_ && owner_->NotifyListeners(this, id, a, b);
}

int CChunkObject::NextTagSerial() { return owner_ ? owner_->NextTagSerial(GetTag()) : 0; }

// --- Loading -----------------------------------------------------------------------------

bool CChunkObject::Load(CChunkStream& stream) {
  // ReadListObject only peeks at the tag, so it is consumed here.
  stream.TakeTag();
  bool read;
  {
    // The inner scope closes the object's chunk before anything more is read from the enclosing
    // stream; the list blocks below lie after the chunk, not in it.
    auto chunk = CChunkStream::InitOverChunk(stream);
    read = Read(*chunk);
    if (read) HandleMessage(kMsgLoaded, 0, 0, this);
  }
  // Only "0200" stores the attachment and child lists behind the object, in that order; in other
  // versions the object is complete here.
  if (stream.version() != kVersion0200) return read;
  if (!read) {
    // The two list blocks still follow: pass over them, or the rest of the enclosing
    // list would be read from inside them.
    stream.SkipChunk();
    stream.SkipChunk();
    return false;
  }
  bool result;
  {
    auto list = CChunkStream::InitOverChunk(stream);
    result = ReadAttachments(*list);
  }
  if (result) {
    auto list = CChunkStream::InitOverChunk(stream);
    result = ReadChildren(*list);
  }
  return result;
}

bool CChunkObject::LoadWithHeader(CChunkStream& stream) {
  if (!VersionAtLeast(stream.version(), kVersion0300)) return Load(stream);
  stream.TakeTag();
  auto chunk = CChunkStream::InitOverChunk(stream);
  int32_t parent_index = 0;
  uint8_t method = 0;
  // A header cut short names no parent: its zeroed index would wrongly mean the content
  // base.
  if (!chunk->ReadInt(&parent_index) || chunk->ReadByte(&method) != 1) return false;
  // The byte holds two things: its low seven bits choose the decoder and its top bit goes to
  // AttachIndexedObject. A value of 0x83 gives method 3 with the flag set.
  auto decoder = CChunkStream::InitDecoder(*chunk, method & 0x7F);
  if (!owner_ || !owner_->AttachIndexedObject(this, parent_index, (method & 0x80) != 0)) {
    return false;
  }
  // The object was linked to its parent above, so it stays in the tree even when its data cannot
  // be read.
  if (!Read(*decoder)) return false;
  HandleMessage(kMsgLoaded, 0, 0, this);
  if (owner_) owner_->NotifyListeners(this, kMsgLoaded, 0, 0);
  return true;
}

bool CChunkObject::ReadList(CChunkStream& stream, bool as_attachment) {
  // Lists nest inside objects: past the depth limit a list is passed over unread, and
  // closing its chunk skips it.
  if (GetDepth() < kMaxTreeDepth) {
    while (ReadListObject(stream, as_attachment)) {
    }
  }
  // Sent even for a list that was passed over because of its depth.
  HandleMessage(as_attachment ? kMsgAttachmentsRead : kMsgChildrenRead, 0, 0, this);
  return true;
}

bool CChunkObject::ReadChildren(CChunkStream& stream) { return ReadList(stream, false); }

bool CChunkObject::ReadAttachments(CChunkStream& stream) { return ReadList(stream, true); }

bool CChunkObject::ReadChild(CChunkStream& stream) { return ReadListObject(stream, false); }

bool CChunkObject::ReadAttachment(CChunkStream& stream) { return ReadListObject(stream, true); }

// Returns false only at the end tag. An unknown class is skipped and still returns true, so the
// rest of the list is read.
bool CChunkObject::ReadListObject(CChunkStream& stream, bool as_attachment) {
  const uint32_t tag = stream.PeekTag();
  if (tag == kTagEnd) return false;
  // Children of a list take an index number, attachments none; no list object keeps it.
  // Writers number later objects with it counted.
  if (!as_attachment && owner_) owner_->TakeNextIndex();
  std::unique_ptr<CChunkObject> object = CClassRegistry::Instance().Create(tag);
  if (!object) {
    // In "0200" lists every object is followed by its two list blocks; elsewhere the
    // object's chunk is all there is to pass over.
    stream.SkipChunk();
    if (stream.version() == kVersion0200) {
      stream.SkipChunk();
      stream.SkipChunk();
    }
    return true;
  }
  // From here the tree owns the object. It is linked before Load because the depth check in
  // ReadList counts parents, and index numbers for its children come from the owner.
  CChunkObject* raw = object.release();
  if (as_attachment) {
    AddAttachment(raw);
  } else {
    AddChild(raw);
  }
  // The result is not used: an object that fails to load stays in the tree and the list goes on.
  raw->Load(stream);
  if (owner_) owner_->NotifyListeners(raw, kMsgLoaded, 0, 0);
  return true;
}

}  // namespace plenar
