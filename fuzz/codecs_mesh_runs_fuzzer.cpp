// Flag-run and index-run sections of the compressed-mesh codec. The leading bytes choose
// the coder and the largest count the caller accepts; the rest is the payload behind a
// codec header. Whatever decodes is coded again by both writers (the measuring one and the
// fewest-bits one) and must decode to the same sequence.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "player/codecs/mesh/run_decoder.h"
#include "player/codecs/mesh/run_encoder.h"

namespace {

template <typename T, typename Read>
int Decode(const std::vector<uint8_t>& stream, size_t max_count, Read read, std::vector<T>* out) {
  plenar::qc::CMeshBitReader reader;
  int version = 0, kind = 0, reserved = 0;
  if (!reader.Open(stream, &version, &kind, &reserved)) std::abort();
  return read(reader, max_count, out);
}

template <typename T, typename Read, typename Write>
void RoundTrip(const std::vector<uint8_t>& stream, size_t max_count, Read read, Write write) {
  std::vector<T> values;
  if (Decode(stream, max_count, read, &values) != 0) return;
  if (values.size() > max_count) std::abort();
  plenar::qc::CMeshBitWriter writer;
  std::unique_ptr<plenar::qc::CMeshByteBuffer> buffer = writer.Open(4, 0);
  if (write(writer, values) != 0 || !writer.Flush()) std::abort();
  std::vector<T> again;
  const std::vector<uint8_t> bytes(buffer->bytes().begin(), buffer->bytes().end());
  if (Decode(bytes, max_count, read, &again) != 0 || again != values) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const bool index_runs = data[0] & 1;
  const size_t max_count = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) * 16;
  std::vector<uint8_t> stream = {'Q', 'C', 'B', 'i', 'n', 13, 4, 0};
  stream.insert(stream.end(), data + 3, data + size);
  if (index_runs) {
    RoundTrip<int32_t>(stream, max_count, plenar::qc::ReadIndexRuns, plenar::qc::WriteIndexRuns);
    RoundTrip<int32_t>(stream, max_count, plenar::qc::ReadIndexRuns,
                       plenar::qc::WriteIndexRunsFewestBits);
  } else {
    RoundTrip<uint8_t>(stream, max_count, plenar::qc::ReadFlagRuns, plenar::qc::WriteFlagRuns);
    RoundTrip<uint8_t>(stream, max_count, plenar::qc::ReadFlagRuns,
                       plenar::qc::WriteFlagRunsFewestBits);
  }
  return 0;
}
