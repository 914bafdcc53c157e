// One load of a world: for every item that load brought into the engine, the name and id
// it had in the world's file (source) and the name and id it carries in the engine
// (current). Scripts ask a world's names through it, hiding, showing and unloading walk
// it, and the next load picks names that collide with neither the engine nor it.
//
// The ten lists, in order: 0 textures, 1 materials, 2 scene nodes, 3 sounds,
// 4 expressions, 5 tooltips, 6 events, 7 actions, 8 nested worlds, 9 image sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/format/object_list.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

class CChunkObject;
class CPropertyObject;

enum WorldList : int {
  kWorldTextures = 0,
  kWorldMaterials = 1,
  kWorldNodes = 2,
  kWorldSounds = 3,
  kWorldExpressions = 4,
  kWorldTooltips = 5,
  kWorldEvents = 6,
  kWorldActions = 7,
  kWorldNestedWorlds = 8,
  kWorldImageSets = 9,
  kWorldListCount = 10,
};

// A name entry. Names compare case-sensitively, byte for byte.
class CWorldItemName : public CListNode {
 public:
  const char* GetSourceName() const { return source_name_ ? source_name_->c_str() : nullptr; }
  const char* GetCurrentName() const { return current_name_ ? current_name_->c_str() : nullptr; }
  int32_t GetSourceId() const { return source_id_; }
  int32_t GetCurrentId() const { return current_id_; }
  void SetSourceId(int32_t id) { source_id_ = id; }
  void SetCurrentId(int32_t id) { current_id_ = id; }
  // Both ids become the id.
  void SetId(int32_t id) { source_id_ = current_id_ = id; }
  // Source and current name both become copies of the text (null clears them).
  void SetName(const char* text);
  void SetCurrentName(const char* text);
  // Current name = source name followed by the suffix counter, which then grows: name0,
  // name1, name2, ...
  void NextName();
  // The id counter grows and becomes the current id: 1, 2, 3, ... whatever the source id.
  void NextId();
  // The counters, so that a search can resume where an earlier one stopped.
  int32_t GetSuffixCounter() const { return suffix_counter_; }
  void SetSuffixCounter(int32_t counter) { suffix_counter_ = counter; }
  int32_t GetIdCounter() const { return id_counter_; }
  void SetIdCounter(int32_t counter) { id_counter_ = counter; }

  // The item the entry stands for; its kind is the list's.
  void* GetItem() const { return item_; }
  void SetItem(void* item) { item_ = item; }

 private:
  std::optional<std::string> source_name_;
  std::optional<std::string> current_name_;
  int32_t source_id_ = 0;
  int32_t current_id_ = 0;
  int32_t suffix_counter_ = 0;
  int32_t id_counter_ = 0;
  void* item_ = nullptr;
};

// Makes entries' current names and ids free during one stage of a build: taken is asked
// for each candidate (the source name, then name0, name1, ...; the source id, then 1, 2,
// ...). Within a stage names and ids only ever become taken, so a candidate found taken
// stays taken: each base name resumes its suffixes where the previous entry of that base
// stopped, and ids their counter. That gives the names and ids that trying every candidate
// from the start gives, in amortised constant tries per entry.
class CNameCandidates {
 public:
  template <typename Taken>
  void FreeName(CWorldItemName* entry, Taken taken) {
    if (!taken(entry->GetCurrentName())) return;
    const char* base = entry->GetSourceName();
    int32_t& next = next_suffix_[base ? base : ""];
    entry->SetSuffixCounter(next);
    do {
      entry->NextName();
    } while (taken(entry->GetCurrentName()));
    next = entry->GetSuffixCounter();
  }
  template <typename Taken>
  void FreeId(CWorldItemName* entry, Taken taken) {
    if (!taken(entry->GetCurrentId())) return;
    entry->SetIdCounter(next_id_);
    do {
      entry->NextId();
    } while (taken(entry->GetCurrentId()));
    next_id_ = entry->GetIdCounter();
  }

 private:
  std::unordered_map<std::string, int32_t> next_suffix_;
  int32_t next_id_ = 0;
};

// The look-ups of one list for a build, which only appends entries whose names and ids are
// set before they are appended: each look-up first takes in the entries appended since the
// last one, so that every entry is visited once and each name or id costs one hash look-up,
// with the results of the list's own walks (the first entry that matches).
class CWorldEntryIndex {
 public:
  explicit CWorldEntryIndex(const CObjectList& list) : list_(list) {}

  CWorldItemName* FindBySourceName(const char* name);
  CWorldItemName* FindByCurrentName(const char* name);
  CWorldItemName* FindBySourceId(int32_t id);
  // Entries taken in so far.
  size_t GetVisited() const { return visited_; }

 private:
  void CatchUp();

  const CObjectList& list_;
  const CListNode* last_ = nullptr;
  size_t visited_ = 0;
  std::unordered_map<std::string, CWorldItemName*> source_names_;
  std::unordered_map<std::string, CWorldItemName*> current_names_;
  std::unordered_map<int32_t, CWorldItemName*> source_ids_;
};

// The entry of a scene node: the node's property object and what the load saw of it.
class CWorldNodeName : public CWorldItemName {
 public:
  CPropertyObject* GetObject() const { return static_cast<CPropertyObject*>(GetItem()); }
  // The parent's name at the time of the load.
  std::optional<std::string> parent_name;
  CMatrix4x4 transform;  // the node's local transform at the load
  bool top_level = false;
  bool saved_hidden = false;
};

class CWorldNameLists : public CListNode {
 public:
  CWorldNameLists() = default;

  bool IsHidden() const { return hidden_; }
  // Hides every node of the load, remembering each one's hidden state. Nothing when hidden.
  void Hide();
  // Gives every node back the state Hide saved. Nothing when not hidden.
  void Show();

  CObjectList& List(int index) { return lists_[index]; }
  const CObjectList& List(int index) const { return lists_[index]; }

  // Look-ups in one list (first match, names byte for byte); null for none.
  CWorldItemName* FindBySourceName(int list, const char* name) const;
  CWorldItemName* FindByCurrentName(int list, const char* name) const;
  CWorldItemName* FindBySourceId(int list, int32_t id) const;
  CWorldItemName* FindByCurrentId(int list, int32_t id) const;
  // The current name of the entry whose source name is the text, else the text itself.
  const char* MapName(int list, const char* name) const;

  // The "WorldDummy" the load hung its nodes under, or null (owned by the engine's tree).
  CPropertyObject* GetDummy() const { return dummy_; }
  void SetDummy(CPropertyObject* dummy) { dummy_ = dummy; }

  // The speech-shape sets the load moved into the engine's content (owned by that tree);
  // they leave with the load.
  std::vector<CChunkObject*>& SpeechShapeSets() { return speech_shape_sets_; }

 private:
  bool hidden_ = false;
  std::vector<CChunkObject*> speech_shape_sets_;
  CObjectList lists_[kWorldListCount];
  CPropertyObject* dummy_ = nullptr;
};

}  // namespace plenar
