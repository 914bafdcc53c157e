/*
 * Keeps the source and current names and ids of one load's items and answers look-ups on them. An
 * entry starts with both sides equal; NextName and NextId then move only the current side until
 * the caller finds it free. CWorldNameLists searches by walking a list, while CWorldEntryIndex
 * gives the same answers from hash maps that it fills as the list grows. Hide and Show work as a
 * pair over the node list, with each entry holding the state to restore.
 */
#include "player/engine/world_name_lists.h"

#include <cstring>

#include "player/scene/node.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

// Null matches nothing, not even another null, so entries without a name are never found by name.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

CNode* SceneNodeOf(const CWorldItemName* entry) {
  // The item is stored as void*, so it must go back to CPropertyObject before the dynamic_cast;
  // this holds only for entries of the node list.
  auto* object = dynamic_cast<CTransformObject*>(static_cast<CPropertyObject*>(entry->GetItem()));
  return object ? object->GetNode() : nullptr;
}

}  // namespace

void CWorldItemName::SetName(const char* text) {
  if (text) {
    source_name_ = text;
    current_name_ = text;
  } else {
    source_name_.reset();
    current_name_.reset();
  }
}

void CWorldItemName::SetCurrentName(const char* text) {
  if (text)
    current_name_ = text;
  else
    current_name_.reset();
}

void CWorldItemName::NextName() {
  // Built from the source name, so suffixes do not pile up: Box0 is followed by Box1, not Box01.
  // Without a source name the result is the bare number.
  current_name_ = source_name_.value_or("") + std::to_string(suffix_counter_);
  ++suffix_counter_;
}

void CWorldItemName::NextId() {
  // Grows before use, unlike the suffix: with both counters at 5 the next id is 6 but the next
  // name ends in 5.
  ++id_counter_;
  current_id_ = id_counter_;
}

void CWorldNameLists::Hide() {
  // A second pass would save the hidden state over the original one, and Show would then leave
  // every node hidden.
  if (hidden_) return;
  hidden_ = true;
  for (auto* entry : CListRange<CWorldNodeName>(lists_[kWorldNodes].GetHead())) {
    if (CNode* node = SceneNodeOf(entry)) {
      entry->saved_hidden = node->IsHidden();
      node->SetHidden(true, true);
    }
  }
}

void CWorldNameLists::Show() {
  if (!hidden_) return;
  hidden_ = false;
  for (auto* entry : CListRange<CWorldNodeName>(lists_[kWorldNodes].GetHead())) {
    if (CNode* node = SceneNodeOf(entry)) node->SetHidden(entry->saved_hidden, true);
  }
}

CWorldItemName* CWorldNameLists::FindBySourceName(int list, const char* name) const {
  for (auto* entry : CListRange<CWorldItemName>(lists_[list].GetHead()))
    if (Same(entry->GetSourceName(), name)) return entry;
  return nullptr;
}

CWorldItemName* CWorldNameLists::FindByCurrentName(int list, const char* name) const {
  for (auto* entry : CListRange<CWorldItemName>(lists_[list].GetHead()))
    if (Same(entry->GetCurrentName(), name)) return entry;
  return nullptr;
}

CWorldItemName* CWorldNameLists::FindBySourceId(int list, int32_t id) const {
  for (auto* entry : CListRange<CWorldItemName>(lists_[list].GetHead()))
    if (entry->GetSourceId() == id) return entry;
  return nullptr;
}

CWorldItemName* CWorldNameLists::FindByCurrentId(int list, int32_t id) const {
  for (auto* entry : CListRange<CWorldItemName>(lists_[list].GetHead()))
    if (entry->GetCurrentId() == id) return entry;
  return nullptr;
}

void CWorldEntryIndex::CatchUp() {
  // Resumes after the last entry taken in, or at the head while there is none. That entry must
  // stay in the list, and a later rename does not reach the maps.
  for (const CListNode* n = last_ ? last_->GetNext() : list_.GetHead(); n; n = n->GetNext()) {
    auto* entry = static_cast<CWorldItemName*>(const_cast<CListNode*>(n));
    // try_emplace leaves an existing key alone, so the first of several equal names wins, as in
    // the list walks.
    if (entry->GetSourceName()) source_names_.try_emplace(entry->GetSourceName(), entry);
    if (entry->GetCurrentName()) current_names_.try_emplace(entry->GetCurrentName(), entry);
    source_ids_.try_emplace(entry->GetSourceId(), entry);
    last_ = n;
    ++visited_;
  }
}

namespace {

template <typename Map, typename Key>
CWorldItemName* Lookup(const Map& map, const Key& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

CWorldItemName* CWorldEntryIndex::FindBySourceName(const char* name) {
  // A std::string cannot be made from null.
  if (!name) return nullptr;
  CatchUp();
  return Lookup(source_names_, std::string(name));
}

CWorldItemName* CWorldEntryIndex::FindByCurrentName(const char* name) {
  if (!name) return nullptr;
  CatchUp();
  return Lookup(current_names_, std::string(name));
}

CWorldItemName* CWorldEntryIndex::FindBySourceId(int32_t id) {
  CatchUp();
  return Lookup(source_ids_, id);
}

const char* CWorldNameLists::MapName(int list, const char* name) const {
  const CWorldItemName* entry = FindBySourceName(list, name);
  // The result belongs to the entry or is the caller's own pointer, and is null when the entry
  // found has no current name.
  return entry ? entry->GetCurrentName() : name;
}

}  // namespace plenar
