/*
 * Turns coefficients into overlapping windowed blocks and back. Both MDCT directions reduce to one
 * DCT-IV: the forward one folds 2L samples into L before it, and the inverse one unfolds L values
 * into 2L after it. Synthesis then windows each block and adds its first half to the stored second
 * half of the block before. Temporary buffers come from the state's arena and are released in
 * reverse order as scopes end, and the overlap array carries the signal from one call to the next.
 */
#include "player/codecs/music/transform.h"

#include <cmath>

#include "player/codecs/dsp/fft.h"

namespace plenar::music {
namespace {

int SlopeLength(const MusicLayout& m, int slope) {
  switch (slope) {
    case kSlopeLong:
      return m.frame_length;
    case kSlopeMedium:
      return m.block_length[kMediumBlock];
    default:
      return m.block_length[kShortBlock] / 2;
  }
}

// u[n] = sum_k x[k] cos(pi/L (n + 1/2)(k + 1/2)) through an L/2-point complex FFT with a
// positive exponent.
void DctIv(CoderCommon* s, int kind, const float* x, float* u) {
  const int length = s->layout->block_length[kind];
  const int half = length / 2;
  const float* pre = s->rotation[kind];
  // The rotation table of a kind holds length floats for the pre-rotation, then the post-rotation
  // pairs.
  const float* post = pre + length;
  ArenaBuffer<float> z(&s->arena, length);
  for (int k = 0; k < half; ++k) {
    const float a = x[2 * k];
    // Even inputs are taken from the front and odd ones from the back, as the two parts of one
    // complex value: for length 8, k = 0 pairs x[0] with x[7] and k = 3 pairs x[6] with x[1]. The
    // outputs are laid out the same way.
    const float b = -x[length - 1 - 2 * k];
    z[2 * k] = a * pre[2 * k] - b * pre[2 * k + 1];
    z[2 * k + 1] = a * pre[2 * k + 1] + b * pre[2 * k];
  }
  ComplexFft(z.get(), s->layout->log2_length[kind] - 1, kFftNoScale);
  for (int j = 0; j < half; ++j) {
    const float re = z[2 * j] * post[2 * j] - z[2 * j + 1] * post[2 * j + 1];
    const float im = z[2 * j] * post[2 * j + 1] + z[2 * j + 1] * post[2 * j];
    u[2 * j] = re;
    u[length - 1 - 2 * j] = im;
  }
}

}  // namespace

void BlockSlopes(int frame_type, int block, int blocks, int* left, int* right) {
  switch (frame_type) {
    case 0:
      *left = kSlopeLong, *right = kSlopeLong;
      return;
    case 1:
      *left = kSlopeLong, *right = kSlopeShort;
      return;
    case 3:
      *left = kSlopeShort, *right = kSlopeLong;
      return;
    case 5:
      *left = kSlopeMedium, *right = kSlopeLong;
      return;
    case 6:
      *left = kSlopeLong, *right = kSlopeMedium;
      return;
    // Only the first block of type 4 opens short, to meet a short close before it; type 7 mirrors
    // this at its last block.
    case 4:
      *left = block == 0 ? kSlopeShort : kSlopeMedium, *right = kSlopeMedium;
      return;
    case 7:
      *left = kSlopeMedium, *right = block == blocks - 1 ? kSlopeShort : kSlopeMedium;
      return;
    case 8:
      *left = kSlopeMedium, *right = kSlopeMedium;
      return;
    default:
      *left = kSlopeShort, *right = kSlopeShort;
      return;
  }
}

// The rise is centred on L/2 and the fall on 3L/2, with zeros outside and ones between. For length
// 512 and a slope of 64, the rise covers n = 224 to 287. The fall reads its table backwards, so
// equal slopes mirror each other across an overlap.
float BlockWindowAt(const CoderCommon& s, int length, int left, int right, int n) {
  const int h = length / 2;
  if (n < length) {
    const int c = SlopeLength(*s.layout, left);
    const int start = h - c / 2;
    if (n < start) return 0.0f;
    if (n < start + c) return s.slope[left][n - start];
    return 1.0f;
  }
  const int m = n - length;
  const int d = SlopeLength(*s.layout, right);
  const int start = h - d / 2;
  if (m < start) return 1.0f;
  if (m < start + d) return s.slope[right][d - 1 - (m - start)];
  return 0.0f;
}

void ApplyBlockWindow(const CoderCommon& s, int length, int left, int right, float* samples) {
  for (int n = 0; n < 2 * length; ++n) samples[n] *= BlockWindowAt(s, length, left, right, n);
}

void InverseMdct(CoderCommon* s, int kind, const float* coefficients, float* samples) {
  const int length = s->layout->block_length[kind];
  ArenaBuffer<float> u(&s->arena, length);
  DctIv(s, kind, coefficients, u.get());
  const float scale = std::sqrt(2.0f / static_cast<float>(length));
  for (int n = 0; n < 2 * length; ++n) {
    // The half-block shift runs past the L computed values, and the cosine's symmetry supplies the
    // rest. For length 8, n = 0 to 3 read u[4] to u[7], n = 4 to 11 read -u[7] down to -u[0], and
    // n = 12 to 15 read -u[0] to -u[3].
    const int m = n + length / 2;
    float v;
    if (m < length) {
      v = u[m];
    } else if (m < 2 * length) {
      v = -u[2 * length - 1 - m];
    } else {
      v = -u[m - 2 * length];
    }
    samples[n] = scale * v;
  }
}

void ForwardMdct(CoderCommon* s, int kind, const float* x, float* coefficients) {
  const int length = s->layout->block_length[kind];
  const int half = length / 2;
  ArenaBuffer<float> w(&s->arena, length);
  // Folds the 2L samples as they come, with no window applied here. For length 8, w[0] = -x[11] -
  // x[12] and w[4] = x[0] - x[7].
  for (int m = 0; m < half; ++m) w[m] = -x[3 * half - 1 - m] - x[3 * half + m];
  for (int m = half; m < length; ++m) w[m] = x[m - half] - x[3 * half - 1 - m];
  DctIv(s, kind, w.get(), coefficients);
  const float scale = std::sqrt(2.0f / static_cast<float>(length));
  for (int k = 0; k < length; ++k) coefficients[k] *= scale;
}

void SynthesiseFrame(CoderCommon* s, int frame_type, const float* coefficients, float* overlap,
                     float* output) {
  const MusicLayout& m = *s->layout;
  const int n = m.frame_length;
  const int kind = BlockKindOfType(frame_type);
  const int length = m.block_length[kind];
  const int blocks = m.blocks[kind];
  ArenaBuffer<float> y(&s->arena, 2 * length);
  for (int c = 0; c < m.channels; ++c) {
    float* o = overlap + c * n;
    float* out = output + c * n;
    const float* x = coefficients + c * n;
    if (kind == kLongBlock) {
      int left, right;
      BlockSlopes(frame_type, 0, 1, &left, &right);
      InverseMdct(s, kind, x, y.get());
      ApplyBlockWindow(*s, n, left, right, y.get());
      for (int i = 0; i < n; ++i) out[i] = y[i] + o[i];
      for (int i = 0; i < n; ++i) o[i] = y[n + i];
      continue;
    }
    // Short blocks sit in the middle of the overlap region: N = 512 and L = 64 give g = 224, and
    // the first 224 samples are the stored overlap alone.
    const int g = (n - length) / 2;
    for (int i = 0; i < g; ++i) out[i] = o[i];
    for (int j = 0; j < blocks; ++j) {
      int left, right;
      BlockSlopes(frame_type, j, blocks, &left, &right);
      InverseMdct(s, kind, x + j * length, y.get());
      ApplyBlockWindow(*s, length, left, right, y.get());
      float* dst = out + g + j * length;
      for (int i = 0; i < length; ++i) dst[i] = y[i] + o[g + i];
      // The overlap must be added before it is replaced, since this half is what the next block,
      // or the next frame, adds.
      for (int i = 0; i < length; ++i) o[g + i] = y[length + i];
    }
    // When the blocks together span n samples, the last one ends g samples past n. Those samples
    // open the next frame, and they must be saved before the next channel writes over them.
    for (int i = 0; i < g; ++i) o[i] = out[n + i];
    for (int i = g + length; i < n; ++i) o[i] = 0.0f;
  }
}

}  // namespace plenar::music
