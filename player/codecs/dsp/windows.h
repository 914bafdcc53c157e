// Analysis windows of the speech kit.
#pragma once

namespace plenar {

// The full Kaiser window of `length` points, w_i = I0(beta sqrt(1 - f^2)) / I0(beta) with
// f = 2i/(length - 1) - 1, normalised to a mean square of 1.
void KaiserWindow(float* w, int length, float beta);

// An asymmetric Hamming window: the rising half of a `rise_length`-point Hamming window
// followed by the falling half of a `fall_length`-point one (0.54 - 0.46 cos(2 pi i /
// (L - 1)) for each half). Writes rise_length/2 + (fall_length - fall_length/2) values.
void HammingHalves(float* w, int rise_length, int fall_length);

// y = x windowed by the symmetric window whose first (length + 1)/2 values are `half`.
void ApplySymmetricWindow(const float* x, const float* half, float* y, int length);

// x_i *= b - c cos(2 pi i / (length - 1)).
void CosineTaper(float* x, int length, float b, float c);
// CosineTaper with b = 0.54 * 2/length and c = 0.46 * 2/length.
void NormalisedHamming(float* x, int length);

// Places the second half of x (from index length/2) at the start and the first half at
// the end of a 2^order buffer, zero-fills the middle, and runs the forward RealFft:
// `out` holds 2^order + 2 floats. length <= 2^order.
void CentredFft(const float* x, int length, float* out, int order);

}  // namespace plenar
