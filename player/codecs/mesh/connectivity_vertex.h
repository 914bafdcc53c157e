// The vertex graph that the connectivity coder walks: one record per vertex, with its
// neighbours in cyclic order. Mesh boundaries are closed by dummy vertices (one per
// boundary loop, joined to every vertex of the loop), so the graph always describes
// closed surfaces. Slot j of a vertex v stands for the edge (v, neighbour j) and for
// the triangle (v, neighbour j, neighbour j + 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "player/codecs/mesh/scratch_blocks.h"

namespace plenar::qc {

inline constexpr uint8_t kVertexInterior = 1;
inline constexpr uint8_t kVertexBoundary = 2;  // has a dummy neighbour
inline constexpr uint8_t kVertexDummy = 3;

inline constexpr uint8_t kStateUnvisited = 1;
inline constexpr uint8_t kStateVisited = 2;

// Edge flag of a slot: 1 polygon edge, 0 triangulation diagonal; the decoder marks
// flags it has yet to learn with kEdgeUndetermined.
inline constexpr uint8_t kEdgeUndetermined = 255;

struct CConnectivityVertex {
  int32_t slot = 0;          // index of the record in its array
  int32_t vertex_id = -1;    // source vertex (encoder); decoded vertex number, -1 for dummies
  int32_t coded_index = -1;  // position in the coding order of real vertices
  int32_t degree = 0;
  uint8_t kind = kVertexInterior;
  uint8_t state = kStateUnvisited;
  int32_t first_slot = 0;     // offset of the vertex's slots in the graph's slot arrays
  int32_t duplicate_of = -1;  // record of the first coded copy of the same source vertex

  bool is_dummy() const { return kind == kVertexDummy; }
};

// An allocator whose resize leaves new elements of trivial types unset, for the decoder's
// slot arrays: it writes every slot before it reads it, and zeroing them first cost more
// than a pass of its own. Large arrays take blocks the thread kept from its last call
// (scratch_blocks.h).
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(internal::AllocateScratch(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { internal::FreeScratch(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using SlotArray = std::vector<T, UnsetAllocator<T>>;

// The records and their slot arrays: per slot the neighbour's record index (-1 while
// the decoder has not linked it), the corner id of the slot's triangle at this vertex
// (3 x triangle + position, -1 where there is none) and the edge flag.
struct ConnectivityGraph {
  std::vector<CConnectivityVertex> vertices;
  SlotArray<int32_t> neighbours;
  SlotArray<int32_t> corners;
  SlotArray<uint8_t> edge_flags;

  int32_t size() const { return static_cast<int32_t>(vertices.size()); }

  // Gives record v degree fresh slots at the end of the slot arrays: no neighbour, no
  // corner, the given edge flag.
  void AllocateSlots(int32_t v, int32_t degree, uint8_t edge_flag);

  std::span<int32_t> Neighbours(int32_t v) { return Slots(neighbours, v); }
  std::span<const int32_t> Neighbours(int32_t v) const { return Slots(neighbours, v); }
  std::span<int32_t> Corners(int32_t v) { return Slots(corners, v); }
  std::span<const int32_t> Corners(int32_t v) const { return Slots(corners, v); }
  std::span<uint8_t> EdgeFlags(int32_t v) { return Slots(edge_flags, v); }
  std::span<const uint8_t> EdgeFlags(int32_t v) const { return Slots(edge_flags, v); }

  // Neighbour slot j of v, taken cyclically (j may be -1 or degree).
  int32_t Neighbour(int32_t v, int32_t j) const {
    return neighbours[vertices[v].first_slot + Wrap(v, j)];
  }
  int32_t Wrap(int32_t v, int32_t j) const {
    const int32_t d = vertices[v].degree;
    return j < 0 ? j + d : (j >= d ? j - d : j);
  }

  // The first slot of v that holds neighbour u, or -1.
  int32_t FindSlot(int32_t v, int32_t u) const;

  // Rotates the three slot arrays of v cyclically so that slot first becomes slot 0.
  void RotateSlots(int32_t v, int32_t first);

  // For every slot (indexed like the slot arrays) the slot at which the neighbour holds
  // this vertex (its first such slot, as FindSlot gives), or -1. Costs O(slots log slots)
  // at most, where FindSlot on every slot would cost O(degree^2) at a vertex of high
  // degree, such as the dummy of a long boundary.
  SlotArray<int32_t> ReverseSlots() const;

  bool IsDummy(int32_t v) const { return vertices[v].kind == kVertexDummy; }

 private:
  template <typename T>
  std::span<T> Slots(SlotArray<T>& array, int32_t v) {
    return {array.data() + vertices[v].first_slot, static_cast<size_t>(vertices[v].degree)};
  }
  template <typename T>
  std::span<const T> Slots(const SlotArray<T>& array, int32_t v) const {
    return {array.data() + vertices[v].first_slot, static_cast<size_t>(vertices[v].degree)};
  }
};

// Calls emit(v, j, p, q) for every triangle (v, p = neighbour j, q = neighbour j + 1) of
// real vertices, once, at its vertex of smallest coded index: in coding order, then slot
// order. This is the order in which the decoder numbers triangles. Stops at and returns
// the first non-zero result of emit, which must leave the vertex records and neighbours
// as they are.
template <typename Emit>
int ForEachEmittedTriangle(const ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                           Emit emit) {
  // The vertex records and slots are read through locals: emit may write other slot
  // arrays (the corners), which the compiler would otherwise have to assume alias them.
  const CConnectivityVertex* vertices = graph.vertices.data();
  for (int32_t v : coded_order) {
    const int32_t own = vertices[v].coded_index;
    const int32_t degree = vertices[v].degree;
    const int32_t* slots = graph.neighbours.data() + vertices[v].first_slot;
    for (int32_t j = 0; j < degree; ++j) {
      const int32_t p = slots[j];
      const int32_t q = slots[j + 1 == degree ? 0 : j + 1];
      // The order test first: it rejects most slots, dummies among them on the decoder,
      // where they keep no coded index.
      if (vertices[p].coded_index <= own || vertices[q].coded_index <= own) continue;
      if (vertices[p].kind == kVertexDummy || vertices[q].kind == kVertexDummy) continue;
      if (const int result = emit(v, j, p, q); result != 0) return result;
    }
  }
  return 0;
}

// What the topology coder keeps per face set for the attribute coders: the graph and
// its real vertices in coding order (record indices; the coded index of a vertex is its
// position here).
struct TopologyCodingResult {
  ConnectivityGraph graph;
  std::vector<int32_t> coded_order;
  // Decoder only (empty on the encoder): the graph's reverse slots (ReverseSlots), and
  // whether no vertex holds the same neighbour at two slots, so that the slot across an
  // edge is the only one holding the other end.
  SlotArray<int32_t> reverse_slots;
  bool single_edges = false;
  // Decoder only: the interior edges (CountInteriorEdges) when the binding walk counted
  // them, else -1.
  int64_t interior_edges = -1;
};

// Marks every real vertex whose source vertex already occurred earlier in coding order
// as a duplicate of that first copy and lists, in coding order, one pair (coded index of
// the duplicate, coded index of the first copy) per duplicate. Returns 0 or
// kQcErrOutOfMemory.
int ListDuplicateVertices(ConnectivityGraph& graph, std::span<const int32_t> coded_order,
                          std::vector<int32_t>* pairs);

// Sets the duplicate links from the pairs, then numbers the vertices in coding order:
// a duplicate takes the number of its first copy, every other vertex the next new
// number (0, 1, 2, ...). Returns 0; kQcErr when a pair names a vertex outside the
// coding order, a first copy that does not come earlier, or a duplicate as first copy.
int ApplyDuplicateVertices(std::span<const int32_t> pairs, ConnectivityGraph& graph,
                           std::span<const int32_t> coded_order);

}  // namespace plenar::qc
