// The LQ36 encoder's pitch: a harmonic comb over the whitened peaks of the pre-analysis
// spectrum scores 89 candidate pitches; a short list of sub-multiples, the tracked
// candidate near the last pitch and a final score of how well each kept candidate's
// harmonics explain the spectrum pick one. A sieve over the main analysis' peaks then
// refines that pitch and measures how harmonic the frame is, which becomes its voicing.
#pragma once

namespace plenar {

inline constexpr int kLq36PitchCandidates = 89;
inline constexpr int kLq36LobeEntries = 223;  // the window's main lobe at 1/32 bin, +-111

// The candidate pitches in samples, ascending.
extern const float kLq36PitchGrid[kLq36PitchCandidates];

// What the spectral search keeps between frames.
struct LQ36PitchSearch {
  float previousPitch;  // Pp
  float previousScore;  // Sp
  float lobe[kLq36LobeEntries];
};

// Initial values, and the main lobe of the pre-analysis window (`length` points, centred).
void LQ36_InitPitchSearch(LQ36PitchSearch* s, const float* window, int length);

// The pitch of a pre-analysis spectrum: 512-point, centred on the analysis point, bins
// 0..256 as interleaved (re, im). Updates the previous pitch and score.
float LQ36SpectralPitch(LQ36PitchSearch* s, const float* spectrum);

// Compressed amplitudes: x^(1/8) and x^(1/4) for x in (0, 1], by polynomials over one
// decade with decade scaling; x is raised to at least 1e-6.
float LQ36Root8(float x);
float LQ36Root4(float x);

// The sieve over the main analysis' peaks (positions in bins of 1/512 of 8000 Hz, values
// as powers) and its power spectrum (257 bins) around `pitch`: gives the harmonic match,
// 0.5 for none to 1 for a perfect one (0 when no peak lies low enough), and writes the
// refined pitch (`pitch` itself when nothing matches).
float LQ36SieveMatch(const float* peak_at, const float* peak_value, int peaks, const float* power,
                     float pitch, float* refined);

// The spectral voicing of a harmonic match c after a frame whose voicing was `previous`.
float LQ36SpectralVoicing(float match, float previous);

}  // namespace plenar
