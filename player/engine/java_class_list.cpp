/*
 * Reads the Java classes of an object file into a list and looks them up by name. Each entry is
 * built apart and joins the list only once its bytes are complete, so a failed read leaves the
 * earlier entries in place but sets no main class.
 */
#include "player/engine/java_class_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/engine/engine.h"
#include "player/format/chunk_stream.h"

namespace plenar {
namespace {

constexpr size_t kMaxPath = 259;

}  // namespace

CJavaClassEntry::~CJavaClassEntry() {
  // A non-zero staticData leaves the bytes alone, since the entry does not own them.
  if (staticData == 0) delete[] data;
}

CJavaClassEntry* CJavaClassList::Find(const char* name) const {
  if (!name) return nullptr;
  for (auto* entry : CListRange<CJavaClassEntry>(GetHead()))
    if (entry->className && *entry->className == name) return entry;
  return nullptr;
}

bool ReadJavaClassList(CEngine* engine, CJavaClassList* list, CChunkStream& stream) {
  int32_t count = 0;
  std::string main;
  if (!stream.ReadInt(&count)) return false;
  stream.ReadString(&main);
  if (stream.status() != StreamStatus::kOk) return false;
  std::string first;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<CJavaClassEntry>();
    std::string name;
    stream.ReadString(&name);
    if (stream.status() != StreamStatus::kOk) return false;
    entry->className = name;
    std::string path = engine && engine->GetJavaClassPath() ? engine->GetJavaClassPath() : "";
    path += name;
    path += ".class";
    // Only the label is cut: a 300-character name with no class path makes 306 characters, kept as
    // 259, while className stays whole for Find.
    if (path.size() > kMaxPath) path.resize(kMaxPath);
    entry->fileName = std::move(path);
    int32_t size = 0;
    // The size is only a claim: the bytes are gathered as they arrive, then kept.
    std::vector<uint8_t> bytes;
    if (!stream.ReadInt(&size) || size < 0 || static_cast<size_t>(size) > stream.Remaining() ||
        !stream.ReadByteVector(static_cast<size_t>(size), &bytes) ||
        stream.status() == StreamStatus::kError) {
      return false;
    }
    entry->size = size;
    // A class of size 0 still gets one zeroed byte, so null here means only that memory ran out.
    entry->data = new (std::nothrow) uint8_t[size > 0 ? size : 1]();
    if (!entry->data) return false;
    std::copy(bytes.begin(), bytes.end(), entry->data);
    if (first.empty() && i == 0) first = name;
    list->Append(entry.release());
  }
  list->main_ = main.empty() ? first : main;
  // With no name from either source, GetMainClass answers null rather than an empty text.
  if (list->main_->empty()) list->main_.reset();
  return true;
}

}  // namespace plenar
