// Named arrays of a mesh node: its named vertex shapes, each a list of records of four
// 32-bit values (vertex index, then the x, y and z position of that vertex in the
// shape), that the speech-script controller looks up by name.
//
// Stored form: the mesh node's "MMMS" chunk holds "MMMP" chunks until "END " (others
// skipped), each
//
//   i32 id, string name, i32 count n, n x (four 32-bit values)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/object_list.h"
#include "player/format/tag.h"

namespace plenar {

class CChunkStream;

inline constexpr uint32_t kTagNamedArrays = MakeTag("MMMS");
inline constexpr uint32_t kTagNamedArray = MakeTag("MMMP");

// One record: four 32-bit values as stored (a float is kept by its bits).
struct CNamedArrayRecord {
  uint32_t values[4] = {0, 0, 0, 0};
};

class CNamedArray : public CListNode {
 public:
  CNamedArray() = default;
  // A copy with name, id and records.
  std::unique_ptr<CNamedArray> Copy() const;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Replaces the name with a copy; null clears it.
  void SetItemName(const char* name);
  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  int32_t GetCount() const { return static_cast<int32_t>(records_.size()); }
  // Allocates n zeroed records when the array has none yet; later calls do nothing.
  void SetCount(int32_t n);
  // The record at the index; null when the index is not below the count.
  CNamedArrayRecord* GetRecord(int32_t index);
  const CNamedArrayRecord* GetRecord(int32_t index) const;

  // Reads one "MMMP" body. False when the stream ends early or the count is negative or
  // more than the bytes left in the chunk can hold.
  bool Read(CChunkStream& stream);

 private:
  std::optional<std::string> name_;
  std::vector<CNamedArrayRecord> records_;
  int32_t id_ = 0;
};

class CNamedArrayList : public CObjectList {
 public:
  // Reads "MMMP" chunks until "END " and appends each array read (a bad array is dropped,
  // the list goes on); other tags are skipped. False only when a chunk cannot be opened.
  bool Read(CChunkStream& stream);
  // The first array of that exact name, or null.
  CNamedArray* FindByName(const char* name) const;
  // Appends copies of every array of the other list.
  void CopyFrom(const CNamedArrayList& other);
};

}  // namespace plenar
