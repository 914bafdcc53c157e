/*
 * Decodes run-length sections into vectors. Both public readers run a body under the allocation
 * guard, and both bodies work alike: read and bound the count, read the field widths, then expand
 * tokens until the count is met. All reads advance one shared bit reader, so their order is the
 * format.
 */
#include "player/codecs/mesh/run_decoder.h"

#include <cstdint>
#include <limits>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

namespace {

// The count field: a 32-bit value of which only positive ones describe elements.
uint64_t ReadCount(CMeshBitReader& reader) {
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

int ReadFlagRunsBody(CMeshBitReader& reader, size_t max_count, std::vector<uint8_t>* flags) {
  flags->clear();
  const uint64_t count = ReadCount(reader);
  // Testing overrun first keeps a truncated count field from passing as an empty section; the
  // bound must hold before reserve sizes memory from the count.
  RETURN_IF(reader.overrun() || count > max_count, kQcErr);
  if (count == 0) return kQcOk;
  // Braced initialisers evaluate left to right, so the zeros' width is read before the ones'
  // width.
  const int width[2] = {static_cast<int>(reader.ReadBits(5)), static_cast<int>(reader.ReadBits(5))};
  const int literal_width = static_cast<int>(reader.ReadBits(5));
  flags->reserve(count);
  while (flags->size() < count) {
    RETURN_IF(reader.overrun(), kQcErr);
    const uint64_t left = count - flags->size();
    if (reader.ReadBit() == 1) {
      // Lengths are stored less one, so every token adds at least one element and the loop ends.
      const uint64_t n = reader.ReadBits(literal_width) + 1;
      RETURN_IF(n > left, kQcErr);
      for (uint64_t k = 0; k < n; ++k) flags->push_back(static_cast<uint8_t>(reader.ReadBit()));
    } else {
      const uint32_t value = reader.ReadBit();
      const uint64_t n = reader.ReadBits(width[value]) + 1;
      RETURN_IF(n > left, kQcErr);
      flags->insert(flags->end(), n, static_cast<uint8_t>(value));
    }
  }
  // The last token can meet the count while running past the end, which the check at the loop top
  // no longer sees.
  RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

int ReadIndexRunsBody(CMeshBitReader& reader, size_t max_count, std::vector<int32_t>* values) {
  values->clear();
  const uint64_t count = ReadCount(reader);
  RETURN_IF(reader.overrun() || count > max_count, kQcErr);
  if (count == 0) return kQcOk;
  const uint64_t largest = reader.ReadBits(32);
  const int run_width = static_cast<int>(reader.ReadBits(5));
  const int literal_width = static_cast<int>(reader.ReadBits(5));
  RETURN_IF(largest > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()), kQcErr);
  // The width leaves room for V + 1, the literal marker: with V = 5, codes 0 to 5 start a run and
  // 6 or more a literal group.
  const int value_width = BitsFor(largest + 2);
  values->reserve(count);
  while (values->size() < count) {
    RETURN_IF(reader.overrun(), kQcErr);
    const uint64_t left = count - values->size();
    const uint64_t g = reader.ReadBits(value_width);
    if (g > largest) {
      const uint64_t n = reader.ReadBits(literal_width) + 1;
      RETURN_IF(n > left, kQcErr);
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t value = reader.ReadBits(value_width);
        // The width can also hold codes above V, which are no values inside a group.
        RETURN_IF(value > largest, kQcErr);
        values->push_back(static_cast<int32_t>(value));
      }
    } else {
      const uint64_t n = reader.ReadBits(run_width) + 1;
      RETURN_IF(n > left, kQcErr);
      values->insert(values->end(), n, static_cast<int32_t>(g));
    }
  }
  RETURN_IF(reader.overrun(), kQcErr);
  return kQcOk;
}

}  // namespace

// On an error flags may hold the elements decoded so far.
int ReadFlagRuns(CMeshBitReader& reader, size_t max_count, std::vector<uint8_t>* flags) {
  return internal::GuardAllocation([&] { return ReadFlagRunsBody(reader, max_count, flags); });
}

int ReadIndexRuns(CMeshBitReader& reader, size_t max_count, std::vector<int32_t>* values) {
  return internal::GuardAllocation([&] { return ReadIndexRunsBody(reader, max_count, values); });
}

}  // namespace plenar::qc
