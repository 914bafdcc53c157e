// Files an object file carries for its scripts and applets ("7600"): each is kept in
// memory under the engine's temporary path followed by its base name, with properties.
//
//   "7600"  a list of "7601" chunks (others skipped), each one file whose chunks are
//   "7699"  string stored name, i32 size, size bytes
//   "72PS"  the file's property set
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/format/object_list.h"
#include "player/format/tag.h"
#include "player/scene/object_id.h"
#include "player/scene/property.h"

namespace plenar {

class CChunkStream;
class CEmbeddedFileList;

inline constexpr uint32_t kTagEmbeddedFiles = MakeTag("7600");
inline constexpr uint32_t kTagEmbeddedFile = MakeTag("7601");
inline constexpr uint32_t kTagEmbeddedData = MakeTag("7699");

class CEmbeddedFile : public CListNode, public CPropertyList {
 public:
  explicit CEmbeddedFile(CEmbeddedFileList* list) : list_(list) {}
  // Its list's engine's counter; the process's for a list of no engine.
  CObjectIdCounter& GetObjectIds() const override;

  // Reads a "7601" body. False when the data is short; a size larger than the bytes left
  // in the chunk fails as a short read does.
  bool Read(CChunkStream& stream, const char* temp_path);

  // The temporary path followed by the stored name's part after its last "\" or "/".
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  const char* GetStoredName() const { return stored_name_ ? stored_name_->c_str() : nullptr; }
  // The name without its directory.
  const char* GetBaseName() const;
  int32_t GetSize() const { return static_cast<int32_t>(data_.size()); }
  const std::vector<uint8_t>& GetData() const { return data_; }
  // Copies the data into buffer (which holds GetSize() bytes); returns the size.
  int32_t CopyData(uint8_t* buffer) const;
  CEmbeddedFileList* GetList() const { return list_; }

 private:
  CEmbeddedFileList* list_;
  std::optional<std::string> name_;
  std::optional<std::string> stored_name_;
  std::vector<uint8_t> data_;
};

class CEmbeddedFileList : public CObjectList {
 public:
  // `ids` numbers the files' properties: their engine's counter, which outlives the list;
  // null for the process's.
  explicit CEmbeddedFileList(CObjectIdCounter* ids = nullptr) : ids_(ids) {}
  CObjectIdCounter& GetObjectIds() const { return ids_ ? *ids_ : ProcessObjectIds(); }

  // Reads a "7600" body, appending each file. False when a file's data was short (the
  // files read before it stay). The counter is raised past the ids each file brought, so
  // that none of them is handed out again.
  bool Read(CChunkStream& stream, const char* temp_path);
  // The first file whose base name, else full name, else stored name equals the name,
  // ignoring case; null for none.
  CEmbeddedFile* Find(const char* name) const;

 private:
  CObjectIdCounter* ids_;
};

}  // namespace plenar
