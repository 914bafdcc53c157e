// Codebook sets of the music coder held in vectors, in the stored layouts of
// MusicCodebooks: seed tables made from a fixed random sequence, and the C++ table files
// that the library builds in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/codecs/music/music_codebooks.h"

namespace plenar::music {

struct OwnedCodebooks {
  int param_set = 0;
  std::vector<int16_t> spectrum[3][2];  // [block kind][A, B]
  std::vector<int16_t> bark[3];         // [block kind]
  std::vector<int16_t> peak;
  std::vector<float> lsp;

  // A view for the coder initialisations; valid while this set lives unchanged.
  MusicCodebooks View() const;
};

// Deterministic starting tables of a parameter set: Gaussian spectrum rows of RMS about
// 1448 (so that half the sum of two rows has an RMS near 1024), bark and peak rows around
// 0, LSP first-stage rows spread around evenly spaced frequencies, small split rows, and
// predictors 0.5 (flag 0) and 0.25 (flag 1).
OwnedCodebooks SeedCodebooks(int param_set, uint32_t seed);

// The table file of one rate class: the sets of its parameter sets in order, as C++
// arrays and the kCodebooksClass<class> array of MusicCodebooks. `header` lines are
// written as comments at the top.
std::string CodebookFileText(int rate_class, const std::vector<OwnedCodebooks>& sets,
                             const std::vector<std::string>& header);

}  // namespace plenar::music
