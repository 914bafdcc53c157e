/*
 * Keeps the links, count and change counter of the owning list in step, and grows the pointer
 * array on demand. Insertions at the end go through Append, and removals of single elements
 * through UnlinkMember, so the head, tail and counters are adjusted in few places. Only the
 * destructor frees nodes without unlinking them first.
 */
#include "player/format/object_list.h"

#include <algorithm>
#include <exception>

#include "platform/base/check.h"

namespace plenar {

CObjectList::~CObjectList() {
  CListNode* node = head_;
  while (node) {
    CListNode* next = node->next_;
    delete node;
    node = next;
  }
}

CListNode* CObjectList::Append(CListNode* item) {
  if (!item) return item;
  // A list's first node has a null prev link too, so the head needs its own test.
  CHECK(item->prev_ == nullptr && item != head_) << "the item is in a list already";
  item->prev_ = tail_;
  if (tail_) {
    tail_->next_ = item;
  } else {
    head_ = item;
  }
  tail_ = item;
  ++count_;
  ++changes_;
  return item;
}

void CObjectList::AppendChain(CListNode* item) {
  while (item) {
    CListNode* next = item->next_;
    // Cleared because Append leaves the next link alone; the last node linked must end the list.
    item->next_ = nullptr;
    Append(item);
    item = next;
  }
}

void CObjectList::InsertAfter(CListNode* item, CListNode* member) {
  if (!item) return;
  // With the tail handled by Append, member->next_ below is never null.
  if (!member || member == tail_) {
    Append(item);
    return;
  }
  item->prev_ = member;
  item->next_ = member->next_;
  member->next_->prev_ = item;
  member->next_ = item;
  ++count_;
  ++changes_;
}

void CObjectList::InsertBefore(CListNode* item, CListNode* member) {
  if (!item) return;
  if (!member) {
    Append(item);
    return;
  }
  item->next_ = member;
  item->prev_ = member->prev_;
  if (member == head_) {
    head_ = item;
  } else {
    member->prev_->next_ = item;
  }
  member->prev_ = item;
  ++count_;
  ++changes_;
}

bool CObjectList::Contains(const CListNode* item) const {
  for (const CListNode* node = head_; node; node = node->next_) {
    if (node == item) return true;
  }
  return false;
}

bool CObjectList::Unlink(CListNode* item) {
  if (!item || !Contains(item)) return false;
  UnlinkMember(item);
  return true;
}

void CObjectList::RemoveMember(CListNode* item) {
  // Looks only at the predecessor, or at the head when there is none, which keeps this constant in
  // time.
  CHECK(item && (item->prev_ ? item->prev_->next_ == item : head_ == item))
      << "the item is no member of this list";
  UnlinkMember(item);
}

void CObjectList::UnlinkMember(CListNode* item) {
  if (item->prev_) {
    item->prev_->next_ = item->next_;
  } else {
    head_ = item->next_;
  }
  if (item->next_) {
    item->next_->prev_ = item->prev_;
  } else {
    tail_ = item->prev_;
  }
  item->next_ = nullptr;
  item->prev_ = nullptr;
  --count_;
  ++changes_;
}

void CObjectList::Delete(CListNode* item) {
  if (Unlink(item)) delete item;
}

bool CObjectList::Remove(CListNode* item) { return Unlink(item); }

// Each element is unlinked before its destructor runs, and Unlink's search ends at once since the
// item is the head.
void CObjectList::DeleteAll() {
  while (head_) Delete(head_);
}

size_t CObjectList::DeleteEach(const std::unordered_set<const CListNode*>& items) {
  size_t walked = 0;
  for (CListNode* node = head_; node;) {
    // Read first, as the node may be deleted below.
    CListNode* next = node->next_;
    ++walked;
    if (items.count(node)) {
      UnlinkMember(node);
      delete node;
    }
    node = next;
  }
  return walked;
}

void CObjectList::MoveAllTo(CObjectList& other) {
  if (!head_ || &other == this) return;
  // Only the seam between the lists is relinked, so the cost does not depend on the number of
  // elements.
  head_->prev_ = other.tail_;
  if (other.tail_) {
    other.tail_->next_ = head_;
  } else {
    other.head_ = head_;
  }
  other.tail_ = tail_;
  other.count_ += count_;
  // One step for the whole move, however many elements came; a reader may only test the counter
  // for change.
  ++other.changes_;
  head_ = tail_ = nullptr;
  count_ = 0;
  ++changes_;
}

bool CPointerArrayBase::SetAt(size_t index, void* pointer) {
  if (index >= limit_) return false;
  // With limit 10, index 3 grows the array to 8 entries, while index 5, not below half the limit,
  // takes all 10.
  if (index >= entries_.size()) {
    // Twice the index plus two, without overflow and never past the limit.
    const size_t size = index < limit_ / 2 ? std::min(index * 2 + 2, limit_) : limit_;
    try {
      entries_.resize(size, nullptr);
    } catch (const std::exception&) {  // bad_alloc, or length_error for absurd limits
      return false;
    }
  }
  entries_[index] = pointer;
  return true;
}

}  // namespace plenar
