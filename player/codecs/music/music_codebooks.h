// The stored codebook data of the music coder, one set per parameter set: 16-bit spectrum,
// bark-envelope and peak-shape codebooks and the 32-bit float LSP tables, in the layouts
// and scalings that the coder states convert them from. The built-in sets are the
// project's own tables, trained from recordings (codebooks_class*.inc).
#pragma once

#include <cstdint>

namespace plenar::music {

struct MusicCodebooks {
  // Spectrum codebooks A and B per block kind (long, medium, short), 64 rows each, values
  // used as they are.
  const int16_t* spectrum[3][2];
  // Bark codebooks per block kind, scaled by 2^-11 when converted.
  const int16_t* bark[3];
  // Peak shape codebook: rows 0..63 form A, rows 64..127 B; scaled by 2^-11.
  const int16_t* peak;
  // LSP data: 2^stage1 first-stage rows, 2^split split rows, then the predictor rows for
  // history flag 0 and 1, each of lpc_order values.
  const float* lsp;
};

// The built-in set of a parameter set; null when the library has none.
const MusicCodebooks* BuiltInCodebooks(int param_set);

}  // namespace plenar::music
