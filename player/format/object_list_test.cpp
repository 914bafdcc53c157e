/*
 * Exercises an intrusive list, its node base and a growable pointer array. Each list case runs one
 * operation on a fresh list, then checks the order left, the ids deleted by the operation and,
 * last, what the list's destructor deletes. Items report their destruction to a shared vector, so
 * ownership can be read off as an order of ids. That vector has to outlive the lists and items
 * that write to it, which is why the tests declare it first.
 */
#include "player/format/object_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plenar {
namespace {

// An element that records its deletion.
struct Item : CListNode {
  Item(int id, std::vector<int>* deleted) : id(id), deleted(deleted) {}
  ~Item() override { deleted->push_back(id); }
  int id;
  std::vector<int>* deleted;
};

// The ids head to tail, after checking that both directions, the tail and the count agree.
std::vector<int> Ids(const CObjectList& list) {
  // prev trails one element behind the walk: the head must have a null back link, and after the
  // loop prev must be the tail. For an empty list prev stays null, so a null tail is expected. The
  // checks are EXPECT, so a mismatch is reported and the ids are still returned.
  std::vector<int> ids;
  const CListNode* prev = nullptr;
  for (Item* item : list.Items<Item>()) {
    EXPECT_EQ(item->GetPrev(), prev);
    ids.push_back(item->id);
    prev = item;
  }
  EXPECT_EQ(list.GetTail(), prev);
  EXPECT_EQ(list.GetCount(), static_cast<int>(ids.size()));
  EXPECT_EQ(list.IsEmpty(), ids.empty());
  return ids;
}

// One operation on a list and its outcome. The operation gets raw pointers to the first items, so
// it can name members without searching; the list still owns them.
struct ListCase {
  const char* name;
  int initial;  // the list starts as items 1..initial
  // items[i] is the element with id i + 1; spare items are made with id >= 7.
  std::function<void(CObjectList&, std::vector<Item*>&, std::vector<int>*)> op;
  // Used twice: as the order after the operation, and as the ids that the list's destructor must
  // then delete.
  std::vector<int> expected;
  // Ids deleted while the operation runs, before the list itself is destroyed.
  std::vector<int> expected_deleted;
};

TEST(ObjectListTest, Operations) {
  const ListCase kCases[] = {
      {"append to empty",
       0,
       [](CObjectList& l, auto&, auto* d) { EXPECT_NE(l.Append(new Item(7, d)), nullptr); },
       {7},
       {}},
      {"append null is ignored",
       2,
       [](CObjectList& l, auto&, auto*) { EXPECT_EQ(l.Append(nullptr), nullptr); },
       {1, 2},
       {}},
      {"append chain",
       2,
       [](CObjectList& l, auto&, auto* d) {
         // Only forward links are set by hand. Ids later checks that the back links, the tail and
         // the count came out right for the whole chain.
         auto* a = new Item(7, d);
         auto* b = new Item(8, d);
         a->SetNext(b);
         b->SetNext(new Item(9, d));
         l.AppendChain(a);
       },
       {1, 2, 7, 8, 9},
       {}},
      {"insert before head",
       3,
       [](CObjectList& l, auto& it, auto* d) { l.InsertBefore(new Item(7, d), it[0]); },
       {7, 1, 2, 3},
       {}},
      {"insert before middle",
       3,
       [](CObjectList& l, auto& it, auto* d) { l.InsertBefore(new Item(7, d), it[1]); },
       {1, 7, 2, 3},
       {}},
      {"insert after middle",
       3,
       [](CObjectList& l, auto& it, auto* d) { l.InsertAfter(new Item(7, d), it[1]); },
       {1, 2, 7, 3},
       {}},
      {"insert after tail appends",
       3,
       [](CObjectList& l, auto& it, auto* d) { l.InsertAfter(new Item(7, d), it[2]); },
       {1, 2, 3, 7},
       {}},
      {"insert without member appends",
       1,
       [](CObjectList& l, auto&, auto* d) {
         // Both calls must fall back to appending: 7 goes after 1, then 8 after 7. An InsertBefore
         // that took null as the front would give 8, 1, 7.
         l.InsertAfter(new Item(7, d), nullptr);
         l.InsertBefore(new Item(8, d), nullptr);
       },
       {1, 7, 8},
       {}},
      {"delete only element", 1, [](CObjectList& l, auto& it, auto*) { l.Delete(it[0]); }, {}, {1}},
      {"delete head", 3, [](CObjectList& l, auto& it, auto*) { l.Delete(it[0]); }, {2, 3}, {1}},
      {"delete middle", 3, [](CObjectList& l, auto& it, auto*) { l.Delete(it[1]); }, {1, 3}, {2}},
      {"delete tail", 3, [](CObjectList& l, auto& it, auto*) { l.Delete(it[2]); }, {1, 2}, {3}},
      {"delete null or foreign item",
       2,
       [](CObjectList& l, auto&, auto* d) {
         // It lives on the stack, so the list must not delete it. The single 7 expected below
         // shows that its destructor ran just once.
         Item foreign(7, d);
         l.Delete(nullptr);
         l.Delete(&foreign);
         EXPECT_FALSE(l.Remove(&foreign));
       },
       {1, 2},
       {7}},  // the stack item itself, at the end of the lambda
      {"remove middle keeps order and clears links",
       3,
       [](CObjectList& l, auto& it, auto*) {
         // Remove hands the element back without deleting it, so the case must delete it itself.
         // That delete is the source of the 2 in the expected deletions.
         EXPECT_TRUE(l.Remove(it[1]));
         EXPECT_EQ(it[1]->GetNext(), nullptr);
         EXPECT_EQ(it[1]->GetPrev(), nullptr);
         EXPECT_FALSE(l.Contains(it[1]));
         delete it[1];
       },
       {1, 3},
       {2}},
      {"delete all, head first",
       3,
       [](CObjectList& l, auto&, auto*) { l.DeleteAll(); },
       {},
       {1, 2, 3}},
      {"move all to a list with elements keeps both orders",
       2,
       [](CObjectList& l, auto&, auto* d) {
         CObjectList other;
         other.Append(new Item(7, d));
         other.Append(new Item(8, d));
         // The items now belong to l. other is destroyed when the lambda ends, and since no
         // deletions are expected, it must hold nothing by then.
         other.MoveAllTo(l);
         EXPECT_EQ(Ids(other), std::vector<int>{});
       },
       {1, 2, 7, 8},
       {}},
      {"move all to an empty list",
       0,
       [](CObjectList& l, auto&, auto* d) {
         CObjectList other;
         other.Append(new Item(7, d));
         other.MoveAllTo(l);
       },
       {7},
       {}},
      {"moving an empty list or a list to itself changes nothing",
       2,
       [](CObjectList& l, auto&, auto*) {
         CObjectList other;
         other.MoveAllTo(l);
         // Source and target are the same list here: a move that emptied its source after
         // appending would lose both items.
         l.MoveAllTo(l);
       },
       {1, 2},
       {}},
  };
  for (const ListCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block so that the list's destructor can still record ids in it.
    std::vector<int> deleted;
    {
      CObjectList list;
      std::vector<Item*> items;
      for (int id = 1; id <= c.initial; ++id) {
        // Append returns the base pointer of the element it added, hence the cast. The pointers do
        // not own the items and dangle once an operation deletes them.
        items.push_back(static_cast<Item*>(list.Append(new Item(id, &deleted))));
      }
      c.op(list, items, &deleted);
      EXPECT_EQ(Ids(list), c.expected);
      EXPECT_EQ(deleted, c.expected_deleted);
      // front() and back() may not be called on an empty vector, so the empty result is checked
      // through null ends instead.
      if (!c.expected.empty()) {
        EXPECT_EQ(static_cast<Item*>(list.GetHead())->id, c.expected.front());
        EXPECT_EQ(static_cast<Item*>(list.GetTail())->id, c.expected.back());
      } else {
        EXPECT_EQ(list.GetHead(), nullptr);
        EXPECT_EQ(list.GetTail(), nullptr);
      }
      // Leaves only the destructor's ids for the check after the block. For "delete head" the
      // vector holds 1 here, is cleared, and then receives 2 and 3.
      deleted.clear();
    }
    // The list's destructor deletes what is left, head to tail.
    EXPECT_EQ(deleted, c.expected);
  }
}

// A list that is itself an element.
struct ListItem : CListNode, CObjectList {};

TEST(ObjectListTest, DestroyingListOfListsDeletesInnerElements) {
  std::vector<int> deleted;
  {
    CObjectList outer;
    // Deleting this element through its node base must also run its list base's destructor. The
    // outer list goes head first, so 1 and 2 go with the first element, then 3 with the second.
    auto* first = new ListItem;
    first->Append(new Item(1, &deleted));
    first->Append(new Item(2, &deleted));
    auto* second = new ListItem;
    second->Append(new Item(3, &deleted));
    outer.Append(first);
    outer.Append(second);
    EXPECT_EQ(outer.GetCount(), 2);
  }
  EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
}

// The element base itself: free nodes have null links, a lone node is head and tail, the
// derived part goes first, and a node's destruction leaves its neighbours alone.
TEST(ListNodeTest, LinksAndDestruction) {
  // Destroyed last, since the stack items below still push their ids into it when the test ends.
  std::vector<int> deleted;
  {
    CObjectList list;
    Item* lone = new Item(1, &deleted);
    EXPECT_EQ(lone->GetNext(), nullptr);
    EXPECT_EQ(lone->GetPrev(), nullptr);
    list.Append(lone);
    EXPECT_EQ(list.GetHead(), lone);
    EXPECT_EQ(list.GetTail(), lone);
    EXPECT_EQ(lone->GetNext(), nullptr);
    EXPECT_EQ(lone->GetPrev(), nullptr);
  }
  EXPECT_EQ(deleted, std::vector<int>{1});

  // Through a base pointer the derived destructor runs (it records the id).
  std::unique_ptr<CListNode> node = std::make_unique<Item>(2, &deleted);
  node.reset();
  EXPECT_EQ(deleted, (std::vector<int>{1, 2}));

  // A chained node destroyed without unlinking: its neighbour's link still names it.
  Item first(3, &deleted);
  auto* middle = new Item(4, &deleted);
  Item last(5, &deleted);
  first.SetNext(middle);
  middle->SetNext(&last);
  // Taken as a number before the delete, because the pointer's own value can't be relied on
  // afterwards.
  const uintptr_t address = reinterpret_cast<uintptr_t>(middle);
  delete middle;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first.GetNext()), address);
  EXPECT_EQ(last.GetPrev(), nullptr);
  // Stops first from naming freed memory for the rest of its life.
  first.SetNext(nullptr);
}

TEST(PointerArrayTest, GrowsToTwiceTheIndexPlusTwo) {
  int a = 0, b = 0, c = 0;
  CPointerArray<int> array;
  EXPECT_EQ(array.GetSize(), 0u);
  EXPECT_EQ(array.Get(0), nullptr);
  struct Step {
    size_t index;
    int* pointer;
    size_t size_after;
  };
  // Index 0 gives 0 * 2 + 2 = 2 slots. Index 5 is past those and gives 12, index 1 fits and
  // changes nothing, and index 12, the first past the end, gives 26.
  const Step kSteps[] = {{0, &a, 2}, {5, &b, 12}, {1, &c, 12}, {12, &a, 26}};
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.index);
    EXPECT_TRUE(array.Set(step.index, step.pointer));
    EXPECT_EQ(array.GetSize(), step.size_after);
    EXPECT_EQ(array.Get(step.index), step.pointer);
  }
  // Pointers stored early must survive the later growth.
  EXPECT_EQ(array.Get(0), &a);
  EXPECT_EQ(array.Get(1), &c);
  EXPECT_EQ(array.Get(5), &b);
  // Indexes up to 25 lie inside the array but were not set; 26 and 1000 lie past its end. Both
  // kinds read as null.
  for (size_t i : {2u, 3u, 4u, 6u, 11u, 13u, 25u, 26u, 1000u}) EXPECT_EQ(array.Get(i), nullptr);
}

TEST(PointerArrayTest, NeverGrowsPastItsLimit) {
  int x = 0;
  struct Case {
    const char* name;
    size_t limit;
    size_t index;
    bool ok;
    size_t size_after;
  };
  // Index 9 would grow the array to 20, so the limit cuts it to 10; index 0 would ask for 2 and
  // gets 1. A refused index leaves the size at 0. For SIZE_MAX the growth formula itself would
  // wrap round to 0, so the index has to be refused on its own value.
  const Case kCases[] = {
      {"growth capped at the limit", 10, 9, true, 10},
      {"index at the limit", 10, 10, false, 0},
      {"index from a hostile file", 1 << 20, SIZE_MAX, false, 0},
      {"limit of one", 1, 0, true, 1},
      {"limit of zero", 0, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CPointerArray<int> array(c.limit);
    EXPECT_EQ(array.Set(c.index, &x), c.ok);
    EXPECT_EQ(array.GetSize(), c.size_after);
  }
}

}  // namespace
}  // namespace plenar
