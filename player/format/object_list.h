// The engine's collections: an intrusive, owning, doubly linked list whose elements derive
// from CListNode, and a growable array of pointers indexed by small integers. Neither
// locks: an owner that shares one between threads guards it with its own critical section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

namespace plenar {

class CObjectList;

// The element base: two links, both null while the node is in no list.
class CListNode {
 public:
  CListNode() = default;
  virtual ~CListNode() = default;
  CListNode(const CListNode&) = delete;
  CListNode& operator=(const CListNode&) = delete;

  CListNode* GetNext() const { return next_; }
  CListNode* GetPrev() const { return prev_; }

  // Links a node after this one outside any list, to build a chain for
  // CObjectList::AppendChain. Only the next link is set.
  void SetNext(CListNode* next) { next_ = next; }

 private:
  friend class CObjectList;
  CListNode* next_ = nullptr;
  CListNode* prev_ = nullptr;
};

// Forward iteration over a list's elements as T (which must derive from CListNode). The
// next link is read when the iterator advances, so the current element must stay in the
// list until then; to delete while walking, read GetNext() first and use a plain loop.
template <typename T>
class CListIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using pointer = T**;
  using reference = T*;

  CListIterator() = default;
  explicit CListIterator(CListNode* node) : node_(node) {}
  T* operator*() const { return static_cast<T*>(node_); }
  CListIterator& operator++() {
    node_ = node_->GetNext();
    return *this;
  }
  CListIterator operator++(int) {
    CListIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CListIterator& other) const { return node_ == other.node_; }

 private:
  CListNode* node_ = nullptr;
};

template <typename T>
class CListRange {
 public:
  explicit CListRange(CListNode* head) : head_(head) {}
  CListIterator<T> begin() const { return CListIterator<T>(head_); }
  CListIterator<T> end() const { return CListIterator<T>(); }

 private:
  CListNode* head_;
};

// The owning list: destroying it (or DeleteAll) deletes every element through its
// virtual destructor. A list may itself be an element of another list when its type
// derives from both, and then its own elements die with it.
class CObjectList {
 public:
  CObjectList() = default;
  virtual ~CObjectList();
  CObjectList(const CObjectList&) = delete;
  CObjectList& operator=(const CObjectList&) = delete;

  // Links the item after the tail and returns it; null is ignored (and returned). The
  // item must be in no list; its own next link is left as it is.
  CListNode* Append(CListNode* item);
  // Append for an item held by the caller until this moment: whatever the caller did to
  // it before (and any allocation that failed there) could not leak it. Returns it.
  template <typename T>
  T* Append(std::unique_ptr<T> item) {
    T* added = item.get();
    Append(static_cast<CListNode*>(item.release()));
    return added;
  }

  // Appends the item and every node already chained after it through its next links.
  void AppendChain(CListNode* item);

  // Links the item after the member (after the tail, or with no member: Append).
  void InsertAfter(CListNode* item, CListNode* member);

  // Links the item before the member; before the head it becomes the new head. With no
  // member the item is appended.
  void InsertBefore(CListNode* item, CListNode* member);

  // Unlinks the item and deletes it. A null item or one not in this list is left alone.
  void Delete(CListNode* item);

  // Unlinks the item without deleting it and clears its links; the caller owns it now.
  // Returns false (and does nothing) for a null item or one not in this list.
  bool Remove(CListNode* item);

  // Remove for an item the caller knows to be an element of this list, in constant time
  // (Remove walks the list to check). Unlinking a node of another list corrupts both.
  void RemoveMember(CListNode* item);

  // Deletes every element, head first.
  void DeleteAll();
  // Deletes the elements that are in items, with one walk of the list (items not in it
  // are left alone). Returns the elements walked.
  size_t DeleteEach(const std::unordered_set<const CListNode*>& items);

  // Moves every element, in order, to the tail of other in one step and leaves this list
  // empty. Moving an empty list, or a list to itself, changes nothing.
  void MoveAllTo(CObjectList& other);

  // True when the item is an element of this list (walks the list).
  bool Contains(const CListNode* item) const;

  CListNode* GetHead() const { return head_; }
  CListNode* GetTail() const { return tail_; }
  int GetCount() const { return count_; }
  // Grows with every element linked or unlinked, so that an index of the list can tell
  // that it is out of date.
  uint64_t GetChanges() const { return changes_; }
  bool IsEmpty() const { return head_ == nullptr; }

  // The elements as T, for range-for: `for (CWorld* world : worlds.Items<CWorld>())`.
  template <typename T>
  CListRange<T> Items() const {
    return CListRange<T>(head_);
  }
  CListIterator<CListNode> begin() const { return CListIterator<CListNode>(head_); }
  CListIterator<CListNode> end() const { return CListIterator<CListNode>(); }

 private:
  // Unlinks a member of this list; returns false when it is not one.
  bool Unlink(CListNode* item);
  void UnlinkMember(CListNode* item);

  CListNode* head_ = nullptr;
  CListNode* tail_ = nullptr;
  int count_ = 0;
  uint64_t changes_ = 0;
};

// A growable array of pointers addressed by index, as the engine's index tables use.
// Storing at an index at or past the size grows the array to twice that index plus two
// entries; the old entries are kept and every new entry reads null until set. The array
// does not own what it points to.
//
// The indices usually come from files, so the array never grows past the limit given at
// construction: callers choose a limit that fits what they read (a count the file
// declared, bounded by its size) and a store beyond it fails instead of allocating.
class CPointerArrayBase {
 public:
  static constexpr size_t kDefaultLimit = size_t{1} << 20;

  explicit CPointerArrayBase(size_t limit = kDefaultLimit) : limit_(limit) {}

  // Stores at index, growing as above (capped at the limit). False when the index is at
  // or past the limit or memory runs out; the array is then unchanged.
  bool SetAt(size_t index, void* pointer);
  // The pointer at index; null past the end.
  void* GetAt(size_t index) const { return index < entries_.size() ? entries_[index] : nullptr; }

  size_t GetSize() const { return entries_.size(); }
  size_t GetLimit() const { return limit_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<void*> entries_;
  size_t limit_;
};

template <typename T>
class CPointerArray : public CPointerArrayBase {
 public:
  using CPointerArrayBase::CPointerArrayBase;
  bool Set(size_t index, T* pointer) { return SetAt(index, pointer); }
  T* Get(size_t index) const { return static_cast<T*>(GetAt(index)); }
};

}  // namespace plenar
