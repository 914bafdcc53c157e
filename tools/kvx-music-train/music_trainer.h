// Trains every table of one rate class of the music coder: the six spectrum codebooks of
// each bit rate of the class, and the class's bark, peak-shape, LSP and predictor tables.
// Targets come from the library's own encoder (through its observer), so each table is
// trained in the domain its search uses. Each pass runs the encoder over all input with
// the current tables, then takes one partition and weighted-centroid step per table (for
// the two-codebook tables A with B fixed, then B with A fixed); empty rows are reseeded;
// predictors stay in [0, 0.9]. Deterministic: one thread, fixed seeds.
#pragma once

#include <cstdint>
#include <vector>

#include "testing/codecs/music/owned_codebooks.h"

namespace plenar::music {

// 16-bit PCM of one recording at the class's rate, interleaved when stereo.
struct TrainingInput {
  std::vector<int16_t> samples;
  int channels = 1;
};

// The parameter sets of a rate class in order; empty for an unknown class.
std::vector<int> ClassParamSets(int rate_class);

// The tables of the class after `passes` passes from the seed tables. Values the format
// fixes (the first values of some tables) are kept throughout.
std::vector<OwnedCodebooks> TrainClass(int rate_class, const std::vector<TrainingInput>& inputs,
                                       int passes);

// Writes the values the format fixes into a class's tables.
void PinFixedValues(int rate_class, std::vector<OwnedCodebooks>* sets);

}  // namespace plenar::music
