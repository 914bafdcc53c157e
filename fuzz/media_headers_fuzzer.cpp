// The WAVE and MIDI header readers on hostile bytes; the first byte picks the reader.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/media/media_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // An exact-size copy, so that a read past the end trips the sanitizer.
  const std::vector<uint8_t> body(data + 1, data + size);
  platform::media::MediaInfo info;
  if (data[0] & 1) {
    if (platform::media::ReadMidiInfo(body, &info)) {
      if (info.kind != platform::media::MediaKind::kMidi) std::abort();
      // What a play of a range hands the synthesiser is a file the reader takes, lasting
      // exactly the range.
      const uint32_t from = info.length_ms / 3;
      std::vector<uint8_t> cut;
      platform::media::MediaInfo cut_info;
      if (!platform::media::CutMidiRange(body, from, info.length_ms, &cut) ||
          !platform::media::ReadMidiInfo(cut, &cut_info) ||
          cut_info.length_ms != info.length_ms - from)
        std::abort();
    }
  } else if (platform::media::ReadWaveInfo(body, &info)) {
    if (info.data_bytes > body.size()) std::abort();
    // What a decode may deliver stays within a few frames a byte of the data present.
    if (info.samples_per_second < platform::media::kMinWaveRate ||
        info.samples_per_second > platform::media::kMaxWaveRate ||
        platform::media::WaveFrameLimit(info) > (info.data_bytes + 4096) * 2)
      std::abort();
  }
  return 0;
}
