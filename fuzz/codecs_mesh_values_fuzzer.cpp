// Value-coder and zero-run sections of the compressed-mesh codec. The leading bytes
// choose the layer, the code table (98 % coverage, or the fewest bits) and the records'
// shape (count, which are raw and their widths); the rest is the payload behind a codec
// header. Whatever decodes is coded again and must decode to the same values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/codecs/mesh/value_decoder.h"
#include "player/codecs/mesh/value_encoder.h"

namespace {

constexpr size_t kParameterBytes = 4;

std::vector<uint8_t> WithHeader(const uint8_t* data, size_t size) {
  std::vector<uint8_t> stream = {'Q', 'C', 'B', 'i', 'n', 13, 1, 0};
  stream.insert(stream.end(), data, data + size);
  return stream;
}

int Decode(bool zero_runs, const std::vector<uint8_t>& stream,
           std::vector<plenar::qc::CodedValue>* records) {
  plenar::qc::CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  if (!reader.Open(stream, &version, &kind, &reserved)) std::abort();
  return zero_runs ? plenar::qc::DecodeValuesWithZeroRuns(reader, *records)
                   : plenar::qc::DecodeValues(reader, *records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using plenar::qc::CodedValue;
  if (size < kParameterBytes) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const bool zero_runs = data[0] & 1;
  const int coverage = data[0] & 2 ? plenar::qc::kCoverageFewestBits : 98;
  const size_t count = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % 4097;
  const uint8_t raw_every = data[3];  // 0: no raw records
  std::vector<CodedValue> shape(count);
  for (size_t i = 0; i < count && !zero_runs; ++i) {
    if (raw_every != 0 && i % raw_every == 0) {
      shape[i].mode = plenar::qc::kValueRaw;
      shape[i].raw_width = static_cast<uint8_t>((i * 7 + raw_every) % 33);
    }
  }
  std::vector<CodedValue> records = shape;
  if (Decode(zero_runs, WithHeader(data + kParameterBytes, size - kParameterBytes), &records) !=
      0) {
    return 0;
  }

  plenar::qc::CMeshBitWriter writer;
  std::unique_ptr<plenar::qc::CMeshByteBuffer> buffer = writer.Open(1, 0);
  std::vector<CodedValue> again = records;
  const int coded = zero_runs ? plenar::qc::EncodeValuesWithZeroRuns(writer, again, 16, coverage)
                              : plenar::qc::EncodeValues(writer, again, coverage);
  if (coded != 0 || !writer.Flush()) std::abort();
  std::vector<CodedValue> decoded = shape;
  if (Decode(zero_runs, std::vector<uint8_t>(buffer->bytes().begin(), buffer->bytes().end()),
             &decoded) != 0) {
    std::abort();
  }
  for (size_t i = 0; i < count; ++i) {
    if (decoded[i].value != records[i].value) std::abort();
  }
  return 0;
}
