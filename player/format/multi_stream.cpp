#include "player/format/multi_stream.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/decode_budget.h"
#include "player/format/load_lock.h"
#include "player/format/memory_stream.h"

namespace plenar {

using platform::base::LoadLE32;
namespace {

// One sub-stream's record. Each refusal of memory costs the sub-stream's object alone:
// the other sub-streams read on, and what decides index numbering (the header bytes and
// the count of bytes received) is kept in the record itself, whatever happened to the
// buffer, so that the objects after the chunk take the indices their writer gave them.
struct SubStream {
  bool started = false;
  bool wants_more = true;
  bool finished = false;
  // Its data is discarded: its buffer or its object was refused.
  bool dropped = false;
  // Its object has answered an offer of data: wants_more is its answer.
  bool answered = false;
  // Refused before its object answered: it answers as an object of the base class would,
  // declining data past its header, so that it takes the closing index its writer gave it.
  bool declines = false;
  // The sub-stream's object is reached through the owner's index table, never through a
  // pointer kept across steps: handlers may delete it meanwhile (a second object group
  // replaces the first), which empties its entry.
  bool has_object = false;
  int32_t index = -1;
  uint8_t header[CMultiStream::kSubStreamHeaderSize] = {};
  size_t received = 0;
  CMemoryStream memory;
  std::unique_ptr<CChunkStream> reader;

  size_t Unread() const { return memory.total_size() - memory.read_position(); }
  // The object while it lives in the owner's tree, else null.
  CChunkObject* Object(const CContentBase& owner) const {
    if (!has_object) return nullptr;
    CLoadLockScope lock(&owner);
    return owner.GetIndexedObject(index);
  }
};

// A refusal: the sub-stream's object goes, with all it holds, and its data is dropped from
// now on.
void DropSubStream(SubStream& sub, CContentBase& owner) {
  if (!sub.answered) sub.declines = true;
  if (CChunkObject* object = sub.Object(owner)) {
    // The notices of its going are not the load's to pay for.
    CBudgetInForce unbudgeted(nullptr);
    CLoadLockScope lock(&owner);
    object->Detach();
    delete object;
  }
  sub.has_object = false;
  sub.dropped = true;
  sub.reader.reset();
  sub.memory.Clear();
}

// Makes, indexes and attaches the object of a sub-stream whose header has arrived.
// *first_index: the first index a sub-stream of this stream took (-1 before any).
void StartSubStream(SubStream& sub, CContentBase& owner, int32_t* first_index) {
  const uint32_t tag = LoadLE32(sub.header);
  if (tag == kTagEnd) return;
  // One index per sub-stream, taken once even when the tag is not registered or its
  // object cannot be made, so that the objects after it keep the indices their writer
  // gave them.
  const int32_t index = owner.TakeNextIndex();
  if (*first_index < 0) *first_index = index;
  sub.started = true;
  std::unique_ptr<CChunkObject> made;
  bool refused = sub.dropped;
  if (!refused) {
    try {
      made = CClassRegistry::Instance().Create(tag);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  if (!made) {
    {
      CLoadLockScope lock(&owner);
      owner.SetIndexedObject(index, nullptr);
    }
    if (refused) DropSubStream(sub, owner);
    return;
  }
  CChunkObject* object = made.release();
  object->SetIndex(index);
  object->SetOwnerRecursive(&owner);
  sub.reader->PeekTag();
  sub.reader->TakeTag();
  int32_t length = 0;
  int32_t parent_index = 0;
  uint8_t method = 0;
  sub.reader->ReadInt(&length);
  sub.reader->ReadInt(&parent_index);
  sub.reader->ReadByte(&method);
  object->SetReading(true);
  CLoadLockScope lock(&owner);
  // An object that the table cannot hold could not be reached again: past its limit, or
  // refused the memory to grow (a refusal of this sub-object).
  bool attached = false;
  const bool indexed = owner.SetIndexedObject(index, object);
  if (indexed) {
    object->WithinRefusal(
        [&] { attached = owner.AttachIndexedObject(object, parent_index, (method & 0x80) != 0); });
  }
  if (!attached || object->ReadRefused() || object->GetTag() == kTagMultiStream) {
    // Multiplexed streams do not nest. A sub-object whose parent, an earlier sub-object of
    // this stream, is not there (it went with a refusal) answers as a refused one does.
    const bool parent_gone = parent_index >= *first_index && parent_index < index &&
                             !owner.GetIndexedObject(parent_index);
    const bool table_refused =
        !indexed && static_cast<size_t>(index) < CContentBase::kMaxIndexedObjects;
    if (object->ReadRefused() || table_refused || (indexed && !attached && parent_gone))
      sub.declines = true;
    CBudgetInForce unbudgeted(nullptr);
    object->Detach();
    delete object;
    sub.dropped = true;
    return;
  }
  sub.has_object = true;
  sub.index = index;
}

// Offers the object what is buffered (last: the sub-stream was closed); the object is
// dropped when the offer is refused. Whether it wants more.
bool Offer(SubStream& sub, CContentBase& owner, bool last) {
  CChunkObject* object = sub.Object(owner);
  if (!object) return sub.wants_more;
  bool wants = false;
  if (!object->WithinRefusal([&] {
        wants =
            object->ReadData(*sub.reader, last ? 0 : sub.Unread(), sub.memory.total_size(), last);
      })) {
    DropSubStream(sub, owner);
    return !sub.declines && sub.wants_more;
  }
  sub.answered = true;
  if (last) EndObjectRead(*object);
  return wants;
}

// Buffers bytes of a sub-stream: its header into the record, everything into its memory
// stream while it has an object or may get one. A buffer that cannot grow drops it.
void Buffer(SubStream& sub, CContentBase& owner, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && sub.received + i < CMultiStream::kSubStreamHeaderSize; ++i)
    sub.header[sub.received + i] = bytes[i];
  sub.received += n;
  if (sub.dropped || (sub.started && !sub.Object(owner))) return;
  bool kept = false;
  try {
    if (!sub.reader) sub.reader = CChunkStream::InitOverMemory(sub.memory, /*write=*/false);
    kept = sub.memory.Write(bytes, n) == n;
  } catch (const std::bad_alloc&) {
  }
  if (!kept) DropSubStream(sub, owner);
}

}  // namespace

CMultiStream::CMultiStream() {
  SetTag(kTagMultiStream);
  SetPriority(kPriority);
  SetFlag(1);
}

bool CMultiStream::Read(CChunkStream& stream) {
  int32_t count = 0;
  stream.ReadInt(&count);
  CContentBase* owner = GetOwner();
  if (count <= 0 || !owner) return true;
  // Records are made as their sub-streams first appear, so a count that the data does
  // not back costs nothing. Each is one block, made a sub-stream ahead: a new sub-stream
  // takes the spare record, and the next spare is made then, so that one refused record
  // loses no sub-stream. Only when the spare cannot be made again either do the packets
  // end; the closing steps below still run for every record.
  using Records = std::map<int32_t, SubStream>;
  Records subs;
  Records::node_type spare;
  const auto make_spare = [&spare] {
    Records made;
    spare = made.extract(made.try_emplace(0).first);
  };
  uint8_t block[kCopyBlockSize];
  int32_t first_index = -1;
  bool whole = true;
  try {
    try {
      make_spare();
    } catch (const std::bad_alloc&) {
    }
    while (stream.status() == StreamStatus::kOk) {
      int32_t index = 0;
      int32_t length = 0;
      if (!stream.ReadInt(&index) || !stream.ReadInt(&length)) break;
      if (index < 0 || index >= count) break;
      auto found = subs.find(index);
      if (found == subs.end()) {
        if (spare.empty()) make_spare();
        spare.key() = index;
        found = subs.insert(std::move(spare)).position;
        try {
          make_spare();
        } catch (const std::bad_alloc&) {
        }
      }
      SubStream& sub = found->second;
      if (length <= 0) {
        if (sub.wants_more && !sub.finished && sub.Object(*owner)) Offer(sub, *owner, true);
        sub.finished = true;
        continue;
      }
      for (size_t left = static_cast<uint32_t>(length); left > 0;) {
        const size_t want = std::min(left, sizeof block);
        const size_t got = stream.Read(block, want);
        if (got > 0) Buffer(sub, *owner, block, got);
        left -= got;
        if (got < want) break;
      }
      if (!sub.started && sub.received >= kSubStreamHeaderSize)
        StartSubStream(sub, *owner, &first_index);
      if (sub.started && sub.received > kSubStreamHeaderSize && sub.wants_more) {
        if (sub.declines) {
          sub.wants_more = false;
        } else if (sub.Object(*owner) && sub.Unread() > 0) {
          sub.wants_more = Offer(sub, *owner, false);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    whole = false;
  }
  for (auto& [index, sub] : subs) {
    if (!sub.wants_more) {
      owner->TakeNextIndex();
      if (CChunkObject* object = sub.Object(*owner)) {
        object->ReadWithinBudget(*sub.reader);
        if (object->ReadRefused()) {
          DropSubStream(sub, *owner);
        } else {
          EndObjectRead(*object);
        }
      }
    } else if (!sub.finished) {
      // Never closed: its read ends with the chunk.
      if (CChunkObject* object = sub.Object(*owner)) EndObjectRead(*object);
    }
  }
  return whole;
}

bool CMultiStream::Write(CChunkStream& stream) {
  std::vector<CMemoryStream> empty(write_list_.size());
  std::vector<CMemoryStream*> sub_streams;
  for (CMemoryStream& memory : empty) sub_streams.push_back(&memory);
  WriteMultiStreamPackets(stream, sub_streams, max_active_);
  return true;
}

size_t WriteMultiStreamPackets(CChunkStream& stream, std::span<CMemoryStream* const> sub_streams,
                               int max_active) {
  const size_t count = sub_streams.size();
  size_t written = stream.WriteInt(static_cast<uint32_t>(count));
  if (count == 0) return written;
  std::vector<uint8_t> block(CMultiStream::kCopyBlockSize);
  std::vector<bool> done(count, false);
  std::vector<bool> active(count, false);
  const auto packet = [&](size_t j, size_t n) {
    written += stream.WriteInt(static_cast<uint32_t>(j));
    written += stream.WriteInt(static_cast<uint32_t>(n));
    if (n > 0) written += stream.WriteBytes(block.data(), n);
  };
  for (size_t j = 0; j < count; ++j) {
    const size_t n = sub_streams[j]->Read(block.data(), CMultiStream::kSubStreamHeaderSize);
    packet(j, n);
    if (n == 0) done[j] = true;
  }
  int active_count = 0;
  for (bool wrote = true; wrote;) {
    wrote = false;
    for (size_t j = 0; j < count; ++j) {
      if (!active[j] && !done[j] && active_count < max_active) {
        active[j] = true;
        ++active_count;
      }
      if (!active[j]) continue;
      const size_t n = sub_streams[j]->Read(block.data(), block.size());
      packet(j, n);
      wrote = true;
      if (n == 0) {
        done[j] = true;
        active[j] = false;
        --active_count;
      }
    }
  }
  return written;
}

}  // namespace plenar
