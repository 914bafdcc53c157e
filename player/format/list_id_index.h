// An index of a list's elements by id, for lists looked up by id per action or per id a
// file lists: each id gives the first element from the head that carries it, as a walk of
// the list finds it. It is made with one walk and made anew only once the list changed (its
// change count moved on) or an element's id may have (the id-change count the caller keeps
// moved on), so look-ups between changes cost no walk each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "player/format/object_list.h"

namespace plenar {

// T: the list's element type, with GetId().
template <typename T>
class CListIdIndex {
 public:
  // The first element of the list with the id, or null. Safe from any thread that may read
  // the list itself.
  T* Find(const CObjectList& list, int32_t id, uint64_t id_changes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!made_ || list_ != &list || list_changes_ != list.GetChanges() ||
        id_changes_ != id_changes) {
      ids_.clear();
      for (T* item : list.Items<T>()) {
        ids_.try_emplace(item->GetId(), item);
        ++walked_;
      }
      made_ = true;
      list_ = &list;
      list_changes_ = list.GetChanges();
      id_changes_ = id_changes;
    }
    const auto it = ids_.find(id);
    return it == ids_.end() ? nullptr : it->second;
  }
  // Elements walked to make the index, all makings together.
  size_t GetWalked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return walked_;
  }

 private:
  mutable std::mutex mutex_;
  mutable bool made_ = false;
  mutable const CObjectList* list_ = nullptr;
  mutable uint64_t list_changes_ = 0;
  mutable uint64_t id_changes_ = 0;
  mutable std::unordered_map<int32_t, T*> ids_;
  mutable size_t walked_ = 0;
};

}  // namespace plenar
