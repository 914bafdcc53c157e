#include "player/codecs/mesh/connectivity_decoder.h"

#include <algorithm>
#include <climits>

#include "player/codecs/mesh/active_list.h"
#include "player/codecs/mesh/codec_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plenar::qc {

bool SetRealNeighbourFlags(const int32_t* neighbours, size_t count, int32_t real, uint8_t* flags,
                           int32_t* corners) {
  size_t i = 0;
  // The values ored together: the sign bit tells whether one was negative.
  int32_t any = 0;
#if defined(__SSE2__)
  // Sixteen slots a step; the compiler leaves the plain loop unvectorised, as the flags
  // may alias the slots. Unsigned order by signed compares of the values with their sign
  // bits flipped.
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i limit = _mm_set1_epi32(real ^ INT32_MIN);
  const __m128i one = _mm_set1_epi8(1);
  const __m128i none = _mm_set1_epi32(-1);
  __m128i ored = _mm_setzero_si128();
  const auto below = [&](size_t k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(neighbours + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(corners + k), none);
    ored = _mm_or_si128(ored, v);
    return _mm_cmplt_epi32(_mm_xor_si128(v, sign), limit);
  };
  for (; i + 16 <= count; i += 16) {
    const __m128i low = _mm_packs_epi32(below(i), below(i + 4));
    const __m128i high = _mm_packs_epi32(below(i + 8), below(i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(flags + i),
                     _mm_and_si128(_mm_packs_epi16(low, high), one));
  }
  any = _mm_movemask_ps(_mm_castsi128_ps(ored)) != 0 ? -1 : 0;
#endif
  for (; i < count; ++i) {
    any |= neighbours[i];
    corners[i] = -1;
    flags[i] = static_cast<uint32_t>(neighbours[i]) < static_cast<uint32_t>(real);
  }
  return any >= 0;
}

namespace {

class ConnectivityDecoder {
 public:
  ConnectivityDecoder(std::span<const CTopologyCommand> commands, ConnectivityGraph* graph,
                      std::vector<int32_t>* coded_order, SlotArray<int32_t>* reverse_slots)
      : commands_(commands), graph_(*graph), coded_order_(*coded_order), reverse_(*reverse_slots) {}

  // Whether no vertex holds the same neighbour at two slots (known after Run).
  bool single_edges() const { return single_edges_; }
  // Whether besides no slot was linked twice, so that the noted reverse slots are exact.
  bool linked_once() const { return single_edges_ && !relinked_; }

  int Run(int64_t vertex_count) {
    graph_ = ConnectivityGraph();
    coded_order_.clear();
    reverse_.clear();
    single_edges_ = false;
    int64_t real = 0;
    int64_t dummies = 0;
    int64_t slots = 0;
    for (const CTopologyCommand& c : commands_) {
      if (c.type != CommandType::kAdd && c.type != CommandType::kAddDummy) continue;
      // Two slots at least: the edges to both list neighbours of a new vertex.
      RETURN_IF(c.valence < 2, kQcErr);
      (c.type == CommandType::kAdd ? real : dummies) += 1;
      slots += c.valence;
      RETURN_IF(slots > kMaxGraphSlots, kQcErr);
    }
    RETURN_IF(real + dummies != vertex_count || vertex_count > kMaxGraphVertices, kQcErr);
    graph_.vertices.resize(static_cast<size_t>(vertex_count));
    // The slot arrays are allocated for the valences' sum but left unset: each vertex
    // marks its own slots unlinked when it is created, so that a corrupt list, which
    // usually fails long before its valences are all used, touches little of them.
    // Corners and edge flags are set at the end, the reverse slots by the links.
    const size_t total = static_cast<size_t>(slots);
    graph_.neighbours.resize(total);
    graph_.corners.resize(total);
    graph_.edge_flags.resize(total);
    reverse_.resize(total);
    used_slots_ = 0;
    // Every created vertex takes a node (splits add a few more): the node pool keeps its
    // room from component to component.
    set_.nodes.reserve(static_cast<size_t>(vertex_count));
    next_real_ = 0;
    next_dummy_ = static_cast<int32_t>(vertex_count) - 1;
    created_ = 0;
    while (created_ < vertex_count) RETURN_IF_ERROR(DecodeComponent());
    RETURN_IF(next_command_ != commands_.size(), kQcErr);
    const size_t used = static_cast<size_t>(used_slots_);
    graph_.neighbours.resize(used);
    graph_.corners.resize(used);
    graph_.edge_flags.resize(used);
    reverse_.resize(used);
    return FinishGraph(static_cast<int32_t>(real));
  }

 private:
  int DecodeComponent() {
    set_.Reset();
    set_.NewActiveList();
    int32_t first[3];
    for (int32_t& v : first) {
      const CTopologyCommand* c = NextCommand();
      RETURN_IF(c == nullptr || (c->type != CommandType::kAdd && c->type != CommandType::kAddDummy),
                kQcErr);
      v = CreateVertex(*c);
      const int32_t node = set_.InsertBeforeFocus(v, graph_.vertices[v].degree);
      set_.UseBothEnds(node);
    }
    // The first triangle (p, r, q), linked as the encoder found it.
    const int32_t p = first[0], r = first[1], q = first[2];
    LinkPair<true>(p, 0, q, LastSlot(q));
    LinkPair<true>(p, LastSlot(p), r, 0);
    LinkPair<true>(r, LastSlot(r), q, 0);
    while (set_.current >= 0) {
      const CTopologyCommand* c = NextCommand();
      RETURN_IF(c == nullptr, kQcErr);
      RETURN_IF_ERROR(Step(*c));
      RETURN_IF_ERROR(RemoveFullVertices(set_.current));
    }
    return kQcOk;
  }

  int Step(const CTopologyCommand& c) {
    const int32_t f = set_.lists[set_.current].focus;
    const int32_t x = set_.nodes[f].previous;
    RETURN_IF(set_.nodes[f].free_count <= 0, kQcErr);
    switch (c.type) {
      case CommandType::kAdd:
      case CommandType::kAddDummy: {
        RETURN_IF(set_.nodes[x].free_count <= 0, kQcErr);
        const int32_t w = CreateVertex(c);
        LinkPair<true>(w, 0, set_.nodes[x].vertex, set_.nodes[x].last_free);
        LinkPair<true>(w, LastSlot(w), set_.nodes[f].vertex, set_.nodes[f].first_free);
        const int32_t node = set_.InsertBeforeFocus(w, graph_.vertices[w].degree);
        set_.UseBothEnds(node);
        set_.UseFirstSlot(f);
        set_.UseLastSlot(x);
        return kQcOk;
      }
      case CommandType::kSplit: {
        const int32_t count = set_.lists[set_.current].node_count;
        int64_t offset = c.split_offset;
        int32_t node = set_.nodes[set_.nodes[f].next].next;
        for (int32_t position = 2; position <= count - 2; ++position) {
          if (offset < set_.nodes[node].free_count) {
            LinkFocusTo(f, node, static_cast<int32_t>(offset));
            set_.SplitActiveList(node, static_cast<int32_t>(offset), position);
            return RemoveFullVertices(set_.lists[set_.current].next);
          }
          offset -= set_.nodes[node].free_count;
          node = set_.nodes[node].next;
        }
        return kQcErr;
      }
      case CommandType::kMerge: {
        RETURN_IF(c.merge_list < 1, kQcErr);
        const int32_t list = set_.ListAt(c.merge_list);
        RETURN_IF(list < 0, kQcErr);
        int64_t offset = c.merge_offset;
        int32_t node = set_.lists[list].focus;
        for (int32_t i = 0; i < set_.lists[list].node_count; ++i) {
          if (offset < set_.nodes[node].free_count) {
            LinkFocusTo(f, node, static_cast<int32_t>(offset));
            set_.MergeActiveLists(list, node, static_cast<int32_t>(offset));
            return kQcOk;
          }
          offset -= set_.nodes[node].free_count;
          node = set_.nodes[node].next;
        }
        return kQcErr;
      }
    }
    return kQcErr;
  }

  // The new edge from the focus F to node n at n's free position a.
  void LinkFocusTo(int32_t f, int32_t n, int32_t a) {
    const CActiveListNode& focus = set_.nodes[f];
    const CActiveListNode& target = set_.nodes[n];
    LinkPair(focus.vertex, focus.first_free, target.vertex, target.first_free + a);
  }

  // Removing a full focus closes the triangle (P, F, S): P and S become neighbours.
  int RemoveFullVertices(int32_t list) {
    return set_.RemoveFullVertices(
        list, [&](const CActiveListNode& p, const CActiveListNode& f, const CActiveListNode& s) {
          LinkPair(p.vertex, p.last_free, s.vertex, s.first_free);
          return kQcOk;
        });
  }

  int32_t CreateVertex(const CTopologyCommand& c) {
    const bool dummy = c.type == CommandType::kAddDummy;
    const int32_t v = dummy ? next_dummy_-- : next_real_++;
    CConnectivityVertex& vertex = graph_.vertices[v];
    // Every record is created once before the graph is used.
    vertex.slot = v;
    vertex.vertex_id = dummy ? -1 : v;
    vertex.kind = dummy ? kVertexDummy : kVertexInterior;
    vertex.state = kStateVisited;
    vertex.first_slot = static_cast<int32_t>(used_slots_);
    vertex.degree = c.valence;
    std::fill_n(graph_.neighbours.data() + used_slots_, c.valence, -1);
    used_slots_ += c.valence;
    ++created_;
    return v;
  }

  int32_t LastSlot(int32_t v) const { return graph_.vertices[v].degree - 1; }

  // Joins a and b by one edge, at slot at_a of a and slot at_b of b, and notes each end's
  // slot at the other. A slot linked a second time makes the notes unreliable. Both slots
  // lie within their vertex's degree, so they are taken without wrapping: each caller
  // links a node's free slot (first_free + a with a below its free count, or either end),
  // after checking that it has one, and a node's free slots run from first_free to
  // last_free inside its degree (CActiveListSet keeps free_count = last_free - first_free
  // + 1), or an end slot of a vertex just created.
  // kNewA: a was created this step or in the component's first triangle and slot_a is a
  // slot it has not linked (its end slots are distinct, as every valence is 2 or more),
  // so only b's slot can have been linked before: a's marks, just stored, are not read
  // back.
  template <bool kNewA = false>
  void LinkPair(int32_t a, int32_t at_a, int32_t b, int32_t at_b) {
    const int32_t index_a = graph_.vertices[a].first_slot + at_a;
    const int32_t index_b = graph_.vertices[b].first_slot + at_b;
    int32_t* neighbours = graph_.neighbours.data();
    // A slot holds -1 until linked: the two values' common sign bit tells whether both
    // were free.
    if constexpr (kNewA) {
      if (neighbours[index_b] >= 0) relinked_ = true;
    } else if ((neighbours[index_a] & neighbours[index_b]) >= 0 || index_a == index_b) {
      relinked_ = true;
    }
    neighbours[index_a] = b;
    neighbours[index_b] = a;
    reverse_[index_a] = at_b;
    reverse_[index_b] = at_a;
  }

  // One pass over the finished slots: every slot must be linked; real vertices beside a
  // dummy are on a boundary; no slot has a corner yet, and the edge flags are those of a
  // face set of triangles (edges between real vertices are polygon edges). The notes of LinkPair
  // are the graph's reverse slots (ReverseSlots) when every slot was linked once and no vertex
  // holds a neighbour twice: the slot noted is then the only one holding the vertex.
  // Otherwise the table is searched afresh.
  int FinishGraph(int32_t real) {
    std::vector<int32_t> seen_by(graph_.vertices.size(), -1);
    CConnectivityVertex* vertices = graph_.vertices.data();
    const int32_t* neighbours = graph_.neighbours.data();
    int32_t* corners = graph_.corners.data();
    uint8_t* flags = graph_.edge_flags.data();
    // Flags and corners in a whole-array pass: the flag of an edge to a real vertex is set
    // first, then cleared on the dummies' few slots. A slot left unlinked fails.
    const size_t used = graph_.neighbours.size();
    RETURN_IF(!SetRealNeighbourFlags(neighbours, used, real, flags, corners), kQcErr);
    for (int32_t v = real; v < graph_.size(); ++v) {
      std::fill_n(flags + vertices[v].first_slot, vertices[v].degree, uint8_t{0});
    }
    bool single = true;
    for (int32_t v = 0; v < graph_.size(); ++v) {
      const int32_t* slots = neighbours + vertices[v].first_slot;
      const int32_t degree = vertices[v].degree;
      bool boundary = false;
      for (int32_t j = 0; j < degree; ++j) {
        const int32_t w = slots[j];
        // Real vertices hold the records below real, dummies the others (CreateVertex).
        if (w >= real) boundary = true;
        if (seen_by[w] == v) single = false;
        seen_by[w] = v;
      }
      if (v < real) {
        vertices[v].coded_index = v;
        if (boundary) vertices[v].kind = kVertexBoundary;
      }
    }
    coded_order_.resize(static_cast<size_t>(real));
    for (int32_t v = 0; v < real; ++v) coded_order_[v] = v;
    single_edges_ = single;
    if (!single || relinked_) reverse_ = graph_.ReverseSlots();
    return kQcOk;
  }

  const CTopologyCommand* NextCommand() {
    return next_command_ < commands_.size() ? &commands_[next_command_++] : nullptr;
  }

  std::span<const CTopologyCommand> commands_;
  ConnectivityGraph& graph_;
  std::vector<int32_t>& coded_order_;
  SlotArray<int32_t>& reverse_;
  CActiveListSet set_;
  int64_t used_slots_ = 0;
  bool relinked_ = false;
  bool single_edges_ = false;
  size_t next_command_ = 0;
  int32_t next_real_ = 0;
  int32_t next_dummy_ = 0;
  int64_t created_ = 0;
};

}  // namespace

int DecodeConnectivity(std::span<const CTopologyCommand> commands, int64_t vertex_count,
                       ConnectivityGraph* graph, std::vector<int32_t>* coded_order) {
  SlotArray<int32_t> reverse_slots;
  bool single_edges = false;
  return DecodeConnectivity(commands, vertex_count, graph, coded_order, &reverse_slots,
                            &single_edges);
}

int DecodeConnectivity(std::span<const CTopologyCommand> commands, int64_t vertex_count,
                       ConnectivityGraph* graph, std::vector<int32_t>* coded_order,
                       SlotArray<int32_t>* reverse_slots, bool* single_edges, bool* linked_once) {
  *single_edges = false;
  if (linked_once != nullptr) *linked_once = false;
  return internal::GuardAllocation([&] {
    ConnectivityDecoder decoder(commands, graph, coded_order, reverse_slots);
    RETURN_IF_ERROR(decoder.Run(vertex_count));
    *single_edges = decoder.single_edges();
    if (linked_once != nullptr) *linked_once = decoder.linked_once();
    return kQcOk;
  });
}

}  // namespace plenar::qc
