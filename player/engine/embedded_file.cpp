/*
 * Reads embedded files from a chunk stream into memory and finds them again by name. The list
 * creates one file object per chunk, lets it read its own name, bytes and properties, and appends
 * it only if that succeeds. A file draws property ids from its list's counter, so files of one
 * list share a single numbering.
 */
#include "player/engine/embedded_file.h"

#include <cstring>
#include <memory>

#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/scene/number_text.h"
#include "player/scene/property_set_format.h"

namespace plenar {
namespace {

// The result points into path, which must not be null: "a\b/c.txt" gives "c.txt", and a path
// ending in a separator gives an empty string.
const char* AfterDirectory(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

}  // namespace

const char* CEmbeddedFile::GetBaseName() const {
  // Null until a data chunk has set the name.
  return name_ ? AfterDirectory(name_->c_str()) : nullptr;
}

CObjectIdCounter& CEmbeddedFile::GetObjectIds() const {
  return list_ ? list_->GetObjectIds() : ProcessObjectIds();
}

int32_t CEmbeddedFile::CopyData(uint8_t* buffer) const {
  // A null buffer copies nothing but still returns the size.
  if (buffer && !data_.empty()) std::memcpy(buffer, data_.data(), data_.size());
  return GetSize();
}

bool CEmbeddedFile::Read(CChunkStream& stream, const char* temp_path) {
  return ReadChunkList(
      stream, [](uint32_t tag) { return tag == kTagEmbeddedData || tag == kTagPropertySet; },
      [&](CChunkStream& chunk, uint32_t tag) {
        if (tag == kTagPropertySet) return ReadPropertySet(chunk);
        std::string stored;
        chunk.ReadString(&stored);
        int32_t size = 0;
        // The size is bounded by the bytes the chunk holds before anything is allocated.
        if (!chunk.ReadInt(&size) || size < 0 || static_cast<size_t>(size) > chunk.Remaining())
          return false;
        stored_name_ = stored;
        // No separator is added: "/tmp/" with "a\b.txt" gives "/tmp/b.txt", but "/tmp" would give
        // "/tmpb.txt".
        name_ = std::string(temp_path ? temp_path : "") + AfterDirectory(stored.c_str());
        return chunk.ReadByteVector(static_cast<size_t>(size), &data_);
      });
}

bool CEmbeddedFileList::Read(CChunkStream& stream, const char* temp_path) {
  return ReadChunksOfTag(stream, kTagEmbeddedFile, [&](CChunkStream& chunk) {
    auto file = std::make_unique<CEmbeddedFile>(this);
    // On failure the unique_ptr frees the half-read file, which never joined the list.
    if (!file->Read(chunk, temp_path)) return false;
    for (const CProperty* p = file->first(); p != nullptr; p = p->next())
      GetObjectIds().Raise(p->id());
    Append(file.release());
    return true;
  });
}

// Three whole passes, so a base name match on a later file beats a full name match on an earlier
// one.
CEmbeddedFile* CEmbeddedFileList::Find(const char* name) const {
  if (!name) return nullptr;
  for (auto* file : CListRange<CEmbeddedFile>(GetHead()))
    if (file->GetBaseName() && EqualsIgnoreCase(file->GetBaseName(), name)) return file;
  for (auto* file : CListRange<CEmbeddedFile>(GetHead()))
    if (file->GetName() && EqualsIgnoreCase(file->GetName(), name)) return file;
  for (auto* file : CListRange<CEmbeddedFile>(GetHead()))
    if (file->GetStoredName() && EqualsIgnoreCase(file->GetStoredName(), name)) return file;
  return nullptr;
}

}  // namespace plenar
