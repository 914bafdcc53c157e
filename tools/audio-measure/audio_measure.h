// Objective measures of coded audio against its reference, computed with FFTW so that
// the measure does not depend on the transforms of the codecs it judges.
//
// Log-spectral distance of TEST against REF at delay d: TEST is advanced by d samples;
// both are cut into frames of F samples with a hop of F/2 and a periodic Hann window;
// power spectra are in 16-bit sample units; only bins whose centre lies in [low, high]
// Hz count, and only frames whose reference energy is within 40 dB of the loudest
// reference frame. A frame's distance is the RMS over those bins of
// 10 log10((P_ref + 1) / (P_test + 1)); the result is the mean frame distance in dB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plenar::tools {

struct LsdOptions {
  int frame = 256;  // F, a power of two
  double sample_rate = 8000.0;
  double low_hz = 100.0;
  double high_hz = 3800.0;
  double range_db = 40.0;  // frames quieter than the loudest by more are left out
};

struct LsdResult {
  int delay = 0;
  double lsd_db = 0.0;
  int frames = 0;  // frames that counted; 0 when none did (lsd_db is then 0)
};

// The distance at one delay.
LsdResult LogSpectralDistance(std::span<const int16_t> ref, std::span<const int16_t> test,
                              int delay, const LsdOptions& options = {});

// The distance at the delay in 0..max_delay that minimises it, the smallest on ties.
// Delays that leave no frame to compare are not considered.
LsdResult BestAlignedLsd(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay,
                         const LsdOptions& options = {});

// The level of each whole frame of `frame` samples (hop `frame`), 10 log10(sum x^2 + 1).
std::vector<double> FrameLevelsDb(std::span<const int16_t> x, int frame);

// Pearson's correlation of the first min(a, b) values; 0 when either is constant.
double Correlation(std::span<const double> a, std::span<const double> b);

}  // namespace plenar::tools
