#include "player/codecs/mesh/run_encoder.h"

#include <algorithm>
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

int WriteFlagRunsBody(CMeshBitWriter& writer, std::span<const uint8_t> flags) {
  QC_RETURN_IF(flags.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (uint8_t f : flags) QC_RETURN_IF(f > 1, kQcErrInvalidParameter);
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
  QC_RETURN_IF(values.size() > std::numeric_limits<int32_t>::max(), kQcErrInvalidParameter);
  for (int32_t v : values) QC_RETURN_IF(v < 0, kQcErrInvalidParameter);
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

}  // namespace plenar::qc
