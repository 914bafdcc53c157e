/*
 * Creates, splits, merges and retires the cyclic vertex lists that bound the coded region. Nodes
 * and lists sit in vectors and refer to each other by index, so links stay valid when a push_back
 * moves the storage. Splitting and merging both go through CloseEdge, which relinks the nodes; the
 * callers then correct list labels, node counts and the chain. Code that sets a free count
 * directly must call NoteFull, or RemoveFullVertices misses the node.
 */
#include "player/codecs/mesh/active_list.h"

namespace plenar::qc {

void CActiveListSet::NewActiveList() {
  lists.push_back(CActiveList{});
  const int32_t list = static_cast<int32_t>(lists.size() - 1);
  lists[list].next = first_list;
  if (first_list >= 0) lists[first_list].previous = list;
  first_list = list;
  current = list;
}

void CActiveListSet::RemoveList(int32_t list) {
  CActiveList& l = lists[list];
  if (l.previous >= 0) {
    lists[l.previous].next = l.next;
  } else {
    first_list = l.next;
  }
  if (l.next >= 0) lists[l.next].previous = l.previous;
  if (current == list) current = l.next;
  l.previous = l.next = -1;
}

int32_t CActiveListSet::ListAt(int64_t index) const {
  int32_t list = first_list;
  for (int64_t i = 0; i < index && list >= 0; ++i) list = lists[list].next;
  return list;
}

// With n's free slots at 4..8 and a = 2, the edge takes slot 6: n keeps 4..5 and its copy gets
// 7..8. F gives up its first slot and keeps the rest, so its copy starts full.
void CActiveListSet::CloseEdge(int32_t f, int32_t n, int32_t a, int32_t* f2, int32_t* n2) {
  CActiveListNode f_copy;
  f_copy.vertex = nodes[f].vertex;
  f_copy.free_count = 0;
  f_copy.first_free = nodes[f].first_free + 1;
  f_copy.last_free = nodes[f].first_free;
  CActiveListNode n_copy;
  n_copy.vertex = nodes[n].vertex;
  n_copy.free_count = nodes[n].free_count - a - 1;
  n_copy.first_free = nodes[n].first_free + a + 1;
  n_copy.last_free = nodes[n].last_free;
  UseFirstSlot(f);
  nodes[n].free_count = a;
  nodes[n].last_free = nodes[n].first_free + a - 1;
  NoteFull(n);
  f_copy.list = n_copy.list = current;
  nodes.push_back(f_copy);
  *f2 = static_cast<int32_t>(nodes.size() - 1);
  nodes.push_back(n_copy);
  *n2 = static_cast<int32_t>(nodes.size() - 1);
  NoteFull(*f2);
  NoteFull(*n2);
  // F and n now enclose one side of the new edge (n -> F); the copies the other
  // (F's predecessor -> F2 -> n2 -> n's successor).
  const int32_t f_previous = nodes[f].previous;
  // Both outer neighbours are read before any link changes, since the writes below overwrite them.
  const int32_t n_next = nodes[n].next;
  nodes[n].next = f;
  nodes[f].previous = n;
  nodes[f_previous].next = *f2;
  nodes[*f2].previous = f_previous;
  nodes[*f2].next = *n2;
  nodes[*n2].previous = *f2;
  nodes[*n2].next = n_next;
  nodes[n_next].previous = *n2;
}

void CActiveListSet::Relabel(int32_t n, int32_t list) {
  int32_t node = n;
  do {
    nodes[node].list = list;
    node = nodes[node].next;
  } while (node != n);
}

int32_t CActiveListSet::ForwardDistance(int32_t start, int32_t n, int32_t count) const {
  int32_t forward = n;
  int32_t backward = n;
  for (int32_t k = 0; k < count; ++k) {
    if (backward == start) return k;
    // Start was met k steps after n, so n lies count - k steps after start: 2 steps in a list of
    // 10 give 8.
    if (forward == start) return count - k;
    backward = nodes[backward].previous;
    forward = nodes[forward].next;
  }
  return count;
}

int CActiveListSet::FinishList(int32_t list) {
  const int32_t f = lists[list].focus;
  // The last triangle of the region: all three corners are closed.
  RETURN_IF(nodes[f].free_count != 0 || nodes[nodes[f].next].free_count != 0 ||
                nodes[nodes[f].previous].free_count != 0,
            kQcErr);
  int32_t node = f;
  // The nodes stay in the pool; the cleared flag makes RemoveFullVertices drop them from its
  // record of full nodes.
  for (int32_t i = 0; i < 3; ++i, node = nodes[node].next) nodes[node].alive = false;
  RemoveList(list);
  return kQcOk;
}

void CActiveListSet::SplitActiveList(int32_t n, int32_t a, int32_t position) {
  const int32_t f = lists[current].focus;
  const int32_t old_count = lists[current].node_count;
  int32_t f2 = -1;
  int32_t n2 = -1;
  CloseEdge(f, n, a, &f2, &n2);
  lists[current].node_count = position + 1;
  lists[current].first_node = lists[current].focus = f;
  CActiveList split;
  split.first_node = split.focus = f2;
  // F and n count in both lists: 8 nodes split at position 3 leave 4 here and 6 in the new list.
  split.node_count = old_count - position + 1;
  lists.push_back(split);
  const int32_t list = static_cast<int32_t>(lists.size() - 1);
  Relabel(f2, list);
  lists[list].previous = current;
  lists[list].next = lists[current].next;
  if (lists[current].next >= 0) lists[lists[current].next].previous = list;
  lists[current].next = list;
}

void CActiveListSet::MergeActiveLists(int32_t list, int32_t n, int32_t a) {
  const int32_t f = lists[current].focus;
  int32_t f2 = -1;
  int32_t n2 = -1;
  CloseEdge(f, n, a, &f2, &n2);
  // The cycles are already joined, so one pass from F reaches L's nodes and both copies.
  Relabel(f, current);
  lists[current].node_count += lists[list].node_count + 2;
  RemoveList(list);
}

}  // namespace plenar::qc
