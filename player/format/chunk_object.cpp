#include "player/format/chunk_object.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/decode_budget.h"
#include "player/format/load_lock.h"
#include "player/format/memory_stream.h"

namespace plenar {

CChunkObject::CChunkObject() : class_node_(CClassRegistry::Instance().GetRoot()) {}

namespace {
// Live objects that take the messages around each view's drawing, in every engine.
std::atomic<int64_t> g_view_draw_takers{0};
}  // namespace

bool CChunkObject::AnyTakesViewDrawMessages() {
  return g_view_draw_takers.load(std::memory_order_acquire) > 0;
}

void CChunkObject::TakeViewDrawMessages() {
  if (takes_view_draw_) return;
  takes_view_draw_ = true;
  g_view_draw_takers.fetch_add(1, std::memory_order_acq_rel);
}

CChunkObject::~CChunkObject() {
  NoteLinkedChange();
  if (takes_view_draw_) g_view_draw_takers.fetch_sub(1, std::memory_order_acq_rel);
  if (owner_) {
    owner_->RemoveListeners(this);
    owner_->ForgetIndexedObject(index_, this);
  }
  DeleteSubtree();
  if (auxiliary_) auxiliary_->Release();
}

void CChunkObject::DeleteSubtree() {
  for (bool attachments : {false, true}) {
    const SiblingList list = ListOf(attachments);
    while (CChunkObject* object = *list.head) {
      Unlink(object);
      delete object;
    }
  }
}

// --- Virtual operations ----------------------------------------------------------------

bool CChunkObject::Read(CChunkStream& stream) {
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, /*write=*/false);
  reader->set_version(stream.version());
  reader->set_decode_budget(stream.decode_budget());
  uint8_t portion[kReadPortion];
  size_t available = 0;
  while (stream.status() == StreamStatus::kOk) {
    const size_t count = stream.ReadBytes(portion, sizeof portion);
    if (count > 0 && memory.Write(portion, count) != count) break;
    available = memory.total_size() - memory.read_position();
    if (available != 0) ReadData(*reader, available, memory.total_size(), /*last=*/false);
  }
  available = memory.total_size() - memory.read_position();
  ReadData(*reader, available, memory.total_size(), /*last=*/true);
  return true;
}

bool CChunkObject::ReadWithinBudget(CChunkStream& stream) {
  bool read = false;
  WithinRefusal([&] { read = Read(stream); });
  return read;
}

void CChunkObject::Refuse() {
  if (read_refused_) return;
  read_refused_ = true;
  OnReadRefused();
}

bool CChunkObject::Write(CChunkStream&) { return false; }

bool CChunkObject::ReadData(CChunkStream&, size_t, size_t, bool) { return false; }

int CChunkObject::HandleMessage(int, MessageArg, MessageArg, CChunkObject*) { return 0; }

// --- Class and attributes ----------------------------------------------------------------

bool CChunkObject::SetTag(uint32_t tag) {
  const CClassNode* node = CClassRegistry::Instance().FindClass(class_node_, tag);
  if (!node) return false;
  class_node_ = node;
  NoteLinkedChange();
  return true;
}

void CChunkObject::SetAuxiliary(CChunkAuxiliary* auxiliary) {
  if (auxiliary_ && auxiliary_ != auxiliary) auxiliary_->Release();
  auxiliary_ = auxiliary;
}

// --- The tree ----------------------------------------------------------------------------

bool CChunkObject::IsAttachment() const { return parent_ && in_attachments_; }

int CChunkObject::GetDepth() const {
  int depth = 0;
  for (const CChunkObject* p = parent_; p; p = p->parent_) ++depth;
  return depth;
}

void CChunkObject::SetOwner(CContentBase* owner) {
  if (owner_ && owner_ != owner) {
    // The former owner keeps nothing of the object: no record would tell it when it goes.
    if (index_ >= 0) owner_->ForgetIndexedObject(index_, this);
    owner_->RemoveListeners(this);
  }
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

CChunkObject::SiblingList CChunkObject::ListOf(bool attachments) {
  return attachments ? SiblingList{&first_attachment_, &last_attachment_}
                     : SiblingList{&first_child_, &last_child_};
}

// The scene change count moves after a relink, never before: a walk that read the new
// count must find the new links.
int CChunkObject::LinkChain(bool attachments, CChunkObject* successor, CChunkObject* chain) {
  const SiblingList list = ListOf(attachments);
  CChunkObject* previous = successor ? successor->previous_sibling_ : *list.tail;
  (previous ? previous->next_sibling_ : *list.head) = chain;
  int count = 0;
  CChunkObject* last = nullptr;
  for (CChunkObject* object = chain; object; object = object->next_sibling_) {
    object->parent_ = this;
    object->in_attachments_ = attachments;
    object->previous_sibling_ = last;
    last = object;
    ++count;
  }
  chain->previous_sibling_ = previous;
  last->next_sibling_ = successor;
  (successor ? successor->previous_sibling_ : *list.tail) = last;
  NoteSceneChange();
  return count;
}

void CChunkObject::Unlink(CChunkObject* member) {
  const SiblingList list = ListOf(member->in_attachments_);
  (member->previous_sibling_ ? member->previous_sibling_->next_sibling_ : *list.head) =
      member->next_sibling_;
  (member->next_sibling_ ? member->next_sibling_->previous_sibling_ : *list.tail) =
      member->previous_sibling_;
  member->parent_ = nullptr;
  member->next_sibling_ = nullptr;
  member->previous_sibling_ = nullptr;
  member->in_attachments_ = false;
  NoteSceneChange();
}

void CChunkObject::AnnounceSubtree(CChunkObject* object, CContentBase* owner) {
  object->HandleMessage(kMsgAttached, 0, 0, object);
  if (owner) owner->NotifyListeners(object, kMsgAttached, 0, 0);
  for (CChunkObject* child = object->first_child_; child; child = child->next_sibling_) {
    AnnounceSubtree(child, owner);
  }
}

void CChunkObject::AnnounceAdded(CChunkObject* first, int count) {
  // The chain's objects are collected first: InsertChild links a successor after the
  // chain, and a handler may relink objects while the walk runs. Most chains are one
  // object long.
  CChunkObject* few[4];
  std::vector<CChunkObject*> many;
  CChunkObject** chain = few;
  if (count > static_cast<int>(std::size(few))) {
    many.resize(static_cast<size_t>(count));
    chain = many.data();
  }
  CChunkObject* object = first;
  for (int i = 0; i < count; ++i, object = object->next_sibling_) chain[i] = object;
  for (int i = 0; i < count; ++i) {
    chain[i]->SetOwnerRecursive(owner_);
    AnnounceSubtree(chain[i], owner_);
  }
}

void CChunkObject::AddChild(CChunkObject* chain) {
  if (chain) AnnounceAdded(chain, LinkChain(false, nullptr, chain));
}

void CChunkObject::AddAttachment(CChunkObject* chain) {
  if (chain) AnnounceAdded(chain, LinkChain(true, nullptr, chain));
}

void CChunkObject::InsertChild(CChunkObject* chain, int index) {
  if (!chain) return;
  CChunkObject* successor = first_child_;
  for (int i = 0; i < index && successor; ++i) successor = successor->next_sibling_;
  AnnounceAdded(chain, LinkChain(false, successor, chain));
}

bool CChunkObject::Detach() {
  if (!parent_) return true;
  if (owner_) {
    owner_->NotifyListeners(this, kMsgDetached, 0, reinterpret_cast<MessageArg>(this));
    owner_->RemoveListeners(this);
  }
  parent_->Unlink(this);
  return true;
}

void CChunkObject::MoveTo(CChunkObject* parent) {
  if (!parent) return;
  Detach();
  parent->AddChild(this);
}

namespace {

bool Contains(const CChunkObject* ancestor, const CChunkObject* object) {
  for (const CChunkObject* p = object; p; p = p->GetParent()) {
    if (p == ancestor) return true;
  }
  return false;
}

}  // namespace

bool CChunkObject::SwapWith(CChunkObject& other) {
  if (&other == this) return true;
  if (Contains(this, &other) || Contains(&other, this)) return false;
  // Each takes the other's position: note the neighbours, unlink both, then link each
  // where the other stood. Adjacent siblings are each other's neighbour.
  struct Place {
    CChunkObject* parent;
    bool attachments;
    CChunkObject* successor;
  };
  const auto place_of = [](CChunkObject& object, CChunkObject& partner) {
    CChunkObject* successor = object.next_sibling_;
    return Place{object.parent_, object.in_attachments_,
                 successor == &partner ? &object : successor};
  };
  const Place place_a = place_of(*this, other);
  const Place place_b = place_of(other, *this);
  if (place_a.parent) place_a.parent->Unlink(this);
  if (place_b.parent) place_b.parent->Unlink(&other);
  std::swap(first_child_, other.first_child_);
  std::swap(last_child_, other.last_child_);
  std::swap(first_attachment_, other.first_attachment_);
  std::swap(last_attachment_, other.last_attachment_);
  std::swap(owner_, other.owner_);
  for (CChunkObject* object : {this, &other}) {
    for (CChunkObject* list : {object->first_child_, object->first_attachment_}) {
      for (CChunkObject* o = list; o; o = o->next_sibling_) o->parent_ = object;
    }
  }
  // A place whose successor is the other object waits until that one is linked.
  const auto link = [](const Place& place, CChunkObject* object) {
    if (place.parent) place.parent->LinkChain(place.attachments, place.successor, object);
  };
  if (place_b.successor == &other) {
    link(place_a, &other);
    link(place_b, this);
  } else {
    link(place_b, this);
    link(place_a, &other);
  }
  NoteSceneChange();
  for (CChunkObject* object : {&other, this}) {
    object->SetOwnerRecursive(object->owner_);
    AnnounceSubtree(object, object->owner_);
  }
  return true;
}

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

bool CChunkObject::SubscribeByName(int id, uint32_t tag, const char* name) {
  return owner_ && owner_->AddNamedListener(id, tag, name, this);
}

bool CChunkObject::SubscribeToChildren(int id, uint32_t tag) {
  return owner_ && owner_->AddChildListener(id, tag, this);
}

bool CChunkObject::NotifySubscribers(int id, MessageArg a, MessageArg b) {
  return owner_ && owner_->NotifyListeners(this, id, a, b);
}

int CChunkObject::NextTagSerial() { return owner_ ? owner_->NextTagSerial(GetTag()) : 0; }

// --- Loading -----------------------------------------------------------------------------

bool CChunkObject::Load(CChunkStream& stream) {
  stream.TakeTag();
  // In "0200" streams the attachment list and the child list follow the chunk. Those not
  // read are passed over, or the rest of the enclosing list would be read from inside
  // them. A chunk whose stream cannot be made is passed over as it is refused.
  int lists_left = stream.version() == kVersion0200 ? 2 : 0;
  bool result = false;
  WithinRefusal([&] {
    bool read;
    {
      auto chunk = CChunkStream::InitOverChunk(stream);
      read = ReadWithinBudget(*chunk);
      CLoadLockScope lock(*this);
      SetReading(false);
      if (read) HandleMessage(kMsgLoaded, 0, 0, this);
    }
    result = read;
    if (lists_left == 0 || !read) return;
    {
      --lists_left;
      auto list = CChunkStream::InitOverChunk(stream);
      result = ReadAttachments(*list);
    }
    if (result) {
      --lists_left;
      auto list = CChunkStream::InitOverChunk(stream);
      result = ReadChildren(*list);
    }
  });
  for (; lists_left > 0; --lists_left) stream.SkipChunk();
  return result && !read_refused_;
}

bool CChunkObject::LoadWithHeader(CChunkStream& stream) {
  if (!VersionAtLeast(stream.version(), kVersion0300)) return Load(stream);
  stream.TakeTag();
  bool loaded = false;
  // Attaching, reading and the notices are all this object's: a refusal in any of them
  // costs the object alone, and the file reads on after its chunk.
  WithinRefusal([&] {
    auto chunk = CChunkStream::InitOverChunk(stream);
    int32_t parent_index = 0;
    uint8_t method = 0;
    // A header cut short names no parent: its zeroed index would wrongly mean the content
    // base.
    if (!chunk->ReadInt(&parent_index) || chunk->ReadByte(&method) != 1) return;
    auto decoder = CChunkStream::InitDecoder(*chunk, method & 0x7F);
    if (!owner_) return;
    SetReading(true);
    bool attached;
    {
      CLoadLockScope lock(owner_);
      attached = owner_->AttachIndexedObject(this, parent_index, (method & 0x80) != 0);
    }
    if (!attached) {
      SetReading(false);
      return;
    }
    const bool read = ReadWithinBudget(*decoder);
    CLoadLockScope lock(owner_);
    SetReading(false);
    if (!read) return;
    HandleMessage(kMsgLoaded, 0, 0, this);
    if (owner_) owner_->NotifyListeners(this, kMsgLoaded, 0, 0);
    loaded = true;
  });
  return loaded;
}

bool CChunkObject::ReadList(CChunkStream& stream, bool as_attachment) {
  // Lists nest inside objects: past the depth limit a list is passed over unread, and
  // closing its chunk skips it.
  if (GetDepth() < kMaxTreeDepth) {
    while (ReadListObject(stream, as_attachment)) {
    }
  }
  HandleMessage(as_attachment ? kMsgAttachmentsRead : kMsgChildrenRead, 0, 0, this);
  return true;
}

bool CChunkObject::ReadChildren(CChunkStream& stream) { return ReadList(stream, false); }

bool CChunkObject::ReadAttachments(CChunkStream& stream) { return ReadList(stream, true); }

bool CChunkObject::ReadChild(CChunkStream& stream) { return ReadListObject(stream, false); }

bool CChunkObject::ReadAttachment(CChunkStream& stream) { return ReadListObject(stream, true); }

namespace {

// Passes over the list object whose tag has been peeked. In "0200" lists every object is
// followed by its two list blocks; elsewhere the object's chunk is all there is.
void SkipListObject(CChunkStream& stream) {
  stream.SkipChunk();
  if (stream.version() == kVersion0200) {
    stream.SkipChunk();
    stream.SkipChunk();
  }
}

}  // namespace

bool CChunkObject::ReadListObject(CChunkStream& stream, bool as_attachment) {
  const uint32_t tag = stream.PeekTag();
  if (tag == kTagEnd) return false;
  // Children of a list take an index number, attachments none; no list object keeps it.
  // Writers number later objects with it counted.
  if (!as_attachment && owner_) owner_->TakeNextIndex();
  // An object that cannot even be made is passed over as one of an unknown class.
  std::unique_ptr<CChunkObject> object;
  try {
    object = CClassRegistry::Instance().Create(tag);
  } catch (const std::bad_alloc&) {
  }
  if (!object) {
    SkipListObject(stream);
    return true;
  }
  CChunkObject* raw = object.release();
  raw->SetReading(true);
  bool attached;
  {
    CLoadLockScope lock(owner_);
    attached = raw->WithinRefusal([&] {
      if (as_attachment) {
        AddAttachment(raw);
      } else {
        AddChild(raw);
      }
    });
  }
  if (attached) {
    raw->Load(stream);
  } else {
    // Refused while it was announced: its chunks are passed over unread.
    SkipListObject(stream);
  }
  CLoadLockScope lock(owner_);
  if (!raw->ReadRefused()) {
    raw->WithinRefusal([&] {
      if (owner_) owner_->NotifyListeners(raw, kMsgLoaded, 0, 0);
    });
  }
  if (raw->ReadRefused()) {
    // What it made past the budget goes with it, leaving the budget to its siblings. The
    // notices of its going are not the load's to pay for.
    CBudgetInForce unbudgeted(nullptr);
    raw->Detach();
    delete raw;
  }
  return true;
}

}  // namespace plenar
