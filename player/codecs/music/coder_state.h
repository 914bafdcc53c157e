// What the music decoder and encoder states share: the derived layout, the converted
// codebooks, the LSP tables, the transform and window tables, the envelope histories that
// the decoder keeps and the encoder mirrors, and the scratch arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/codecs/music/frame_format.h"
#include "player/codecs/music/music_codebooks.h"
#include "player/codecs/music/music_config.h"
#include "player/codecs/music/scratch_arena.h"

namespace plenar::music {

inline constexpr size_t kDecoderArenaBytes = 138500;
inline constexpr size_t kEncoderArenaBytes = 92000;
inline constexpr int kLspRows = 80;
inline constexpr int kFrameOutputFloats = 5112;

struct CoderCommon {
  MusicLayout* layout = nullptr;
  // Converted codebooks: spectrum [block kind][A, B] as stored, bark [block kind] and the
  // peak shapes scaled by 2^-11.
  float* spectrum_books[3][2] = {};
  float* bark_books[3] = {};
  float* peak_book = nullptr;
  // First-stage rows, then split rows, each in a row of 20; two predictor rows.
  float lsp_rows[kLspRows][kMaxLpcOrder] = {};
  int lsp_split_row0 = 0;
  float predictor[2][kMaxLpcOrder] = {};
  // cos(pi (i + 1) / (4N)) for i = 0 .. 2N - 2.
  float* cos_table = nullptr;
  // Rising slopes: [long] N values, [medium] Lm values, [short] Ls values of which the
  // first Ls/2 form the short slope.
  float* slope[3] = {};
  // Per block kind L: e^(i pi (k + 1/4) / L) and e^(i pi k / L) for k < L/2, interleaved.
  float* rotation[3] = {};
  // Concealment windows: Hann of hann_length, and the medium and short start windows.
  float* hann = nullptr;
  int hann_length = 0;
  float* medium_start = nullptr;
  float* short_start = nullptr;

  // Histories: LSP residual (21 per channel), previous LSPs (21 per channel), depth (-1
  // until the first frame), bark band values per block kind (0.1 at the start).
  float* lsp_residual = nullptr;
  float lsp_previous[2 * 21] = {};
  int lsp_depth = -1;
  float* bark_history[3] = {};
  // Frames concealed just before the current one (0 normally).
  int concealed = 0;

  ScratchArena arena;
};

// Builds the shared members for a configuration with the given codebooks (the
// configuration's built-in set when null). False on an unknown id, a missing set or a
// failed allocation; CommonDestroy frees what was made either way.
bool CommonInit(CoderCommon* common, uint32_t id, const MusicCodebooks* books, size_t arena_bytes);
void CommonDestroy(CoderCommon* common);

// Zero-filled heap array, or null when the allocation fails.
float* AllocFloats(size_t count);
void FreeFloats(float*& p);

}  // namespace plenar::music
