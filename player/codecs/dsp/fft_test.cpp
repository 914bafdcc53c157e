/*
 * Checks the FFT kernels and wrappers against a direct double-precision DFT, over both signs, the
 * flag combinations and sizes on either side of the kernel's 1024-point limit. The kernel tests
 * call the kernels with tables from GetFftTables and do the reordering or DC step themselves, so a
 * failure there points below the wrappers. The wrapper tests then cover ordering, scaling and
 * round trips. Random inputs come from fixed seeds, so a failure repeats with the same data.
 */
#include "player/codecs/dsp/fft.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/dsp/fft_kernels.h"

namespace plenar {
namespace {

using Spectrum = std::vector<std::complex<double>>;

// The direct DFT with e^(-2 pi i jk/n) for forward, e^(+) otherwise.
Spectrum Dft(const Spectrum& x, bool forward) {
  // Takes n * n steps and applies no scaling, so callers divide by n themselves where a flag asks
  // for it.
  const size_t n = x.size();
  Spectrum out(n);
  const double s = forward ? -1.0 : 1.0;
  for (size_t j = 0; j < n; ++j) {
    std::complex<double> acc = 0.0;
    for (size_t k = 0; k < n; ++k) {
      // Reducing j * k modulo n leaves the root of unity unchanged but keeps the angle below one
      // turn, where the cosine and sine lose less precision.
      const double a = s * 2.0 * std::numbers::pi * double((j * k) % n) / double(n);
      acc += x[k] * std::complex<double>(std::cos(a), std::sin(a));
    }
    out[j] = acc;
  }
  return out;
}

// The same seed gives the same values on each run of a given build, so tests pick seeds from the
// order and sign or flags to vary the data.
std::vector<float> RandomFloats(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& f : v) f = dist(rng);
  return v;
}

Spectrum ToComplex(const std::vector<float>& interleaved, size_t n) {
  Spectrum c(n);
  for (size_t i = 0; i < n; ++i) c[i] = {interleaved[2 * i], interleaved[2 * i + 1]};
  return c;
}

// Relative RMS error of got (interleaved floats, n values) against want.
double RelativeError(const float* got, const Spectrum& want) {
  // The length of want decides how much is compared; got must hold two floats for each of its
  // values.
  double err = 0.0, ref = 0.0;
  for (size_t i = 0; i < want.size(); ++i) {
    err += std::norm(std::complex<double>(got[2 * i], got[2 * i + 1]) - want[i]);
    ref += std::norm(want[i]);
  }
  // The floor on ref avoids a division by zero when the expected spectrum is all zero.
  return std::sqrt(err / std::max(ref, 1e-30));
}

// Computed bit by bit rather than read from FftTables, so a wrong bit_reversal table cannot hide
// itself. With 3 bits, 1 becomes 4 and 3 becomes 6.
size_t Reverse(size_t i, int bits) {
  size_t r = 0;
  for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
  return r;
}

TEST(SplitRadixFftKernelTest, MatchesDftAfterBitReversalForEverySize) {
  // Orders 1 to 10 are the sizes from 2 to 1024 points, up to the kernel's limit.
  for (int order = 1; order <= 10; ++order) {
    const size_t n = size_t{1} << order;
    const FftTables* t = GetFftTables(order);
    ASSERT_NE(t, nullptr);
    for (int sign : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
      std::vector<float> x = RandomFloats(2 * n, unsigned(order * 3 + sign + 7));
      const Spectrum want = Dft(ToComplex(x, n), sign >= 0);
      SplitRadixFftKernel(x.data(), int(n), sign, t->twiddles);
      std::vector<float> natural(2 * n);
      for (size_t i = 0; i < n; ++i) {
        // Position i of the kernel's output holds bin Reverse(i), so this puts the bins back in
        // natural order before comparing.
        const size_t r = Reverse(i, order);
        natural[2 * r] = x[2 * i];
        natural[2 * r + 1] = x[2 * i + 1];
      }
      EXPECT_LE(RelativeError(natural.data(), want), 1e-5);
    }
  }
}

TEST(SplitRadixFftKernelTest, SmallCases) {
  // An impulse transforms to all ones, in any order.
  std::vector<float> x(16, 0.0f);
  x[0] = 1.0f;
  SplitRadixFftKernel(x.data(), 8, 1, GetFftTables(3)->twiddles);
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(x[2 * i], 1.0f);
    EXPECT_FLOAT_EQ(x[2 * i + 1], 0.0f);
  }
  // A tone at bin 1 of four points lands at position 2 (1 bit-reversed).
  std::vector<float> tone = {1, 0, 0, 1, -1, 0, 0, -1};
  SplitRadixFftKernel(tone.data(), 4, 1, GetFftTables(2)->twiddles);
  // Position 2 is floats 4 and 5. The samples 1, i, -1, -i cancel against the bin 1 exponential,
  // so four ones add up to 4.
  const float want[] = {0, 0, 0, 0, 4, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(tone[i], want[i], 1e-6) << i;
}

TEST(RealFftSplitTest, MatchesRealDftForBothSigns) {
  for (int order = 1; order <= 11; ++order) {
    const int n = 1 << order, m = n / 2;
    for (int sign : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
      const std::vector<float> x = RandomFloats(n, unsigned(order + 100 * (sign + 2)));
      Spectrum z(m);
      // Even samples become real parts and odd samples imaginary parts, the packing RealFftSplit
      // expects to have been transformed.
      for (int i = 0; i < m; ++i) z[i] = {x[2 * i], x[2 * i + 1]};
      // The packed transform comes from the direct DFT, not the kernel, so only the split step is
      // under test.
      const Spectrum zf = Dft(z, sign >= 0);
      std::vector<float> data(n + 2);
      for (int i = 0; i < m; ++i) {
        data[2 * i] = float(zf[i].real());
        data[2 * i + 1] = float(zf[i].imag());
      }
      // The split leaves bin 0 to its caller, so the test makes the DC value itself, as RealFft
      // does.
      data[0] = float(zf[0].real() + zf[0].imag());
      data[1] = 0.0f;
      const FftTables* t = GetFftTables(order - 1);
      // The split factors start at entry m/2 in the table of m points, which is why the table has
      // order - 1 while the data has n samples.
      RealFftSplit(data.data(), m, sign, t->twiddles + 2 * (m / 2));
      Spectrum real_input(n);
      for (int i = 0; i < n; ++i) real_input[i] = x[i];
      const Spectrum want = Dft(real_input, sign >= 0);
      // Only bins 1 to m - 1 are the split's work, so bins 0 and m are left out. With order 1
      // there are none to compare, and the call just has to return.
      if (m > 1) {
        Spectrum inner(want.begin() + 1, want.begin() + m);
        EXPECT_LE(RelativeError(data.data() + 2, inner), 1e-5);
      }
    }
  }
  // Eight ones: after the DC fix only the DC bin is left.
  std::vector<float> ones = {4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  ones[0] = 8.0f;
  ones[1] = 0.0f;
  // With m = 4 the factors start at entry 2, which is float 4. The input is the packed spectrum of
  // eight ones: four points of 1 + i sum to 4 + 4i, and its parts add up to 8.
  RealFftSplit(ones.data(), 4, 1, GetFftTables(2)->twiddles + 4);
  EXPECT_FLOAT_EQ(ones[0], 8.0f);
  for (int i = 2; i < 8; ++i) EXPECT_NEAR(ones[i], 0.0f, 1e-6) << i;
}

TEST(ComplexFftTest, EveryFlagCombination) {
  // 0x60 reverses both input and output. 0x30 sets the natural bit along with reversed input and
  // is expected to act like 0x20.
  const unsigned kOrders[] = {0x0, 0x10, 0x20, 0x40, 0x60, 0x30};
  // Order 10 is the largest the kernel takes whole; 11 and 12 need one and two radix-2 passes
  // before it.
  for (int order : {1, 3, 6, 10, 11, 12}) {
    const size_t n = size_t{1} << order;
    const std::vector<float> x = RandomFloats(2 * n, unsigned(order));
    const Spectrum forward = Dft(ToComplex(x, n), true);
    const Spectrum backward = Dft(ToComplex(x, n), false);
    for (unsigned ordering : kOrders) {
      for (unsigned low = 0; low < 16; ++low) {
        if ((low & kFftPrepare) != 0) continue;  // complex transforms ignore it
        const unsigned flags = ordering | low;
        SCOPED_TRACE(testing::Message() << "order=" << order << " flags=" << flags);
        std::vector<float> data = x;
        // The input is scattered into reversed order so that the transform sees the same signal x
        // in every case and the expected spectrum stays the same.
        if ((flags & kFftInputReversed) != 0) {
          for (size_t i = 0; i < n; ++i) {
            data[2 * Reverse(i, order)] = x[2 * i];
            data[2 * Reverse(i, order) + 1] = x[2 * i + 1];
          }
        }
        Spectrum want = (flags & kFftForward) != 0 ? forward : backward;
        if ((flags & kFftScale) != 0 && (flags & kFftNoScale) == 0) {
          for (auto& v : want) v /= double(n);
        }
        ComplexFft(data.data(), order, flags);
        std::vector<float> natural = data;
        // Undoes the reversed output order, so that one comparison serves all the orderings.
        if ((flags & kFftOutputReversed) != 0) {
          for (size_t i = 0; i < n; ++i) {
            natural[2 * Reverse(i, order)] = data[2 * i];
            natural[2 * Reverse(i, order) + 1] = data[2 * i + 1];
          }
        }
        EXPECT_LE(RelativeError(natural.data(), want), 1e-5);
      }
    }
  }
  std::vector<float> one = {3.0f, -2.0f};
  // Order 0 returns before any work, even with the scale flag, so the values must be exactly
  // equal.
  ComplexFft(one.data(), 0, kFftForward | kFftScale);
  EXPECT_EQ(one, (std::vector<float>{3.0f, -2.0f}));
}

TEST(RealFftTest, EveryFlagCombinationAndOrder) {
  for (int order = 1; order <= 12; ++order) {
    const int n = 1 << order;
    const std::vector<float> x = RandomFloats(n, unsigned(order * 16));
    Spectrum input(n);
    for (int i = 0; i < n; ++i) input[i] = x[i];
    const Spectrum forward = Dft(input, true);
    const Spectrum backward = Dft(input, false);
    for (unsigned flags = 0; flags < 16; ++flags) {
      SCOPED_TRACE(testing::Message() << "order=" << order << " flags=" << flags);
      std::vector<float> data(x);
      // The spectrum needs two floats more than the samples, for bin N/2.
      data.resize(n + 2, 0.0f);
      RealFft(data.data(), order, flags);
      // With kFftPrepare the samples must come back bit for bit, so this compares exactly and
      // skips the spectrum checks.
      if ((flags & kFftPrepare) != 0) {
        EXPECT_TRUE(std::equal(x.begin(), x.end(), data.begin()));
        continue;
      }
      Spectrum want = (flags & kFftForward) != 0 ? forward : backward;
      // Real input makes the upper bins conjugates of the lower ones, so only bins 0 to n/2 are
      // stored: for n = 8, five bins in ten floats.
      want.resize(n / 2 + 1);
      if ((flags & kFftScale) != 0 && (flags & kFftNoScale) == 0) {
        for (auto& v : want) v /= double(n);
      }
      EXPECT_LE(RelativeError(data.data(), want), 1e-5);
      // These two imaginary parts are stored as zero rather than computed, so the comparison needs
      // no tolerance.
      EXPECT_EQ(data[1], 0.0f);
      EXPECT_EQ(data[n + 1], 0.0f);
    }
  }
}

TEST(InverseRealFftTest, InvertsTheForwardTransformForEveryFlagAndOrder) {
  for (int order = 1; order <= 12; ++order) {
    const int n = 1 << order;
    for (unsigned flags = 0; flags < 16; ++flags) {
      // A prepare-only call would leave the spectrum in place, with no round trip to measure.
      if ((flags & kFftPrepare) != 0) continue;
      SCOPED_TRACE(testing::Message() << "order=" << order << " flags=" << flags);
      // The inverse of sign s undoes the forward transform of the opposite sign.
      const std::vector<float> x = RandomFloats(n, unsigned(order * 31 + flags));
      std::vector<float> data(x);
      data.resize(n + 2, 0.0f);
      // The exclusive or flips the direction bit: flags 0 gives a forward transform, flags 1 the
      // other sign. Since no scale bit is passed here, any scaling in the result comes from the
      // inverse alone.
      RealFft(data.data(), order, (flags & kFftForward) ^ kFftForward);
      InverseRealFft(data.data(), order, flags);
      const bool scaled = (flags & kFftScale) != 0 && (flags & kFftNoScale) == 0;
      // Unscaled, the round trip multiplies by n, so at order 5 each sample comes back 32 times as
      // large.
      const double factor = scaled ? 1.0 : double(n);
      double err = 0.0, ref = 0.0;
      // The inverse yields n reals; the two extra floats at the end are not part of its result.
      for (int i = 0; i < n; ++i) {
        err += std::pow(data[i] - factor * x[i], 2);
        ref += std::pow(factor * x[i], 2);
      }
      EXPECT_LE(std::sqrt(err / ref), 1e-5);
    }
  }
}

TEST(RealFftTest, Conventions) {
  // The forward transform (flags 1) of a sine puts -N/2 into the imaginary part of bin 1.
  constexpr int kOrder = 5, kN = 1 << kOrder;
  std::vector<float> sine(kN + 2, 0.0f);
  for (int i = 0; i < kN; ++i) sine[i] = float(std::sin(2.0 * std::numbers::pi * i / kN));
  RealFft(sine.data(), kOrder, kFftForward);
  EXPECT_NEAR(sine[2], 0.0f, 1e-5);
  // A sine is (e^(ia) - e^(-ia)) / 2i, so bin 1 gets N / 2i = -16i for N = 32. The sign tells the
  // forward exponent from the other one.
  EXPECT_NEAR(sine[3], -kN / 2.0f, 1e-5);

  // An impulse at 0 gives every bin (1, 0); scaled, every value 1/64.
  for (unsigned flags : {kFftForward, kFftForward | kFftScale}) {
    // 64 samples plus the two floats for bin 32.
    std::vector<float> impulse(66, 0.0f);
    impulse[0] = 1.0f;
    RealFft(impulse.data(), 6, flags);
    const float one = flags & kFftScale ? 1.0f / 64 : 1.0f;
    for (int k = 0; k <= 32; ++k) {
      EXPECT_FLOAT_EQ(impulse[2 * k], one) << k;
      EXPECT_FLOAT_EQ(impulse[2 * k + 1], 0.0f) << k;
    }
  }

  // Forward with flags 1, inverse with flags 8: N x, not x reversed.
  std::vector<float> ramp(kN + 2, 0.0f);
  // The values have no symmetry in time, so a result reversed by a wrong exponent sign would not
  // match.
  for (int i = 0; i < kN; ++i) ramp[i] = float(i * i % 7) - float(i) / 3.0f;
  const std::vector<float> original = ramp;
  RealFft(ramp.data(), kOrder, kFftForward);
  InverseRealFft(ramp.data(), kOrder, kFftNoScale);
  // The expected values reach about 299 in size (i = 28 gives 32 * -9.33), so an absolute
  // tolerance of 1e-3 is still a tight relative one.
  for (int i = 0; i < kN; ++i) EXPECT_NEAR(ramp[i], kN * original[i], 1e-3) << i;

  // Order 0 leaves the data alone.
  std::vector<float> single = {5.0f, 7.0f};
  // Order 0 must return before the order - 1 lookup and before scaling, so both calls have to
  // leave the floats exactly as they were.
  RealFft(single.data(), 0, kFftForward | kFftScale);
  InverseRealFft(single.data(), 0, kFftScale);
  EXPECT_EQ(single, (std::vector<float>{5.0f, 7.0f}));
}

TEST(FftTablesTest, LayoutAndLifetime) {
  const FftTables* t = GetFftTables(4);
  ASSERT_NE(t, nullptr);
  // Comparing pointers shows that the cached object itself is returned, not an equal copy.
  EXPECT_EQ(GetFftTables(4), t);  // built once
  FreeFftTables();
  EXPECT_EQ(GetFftTables(4), t);  // and kept
  const int n = 16;
  EXPECT_FLOAT_EQ(t->twiddles[2 * 2], float(std::cos(2 * std::numbers::pi * 2 / n)));
  EXPECT_FLOAT_EQ(t->twiddles[2 * 2 + 1], float(-std::sin(2 * std::numbers::pi * 2 / n)));
  // With 16 points, the split factors start at entry 8 with k = 1, so the angle is pi / 16, not 0.
  EXPECT_FLOAT_EQ(t->twiddles[2 * (n / 2)], float(0.5 * std::cos(std::numbers::pi / n)));
  EXPECT_FLOAT_EQ(t->twiddles[2 * (n / 2) + 1], float(0.5 - 0.5 * std::sin(std::numbers::pi / n)));
  // The third block starts at entry 16, and entry 16 + 3 holds l = 3.
  EXPECT_FLOAT_EQ(t->twiddles[2 * (n + 3)], float(std::cos(std::numbers::pi * 3 / n)));
  // In four bits, 1 (0001) and 8 (1000) map to each other, while 15 (1111) maps to itself.
  EXPECT_EQ(t->bit_reversal[1], 8u);
  EXPECT_EQ(t->bit_reversal[8], 1u);
  EXPECT_EQ(t->bit_reversal[15], 15u);
  // One step outside each end of the valid range gives null instead of an access beyond the slot
  // array.
  EXPECT_EQ(GetFftTables(-1), nullptr);
  EXPECT_EQ(GetFftTables(kFftMaxOrder + 1), nullptr);
}

}  // namespace
}  // namespace plenar
