/*
 * Builds and frees the tables that the music decoder and encoder share. CommonInit looks up the
 * configuration, derives its layout, and from that sizes and fills the codebooks, LSP rows,
 * transform and window tables and starting histories. It stops at the first failure and leaves the
 * partly built state as it is, so CommonDestroy must be called after a failure as well as after
 * success.
 */
#include "player/codecs/music/coder_state.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "player/codecs/dsp/fft.h"

namespace plenar::music {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The lengths are all odd, which gives the window a single middle sample; a class not listed gets
// the longest one.
int HannLength(int rate_class) {
  switch (rate_class) {
    case 8:
      return 261;
    case 11:
      return 361;
    case 16:
      return 523;
    case 22:
      return 721;
    default:
      return 1435;
  }
}

// The pointer is stored in the state before the null check and the copy, so CommonDestroy finds it
// whatever happens next.
bool ConvertBook(const int16_t* stored, int count, float scale, float** out) {
  *out = AllocFloats(count);
  if (*out == nullptr) return false;
  for (int i = 0; i < count; ++i) (*out)[i] = static_cast<float>(stored[i]) * scale;
  return true;
}

}  // namespace

float* AllocFloats(size_t count) { return new (std::nothrow) float[count](); }

// Clearing the pointer makes a second call harmless, since delete[] on null does nothing.
void FreeFloats(float*& p) {
  delete[] p;
  p = nullptr;
}

// Expects a freshly constructed state: pointers are overwritten without freeing what they held,
// and those not reached must still be null for CommonDestroy.
bool CommonInit(CoderCommon* s, uint32_t id, const MusicCodebooks* books, size_t arena_bytes) {
  const MusicConfiguration* config = FindConfiguration(id);
  if (config == nullptr) return false;
  if (books == nullptr) books = BuiltInCodebooks(config->param_set);
  if (books == nullptr) return false;
  if (!ArenaCreate(&s->arena, arena_bytes)) return false;
  s->layout = new (std::nothrow) MusicLayout;
  if (s->layout == nullptr) return false;
  if (!DeriveLayout(id, s->layout)) return false;
  const MusicLayout& m = *s->layout;
  const MusicCoderParams& p = *m.params;

  // Maps a block kind to its entry in codebook_sizes; books A and B of a kind share one size.
  static constexpr int kSpectrumSize[3] = {kSizeSpectrumLong, kSizeSpectrumMedium,
                                           kSizeSpectrumShort};
  static constexpr int kBarkSize[3] = {kSizeBarkLong, kSizeBarkMedium, kSizeBarkShort};
  constexpr float kScale11 = 1.0f / 2048.0f;
  for (int kind = 0; kind < 3; ++kind) {
    for (int ab = 0; ab < 2; ++ab) {
      if (!ConvertBook(books->spectrum[kind][ab], p.codebook_sizes[kSpectrumSize[kind]], 1.0f,
                       &s->spectrum_books[kind][ab])) {
        return false;
      }
    }
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (!ConvertBook(books->bark[kind], p.codebook_sizes[kBarkSize[kind]], kScale11,
                     &s->bark_books[kind])) {
      return false;
    }
  }
  if (!ConvertBook(books->peak, p.codebook_sizes[kSizePeak], kScale11, &s->peak_book)) {
    return false;
  }

  // LSP tables: first-stage rows, split rows, predictors.
  const int order = p.lpc_order;
  const int stage1_rows = 1 << p.lsp_stage1_bits;
  // The rows are read one after another from a single float array, so their order here must match
  // the stored order. Both row counts together must fit kLspRows: 6 and 4 bits, for example, give
  // 64 + 16 = 80.
  const int split_rows = 1 << p.lsp_split_bits;
  const float* lsp = books->lsp;
  for (int r = 0; r < stage1_rows + split_rows; ++r) {
    for (int i = 0; i < order; ++i) s->lsp_rows[r][i] = *lsp++;
  }
  s->lsp_split_row0 = stage1_rows;
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < order; ++i) s->predictor[r][i] = *lsp++;
  }
  s->lsp_depth = -1;
  s->lsp_residual = AllocFloats(2 * 21);
  if (s->lsp_residual == nullptr) return false;

  const int n = m.frame_length;
  // The angles run from just above 0 to just below pi/2, with pi/4 at index N - 1.
  s->cos_table = AllocFloats(2 * n - 1);
  if (s->cos_table == nullptr) return false;
  for (int i = 0; i < 2 * n - 1; ++i) {
    s->cos_table[i] = static_cast<float>(std::cos(kPi * (i + 1) / (4.0 * n)));
  }
  for (int kind = 0; kind < 3; ++kind) {
    // The short slope spans Ls/2 samples; its table keeps Ls entries.
    const int length = m.block_length[kind];
    const double span = kind == kShortBlock ? length / 2.0 : length;
    s->slope[kind] = AllocFloats(length);
    if (s->slope[kind] == nullptr) return false;
    for (int i = 0; i < length; ++i) {
      // For short blocks the sine peaks halfway and falls again. With Ls = 8 the span is 4,
      // entries 3 and 4 are both about 0.98, and only entries 0 to 3 rise.
      s->slope[kind][i] = static_cast<float>(std::sin((i + 0.5) * kPi / (2.0 * span)));
    }
    s->rotation[kind] = AllocFloats(2 * length);
    if (s->rotation[kind] == nullptr) return false;
    float* pre = s->rotation[kind];
    // One allocation holds both tables: L/2 cosine and sine pairs take L floats, and the second
    // table starts right after them.
    float* post = pre + length;
    for (int k = 0; k < length / 2; ++k) {
      const double a = kPi * (k + 0.25) / length;
      const double b = kPi * k / length;
      pre[2 * k] = static_cast<float>(std::cos(a));
      pre[2 * k + 1] = static_cast<float>(std::sin(a));
      post[2 * k] = static_cast<float>(std::cos(b));
      post[2 * k + 1] = static_cast<float>(std::sin(b));
    }
  }

  static constexpr int kHistory[3] = {128, 40, 20};
  for (int kind = 0; kind < 3; ++kind) {
    s->bark_history[kind] = AllocFloats(kHistory[kind]);
    if (s->bark_history[kind] == nullptr) return false;
    // AllocFloats returns zeros, so the non-zero starting value has to be written here.
    for (int i = 0; i < kHistory[kind]; ++i) s->bark_history[kind][i] = 0.1f;
  }

  s->hann_length = HannLength(m.rate_class);
  s->hann = AllocFloats(s->hann_length);
  if (s->hann == nullptr) return false;
  // Dividing by length + 1 keeps both ends above zero. For length 261 the peak of 1.0 is at j =
  // 131.
  for (int j = 1; j <= s->hann_length; ++j) {
    s->hann[j - 1] =
        static_cast<float>((1.0 - std::cos(2.0 * kPi * j / (s->hann_length + 1))) / 2.0);
  }
  const int lm = m.block_length[kMediumBlock];
  const int ls = m.block_length[kShortBlock];
  s->medium_start = AllocFloats(n);
  s->short_start = AllocFloats(n);
  if (s->medium_start == nullptr || s->short_start == nullptr) return false;
  // Both windows are zeros, then a slope centred on N/2, then ones. With N = 16, Lm = 8 and Ls =
  // 4, the medium slope covers 4 to 11 and the short one 7 to 8.
  for (int i = 0; i < n; ++i) {
    const int mi = i - (n - lm) / 2;
    s->medium_start[i] = mi < 0 ? 0.0f : mi < lm ? s->slope[kMediumBlock][mi] : 1.0f;
    const int si = i - (n / 2 - ls / 4);
    s->short_start[i] = si < 0 ? 0.0f : si < ls / 2 ? s->slope[kShortBlock][si] : 1.0f;
  }
  // The FFT tables of every size the coders use are built now, so that coding a frame never
  // allocates: the transforms of each block length (L/2 points), the concealment's and the
  // encoder's real transforms of N and 2N points, and the kernel's own size.
  for (int kind = 0; kind < 3; ++kind) {
    if (GetFftTables(m.log2_length[kind] - 1) == nullptr) return false;
  }
  if (GetFftTables(m.log2_length[kLongBlock]) == nullptr) return false;
  // The argument is a base-2 logarithm, so adding 1 doubles the size; it is capped at 10. The
  // tables are shared, so no pointer is kept and CommonDestroy does not free them.
  if (GetFftTables(std::min(10, m.log2_length[kLongBlock] + 1)) == nullptr) return false;
  return true;
}

// Works on a partly built state because pointers that were never set are null. Histories held
// inside the struct and the plain numbers are not reset.
void CommonDestroy(CoderCommon* s) {
  for (int kind = 0; kind < 3; ++kind) {
    FreeFloats(s->spectrum_books[kind][0]);
    FreeFloats(s->spectrum_books[kind][1]);
    FreeFloats(s->bark_books[kind]);
    FreeFloats(s->slope[kind]);
    FreeFloats(s->rotation[kind]);
    FreeFloats(s->bark_history[kind]);
  }
  FreeFloats(s->peak_book);
  FreeFloats(s->lsp_residual);
  FreeFloats(s->cos_table);
  FreeFloats(s->hann);
  FreeFloats(s->medium_start);
  FreeFloats(s->short_start);
  delete s->layout;
  s->layout = nullptr;
  ArenaDestroy(&s->arena);
}

}  // namespace plenar::music
