// Spline key streams: a u16 frame count (below 8192, so that runs stay fast), then a "KSPS" body
// (fifteen header values and the key records). Every frame handed over lies in the track and comes
// once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/codecs/keyframe/spline_key_decoder.h"
#include "testing/codecs/keyframe/payload_chunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const plenar::fuzz::CPeakWithinBudget peak(size);
  const int32_t frames = platform::base::LoadLE16(data) % 8192;
  plenar::tools::PayloadChunk chunk(plenar::kTagKSPS, {data + 2, size - 2});
  plenar::SplineHeader header{};
  for (int32_t& value : header) {
    if (!chunk.stream().ReadInt(&value)) return 0;
  }
  std::vector<uint8_t> seen(frames, 0);
  const int32_t result = plenar::DecodeSplineKeys(
      chunk.stream(), header, frames, [&](int32_t frame, const plenar::SplineFrameValues&) {
        if (frame < 0 || frame >= frames || seen[frame]++) std::abort();
      });
  if (result > frames) std::abort();
  return 0;
}
