/*
 * Builds one star row per vertex from a triangle list and splits vertices until every row is a
 * single ordered fan. SplitBody checks the input and fills the rows, then ManifoldSplitter::Run
 * passes over the table, classifying marked rows and splitting the non-manifold ones. A split puts
 * fans into new rows at the end, renames the vertex in neighbouring rows and marks those for
 * recheck, so passes repeat until one finds nothing to split. Rows name each other by index, and
 * CountBoundaryLoops relies on the pair order that classification leaves.
 */
#include "player/codecs/mesh/vertex_star.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/base/log.h"
#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/connectivity_decoder.h"
#include "player/codecs/mesh/fan_extraction.h"

namespace plenar::qc {

namespace {

class ManifoldSplitter {
 public:
  ManifoldSplitter(CVertexStarTable& table, std::span<const int32_t> polygon_numbers)
      : table_(table), polygon_numbers_(polygon_numbers) {}

  int Run(int64_t triangle_count) {
    const int64_t row_limit = static_cast<int64_t>(table_.rows.size()) + 3 * triangle_count;
    for (;;) {
      bool found = false;
      // Copies added during this pass lie past rows_at_start and wait for the next one, which is
      // certain to come because a split sets found.
      const size_t rows_at_start = table_.rows.size();
      for (size_t r = 0; r < rows_at_start; ++r) {
        if (table_.rows[r].recheck) {
          Classify(static_cast<int32_t>(r));
          table_.rows[r].recheck = 0;
        }
        if (table_.rows[r].kind != kStarNonManifold) continue;
        found = true;
        // Classification can fail before any pair was chained, so the row is chained from its
        // first pair here; the result is ignored because a break is allowed.
        Order(table_.rows[r]);
        RETURN_IF_ERROR(Split(static_cast<int32_t>(r)));
      }
      if (!found) return kQcOk;
      // Every split takes at least one triangle corner into a new row.
      RETURN_IF(static_cast<int64_t>(table_.rows.size()) > row_limit, kQcErr);
    }
  }

  // Marks every vertex of the link: 1 seen as a first vertex, 2 as a second, 3 as both.
  // A closed fan has every vertex at 3; an open fan has one start (1) and one end (2).
  void Classify(int32_t r) {
    CVertexStar& row = table_.rows[r];
    row.kind = ClassifyKind(row);
  }

 private:
  // A link vertex may occur once as first and once as second; a repeat in one role is
  // non-manifold. Markers alone cannot tell one cycle from two, so Order must also chain the whole
  // row: (1,2) (2,3) (3,1) (4,5) (5,6) (6,4) has every marker at 3 but breaks after the third
  // pair.
  uint8_t ClassifyKind(CVertexStar& row) {
    const int32_t n = row.triangle_count();
    if (n == 0) return kStarClosed;
    markers_.resize(table_.rows.size(), 0);
    // Only this row's vertices are reset, so the cost follows the valence, not the table size;
    // other entries keep stale marks.
    for (int32_t v : row.pairs) markers_[v] = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint8_t& x = markers_[row.pairs[2 * i]];
      if (x != 0 && x != 2) return kStarNonManifold;
      x = x == 2 ? 3 : 1;
      uint8_t& y = markers_[row.pairs[2 * i + 1]];
      if (y != 0 && y != 1) return kStarNonManifold;
      y = y == 1 ? 3 : 2;
    }
    bool closed = true;
    for (int32_t v : row.pairs) closed = closed && markers_[v] == 3;
    if (closed) {
      // Two triangles that share both their other vertices make no proper fan.
      return Order(row) && n != 2 ? kStarClosed : kStarNonManifold;
    }
    int32_t start = -1;
    int32_t starts = 0;
    int32_t ends = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (markers_[row.pairs[2 * i]] == 1) {
        ++starts;
        if (start < 0) start = i;
      }
      if (markers_[row.pairs[2 * i + 1]] == 2) ++ends;
    }
    if (starts != 1 || ends != 1) return kStarNonManifold;
    // Order leaves pair 0 in place, so the fan's start must be there first: (2,3) (1,2) becomes
    // (1,2) (2,3).
    SwapPairs(row, 0, start);
    return Order(row) ? kStarOpen : kStarNonManifold;
  }

  static void SwapPairs(CVertexStar& row, int32_t a, int32_t b) {
    if (a == b) return;
    std::swap(row.pairs[2 * a], row.pairs[2 * b]);
    std::swap(row.pairs[2 * a + 1], row.pairs[2 * b + 1]);
    std::swap(row.corners[a], row.corners[b]);
  }

  // Chains the pairs: for each position i, the first later pair whose first vertex is
  // pair i's second vertex moves to i + 1. False when the chain breaks. Where every
  // first vertex is distinct the later pair is found through a map, so that a vertex of
  // high valence is ordered in linear time.
  static bool Order(CVertexStar& row) {
    const int32_t n = row.triangle_count();
    std::unordered_map<int32_t, int32_t> position;
    position.reserve(static_cast<size_t>(n));
    bool distinct = true;
    for (int32_t i = 0; i < n && distinct; ++i) {
      distinct = position.emplace(row.pairs[2 * i], i).second;
    }
    for (int32_t i = 0; i + 1 < n; ++i) {
      const int32_t wanted = row.pairs[2 * i + 1];
      int32_t found = -1;
      if (distinct) {
        const auto it = position.find(wanted);
        // A match at i or earlier is already in the chain, which has then closed before using all
        // pairs.
        if (it != position.end() && it->second > i) found = it->second;
      } else {
        for (int32_t j = i + 1; j < n && found < 0; ++j) {
          if (row.pairs[2 * j] == wanted) found = j;
        }
      }
      if (found < 0) return false;
      if (distinct) {
        // Updated before the swap, while pair i + 1 still shows the vertex that is about to move
        // to found.
        position[row.pairs[2 * (i + 1)]] = found;
        position[wanted] = i + 1;
      }
      SwapPairs(row, i + 1, found);
    }
    return true;
  }

  int Split(int32_t r) {
    // Neighbours will have references to r renamed to a copy, which can change their kind.
    for (int32_t v : table_.rows[r].pairs) table_.rows[v].recheck = 1;
    std::vector<int32_t> fan_pairs;
    std::vector<int32_t> fan_corners;
    for (;;) {
      RETURN_IF_ERROR(ExtractFan(&table_.rows[r].pairs, &table_.rows[r].corners, polygon_numbers_,
                                 &fan_pairs, &fan_corners));
      RETURN_IF(fan_corners.empty(), kQcErr);
      const int32_t k = table_.AddVertexStar();
      // AddVertexStar can move the rows, so this reference is taken only afterwards and row r is
      // always reached through its index.
      CVertexStar& copy = table_.rows[k];
      copy.source_id = table_.rows[r].source_id;
      copy.recheck = 1;
      copy.pairs = fan_pairs;
      copy.corners = fan_corners;
      for (size_t i = 0; i < fan_corners.size(); ++i) {
        UpdateAdjTriangle(r, fan_corners[i] / 3, fan_pairs[2 * i], fan_pairs[2 * i + 1], k);
      }
      // What is left in row r is split further until it forms one fan; an empty remainder counts
      // as closed.
      Classify(r);
      if (table_.rows[r].kind != kStarNonManifold) break;
    }
    table_.rows[r].recheck = 0;
    return kQcOk;
  }

  // Triangle t = (r, x, y) now belongs to copy k: row x holds it as (y, r), row y as
  // (r, x).
  void UpdateAdjTriangle(int32_t r, int32_t t, int32_t x, int32_t y, int32_t k) {
    // With triangle (5,6,7) and copy 20 of vertex 5, row 6 changes (7,5) to (7,20) and row 7
    // changes (5,6) to (20,6).
    int found_x = 0;
    int found_y = 0;
    CVertexStar& row_x = table_.rows[x];
    for (int32_t i = 0; i < row_x.triangle_count(); ++i) {
      if (row_x.corners[i] / 3 != t) continue;
      row_x.pairs[2 * i + 1] = k;
      ++found_x;
    }
    CVertexStar& row_y = table_.rows[y];
    for (int32_t i = 0; i < row_y.triangle_count(); ++i) {
      if (row_y.corners[i] / 3 != t) continue;
      row_y.pairs[2 * i] = k;
      ++found_y;
    }
    if (found_x != 1 || found_y != 1) {
      platform::base::Log(platform::base::LogLevel::kWarning,
                          "Unexpected. check function updateAdjTriangle");
    }
  }

  CVertexStarTable& table_;
  std::span<const int32_t> polygon_numbers_;
  std::vector<uint8_t> markers_;
};

int SplitBody(std::span<const int32_t> vertex_triangles, std::span<const int32_t> polygon_numbers,
              CVertexStarTable* table) {
  table->rows.clear();
  RETURN_IF(vertex_triangles.size() % 3 != 0, kQcErrInvalidGeometry);
  const int64_t triangles = static_cast<int64_t>(vertex_triangles.size() / 3);
  RETURN_IF(static_cast<int64_t>(polygon_numbers.size()) != triangles, kQcErrInvalidGeometry);
  RETURN_IF(3 * triangles > kMaxGraphSlots, kQcErrInvalidGeometry);
  for (size_t t = 0; t < vertex_triangles.size(); t += 3) {
    const int32_t a = vertex_triangles[t], b = vertex_triangles[t + 1], c = vertex_triangles[t + 2];
    RETURN_IF(a < 0 || b < 0 || c < 0 || a == b || b == c || a == c, kQcErrInvalidGeometry);
  }
  // Widened before adding 1, so the largest int32_t index cannot overflow; no triangles give -1 +
  // 1 = 0 rows. An index that no triangle uses still gets an empty row.
  const int64_t rows = int64_t{MaxVertexIndex(vertex_triangles)} + 1;
  RETURN_IF(rows > kMaxGraphVertices, kQcErrInvalidGeometry);
  table->rows.resize(static_cast<size_t>(rows));
  std::vector<int32_t> counts(static_cast<size_t>(rows), 0);
  for (int32_t v : vertex_triangles) ++counts[v];
  for (int32_t v = 0; v < rows; ++v) {
    CVertexStar& row = table->rows[v];
    row.source_id = v;
    row.pairs.reserve(2 * static_cast<size_t>(counts[v]));
    row.corners.reserve(static_cast<size_t>(counts[v]));
  }
  // Triangle 4 = (7,8,9) puts corner 12 with (8,9) into row 7, 13 with (9,7) into row 8 and 14
  // with (7,8) into row 9. Corner / 3 gives the triangle back, which the split relies on.
  for (int32_t t = 0; t < triangles; ++t) {
    const int32_t* v = vertex_triangles.data() + 3 * t;
    for (int32_t k = 0; k < 3; ++k) {
      CVertexStar& row = table->rows[v[k]];
      row.pairs.push_back(v[(k + 1) % 3]);
      row.pairs.push_back(v[(k + 2) % 3]);
      row.corners.push_back(3 * t + k);
    }
  }
  return ManifoldSplitter(*table, polygon_numbers).Run(triangles);
}

}  // namespace

// Growth can move every row, so references into rows may not survive this call.
int32_t CVertexStarTable::AddVertexStar() {
  if (rows.size() == rows.capacity()) rows.reserve(rows.size() + 500);
  rows.emplace_back();
  return static_cast<int32_t>(rows.size() - 1);
}

int32_t MaxVertexIndex(std::span<const int32_t> vertex_triangles) {
  int32_t largest = -1;
  for (int32_t v : vertex_triangles) largest = std::max(largest, v);
  return largest;
}

int SplitNonManifoldVertices(std::span<const int32_t> vertex_triangles,
                             std::span<const int32_t> polygon_numbers, CVertexStarTable* table) {
  return internal::GuardAllocation(
      [&] { return SplitBody(vertex_triangles, polygon_numbers, table); });
}

// Needs open rows in fan order, since the last pair's second vertex is then the next boundary
// vertex. A lone triangle (0,1,2) walks 0, 2, 1 and back to 0: one loop of length 3.
int64_t CountBoundaryLoops(const CVertexStarTable& table, std::vector<int32_t>* loop_lengths) {
  if (loop_lengths != nullptr) loop_lengths->clear();
  std::vector<uint8_t> walked(table.rows.size(), 0);
  int64_t loops = 0;
  for (size_t start = 0; start < table.rows.size(); ++start) {
    if (table.rows[start].kind != kStarOpen || walked[start]) continue;
    int32_t length = 0;
    size_t row = start;
    do {
      // Lengths of loops completed earlier stay in loop_lengths on this exit.
      if (walked[row] || table.rows[row].kind != kStarOpen) return 0;
      walked[row] = 1;
      ++length;
      row = static_cast<size_t>(table.rows[row].pairs.back());
    } while (row != start);
    ++loops;
    if (loop_lengths != nullptr) loop_lengths->push_back(length);
  }
  return loops;
}

}  // namespace plenar::qc
