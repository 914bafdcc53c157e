/*
 * Fills a world's fields from its chunks, keeps its name counted in the attached number table, and
 * hides or shows its instance records. Each change of name or table follows one order: the current
 * name is withdrawn, the change is made, then the new name is added. Visibility is stored nowhere
 * in the world itself; it is derived from the records.
 */
#include "player/engine/world.h"

#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/format/java_object_hook.h"

namespace plenar {
namespace {

// The stored strings of "WRL1"; an empty string is none.
void ReadText(CChunkStream& stream, std::optional<std::string>* slot) {
  std::string text;
  stream.ReadString(&text);
  if (text.empty())
    slot->reset();
  else
    *slot = std::move(text);
}

}  // namespace

bool CWorld::Read(CChunkStream& stream) {
  return ReadChunksOfTag(stream, kTagWorldRecord, [this](CChunkStream& chunk) {
    // Strings longer than the chunk are cut to it by the stream, so none is allocated
    // past the bytes there are.
    if (numbers_) numbers_->Remove(GetName());
    ReadText(chunk, &name_);
    if (numbers_) numbers_->Add(GetName());
    ReadText(chunk, &url_);
    ReadText(chunk, &third_);
    chunk.ReadInt(&stored_);
    // The flag is stored as a byte, and every nonzero value turns the limit on.
    uint8_t limit = 0;
    chunk.ReadByte(&limit);
    instance_limit_ = limit != 0;
    chunk.ReadInt(&max_instances_);
    return true;
  });
}

void CWorld::HideInstances(bool all, bool from_tail) {
  if (all) {
    for (auto* lists : CListRange<CWorldNameLists>(instances_.GetHead())) lists->Hide();
    return;
  }
  // With records A, B, C and C already hidden, a call from the tail skips C and hides B.
  for (CListNode* n = from_tail ? instances_.GetTail() : instances_.GetHead(); n;
       n = from_tail ? n->GetPrev() : n->GetNext()) {
    auto* lists = static_cast<CWorldNameLists*>(n);
    if (!lists->IsHidden()) {
      lists->Hide();
      return;
    }
  }
}

void CWorld::ShowInstances(bool all, bool from_tail) {
  if (all) {
    for (auto* lists : CListRange<CWorldNameLists>(instances_.GetHead())) lists->Show();
    return;
  }
  for (CListNode* n = from_tail ? instances_.GetTail() : instances_.GetHead(); n;
       n = from_tail ? n->GetPrev() : n->GetNext()) {
    auto* lists = static_cast<CWorldNameLists*>(n);
    if (lists->IsHidden()) {
      lists->Show();
      return;
    }
  }
}

CWorld::~CWorld() {
  // Done in the body because name_ is still alive here; members are destroyed after it.
  if (numbers_) numbers_->Remove(GetName());
  ReportJavaObjectGone(this);
}

void CWorld::SetName(const char* name) {
  if (numbers_) numbers_->Remove(GetName());
  Store(&name_, name);
  if (numbers_) numbers_->Add(GetName());
}

void CWorld::SetNameNumbers(CNameNumbers* numbers) {
  if (numbers_) numbers_->Remove(GetName());
  numbers_ = numbers;
  if (numbers_) numbers_->Add(GetName());
}

bool CWorld::IsVisible() const {
  const auto* first = static_cast<const CWorldNameLists*>(instances_.GetHead());
  // False without instances. Hiding only a later record leaves the world visible.
  return first && !first->IsHidden();
}

}  // namespace plenar
