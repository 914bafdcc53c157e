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

#include <cstdint>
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

  // A node for vertex with all degree slots free, linked between the focus's
  // predecessor and the focus (as the only node, and the focus, of an empty list).
  int32_t InsertBeforeFocus(int32_t vertex, int32_t degree);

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

  // Removes the vertices of list that have no free slot left, repeated while a pass
  // removed one: a full focus is unlinked after on_remove(P, F, S) has accepted it (P
  // and S its neighbours in the list, which each give up one free slot); a list of
  // three nodes with a full focus is finished and removed. Returns 0, the first
  // non-zero result of on_remove, or kQcErr when a list has fewer than three nodes or
  // finishes with free slots left.
  template <typename OnRemove>
  int RemoveFullVertices(int32_t list, OnRemove on_remove);

 private:
  // The two nodes' counters after the edge F-n at n's free position a is closed; the
  // copies F2 and n2 take the slots on the other side of the new edge.
  void CloseEdge(int32_t f, int32_t n, int32_t a, int32_t* f2, int32_t* n2);
};

template <typename OnRemove>
int CActiveListSet::RemoveFullVertices(int32_t list, OnRemove on_remove) {
  for (;;) {
    bool removed = false;
    const int32_t steps = lists[list].node_count;
    for (int32_t step = 0; step < steps; ++step) {
      CActiveList& l = lists[list];
      QC_RETURN_IF(l.node_count < 3, kQcErr);
      const int32_t f = l.focus;
      if (l.node_count == 3 && nodes[f].free_count == 0) {
        // The last triangle of the region: all three corners are closed.
        QC_RETURN_IF(
            nodes[nodes[f].next].free_count != 0 || nodes[nodes[f].previous].free_count != 0,
            kQcErr);
        RemoveList(list);
        return kQcOk;
      }
      if (nodes[f].free_count > 0) {
        l.focus = nodes[f].next;
        continue;
      }
      const int32_t p = nodes[f].previous;
      const int32_t s = nodes[f].next;
      QC_RETURN_IF(nodes[p].free_count <= 0 || nodes[s].free_count <= 0, kQcErr);
      QC_RETURN_IF_ERROR(on_remove(nodes[p], nodes[f], nodes[s]));
      --nodes[p].last_free;
      --nodes[p].free_count;
      ++nodes[s].first_free;
      --nodes[s].free_count;
      RemoveFocus(list);
      removed = true;
    }
    if (!removed) return kQcOk;
  }
}

}  // namespace plenar::qc
