/*
 * Turns coded speech frames from a ring buffer into 16-bit PCM, at most 160 samples per call.
 * LQ36_DecodeStep dequantises a frame, builds its envelope and renders up to two 80-sample halves,
 * each taken from the previous end point, the mid point or the end point. Rendered samples queue
 * in the state's pending array and leave in whole 160-sample blocks. The state also carries what
 * links one half to the next: the phase track, the overlap, the use counts and the previous
 * frame's values, which are replaced only once a frame is finished.
 */
#include "player/codecs/speech/lq36_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "player/codecs/dsp/fft.h"
#include "player/codecs/dsp/lpc.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/speech/speech_wavetable.h"

namespace plenar {
namespace {

constexpr float kPi = float(std::numbers::pi);
constexpr float kTwoPi = float(2.0 * std::numbers::pi);
constexpr int kHalf = 80;
constexpr int kMaxHarmonics = 100;

// Cosine and sine from a 256-step table, as the phase fit reads them.
float TableCos(float x) {
  const long i = std::lround(double(x) * 256.0 / (2.0 * std::numbers::pi));
  return float(std::cos(2.0 * std::numbers::pi * double(i & 255) / 256.0));
}
float TableSin(float x) {
  const long i = std::lround(double(x) * 256.0 / (2.0 * std::numbers::pi));
  return float(std::sin(2.0 * std::numbers::pi * double(i & 255) / 256.0));
}

// A value read between bins of a 65-bin envelope.
float ReadBins(const float* bins, float position) {
  position = std::clamp(position, 0.0f, 64.0f);
  const int k = std::min(int(position), 63);
  return bins[k] + (bins[k + 1] - bins[k]) * (position - float(k));
}

// Where the harmonic at frequency f (1/512 of 8000 Hz) lies on the envelope's scale.
float WarpedBin(float f) {
  // Linear up to 97 (about 1516 Hz), quadratic above. For example, f = 64 gives 81.25 / 4 = 20.3,
  // and f = 256 gives about 63.9, still inside the 65 bins.
  const float w = f <= 97.0f ? f * 1.26953125f : f * (1.40234375f - 0.0016021729f * f) + 1.7890625f;
  return w / 4.0f;
}

// Level added to unvoiced harmonics, by pitch class.
float UnvoicedOffset(float pitch) {
  if (pitch > 96.0f) return 3.7299f;
  if (pitch > 88.0f) return 3.6623f;
  if (pitch > 80.0f) return 3.5918f;
  if (pitch > 72.0f) return 3.5181f;
  if (pitch > 64.0f) return 3.4406f;
  return 3.3586f;
}

struct HalfPoint {
  float pitch, voicing;
  const float* phases;  // transmitted, relative
};

// The absolute transmitted phases of a half from point j (0 previous end, 1 mid, 2 end).
void TransmittedPhases(LQ36DecoderState* d, const LQ36FrameParams& p, int j, float* out) {
  uint8_t* n = d->useCounts;
  // Counts are ordered previous mid, previous end, mid, end, hence j + 1. Base frames are counted
  // too, before the return below, because a later point's shift depends on whether its predecessor
  // was used.
  n[j + 1] += 1;
  const float own[3] = {d->previousEndPitch, p.mid.pitch, p.end.pitch};
  const float before[3] = {d->previousMidPitch, d->previousEndPitch, p.mid.pitch};
  float shift = 0.0f, pitch = own[j];
  if (n[j + 1] >= 2) {
    shift = 80.0f;
  } else if (n[j + 1] == 1) {
    // On first use, a skipped predecessor means 80 samples were never rendered, so the phase steps
    // back by that much at the predecessor's pitch. A repeated point steps forward instead: at
    // pitch 100, by 0.8 of a turn.
    shift = n[j] != 0 ? 0.0f : -80.0f;
    pitch = before[j];
  }
  const float* relative = j == 0 ? d->previousEndPhases : (j == 1 ? p.mid.phases : p.end.phases);
  if (d->frameMode != 2) return;
  d->phaseAccumulator += shift * kTwoPi / pitch;
  // Each lost frame adds 160 samples of phase. The previous end point belongs to the frame before,
  // so it counts one loss fewer. The accumulator does not keep this part.
  const float lost = j == 0 ? 160.0f * float(d->lostCount > 0 ? d->lostCount - 1 : 0)
                            : 160.0f * float(d->lostCount);
  // Kept within a turn so that long streams do not lose precision.
  d->phaseAccumulator = WrapPhase(d->phaseAccumulator);
  const float delta = d->phaseAccumulator + lost * kTwoPi / pitch;
  for (int k = 0; k < kLq36PhasedHarmonics; ++k) out[k] = relative[k] + float(k + 1) * delta;
}

// Renders one half into 80 output samples (cross-faded with the overlap).
void RenderHalf(LQ36DecoderState* d, const HalfPoint& point, int mode, float weight,
                const float* transmitted, bool reset, float* out) {
  const float pitch = std::clamp(point.pitch, 8.0f, 160.0f);
  const float h = 512.0f / pitch;
  int m = int(std::floor(pitch / 2.0f));
  // A harmonic that rounds to 4000 Hz is dropped: pitch 100 gives h = 5.12 and m = 50, but 50 *
  // 5.12 = 256, so m becomes 49.
  if (std::lround(float(m) * h) >= 256) --m;
  m = std::clamp(m, 1, kMaxHarmonics);
  const int n = mode == 2 ? std::min(m, kLq36PhasedHarmonics) : 0;
  const float x = point.voicing * 256.0f;
  // Harmonics with transmitted phases must count as voiced, or the random phases below would
  // overwrite theirs.
  const float cutoff = mode == 2 ? std::max(x, (float(n) + 0.5f) * h) : x;
  const int voiced = std::clamp(int(cutoff * pitch / 512.0f), 0, m);
  const int a = x >= 256.0f ? 1 : std::max(100 / m, 1);
  const float c = h / float(a);

  float level[kMaxHarmonics], phase[kMaxHarmonics];
  d->envelope[64] = d->envelope[63];
  d->envelopePhase[64] = d->envelopePhase[63];
  // Levels are log2 amplitudes, so half the log2 of the bin spacing keeps the noise power per
  // hertz independent of how many bins share it.
  const float unvoiced_offset = UnvoicedOffset(pitch) + 0.5f * Log2Chord(c) - 5.0453186f;
  for (int i = 1; i <= m; ++i) {
    const float bin = WarpedBin(float(i) * h);
    const float prev = ReadBins(d->prevEnvelope, bin), cur = ReadBins(d->envelope, bin);
    const float prev_phase = ReadBins(d->prevEnvelopePhase, bin);
    const float cur_phase = ReadBins(d->envelopePhase, bin);
    level[i - 1] = prev + weight * (cur - prev) + (i > voiced ? unvoiced_offset : 0.0f);
    phase[i - 1] = prev_phase + weight * (cur_phase - prev_phase);
  }

  LQ36PhaseTrack& t = d->phaseTrack;
  // Uses the mean of the old and new spacing over 80 samples; with both at 5.12 that is 0.8 of a
  // turn.
  const float advance = (h + t.previousSpacing) * kTwoPi / 1024.0f * 80.0f;
  float residual[kLq36PhasedHarmonics] = {};
  if (mode == 2) {
    float psi[kLq36PhasedHarmonics];
    int p = 0;
    for (int k = 1; k <= n; ++k) {
      psi[k - 1] = transmitted[k - 1] - phase[k - 1];
      // 192 is 3000 Hz. Pitch is held at 8 or more, so h is at most 64 and p at least 3, which
      // gives both lags of the fit something to sum.
      if (float(k) * h <= 192.0f) p = k;
    }
    float e = 0.0f, f = 0.0f;
    LQ36FitPhases(psi, level, n, p, &e, &f, residual);
    // The anchors place the new fit where the track already was plus one normal advance, so the
    // track continues without a jump. They must be set before the two assignments below read them.
    if (reset) {
      t.phaseAnchor = t.fundamental + advance - e;
      t.offsetAnchor = t.offset - f;
    }
    t.offset = WrapPhase(f + t.offsetAnchor);
    t.fundamental = e + t.phaseAnchor;
  } else {
    t.fundamental += advance;
  }
  t.fundamental = WrapPhase(t.fundamental);
  t.previousSpacing = h;

  const int q = int(std::floor(pitch * 0.1875f));
  for (int i = 0; i < m; ++i) {
    // For transmitted harmonics the envelope phase and fitted line cancel, leaving the transmitted
    // phase plus what the anchors add.
    phase[i] += float(i + 1) * t.fundamental + t.offset + (i < n ? residual[i] : 0.0f);
    if (i >= n && i % 2 == 0) {
      phase[i] += 1.0f / kPi + (i < q ? 0.0f : float(i - q + 1) / (20.0f * kPi));
    }
  }

  const int bins = m * a;  // at most 100
  float amplitude[kMaxHarmonics] = {};
  int phase_index[kMaxHarmonics] = {};
  auto index_of = [](float ph) {
    const double v =
        std::round((double(ph) + std::numbers::pi / 2) * 256.0 / (2 * std::numbers::pi));
    return std::isfinite(v) ? int(int64_t(std::fmod(v, 256.0) + 256.0) & 255) : 0;
  };
  float sum = 0.0f;
  for (int i = 1; i <= m; ++i) {
    const float amp = Exp2Chord(std::min(level[i - 1], 60.0f));
    const int index = index_of(phase[i - 1]);
    // A voiced harmonic occupies bin i * a alone, while an unvoiced one fills the a bins ending
    // there. With a = 2, harmonic 3 takes bin 6 if voiced, bins 5 and 6 if not.
    const int from = i <= voiced ? i * a : (i - 1) * a + 1;
    for (int b = from; b <= i * a; ++b) {
      amplitude[b - 1] = amp;
      phase_index[b - 1] = index;
      sum += amp;
    }
  }
  for (int b = voiced * a + 1; b <= bins; ++b) {
    phase_index[b - 1] = index_of(float(ParkMiller(&d->seed)) * kTwoPi / 2147483648.0f);
  }
  if (sum > 32767.0f) {
    for (int b = 0; b < bins; ++b) amplitude[b] *= 32767.0f / sum;
  }

  float storage[kWavetableStorage];
  BuildWavetable(amplitude, phase_index, bins, storage);
  float signal[2 * kHalf];
  const float step = float(kWavetableSize) * c / 512.0f;
  ReadWavetable(storage, -80.0f * c / 512.0f, step, 2 * kHalf, signal);
  for (int i = 0; i < kHalf; ++i) {
    // The stored tail is unweighted; its fade-out happens here, one half later.
    const float fade = float(i) / float(kHalf);
    out[i] = d->overlap[i] * (1.0f - fade) + signal[i] * fade;
  }
  std::memcpy(d->overlap, signal + kHalf, sizeof(d->overlap));
}

void TrackHistory(LQ36DecoderState* d, LQ36FrameParams* p) {
  if (d->historyValid == 0) {
    *p = LQ36FrameParams{};
    p->gain = d->backgroundGain;
    p->mid.pitch = p->end.pitch = 125.0f;
    std::memcpy(p->angles, d->backgroundAngles, sizeof(p->angles));
  } else if (p->mid.voicing == 0.0f && p->end.voicing == 0.0f) {
    std::memcpy(d->backgroundAngles, p->angles, sizeof(p->angles));
    // The background gain drops at once to a quieter frame but rises by only 0.014355 (about 0.09
    // dB) per call, so loud unvoiced sounds barely lift it.
    d->backgroundGain = p->gain < d->backgroundGain ? p->gain : d->backgroundGain + 0.014355f;
  }
  d->historyWasValid = d->historyValid;
  d->historyValid = 1;
}

int16_t Saturate(float x) {
  if (!(x == x)) return 0;
  return int16_t(std::lround(std::clamp(x, -32768.0f, 32767.0f)));
}

}  // namespace

// Fields not assigned here, such as pendingCount, overlap and lostCount, are read by the first
// step, so they must already hold zero.
void LQ36_InitDecoder(LQ36DecoderState* d, uint8_t offered_layers) {
  const LQ36Books& books = GetLq36Books();
  d->offeredLayers = offered_layers;
  d->modeInUse = d->frameMode = offered_layers == 1 ? 1 : 2;
  d->historyValid = d->historyWasValid = 1;
  std::memcpy(d->backgroundAngles, books.backgroundAngles, sizeof(d->backgroundAngles));
  d->phaseTrack.previousSpacing = 5.0f;
  d->previousMidPitch = 100.0f;
  d->previousEndPitch = 100.0f;
  d->frameDone = 1;
  d->timeScale = d->effectiveScale = 1.0f;
  d->position = 80.0f;
  d->useCounts[0] = d->useCounts[1] = 1;
  d->seed = 1;
}

void LQ36Envelope(float gain, const float* angles, float* magnitude, float* phase) {
  constexpr int kOrder = 12, kCepstrum = 44;
  float k[kOrder], a[kOrder + 1], c[kCepstrum];
  // The angles' reflection coefficients are positive for a falling envelope, the kit's
  // recursion takes them with the other sign.
  for (int i = 0; i < kOrder; ++i) k[i] = -std::sin(angles[i]);
  StepUp(k, a, kOrder);
  LpcToCepstrum(gain, a, kOrder, c, kCepstrum);
  float x[128 + 2] = {};
  const float ln2 = float(std::numbers::ln2);
  x[0] = c[0];
  // One transform yields both results. The mirrored pair sums to 2 c[n], which gives the log2
  // magnitude in the real part, and differs by 2 ln2 c[n], which gives the phase in radians in the
  // imaginary part.
  for (int n = 1; n < kCepstrum; ++n) {
    x[n] = c[n] * (1.0f + ln2);
    x[128 - n] = c[n] * (1.0f - ln2);
  }
  RealFft(x, 7, kFftForward);
  float peak = -1e30f;
  for (int b = 0; b < 64; ++b) {
    magnitude[b] = x[2 * b];
    phase[b] = x[2 * b + 1];
    peak = std::max(peak, magnitude[b]);
  }
  // Formant emphasis against a first-order reference, limited so as not to ring.
  float product = 1.0f;
  // Starts at 1 because the first coefficient shapes the reference itself. If the others are all
  // zero, product is 1 and the reference equals the envelope at its five points.
  for (int i = 1; i < kOrder; ++i) product *= 1.0f - k[i] * k[i];
  const float base = gain - 0.5f * Log2Chord(product);
  float reference[5];
  for (int j = 0; j < 5; ++j) {
    const float w = float(j) * kPi / 4.0f;
    reference[j] = base - 0.5f * Log2Chord(1.0f + 2.0f * k[0] * std::cos(w) + k[0] * k[0]);
  }
  float shaped_peak = -1e30f;
  for (int b = 0; b < 64; ++b) {
    if (b > 0) {
      const int j = b / 16;
      const float ref = reference[j] + (reference[j + 1] - reference[j]) * float(b % 16) / 16.0f;
      // Half the distance from the reference is added: a bin 3 below it would get -1.5, limited to
      // -1 (about 6 dB), while boosts stop at a factor of 1.2.
      float correction = std::clamp((magnitude[b] - ref) * 0.5f, -1.0f, 0.2630344f);
      if (b < 16) correction *= float(b) / 16.0f;
      magnitude[b] += correction;
    }
    shaped_peak = std::max(shaped_peak, magnitude[b]);
  }
  for (int b = 0; b < 64; ++b) magnitude[b] += peak - shaped_peak;
  magnitude[64] = magnitude[63];
  phase[64] = phase[63];
}

float LQ36ReadEnvelope(const float* bins, float position) { return ReadBins(bins, position); }
float LQ36EnvelopeBin(float f) { return WarpedBin(f); }
float LQ36NoiseLevel(float pitch) { return UnvoicedOffset(pitch) - 5.0453186f; }

void LQ36FitPhases(const float* psi, const float* log2_amplitude, int n, int p, float* e, float* f,
                   float* r) {
  float w[kLq36PhasedHarmonics], zr[kLq36PhasedHarmonics], zi[kLq36PhasedHarmonics];
  for (int k = 0; k < n; ++k) {
    w[k] = Exp2Chord(log2_amplitude[k] / 4.0f);
    zr[k] = w[k] * TableCos(psi[k]);
    zi[k] = w[k] * TableSin(psi[k]);
  }
  // Lag-one and lag-two products of conj(z_k) z_(k+lag).
  auto lag = [&](int l) {
    float re = 0.0f, im = 0.0f;
    for (int k = 0; k + l < p; ++k) {
      re += zr[k] * zr[k + l] + zi[k] * zi[k + l];
      im += zr[k] * zi[k + l] - zi[k] * zr[k + l];
    }
    return re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re);
  };
  // Lag two measures twice the slope but only modulo a turn, so it is first moved next to 2 * t1.
  // With t1 = 2.0 and t2 = -2.283, one turn is added, giving 4.0 and a slope of 2.0.
  const float t1 = lag(1), t2 = lag(2);
  *e = (t1 + (t2 + kTwoPi * std::round((2.0f * t1 - t2) / kTwoPi)) / 2.0f) / 2.0f;
  float s = 0.0f, cs = 0.0f;
  for (int k = 0; k < p; ++k) {
    const float arg = psi[k] - float(k + 1) * *e;
    s += w[k] * TableSin(arg);
    cs += w[k] * TableCos(arg);
  }
  *f = s == 0.0f && cs == 0.0f ? 0.0f : std::atan2(s, cs);
  for (int k = 0; k < n; ++k) r[k] = psi[k] - (float(k + 1) * *e + *f);
}

uint16_t LQ36_DecodeStep(LQ36DecoderState* d, const LQ36LayerSizes& sizes,
                         SpeechStreamBuffer* buffer) {
  const LQ36Books& books = GetLq36Books();
  const bool new_frame = d->frameDone != 0;
  LQ36FrameParams params{};
  if (d->historyValid != 0) {
    uint16_t end = 0;
    if (new_frame) {
      // This check has to come before the state is touched, so that a caller can add data and call
      // again.
      if (const uint16_t s = LQ36FindFrameEnd(sizes, *buffer, 1, &end); s != kSpeechOk) return s;
      for (int i = 0; i < kLq36LayerBytes; ++i) {
        d->rawBits[i] = buffer->bytes[(buffer->readIndex + i) % buffer->capacity];
      }
    }
    // Later calls for a stretched frame dequantise the saved bytes again; the previous end values
    // are unchanged until the frame is done, so the result is the same.
    const LQ36BaseFields base = LQ36UnpackBase(d->rawBits);
    const LQ36Point previous_end{d->previousEndPitch, d->previousEndVoicing, {}};
    LQ36DequantiseBase(books, base, previous_end, &params);
    if (base.continuation != 0 && d->offeredLayers == 3) {
      if (new_frame) {
        for (int i = 0; i < kLq36LayerBytes; ++i) {
          d->rawBits[8 + i] = buffer->bytes[(buffer->readIndex + 8 + i) % buffer->capacity];
        }
      }
      LQ36DequantiseEnhancement(books, LQ36UnpackEnhancement(d->rawBits + 8), &params);
      d->frameMode = 2;
    } else {
      d->frameMode = 1;
    }
    // The rest of the frame (the enhancement layer a base decoder skips included).
    if (new_frame) buffer->readIndex = end;
  }
  TrackHistory(d, &params);

  if (new_frame) {
    // The scale is latched per frame, so a change made halfway through cannot alter the frame's
    // length.
    d->effectiveScale = d->timeScale;
    // Must be worked out before lostCount is updated: the reset is due on the first good frame
    // after a loss, while the old count is still non-zero.
    d->phaseReset = d->resyncRequest != 0 || (d->lostCount != 0 && d->lostFlag == 0);
    d->lostCount = d->lostFlag != 0 ? uint16_t(d->lostCount + 1) : 0;
    d->resyncRequest = 0;
    d->lostFlag = 0;
    d->frameDone = 0;
  }
  LQ36Envelope(params.gain, params.angles, d->envelope, d->envelopePhase);

  const float length = d->effectiveScale * float(kLq36FrameSamples);
  for (int half = 0; half < 2 && d->position <= length; ++half) {
    const float w = std::clamp(d->position / length, 0.0f, 1.0f);
    // At scale 1 the halves fall at w = 0.5 and 1, giving the mid and end points. The previous end
    // point is used only when w is below 0.25.
    const int j = w < 0.25f ? 0 : (w < 0.75f ? 1 : 2);
    const HalfPoint point =
        j == 0   ? HalfPoint{d->previousEndPitch, d->previousEndVoicing, d->previousEndPhases}
        : j == 1 ? HalfPoint{params.mid.pitch, params.mid.voicing, params.mid.phases}
                 : HalfPoint{params.end.pitch, params.end.voicing, params.end.phases};
    int mode = d->frameMode;
    // Once in mode 1, the fitted phases are taken up again only at a point with little voicing, at
    // most 0.125 (500 Hz).
    if (d->modeInUse == 1 && point.voicing > 0.125f) mode = 1;
    float transmitted[kLq36PhasedHarmonics] = {};
    TransmittedPhases(d, params, j, transmitted);
    const bool reset = j > 0 && d->phaseReset != 0;
    if (reset) d->phaseReset = 0;
    RenderHalf(d, point, mode, w, transmitted, reset, d->pending + d->pendingCount);
    d->pendingCount += kHalf;
    d->modeInUse = uint8_t(mode);
    d->position += float(kHalf);
  }
  if (d->position > length) {
    d->frameDone = 1;
    // The remainder carries over. At scale 1.25 the length is 200: halves at 80 and 160 leave 240,
    // so the next frame starts at 40.
    d->position -= length;
  }

  buffer->sampleCount = 0;
  d->outputMeanSquare = 0.0f;
  // A call that leaves only 80 samples pending reports none, and they go out with a later one.
  if (d->pendingCount >= kLq36FrameSamples) {
    double energy = 0.0;
    for (int i = 0; i < kLq36FrameSamples; ++i) {
      const int16_t v = Saturate(d->pending[i]);
      buffer->pcm[i] = v;
      energy += double(v) * v;
    }
    d->outputMeanSquare = float(energy / kLq36FrameSamples);
    d->pendingCount -= kLq36FrameSamples;
    std::memmove(d->pending, d->pending + kLq36FrameSamples, sizeof(float) * d->pendingCount);
    buffer->sampleCount = kLq36FrameSamples;
  }

  // Done only after rendering, since the halves interpolate from these previous values.
  if (d->frameDone != 0) {
    std::memcpy(d->prevEnvelope, d->envelope, sizeof(d->envelope));
    std::memcpy(d->prevEnvelopePhase, d->envelopePhase, sizeof(d->envelopePhase));
    d->previousMidPitch = params.mid.pitch;
    d->previousEndPitch = params.end.pitch;
    d->previousEndVoicing = params.end.voicing;
    std::memcpy(d->previousEndPhases, params.end.phases, sizeof(d->previousEndPhases));
    d->useCounts[0] = d->useCounts[2];
    d->useCounts[1] = d->useCounts[3];
    d->useCounts[2] = d->useCounts[3] = 0;
  }
  // An unfinished comfort frame clears the flag again, so that the next call continues it instead
  // of dequantising old bytes.
  if (d->frameDone == 0 && d->historyWasValid == 0) d->historyValid = 0;
  return kSpeechOk;
}

}  // namespace plenar
