// Indexes of a list's elements by a key (an id, a name ignoring case), for lists looked up
// per action or per item a file lists: each key gives the first element from the head that
// carries it, as a walk of the list finds it. An index is made with one walk and made anew
// only once the list changed (its change count moved on) or an element's key may have (the
// key-change count the caller keeps moved on), so look-ups between changes cost no walk each.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "player/format/object_list.h"

namespace plenar {

// T: the list's element type; KeyOf(const T&) gives its key, or nothing for none.
template <typename T, typename Key, typename KeyOf>
class CListIndex {
 public:
  // The first element of the list with the key, or null. Safe from any thread that may
  // read the list itself.
  T* Find(const CObjectList& list, const Key& key, uint64_t key_changes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!made_ || list_ != &list || list_changes_ != list.GetChanges() ||
        key_changes_ != key_changes) {
      keys_.clear();
      for (T* item : list.Items<T>()) {
        if (std::optional<Key> k = KeyOf{}(*item)) keys_.try_emplace(std::move(*k), item);
        ++walked_;
      }
      made_ = true;
      list_ = &list;
      list_changes_ = list.GetChanges();
      key_changes_ = key_changes;
    }
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : it->second;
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
  mutable uint64_t key_changes_ = 0;
  mutable std::unordered_map<Key, T*> keys_;
  mutable size_t walked_ = 0;
};

// How often a key of any element of one kind changed: the key-change count CListIndex::Find
// takes. Kept per kind, not per list, because an element does not know its list.
class CKeyChangeCount {
 public:
  void Note() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Stores the key, noting the change when it is one.
  template <typename K>
  void Set(K* slot, const K& key) {
    if (*slot == key) return;
    *slot = key;
    Note();
  }
  uint64_t Get() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> count_{0};
};

struct IdOfItem {
  template <typename T>
  std::optional<int32_t> operator()(const T& item) const {
    return item.GetId();
  }
};

// The text with ASCII letters in lower case: names that compare equal ignoring case (as
// strcasecmp compares them in the C locale) give the same key.
inline std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

struct FoldedNameOfItem {
  template <typename T>
  std::optional<std::string> operator()(const T& item) const {
    if (!item.GetName()) return std::nullopt;
    return FoldCase(item.GetName());
  }
};

template <typename T>
using CListIdIndex = CListIndex<T, int32_t, IdOfItem>;
// Looked up with FoldCase(name).
template <typename T>
using CListFoldedNameIndex = CListIndex<T, std::string, FoldedNameOfItem>;

}  // namespace plenar
