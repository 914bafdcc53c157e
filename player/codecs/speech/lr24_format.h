// LR24 frame parameters, their quantisers and the 54-bit frame.
//
// A frame, least significant bit first, fields in this order:
//   voicing index 4 | pitch index 8 | energy index 6 | LSF 1: 3 | LSFs 2-6: 4 each |
//   LSFs 7-10: 3 each | spare 1 (written 0, ignored)
// Frames follow each other without alignment, so 4 frames take 27 bytes.
#pragma once

#include <cstdint>

#include "player/codecs/speech/speech_codec.h"
#include "player/codecs/speech/speech_registry.h"

namespace plenar {

inline constexpr int kLr24Order = 10;
inline constexpr int kLr24MaxHarmonics = 90;
inline constexpr float kLr24MaxPitch = 125.0f;
inline constexpr float kLr24MinPitch = 16.0f;

// One frame's parameters, filled by analysis and read by synthesis.
struct LR24Params {
  float voicing;          // 0..1 ("pv")
  float pitch;            // period in samples
  float energy;           // ("resEnergy")
  float lsf[kLr24Order];  // Hz, ascending
  float amplitudes[kLr24MaxHarmonics];
  float lpc[kLr24Order + 1];  // 1, a1..a10
  float lpcAux[kLr24Order];   // -a1..-a10 ("lpc"; written by the encoder)
};

struct LR24QuantRecord {
  const float* voicingTable;
  uint16_t voicingLevels;
  uint8_t voicingIndex;
  uint16_t pitchLevels;
  uint8_t pitchIndex;
  float quantPitch;
  const float* energyTable;
  uint16_t energyLevels;
  uint8_t energyIndex;
  const float* lsfTables[kLr24Order];
  int16_t lsfIndex[kLr24Order];
  const int32_t* lsfMaxIndex;
  SpeechCodecRegistry* registry;
  SpeechListNode* postQuanProbe;
  SpeechListNode* postUnquanProbe;
};

// Sets the tables and registers "post quan", "post unquan" and the pitch limits; false
// when the registry runs out of memory.
bool LR24_InitQuantRecord(LR24QuantRecord* q, SpeechCodecRegistry* registry);
// Registers the parameter record's values ("amplitudes", "lpc order", "lpc", "pv",
// "pitch", "resEnergy"); false when out of memory.
bool LR24_RegisterParams(LR24Params* p, SpeechCodecRegistry* registry);

// Encoder, once per frame after analysis: LSFs from `lpc`, all parameters quantised, the
// quantised LSFs and their LPC written back, voicing replaced by its level, the
// quantised pitch kept; fires "post quan".
void LR24_Quantise(LR24QuantRecord* q, LR24Params* p);
// Appends / reads the 54 bits at the buffer's write / read position.
void LR24_PackFrame(const LR24QuantRecord* q, SpeechStreamBuffer* buffer);
void LR24_UnpackFrame(LR24QuantRecord* q, SpeechStreamBuffer* buffer);
// Decoder: pitch, voicing, energy, flat amplitudes and LSFs from the indices; fires
// "post unquan".
void LR24_Dequantise(LR24QuantRecord* q, LR24Params* p);

// The quantisers one by one.
int LR24_PitchIndex(float pitch);
float LR24_PitchOfIndex(int index);
int LR24_VoicingIndex(float voicing);
int LR24_EnergyIndex(float energy);
float LR24_EnergyOfIndex(int index);
// Closed-loop differential quantisation of ten ascending LSFs; writes the indices and
// the reconstructed LSFs.
void LR24_QuantiseLsf(const float* lsf, int16_t* index, float* quantised);
void LR24_DequantiseLsf(const int16_t* index, float* lsf);

}  // namespace plenar
