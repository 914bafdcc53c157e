/*
 * Walks a vertex graph one component at a time and writes the add, split and merge commands that
 * let the decoder rebuild it. A component opens with one triangle; after that each step looks at
 * the focus's first free slot and emits one command, until no active list is left. The active
 * lists must change in the same order here as in the decoder, because split and merge commands
 * name their target only by counting free slots. Slots are rotated in place and states and coded
 * indices are written, so the caller's graph is changed.
 */
#include "player/codecs/mesh/connectivity_encoder.h"

#include "player/codecs/mesh/active_list.h"
#include "player/codecs/mesh/codec_internal.h"

namespace plenar::qc {

namespace {

class ConnectivityEncoder {
 public:
  ConnectivityEncoder(ConnectivityGraph& graph, std::vector<CTopologyCommand>* commands,
                      std::vector<int32_t>* coded_order)
      : graph_(graph), commands_(*commands), coded_order_(*coded_order) {}

  // target counts dummies too, since each add command raises coded. It is compared only between
  // components, so a component once begun is coded to its end.
  int Run(int32_t target, std::span<const ComponentStart> starts,
          std::vector<CodedComponent>* components) {
    commands_.clear();
    coded_order_.clear();
    if (components != nullptr) components->clear();
    for (CConnectivityVertex& v : graph_.vertices) v.state = kStateUnvisited;
    int64_t coded = 0;
    int32_t scan = 0;
    size_t component = 0;
    while (coded < target) {
      // The scan never goes back: a visited vertex stays visited, and one of degree 0 or 1 cannot
      // open a triangle.
      while (scan < graph_.size() && !(graph_.vertices[scan].state == kStateUnvisited &&
                                       graph_.vertices[scan].degree > 1)) {
        ++scan;
      }
      RETURN_IF(scan >= graph_.size(), kQcErr);
      if (components != nullptr) {
        components->push_back({scan, static_cast<int64_t>(coded_order_.size())});
      }
      int32_t start = scan++;
      if (component < starts.size() && Startable(starts[component].vertex)) {
        start = starts[component].vertex;
        const int32_t degree = graph_.vertices[start].degree;
        // The turn may be negative or exceed the degree: with degree 5, turn -7 gives -2, then 3,
        // so slot 3 is the one passed on.
        graph_.RotateSlots(start, ((starts[component].turn % degree) + degree) % degree);
      }
      ++component;
      RETURN_IF_ERROR(CodeComponent(start, &coded));
    }
    // Only real vertices are in coded_order, so these indices equal the ids the decoder hands out
    // to its kAdd vertices.
    for (size_t k = 0; k < coded_order_.size(); ++k) {
      graph_.vertices[coded_order_[k]].coded_index = static_cast<int32_t>(k);
    }
    return kQcOk;
  }

 private:
  int CodeComponent(int32_t p, int64_t* coded) {
    const int32_t q = graph_.Neighbour(p, 0);
    const int32_t r = graph_.Neighbour(p, -1);
    RETURN_IF(q == p || r == p || q == r, kQcErr);
    RETURN_IF(Visited(q) || Visited(r), kQcErr);
    // The first triangle (p, r, q): r's slots start at p, q's at r.
    RETURN_IF_ERROR(RotateTo(r, p, q));
    RETURN_IF_ERROR(RotateTo(q, r, p));
    set_ = CActiveListSet();
    set_.NewActiveList();
    // The decoder takes its first three add commands as p, r, q, so this order is part of the
    // format. Both end slots of each vertex hold triangle edges and are used up at once.
    for (int32_t v : {p, r, q}) {
      const int32_t node = set_.InsertBeforeFocus(v, graph_.vertices[v].degree);
      set_.UseBothEnds(node);
      Emit(v);
    }
    *coded += 3;
    while (set_.current >= 0) {
      RETURN_IF_ERROR(Step(coded));
      RETURN_IF_ERROR(RemoveFullVertices(set_.current));
    }
    return kQcOk;
  }

  // An unvisited neighbour w at the focus's first free slot is added between the focus and its
  // predecessor x. A visited one must sit on an active list, which leads to a split or a merge.
  int Step(int64_t* coded) {
    const int32_t f = set_.lists[set_.current].focus;
    const int32_t x = set_.nodes[f].previous;
    RETURN_IF(set_.nodes[f].free_count <= 0, kQcErr);
    const int32_t f_vertex = set_.nodes[f].vertex;
    const int32_t w = graph_.Neighbour(f_vertex, set_.nodes[f].first_free);
    if (!Visited(w)) {
      RETURN_IF(set_.nodes[x].free_count <= 0, kQcErr);
      // The decoder links a new vertex's slot 0 to x and its last slot to the focus, so w is
      // turned to match before its node is made.
      RETURN_IF_ERROR(RotateTo(w, set_.nodes[x].vertex, f_vertex));
      const int32_t node = set_.InsertBeforeFocus(w, graph_.vertices[w].degree);
      set_.UseBothEnds(node);
      set_.UseFirstSlot(f);
      set_.UseLastSlot(x);
      Emit(w);
      ++*coded;
      return kQcOk;
    }

    // w is on an active list: find the node whose free slots hold the edge back to F.
    int64_t list_index = 0;
    for (int32_t list = set_.first_list; list >= 0; list = set_.lists[list].next, ++list_index) {
      int64_t offset = 0;
      int32_t node = set_.lists[list].focus;
      for (int32_t i = 0; i < set_.lists[list].node_count; ++i, node = set_.nodes[node].next) {
        const CActiveListNode& n = set_.nodes[node];
        if (n.vertex == w) {
          // A node of w without this edge is passed over, as another node may hold the same vertex
          // with different free slots.
          for (int32_t j = 0; j < n.free_count; ++j) {
            if (graph_.Neighbour(w, n.first_free + j) != f_vertex) continue;
            // For a merge the offset runs from the other list's focus: free counts 3 and 2 before
            // the node and j = 1 give 6, which the decoder reduces to 3, then 1, and so lands on
            // the same slot.
            return list == set_.current ? Split(node, j)
                                        : Merge(list, list_index, offset + j, node, j);
          }
        }
        offset += n.free_count;
      }
    }
    return kQcErr;
  }

  int Split(int32_t n, int32_t j) {
    // The offset counts free slots from F's successor's successor, where the decoder
    // starts its walk.
    const int32_t f = set_.lists[set_.current].focus;
    const int32_t count = set_.lists[set_.current].node_count;
    int64_t offset = 0;
    int32_t position = 2;
    int32_t node = set_.nodes[set_.nodes[f].next].next;
    // Positions count from the focus at 0, so the focus, its successor and its predecessor cannot
    // be targets. With 6 nodes only positions 2 to 4 qualify; with fewer than 4 none does.
    while (node != n && position <= count - 2) {
      offset += set_.nodes[node].free_count;
      node = set_.nodes[node].next;
      ++position;
    }
    RETURN_IF(node != n || position > count - 2, kQcErr);
    offset += j;
    RETURN_IF(offset > INT32_MAX, kQcErr);
    CTopologyCommand command;
    command.type = CommandType::kSplit;
    command.split_offset = static_cast<int32_t>(offset);
    commands_.push_back(command);
    set_.SplitActiveList(n, j, position);
    // The list after the current one is cleared here, and the current one later by CodeComponent,
    // the order the decoder follows.
    return RemoveFullVertices(set_.lists[set_.current].next);
  }

  int Merge(int32_t list, int64_t list_index, int64_t offset, int32_t n, int32_t j) {
    RETURN_IF(offset > INT32_MAX || list_index > INT32_MAX, kQcErr);
    CTopologyCommand command;
    command.type = CommandType::kMerge;
    command.merge_list = static_cast<int32_t>(list_index);
    command.merge_offset = static_cast<int32_t>(offset);
    commands_.push_back(command);
    set_.MergeActiveLists(list, n, j);
    return kQcOk;
  }

  // A full vertex is removed only where the graph closes the triangle (P, F, S) the
  // way the decoder will link it.
  int RemoveFullVertices(int32_t list) {
    return set_.RemoveFullVertices(
        list, [&](const CActiveListNode& p, const CActiveListNode& f, const CActiveListNode& s) {
          // The decoder writes this edge into both slots without a command, so each end must
          // already name the other.
          RETURN_IF(graph_.Neighbour(p.vertex, p.last_free) != s.vertex, kQcErr);
          RETURN_IF(graph_.Neighbour(s.vertex, s.first_free) != p.vertex, kQcErr);
          return kQcOk;
        });
  }

  // Rotates v's slots so that slot 0 holds first; the last slot must then hold last.
  int RotateTo(int32_t v, int32_t first, int32_t last) {
    const int32_t slot = graph_.FindSlot(v, first);
    RETURN_IF(slot < 0, kQcErr);
    graph_.RotateSlots(v, slot);
    // With a single slot, first and last would be the same edge; the decoder also refuses valences
    // below 2.
    RETURN_IF(graph_.vertices[v].degree < 2 || graph_.Neighbour(v, -1) != last, kQcErr);
    return kQcOk;
  }

  // Marking the vertex visited makes later steps search the lists for it instead of adding it
  // twice.
  void Emit(int32_t v) {
    CConnectivityVertex& vertex = graph_.vertices[v];
    CTopologyCommand command;
    command.type = vertex.is_dummy() ? CommandType::kAddDummy : CommandType::kAdd;
    command.valence = vertex.degree;
    commands_.push_back(command);
    if (!vertex.is_dummy()) coded_order_.push_back(v);
    vertex.state = kStateVisited;
  }

  bool Visited(int32_t v) const { return graph_.vertices[v].state != kStateUnvisited; }

  // A chosen start must be a real vertex of degree > 1 not coded yet; one of another
  // component would only make that component come first, which the caller did not ask.
  bool Startable(int32_t v) const {
    return v >= 0 && v < graph_.size() && !graph_.vertices[v].is_dummy() &&
           graph_.vertices[v].degree > 1 && !Visited(v);
  }

  ConnectivityGraph& graph_;
  std::vector<CTopologyCommand>& commands_;
  std::vector<int32_t>& coded_order_;
  CActiveListSet set_;
};

}  // namespace

// The outputs are filled while coding runs, so after an error they may hold a partial result.
int EncodeConnectivity(ConnectivityGraph& graph, int32_t target,
                       std::vector<CTopologyCommand>* commands, std::vector<int32_t>* coded_order,
                       std::span<const ComponentStart> starts,
                       std::vector<CodedComponent>* components) {
  return internal::GuardAllocation([&] {
    return ConnectivityEncoder(graph, commands, coded_order).Run(target, starts, components);
  });
}

}  // namespace plenar::qc
