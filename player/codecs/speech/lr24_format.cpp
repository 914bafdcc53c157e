/*
 * Turns pitch, voicing, energy and ten LSFs into table indices, moves those indices to and from a
 * 54-bit frame, and turns them back into values. Encoding runs LR24_Quantise, then LR24_PackFrame;
 * decoding runs LR24_UnpackFrame, then LR24_Dequantise. LR24QuantRecord carries the indices
 * between the two steps of each direction, while LR24Params holds the speech values. Both
 * directions read the same constant tables, so changing a level, a table size or a bit width
 * alters the meaning of every encoded frame.
 */
#include "player/codecs/speech/lr24_format.h"

#include <cmath>

#include "player/codecs/dsp/lpc.h"
#include "player/codecs/dsp/vector_ops.h"
#include "player/codecs/speech/speech_buffer.h"

namespace plenar {
namespace {

constexpr float kPitchStep = 0.42745098f;  // 109 / 255 as the encoder rounds it
// Decoding multiplies in double precision, so index 255 lands 109 below the maximum before the
// result is rounded to float.
constexpr double kPitchStepExact = 0.42745098039215684;

// The levels are evenly spaced from 0, so entry 1 doubles as the step size in LR24_VoicingIndex.
constexpr float kVoicingLevels[16] = {
    0.0f / 15, 1.0f / 15, 2.0f / 15,  3.0f / 15,  4.0f / 15,  5.0f / 15,  6.0f / 15,  7.0f / 15,
    8.0f / 15, 9.0f / 15, 10.0f / 15, 11.0f / 15, 12.0f / 15, 13.0f / 15, 14.0f / 15, 15.0f / 15};

// Base-10 logarithms of the frame amplitude.
constexpr float kEnergyLevels[64] = {
    -0.3538f, -0.0189f, 0.1801f, 0.2641f, 0.3151f, 0.3626f, 0.4085f, 0.4565f, 0.5089f, 0.5563f,
    0.5962f,  0.6330f,  0.6695f, 0.7054f, 0.7432f, 0.7822f, 0.8239f, 0.8614f, 0.8955f, 0.9278f,
    0.9606f,  0.9927f,  1.0245f, 1.0578f, 1.0931f, 1.1311f, 1.1685f, 1.2049f, 1.2432f, 1.2805f,
    1.3166f,  1.3552f,  1.3935f, 1.4299f, 1.4665f, 1.5026f, 1.5391f, 1.5742f, 1.6091f, 1.6453f,
    1.6819f,  1.7184f,  1.7539f, 1.7894f, 1.8253f, 1.8636f, 1.9015f, 1.9390f, 1.9785f, 2.0192f,
    2.0594f,  2.1015f,  2.1440f, 2.1887f, 2.2339f, 2.2824f, 2.3342f, 2.3919f, 2.4543f, 2.5249f,
    2.6135f,  2.7146f,  2.8444f, 3.0357f};

// Hz: table 1 holds the first LSF, the others the step from the previous LSF.
constexpr float kLsf1[8] = {80.81f, 140.47f, 190.94f, 240.89f, 297.92f, 364.16f, 444.56f, 566.94f};
constexpr float kLsf2[16] = {42.43f,  76.45f,  105.01f, 131.09f, 156.55f, 183.18f,
                             213.00f, 245.07f, 280.23f, 318.77f, 359.79f, 403.72f,
                             452.89f, 511.13f, 584.20f, 704.94f};
constexpr float kLsf3[16] = {80.34f,  125.26f, 163.81f, 201.10f, 239.38f, 279.07f,
                             320.79f, 365.92f, 413.21f, 459.37f, 505.48f, 553.29f,
                             608.34f, 680.34f, 788.00f, 977.82f};
constexpr float kLsf4[16] = {103.33f, 161.59f, 210.85f, 256.59f, 299.28f, 340.31f,
                             379.58f, 419.81f, 463.41f, 511.86f, 566.43f, 628.29f,
                             701.40f, 790.53f, 891.52f, 1035.94f};
constexpr float kLsf5[16] = {95.79f,  150.03f, 205.82f,  260.64f, 312.91f, 361.19f,
                             407.30f, 454.96f, 504.74f,  561.24f, 628.56f, 705.49f,
                             791.71f, 890.49f, 1009.00f, 1176.97f};
constexpr float kLsf6[16] = {92.86f,  140.93f, 187.39f, 233.97f, 279.68f, 323.28f,
                             365.17f, 408.67f, 456.07f, 510.33f, 574.56f, 648.26f,
                             737.89f, 842.92f, 984.46f, 1195.97f};
constexpr float kLsf7[8] = {164.67f, 272.71f, 361.44f, 443.85f,
                            537.17f, 660.36f, 819.94f, 1060.96f};
constexpr float kLsf8[8] = {122.97f, 207.99f, 287.15f, 358.93f, 434.99f, 532.71f, 674.92f, 912.53f};
constexpr float kLsf9[8] = {172.44f, 281.88f, 369.77f, 453.91f,
                            554.37f, 684.28f, 855.31f, 1147.07f};
constexpr float kLsf10[8] = {108.67f, 180.22f, 246.13f, 308.18f,
                             376.58f, 461.68f, 581.68f, 755.26f};

// Indexed by LSF number, in the order the indices are sent.
constexpr const float* kLsfTables[kLr24Order] = {kLsf1, kLsf2, kLsf3, kLsf4, kLsf5,
                                                 kLsf6, kLsf7, kLsf8, kLsf9, kLsf10};
// Each limit is both the table's length minus one and the largest value its width in kLsfBits can
// hold, so all three have to change together.
constexpr int32_t kLsfMaxIndex[kLr24Order] = {7, 15, 15, 15, 15, 15, 7, 7, 7, 7};
constexpr int kLsfBits[kLr24Order] = {3, 4, 4, 4, 4, 4, 3, 3, 3, 3};

}  // namespace

// The record only points at the constant tables and does not own them. The result is false as soon
// as one probe or constant cannot be added.
bool LR24_InitQuantRecord(LR24QuantRecord* q, SpeechCodecRegistry* registry) {
  q->voicingTable = kVoicingLevels;
  q->voicingLevels = 16;
  q->pitchLevels = 256;
  q->energyTable = kEnergyLevels;
  q->energyLevels = 64;
  for (int k = 0; k < kLr24Order; ++k) q->lsfTables[k] = kLsfTables[k];
  q->lsfMaxIndex = kLsfMaxIndex;
  q->registry = registry;
  SpeechRegistryLists* lists = registry->lists;
  q->postQuanProbe = AddProbe(lists, "post quan");
  q->postUnquanProbe = AddProbe(lists, "post unquan");
  return q->postQuanProbe != nullptr && q->postUnquanProbe != nullptr &&
         AddConstant(lists, 125, "max pitch") != nullptr &&
         AddConstant(lists, 16, "min pitch") != nullptr;
}

// The lists are given the addresses of the fields, so p has to stay in place while they are in
// use. The entry called "lpc" exposes lpcAux, not the lpc array that LR24_Quantise rewrites.
bool LR24_RegisterParams(LR24Params* p, SpeechCodecRegistry* registry) {
  SpeechRegistryLists* lists = registry->lists;
  return AddArray(lists, p->amplitudes, kSpeechFloat, kLr24MaxHarmonics, "amplitudes") &&
         AddConstant(lists, kLr24Order, "lpc order") &&
         AddArray(lists, p->lpcAux, kSpeechFloat, kLr24Order, "lpc") &&
         AddScalar(lists, &p->voicing, kSpeechFloat, "pv") &&
         AddScalar(lists, &p->pitch, kSpeechFloat, "pitch") &&
         AddScalar(lists, &p->energy, kSpeechFloat, "resEnergy");
}

// Index 0 is the longest pitch and the index grows as the pitch shortens. A pitch too short for
// the grid is coded at twice its length: 10 gives 269, so 20 is tried and gives 246.
int LR24_PitchIndex(float pitch) {
  const auto index_of = [](float p) {
    return int(std::floor((p - kLr24MaxPitch) / -kPitchStep + 0.5f));
  };
  int index = index_of(pitch);
  if (index >= 256) {
    index = index_of(2.0f * pitch);
    if (index >= 256) index = 255;
  }
  // A pitch above the maximum gives a negative index and is held at 0.
  return index < 0 ? 0 : index;
}

float LR24_PitchOfIndex(int index) {
  const float p = float(kLr24MaxPitch - double(index) * kPitchStepExact);
  return std::fmin(std::fmax(p, kLr24MinPitch), kLr24MaxPitch);
}

int LR24_VoicingIndex(float voicing) {
  int index = NearestLevel(voicing, kVoicingLevels, 16);
  // Rounds up from a quarter of a step instead of half. For 0.49 the nearest level is 7/15
  // (0.467), but 0.49 passes 0.467 + 0.017, so index 8 is sent. The test on 15 keeps the index
  // inside the table.
  if (index < 15 && voicing >= kVoicingLevels[index] + kVoicingLevels[1] * 0.25f) ++index;
  return index;
}

int LR24_EnergyIndex(float energy) {
  // Zero would make the logarithm minus infinity; the tiny substitute falls far below the lowest
  // level and gives index 0.
  if (energy == 0.0f) energy = 1e-7f;
  const float t = std::log10(std::sqrt(energy * 0.390625f) * 0.6671909f);
  return NearestLevel(t, kEnergyLevels, 64);
}

// Inverts the scaling of LR24_EnergyIndex: 2.56 is 1 / 0.390625 and 1.4988 is about 1 / 0.6671909.
// An energy of 1000 has logarithm 1.120, takes index 25 (1.1311) and comes back as about 1052.
float LR24_EnergyOfIndex(int index) {
  const float x = std::pow(10.0f, LevelAt(kEnergyLevels, 64, index));
  const float a = x * 1.4988f;
  return a * a * 2.56f;
}

void LR24_QuantiseLsf(const float* lsf, int16_t* index, float* quantised) {
  float row[kLr24Order + 2];
  // The 0 and 3999 Hz ends give the first LSF a predecessor and the last one an upper neighbour,
  // so the loop needs no special cases.
  row[0] = 0.0f;
  for (int k = 0; k < kLr24Order; ++k) row[k + 1] = lsf[k];
  row[kLr24Order + 1] = 3999.0f;
  for (int k = 0; k < kLr24Order; ++k) {
    const float* levels = kLsfTables[k];
    // The step is measured from the previous LSF as already quantised, so errors do not add up.
    // With LSFs 250 and 420, the first becomes 240.89, the second step is 179.11, and level 183.18
    // puts it at 424.07.
    const float target = row[k + 1] - row[k];
    int best = 0;
    float best_error = (target - levels[0]) * (target - levels[0]);
    for (int i = 1; i <= kLsfMaxIndex[k]; ++i) {
      const float error = (target - levels[i]) * (target - levels[i]);
      if (error > best_error) break;  // the levels ascend: it only grows from here
      // A level is taken only if it stays below the next LSF, which is still unquantised here.
      // Level 0 is the fallback and is not tested.
      if (row[k] + levels[i] < row[k + 2]) {
        best = i;
        best_error = error;
      }
    }
    index[k] = int16_t(best);
    row[k + 1] = row[k] + levels[best];
  }
  for (int k = 0; k < kLr24Order; ++k) quantised[k] = row[k + 1];
}

void LR24_DequantiseLsf(const int16_t* index, float* lsf) {
  for (int k = 0; k < kLr24Order; ++k) {
    // An index outside the table is read as 0, which keeps the lookup in bounds.
    const int i = index[k] < 0 || index[k] > kLsfMaxIndex[k] ? 0 : index[k];
    lsf[k] = (k == 0 ? 0.0f : lsf[k - 1]) + kLsfTables[k][i];
  }
  // Steps can add up past the band, so the top LSF is held at 3900 Hz and those below are pushed
  // down to keep 40 Hz between neighbours. From 3880 and 4060.22 the last two become 3860 and
  // 3900.
  if (lsf[kLr24Order - 1] > 3900.0f) {
    lsf[kLr24Order - 1] = 3900.0f;
    for (int k = kLr24Order - 2; k >= 0; --k) {
      // Stopping at the first wide enough gap is sufficient, because the smallest step in the
      // tables is 42.43 Hz and the pairs further down are untouched.
      if (lsf[k + 1] - 40.0f >= lsf[k]) break;
      lsf[k] = lsf[k + 1] - 40.0f;
    }
  }
}

// Overwrites p's LPC, LSFs and voicing with their quantised values, so a caller that still needs
// the analysed LPC must copy it first. Pitch and energy in p stay as analysed; the quantised pitch
// goes to q->quantPitch.
void LR24_Quantise(LR24QuantRecord* q, LR24Params* p) {
  float lsf[kLr24Order];
  LpcToLsf(p->lpc, kLr24Order, 8000.0f, lsf);
  LR24_QuantiseLsf(lsf, q->lsfIndex, p->lsf);
  LsfToLpc(p->lsf, kLr24Order, 1.0f / 8000.0f, p->lpc);
  q->pitchIndex = uint8_t(LR24_PitchIndex(p->pitch));
  q->quantPitch = LR24_PitchOfIndex(q->pitchIndex);
  q->voicingIndex = uint8_t(LR24_VoicingIndex(p->voicing));
  p->voicing = kVoicingLevels[q->voicingIndex];
  q->energyIndex = uint8_t(LR24_EnergyIndex(p->energy));
  FireProbe(q->postQuanProbe);
}

// The field order and widths must match LR24_UnpackFrame: 4 + 8 + 6 + 35 + 1 = 54 bits.
void LR24_PackFrame(const LR24QuantRecord* q, SpeechStreamBuffer* buffer) {
  WriteBits(buffer, q->voicingIndex, 4);
  WriteBits(buffer, q->pitchIndex, 8);
  WriteBits(buffer, q->energyIndex, 6);
  for (int k = 0; k < kLr24Order; ++k) WriteBits(buffer, uint32_t(q->lsfIndex[k]), kLsfBits[k]);
  WriteBits(buffer, 0, 1);
}

void LR24_UnpackFrame(LR24QuantRecord* q, SpeechStreamBuffer* buffer) {
  q->voicingIndex = uint8_t(ReadBits(buffer, 4));
  q->pitchIndex = uint8_t(ReadBits(buffer, 8));
  q->energyIndex = uint8_t(ReadBits(buffer, 6));
  for (int k = 0; k < kLr24Order; ++k) q->lsfIndex[k] = int16_t(ReadBits(buffer, kLsfBits[k]));
  // The last bit carries no data but has to be consumed, or the next frame would start one bit
  // early.
  ReadBits(buffer, 1);
}

void LR24_Dequantise(LR24QuantRecord* q, LR24Params* p) {
  p->pitch = LR24_PitchOfIndex(q->pitchIndex);
  p->voicing = LevelAt(kVoicingLevels, 16, q->voicingIndex);
  p->energy = LR24_EnergyOfIndex(q->energyIndex);
  // Counts the harmonics that fit just below half the sampling rate: a pitch of 64 gives 31.875,
  // so 31.
  const int n = int(std::floor(p->pitch * 0.5f * 0.99609375f));
  // A sinusoid of amplitude a has power a * a / 2, so n equal ones together carry p->energy.
  const float amplitude = std::sqrt(2.0f * p->energy / float(n));
  for (int i = 0; i < kLr24MaxHarmonics; ++i) p->amplitudes[i] = i < n ? amplitude : 0.0f;
  LR24_DequantiseLsf(q->lsfIndex, p->lsf);
  FireProbe(q->postUnquanProbe);
}

}  // namespace plenar
