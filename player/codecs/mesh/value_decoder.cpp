/*
 * Decodes value-coder sections into lists of records, and zero-run sections into their expanded
 * sequences. CodedValueRecords lets the header's DecodeValuesInto work on a plain span: raw fields
 * are filled first, then the coded values in record order. A zero-run section goes through that
 * same path into a temporary list, and the run lengths that follow it in the stream are read one
 * by one as markers turn up.
 */
#include "player/codecs/mesh/value_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "player/codecs/mesh/codec_internal.h"
#include "player/codecs/mesh/mesh_stream.h"

namespace plenar::qc {

namespace {

// Records of their own modes and widths.
struct CodedValueRecords {
  std::span<CodedValue> records;

  int ReadRaw(CMeshBitReader& reader, uint64_t* coded) {
    for (CodedValue& r : records) {
      RETURN_IF(r.mode != kValueCoded && r.mode != kValueRaw, kQcErrInvalidParameter);
      RETURN_IF(r.mode == kValueRaw && r.raw_width > 32, kQcErrInvalidParameter);
      if (r.mode == kValueRaw) {
        // No sign extension: eight one-bits give 255, while 32 one-bits give -1.
        r.value = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(r.raw_width)));
      } else {
        ++*coded;
      }
    }
    return kQcOk;
  }

  template <typename Decode>
  int ForEachCoded(Decode decode) {
    for (CodedValue& r : records) {
      if (r.mode == kValueCoded) RETURN_IF_ERROR(decode(&r.value));
    }
    return kQcOk;
  }
};

int DecodeValuesBody(CMeshBitReader& reader, std::span<CodedValue> records) {
  CodedValueRecords adapter{records};
  return DecodeValuesInto(reader, adapter);
}

int DecodeZeroRunsBody(CMeshBitReader& reader, std::span<CodedValue> output) {
  const uint64_t substituted = reader.ReadBits(32);
  const int32_t marker = static_cast<int32_t>(static_cast<uint32_t>(reader.ReadBits(32)));
  // Each record expands to at least one output value, so a larger count cannot fit; checking here
  // also bounds the allocation below.
  RETURN_IF(reader.overrun() || substituted > output.size(), kQcErr);
  std::vector<CodedValue> records(substituted);
  RETURN_IF_ERROR(DecodeValuesBody(reader, records));
  const int run_bits = static_cast<int>(reader.ReadBits(5));
  const uint64_t run_count = reader.ReadBits(32);
  RETURN_IF(reader.overrun() || run_count > substituted, kQcErr);
  // The zero-width test must come first, as it guards the division.
  RETURN_IF(run_count > 0 && (run_bits == 0 || run_count > reader.remaining_bits() / run_bits),
            kQcErr);
  size_t out = 0;
  uint64_t runs_used = 0;
  for (const CodedValue& r : records) {
    // With marker -1 and one run length of 3, records 5, -1, 7 expand to 5, 0, 0, 0, 7. A literal
    // 0 is copied like other values.
    if (r.value != marker) {
      RETURN_IF(out >= output.size(), kQcErr);
      output[out++] = CodedValue{r.value, kValueCoded, 0};
      continue;
    }
    RETURN_IF(runs_used >= run_count, kQcErr);
    const uint64_t length = reader.ReadBits(run_bits);
    ++runs_used;
    // out never exceeds the output size, so the subtraction cannot wrap.
    RETURN_IF(length == 0 || length > output.size() - out, kQcErr);
    for (uint64_t k = 0; k < length; ++k) output[out++] = CodedValue{0, kValueCoded, 0};
  }
  RETURN_IF(runs_used != run_count || out != output.size() || reader.overrun(), kQcErr);
  return kQcOk;
}

}  // namespace

int DecodeValues(CMeshBitReader& reader, std::span<CodedValue> records) {
  return internal::GuardAllocation([&] { return DecodeValuesBody(reader, records); });
}

int DecodeValuesWithZeroRuns(CMeshBitReader& reader, std::span<CodedValue> output) {
  return internal::GuardAllocation([&] { return DecodeZeroRunsBody(reader, output); });
}

}  // namespace plenar::qc
