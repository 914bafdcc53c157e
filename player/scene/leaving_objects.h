// The objects that leave the engine together: one deleted object, or everything a world
// brought. Holders check what they keep against the group, so that a world's unload is one
// pass over the holders however many objects leave.
#pragma once

#include <unordered_set>

namespace plenar {

class CPropertyList;

class CLeavingObjects {
 public:
  using Set = std::unordered_set<const CPropertyList*>;

  explicit CLeavingObjects(const CPropertyList* one) : one_(one) {}
  // The set is not copied: it outlives this object.
  explicit CLeavingObjects(const Set& many) : many_(&many) {}

  // Whether the object leaves; false for null.
  bool Contains(const CPropertyList* object) const {
    if (!object) return false;
    return many_ ? many_->count(object) != 0 : object == one_;
  }

 private:
  const CPropertyList* one_ = nullptr;
  const Set* many_ = nullptr;
};

}  // namespace plenar
