// The two in-place single-precision kernels under the FFT wrappers (fft.h): a complex
// split-radix FFT that leaves its result in bit-reversed order, and the split step that
// turns the FFT of N/2 complex points packed from N real samples into the spectrum of
// those reals. Leaf routines: they allocate nothing and keep no state; the wrappers
// supply the tables, the bit-reversal permutation and any scaling.
#pragma once

namespace plenar {

// Complex FFT of n interleaved (re, im) points in place, 1 <= n <= 1024, n a power of
// two. Input in natural order, output in bit-reversed order, no scaling. sign >= 0
// computes X_j = sum x_k e^(-2 pi i jk/n), sign < 0 the e^(+) transform. `twiddles` is
// block 1 of the twiddle table of n points: entry i holds (cos(2 pi i/n), -sin(2 pi i/n))
// for i < n/2 (fft.h); it serves both directions.
void SplitRadixFftKernel(float* data, int n, int sign, const float* twiddles);

// Completes the real FFT of N = 2m samples. On entry data holds Z_0..Z_(m-1), the
// natural-order m-point DFT (same sign convention) of z_n = x_2n + i x_(2n+1), with Z_0
// already replaced by the caller's (Re Z_0 + Im Z_0, 0); bin m is the caller's too. On
// return floats 2k, 2k+1 hold bin k of the real spectrum for k = 1..m-1. `factors` points
// at the split factors: entry k-1 holds (cos(2 pi k/N)/2, 1/2 - sin(2 pi k/N)/2).
// m = 1 does nothing.
void RealFftSplit(float* data, int m, int sign, const float* factors);

}  // namespace plenar
