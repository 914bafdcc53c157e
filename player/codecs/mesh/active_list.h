// Active lists of the connectivity coder, shared by its encoder and decoder. The coded
// region of a component is bounded by one or more cyclic lists of vertices; each node
// keeps the range of its vertex's neighbour slots that the traversal has not used yet
// (first..last, never wrapping: slots are rotated so that they are used in increasing
// order). The first list of the chain is always the current one.
//
//        X ---- F ---- S        F is the focus, X its predecessor, S its successor.
//         \    /|\    /         F's free slots lie between its edge to X (slot
//          \  / | \  /          first - 1) and its edge to S (slot last + 1).
//           w   ...
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

struct CActiveListNode {
  int32_t vertex = -1;
  int32_t free_count = 0;
  int32_t first_free = 0;
  int32_t last_free = -1;
  int32_t previous = -1;
  int32_t next = -1;
  int32_t list = -1;  // the list that holds the node
  bool alive = true;  // false once removed
};

struct CActiveList {
  int32_t first_node = -1;
  int32_t focus = -1;
  int32_t node_count = 0;
  int32_t previous = -1;
  int32_t next = -1;
};

// Nodes and lists live in pools and link by index; a call owns one set.
class CActiveListSet {
 public:
  std::vector<CActiveListNode> nodes;
  std::vector<CActiveList> lists;
  int32_t first_list = -1;
  int32_t current = -1;

  // Makes one empty list the first and current list (the chain is empty before).
  void NewActiveList();

  // Empties the set for the next component, keeping its memory.
  void Reset() {
    nodes.clear();
    lists.clear();
    first_list = -1;
    current = -1;
    full_nodes_.clear();
    queue_.clear();
  }

  // A node for vertex with all degree slots free, linked between the focus's
  // predecessor and the focus (as the only node, and the focus, of an empty list).
  int32_t InsertBeforeFocus(int32_t vertex, int32_t degree);

  // Counter updates as edges are used: the first free slot, the last free slot, or both
  // ends at once (a new vertex, whose first and last slots hold its list neighbours).
  void UseFirstSlot(int32_t n);
  void UseLastSlot(int32_t n);
  void UseBothEnds(int32_t n);

  // Unlinks the focus of list; the focus moves to its successor.
  void RemoveFocus(int32_t list);

  // Takes list out of the chain; when it was current, the next list becomes current.
  void RemoveList(int32_t list);

  // The index-th list of the chain (0 is the current one), or -1.
  int32_t ListAt(int64_t index) const;

  // Closes the edge from the focus F of the current list to node n at free position a
  // of n (a < n's free count), where n is the position-th node after F (F's successor
  // is the first, 2 <= position <= count - 2). The current list keeps F .. n; a new
  // list after it holds copies of F and n and the nodes from n's successor to F's
  // predecessor.
  void SplitActiveList(int32_t n, int32_t a, int32_t position);

  // Closes the edge from the focus F of the current list to node n of another list L at
  // free position a of n: both cycles become one and L leaves the chain.
  void MergeActiveLists(int32_t list, int32_t n, int32_t a);

  // Removes the vertices of list that have no free slot left. The rule: walk the list
  // once around from the focus, unlinking each full focus after on_remove(P, F, S) has
  // accepted it (P and S, its neighbours in the list, each give up one free slot; the
  // walk goes on at S); a list of three nodes whose focus is full is finished and
  // removed instead; walk again, from where the walk ended, while a walk removed a
  // node. A walk that meets no full node changes nothing, so only the full nodes are
  // visited, in the order of the walk. Returns 0, the first non-zero result of
  // on_remove, or kQcErr when a list has fewer than three nodes, finishes with free
  // slots left or a full node's neighbour has none.
  template <typename OnRemove>
  int RemoveFullVertices(int32_t list, OnRemove on_remove);

  // The same rule, walked node by node: the reference for RemoveFullVertices.
  template <typename OnRemove>
  int RemoveFullVerticesByWalking(int32_t list, OnRemove on_remove);

 private:
  // Closes the edge F-n at n's free position a: F and n keep the slots on one side of
  // the new edge, the copies F2 and n2 those on the other, and the cycle is relinked
  // into the two cycles F .. n and F2, n2, n's successor .. F's predecessor (one cycle
  // when n was in another list).
  void CloseEdge(int32_t f, int32_t n, int32_t a, int32_t* f2, int32_t* n2);

  // Records a node that has just become full. Forced inline: it runs on every slot used,
  // and the compiler kept it as a call.
  [[gnu::always_inline]] void NoteFull(int32_t n) {
    if (nodes[n].free_count == 0) full_nodes_.push_back(n);
  }

  // Relabels the nodes of the cycle through n as members of list.
  void Relabel(int32_t n, int32_t list);

  // Steps from start forward to n in a list of count nodes, walking from n both ways.
  int32_t ForwardDistance(int32_t start, int32_t n, int32_t count) const;

  // Unlinks the full focus of list between p and s, which give up one slot each.
  template <typename OnRemove>
  int RemoveFullFocus(int32_t list, OnRemove& on_remove);

  // Removes a finished list of three full nodes.
  int FinishList(int32_t list);

  // Queues (-distance, node) in RemoveFullVertices' order: the largest last.
  [[gnu::always_inline]] void Enqueue(std::pair<int32_t, int32_t> item) {
    if (queue_.empty() || queue_.back() < item) {
      queue_.push_back(item);
    } else {
      EnqueueInside(item);
    }
  }
  void EnqueueInside(std::pair<int32_t, int32_t> item) {
    queue_.insert(std::upper_bound(queue_.begin(), queue_.end(), item), item);
  }

  std::vector<int32_t> full_nodes_;  // nodes that became full and may still be linked
  // RemoveFullVertices' queue of (-distance, node), sorted, taken from the end; kept to
  // reuse its memory.
  std::vector<std::pair<int32_t, int32_t>> queue_;
};

// Inline: the coders call these for every vertex and edge.
[[gnu::always_inline]] inline int32_t CActiveListSet::InsertBeforeFocus(int32_t vertex,
                                                                        int32_t degree) {
  // Filled in place: a node built aside and copied in was read back before its
  // stores had landed, a stall on every vertex.
  CActiveListNode& node = nodes.emplace_back();
  node.vertex = vertex;
  node.free_count = degree;
  node.first_free = 0;
  node.last_free = degree - 1;
  node.list = current;
  const int32_t n = static_cast<int32_t>(nodes.size() - 1);
  NoteFull(n);
  CActiveList& l = lists[current];
  if (l.node_count == 0) {
    nodes[n].previous = nodes[n].next = n;
    l.first_node = l.focus = n;
  } else {
    const int32_t f = l.focus;
    const int32_t p = nodes[f].previous;
    nodes[p].next = n;
    nodes[n].previous = p;
    nodes[n].next = f;
    nodes[f].previous = n;
  }
  ++l.node_count;
  return n;
}

inline void CActiveListSet::UseFirstSlot(int32_t n) {
  ++nodes[n].first_free;
  --nodes[n].free_count;
  NoteFull(n);
}

inline void CActiveListSet::UseLastSlot(int32_t n) {
  --nodes[n].last_free;
  --nodes[n].free_count;
  NoteFull(n);
}

inline void CActiveListSet::UseBothEnds(int32_t n) {
  ++nodes[n].first_free;
  --nodes[n].last_free;
  nodes[n].free_count -= 2;
  NoteFull(n);
}

inline void CActiveListSet::RemoveFocus(int32_t list) {
  CActiveList& l = lists[list];
  const int32_t f = l.focus;
  nodes[f].alive = false;
  if (l.node_count <= 1) {
    l.first_node = l.focus = -1;
    l.node_count = 0;
    return;
  }
  const int32_t p = nodes[f].previous;
  const int32_t s = nodes[f].next;
  nodes[p].next = s;
  nodes[s].previous = p;
  if (l.first_node == f) l.first_node = s;
  l.focus = s;
  --l.node_count;
}

template <typename OnRemove>
int CActiveListSet::RemoveFullFocus(int32_t list, OnRemove& on_remove) {
  const int32_t f = lists[list].focus;
  const int32_t p = nodes[f].previous;
  const int32_t s = nodes[f].next;
  RETURN_IF(nodes[p].free_count <= 0 || nodes[s].free_count <= 0, kQcErr);
  RETURN_IF_ERROR(on_remove(nodes[p], nodes[f], nodes[s]));
  UseLastSlot(p);
  UseFirstSlot(s);
  RemoveFocus(list);
  return kQcOk;
}

template <typename OnRemove>
int CActiveListSet::RemoveFullVertices(int32_t list, OnRemove on_remove) {
  for (;;) {
    RETURN_IF(lists[list].node_count < 3, kQcErr);
    // Most steps leave no node full: the walk would find nothing.
    if (full_nodes_.empty()) return kQcOk;
    const int32_t start = lists[list].focus;
    const int32_t count = lists[list].node_count;
    // The full nodes of the list by their place in the walk. Removing one can make its
    // successor full, which the same walk meets next, and its predecessor, which the
    // walk has passed, unless every node before the removed one was removed too: the
    // predecessor is then the last node of the walk.
    std::vector<std::pair<int32_t, int32_t>>& queue = queue_;
    queue.clear();
    size_t kept = 0;
    for (int32_t n : full_nodes_) {
      if (!nodes[n].alive) continue;
      full_nodes_[kept++] = n;
      if (nodes[n].list == list) queue.push_back({-ForwardDistance(start, n, count), n});
    }
    full_nodes_.erase(full_nodes_.begin() + static_cast<ptrdiff_t>(kept), full_nodes_.end());
    // Sorted rather than a heap: it holds a node or two, and most nodes queued below go
    // to its end.
    if (queue.size() == 2) {
      if (queue[1] < queue[0]) std::swap(queue[0], queue[1]);
    } else if (queue.size() > 2) {
      std::sort(queue.begin(), queue.end());
    }
    int32_t walk_end = start;  // the first node at or after start still linked
    bool removed = false;
    // A node that became full but was left for the next walk; without one, the next walk
    // would find nothing to remove.
    bool deferred = false;
    while (!queue.empty()) {
      const auto [distance, n] = queue.back();
      queue.pop_back();
      if (!nodes[n].alive) continue;
      lists[list].focus = n;
      if (lists[list].node_count == 3) return FinishList(list);
      const int32_t p = nodes[n].previous;
      const int32_t s = nodes[n].next;
      RETURN_IF_ERROR(RemoveFullFocus(list, on_remove));
      removed = true;
      const bool first_of_walk = n == walk_end;
      if (first_of_walk) walk_end = s;
      if (nodes[s].free_count == 0) {
        if (1 - distance < count) {
          Enqueue({distance - 1, s});
        } else {
          deferred = true;
        }
      }
      if (nodes[p].free_count == 0) {
        if (first_of_walk && p != s) {
          Enqueue({1 - count, p});
        } else {
          deferred = true;
        }
      }
    }
    lists[list].focus = walk_end;
    if (!removed) return kQcOk;
    if (!deferred) return lists[list].node_count < 3 ? kQcErr : kQcOk;
  }
}

template <typename OnRemove>
int CActiveListSet::RemoveFullVerticesByWalking(int32_t list, OnRemove on_remove) {
  for (;;) {
    bool removed = false;
    const int32_t steps = lists[list].node_count;
    for (int32_t step = 0; step < steps; ++step) {
      RETURN_IF(lists[list].node_count < 3, kQcErr);
      const int32_t f = lists[list].focus;
      if (nodes[f].free_count > 0) {
        lists[list].focus = nodes[f].next;
        continue;
      }
      if (lists[list].node_count == 3) return FinishList(list);
      RETURN_IF_ERROR(RemoveFullFocus(list, on_remove));
      removed = true;
    }
    if (!removed) return kQcOk;
  }
}

}  // namespace plenar::qc
