#include "player/format/content_base.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/data_feed.h"
#include "player/format/decode_budget.h"
#include "player/format/page_budgets.h"
#include "player/format/scrambled_read_stream.h"

namespace plenar {

using platform::base::LoadLE32;
using platform::base::StoreLE32;

CContentBase::CContentBase() : table_(kMaxIndexedObjects) {
  SetTag(kTagContentBase);
  SetOwner(this);
  SetIndex(0);
}

CContentBase::~CContentBase() {
  // The tree goes first, while the listener records and the table it reports to exist.
  DeleteSubtree();
  owner_ = nullptr;
}

bool CContentBase::OpenObjectFile(CDataFeed* feed, uint32_t expected_version,
                                  uint32_t expected_magic) {
  if (!feed) return false;
  CScrambledReadStream reader(feed, kClearPrefixSize, &bytes_read_);
  if (!reader.IsValid()) {
    status_ = kLoadError;
    return false;
  }
  ReadObjectFile(reader, expected_version, expected_magic);
  // Data that was never stored cannot have been read: the load is not a success.
  if (feed->GetError() != CDataFeed::Error::kNone) {
    status_ = kLoadFeedFailed;
  } else if (!reached_end_tag_ && feed->IsAborted() && LoadStatusIsUsable(status_)) {
    // A download stopped before the list's end: what came is only part of the object.
    status_ = kLoadError;
  }
  return true;
}

int CContentBase::ReadObjectFile(CScrambledReadStream& reader, uint32_t expected_version,
                                 uint32_t expected_magic) {
  loading_.store(true, std::memory_order_relaxed);
  {
    CLoadLockScope lock(this);
    published_header_.reset();
  }
  status_ = kLoadOk;
  reached_end_tag_ = false;
  body_cut_ = false;
  // A page's loads share its allowance, and each keeps its budget afterwards so that what
  // its objects hold stays charged.
  std::unique_ptr<platform::base::DecodeBudget> shared =
      page_budgets_ ? page_budgets_->Begin(&reader) : nullptr;
  std::optional<platform::base::DecodeBudget> own;
  if (!shared) own.emplace(&reader);
  platform::base::DecodeBudget& budget = shared ? *shared : *own;
  {
    // Every stream the readers open on this thread, memory copies included, charges it.
    CBudgetInForce in_force(&budget);
    try {
      ReadBody(reader, expected_version, expected_magic, budget);
    } catch (const std::bad_alloc&) {
      // Refused outside any object's reading (each object catches its own): the budget
      // cannot take even the making of the streams or of the next object, so the file is
      // read no further.
      status_ = kLoadError;
    }
    // The read has ended: what the names owe is served now, and announcements made while
    // serving it are served as they come.
    loading_.store(false, std::memory_order_relaxed);
    try {
      ServeAllOwed();
    } catch (const std::bad_alloc&) {
      // Waiters of a name the budget refused to serve keep what they were last served.
    }
  }
  decoded_bytes_ = budget.used();
  if (shared)
    page_budgets_->End(std::move(shared),
                       static_cast<uint64_t>(std::max<int64_t>(reader.GetDeliveredCount(), 0)));
  bytes_read_.store(-1, std::memory_order_relaxed);
  loading_.store(false, std::memory_order_relaxed);
  return status_;
}

void CContentBase::ReadBody(CScrambledReadStream& reader, uint32_t expected_version,
                            uint32_t expected_magic, const platform::base::DecodeBudget& budget) {
  auto top = CChunkStream::InitOverReader(reader);
  uint8_t head[8];
  const size_t head_read = top->ReadBytes(head, sizeof head);
  uint8_t magic[4];
  uint8_t version[4];
  StoreLE32(magic, expected_magic);
  StoreLE32(version, expected_version);
  // The major version is the first two digits compared as text; the last two only
  // tell a newer minor version, which is still read.
  if (std::memcmp(head, magic, 4) != 0) {
    status_ = kLoadNotAnObjectFile;
    return;
  }
  if (head_read < sizeof head) {
    // Cut inside the version digits: the zeros read in their place would pass as old.
    status_ = kLoadError;
    return;
  }
  if (std::memcmp(head + 4, version, 2) > 0) {
    status_ = kLoadNewerMajorVersion;
    return;
  }
  if (std::memcmp(head + 4, version, 2) == 0 && std::memcmp(head + 6, version + 2, 2) > 0) {
    status_ = kLoadNewerMinorVersion;
  }
  format_version_ = LoadLE32(head + 4);
  reader.set_version(format_version_);
  top->set_version(format_version_);
  next_index_ = 1;
  // Without its own entry no object could name the base as its parent: the file cannot
  // be read at all.
  if (!ResetIndexTable()) throw std::bad_alloc();
  if (VersionAtLeast(format_version_, kVersion0300)) {
    ReadTopLevelObjects(*top, reader);
  } else {
    ReadOldBody(*top, reader);
  }
  if (budget.spent() || !BodyComplete(*top, reader)) status_ = kLoadError;
}

std::optional<CHeaderFields> CContentBase::GetPublishedHeader() const {
  CLoadLockScope lock(this);
  return published_header_;
}

void CContentBase::PublishHeader(const CHeaderFields& fields) {
  if (!published_header_) published_header_ = fields;
}

float CContentBase::GetLoadProgress() const {
  const int32_t read = bytes_read_.load(std::memory_order_relaxed);
  // A load that has ended is complete, whether or not the file gave its total length.
  if (read < 0) return 1.0f;
  const int32_t total = total_bytes_.load(std::memory_order_relaxed);
  if (total <= 0) return 0.0f;
  const float fraction = static_cast<float>(read) / static_cast<float>(total);
  return std::clamp(fraction, 0.0f, 0.99f);
}

bool CContentBase::ResetIndexTable() {
  table_ = CPointerArray<CChunkObject>(kMaxIndexedObjects);
  SetIndex(0);
  return table_.Set(0, this);
}

void CContentBase::ReadOldBody(CChunkStream& top, const CScrambledReadStream& reader) {
  auto decoder = CChunkStream::InitDecoder(top, 1);
  decoder->PeekTag();
  total_bytes_.store(reader.GetTotalLength(), std::memory_order_relaxed);
  ReadChildren(*decoder);
  // The list is coded as a whole: its coded data cut inside a token is a cut file.
  body_cut_ = decoder->DecoderTruncated();
}

bool CContentBase::BodyComplete(const CChunkStream& top, const CScrambledReadStream& reader) const {
  if (body_cut_ || !reader.HeaderRead()) return false;
  if (reached_end_tag_) return true;
  // A chunk that claimed more bytes than came. (An old body's decoder drains the top
  // stream whole: there the end of its coded data tells instead.)
  if (VersionAtLeast(format_version_, kVersion0300) && top.status() == StreamStatus::kError)
    return false;
  // A list may also end with the data; then the data must reach the length the file
  // gives for itself, when it gives one.
  const int32_t total = reader.GetTotalLength();
  return total <= 0 || reader.GetCount() >= total;
}

void CContentBase::ReadTopLevelObjects(CChunkStream& top, const CScrambledReadStream& reader) {
  top.PeekTag();  // makes the read stream take its key header
  total_bytes_.store(reader.GetTotalLength(), std::memory_order_relaxed);
  while (top.status() == StreamStatus::kOk) {
    const uint32_t tag = top.PeekTag();
    if (tag == kTagEnd) {
      // A tag that cannot be read also reads as the end: only a whole one counts.
      reached_end_tag_ = top.tag_peeked();
      break;
    }
    // Tags are four printable characters. Anything else is not an object: what a server
    // sends after the file (zeros, another transfer's bytes) ends the list there, so a
    // transfer that never ends cannot keep the load reading.
    if (!IsTextTag(tag)) break;
    const int32_t index = TakeNextIndex();
    // An object that cannot even be made costs its own chunk only: it is passed over, and
    // its index stays taken so that later parent indices name what their writer meant.
    std::unique_ptr<CChunkObject> made;
    try {
      made = CClassRegistry::Instance().Create(tag);
    } catch (const std::bad_alloc&) {
      top.SkipChunk();
      continue;
    }
    if (!made) {
      {
        CLoadLockScope lock(this);
        SetIndexedObject(index, nullptr);
      }
      try {
        SkipUnregisteredObject(top);
      } catch (const std::bad_alloc&) {
        // Its chunk is passed over all the same (CChunkStream::InitOverChunk).
      }
      continue;
    }
    CChunkObject* object = made.release();
    {
      // Past the table's cap the object is still read; it only cannot be named as a
      // parent.
      CLoadLockScope lock(this);
      SetIndexedObject(index, object);
    }
    object->SetIndex(index);
    object->SetOwner(this);
    // Attaching, reading and the notices refuse the object alone (CChunkObject::
    // WithinRefusal).
    object->LoadWithHeader(top);
    CLoadLockScope lock(this);
    if (!object->GetParent()) {
      delete object;
    } else if (object->ReadRefused()) {
      // The budget refused what it was making: it goes with all it holds, so that its
      // cost ends with it and the objects after it still load. The notices of its going
      // are not the load's to pay for.
      CBudgetInForce unbudgeted(nullptr);
      object->Detach();
      delete object;
    } else if (object->GetTag() == kTagMultiStream) {
      // It has delivered its sub-objects to their parents.
      object->Detach();
      delete object;
    }
    // A file whose data decodes past the budget is not read further.
    if (const platform::base::DecodeBudget* budget = top.decode_budget(); budget && budget->spent())
      break;
  }
}

bool CContentBase::IsTextTag(uint32_t tag) {
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (tag >> shift) & 0xFF;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void CContentBase::SkipUnregisteredObject(CChunkStream& top) {
  top.TakeTag();
  auto chunk = CChunkStream::InitOverChunk(top);
  int32_t parent_index = 0;
  uint8_t method = 0;
  chunk->ReadInt(&parent_index);
  chunk->ReadByte(&method);
  auto decoder = CChunkStream::InitDecoder(*chunk, method & 0x7F);
  uint8_t portion[16];
  for (int i = 0; i < 8; ++i) {
    if (decoder->Read(portion, sizeof portion) < sizeof portion) break;
  }
}

// --- The index table -------------------------------------------------------------------

bool CContentBase::SetIndexedObject(int32_t index, CChunkObject* object) {
  return index >= 0 && table_.Set(static_cast<size_t>(index), object);
}

CChunkObject* CContentBase::GetIndexedObject(int32_t index) const {
  return index >= 0 ? table_.Get(static_cast<size_t>(index)) : nullptr;
}

void CContentBase::ForgetIndexedObject(int32_t index, const CChunkObject* object) {
  if (index >= 0 && GetIndexedObject(index) == object)
    table_.Set(static_cast<size_t>(index), nullptr);
}

bool CContentBase::AttachIndexedObject(CChunkObject* object, int32_t index, bool as_attachment) {
  CChunkObject* parent = GetIndexedObject(index);
  if (!parent || !object) return false;
  int depth = 0;
  for (const CChunkObject* p = parent; p; p = p->GetParent(), ++depth) {
    // A file may name the object itself, or an object below it, as its parent.
    if (p == object || depth >= kMaxTreeDepth) return false;
  }
  if (as_attachment) {
    parent->AddAttachment(object);
  } else {
    parent->AddChild(object);
  }
  return true;
}

int32_t CContentBase::TakeNextIndex() {
  const int32_t index = next_index_;
  if (next_index_ < std::numeric_limits<int32_t>::max()) ++next_index_;
  return index;
}

// --- Listeners -------------------------------------------------------------------------

bool CContentBase::AddListener(int id, uint32_t tag, CChunkObject* listener) {
  try {
    auto group = std::find_if(listener_groups_.begin(), listener_groups_.end(),
                              [&](const ListenerGroup& g) { return g.id == id && g.tag == tag; });
    if (group == listener_groups_.end())
      group = listener_groups_.insert(listener_groups_.end(), ListenerGroup{id, tag, {}});
    const uint64_t serial = next_listener_serial_++;
    std::vector<ListenerRecord>& own = listener_records_[listener];
    own.reserve(own.size() + 1);
    group->records.emplace(serial, listener);
    own.push_back({static_cast<uint32_t>(group - listener_groups_.begin()), serial, {}});
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string CContentBase::NameKey(const char* name) { return std::string("n") + name; }

std::string CContentBase::ParentKey(const CChunkObject* parent) {
  std::string key(1 + sizeof parent, 'p');
  std::memcpy(key.data() + 1, static_cast<const void*>(&parent), sizeof parent);
  return key;
}

bool CContentBase::AddNamedListener(int id, uint32_t tag, const char* name,
                                    CChunkObject* listener) {
  if (!name) return false;
  try {
    return AddKeyedListener(id, tag, NameKey(name), listener);
  } catch (const std::exception&) {
    return false;
  }
}

bool CContentBase::AddChildListener(int id, uint32_t tag, CChunkObject* listener) {
  try {
    return AddKeyedListener(id, tag, ParentKey(listener), listener);
  } catch (const std::exception&) {
    return false;
  }
}

bool CContentBase::AddKeyedListener(int id, uint32_t tag, std::string key, CChunkObject* listener) {
  try {
    const uint64_t serial = next_listener_serial_++;
    std::vector<ListenerRecord>& own = listener_records_[listener];
    own.reserve(own.size() + 1);
    keyed_[key].records.emplace(serial, KeyedRecord{id, tag, listener});
    own.push_back({kKeyedGroup, serial, std::move(key)});
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void CContentBase::RemoveListeners(const CChunkObject* listener) {
  ForgetNamed(listener);
  const auto own = listener_records_.find(listener);
  if (own == listener_records_.end()) return;
  for (const ListenerRecord& record : own->second) {
    ++listener_work_;
    if (record.group != kKeyedGroup) {
      listener_groups_[record.group].records.erase(record.serial);
      continue;
    }
    const auto bucket = keyed_.find(record.key);
    if (bucket == keyed_.end()) continue;
    bucket->second.records.erase(record.serial);
    if (bucket->second.records.empty()) keyed_.erase(bucket);
  }
  listener_records_.erase(own);
}

void CContentBase::NoteNamed(CChunkObject* object, const char* name) {
  try {
    const auto place = named_places_.find(object);
    if (place != named_places_.end()) {
      if (place->second.first == name) return;
      ForgetNamed(object);
    }
    const uint64_t serial = next_listener_serial_++;
    // The place is noted first, so that ForgetNamed finds whatever of the entry was made
    // when an allocation below is refused: no name keeps an object that has gone, and no
    // name keeps an empty list.
    const auto place_made = named_places_.emplace(object, std::pair{std::string(name), serial});
    try {
      named_[place_made.first->second.first].emplace(serial, object);
    } catch (...) {
      ForgetNamed(object);
      throw;
    }
  } catch (const std::exception&) {
    // Unlisted, the object is only not found by holders that come after it.
  }
}

void CContentBase::ForgetNamed(const CChunkObject* object) {
  const auto place = named_places_.find(object);
  if (place == named_places_.end()) return;
  const auto list = named_.find(place->second.first);
  if (list != named_.end()) {
    list->second.erase(place->second.second);
    if (list->second.empty()) named_.erase(list);
  }
  named_places_.erase(place);
}

CChunkObject* CContentBase::FindNamed(const char* name) const {
  if (!name) return nullptr;
  const auto list = named_.find(name);
  return list == named_.end() ? nullptr : list->second.rbegin()->second;
}

bool CContentBase::NotifyListeners(CChunkObject* sender, int id, MessageArg a, MessageArg b) {
  if (!sender) return true;
  // A named object that comes or changes can be found by its name from now on.
  const char* name = sender->NoticeName();
  if (name && (id == kMsgLoaded || id == kMsgAttached || id == kMsgContentChanged)) {
    NoteNamed(sender, name);
  }
  struct Served {
    uint64_t serial;
    uint32_t group;  // kKeyedGroup: keys[key]
    int key;
    CChunkObject* object;
  };
  std::string keys[2];
  int key_count = 0;
  try {
    if (name) keys[key_count++] = NameKey(name);
    if (sender->GetParent()) keys[key_count++] = ParentKey(sender->GetParent());
  } catch (const std::exception&) {
    key_count = 0;
  }
  // The records to serve are taken first: a handler may add or remove records, and
  // those it removes are passed over below.
  std::vector<Served> served;
  for (uint32_t g = 0; g < listener_groups_.size(); ++g) {
    const ListenerGroup& group = listener_groups_[g];
    ++listener_work_;
    if ((group.id != 0 && group.id != id) || group.records.empty() || !sender->IsKindOf(group.tag))
      continue;
    for (const auto& [serial, object] : group.records) {
      ++listener_work_;
      served.push_back({serial, g, 0, object});
    }
  }
  for (int k = 0; k < key_count; ++k) {
    const auto bucket = keyed_.find(keys[k]);
    if (bucket == keyed_.end()) continue;
    if (name && k == 0 && Owes(bucket->second, keys[k], id, a, b)) continue;
    for (const auto& [serial, record] : bucket->second.records) {
      ++listener_work_;
      if ((record.id != 0 && record.id != id) || !sender->IsKindOf(record.tag)) continue;
      served.push_back({serial, kKeyedGroup, k, record.listener});
    }
  }
  std::sort(served.begin(), served.end(),
            [](const Served& x, const Served& y) { return x.serial > y.serial; });
  for (const Served& record : served) {
    CChunkObject* still = nullptr;
    if (record.group != kKeyedGroup) {
      const auto& records = listener_groups_[record.group].records;
      const auto found = records.find(record.serial);
      if (found != records.end()) still = found->second;
    } else if (const auto bucket = keyed_.find(keys[record.key]); bucket != keyed_.end()) {
      const auto found = bucket->second.records.find(record.serial);
      if (found != bucket->second.records.end()) still = found->second.listener;
    }
    if (still != record.object) continue;
    record.object->HandleMessage(id, a, b, sender);
  }
  return true;
}

namespace {

// Records a name's bucket may hold and still be served each announcement as it comes: four
// messages for each of sixteen waiters. Beyond them, serving every announcement to every
// record would cost the product of objects and waiters of one name.
constexpr size_t kServedAtOnce = 64;

}  // namespace

bool CContentBase::Owes(KeyedBucket& bucket, const std::string& key, int id, MessageArg a,
                        MessageArg b) {
  // A departure is served at once: its waiters must let go of what leaves.
  if (!IsLoading() || id == kMsgDetached || bucket.records.size() <= kServedAtOnce) return false;
  ++listener_work_;
  const auto same = std::find_if(bucket.owed.begin(), bucket.owed.end(),
                                 [id](const Owed& owed) { return owed.id == id; });
  if (same != bucket.owed.end()) {
    same->a = a;
    same->b = b;
  } else {
    bucket.owed.push_back({id, a, b});
  }
  if (!bucket.listed) {
    owing_.push_back(key);
    bucket.listed = true;
  }
  // Served again once the read has gone on by a byte per record: the work of serving
  // grows with the file's bytes, not with the announcements times the waiters.
  const int64_t read = GetBytesRead();
  if (read >= 0 && read - bucket.served_at >= static_cast<int64_t>(bucket.records.size()))
    ServeOwed(key);
  return true;
}

void CContentBase::ServeOwed(const std::string& key) {
  const auto bucket = keyed_.find(key);
  if (bucket == keyed_.end()) return;
  const std::vector<Owed> owed = std::move(bucket->second.owed);
  bucket->second.owed.clear();
  bucket->second.served_at = std::max<int64_t>(GetBytesRead(), 0);
  // Of the objects of the name, the newest that has not left: what each waiter would have
  // ended with, had it been served every announcement.
  CChunkObject* newest = FindNamed(key.c_str() + 1);
  if (!newest) return;
  for (const Owed& message : owed) {
    const auto records = keyed_.find(key);
    if (records == keyed_.end()) return;
    std::vector<std::pair<uint64_t, CChunkObject*>> served;
    for (const auto& [serial, record] : records->second.records) {
      ++listener_work_;
      if ((record.id == 0 || record.id == message.id) && newest->IsKindOf(record.tag))
        served.emplace_back(serial, record.listener);
    }
    // Newest record first, as every notice; one a handler removed is passed over.
    for (auto it = served.rbegin(); it != served.rend(); ++it) {
      const auto still = keyed_.find(key);
      if (still == keyed_.end()) return;
      const auto found = still->second.records.find(it->first);
      if (found == still->second.records.end() || found->second.listener != it->second) continue;
      it->second->HandleMessage(message.id, message.a, message.b, newest);
    }
  }
}

void CContentBase::ServeAllOwed() {
  const std::vector<std::string> owing = std::move(owing_);
  owing_.clear();
  for (const std::string& key : owing) {
    const auto bucket = keyed_.find(key);
    if (bucket == keyed_.end()) continue;
    bucket->second.listed = false;
    if (!bucket->second.owed.empty()) ServeOwed(key);
  }
}

int CContentBase::NextTagSerial(uint32_t tag) {
  for (auto& [serial_tag, count] : tag_serials_) {
    if (serial_tag == tag) return count++;
  }
  tag_serials_.emplace_back(tag, 1);
  return 0;
}

}  // namespace plenar
