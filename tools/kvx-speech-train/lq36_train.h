// Trains the LQ36 code books that the format leaves open on the library's own encoder
// analysis of speech, in the order the quantiser searches: each pair's first-stage book by
// k-means (pair 0 apart for frames whose end voicing is above 0.8), each cell's complex
// factor, the default and alternative second-stage books on the turned residuals, the
// books of pairs 4 and 5, the prediction matrices of pairs 2-5 by least squares on the
// already quantised elements, and the phase book. The given rows stay first.
// Deterministic: one thread, fixed start (the seed books), fixed order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "player/codecs/speech/lq36_books.h"

namespace plenar::tools {

// Frames of 8 kHz speech as the trainer sees them.
struct Lq36TrainingSet {
  std::vector<float> angles;       // 12 per frame
  std::vector<uint8_t> voiced;     // per frame: the end voicing's level is above 0.8
  std::vector<LQ36Vector> phases;  // (|u|, phi) of harmonics whose |u| >= 0.217237
};

// Adds the frames of one recording (8000 Hz mono samples).
void AddTrainingSpeech(std::span<const int16_t> pcm, Lq36TrainingSet* set);
// Trains `passes` passes, starting from the seed books.
LQ36Books TrainLq36Books(const Lq36TrainingSet& set, int passes);
// The trained values as the C++ table lq36_books.inc holds, behind `header`.
std::string FormatLq36Books(const LQ36Books& books, const std::string& header);

}  // namespace plenar::tools
