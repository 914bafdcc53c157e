// Power-of-two FFTs in single precision with cached tables, shared by the speech and
// music codecs and the sound payload decoders. Sizes are given by their order n
// (2^n points); complex data is interleaved (re, im).
//
// Flags (bits): 0x1 exponent sign e^(-2 pi i ...) when set, e^(+...) when clear;
// 0x2 scale by 1/2^n unless 0x8 is set; 0x4 (real transforms) only prepare the tables;
// complex ordering: 0x20 input in bit-reversed order, 0x40 leave the output in
// bit-reversed order, 0x10 (or none of 0x10, 0x20, 0x40) natural order in and out.
//
// Tables: each size's twiddle and bit-reversal tables are built once per process under a
// lock, on first use, and stay unchanged until the process ends, so any number of
// threads may transform at once. Should a table's allocation fail, the transform returns
// without touching the data.
#pragma once

#include <cstdint>

namespace plenar {

inline constexpr unsigned kFftForward = 0x1;  // e^(-2 pi i ...)
inline constexpr unsigned kFftScale = 0x2;    // by 1/N, unless kFftNoScale
inline constexpr unsigned kFftPrepare = 0x4;  // real transforms: build the tables only
inline constexpr unsigned kFftNoScale = 0x8;
inline constexpr unsigned kFftNatural = 0x10;
inline constexpr unsigned kFftInputReversed = 0x20;
inline constexpr unsigned kFftOutputReversed = 0x40;

// The largest order the wrappers take.
inline constexpr int kFftMaxOrder = 24;

// The cached tables of one order (N = 2^order complex points).
struct FftTables {
  int order = 0;
  // (N * 3/2 + 4) complex entries: block 1 (entries 0..N/2-1) w^i = (cos(2 pi i/N),
  // -sin(2 pi i/N)); block 2 (N/2..N-1) the real-FFT split factors
  // (cos(pi k/N)/2, 1/2 - sin(pi k/N)/2) for k = 1..N/2; block 3 (N..N+N/2-1)
  // (cos(pi l/N), -sin(pi l/N)) for l = 0..N/2-1.
  const float* twiddles = nullptr;
  // The bit-reversal permutation of order bits (an involution).
  const uint32_t* bit_reversal = nullptr;
};

// The tables of an order in 0..kFftMaxOrder, built on first use; null when the order is
// out of range or the tables cannot be allocated.
const FftTables* GetFftTables(int order);

// 2^order-point complex transform in place on 2^(order+1) floats. Order 0 does nothing.
void ComplexFft(float* data, int order, unsigned flags);

// Forward transform of 2^order real samples in place; the buffer holds N + 2 floats and
// receives bin k as (re, im) at [2k, 2k+1] for k = 0..N/2, the imaginary parts of bins
// 0 and N/2 zero. Order 0 does nothing.
void RealFft(float* data, int order, unsigned flags);

// The inverse: from bins 0..N/2 (N + 2 floats, the real part of bin N/2 at float N) to N
// real samples in place. With kFftForward clear it inverts a RealFft made with
// kFftForward set up to the factor N (flags kFftNoScale give N times the samples).
void InverseRealFft(float* data, int order, unsigned flags);

// Multiplies count floats in place.
void ScaleVector(float factor, float* data, int count);

// Kept for the codecs' close calls. The caches are shared by every thread and live until
// the process ends, so this does nothing.
void FreeFftTables();

}  // namespace plenar
