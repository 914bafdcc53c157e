/*
 * Turns packed LR24 frames into PCM with optional time scaling. A decode step unpacks a frame once
 * the last one is finished, dequantises it, applies comfort noise or a fade, and renders one slice
 * of it. A slice blends the previous and current frame parameters, becomes an excitation read from
 * wavetables, passes through an all-pole filter and is regrouped into full output frames.
 * LR24DecoderState carries the previous slice, table phase, filter memory and partly filled output
 * between steps, so steps must run in stream order after LR24_InitDecoder.
 */
#include "player/codecs/speech/lr24_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/filters.h"
#include "player/codecs/dsp/lpc.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/speech/speech_wavetable.h"

namespace plenar {
namespace {

// Harmonics below half the sampling rate, with a little margin.
constexpr float kHarmonicFactor = 0.5f * 0.99609375f;
constexpr float kLsfGap = 45.0f;
constexpr double kFixedOne = 16777216.0;  // 8.24 fixed point

// A period of 100 samples gives floor(49.80) = 49; the margin drops the 50th harmonic, which would
// lie exactly at half the sampling rate.
int HarmonicCount(float period) { return int(std::floor(period * kHarmonicFactor)); }

void InitialLsf(float* lsf) {
  for (int k = 0; k < kLr24Order; ++k) lsf[k] = 300.0f + 400.0f * float(k);
}

// Each LSF at least kLsfGap above its predecessor.
void KeepGaps(float* lsf) {
  // Working upwards lets one raised value push the next: 500, 510, 520 becomes 500, 545, 590.
  // Nothing here limits the top value.
  for (int k = 1; k < kLr24Order; ++k) lsf[k] = std::max(lsf[k], lsf[k - 1] + kLsfGap);
}

void MixLsf(const float* from, const float* to, float w, float* out) {
  for (int k = 0; k < kLr24Order; ++k) out[k] = from[k] + (to[k] - from[k]) * w;
  KeepGaps(out);
}

// Comfort frame from the tracked background.
void ComfortFrame(const LR24History& h, LR24Params* p) {
  p->energy = h.backgroundEnergy;
  p->pitch = kLr24MaxPitch;
  p->voicing = 0.0f;
  // Each sinusoid of amplitude a carries a * a / 2, so 62 equal ones add up to the wanted energy.
  // An energy of 500 gives an amplitude of about 4.02.
  const float amplitude = std::sqrt(2.0f * p->energy / 62.0f);
  for (int i = 0; i < kLr24MaxHarmonics; ++i) p->amplitudes[i] = i < 62 ? amplitude : 0.0f;
  std::memcpy(p->lsf, h.backgroundLsf, sizeof(p->lsf));
  KeepGaps(p->lsf);
}

// Runs on each step that is not skipped, so a frame cut into several slices passes here several
// times. It either replaces the parameters with comfort noise or learns the background from
// unvoiced ones, then applies the fade after a gap.
void TrackHistory(LR24DecoderState* d) {
  LR24History& h = d->history;
  LR24Params& p = d->params;
  if (h.valid == 0) {
    ComfortFrame(h, &p);
  } else if (p.voicing == 0.0f) {
    for (int k = 0; k < kLr24Order; ++k) {
      h.backgroundLsf[k] = 0.03f * p.lsf[k] + 0.97f * h.backgroundLsf[k];
    }
    // The background energy drops at once but rises by 1 percent per step, so loud unvoiced speech
    // hardly lifts it: from 500, a frame of 300 gives 300 and a frame of 800 gives 505.
    h.backgroundEnergy = p.energy < h.backgroundEnergy ? p.energy : h.backgroundEnergy * 1.01f;
  }
  // The first real frame after a comfort frame starts a fade; three steps get gains of 1/3, 2/3
  // and 1.
  if (h.valid == 1 && h.wasValid == 0) h.fadeCount = 3;
  if (h.fadeCount > 0) {
    --h.fadeCount;
    const float gain = float(3 - h.fadeCount) / 3.0f;
    for (float& a : p.amplitudes) a *= gain;
  }
  h.wasValid = h.valid;
  // A reset is used up here; LR24_DecodeStep sets the flag back to 0 while slices of the comfort
  // frame remain.
  h.valid = 1;
}

void PlanSlices(LR24DecoderState* d) {
  LR24SubFrame& s = d->sub;
  const float scale = d->effectiveScale;
  // Rounding the scale up keeps a slice from exceeding one frame, which the fixed buffers rely on.
  // A scale of 2.5 gives 3 slices of 2.5/3 frame each.
  s.slices = int16_t(scale >= 1.0f ? std::ceil(scale) : 1.0f);
  s.remaining = s.slices;
  int length = int(scale * float(kLr24FrameSamples) / float(s.slices));
  s.blocks = int16_t(std::max(1, length / 60));
  // The length is cut to a multiple of the block count, so 125 samples in 2 blocks become 124.
  s.sliceLength = int16_t(length / s.blocks * s.blocks);
}

// Interpolates the slice's parameters from the last frame output to the new one.
void InterpolateSlice(LR24DecoderState* d) {
  LR24SubFrame& s = d->sub;
  const LR24FrameParams& prev = d->previous;
  const LR24Params& cur = d->params;
  const int done = s.slices - s.remaining;
  float w;
  // A change between voiced and unvoiced is not blended but switches halfway: with 3 slices the
  // weights are 0, 1, 1, and a single slice takes the new frame at once. Otherwise the weights
  // rise evenly. Both ways the last slice has weight 1.
  if ((prev.voicing == 0.0f) != (cur.voicing == 0.0f)) {
    w = done < s.slices / 2 ? 0.0f : 1.0f;
  } else {
    w = float(done + 1) / float(s.slices);
  }
  s.pitch = prev.pitch + (cur.pitch - prev.pitch) * w;
  s.energy = prev.energy + (cur.energy - prev.energy) * w;
  const int n = std::min(HarmonicCount(s.pitch), kLr24MaxHarmonics);
  float a[kLr24MaxHarmonics], b[kLr24MaxHarmonics];
  // Both frames are first resampled to the slice's pitch, so that equal indices stand for equal
  // frequencies when they are blended.
  LR24_ResampleAmplitudes(prev.amplitudes, prev.pitch, s.pitch, n, a);
  LR24_ResampleAmplitudes(cur.amplitudes, cur.pitch, s.pitch, n, b);
  for (int i = 0; i < kLr24MaxHarmonics; ++i)
    s.amplitudes[i] = i < n ? a[i] + (b[i] - a[i]) * w : 0.0f;
  MixLsf(prev.lsf, cur.lsf, w, s.lsf);
  // The gap rule only pushes values up, so the top one is held below 4000 Hz, half the sampling
  // rate.
  s.lsf[kLr24Order - 1] = std::min(s.lsf[kLr24Order - 1], 3999.0f);
  s.voicing = w >= 0.5f ? cur.voicing : prev.voicing;
  --s.remaining;
  d->frameDone = s.remaining == 0 ? 1 : 0;
  // Only after the last slice does the current frame become the starting point for the next one.
  if (s.remaining == 0) {
    LR24FrameParams& p = d->previous;
    std::memcpy(p.amplitudes, cur.amplitudes, sizeof(p.amplitudes));
    std::memcpy(p.lsf, cur.lsf, sizeof(p.lsf));
    p.voicing = cur.voicing;
    p.pitch = cur.pitch;
    p.energy = cur.energy;
  }
}

// Long unvoiced stretches keep a slowly moving envelope.
void Steady(LR24SubFrame* s) {
  // The count falls from 10 with each unvoiced slice. The first one seeds the smoothed envelope,
  // later ones move it by a fifth, and from the eleventh in a row it replaces the slice's own
  // LSFs. One voiced slice starts the count again.
  if (s->voicing > 0.0f) {
    s->steadyCount = 10;
  } else {
    --s->steadyCount;
  }
  if (s->steadyCount == 9) std::memcpy(s->steadyLsf, s->lsf, sizeof(s->lsf));
  if (s->steadyCount < 10) {
    for (int k = 0; k < kLr24Order; ++k)
      s->steadyLsf[k] = 0.8f * s->steadyLsf[k] + 0.2f * s->lsf[k];
  }
  if (s->steadyCount < 0) {
    s->steadyCount = 0;
    std::memcpy(s->lsf, s->steadyLsf, sizeof(s->lsf));
  }
}

// Attenuates harmonics in the valleys of the LPC envelope.
void PostFilter(const float* lpc, float pitch, float voicing, float* amplitudes, int n) {
  if (n <= 0) return;
  for (int k = 1; k <= kLr24Order; ++k) {
    if (lpc[k] == 0.0f) return;
  }
  float spectrum[66] = {};
  std::memcpy(spectrum, lpc, sizeof(float) * (kLr24Order + 1));
  // The zero-padded coefficients go through a 64-point transform, so bins lie 125 Hz apart and 32
  // of them cover the band below 4000 Hz.
  RealFft(spectrum, 6, kFftForward);
  float power[32];
  for (int k = 0; k < 32; ++k) {
    power[k] =
        spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1] + 1e-6f;
  }
  // Envelope peaks: the minima of |A|^2, with both ends.
  int peak_bin[34];
  float peak_value[34];
  int peaks = 0;
  const auto add = [&](int k) {
    peak_bin[peaks] = k;
    peak_value[peaks++] = std::sqrt(1.0f / power[k]);
  };
  add(0);
  for (int k = 1; k <= 30; ++k) {
    if (power[k] < power[k - 1] && power[k] < power[k + 1]) {
      add(k);
      // The bin after a minimum is higher than it and cannot be a minimum itself, so it is passed
      // over.
      ++k;
    }
  }
  add(31);
  // Negative exponents turn a ratio above 1 into a reduction, which is stronger for long pitch
  // periods.
  float gamma;
  if (voicing <= 0.25f) {
    gamma = -0.175f;
  } else if (pitch <= 53.33f) {
    gamma = -0.1f;
  } else if (pitch <= 80.0f) {
    gamma = -0.175f;
  } else {
    gamma = -0.25f;
  }
  // The step between harmonics in bins: a pitch of 100 gives 0.64, which puts the tenth harmonic
  // at bin 6.4.
  const int64_t spacing = int64_t(64.0 / double(pitch) * kFixedOne);
  int segment = 0;
  for (int i = 0; i < n; ++i) {
    const float x = std::min(float(double(spacing * (i + 1)) / kFixedOne), 31.0f);
    while (segment + 2 < peaks && x > float(peak_bin[segment + 1])) ++segment;
    const float x0 = float(peak_bin[segment]), x1 = float(peak_bin[segment + 1]);
    const float e = peak_value[segment] +
                    (peak_value[segment + 1] - peak_value[segment]) * (x - x0) / (x1 - x0);
    // Stopping at 30 keeps k + 1 inside the table when x is 31.
    const int k = std::min(int(x), 30);
    const float u = power[k] + (power[k + 1] - power[k]) * (x - float(k));
    // The squared ratio of the line between the peaks to the envelope at this harmonic. A ratio of
    // 16 with exponent -0.25 halves the amplitude; no harmonic falls below 0.3 of its value.
    const float ratio = e * e * u;
    if (ratio > 1.0f) amplitudes[i] *= std::max(std::pow(ratio, gamma), 0.3f);
  }
}

// The excitation of one slice, block by block.
void SynthesiseSlice(LR24DecoderState* d, float* out) {
  LR24SubFrame& s = d->sub;
  LR24SynthState& syn = d->synth;
  const int blocks = s.blocks;
  const int length = s.sliceLength / blocks;
  const int half = blocks / 2;
  // A pitch change of 15 percent or more switches in the middle of the slice instead of gliding
  // through the pitches between.
  const bool jump = std::fabs(s.pitch - s.prevPitch) / s.pitch >= 0.15f;
  for (int j = 0; j < blocks; ++j) {
    const bool both_voiced = s.prevVoicing > 0.0f && s.voicing > 0.0f;
    const float w = both_voiced ? float(j + 1) / float(blocks) : (j < half ? 0.0f : 1.0f);
    const float voicing = j < half ? s.prevVoicing : s.voicing;
    float pitch =
        jump ? (j < half ? s.prevPitch : s.pitch) : s.prevPitch + (s.pitch - s.prevPitch) * w;
    pitch = std::clamp(pitch, 8.0f, 180.0f);

    // The table spans C pitch periods so that low harmonics still get whole bins.
    const int cycles = std::max(1, int(std::floor(125.0f / pitch)));
    // A pitch of 40 gives 3 cycles and a period of 120, so the pitch harmonics fall on every third
    // bin and the bins between are free for noise.
    const float period = float(cycles) * pitch;
    const int voiced_harmonics = int(std::floor(float(HarmonicCount(pitch)) * voicing + 0.5f));
    const int voiced_bins = std::min(cycles * voiced_harmonics, kLr24MaxHarmonics);
    const int bins = std::min(HarmonicCount(period), kLr24MaxHarmonics);

    int phase[kLr24MaxHarmonics] = {};
    if (voiced_harmonics > 0) {
      const int marked = (voiced_harmonics / 2 + 1) * cycles - 1;
      if (marked < kLr24MaxHarmonics) phase[marked] = 7;
    }
    // Random phases make the bins above the voiced part sound like noise; the running seed keeps
    // successive blocks from repeating.
    for (int b = voiced_bins; b < bins; ++b) phase[b] = ParkMiller(&syn.seed) & 0xFF;

    float a[kLr24MaxHarmonics], c[kLr24MaxHarmonics], amp[kLr24MaxHarmonics];
    LR24_ResampleAmplitudes(s.prevAmplitudes, s.prevPitch, period, bins, a);
    LR24_ResampleAmplitudes(s.amplitudes, s.pitch, period, bins, c);
    for (int b = 0; b < bins; ++b) amp[b] = a[b] + (c[b] - a[b]) * w;
    // In the voiced part only multiples of the pitch may sound, otherwise the cycles within the
    // table would differ. Index b stands for bin b + 1.
    for (int b = 0; b < voiced_bins; ++b) {
      if ((b + 1) % cycles != 0) amp[b] = 0.0f;
    }
    // Noise spreads over every bin: keep its power at half that of the harmonics alone.
    float all = 0.0f, harmonic = 0.0f;
    for (int b = voiced_bins; b < bins; ++b) {
      all += amp[b] * amp[b];
      if ((b + 1) % cycles == 0) harmonic += amp[b] * amp[b];
    }
    if (all > 0.0f) {
      const float g = std::sqrt(0.5f * harmonic / all);
      for (int b = voiced_bins; b < bins; ++b) amp[b] *= g;
    }

    // Cross-fade from the old table, running on at its own pitch, to the new one, started
    // at the current position within the pitch cycle.
    float old_signal[kLr24FrameSamples], new_signal[kLr24FrameSamples];
    // The old table has to be read before BuildWavetable overwrites the same storage.
    ReadWavetable(syn.storage, syn.tablePhase, syn.step, length, old_signal);
    BuildWavetable(amp, phase, bins, syn.storage);
    syn.step = float(kLr24TableSize) / period;
    // The position within one pitch cycle becomes a position in the whole table: halfway through a
    // cycle, with 3 cycles in the table, is 1/6.
    const float start = syn.cyclePhase * pitch / period;
    syn.tablePhase = ReadWavetable(syn.storage, start, syn.step, length, new_signal);
    // The cycle position advances by the block length over the mean of the old and new pitch, and
    // only the fraction is kept: 60 samples at pitch 50 from 0.9 give 2.1, so 0.1.
    float cycle = float(length) / ((syn.lastBlockPitch + pitch) * 0.5f) + syn.cyclePhase;
    syn.cyclePhase = cycle - std::floor(cycle);
    syn.lastBlockPitch = pitch;
    for (int i = 0; i < length; ++i) {
      const float fade = float(i) / float(length);
      out[j * length + i] = old_signal[i] * (1.0f - fade) + new_signal[i] * fade;
    }
  }
}

// The all-pole filter over five segments whose LSFs move from the previous slice's to
// this one's.
void ColourSlice(LR24DecoderState* d, float* x) {
  LR24FilterState& f = d->filter;
  const int length = d->sub.sliceLength;
  const int q = length / 4;
  // The shorter end segments centre the weights 0 to 1 in quarter steps on the slice; 180 samples
  // split into 22, 45, 45, 45 and 23. The last segment takes what rounding leaves.
  const int lengths[5] = {q / 2, q, q, q, length - q / 2 - 3 * q};
  int pos = 0;
  for (int s = 0; s < 5; ++s) {
    float lsf[kLr24Order], lpc[kLr24Order + 1];
    MixLsf(f.previousLsf, d->sub.lsf, float(s) / 4.0f, lsf);
    LsfToLpc(lsf, kLr24Order, 1.0f / 8000.0f, lpc);
    // Filtering is in place, and the memory runs on across segments and slices so that the joins
    // stay continuous.
    AllPoleSynthesis(lpc, kLr24Order, x + pos, x + pos, lengths[s], f.memory);
    pos += lengths[s];
  }
  std::memcpy(f.previousLsf, d->sub.lsf, sizeof(f.previousLsf));
  // A filter that blew up must not keep poisoning what follows.
  for (float& m : f.memory) {
    if (!std::isfinite(m)) std::memset(f.memory, 0, sizeof(f.memory));
  }
}

// Collects slices of varying length into fixed frames with two buffers in turn. As a slice is no
// longer than a frame, at most one frame is completed per call; samples beyond it go into the
// other buffer.
void FrameOutput(LR24DecoderState* d, const float* x, int count, int16_t* pcm) {
  LR24OutputFrames& o = d->output;
  d->outputWritten = 0;
  for (int i = 0; i < count; ++i) {
    float v = x[i];
    // The negated comparison is also true for NaN, which becomes 0 while values that are too low
    // become -32000.
    if (!(v >= -32000.0f)) v = std::isnan(v) ? 0.0f : -32000.0f;
    if (v > 32000.0f) v = 32000.0f;
    o.buffers[o.filling][o.fill++] = int16_t(std::floor(v + 0.5f));
    if (o.fill == kLr24FrameSamples) {
      // The buffer number is stored plus one, so that 0 can mean that no frame is ready.
      o.ready = int16_t(o.filling + 1);
      o.filling = int16_t(1 - o.filling);
      o.fill = 0;
    }
  }
  if (o.ready != 0) {
    std::memcpy(pcm, o.buffers[o.ready - 1], sizeof(o.buffers[0]));
    o.ready = 0;
    d->outputWritten = 1;
  }
}

}  // namespace

void LR24_PostFilter(const float* lpc, float pitch, float voicing, float* amplitudes, int n) {
  PostFilter(lpc, pitch, voicing, amplitudes, n);
}

// Reads the amplitude envelope, given at harmonics of one pitch, at the harmonics of another. The
// output must have room for kLr24MaxHarmonics values, as the part after n is zeroed.
void LR24_ResampleAmplitudes(const float* in, float from, float to, int n, float* out) {
  n = std::clamp(n, 0, kLr24MaxHarmonics);
  if (from == to) {
    std::memcpy(out, in, sizeof(float) * n);
  } else {
    const int64_t ratio = int64_t(double(from) / double(to) * kFixedOne);
    const auto source = [in](int64_t h) { return h < kLr24MaxHarmonics ? in[h] : 0.0f; };
    for (int i = 0; i < n; ++i) {
      // The position on the input grid: from 50 to 100 the ratio is 0.5, so the first output is
      // half of in[0], the second in[0] and the third the mean of in[0] and in[1]. Positions past
      // the input's end read as 0.
      const int64_t p = ratio * (i + 1);
      if (p <= int64_t(kFixedOne)) {
        out[i] = float(double(p) / kFixedOne) * in[0];
      } else {
        const int64_t h = p >> 24;
        const float frac = float(double(p & 0xFFFFFF) / kFixedOne);
        out[i] = source(h - 1) * (1.0f - frac) + source(h) * frac;
      }
    }
  }
  for (int i = n; i < kLr24MaxHarmonics; ++i) out[i] = 0.0f;
}

// Sets a neutral past so that the first frame has something to blend from. The pitches must not be
// 0 because they serve as divisors, and frameDone starts at 1 so that the first step unpacks a
// frame. False means that a registration failed.
bool LR24_InitDecoder(LR24DecoderState* d, LR24QuantRecord* q, SpeechCodecRegistry* registry) {
  d->history.valid = 1;
  d->history.wasValid = 1;
  d->history.backgroundEnergy = 500.0f;
  InitialLsf(d->history.backgroundLsf);
  InitialLsf(d->filter.previousLsf);
  d->previous.pitch = 100.0f;
  InitialLsf(d->previous.lsf);
  d->sub.prevPitch = 50.0f;
  InitialLsf(d->sub.prevLsf);
  d->sub.slices = 1;
  d->sub.sliceLength = kLr24FrameSamples;
  d->sub.blocks = 3;
  d->sub.steadyCount = 10;
  d->synth.seed = 1;
  d->synth.lastBlockPitch = d->sub.prevPitch;
  d->timeScale = 1.0f;
  d->effectiveScale = 1.0f;
  d->outputWritten = 1;
  d->frameDone = 1;
  d->registry = registry;
  SpeechRegistryLists* lists = registry->lists;
  d->preDecodeProbe = AddProbe(lists, "pre decode");
  d->postDecodeProbe = AddProbe(lists, "post decode");
  (void)q;
  return d->preDecodeProbe != nullptr && d->postDecodeProbe != nullptr &&
         AddConstant(lists, 8000, "rate") != nullptr &&
         AddConstant(lists, kLr24FrameSamples, "frame length") != nullptr &&
         AddScalar(lists, &d->outputWritten, 2, "write flag") != nullptr &&
         LR24_RegisterParams(&d->params, registry);
}

void LR24_DecodeStep(LR24DecoderState* d, LR24QuantRecord* q, SpeechStreamBuffer* buffer) {
  // Unpacking comes before the skip test, so a dropped frame is still consumed from the ring.
  // After a history reset nothing is read.
  if (d->frameDone == 1 && d->history.valid != 0) LR24_UnpackFrame(q, buffer);
  if (d->skipCount > 0) {
    --d->skipCount;
    d->outputWritten = 0;
    return;
  }
  // Speeding up drops whole frames and shortens the rest slightly: a scale of 0.4 skips floor(1.5)
  // = 1 frame after each one rendered, which is then played at 0.8.
  d->skipCount = d->timeScale >= 1.0f ? 0 : int16_t(std::floor(1.0f / d->timeScale) - 1.0f);
  d->effectiveScale = d->timeScale * float(d->skipCount + 1);
  LR24_Dequantise(q, &d->params);
  TrackHistory(d);
  FireProbe(d->preDecodeProbe);

  LR24SubFrame& s = d->sub;
  if (s.remaining == 0) PlanSlices(d);
  InterpolateSlice(d);
  Steady(&s);
  float lpc[kLr24Order + 1];
  LsfToLpc(s.lsf, kLr24Order, 1.0f / 8000.0f, lpc);
  PostFilter(lpc, s.pitch, s.voicing, s.amplitudes,
             std::min(HarmonicCount(s.pitch), kLr24MaxHarmonics));
  float x[kLr24FrameSamples] = {};
  SynthesiseSlice(d, x);
  ColourSlice(d, x);
  FrameOutput(d, x, s.sliceLength, buffer->pcm);

  // The slice becomes the previous one only now, because the synthesis above still blends from the
  // old values.
  s.prevPitch = s.pitch;
  s.prevVoicing = s.voicing;
  s.prevEnergy = s.energy;
  std::memcpy(s.prevAmplitudes, s.amplitudes, sizeof(s.amplitudes));
  std::memcpy(s.prevLsf, s.lsf, sizeof(s.lsf));
  FireProbe(d->postDecodeProbe);
  // Keeps a comfort frame going through its remaining slices, since TrackHistory has already set
  // the flag back to 1.
  if (d->frameDone == 0 && d->history.wasValid == 0) d->history.valid = 0;
}

}  // namespace plenar
