// Writes the seed corpus of codecs_block_fuzzer: short streams of every sample coding over
// every byte coding.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "player/codecs/block/block_format.h"
#include "testing/codecs/block/block_encoder.h"

// The directory must already exist, since fopen creates only the file. The first file that cannot
// be opened ends the run with status 1, and those written before it stay.
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace plenar;
  using namespace plenar::tools;
  std::vector<int16_t> samples;
  // The peak is at most 3000 + 12 * 40 = 3480, well inside 16 bits.
  for (int i = 0; i < 700; ++i) samples.push_back(static_cast<int16_t>(3000 * std::sin(i * 0.07) + (i % 13) * 40));
  const SampleCoding kCodings[] = {
      {}, {.kind = kDecompSplitBytes}, {.kind = kDecompDelta}, {.kind = kDecompHaar, .bands = 3},
      {.kind = kDecompHaar, .bands = 4, .segments = 2, .detail_shift = 2},
      {.kind = kDecompCosine, .transform_size = 64, .window = 20, .coefficient_shift = 2},
  };
  // Counts across both loops: six sample codings times three byte codings give stream-0 to
  // stream-17. Number 4 is 1 * 3 + 1, split bytes over zlib.
  int index = 0;
  for (const SampleCoding& base : kCodings) {
    for (ByteCoding bytes : {ByteCoding::kStored, ByteCoding::kZlib, ByteCoding::kArithmetic}) {
      SampleCoding coding = base;
      coding.bytes = bytes;
      const std::vector<uint8_t> stream = EncodeBlockStream(samples, coding, 300);
      std::FILE* f = std::fopen((std::string(argv[1]) + "/stream-" + std::to_string(index++)).c_str(), "wb");
      if (!f) return 1;
      std::fwrite(stream.data(), 1, stream.size(), f);
      std::fclose(f);
    }
  }
  // Short records claiming 2^24 samples each, whose decode asks for room beyond the
  // samples.
  const std::vector<uint8_t> claims = EncodeClaimingRecords();
  // At two bytes a sample, each claim comes to 32 MiB of output.
  std::FILE* f = std::fopen((std::string(argv[1]) + "/claims").c_str(), "wb");
  if (!f) return 1;
  std::fwrite(claims.data(), 1, claims.size(), f);
  std::fclose(f);
  return 0;
}
