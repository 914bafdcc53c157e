/*
 * Takes one chain of directed vertex pairs, each starting where the previous one ends, out of a
 * list of pairs with their corners. ExtractFanBody turns the pairs into edges, LinkGraph works out
 * which edges may begin, end or follow in a chain, and Search is run from each possible start
 * until one closes a cycle. Without a cycle the longest chain found is used. The chain goes to the
 * fan lists in chain order, and the other pairs stay in the input lists in their old order.
 */
#include "player/codecs/mesh/fan_extraction.h"

#include <algorithm>

#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

// One record per link edge.
struct LinkEdge {
  int32_t from;
  int32_t to;
  // Value of the corner's triangle; a chain may change group only from an edge that can end to one
  // that can start.
  int32_t group;
  bool can_start;
  bool can_end;
  std::vector<int32_t> successors;     // every edge that starts where this one ends
  std::vector<int32_t> continuations;  // the edges a chain may take next
};

class LinkGraph {
 public:
  explicit LinkGraph(std::vector<LinkEdge> edges) : edges_(std::move(edges)) {
    const size_t n = edges_.size();
    by_from_.resize(n);
    by_to_.resize(n);
    for (size_t i = 0; i < n; ++i) by_from_[i] = by_to_[i] = static_cast<int32_t>(i);
    std::stable_sort(by_from_.begin(), by_from_.end(),
                     [&](int32_t a, int32_t b) { return edges_[a].from < edges_[b].from; });
    std::stable_sort(by_to_.begin(), by_to_.end(),
                     [&](int32_t a, int32_t b) { return edges_[a].to < edges_[b].to; });
    for (LinkEdge& e : edges_) {
      e.can_start = true;
      e.can_end = true;
      for (int32_t j : EndingAt(e.from)) {
        // An edge of the same group leads into this one, so a chain starting here would cut that
        // group's run.
        if (!IsReverse(e, edges_[j]) && edges_[j].group == e.group) e.can_start = false;
      }
      for (int32_t j : StartingAt(e.to)) {
        if (!IsReverse(e, edges_[j]) && edges_[j].group == e.group) e.can_end = false;
      }
    }
    // Needs a second pass, since it reads can_start of other edges.
    for (LinkEdge& e : edges_) {
      // Reverse edges stay in this list, unlike in continuations, because the dead-end test in
      // Search looks at them too.
      e.successors = StartingAt(e.to);
      for (int32_t j : e.successors) {
        if (IsReverse(e, edges_[j])) continue;
        if (e.can_end) {
          // This edge is of another group: one of the same group would have cleared can_end.
          if (edges_[j].can_start) e.continuations.push_back(j);
        } else if (edges_[j].group == e.group) {
          // Only the first match in input order is followed, so a run within a group does not
          // branch.
          e.continuations.push_back(j);
          break;
        }
      }
    }
  }

  const std::vector<LinkEdge>& edges() const { return edges_; }

  // Depth-first search from start. Returns true with the cycle in *path when a chain
  // gets back to start; otherwise leaves in *best the longest chain prefix that ends on
  // an edge that can end.
  bool Search(int32_t start, std::vector<int32_t>* path, std::vector<int32_t>* best) {
    visited_.assign(edges_.size(), 0);
    path->clear();
    best->clear();
    struct Frame {
      int32_t edge;
      size_t next_continuation;
    };
    std::vector<Frame> stack;
    auto enter = [&](int32_t e) {
      path->push_back(e);
      // The mark stays after backtracking, so a search enters each edge at most once.
      visited_[e] = 1;
      for (int32_t s : edges_[e].successors) {
        // The edge ends at a vertex that a visited edge already leaves; only a return to the start
        // is allowed.
        if (visited_[s] && s != start) {
          path->pop_back();  // a dead end
          return;
        }
      }
      stack.push_back({e, 0});
    };
    enter(start);
    while (!stack.empty()) {
      Frame& frame = stack.back();
      const std::vector<int32_t>& next = edges_[frame.edge].continuations;
      if (frame.next_continuation < next.size()) {
        const int32_t c = next[frame.next_continuation++];
        if (visited_[c]) {
          if (c == start) return true;
          continue;
        }
        // May grow the stack and invalidate frame, so the loop must fetch it again.
        enter(c);
        continue;
      }
      // No continuation closed a cycle: keep the prefix up to the last edge that can end.
      size_t keep = path->size();
      while (keep > 0 && !edges_[(*path)[keep - 1]].can_end) --keep;
      // Strictly longer, so the prefix found first wins a tie.
      if (keep > best->size()) best->assign(path->begin(), path->begin() + keep);
      path->pop_back();
      stack.pop_back();
    }
    return false;
  }

 private:
  static bool IsReverse(const LinkEdge& a, const LinkEdge& b) {
    return b.from == a.to && b.to == a.from;
  }

  std::vector<int32_t> StartingAt(int32_t vertex) const {
    return Matching(by_from_, vertex, [](const LinkEdge& e) { return e.from; });
  }
  std::vector<int32_t> EndingAt(int32_t vertex) const {
    return Matching(by_to_, vertex, [](const LinkEdge& e) { return e.to; });
  }

  // The edges whose key is vertex, in edge order (the index is sorted stably).
  template <typename Key>
  std::vector<int32_t> Matching(const std::vector<int32_t>& index, int32_t vertex, Key key) const {
    auto lower = std::lower_bound(index.begin(), index.end(), vertex,
                                  [&](int32_t e, int32_t v) { return key(edges_[e]) < v; });
    std::vector<int32_t> result;
    for (auto it = lower; it != index.end() && key(edges_[*it]) == vertex; ++it) {
      result.push_back(*it);
    }
    return result;
  }

  std::vector<LinkEdge> edges_;
  std::vector<int32_t> by_from_;
  std::vector<int32_t> by_to_;
  std::vector<uint8_t> visited_;
};

int ExtractFanBody(std::vector<int32_t>* pairs, std::vector<int32_t>* corners,
                   std::span<const int32_t> group_values, std::vector<int32_t>* fan_pairs,
                   std::vector<int32_t>* fan_corners) {
  // Cleared before the inputs are read, so the fan lists must be separate vectors from the input
  // lists.
  fan_pairs->clear();
  fan_corners->clear();
  const size_t n = corners->size();
  RETURN_IF(pairs->size() != 2 * n, kQcErr);
  std::vector<LinkEdge> edges(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t corner = (*corners)[i];
    // The sign is tested first because -1 / 3 is 0 and would pass as triangle 0.
    RETURN_IF(corner < 0 || static_cast<size_t>(corner / 3) >= group_values.size(), kQcErr);
    edges[i].from = (*pairs)[2 * i];
    edges[i].to = (*pairs)[2 * i + 1];
    edges[i].group = group_values[corner / 3];
  }
  LinkGraph graph(std::move(edges));

  std::vector<int32_t> fan;
  std::vector<int32_t> path;
  std::vector<int32_t> best;
  for (size_t k = 0; k < n; ++k) {
    // Pairs (1,2), (2,3), (3,1) of one group have no start: the fan stays empty and the input
    // lists keep their content. With three different groups the search from the first pair returns
    // the whole cycle.
    if (!graph.edges()[k].can_start) continue;
    if (graph.Search(static_cast<int32_t>(k), &path, &best)) {
      // A cycle replaces even a longer open chain found earlier.
      fan = path;
      break;
    }
    if (best.size() > fan.size()) fan = best;
  }

  std::vector<uint8_t> taken(n, 0);
  for (int32_t e : fan) {
    taken[e] = 1;
    fan_pairs->push_back((*pairs)[2 * e]);
    fan_pairs->push_back((*pairs)[2 * e + 1]);
    fan_corners->push_back((*corners)[e]);
  }
  // Compacts in place; kept does not pass i, so no unread pair is overwritten. With four pairs and
  // fan 2, 0, pairs 1 and 3 move to places 0 and 1.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    (*pairs)[2 * kept] = (*pairs)[2 * i];
    (*pairs)[2 * kept + 1] = (*pairs)[2 * i + 1];
    (*corners)[kept] = (*corners)[i];
    ++kept;
  }
  pairs->resize(2 * kept);
  corners->resize(kept);
  return kQcOk;
}

}  // namespace

int ExtractFan(std::vector<int32_t>* pairs, std::vector<int32_t>* corners,
               std::span<const int32_t> group_values, std::vector<int32_t>* fan_pairs,
               std::vector<int32_t>* fan_corners) {
  return internal::GuardAllocation(
      [&] { return ExtractFanBody(pairs, corners, group_values, fan_pairs, fan_corners); });
}

}  // namespace plenar::qc
