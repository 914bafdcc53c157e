// Fails the n-th allocation of every open operation for every n: each failure must come
// back as 6000 with a null handle and nothing left allocated. Then coding frames must not
// allocate at all once the first frame has built the shared FFT tables.
#include <cstdlib>
#include <new>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/music/music_codec.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar::music {
namespace {

using OpenFn = uint16_t (*)(MusicCodecHandle**);
using CloseFn = uint16_t (*)(MusicCodecHandle**);

TEST(MusicAllocationTest, EveryFailedAllocationOfAnOpenGives6000) {
  // The FFT tables are built once per process and kept: build them before counting.
  for (int row = 0; row < kMusicCodecCount; ++row) {
    MusicCodecHandle* handle = nullptr;
    ASSERT_EQ(kMusicCodecTable[row].OpenEncoder(&handle), kMusicOk);
    kMusicCodecTable[row].CloseEncoder(&handle);
  }
  for (int row = 0; row < kMusicCodecCount; ++row) {
    const MusicCodecEntry& entry = kMusicCodecTable[row];
    const std::pair<OpenFn, CloseFn> kOps[] = {{entry.OpenEncoder, entry.CloseEncoder},
                                               {entry.OpenDecoder, entry.CloseDecoder}};
    for (const auto& [open, close] : kOps) {
      int failures = 0;
      for (long n = 0;; ++n) {
        const long live = kvx_testing::LiveAllocations();
        MusicCodecHandle* handle = reinterpret_cast<MusicCodecHandle*>(1);
        kvx_testing::SetAllocationCountdown(n);
        const uint16_t status = open(&handle);
        const bool reached = kvx_testing::AllocationCountdown() == -1;
        kvx_testing::SetAllocationCountdown(-1);
        if (!reached) {
          ASSERT_EQ(status, kMusicOk) << row;
          ASSERT_EQ(close(&handle), kMusicOk);
          break;
        }
        ++failures;
        EXPECT_EQ(status, kMusicOpenFailed) << row << " allocation " << n;
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(kvx_testing::LiveAllocations(), live) << row << " allocation " << n;
      }
      EXPECT_GT(failures, 5) << row;
    }
  }
}

TEST(MusicAllocationTest, FramesAllocateNothingAfterTheFirst) {
  for (int row = 0; row < kMusicCodecCount; ++row) {
    const MusicCodecEntry& entry = kMusicCodecTable[row];
    MusicCodecInfo info{};
    entry.GetInfo(&info);
    MusicCodecHandle* encoder = nullptr;
    MusicCodecHandle* decoder = nullptr;
    ASSERT_EQ(entry.OpenEncoder(&encoder), kMusicOk);
    ASSERT_EQ(entry.OpenDecoder(&decoder), kMusicOk);
    std::vector<int16_t> pcm(static_cast<size_t>(info.samples_per_frame) * info.channels);
    std::vector<uint8_t> bytes(558);
    for (int f = 0; f < 6; ++f) {
      for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 37 + f) % 4000);
      const long before = kvx_testing::AllocationCount();
      MusicFrame frame{pcm.data(), 0, bytes.data(), 558, 0, 0, 0, 0};
      ASSERT_EQ(entry.EncodeFrame(encoder, &frame), kMusicOk);
      ASSERT_EQ(entry.DecodeFrame(decoder, &frame), kMusicOk);
      bytes[0] = 15;  // and a lost frame
      frame.read_byte = 0;
      frame.read_bit = 0;
      ASSERT_EQ(entry.DecodeFrame(decoder, &frame), kMusicOk);
      if (f > 0) {
        EXPECT_EQ(kvx_testing::AllocationCount(), before) << row << " frame " << f;
      }
    }
    entry.CloseEncoder(&encoder);
    entry.CloseDecoder(&decoder);
  }
}

}  // namespace
}  // namespace plenar::music
