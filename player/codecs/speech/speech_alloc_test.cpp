// Fails the n-th allocation of each open function, for every n until the open succeeds:
// every failure must give 6000, a null handle and nothing left allocated.
#include <cstdlib>
#include <new>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/speech/lq36_codec.h"
#include "player/codecs/speech/speech_codec.h"
#include "player/codecs/speech/speech_registry.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

TEST(SpeechAllocationTest, EveryFailedAllocationInAnOpenFunction) {
  struct Case {
    const char* name;
    uint16_t (*open)(SpeechCodecHandle**);
    uint16_t (*close)(SpeechCodecHandle**);
    // The handle, the registry with its lists and table, every probe and value record
    // with its name and node, the codec state and the function table.
    int min_failures;
  };
  // The last number is a floor for the failures seen, so an open function whose allocations escape
  // the counting cannot pass unnoticed.
  const Case kCases[] = {{"LR24 encoder", LR24_OpenEncoder, LR24_CloseEncoder, 40},
                         {"LR24 decoder", LR24_OpenDecoder, LR24_CloseDecoder, 40},
                         {"LQ36 base encoder", LQ36B_OpenEncoder, LQ36_CloseEncoder, 20},
                         {"LQ36 two-layer encoder", LQ36W_OpenEncoder, LQ36_CloseEncoder, 20},
                         {"LQ36 base decoder", LQ36B_OpenDecoder, LQ36_CloseDecoder, 5},
                         {"LQ36 two-layer decoder", LQ36W_OpenDecoder, LQ36_CloseDecoder, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    // n is how many allocations succeed before one fails: 0 fails the first. The loop ends at the
    // first n that the open function does not use up.
    for (long n = 0;; ++n) {
      const long live = kvx_testing::LiveAllocations();
      // Starting from a junk pointer proves that a failed open writes null itself.
      SpeechCodecHandle* h = reinterpret_cast<SpeechCodecHandle*>(&failures);  // not null
      kvx_testing::SetAllocationCountdown(n);
      const uint16_t status = c.open(&h);
      // A countdown that has run down to -1 means the failure was delivered. It must be read
      // before the next line sets it to -1 to switch failures off.
      const bool failed = kvx_testing::AllocationCountdown() == -1;
      kvx_testing::SetAllocationCountdown(-1);
      if (!failed) {
        ASSERT_EQ(status, 0);
        ASSERT_EQ(c.close(&h), 0);
        EXPECT_EQ(kvx_testing::LiveAllocations(), live);
        break;
      }
      ++failures;
      ASSERT_EQ(status, kSpeechOutOfMemory) << "allocation " << n;
      EXPECT_EQ(h, nullptr) << "allocation " << n;
      EXPECT_EQ(kvx_testing::LiveAllocations(), live) << "allocation " << n;
    }
    EXPECT_GT(failures, c.min_failures);
  }
}

TEST(SpeechAllocationTest, TablesAndRegistryReportFailures) {
  SpeechCodecTable* table = nullptr;
  kvx_testing::SetAllocationCountdown(0);
  EXPECT_EQ(LR24_CreateTable(&table), 1);
  EXPECT_EQ(table, nullptr);
  // Each of the first five allocations of CreateRegistry fails in turn, and whatever was allocated
  // before it must be released again.
  for (long n = 0; n < 5; ++n) {
    const long live = kvx_testing::LiveAllocations();
    kvx_testing::SetAllocationCountdown(n);
    SpeechCodecRegistry* r = CreateRegistry();
    kvx_testing::SetAllocationCountdown(-1);
    EXPECT_EQ(r, nullptr) << n;
    EXPECT_EQ(kvx_testing::LiveAllocations(), live) << n;
  }
  SpeechCodecRegistry* r = CreateRegistry();
  ASSERT_NE(r, nullptr);
  const long live = kvx_testing::LiveAllocations();
  for (long n = 0; n < 3; ++n) {
    kvx_testing::SetAllocationCountdown(n);
    EXPECT_EQ(AddProbe(r->lists, "probe"), nullptr);
    // The failed AddProbe used up the countdown, so it is armed again for AddConstant.
    kvx_testing::SetAllocationCountdown(n);
    EXPECT_EQ(AddConstant(r->lists, 1, "value"), nullptr);
    kvx_testing::SetAllocationCountdown(-1);
    EXPECT_EQ(kvx_testing::LiveAllocations(), live);
  }
  SpeechListNode* probe = AddProbe(r->lists, "probe");
  SpeechListNode* callback = AddCallback(r->lists, "callback", nullptr, nullptr, 0);
  kvx_testing::SetAllocationCountdown(1);  // the second of the two list nodes
  // Letting one node through and failing the next leaves a half-made link to undo; Connect, and
  // the Disconnect after it, must both return 1.
  EXPECT_EQ(Connect(probe, callback, 1), 1);
  kvx_testing::SetAllocationCountdown(-1);
  EXPECT_EQ(Disconnect(probe, callback), 1);
  DestroyRegistry(r);
}

TEST(SpeechAllocationTest, Lq36DecodeAllocatesNothingAfterTheFirstFrame) {
  SpeechCodecHandle* h = nullptr;
  ASSERT_EQ(LQ36W_OpenDecoder(&h), 0);
  // Eight frames of 16 bytes and one spare byte: the write index 128 must lie below the capacity,
  // and equal read and write positions would count as an empty ring.
  std::vector<uint8_t> ring(16 * 8 + 1, 0x35);
  for (int f = 0; f < 8; ++f) {
    // Within each 16-byte frame the top bit of byte 7 is set and that of byte 15 cleared, so 0x35
    // becomes 0xB5 in the first and stays 0x35 in the second.
    ring[f * 16 + 7] |= 0x80;
    ring[f * 16 + 15] &= 0x7F;
  }
  int16_t pcm[160];
  SpeechStreamBuffer b{pcm, 0, ring.data(), uint16_t(ring.size()), 0, 0, 16 * 8, 0};
  ASSERT_EQ(LQ36W_Decode(h, &b), 0);  // builds the FFT tables
  const long before = kvx_testing::AllocationCount();
  for (int f = 1; f < 8; ++f) ASSERT_EQ(LQ36W_Decode(h, &b), 0);
  // Compares the number of allocations made rather than the blocks still live, so a block taken
  // and released within a decode is caught too.
  EXPECT_EQ(kvx_testing::AllocationCount(), before);
  ASSERT_EQ(LQ36_CloseDecoder(&h), 0);
}

}  // namespace
}  // namespace plenar
