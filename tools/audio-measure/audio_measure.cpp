/*
 * Measures how far a test signal is from its reference, in decibels of log spectrum, and offers
 * frame levels and a correlation besides. FrameSpectra owns the FFT plan and its buffers and turns
 * one frame at a time into log powers. AnalyseReference runs it over the reference once and marks
 * the frames loud enough to count. Distance then compares the test signal with that stored result
 * at one delay, so a search over many delays repeats just the test side.
 */
#include "tools/audio-measure/audio_measure.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <vector>

namespace plenar::tools {
namespace {

// FFTW's planner is not thread-safe; executing a plan is.
std::mutex g_planner_mutex;

// Power spectra of Hann-windowed frames, bins [first, last].
class FrameSpectra {
 public:
  // Bins are spaced sample_rate / frame apart, and those whose centre lies inside the band are
  // kept. The defaults give 8000 / 256 = 31.25 Hz, so 100 Hz rounds up to bin 4 and 3800 Hz down
  // to bin 121, which makes 118 bins.
  FrameSpectra(const LsdOptions& options) : frame_(options.frame) {
    std::lock_guard<std::mutex> lock(g_planner_mutex);
    in_ = fftw_alloc_real(frame_);
    out_ = fftw_alloc_complex(frame_ / 2 + 1);
    // The plan is tied to these two buffers, so each frame must be copied into in_ before it is
    // executed. A real input of N samples yields N / 2 + 1 complex bins.
    plan_ = fftw_plan_dft_r2c_1d(frame_, in_, out_, FFTW_ESTIMATE);
    window_.resize(frame_);
    for (int n = 0; n < frame_; ++n) {
      // Dividing by frame_ and not frame_ - 1 makes the window periodic.
      window_[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / frame_);
    }
    const double bin_hz = options.sample_rate / frame_;
    first_ = int(std::ceil(options.low_hz / bin_hz));
    // A band reaching above half the sample rate is cut at the last bin the transform has.
    last_ = std::min(frame_ / 2, int(std::floor(options.high_hz / bin_hz)));
  }
  ~FrameSpectra() {
    std::lock_guard<std::mutex> lock(g_planner_mutex);
    fftw_destroy_plan(plan_);
    fftw_free(in_);
    fftw_free(out_);
  }
  FrameSpectra(const FrameSpectra&) = delete;
  FrameSpectra& operator=(const FrameSpectra&) = delete;

  // Zero when no bin centre lies in the band; Distance then returns without comparing.
  int bins() const { return std::max(0, last_ - first_ + 1); }

  // 10 log10(P + 1) of the counted bins into out; returns the windowed frame's energy.
  double LogPower(const int16_t* x, double* out) {
    double energy = 0.0;
    for (int n = 0; n < frame_; ++n) {
      in_[n] = x[n] * window_[n];
      energy += in_[n] * in_[n];
    }
    fftw_execute(plan_);
    for (int k = first_; k <= last_; ++k) {
      const double p = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
      out[k - first_] = 10.0 * std::log10(p + 1.0);
    }
    return energy;
  }

 private:
  int frame_;
  int first_ = 0, last_ = -1;
  double* in_ = nullptr;
  fftw_complex* out_ = nullptr;
  fftw_plan plan_ = nullptr;
  std::vector<double> window_;
};

// The reference's frames: log spectra and which frames count.
struct Reference {
  std::vector<double> log_power;  // frames x bins
  std::vector<bool> counted;
  int frames = 0;
};

// Frames overlap by half, and a tail too short for a whole frame is dropped. A reference shorter
// than one frame gives zero frames.
Reference AnalyseReference(std::span<const int16_t> ref, const LsdOptions& options,
                           FrameSpectra* spectra) {
  Reference r;
  const int hop = options.frame / 2;
  if (ref.size() >= size_t(options.frame)) r.frames = int((ref.size() - options.frame) / hop) + 1;
  const int bins = spectra->bins();
  r.log_power.resize(size_t(r.frames) * bins);
  std::vector<double> energy(r.frames);
  double loudest = 0.0;
  for (int f = 0; f < r.frames; ++f) {
    energy[f] =
        spectra->LogPower(ref.data() + size_t(f) * hop, r.log_power.data() + size_t(f) * bins);
    loudest = std::max(loudest, energy[f]);
  }
  // With the default range of 40 dB the floor is a ten-thousandth of the loudest energy. For an
  // all-zero reference the floor is 0 and every frame counts, as the comparison includes equality.
  const double floor = loudest * std::pow(10.0, -options.range_db / 10.0);
  r.counted.resize(r.frames);
  for (int f = 0; f < r.frames; ++f) r.counted[f] = energy[f] >= floor;
  return r;
}

// Leaves frames at 0, meaning nothing was compared, when the delay is negative or past the end of
// test, or when the band holds no bin.
LsdResult Distance(const Reference& r, std::span<const int16_t> test, int delay,
                   const LsdOptions& options, FrameSpectra* spectra, std::vector<double>* work) {
  LsdResult result;
  result.delay = delay;
  if (delay < 0 || size_t(delay) >= test.size()) return result;
  const int hop = options.frame / 2;
  const size_t available = test.size() - size_t(delay);
  const int bins = spectra->bins();
  if (bins == 0) return result;
  work->resize(bins);
  double sum = 0.0;
  for (int f = 0; f < r.frames; ++f) {
    const size_t start = size_t(f) * hop;
    // Later frames start further on, so the first one that does not fit ends the loop.
    if (start + options.frame > available) break;
    if (!r.counted[f]) continue;
    spectra->LogPower(test.data() + delay + start, work->data());
    const double* ref_power = r.log_power.data() + size_t(f) * bins;
    double square = 0.0;
    for (int k = 0; k < bins; ++k) {
      const double d = ref_power[k] - (*work)[k];
      square += d * d;
    }
    sum += std::sqrt(square / bins);
    ++result.frames;
  }
  if (result.frames > 0) result.lsd_db = sum / result.frames;
  return result;
}

}  // namespace

LsdResult LogSpectralDistance(std::span<const int16_t> ref, std::span<const int16_t> test,
                              int delay, const LsdOptions& options) {
  FrameSpectra spectra(options);
  const Reference r = AnalyseReference(ref, options, &spectra);
  std::vector<double> work;
  return Distance(r, test, delay, options, &spectra, &work);
}

// Tries the delays in rising order, and the strict comparison below keeps the smaller one on a
// tie. Without any usable delay the default result is returned, with frames 0.
LsdResult BestAlignedLsd(std::span<const int16_t> ref, std::span<const int16_t> test, int max_delay,
                         const LsdOptions& options) {
  FrameSpectra spectra(options);
  const Reference r = AnalyseReference(ref, options, &spectra);
  std::vector<double> work;
  LsdResult best;
  bool found = false;
  for (int d = 0; d <= max_delay; ++d) {
    const LsdResult candidate = Distance(r, test, d, options, &spectra, &work);
    if (candidate.frames == 0) continue;
    if (!found || candidate.lsd_db < best.lsd_db) {
      best = candidate;
      found = true;
    }
  }
  return best;
}

std::vector<double> FrameLevelsDb(std::span<const int16_t> x, int frame) {
  std::vector<double> levels;
  // Testing frame > 0 in the condition gives an empty result for a zero or negative size, where
  // the start would otherwise not advance. Ten samples in frames of 4 give two levels.
  for (size_t start = 0; frame > 0 && start + frame <= x.size(); start += frame) {
    double sum = 0.0;
    for (int n = 0; n < frame; ++n) sum += double(x[start + n]) * x[start + n];
    levels.push_back(10.0 * std::log10(sum + 1.0));
  }
  return levels;
}

double Correlation(std::span<const double> a, std::span<const double> b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0.0;
  double ma = 0.0, mb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= double(n);
  mb /= double(n);
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // A constant input has no variance, and the division below would be 0 / 0.
  if (saa == 0.0 || sbb == 0.0) return 0.0;
  return sab / std::sqrt(saa * sbb);
}

}  // namespace plenar::tools
