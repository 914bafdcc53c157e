// Linear prediction: autocorrelation, the Levinson-Durbin recursion, reflection
// coefficients, bandwidth expansion, cepstra and the conversions between LPC polynomials
// and line spectral frequencies. The polynomial convention is A(z) = 1 + a_1 z^-1 + ...
// + a_p z^-p, held as p + 1 floats with a_0 = 1; synthesis is y = x - sum a_k y[n-k].
#pragma once

namespace plenar {

// The polynomial of the LSFs lsf[0..order-1] (ascending; scaled to radians/(2 pi) by
// `scale`, 1/8000 for Hz at 8 kHz) into lpc[0..order] (a_0 = 1). order is even.
void LsfToLpc(const float* lsf, int order, float scale, float* lpc);

// The LSFs in Hz (ascending) of lpc[0..order]. Returns 0, or 1 when no proper set of
// interlacing roots was found (an odd order among those causes) and the evenly spaced
// fallback lsf_i = (i + 0.5) (sampleRate / 2) / order was written instead.
int LpcToLsf(const float* lpc, int order, float sample_rate, float* lsf);

// r[k] = sum x[i] x[i+k] over the n - k products, k = 0..count-1.
void Autocorrelation(int count, const float* x, int n, float* r);

// The order-p predictor of the autocorrelation r[0..order]: a[0..order] (a_0 = 1) and,
// when k is not null, the reflection coefficients k[0..order-1], each clamped to
// +-0.9999. A zero r[0] is taken as a tiny positive value. Returns the final prediction
// error.
float LevinsonDurbin(const float* r, int order, float* a, float* k);

// out[i] = a[i] gamma^i, i = 0..order; out may be a.
void BandwidthExpand(const float* a, float* out, int order, float gamma);

// Reflection coefficients k[0..order-1] to a[0..order] (a_0 = 1).
void StepUp(const float* k, float* a, int order);

// c[0] = gain; for n = 1..count-1, c[n] = g_n / (2 n ln 2) where g_n = -n a_n -
// sum_(j=1..n-1) a_j g_(n-j) (a_j = 0 beyond the order) is n times the n-th cepstral
// coefficient of 1/A(z).
void LpcToCepstrum(float gain, const float* a, int order, float* c, int count);

}  // namespace plenar
