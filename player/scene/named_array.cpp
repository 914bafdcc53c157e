/*
 * Reads, copies and looks up lists of named records of four 32-bit words. The list reader gives
 * each matching chunk to a fresh array and keeps that array only if its own read succeeds. Copying
 * a list goes through each array's own copy, so the two lists share no records.
 */
#include "player/scene/named_array.h"

#include <cstring>
#include <new>

#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"

namespace plenar {
std::unique_ptr<CNamedArray> CNamedArray::Copy() const {
  auto copy = std::make_unique<CNamedArray>();
  copy->name_ = name_;
  copy->records_ = records_;
  copy->id_ = id_;
  return copy;
}

void CNamedArray::SetItemName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

void CNamedArray::SetCount(int32_t n) {
  // Records can be sized only once, so a repeated call leaves pointers from GetRecord valid. Zero
  // and negative counts are ignored.
  if (!records_.empty() || n <= 0) return;
  records_.resize(static_cast<size_t>(n));
}

CNamedArrayRecord* CNamedArray::GetRecord(int32_t index) {
  return index >= 0 && index < GetCount() ? &records_[static_cast<size_t>(index)] : nullptr;
}

const CNamedArrayRecord* CNamedArray::GetRecord(int32_t index) const {
  return index >= 0 && index < GetCount() ? &records_[static_cast<size_t>(index)] : nullptr;
}

bool CNamedArray::Read(CChunkStream& stream) {
  stream.ReadInt(&id_);
  std::string name;
  stream.ReadString(&name);
  if (stream.status() != StreamStatus::kOk) return false;
  // An empty stored name leaves the field alone, so a new array stays without a name and
  // FindByName passes over it.
  if (!name.empty()) name_ = std::move(name);
  int32_t count = 0;
  if (!stream.ReadInt(&count) || count < 0) return false;
  // The records grow with the bytes that arrive: the count is only a claim.
  records_.clear();
  const bool whole =
      ReadRecords(static_cast<size_t>(count), &records_, [&](CNamedArrayRecord& record) {
        for (uint32_t& value : record.values) {
          if (!stream.ReadInt(&value)) return false;
        }
        return true;
      });
  return whole && stream.status() == StreamStatus::kOk;
}

bool CNamedArrayList::Read(CChunkStream& stream) {
  return ReadChunksOfTag(stream, kTagNamedArray, [this](CChunkStream& chunk) {
    auto array = std::make_unique<CNamedArray>();
    if (array->Read(chunk)) Append(array.release());
    // True even after a failed array, so that one bad chunk does not end the walk.
    return true;
  });
}

CNamedArray* CNamedArrayList::FindByName(const char* name) const {
  if (!name) return nullptr;
  // With duplicate names the one nearest the head wins.
  for (CNamedArray* array : CListRange<CNamedArray>(GetHead())) {
    if (array->GetName() && std::strcmp(array->GetName(), name) == 0) return array;
  }
  return nullptr;
}

void CNamedArrayList::CopyFrom(const CNamedArrayList& other) {
  for (const CNamedArray* array : CListRange<CNamedArray>(other.GetHead()))
    Append(array->Copy().release());
}

}  // namespace plenar
