#include "player/format/multi_stream.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

#include "player/format/chunk_stream.h"
#include "player/format/content_base.h"
#include "player/format/load_lock.h"
#include "player/format/memory_stream.h"

namespace plenar {
namespace {

struct SubStream {
  bool started = false;
  bool wants_more = true;
  bool finished = false;
  // The sub-stream's object is reached through the owner's index table, never through a
  // pointer kept across steps: handlers may delete it meanwhile (a second object group
  // replaces the first), which empties its entry.
  bool has_object = false;
  int32_t index = -1;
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

// Makes, indexes and attaches the object of a sub-stream whose header has arrived.
void StartSubStream(SubStream& sub, CContentBase& owner) {
  const uint32_t tag = sub.reader->PeekTag();
  if (tag == kTagEnd) return;
  // One index per sub-stream, taken once even when the tag is not registered, so that
  // the objects after it keep the indices their writer gave them.
  const int32_t index = owner.TakeNextIndex();
  sub.started = true;
  std::unique_ptr<CChunkObject> made = CClassRegistry::Instance().Create(tag);
  if (!made) {
    CLoadLockScope lock(&owner);
    owner.SetIndexedObject(index, nullptr);
    return;
  }
  CChunkObject* object = made.release();
  object->SetIndex(index);
  object->SetOwnerRecursive(&owner);
  sub.reader->TakeTag();
  int32_t length = 0;
  int32_t parent_index = 0;
  uint8_t method = 0;
  sub.reader->ReadInt(&length);
  sub.reader->ReadInt(&parent_index);
  sub.reader->ReadByte(&method);
  object->SetReading(true);
  CLoadLockScope lock(&owner);
  // An object that the table cannot hold (past its limit) could not be reached again.
  if (!owner.SetIndexedObject(index, object) ||
      !owner.AttachIndexedObject(object, parent_index, (method & 0x80) != 0)) {
    delete object;
    return;
  }
  if (object->GetTag() == kTagMultiStream) {
    object->Detach();
    delete object;
    return;
  }
  sub.has_object = true;
  sub.index = index;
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
  // not back costs nothing.
  std::map<int32_t, std::unique_ptr<SubStream>> subs;
  uint8_t block[kCopyBlockSize];
  while (stream.status() == StreamStatus::kOk) {
    int32_t index = 0;
    int32_t length = 0;
    if (!stream.ReadInt(&index) || !stream.ReadInt(&length)) break;
    if (index < 0 || index >= count) break;
    std::unique_ptr<SubStream>& slot = subs[index];
    if (!slot) {
      try {
        slot = std::make_unique<SubStream>();
      } catch (const std::exception&) {
        return false;
      }
      slot->reader = CChunkStream::InitOverMemory(slot->memory, /*write=*/false);
      slot->reader->set_version(stream.version());
      slot->reader->set_decode_budget(stream.decode_budget());
    }
    SubStream& sub = *slot;
    if (length <= 0) {
      if (sub.wants_more && !sub.finished) {
        if (CChunkObject* object = sub.Object(*owner)) {
          object->ReadData(*sub.reader, 0, sub.memory.total_size(), /*last=*/true);
          EndObjectRead(*object);
        }
      }
      sub.finished = true;
      continue;
    }
    // Data of a sub-stream without an object is read and dropped.
    const bool keep = !sub.started || sub.Object(*owner);
    for (size_t left = static_cast<uint32_t>(length); left > 0;) {
      const size_t want = std::min(left, sizeof block);
      const size_t got = stream.Read(block, want);
      if (keep && got > 0 && sub.memory.Write(block, got) != got) return false;
      left -= got;
      if (got < want) break;
    }
    if (!sub.started && sub.memory.total_size() >= kSubStreamHeaderSize) {
      StartSubStream(sub, *owner);
    }
    if (sub.started && sub.memory.total_size() > kSubStreamHeaderSize && sub.wants_more &&
        sub.Unread() > 0) {
      if (CChunkObject* object = sub.Object(*owner)) {
        sub.wants_more =
            object->ReadData(*sub.reader, sub.Unread(), sub.memory.total_size(), false);
      }
    }
  }
  for (auto& [index, sub] : subs) {
    if (!sub->wants_more) {
      owner->TakeNextIndex();
      if (CChunkObject* object = sub->Object(*owner)) {
        object->ReadWithinBudget(*sub->reader);
        EndObjectRead(*object);
      }
    } else if (!sub->finished) {
      // Never closed: its read ends with the chunk.
      if (CChunkObject* object = sub->Object(*owner)) EndObjectRead(*object);
    }
  }
  return true;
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
