#include "player/codecs/mesh/run_encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

namespace {

struct Run {
  size_t start;
  uint64_t length;
  int64_t value;
};

template <typename T>
std::vector<Run> SplitIntoRuns(std::span<const T> sequence) {
  std::vector<Run> runs;
  for (size_t i = 0; i < sequence.size();) {
    size_t j = i;
    while (j < sequence.size() && sequence[j] == sequence[i]) ++j;
    runs.push_back({i, j - i, static_cast<int64_t>(sequence[i])});
    i = j;
  }
  return runs;
}

// The longest literal group: the largest sum of lengths of consecutive short runs
// between long runs; a short final run counts.
template <typename IsShort>
uint64_t LongestLiteralGroup(const std::vector<Run>& runs, IsShort is_short) {
  uint64_t longest = 0;
  uint64_t pending = 0;
  for (const Run& run : runs) {
    if (is_short(run)) {
      pending += run.length;
    } else {
      longest = std::max(longest, pending);
      pending = 0;
    }
  }
  return std::max(longest, pending);
}

// Walks the runs with a pending literal group: a short run that is not the last joins
// the group; a long run, and the last run whatever its length, first writes the group
// (when not empty) and then itself as a run token.
template <typename IsShort, typename WriteGroup, typename WriteRun>
void WriteTokens(const std::vector<Run>& runs, IsShort is_short, WriteGroup write_group,
                 WriteRun write_run) {
  size_t group_start = 0;
  uint64_t group_length = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const bool last = r + 1 == runs.size();
    if (!last && is_short(runs[r])) {
      if (group_length == 0) group_start = runs[r].start;
      group_length += runs[r].length;
      continue;
    }
    if (group_length > 0) write_group(group_start, group_length);
    group_length = 0;
    write_run(runs[r]);
  }
}

// One token of a parse: the elements [start, end), as one run or as a literal group.
struct Token {
  size_t start;
  size_t end;
  bool literal;
};

// The token costs of one choice of widths. A run token costs run_bits(i) for a run of
// the value at element i and holds at most run_limit(i) elements; a literal group costs
// literal_header plus literal_element per element and holds at most literal_limit.
template <typename RunBits, typename RunLimit>
struct TokenCosts {
  RunBits run_bits;
  RunLimit run_limit;
  uint64_t literal_header;
  uint64_t literal_element;
  uint64_t literal_limit;
};

// The cheapest parse of the elements into tokens, and its bits. run_start[i] is the first
// element of the maximal run that holds element i. Shortest-path over element counts:
// the cost of a prefix never falls as the prefix grows, so a run token ending at i is
// best when it starts as early as it may, and a literal group takes the cheapest start
// in its window, kept by a monotone queue.
//
// A width search parses the same elements many times: its parses share one ParseWork,
// whose tables keep their room from one parse to the next.
struct ParseWork {
  std::vector<uint64_t> cost;
  std::vector<size_t> from;
  std::vector<uint8_t> literal;
  std::vector<size_t> window;
};

template <typename Costs>
uint64_t CheapestParse(std::span<const size_t> run_start, const Costs& c, ParseWork* work,
                       std::vector<Token>* tokens) {
  const size_t n = run_start.size();
  std::vector<uint64_t>& cost = work->cost;
  std::vector<size_t>& from = work->from;
  std::vector<uint8_t>& literal = work->literal;
  cost.assign(n + 1, 0);
  from.assign(n + 1, 0);
  literal.assign(n + 1, 0);
  // Literal starts j by increasing cost[j] - j * literal_element (each written before read).
  std::vector<size_t>& window = work->window;
  window.resize(n + 1);
  size_t head = 0;
  size_t tail = 0;
  auto key = [&](size_t j) {
    return static_cast<int64_t>(cost[j]) - static_cast<int64_t>(j * c.literal_element);
  };
  for (size_t i = 1; i <= n; ++i) {
    const size_t last = i - 1;
    while (tail > head && key(window[tail - 1]) >= key(last)) --tail;
    window[tail++] = last;
    const uint64_t literal_room = std::min<uint64_t>(c.literal_limit, i);
    while (window[head] < i - literal_room) ++head;

    const uint64_t run_room = std::min<uint64_t>(c.run_limit(last), i);
    const size_t run_from = std::max<size_t>(run_start[last], i - run_room);
    cost[i] = cost[run_from] + c.run_bits(last);
    from[i] = run_from;
    literal[i] = 0;
    const size_t j = window[head];
    const uint64_t literal_cost = cost[j] + c.literal_header + (i - j) * c.literal_element;
    if (literal_cost < cost[i]) {
      cost[i] = literal_cost;
      from[i] = j;
      literal[i] = 1;
    }
  }
  if (tokens != nullptr) {
    tokens->clear();
    for (size_t i = n; i > 0; i = from[i]) tokens->push_back({from[i], i, literal[i] != 0});
    std::reverse(tokens->begin(), tokens->end());
  }
  return cost[n];
}

template <typename T>
std::vector<size_t> RunStarts(std::span<const T> sequence) {
  std::vector<size_t> starts(sequence.size());
  for (size_t i = 0; i < sequence.size(); ++i) {
    starts[i] = i > 0 && sequence[i] == sequence[i - 1] ? starts[i - 1] : i;
  }
  return starts;
}

uint64_t Room(int width) { return uint64_t{1} << width; }

// Coordinate descent over the width fields, from the measured widths: each width in turn
// takes the value that makes the cheapest parse cheapest with the others fixed, until no
// width changes. Short sequences try every width up to its largest useful value; long
// ones, where every parse costs more, move each width one step at a time. parse_bits
// gives the bits of the cheapest parse for a choice of widths.
template <size_t N, typename ParseBits>
std::array<int, N> FewestBitsWidths(std::array<int, N> widths, const std::array<int, N>& largest,
                                    size_t count, ParseBits parse_bits) {
  constexpr size_t kEveryWidthUpTo = 1 << 14;
  uint64_t best = parse_bits(widths);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t k = 0; k < N; ++k) {
      const bool every = count <= kEveryWidthUpTo;
      const int from = every ? 0 : std::max(0, widths[k] - 1);
      const int to = every ? largest[k] : std::min(largest[k], widths[k] + 1);
      for (int w = from; w <= to; ++w) {
        if (w == widths[k]) continue;
        std::array<int, N> trial = widths;
        trial[k] = w;
        const uint64_t bits = parse_bits(trial);
        if (bits < best) {
          best = bits;
          widths = trial;
          changed = true;
        }
      }
    }
  }
  return widths;
}

int WriteFlagRunsFewestBitsBody(CMeshBitWriter& writer, std::span<const uint8_t> flags) {
  RETURN_IF(flags.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (uint8_t f : flags) RETURN_IF(f > 1, kQcErrInvalidParameter);
  writer.WriteBits(flags.size(), 32);
  if (flags.empty()) return kQcOk;
  const std::vector<size_t> starts = RunStarts(flags);
  ParseWork parse_work;
  uint64_t longest[2] = {0, 0};
  for (size_t i = 0; i < flags.size(); ++i) {
    longest[flags[i]] = std::max<uint64_t>(longest[flags[i]], i - starts[i] + 1);
  }
  // Widths past these gain nothing: the longest run, and the whole sequence, fit.
  const std::array<int, 3> largest = {BitsFor(longest[0]), BitsFor(longest[1]),
                                      BitsFor(flags.size())};
  auto parse = [&](const std::array<int, 3>& w, std::vector<Token>* tokens) {
    auto run_bits = [&](size_t i) { return uint64_t{2} + static_cast<uint64_t>(w[flags[i]]); };
    auto run_limit = [&](size_t i) { return Room(w[flags[i]]); };
    const TokenCosts<decltype(run_bits), decltype(run_limit)> costs{
        run_bits, run_limit, 1 + static_cast<uint64_t>(w[2]), 1, Room(w[2])};
    return CheapestParse(std::span<const size_t>(starts), costs, &parse_work, tokens);
  };
  const std::vector<Run> runs = SplitIntoRuns(flags);
  const int measured_literal = BitsFor(LongestLiteralGroup(runs, [&](const Run& run) {
                                         return run.length < static_cast<uint64_t>(BitsFor(longest[run.value] + 1));
                                       }) +
                                       1);
  const std::array<int, 3> widths = FewestBitsWidths<3>(
      {BitsFor(longest[0] + 1), BitsFor(longest[1] + 1), measured_literal}, largest, flags.size(),
      [&](const std::array<int, 3>& w) { return parse(w, nullptr); });
  std::vector<Token> tokens;
  parse(widths, &tokens);
  for (int w : widths) writer.WriteBits(static_cast<uint64_t>(w), 5);
  for (const Token& t : tokens) {
    if (t.literal) {
      writer.WriteBit(1);
      writer.WriteBits(t.end - t.start - 1, widths[2]);
      for (size_t k = t.start; k < t.end; ++k) writer.WriteBit(flags[k]);
    } else {
      writer.WriteBit(0);
      writer.WriteBit(flags[t.start]);
      writer.WriteBits(t.end - t.start - 1, widths[flags[t.start]]);
    }
  }
  return kQcOk;
}

int WriteIndexRunsFewestBitsBody(CMeshBitWriter& writer, std::span<const int32_t> values) {
  RETURN_IF(values.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (int32_t v : values) RETURN_IF(v < 0, kQcErrInvalidParameter);
  writer.WriteBits(values.size(), 32);
  if (values.empty()) return kQcOk;
  const std::vector<size_t> starts = RunStarts(values);
  ParseWork parse_work;
  int32_t largest_value = 0;
  uint64_t longest_run = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    largest_value = std::max(largest_value, values[i]);
    longest_run = std::max<uint64_t>(longest_run, i - starts[i] + 1);
  }
  const uint64_t v = static_cast<uint64_t>(largest_value);
  const uint64_t value_width = static_cast<uint64_t>(BitsFor(v + 2));
  auto parse = [&](const std::array<int, 2>& w, std::vector<Token>* tokens) {
    auto run_bits = [&](size_t) { return value_width + static_cast<uint64_t>(w[0]); };
    auto run_limit = [&](size_t) { return Room(w[0]); };
    const TokenCosts<decltype(run_bits), decltype(run_limit)> costs{
        run_bits, run_limit, value_width + static_cast<uint64_t>(w[1]), value_width, Room(w[1])};
    return CheapestParse(std::span<const size_t>(starts), costs, &parse_work, tokens);
  };
  const int run_width = BitsFor(longest_run + 1);
  const std::vector<Run> runs = SplitIntoRuns(values);
  const int measured_literal = BitsFor(LongestLiteralGroup(runs, [&](const Run& run) {
                                         return run.length * value_width <
                                                static_cast<uint64_t>(run_width);
                                       }) +
                                       1);
  const std::array<int, 2> widths = FewestBitsWidths<2>(
      {run_width, measured_literal}, {BitsFor(longest_run), BitsFor(values.size())},
      values.size(), [&](const std::array<int, 2>& w) { return parse(w, nullptr); });
  std::vector<Token> tokens;
  parse(widths, &tokens);
  writer.WriteBits(v, 32);
  writer.WriteBits(static_cast<uint64_t>(widths[0]), 5);
  writer.WriteBits(static_cast<uint64_t>(widths[1]), 5);
  for (const Token& t : tokens) {
    if (t.literal) {
      writer.WriteBits(v + 1, static_cast<int>(value_width));
      writer.WriteBits(t.end - t.start - 1, widths[1]);
      for (size_t k = t.start; k < t.end; ++k) {
        writer.WriteBits(static_cast<uint32_t>(values[k]), static_cast<int>(value_width));
      }
    } else {
      writer.WriteBits(static_cast<uint32_t>(values[t.start]), static_cast<int>(value_width));
      writer.WriteBits(t.end - t.start - 1, widths[0]);
    }
  }
  return kQcOk;
}

int WriteFlagRunsBody(CMeshBitWriter& writer, std::span<const uint8_t> flags) {
  RETURN_IF(flags.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (uint8_t f : flags) RETURN_IF(f > 1, kQcErrInvalidParameter);
  writer.WriteBits(flags.size(), 32);
  if (flags.empty()) return kQcOk;
  const std::vector<Run> runs = SplitIntoRuns(flags);
  uint64_t longest[2] = {0, 0};
  for (const Run& run : runs) longest[run.value] = std::max(longest[run.value], run.length);
  const int width[2] = {BitsFor(longest[0] + 1), BitsFor(longest[1] + 1)};
  auto is_short = [&](const Run& run) {
    return run.length < static_cast<uint64_t>(width[run.value]);
  };
  const int literal_width = BitsFor(LongestLiteralGroup(runs, is_short) + 1);
  writer.WriteBits(static_cast<uint64_t>(width[0]), 5);
  writer.WriteBits(static_cast<uint64_t>(width[1]), 5);
  writer.WriteBits(static_cast<uint64_t>(literal_width), 5);
  WriteTokens(
      runs, is_short,
      [&](size_t start, uint64_t length) {
        writer.WriteBit(1);
        writer.WriteBits(length - 1, literal_width);
        for (uint64_t k = 0; k < length; ++k) writer.WriteBit(flags[start + k]);
      },
      [&](const Run& run) {
        writer.WriteBit(0);
        writer.WriteBit(static_cast<uint32_t>(run.value));
        writer.WriteBits(run.length - 1, width[run.value]);
      });
  return kQcOk;
}

int WriteIndexRunsBody(CMeshBitWriter& writer, std::span<const int32_t> values) {
  RETURN_IF(values.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (int32_t v : values) RETURN_IF(v < 0, kQcErrInvalidParameter);
  writer.WriteBits(values.size(), 32);
  if (values.empty()) return kQcOk;
  const std::vector<Run> runs = SplitIntoRuns(values);
  int64_t largest = 0;
  uint64_t longest_run = 0;
  for (const Run& run : runs) {
    largest = std::max(largest, run.value);
    longest_run = std::max(longest_run, run.length);
  }
  const uint64_t v = static_cast<uint64_t>(largest);
  const int run_width = BitsFor(longest_run + 1);
  // The measure takes BitsFor(V + 1) where the writer takes the value width
  // BitsFor(V + 2); the measure is never the smaller, so the literal width suffices.
  const int measure_width = BitsFor(v + 1);
  const uint64_t longest_group = LongestLiteralGroup(runs, [&](const Run& run) {
    return run.length * static_cast<uint64_t>(measure_width) < static_cast<uint64_t>(run_width);
  });
  const int literal_width = BitsFor(longest_group + 1);
  const int value_width = BitsFor(v + 2);
  writer.WriteBits(v, 32);
  writer.WriteBits(static_cast<uint64_t>(run_width), 5);
  writer.WriteBits(static_cast<uint64_t>(literal_width), 5);
  WriteTokens(
      runs,
      [&](const Run& run) {
        return run.length * static_cast<uint64_t>(value_width) < static_cast<uint64_t>(run_width);
      },
      [&](size_t start, uint64_t length) {
        writer.WriteBits(v + 1, value_width);
        writer.WriteBits(length - 1, literal_width);
        for (uint64_t k = 0; k < length; ++k) {
          writer.WriteBits(static_cast<uint32_t>(values[start + k]), value_width);
        }
      },
      [&](const Run& run) {
        writer.WriteBits(static_cast<uint64_t>(run.value), value_width);
        writer.WriteBits(run.length - 1, run_width);
      });
  return kQcOk;
}

}  // namespace

int WriteFlagRuns(CMeshBitWriter& writer, std::span<const uint8_t> flags) {
  return internal::GuardAllocation([&] { return WriteFlagRunsBody(writer, flags); });
}

int WriteIndexRuns(CMeshBitWriter& writer, std::span<const int32_t> values) {
  return internal::GuardAllocation([&] { return WriteIndexRunsBody(writer, values); });
}

int WriteFlagRunsFewestBits(CMeshBitWriter& writer, std::span<const uint8_t> flags) {
  return internal::GuardAllocation([&] { return WriteFlagRunsFewestBitsBody(writer, flags); });
}

int WriteIndexRunsFewestBits(CMeshBitWriter& writer, std::span<const int32_t> values) {
  return internal::GuardAllocation([&] { return WriteIndexRunsFewestBitsBody(writer, values); });
}

}  // namespace plenar::qc
