#include "player/codecs/mesh/value_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

namespace {

struct SymbolCount {
  uint32_t symbol;
  int64_t count;
};

// Storage of the code-length searches below. FewestBitsSelection builds codes for many
// selections of one histogram; each reuses these vectors' room instead of allocating its
// own, so that a section's encoding allocates a few times rather than a few hundred.
struct CodeLengthWork {
  struct Node {
    int64_t weight;
    int left;
    int right;
  };
  struct Item {
    int64_t weight;
    int32_t first;  // package: its two items; leaf: -1 and the leaf
    int32_t second;
  };
  std::vector<int64_t> weights;
  std::vector<int> lengths;  // SelectionCodeLengths' answer
  std::vector<int> limited;
  std::vector<Node> nodes;
  std::vector<int> heap;
  std::vector<int> depth;
  std::vector<int32_t> leaves;
  std::vector<Item> items;
  std::vector<int32_t> level;
  std::vector<int32_t> next;
  std::vector<int32_t> stack;

  // Room for codes of up to n leaves, taken once rather than grown by each search (a
  // package-merge level holds at most 2n items).
  void Reserve(size_t n) {
    weights.reserve(n);
    lengths.reserve(n);
    limited.reserve(n);
    heap.reserve(n);
    leaves.reserve(n);
    nodes.reserve(2 * n);
    depth.reserve(2 * n);
    level.reserve(2 * n);
    next.reserve(2 * n);
    stack.reserve(2 * n);
  }
};

// Code lengths of a Huffman code over the leaf weights, built with a binary min-heap:
// leaves are pushed in the given order; sift-up stops below a parent that is not
// heavier; sift-down takes the right child when both children weigh the same and stops
// when the child is not lighter. Each step pops two nodes and pushes their parent. With
// a single leaf its length is 0.
void HuffmanCodeLengths(const std::vector<int64_t>& weights, CodeLengthWork* work,
                        std::vector<int>* lengths) {
  std::vector<CodeLengthWork::Node>& nodes = work->nodes;
  std::vector<int>& heap = work->heap;
  nodes.clear();
  heap.clear();
  for (int64_t w : weights) nodes.push_back({w, -1, -1});
  auto weight = [&](int heap_index) { return nodes[heap[heap_index]].weight; };
  auto push = [&](int node) {
    heap.push_back(node);
    size_t i = heap.size() - 1;
    while (i > 0) {
      const size_t parent = (i - 1) / 2;
      if (!(weight(static_cast<int>(parent)) > weight(static_cast<int>(i)))) break;
      std::swap(heap[parent], heap[i]);
      i = parent;
    }
  };
  auto pop = [&]() {
    const int top = heap[0];
    heap[0] = heap.back();
    heap.pop_back();
    size_t i = 0;
    for (;;) {
      const size_t left = 2 * i + 1;
      const size_t right = left + 1;
      if (left >= heap.size()) break;
      size_t child = left;
      if (right < heap.size() &&
          weight(static_cast<int>(right)) <= weight(static_cast<int>(left))) {
        child = right;
      }
      if (!(weight(static_cast<int>(child)) < weight(static_cast<int>(i)))) break;
      std::swap(heap[child], heap[i]);
      i = child;
    }
    return top;
  };
  for (size_t i = 0; i < weights.size(); ++i) push(static_cast<int>(i));
  while (heap.size() > 1) {
    const int first = pop();
    const int second = pop();
    nodes.push_back({nodes[first].weight + nodes[second].weight, first, second});
    push(static_cast<int>(nodes.size() - 1));
  }
  // Depth of every leaf, walking down from the root.
  std::vector<int>& depth = work->depth;
  depth.assign(nodes.size(), 0);
  for (size_t n = nodes.size(); n-- > 0;) {
    const CodeLengthWork::Node& node = nodes[n];
    if (node.left >= 0) {
      depth[node.left] = depth[n] + 1;
      depth[node.right] = depth[n] + 1;
    }
  }
  lengths->assign(depth.begin(), depth.begin() + static_cast<ptrdiff_t>(weights.size()));
}

// Code lengths of the cheapest prefix code over the weights in which no code is longer
// than limit (package-merge): the cheapest 2n - 2 items of the last level, where each
// level merges the leaves with the pairs of the level before, hold each leaf as often as
// its code is long. Needs at least two leaves and 2^limit >= their count; false when the
// levels come out too short.
bool LimitedCodeLengths(const std::vector<int64_t>& weights, int limit, CodeLengthWork* work,
                        std::vector<int>* lengths) {
  const size_t n = weights.size();
  std::vector<int32_t>& leaves = work->leaves;
  leaves.resize(n);
  for (size_t i = 0; i < n; ++i) leaves[i] = static_cast<int32_t>(i);
  // Lighter first, equal weights in leaf order (a stable sort's order, without its buffer).
  std::sort(leaves.begin(), leaves.end(), [&](int32_t a, int32_t b) {
    return weights[a] < weights[b] || (weights[a] == weights[b] && a < b);
  });
  std::vector<CodeLengthWork::Item>& items = work->items;
  items.clear();
  for (int32_t leaf : leaves) items.push_back({weights[leaf], -1, leaf});
  std::vector<int32_t>& level = work->level;
  level.resize(n);
  for (size_t i = 0; i < n; ++i) level[i] = static_cast<int32_t>(i);
  for (int depth = 1; depth < limit; ++depth) {
    std::vector<int32_t>& next = work->next;
    next.clear();
    size_t leaf = 0;
    for (size_t pair = 0; pair + 1 < level.size() || leaf < n;) {
      const bool take_pair =
          pair + 1 < level.size() &&
          (leaf == n ||
           items[level[pair]].weight + items[level[pair + 1]].weight < items[leaf].weight);
      if (take_pair) {
        items.push_back({items[level[pair]].weight + items[level[pair + 1]].weight, level[pair],
                         level[pair + 1]});
        next.push_back(static_cast<int32_t>(items.size() - 1));
        pair += 2;
      } else {
        next.push_back(static_cast<int32_t>(leaf++));
      }
    }
    level.swap(next);
  }
  // Too few items: no code fits the limit (the caller asks only for limits that fit).
  if (level.size() < 2 * n - 2) return false;
  lengths->assign(n, 0);
  std::vector<int32_t>& stack = work->stack;
  stack.assign(level.begin(), level.begin() + static_cast<ptrdiff_t>(2 * n - 2));
  while (!stack.empty()) {
    const CodeLengthWork::Item& item = items[stack.back()];
    stack.pop_back();
    if (item.first < 0) {
      ++(*lengths)[item.second];
    } else {
      stack.push_back(item.first);
      stack.push_back(item.second);
    }
  }
  return true;
}

// The selection's leaf weights: the first `selected` symbols of by_count (most frequent
// first), then the escape with what they leave uncovered.
void SelectionWeights(std::span<const SymbolCount> by_count, size_t selected, int64_t total,
                      int64_t* covered, std::vector<int64_t>* weights) {
  weights->clear();
  *covered = 0;
  for (size_t i = 0; i < selected; ++i) {
    weights->push_back(by_count[i].count);
    *covered += by_count[i].count;
  }
  weights->push_back(total - *covered);
}

// Bits of the table and the codes with these code lengths for the selection's leaves.
uint64_t TableAndCodeBits(const std::vector<int64_t>& weights, const std::vector<int>& lengths,
                          int symbol_bits) {
  const int max_length = *std::max_element(lengths.begin(), lengths.end());
  if (max_length > kMaxValueCodeLength) return std::numeric_limits<uint64_t>::max();
  const size_t escape = weights.size() - 1;
  uint64_t bits =
      static_cast<uint64_t>(weights.size()) * static_cast<uint64_t>(symbol_bits + max_length);
  for (size_t i = 0; i < weights.size(); ++i) {
    bits += static_cast<uint64_t>(weights[i]) *
            static_cast<uint64_t>(lengths[i] + (i == escape ? symbol_bits : 0));
  }
  return bits;
}

// Code lengths for the selection's leaves (into work->lengths), as the section codes them:
// every length field is as wide as the longest code, so a code held below the Huffman
// code's longest length can cost fewer bits in all; each shorter limit is tried while it
// keeps paying.
void SelectionCodeLengths(std::span<const SymbolCount> by_count, size_t selected, int64_t total,
                          int symbol_bits, int64_t* covered, uint64_t* bits, CodeLengthWork* work) {
  const std::vector<int64_t>& weights = work->weights;
  std::vector<int>& lengths = work->lengths;
  SelectionWeights(by_count, selected, total, covered, &work->weights);
  HuffmanCodeLengths(weights, work, &lengths);
  // With nothing selected the escape is the only leaf; a code of length 0 cannot be
  // placed in the decoder's tree, so the lone escape gets the one-bit code 0.
  if (selected == 0) {
    lengths[0] = 1;
    *bits = TableAndCodeBits(weights, lengths, symbol_bits);
    return;
  }
  *bits = TableAndCodeBits(weights, lengths, symbol_bits);
  const int shortest_limit = BitsFor(weights.size());
  for (int limit = *std::max_element(lengths.begin(), lengths.end()) - 1; limit >= shortest_limit;
       --limit) {
    if (!LimitedCodeLengths(weights, limit, work, &work->limited)) break;
    const uint64_t limited_bits = TableAndCodeBits(weights, work->limited, symbol_bits);
    if (limited_bits >= *bits) break;
    *bits = limited_bits;
    lengths.swap(work->limited);
  }
}

// Bits of the table and the codes when the first `selected` symbols get codes; the
// maximum when the code would be too long.
uint64_t SelectionBits(std::span<const SymbolCount> by_count, size_t selected, int64_t total,
                       int symbol_bits, CodeLengthWork* work) {
  int64_t covered = 0;
  uint64_t bits = 0;
  SelectionCodeLengths(by_count, selected, total, symbol_bits, &covered, &bits, work);
  return bits;
}

// How many of the most frequent symbols get their own code so that the section is
// smallest: every table entry costs its symbol and length fields, every escaped value
// its symbol after the escape code. Small counts are all tried; beyond them the counts
// grow geometrically and the best gap is then searched at a finer grain.
size_t FewestBitsSelection(std::span<const SymbolCount> by_count, int64_t total, int symbol_bits,
                           CodeLengthWork* work) {
  const size_t distinct = by_count.size();
  constexpr size_t kAllUpTo = 64;
  constexpr size_t kSamplesPerGap = 32;
  std::vector<size_t> candidates;
  for (size_t k = 0; k <= distinct; k = k < kAllUpTo ? k + 1 : k + k / 12) candidates.push_back(k);
  if (candidates.back() != distinct) candidates.push_back(distinct);
  size_t best = 0;
  size_t best_index = 0;
  uint64_t best_bits = std::numeric_limits<uint64_t>::max();
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint64_t bits = SelectionBits(by_count, candidates[i], total, symbol_bits, work);
    if (bits < best_bits) {
      best_bits = bits;
      best = candidates[i];
      best_index = i;
    }
  }
  const size_t from = best_index > 0 ? candidates[best_index - 1] : 0;
  const size_t to = best_index + 1 < candidates.size() ? candidates[best_index + 1] : distinct;
  const size_t step = std::max<size_t>(1, (to - from) / kSamplesPerGap);
  for (size_t k = from; k <= to; k += step) {
    const uint64_t bits = SelectionBits(by_count, k, total, symbol_bits, work);
    if (bits < best_bits) {
      best_bits = bits;
      best = k;
    }
  }
  return best;
}

int EncodeValuesBody(CMeshBitWriter& writer, std::span<const CodedValue> records,
                     int coverage_percent) {
  RETURN_IF(
      coverage_percent != kCoverageFewestBits && (coverage_percent < 0 || coverage_percent > 100),
      kQcErrInvalidParameter);
  int64_t min = std::numeric_limits<int64_t>::max();
  int64_t max = std::numeric_limits<int64_t>::min();
  size_t coded = 0;
  for (const CodedValue& r : records) {
    RETURN_IF(r.mode != kValueCoded && r.mode != kValueRaw, kQcErrInvalidParameter);
    RETURN_IF(r.mode == kValueRaw && r.raw_width > 32, kQcErrInvalidParameter);
    if (r.mode == kValueCoded) {
      min = std::min<int64_t>(min, r.value);
      max = std::max<int64_t>(max, r.value);
      ++coded;
    }
  }
  RETURN_IF(coded > std::numeric_limits<uint32_t>::max(), kQcErrInvalidParameter);

  for (const CodedValue& r : records) {
    if (r.mode == kValueRaw) writer.WriteBits(static_cast<uint32_t>(r.value), r.raw_width);
  }
  if (coded == 0) {
    writer.WriteBits(1, 32);
    writer.WriteBits(0, 32);
    return kQcOk;
  }
  writer.WriteBits(static_cast<uint32_t>(static_cast<int32_t>(min)), 32);
  writer.WriteBits(static_cast<uint32_t>(static_cast<int32_t>(max)), 32);
  const uint64_t range = static_cast<uint64_t>(max - min) + 1;
  const int symbol_bits = BitsFor(range + 1);

  // Histogram over the symbols that occur, in increasing symbol order.
  std::vector<uint32_t> symbols;
  symbols.reserve(coded);
  for (const CodedValue& r : records) {
    if (r.mode == kValueCoded) symbols.push_back(static_cast<uint32_t>(r.value - min));
  }
  std::vector<uint32_t> sorted = symbols;
  std::sort(sorted.begin(), sorted.end());
  std::vector<SymbolCount> histogram;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    histogram.push_back({sorted[i], static_cast<int64_t>(j - i)});
    i = j;
  }
  sorted.clear();
  sorted.shrink_to_fit();

  // Selection: most frequent first; equal counts in increasing symbol order. Symbols are
  // taken while the covered count is below the threshold, and the one that reaches it
  // is taken too. Symbols that never occur would only follow, and coverage <= 100 never
  // reaches them.
  std::vector<SymbolCount> by_count = histogram;
  std::stable_sort(by_count.begin(), by_count.end(),
                   [](const SymbolCount& a, const SymbolCount& b) { return a.count > b.count; });
  const int64_t total = static_cast<int64_t>(coded);
  CodeLengthWork work;
  work.Reserve(by_count.size() + 1);
  size_t selected = 0;
  if (coverage_percent == kCoverageFewestBits) {
    selected = FewestBitsSelection(by_count, total, symbol_bits, &work);
  } else {
    const int64_t threshold = total * coverage_percent / 100;
    int64_t taken = 0;
    while (selected < by_count.size() && taken < threshold) {
      taken += by_count[selected].count;
      ++selected;
    }
  }

  // Leaves: the selected symbols in selection order, then the escape. With a single coded
  // value below full coverage nothing is selected.
  int64_t covered = 0;
  uint64_t section_bits = 0;
  std::vector<int>& lengths = work.lengths;
  if (coverage_percent == kCoverageFewestBits) {
    SelectionCodeLengths(by_count, selected, total, symbol_bits, &covered, &section_bits, &work);
  } else {
    SelectionWeights(by_count, selected, total, &covered, &work.weights);
    HuffmanCodeLengths(work.weights, &work, &lengths);
    if (selected == 0) lengths[0] = 1;
  }
  const size_t entries = lengths.size();

  // Table order: increasing code length; equal lengths keep the leaf order (selection
  // order, the escape after the symbols).
  std::vector<size_t> order(entries);
  for (size_t i = 0; i < entries; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return lengths[a] < lengths[b]; });
  const int max_length = lengths[order.back()];
  RETURN_IF(max_length > kMaxValueCodeLength, kQcErr);

  // Canonical codes in table order.
  std::vector<uint64_t> codes(entries);
  uint64_t code = 0;
  for (size_t t = 0; t < entries; ++t) {
    if (t > 0) code = (code + 1) << (lengths[order[t]] - lengths[order[t - 1]]);
    codes[order[t]] = code;
  }
  size_t escape_position = 0;
  for (size_t t = 0; t < entries; ++t) {
    if (order[t] == selected) escape_position = t;
  }

  writer.WriteBits(static_cast<uint64_t>(max_length), 8);
  writer.WriteBits(entries, 32);
  writer.WriteBits(escape_position, 32);
  const uint64_t all_ones = (uint64_t{1} << symbol_bits) - 1;
  for (size_t t = 0; t < entries; ++t) {
    const size_t leaf = order[t];
    writer.WriteBits(leaf == selected ? all_ones : by_count[leaf].symbol, symbol_bits);
    writer.WriteBits(static_cast<uint64_t>(lengths[leaf]), max_length);
  }
  writer.WriteBits(coded, 32);

  // Leaf of every occurring symbol (the escape leaf for the unselected ones), looked up
  // by the symbol's position in the histogram.
  std::vector<uint32_t> leaf_of(histogram.size(), static_cast<uint32_t>(selected));
  for (size_t i = 0; i < selected; ++i) {
    const auto it = std::lower_bound(histogram.begin(), histogram.end(), by_count[i].symbol,
                                     [](const SymbolCount& h, uint32_t s) { return h.symbol < s; });
    leaf_of[static_cast<size_t>(it - histogram.begin())] = static_cast<uint32_t>(i);
  }
  for (uint32_t s : symbols) {
    const auto it = std::lower_bound(histogram.begin(), histogram.end(), s,
                                     [](const SymbolCount& h, uint32_t v) { return h.symbol < v; });
    const uint32_t leaf = leaf_of[static_cast<size_t>(it - histogram.begin())];
    writer.WriteBits(codes[leaf], lengths[leaf]);
    if (leaf == selected) writer.WriteBits(s, symbol_bits);
  }
  return kQcOk;
}

// The marker of the zero-run layer must differ from every coded value: one below the
// smallest, or, when that is the most negative int32, one above the largest, or, when
// both ends are taken, the smallest value that does not occur.
int32_t ChooseMarker(std::span<const CodedValue> records) {
  int64_t min = std::numeric_limits<int64_t>::max();
  int64_t max = std::numeric_limits<int64_t>::min();
  for (const CodedValue& r : records) {
    min = std::min<int64_t>(min, r.value);
    max = std::max<int64_t>(max, r.value);
  }
  if (records.empty()) return 2147483646;
  if (min > std::numeric_limits<int32_t>::min()) return static_cast<int32_t>(min - 1);
  if (max < std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(max + 1);
  std::vector<int32_t> values;
  values.reserve(records.size());
  for (const CodedValue& r : records) values.push_back(r.value);
  std::sort(values.begin(), values.end());
  int64_t candidate = std::numeric_limits<int32_t>::min();
  for (int32_t v : values) {
    if (v > candidate) break;
    if (v == candidate) ++candidate;
  }
  return static_cast<int32_t>(candidate);
}

int EncodeZeroRunsBody(CMeshBitWriter& writer, std::span<CodedValue> records, int minimum_run,
                       int coverage_percent, size_t* substituted_count) {
  for (const CodedValue& r : records) RETURN_IF(r.mode != kValueCoded, kQcErrInvalidParameter);
  RETURN_IF(records.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  const int32_t marker = ChooseMarker(records);
  const size_t min_run = static_cast<size_t>(std::max(minimum_run, 1));
  std::vector<uint32_t> runs;
  size_t out = 0;
  for (size_t i = 0; i < records.size();) {
    if (records[i].value != 0) {
      records[out++] = records[i++];
      continue;
    }
    size_t j = i;
    while (j < records.size() && records[j].value == 0) ++j;
    const size_t length = j - i;
    if (length >= min_run) {
      records[out++] = CodedValue{marker, kValueCoded, 0};
      runs.push_back(static_cast<uint32_t>(length));
    } else {
      for (size_t k = 0; k < length; ++k) records[out++] = CodedValue{0, kValueCoded, 0};
    }
    i = j;
  }
  if (substituted_count != nullptr) *substituted_count = out;
  writer.WriteBits(out, 32);
  writer.WriteBits(static_cast<uint32_t>(marker), 32);
  RETURN_IF_ERROR(EncodeValuesBody(writer, records.first(out), coverage_percent));
  uint32_t longest = 0;
  for (uint32_t run : runs) longest = std::max(longest, run);
  const int run_bits = BitsFor(uint64_t{longest} + 1);
  writer.WriteBits(static_cast<uint64_t>(run_bits), 5);
  writer.WriteBits(runs.size(), 32);
  for (uint32_t run : runs) writer.WriteBits(run, run_bits);
  return kQcOk;
}

}  // namespace

int EncodeValues(CMeshBitWriter& writer, std::span<const CodedValue> records,
                 int coverage_percent) {
  return internal::GuardAllocation(
      [&] { return EncodeValuesBody(writer, records, coverage_percent); });
}

int EncodeValuesWithZeroRuns(CMeshBitWriter& writer, std::span<CodedValue> records, int minimum_run,
                             int coverage_percent, size_t* substituted_count) {
  return internal::GuardAllocation([&] {
    return EncodeZeroRunsBody(writer, records, minimum_run, coverage_percent, substituted_count);
  });
}

}  // namespace plenar::qc
