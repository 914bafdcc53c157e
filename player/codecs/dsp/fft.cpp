/*
 * Computes complex and real FFTs in place around the two kernels, adding the tables, reordering
 * and scaling that those leave out. Each transform first gets the tables of its order from
 * GetFftTables, which builds them under a mutex and publishes them through an atomic slot. Complex
 * sizes above 1024 points are cut down by radix-2 passes before the kernel runs. The real
 * transforms treat N reals as N/2 complex points and so use the tables of order - 1.
 */
#include "player/codecs/dsp/fft.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

#include "player/codecs/dsp/fft_kernels.h"

namespace plenar {
namespace {

// The kernel's largest size; larger transforms split into blocks of this many points.
constexpr int kKernelMaxOrder = 10;

// Null until the tables of this slot's order are built; the index in g_slots is the order.
struct TableSlot {
  std::atomic<const FftTables*> tables{nullptr};
};

TableSlot g_slots[kFftMaxOrder + 1];
std::mutex g_build_mutex;

const FftTables* BuildTables(int order) {
  const size_t n = size_t{1} << order;
  const size_t half = n / 2;
  const size_t entries = n * 3 / 2 + 4;
  auto* tables = new (std::nothrow) FftTables;
  // The three blocks fill 3n/2 entries for n of 2 or more; the value-initialisation zeroes the
  // spare ones at the end.
  auto* twiddles = new (std::nothrow) float[2 * entries]();
  auto* reversal = new (std::nothrow) uint32_t[n];
  if (tables == nullptr || twiddles == nullptr || reversal == nullptr) {
    delete tables;
    delete[] twiddles;
    delete[] reversal;
    return nullptr;
  }
  const double pi = std::numbers::pi;
  for (size_t i = 0; i < half; ++i) {
    const double a = 2.0 * pi * double(i) / double(n);
    twiddles[2 * i] = float(std::cos(a));
    twiddles[2 * i + 1] = float(-std::sin(a));
  }
  // k starts at 1 because the split never needs bin 0, so the factor for k sits at entry half + k
  // - 1.
  for (size_t k = 1; k <= half; ++k) {
    const double a = pi * double(k) / double(n);
    float* e = twiddles + 2 * (half + k - 1);
    e[0] = float(0.5 * std::cos(a));
    e[1] = float(0.5 - 0.5 * std::sin(a));
  }
  for (size_t l = 0; l < half; ++l) {
    const double a = pi * double(l) / double(n);
    float* e = twiddles + 2 * (n + l);
    e[0] = float(std::cos(a));
    e[1] = float(-std::sin(a));
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = 0;
    // Bit b moves to bit order - 1 - b: with order 3, i = 6 (110) gives 3 (011).
    for (int b = 0; b < order; ++b) r |= uint32_t((i >> b) & 1) << (order - 1 - b);
    reversal[i] = r;
  }
  tables->order = order;
  tables->twiddles = twiddles;
  tables->bit_reversal = reversal;
  return tables;
}

void BitReverse(float* data, const FftTables& t) {
  const size_t n = size_t{1} << t.order;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = t.bit_reversal[i];
    // Swapping only when i < j handles each pair once; without the test the second visit would
    // undo the first.
    if (i < j) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
}

// Natural order in, bit-reversed order out, for any order. Sizes above the kernel's are
// first split by radix-2 decimation-in-frequency passes: with the halves' outputs in
// bit-reversed order, the whole output is bit-reversed too.
void BitReversedFft(float* data, const FftTables& t, int sign) {
  const int n = 1 << t.order;
  if (t.order <= kKernelMaxOrder) {
    SplitRadixFftKernel(data, n, sign, t.twiddles);
    return;
  }
  // The kernel steps through its twiddles relative to its own block size, so the blocks need the
  // 1024-point table, not t's.
  const FftTables* kernel_tables = GetFftTables(kKernelMaxOrder);
  if (kernel_tables == nullptr) return;
  const bool forward = sign >= 0;
  // For n = 4096 the passes run at len 4096 and 2048 and leave four blocks of 1024 points. Sums
  // feed the even bins, differences times w_len^j the odd ones.
  for (int len = n; len > (1 << kKernelMaxOrder); len /= 2) {
    const int h = len / 2;
    const int stride = n / len;  // w_len^j = w_n^(j n/len)
    for (int block = 0; block < n; block += len) {
      float* x = data + 2 * block;
      for (int j = 0; j < h; ++j) {
        float* a = x + 2 * j;
        float* b = x + 2 * (j + h);
        const float dr = a[0] - b[0], di = a[1] - b[1];
        a[0] += b[0];
        a[1] += b[1];
        const float wr = t.twiddles[2 * j * stride];
        const float wi = forward ? t.twiddles[2 * j * stride + 1] : -t.twiddles[2 * j * stride + 1];
        b[0] = dr * wr - di * wi;
        b[1] = dr * wi + di * wr;
      }
    }
  }
  const int block = 1 << kKernelMaxOrder;
  for (int i = 0; i < n; i += block) {
    SplitRadixFftKernel(data + 2 * i, block, sign, kernel_tables->twiddles);
  }
}

// kFftNoScale wins when both bits are set.
bool Scales(unsigned flags) { return (flags & kFftScale) != 0 && (flags & kFftNoScale) == 0; }

int KernelSign(unsigned flags) { return (flags & kFftForward) != 0 ? 1 : -1; }

// The natural-order complex transform of 2^order points.
void NaturalComplexFft(float* data, const FftTables& t, int sign) {
  BitReversedFft(data, t, sign);
  BitReverse(data, t);
}

}  // namespace

const FftTables* GetFftTables(int order) {
  if (order < 0 || order > kFftMaxOrder) return nullptr;
  TableSlot& slot = g_slots[order];
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the filled tables without taking the lock.
  const FftTables* tables = slot.tables.load(std::memory_order_acquire);
  if (tables != nullptr) return tables;
  std::lock_guard<std::mutex> lock(g_build_mutex);
  // Another thread may have built the tables while this one waited for the mutex.
  tables = slot.tables.load(std::memory_order_relaxed);
  if (tables == nullptr) {
    tables = BuildTables(order);
    // After a failed allocation this stores null again, so a later call retries.
    slot.tables.store(tables, std::memory_order_release);
  }
  return tables;
}

void ComplexFft(float* data, int order, unsigned flags) {
  if (order <= 0) return;
  const FftTables* t = GetFftTables(order);
  if (t == nullptr) return;
  // The passes need natural order, so reversed input is put straight first. The output test is
  // separate, so both reversed flags may be combined.
  if ((flags & kFftInputReversed) != 0) BitReverse(data, *t);
  BitReversedFft(data, *t, KernelSign(flags));
  if ((flags & kFftOutputReversed) == 0) BitReverse(data, *t);
  if (Scales(flags)) ScaleVector(1.0f / float(1 << order), data, 2 << order);
}

void RealFft(float* data, int order, unsigned flags) {
  if (order <= 0) return;
  const FftTables* t = GetFftTables(order - 1);
  // The check for kFftPrepare follows the table lookup, which is what builds the tables.
  if (t == nullptr || (flags & kFftPrepare) != 0) return;
  const int m = 1 << (order - 1);
  const int sign = KernelSign(flags);
  if (m > 1) NaturalComplexFft(data, *t, sign);
  // Bins 0 and m both come from Z_0, as its parts' sum and difference. For order 1 that is the
  // whole transform: {3, 1} gives 4 and 2.
  const float re = data[0], im = data[1];
  data[0] = re + im;
  data[1] = 0.0f;
  data[2 * m] = re - im;
  data[2 * m + 1] = 0.0f;
  RealFftSplit(data, m, sign, t->twiddles + 2 * (m / 2));
  if (Scales(flags)) ScaleVector(1.0f / float(2 * m), data, 2 * m + 2);
}

// Folds the bins back into the packed m-point spectrum, doubled, and transforms that. The doubling
// and the m of the unscaled transform make the factor N = 2m. The imaginary parts of bins 0 and m
// are not used.
void InverseRealFft(float* data, int order, unsigned flags) {
  if (order <= 0) return;
  const FftTables* t = GetFftTables(order - 1);
  if (t == nullptr || (flags & kFftPrepare) != 0) return;
  const int m = 1 << (order - 1);
  const bool bit0 = (flags & kFftForward) != 0;
  const float dc = data[0], nyquist = data[2 * m];
  data[0] = dc + nyquist;
  data[1] = dc - nyquist;
  const float* third = t->twiddles + 2 * m;  // block 3: (cos(pi l/m), -sin(pi l/m))
  for (int k = 1; k < m / 2; ++k) {
    const int j = m - k;
    // Bins k and m - k are read together before either is written, since each result depends on
    // both.
    float* a = data + 2 * k;
    float* b = data + 2 * j;
    const float c = third[2 * k], s = third[2 * k + 1];
    const float d = a[0] - b[0], e = a[1] + b[1], u = a[1] - b[1], r = a[0] + b[0];
    float l, h;
    if (bit0) {
      l = d * c - e * s;
      h = -d * s - e * c;
    } else {
      l = d * c + e * s;
      h = d * s - e * c;
    }
    a[1] = u + l;
    b[1] = l - u;
    a[0] = r + h;
    b[0] = r - h;
  }
  // The middle bin is its own partner, so the loop leaves it out; it is doubled here like the
  // rest, and conjugated when kFftForward is clear.
  if (m >= 2) {
    data[2 * (m / 2)] *= 2.0f;
    data[2 * (m / 2) + 1] *= bit0 ? 2.0f : -2.0f;
  }
  if (m > 1) NaturalComplexFft(data, *t, KernelSign(flags));
  if (Scales(flags)) ScaleVector(1.0f / float(2 * m), data, 2 * m);
}

void ScaleVector(float factor, float* data, int count) {
  for (int i = 0; i < count; ++i) data[i] *= factor;
}

void FreeFftTables() {}

}  // namespace plenar
