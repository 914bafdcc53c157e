/*
 * Tests the block decoder and its inverse cosine transform from several sides. Small helpers lay
 * out records byte by byte, so expected samples and error codes can be worked out by hand;
 * encoders from the testing tools supply the long streams and the records that claim far more than
 * they hold. Most decodes go through Decode, a single record with no budget, or DecodeStream,
 * which walks records by their reported lengths over one budget. The two memory tests call the
 * decoder directly and compare peak heap use with the budget, so their buffers must exist before
 * the baseline is taken. The transform is checked against its direct sum and, where built in,
 * FFTW.
 */
#include "player/codecs/block/block_container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "testing/codecs/block/block_encoder.h"
#include "testing/failing_allocator/failing_allocator.h"

#ifdef KVX_HAVE_FFTW3
#include <fftw3.h>
#endif

namespace plenar {
namespace {

using tools::ByteCoding;
using tools::SampleCoding;

// The 12 header bytes are length, count and flags, each little-endian, and length includes the
// header itself. The count is taken as given and not derived from the body, which lets the hostile
// cases claim anything.
std::vector<uint8_t> Record(uint32_t count, uint32_t flags, std::vector<uint8_t> body) {
  std::vector<uint8_t> out;
  const uint32_t length = static_cast<uint32_t>(12 + body.size());
  for (uint32_t v : {length, count, flags})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// A byte block that is its own payload: the count is the number of bytes, taken before the vector
// is moved away.
std::vector<uint8_t> Stored(std::vector<uint8_t> bytes) {
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  return Record(n, kDecompStored, std::move(bytes));
}
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Decoded {
  int result;
  uint32_t length = 0;
  uint32_t count = 0;
  std::vector<int16_t> samples;
};
// Decodes one record without a budget. The samples start as 0x5555, so a 0 in the result was
// written by the decoder and is not left over from the allocation.
Decoded Decode(const std::vector<uint8_t>& record, size_t capacity) {
  // An exact-size copy, so that any overread trips the sanitizer.
  std::vector<uint8_t> copy(record);
  Decoded d{};
  d.samples.assign(capacity, 0x5555);
  CDctTransform transform;
  d.result = DecompDecodeSamples(copy.data(), copy.size(), d.samples.data(), capacity, &d.length,
                                 &d.count, &transform, nullptr);
  return d;
}

TEST(BlockContainerTest, SmallRecordsDecodeAsLaidOut) {
  // Haar sub-header: unused, scale flag, bands, L (4 bytes), segments.
  auto haar = [](uint8_t bands, uint32_t length, std::vector<std::vector<uint8_t>> blocks) {
    // Only the low byte of L is written, so L must stay below 256. The scale flag and the segment
    // count are 0, so the value blocks follow these 8 bytes directly, finest details first and the
    // coarsest averages last.
    std::vector<uint8_t> body = {0, 0, bands, static_cast<uint8_t>(length), 0, 0, 0, 0};
    for (const auto& b : blocks) body = Cat(body, Stored(b));
    return body;
  };
  // The data begins with n shift bytes, each added to a running total, and then holds runs. A run
  // byte with the top bit set precedes 16-bit values, otherwise single bytes offset by 128; its
  // low 7 bits are the run length minus 1.
  auto cosine = [](uint32_t n, std::vector<uint8_t> data) {
    std::vector<uint8_t> body = {1, 0, 0, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0, 0};
    return Cat(body, Stored(std::move(data)));
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    std::vector<int16_t> samples;
  };
  // In the first Haar level case h is 131 - 128 = 3 and a is 138 - 128 = 10, giving 10 + (3 + 1) /
  // 2 = 12 and 10 + (1 - 3) / 2 = 9. In the run-coded case 0x82 brings three 16-bit values and
  // 0x01 two bytes, 0x80 and 0x81, for 0 and 1. Times sqrt(2) the five are 1.41, 2.83, 4.24, 0 and
  // 1.41, and the conversion to integers drops the fraction.
  const Case kCases[] = {
      {"plain little-endian", Record(2, 0, Stored({0x34, 0x12, 0xFF, 0xFF})), {0x1234, -1}},
      {"delta 5, 1, 1, 1", Record(4, kDecompDelta, Record(4, 0, Stored({5, 0, 1, 0, 1, 0, 1, 0}))), {5, 6, 7, 8}},
      {"split bytes", Record(2, kDecompSplitBytes, Cat(Stored({0x01, 0xFF}), Stored({0x02, 0x03}))), {0x0102, -253}},
      {"haar, one band: minus 128", Record(3, kDecompHaar, haar(1, 3, {{133, 0, 0, 0, 0x7F, 0}})), {5, -128, -1}},
      {"haar level a 10 h 3", Record(2, kDecompHaar, haar(2, 2, {{131, 0}, {138, 0}})), {12, 9}},
      {"haar level a 10 h -3", Record(2, kDecompHaar, haar(2, 2, {{125, 0}, {138, 0}})), {9, 12}},
      // N = 1: x = sqrt(2) X, one coefficient per block; the runs give 1, 2, 3, 0, 1.
      {"run-coded coefficients", Record(5, kDecompCosine, cosine(1, {0, 0x82, 1, 0, 2, 0, 3, 0, 0x01, 0x80, 0x81})),
       {1, 2, 4, 0, 1}},
      // DC 2 at N = 8: 2 sqrt(2/8) = 1 everywhere.
      {"cosine DC only", Record(8, kDecompCosine, cosine(8, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x82})), {1, 1, 1, 1, 1, 1, 1, 1}},
      // Window 1.27: where 1 - f + f sin^2 falls to 0 or below, nothing is divided.
      {"cosine window past 1", [&] {
         std::vector<uint8_t> body = cosine(8, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x82});
         // Byte 8 is the window strength in hundredths, so f is 1.27. At t = 0 and 1 the divisor
         // is -0.27 and about -0.08, and the 1 is kept; at t = 2 it is 0.365, and 1 / 0.365 = 2.74
         // becomes 2. The window is symmetric about t = 4, so t = 6 gives 2 as well.
         body[8] = 127;
         return Record(8, kDecompCosine, body);
       }(), {1, 1, 2, 1, 1, 1, 2, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.record, c.samples.size());
    EXPECT_EQ(d.result, kDecompOk);
    EXPECT_EQ(d.length, c.record.size());
    EXPECT_EQ(d.count, c.samples.size());
    EXPECT_EQ(d.samples, c.samples);
  }
}

TEST(BlockContainerTest, HostileRecordsStayInBounds) {
  const std::vector<uint8_t> good = Record(2, 0, Stored({1, 0, 2, 0}));
  std::vector<uint8_t> deep = Record(1, 0, Stored({7, 0}));
  // The innermost level that is refused reports kDecompCorrupt, which each delta level hands up
  // unchanged. The outermost header is sound, so the caller sees kDecompBadBody.
  for (int i = 0; i < 20; ++i) deep = Record(1, kDecompDelta, deep);
  std::vector<uint8_t> bad_n = Record(4, kDecompCosine, Cat({1, 0, 0, 0, 3, 0, 0, 0, 0}, Stored({})));
  std::vector<uint8_t> no_bit0 = Record(4, kDecompCosine, Cat({0, 0, 0, 0, 4, 0, 0, 0, 0}, Stored({})));
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    size_t capacity;
    int result;
  };
  // The expected code depends on whose header is wrong. A fault in the record's own header, or a
  // count above the limit, gives kDecompCorrupt because the next record cannot be found; the same
  // fault in an inner block gives kDecompBadBody. A block with more bytes than its samples need is
  // no error: the surplus is not decoded.
  const Case kCases[] = {
      {"empty", {}, 2, kDecompCorrupt},
      {"header cut", {good.begin(), good.begin() + 11}, 2, kDecompCorrupt},
      {"record cut", {good.begin(), good.end() - 1}, 2, kDecompCorrupt},
      {"length under the header", Cat({4, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}), 2, kDecompCorrupt},
      {"too many samples", Record(0x2000000, 0, {}), 2, kDecompCorrupt},
      {"inner block past its record", Record(2, 0, {40, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0}), 2, kDecompBadBody},
      {"nested too deep", deep, 1, kDecompBadBody},
      {"transform size no power of two", bad_n, 4, kDecompFailed},
      {"cosine without bit 0", no_bit0, 4, kDecompFailed},
      {"block longer than its count", Record(1, 0, Stored({1, 2, 3, 4, 5, 6})), 1, kDecompOk},
      {"haar band count 0", Record(2, kDecompHaar, {0, 0, 0, 2, 0, 0, 0, 0}), 2, kDecompBadBody},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.record, c.capacity);
    EXPECT_EQ(d.result, c.result);
    // The samples are cleared before the cosine sub-header is looked at, so the 0x5555 fill must
    // be gone. A record refused at its own header returns before that clearing, so its samples are
    // not checked here.
    if (c.result == kDecompFailed) {
      for (int16_t s : d.samples) EXPECT_EQ(s, 0);
    }
  }
}

// Reads the file as 16-bit samples in the machine's byte order. A missing file gives an empty
// vector, which the round-trip test turns into a failure with its size check.
std::vector<int16_t> Speech() {
  std::vector<int16_t> samples;
  if (std::FILE* f = std::fopen("/usr/share/codec2/raw/hts1a.raw", "rb")) {
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 2, 4096, f)) > 0) samples.insert(samples.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return samples;
}

// A chord with a decaying envelope, interleaved stereo.
std::vector<int16_t> Music() {
  std::vector<int16_t> samples;
  for (int i = 0; i < 22050; ++i) {
    const double t = i / 22050.0;
    // The envelope starts again at 1 every half second, after falling to exp(-1), about 0.37. The
    // jump gives the codings a sharp attack as well as smooth decay.
    const double env = std::exp(-2.0 * std::fmod(t, 0.5));
    const double v = env * (std::sin(2 * std::numbers::pi * 220 * t) + 0.5 * std::sin(2 * std::numbers::pi * 277 * t) +
                            0.3 * std::sin(2 * std::numbers::pi * 330 * t));
    // The three tones add up to at most 1.8, so the peak stays under 10800 and the cast cannot
    // overflow. The differing gains keep the two channels from being equal.
    samples.push_back(static_cast<int16_t>(6000 * v));
    samples.push_back(static_cast<int16_t>(5000 * v));
  }
  return samples;
}

// Reads b over the length of a, so b must be at least as long. Equal signals have no noise to
// divide by and give 200, the figure the case table uses for exact.
double SnrDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    noise += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// Decodes a whole stream as the sound decoder walks it, over a load's budget.
std::vector<int16_t> DecodeStream(const std::vector<uint8_t>& stream) {
  std::vector<int16_t> out;
  CDctTransform transform;
  platform::base::DecodeBudget budget;
  size_t pos = 0;
  // A header's 12 bytes must remain before the count is read. The subtraction cannot wrap, since
  // an accepted record's length is never more than what remains.
  while (stream.size() - pos >= 12) {
    const uint32_t count = stream[pos + 4] | stream[pos + 5] << 8 | stream[pos + 6] << 16 | stream[pos + 7] << 24;
    if (count == 0) break;
    // The caller pays for the output at two bytes per sample; the decoder asks the same budget
    // only about its working buffers.
    EXPECT_TRUE(budget.Take(size_t{count} * 2));
    std::vector<int16_t> samples(count);
    uint32_t length = 0, reported = 0;
    const int r = DecompDecodeSamples(stream.data() + pos, stream.size() - pos, samples.data(),
                                      count, &length, &reported, &transform, &budget);
    EXPECT_EQ(r, kDecompOk);
    // After kDecompCorrupt the length may be nonsense, so the walk must stop before adding it to
    // pos. After other results it is at least 12, so the loop moves forward.
    if (r == kDecompCorrupt) break;
    out.insert(out.end(), samples.begin(), samples.end());
    pos += length;
  }
  return out;
}

TEST(BlockContainerTest, EveryCodingRoundTripsSpeechAndMusic) {
  const std::vector<int16_t> speech = Speech();
  ASSERT_GT(speech.size(), 8000u) << "codec2-examples is not installed";
  const std::vector<int16_t> music = Music();
  auto delta_over = [](SampleCoding inner) {
    return SampleCoding{.kind = kDecompDelta, .inner = std::make_shared<SampleCoding>(inner)};
  };
  struct Case {
    const char* name;
    SampleCoding coding;
    double min_snr_db;  // 200: exact
  };
  const Case kCases[] = {
      {"plain", {}, 200},
      {"split bytes", {.kind = kDecompSplitBytes}, 200},
      {"delta", {.kind = kDecompDelta}, 200},
      {"delta over split bytes", delta_over({.kind = kDecompSplitBytes}), 200},
      {"haar exact", {.kind = kDecompHaar, .bands = 5}, 200},
      {"delta over haar", delta_over({.kind = kDecompHaar, .bands = 3}), 200},
      {"haar, details shifted by 3", {.kind = kDecompHaar, .bands = 4, .segments = 4, .detail_shift = 3}, 25},
      {"cosine, rounding only", {.kind = kDecompCosine, .transform_size = 256}, 60},
      {"cosine, shift 4, window 30", {.kind = kDecompCosine, .transform_size = 512, .window = 30, .coefficient_shift = 4}, 25},
  };
  for (const Case& c : kCases) {
    for (ByteCoding bytes : {ByteCoding::kStored, ByteCoding::kZlib, ByteCoding::kArithmetic}) {
      SampleCoding coding = c.coding;
      coding.bytes = bytes;
      for (const auto* signal : {&speech, &music}) {
        SCOPED_TRACE(std::string(c.name) + " bytes " + std::to_string(static_cast<int>(bytes)) +
                     (signal == &speech ? " speech" : " music"));
        const std::vector<int16_t> decoded = DecodeStream(tools::EncodeBlockStream(*signal, coding, 6000));
        // This has to stop the test on a mismatch, because SnrDb indexes the decoded samples by
        // the signal's size.
        ASSERT_EQ(decoded.size(), signal->size());
        if (c.min_snr_db >= 200) {
          EXPECT_EQ(decoded, *signal);
        } else {
          EXPECT_GT(SnrDb(*signal, decoded), c.min_snr_db);
        }
      }
    }
  }
}

// A record claims 2^24 samples in a few bytes. Its samples are charged to the load's
// budget by the caller; whatever else its decode holds at once stays within what the
// budget has left, and is given back once the record is done.
TEST(BlockContainerTest, ClaimedRecordsHoldNoMoreThanTheBudgetLeaves) {
  const std::vector<uint8_t> claims = tools::EncodeClaimingRecords();
  // In the order in which the claiming records follow one another; the last check, that pos
  // reached the end, shows that none was left over.
  const char* const kNames[] = {"plain", "split bytes", "differences nested 16 deep", "haar",
                                "cosine"};
  const std::vector<int16_t> valid = {1, -2, 300, -4000, 5, 6, 7, 8};
  const std::vector<uint8_t> valid_record =
      tools::EncodeSampleRecord(valid, {.kind = kDecompDelta});
  CDctTransform transform;
  size_t pos = 0;
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    ASSERT_GE(claims.size() - pos, 12u);
    const uint32_t length =
        claims[pos] | claims[pos + 1] << 8 | claims[pos + 2] << 16 | claims[pos + 3] << 24;
    // Cut out on its own, so that the bytes available end with the record and it cannot borrow
    // from the next one.
    const std::vector<uint8_t> record(claims.begin() + pos, claims.begin() + pos + length);
    pos += length;
    platform::base::DecodeBudget budget;
    // Charges the output as a real caller would: 2^24 samples of two bytes, 32 MiB. The buffer
    // itself is made before the baseline, so the measured peak covers only what the decode adds.
    ASSERT_TRUE(budget.Take(size_t{kDecompMaxRecordSamples} * 2));
    std::vector<int16_t> samples(kDecompMaxRecordSamples);
    const uint64_t left = budget.Allowance() - budget.used();
    const uint64_t used = budget.used();
    uint32_t record_length = 0, count = 0;
    const size_t before = kvx_testing::LiveBytes();
    kvx_testing::ResetPeakBytes();
    const int r = DecompDecodeSamples(record.data(), record.size(), samples.data(), samples.size(),
                                      &record_length, &count, &transform, &budget);
    // The extra 1 MiB leaves room for small allocations that the reservations do not count.
    EXPECT_LE(kvx_testing::PeakBytes() - before, left + (size_t{1} << 20));
    // Refusal by the budget is an acceptable outcome here. Only kDecompCorrupt is not, as it would
    // end the stream although the header is sound.
    EXPECT_NE(r, kDecompCorrupt);
    EXPECT_EQ(record_length, length);
    EXPECT_EQ(budget.used(), used);
    // The next record, over the same budget, decodes as it would alone.
    std::vector<int16_t> next(valid.size());
    EXPECT_EQ(DecompDecodeSamples(valid_record.data(), valid_record.size(), next.data(),
                                  next.size(), &record_length, &count, &transform, &budget),
              kDecompOk);
    EXPECT_EQ(next, valid);
  }
  EXPECT_EQ(pos, claims.size());
}

// A valid Haar record holds no more than its reservation: each band's values once, so a
// record that fits what the budget has left decodes within it.
TEST(BlockContainerTest, AHaarRecordHoldsNoMoreThanItReserves) {
  constexpr size_t kSamples = size_t{1} << 20;
  std::vector<int16_t> signal(kSamples);
  // Steps of 37 modulo 2001 keep the values within -1000 to 1000, far from the 16-bit clamp, while
  // neighbours differ, so the detail bands are not empty.
  for (size_t i = 0; i < kSamples; ++i) signal[i] = static_cast<int16_t>((i * 37) % 2001 - 1000);
  // With 20 bands the coarsest holds 2^20 >> 19 = 2 values, close to the least of one that the
  // decoder accepts; with 2 bands each holds half the samples.
  for (const uint8_t bands : {uint8_t{2}, uint8_t{8}, uint8_t{20}}) {
    SCOPED_TRACE(int{bands});
    const std::vector<uint8_t> record =
        tools::EncodeSampleRecord(signal, {.kind = kDecompHaar, .bands = bands});
    std::vector<int16_t> decoded(kSamples);
    platform::base::DecodeBudget budget;
    CDctTransform transform;
    uint32_t record_length = 0, count = 0;
    const size_t before = kvx_testing::LiveBytes();
    kvx_testing::ResetPeakBytes();
    {
      // The inner scope ends in_force before the budget's figures are read below.
      CBudgetInForce in_force(&budget);
      ASSERT_EQ(DecompDecodeSamples(record.data(), record.size(), decoded.data(), decoded.size(),
                                    &record_length, &count, &transform, &budget),
                kDecompOk);
    }
    EXPECT_LE(kvx_testing::PeakBytes() - before, budget.peak() + (size_t{1} << 20));
    EXPECT_LE(budget.peak(), budget.Allowance());
    EXPECT_EQ(decoded, signal);
    // The output was not charged in this test, so the count has to return to 0 and not to an
    // earlier figure.
    EXPECT_EQ(budget.used(), 0u);
  }
}

// The sum for a single output, without the sqrt(2/N) factor: Inverse leaves that out too, and
// DecodeCosine applies it afterwards.
double Naive(const std::vector<float>& x, uint32_t t) {
  const size_t n = x.size();
  double sum = 0;
  for (size_t k = 0; k < n; ++k) sum += x[k] * std::cos(std::numbers::pi * (2.0 * t + 1) * k / (2.0 * n));
  return sum;
}

TEST(DctTransformTest, MatchesTheDefinitionAcrossSizes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1000, 1000);
  CDctTransform transform;
  // Size 1 takes the path without an FFT. One transform object serves the whole list, so each step
  // also tests that Resize rebuilds the tables and the work buffer.
  for (uint32_t n : {1u, 2u, 4u, 8u, 64u, 1024u, 65536u}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(transform.Resize(n));
    std::vector<float> x(n), y(n);
    for (float& v : x) v = value(random);
    transform.Inverse(x.data(), y.data());
#ifdef KVX_HAVE_FFTW3
    // FFTW's REDFT01: y_t = X_0 + 2 sum_{k>=1} X_k cos(...), i.e. twice ours with X_0 doubled.
    std::vector<double> in(x.begin(), x.end()), out(n);
    // FFTW counts the first coefficient once and the others twice. Doubling it here makes the
    // weights equal, and halving the output below brings it to our scale.
    in[0] *= 2;
    // FFTW_ESTIMATE plans without touching the arrays, so the input may be filled beforehand.
    fftw_plan plan = fftw_plan_r2r_1d(static_cast<int>(n), in.data(), out.data(), FFTW_REDFT01, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double error = 0, energy = 0;
    for (uint32_t t = 0; t < n; ++t) {
      error = std::max(error, std::fabs(y[t] - out[t] / 2));
      energy = std::max(energy, std::fabs(out[t] / 2));
    }
    EXPECT_LT(error, 2e-5 * energy + 1e-3);
#endif
    // Three outputs are enough, since each costs n cosines and all of them at 65536 would take
    // 2^32. The tolerance grows with sqrt(n), as the typical size of the sum does: about 0.02 at n
    // = 1 and 5.1 at 65536.
    for (uint32_t t : {0u, n / 3, n - 1}) EXPECT_NEAR(y[t], Naive(x, t), 2e-5 * 1000 * std::sqrt(double(n)) + 1e-3);
  }
  EXPECT_FALSE(transform.Resize(3));
  // 131072 is a power of two but lies above the largest size allowed, so the range check refuses
  // it, not the bit test that stops 3.
  EXPECT_FALSE(transform.Resize(131072));
  // A refused size does not leave the earlier 65536 in force: the size drops to 0, and Inverse
  // then returns without writing.
  EXPECT_EQ(transform.size(), 0u);
}

}  // namespace
}  // namespace plenar
