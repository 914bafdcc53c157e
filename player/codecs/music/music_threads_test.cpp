// Two decoders and two encoders on four threads at once give what each gives alone.
#include <cmath>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/music_codec.h"

namespace plenar::music {
namespace {

// Encodes a signal with a row and decodes the frames with the same row.
struct CodedRun {
  std::vector<uint8_t> coded;
  std::vector<int16_t> decoded;
};

// Returns an empty run when either coder fails to open. The seed scales the tone's frequency, so
// runs with different seeds code different signals.
CodedRun Code(int row, int seed) {
  const MusicCodecEntry& entry = kMusicCodecTable[row];
  MusicCodecInfo info{};
  entry.GetInfo(&info);
  const size_t bytes = (info.frame_bits + 7) / 8;
  const size_t samples = static_cast<size_t>(info.samples_per_frame) * info.channels;
  CodedRun run;
  MusicCodecHandle* encoder = nullptr;
  MusicCodecHandle* decoder = nullptr;
  if (entry.OpenEncoder(&encoder) != kMusicOk || entry.OpenDecoder(&decoder) != kMusicOk) {
    return run;
  }
  std::vector<int16_t> pcm(samples);
  std::vector<uint8_t> frame(bytes);
  for (int f = 0; f < 12; ++f) {
    for (size_t i = 0; i < samples; ++i) {
      pcm[i] = static_cast<int16_t>(7000 * std::sin((f * samples + i) * 0.01 * (seed + 1)));
    }
    MusicFrame record{pcm.data(), 0, frame.data(), static_cast<uint16_t>(bytes), 0, 0, 0, 0};
    entry.EncodeFrame(encoder, &record);
    run.coded.insert(run.coded.end(), frame.begin(), frame.end());
    // The coded bytes were copied to run.coded above, so this change reaches only the decoder, and
    // its output for an altered frame is compared between the runs as well.
    if (f == 5) frame[0] = 15;
    entry.DecodeFrame(decoder, &record);
    run.decoded.insert(run.decoded.end(), pcm.begin(), pcm.end());
  }
  entry.CloseEncoder(&encoder);
  entry.CloseDecoder(&decoder);
  return run;
}

TEST(MusicThreadsTest, FourCodersAtOnceGiveWhatEachGivesAlone) {
  const int rows[4] = {0, 1, 2, 4};
  CodedRun alone[4];
  for (int t = 0; t < 4; ++t) alone[t] = Code(rows[t], t);
  CodedRun together[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop changes t, so each thread takes its own copy; the arrays are shared by reference,
    // but a thread writes only its own element of together.
    threads.emplace_back([&, t] { together[t] = Code(rows[t], t); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    // Two runs that both failed to open would be empty and compare equal, so an empty one has to
    // fail here.
    EXPECT_FALSE(alone[t].coded.empty());
    EXPECT_EQ(together[t].coded, alone[t].coded) << t;
    EXPECT_EQ(together[t].decoded, alone[t].decoded) << t;
  }
}

}  // namespace
}  // namespace plenar::music
