/*
 * Compares an index from ids to list items with a plain search from the head, after one change of
 * the list after another, and counts the items visited when nothing changes. In both tests one
 * index serves all the look-ups, so an entry left stale by an earlier edit shows up in a later
 * comparison. The edits build on one another, which makes their order part of the test.
 */
#include "player/format/list_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace plenar {
namespace {

struct IdItem : CListNode {
  explicit IdItem(int32_t id) : id(id) {}
  int32_t GetId() const { return id; }
  int32_t id;
};

// Gives the expected answer: where ids repeat, the item nearest the head wins, and null means that
// no item has the id.
IdItem* WalkIds(const CObjectList& list, int32_t id) {
  for (IdItem* item : list.Items<IdItem>())
    if (item->id == id) return item;
  return nullptr;
}

// Every kind of change of a list between look-ups, ids repeating: the index answers what a
// walk from the head answers.
TEST(ListIdIndexTest, FollowsEveryChangeOfTheList) {
  CObjectList list;
  CObjectList other;
  uint64_t id_changes = 0;
  IdItem* first = static_cast<IdItem*>(list.Append(new IdItem(1)));
  list.Append(new IdItem(2));
  list.Append(new IdItem(1));
  CListIdIndex<IdItem> index;
  struct Edit {
    const char* what;
    std::function<void()> apply;
  };
  const Edit kEdits[] = {
      {"appended, its id taken", [&] { list.Append(new IdItem(2)); }},
      {"inserted before the head", [&] { list.InsertBefore(new IdItem(2), list.GetHead()); }},
      {"inserted after a member", [&] { list.InsertAfter(new IdItem(3), first); }},
      {"the first of an id removed",
       [&] {
         list.Remove(first);
         other.Append(first);
       }},
      {"an id changed in place",
       [&] {
         // This write goes past the list, so the raised counter handed to Find is what signals it.
         static_cast<IdItem*>(list.GetTail())->id = 0;
         ++id_changes;
       }},
      {"the head deleted", [&] { list.Delete(list.GetHead()); }},
      {"some deleted in one walk",
       [&] { list.DeleteEach(std::unordered_set<const CListNode*>{list.GetTail()}); }},
      {"moved to another list and back",
       [&] {
         // The other list already holds the item removed earlier, so it comes back along with the
         // rest.
         list.MoveAllTo(other);
         other.MoveAllTo(list);
       }},
      {"all deleted", [&] { list.DeleteAll(); }},
  };
  const auto agrees = [&] {
    // No edit gives an item the id -1 or 4, so misses are compared too.
    for (int32_t id = -1; id < 5; ++id)
      EXPECT_EQ(index.Find(list, id, id_changes), WalkIds(list, id)) << id;
  };
  agrees();
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.what);
    edit.apply();
    agrees();
  }
}

// Look-ups without changes between them, as actions run again and again: one walk for all.
TEST(ListIdIndexTest, LookUpsWithoutChangesWalkOnce) {
  constexpr int32_t kItems = 5000;
  CObjectList list;
  for (int32_t i = 0; i < kItems; ++i) list.Append(new IdItem(i));
  CListIdIndex<IdItem> index;
  for (int round = 0; round < 3; ++round)
    for (int32_t i = 0; i < kItems; ++i) ASSERT_EQ(index.Find(list, i, 0)->id, i);
  EXPECT_EQ(index.GetWalked(), size_t{kItems});
}

}  // namespace
}  // namespace plenar
