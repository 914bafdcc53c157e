/*
 * Converts a frame of 32-bit pixels to a screen of 8, 16, 24 or 32 bits per pixel, writing only
 * the stretches that the source's block masks mark. SetFormat chooses the converter and the
 * destination, and must come before Convert, which clips the rectangle, finds the source rows and
 * passes each marked stretch to ConvertRun. The 8-bit and 16-bit paths work from lookup tables
 * built in advance, with any dithering already included. SetDither rebuilds the 16-bit tables for
 * 5-6-5 masks, so SetFormat has to run again afterwards for a screen with other masks.
 */
#include "player/render/output_surface.h"

#include <bit>
#include <cstring>

#include "player/render/pixel_runs.h"
#include "player/render/raster_target.h"
#include "player/render/span_buffer.h"

namespace plenar {
namespace {

// The 2x2 pattern is repeated to fill 4x4, so both 8-bit modes can be indexed by row and column
// modulo 4.
constexpr uint8_t kDither2x2[4][4] = {
    {31, 10, 31, 10}, {0, 21, 0, 21}, {31, 10, 31, 10}, {0, 21, 0, 21}};
// The largest threshold is 39. Added to the largest scaled channel value, 214, it gives 253, so
// the sum stays within a byte.
constexpr uint8_t kDither4x4[4][4] = {
    {39, 18, 34, 13}, {7, 28, 2, 23}, {31, 10, 36, 15}, {0, 21, 5, 26}};
// 16-bit thresholds for a 4-bit channel by row and column parity; wider channels shift
// them down.
constexpr uint8_t kDither16[2][2] = {{12, 4}, {0, 8}};

// Index of the cube entry nearest to a colour, the lowest on ties.
uint8_t Nearest(const CPaletteEntry& colour, const CPaletteEntry entries[256]) {
  int best = 0;
  // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first entry
  // is always taken.
  int best_distance = 0x7FFFFFFF;
  for (int i = 0; i < 256; ++i) {
    const int dr = entries[i].red - colour.red;
    const int dg = entries[i].green - colour.green;
    const int db = entries[i].blue - colour.blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

void CopyRow32Plain(uint32_t* out, const uint32_t* in, int n) { CopyPixels32(out, in, n, false); }

CopyRow32Fn SelectCopyRow32() { return &CopyRow32Plain; }

COutputSurface::COutputSurface() : copy32_(SelectCopyRow32()) {
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Six levels per channel in steps of 51. Red 5, green 0, blue 2 is entry 182, with the
        // colour (255, 0, 102).
        CPaletteEntry& e = cube_[r * 36 + g * 6 + b];
        e.red = static_cast<uint8_t>(51 * r);
        e.green = static_cast<uint8_t>(51 * g);
        e.blue = static_cast<uint8_t>(51 * b);
      }
    }
  }
  for (int i = 0; i < kCubeSize; ++i) palette_map_[i] = static_cast<uint8_t>(i);
  BuildTables8();
  BuildTables16(0xF800, 0x07E0, 0x001F);
}

void COutputSurface::SetDither(int mode8, int dither16) {
  mode8_ = mode8;
  dither16_ = dither16;
  // Drops the palette mapping, so 8-bit output is plain cube indices until SetPalette is called
  // again.
  palette_mapped_ = false;
  BuildTables8();
  BuildTables16(0xF800, 0x07E0, 0x001F);
}

void COutputSurface::SetPalette(const CPaletteEntry entries[256]) {
  // The search over 256 entries is done once per cube colour here, leaving ConvertRun a single
  // lookup per pixel.
  for (int i = 0; i < kCubeSize; ++i) palette_map_[i] = Nearest(cube_[i], entries);
  palette_mapped_ = true;
}

void COutputSurface::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  source_width_ = width * sampling_x_;
  source_height_ = height * sampling_y_;
}

void COutputSurface::SetSampling(int x, int y) {
  sampling_x_ = x;
  sampling_y_ = y;
  // The source size is the surface size times the sampling, so it has to be worked out again:
  // 320x240 with 2x2 sampling gives 640x480.
  SetSize(width_, height_);
}

void COutputSurface::BuildTables8() {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const int k = mode8_ == 1 ? kDither2x2[r][c] : mode8_ == 2 ? kDither4x4[r][c] : 0;
      for (int v = 0; v < 256; ++v) {
        int blue_green, red;
        if (mode8_ == 1 || mode8_ == 2) {
          // Scaling to 214 leaves room for the threshold. A value of 128 becomes 107, which gives
          // level 2 with threshold 0 and level 3 with threshold 31. Red divides by 256 instead, so
          // it can come out one lower: 255 gives 213 against 214.
          const int e = 214 * v / 255;
          const int g = 214 * v / 256;
          blue_green = (((e + k) & 255) * 6) >> 8;
          red = (((g + k) & 255) * 6) >> 8;
        } else {
          blue_green = red = (v * 6) >> 8;
        }
        // Channel 0 is blue, 1 green and 2 red. The weights 1, 6 and 36 are stored in the tables,
        // so adding three lookups gives the cube index, at most 215.
        tables8_[r][c][0][v] = static_cast<uint8_t>(blue_green);
        tables8_[r][c][1][v] = static_cast<uint8_t>(6 * blue_green);
        tables8_[r][c][2][v] = static_cast<uint8_t>(36 * red);
      }
    }
  }
}

void COutputSurface::BuildTables16(uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask) {
  // SetFormat comes here for every 16-bit format, so unchanged masks and dithering skip the
  // rebuild. The dither setting is part of the test because SetDither changes it without changing
  // the masks.
  if (dither16_built_ == dither16_ && masks16_[0] == red_mask && masks16_[1] == green_mask &&
      masks16_[2] == blue_mask) {
    return;
  }
  masks16_[0] = red_mask;
  masks16_[1] = green_mask;
  masks16_[2] = blue_mask;
  dither16_built_ = dither16_;
  for (int channel = 0; channel < 3; ++channel) {
    const uint32_t mask = masks16_[channel];
    // The bit count is taken as the channel's width, which needs the mask's bits to be adjacent.
    // The cap at 8 keeps the shifts by 8 - n from going negative.
    int n = std::popcount(mask);
    if (n > 8) n = 8;
    const int s = mask ? std::countr_zero(mask) : 0;
    for (int row = 0; row < 2; ++row) {
      for (int parity = 0; parity < 2; ++parity) {
        const int t = n >= 4 ? kDither16[row][parity] >> (n - 4) : kDither16[row][parity];
        for (int v = 0; v < 256; ++v) {
          int value = v;
          if (dither16_) {
            // Scales so that adding the threshold cannot pass 255. For 5 bits, 103 becomes 100;
            // thresholds 0 and 2 then give level 12, while 4 and 6 give 13.
            value = v * (256 - (1 << (8 - n))) / 255;
            value = (value + t) & 255;
          }
          // An empty mask contributes nothing. Undithered, 255 under the mask 0x07E0 becomes 63
          // shifted up by 5, which fills the mask.
          const uint32_t out = n ? (static_cast<uint32_t>(value) >> (8 - n)) << s : 0;
          tables16_[row][parity][channel][v] = static_cast<uint16_t>(out);
        }
      }
    }
  }
}

bool COutputSurface::SetFormat(int bits, uint32_t red_mask, uint32_t green_mask, uint32_t blue_mask,
                               uint8_t* destination, int pitch, int x, int y) {
  switch (bits) {
    case 8:
      converter_ = Converter::kCube8;
      break;
    case 16:
      BuildTables16(red_mask, green_mask, blue_mask);
      converter_ = Converter::kPixel16;
      break;
    case 24:
      // A screen that stores red first gets nothing, as the frame's byte order cannot be
      // shown on it without a converter of its own.
      converter_ = red_mask == 0xFF ? Converter::kNone : Converter::kPixel24;
      break;
    case 32:
      converter_ = red_mask == 0xFF ? Converter::kSwap32 : Converter::kCopy32;
      break;
    default:
      // The call still returns true for an unsupported depth, but Convert then does nothing.
      converter_ = Converter::kNone;
      break;
  }
  bytes_ = bits / 8;
  // The destination is kept as a pointer, so it must stay valid for as long as Convert may write
  // to it. The pitch is in bytes.
  destination_ = destination;
  pitch_ = pitch;
  offset_x_ = x;
  offset_y_ = y;
  return true;
}

void COutputSurface::ConvertRun(const uint32_t* in, uint8_t* out, int column, int count,
                                int row) const {
  switch (converter_) {
    case Converter::kCube8: {
      const int r = row & 3;
      for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        // The dither column comes from the output address, not from the column argument, so the
        // pattern is tied to memory and does not restart with each run.
        const int c = static_cast<int>(reinterpret_cast<uintptr_t>(out + i) & 3);
        // Undithered, 0xFF8000 gives 0 for blue, 18 for green and 180 for red, so index 198.
        const uint8_t index =
            static_cast<uint8_t>(tables8_[r][c][0][p & 0xFF] + tables8_[r][c][1][(p >> 8) & 0xFF] +
                                 tables8_[r][c][2][(p >> 16) & 0xFF]);
        out[i] = palette_mapped_ ? palette_map_[index] : index;
      }
      break;
    }
    case Converter::kPixel16: {
      const int r = row & 1;
      for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        // Uses the surface column, so a run starting anywhere continues the pattern of its
        // neighbours.
        const int parity = (column + i) & 1;
        const uint16_t value = static_cast<uint16_t>(tables16_[r][parity][0][(p >> 16) & 0xFF] +
                                                     tables16_[r][parity][1][(p >> 8) & 0xFF] +
                                                     tables16_[r][parity][2][p & 0xFF]);
        // Copying bytes makes no demand on the alignment of the destination.
        std::memcpy(out + 2 * i, &value, 2);
      }
      break;
    }
    case Converter::kPixel24:
      for (int i = 0; i < count; ++i) {
        out[3 * i] = static_cast<uint8_t>(in[i]);
        out[3 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    case Converter::kCopy32:
      copy32_(reinterpret_cast<uint32_t*>(out), in, count);
      break;
    case Converter::kSwap32:
      for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        // Exchanges red and blue and clears the top byte: 0x112233 becomes 0x332211.
        const uint32_t v = ((p << 16) & 0xFF0000) | ((p >> 16) & 0xFF) | (p & 0xFF00);
        std::memcpy(out + 4 * i, &v, 4);
      }
      break;
    case Converter::kNone:
      break;
  }
}

void COutputSurface::Convert(int x, int y, int width, int height) {
  if (!source_ || converter_ == Converter::kNone || !destination_ || width <= 0) return;
  const uint32_t* pixels = source_->GetPixels();
  if (!pixels) return;
  const int source_w = source_->GetWidth();
  const int source_h = source_->GetHeight();
  // Never read outside the source or the surface, whatever the caller asks.
  if (x < 0) width += x, x = 0;
  // Moving the edge to 0 shortens the rectangle equally: y = -3 with height 10 leaves 7 rows.
  if (y < 0) height += y, y = 0;
  if (x + width > width_) width = width_ - x;
  if (x + width > source_w) width = source_w - x;
  // Rows are clipped only to the surface here. The source limit is tested inside the loop, because
  // interleaving changes which source row is read.
  if (y + height > height_) height = height_ - y;
  if (width <= 0 || height <= 0) return;

  // Done once, on the first conversion with something to show, and before the masks are fetched.
  // An empty rectangle returns earlier and leaves the flag set.
  if (first_) {
    first_ = false;
    source_->RefreshBackground();
  }
  const int shift = source_->GetBlockShift();
  const uint32_t* touched = source_->GetTouchedMasks();
  const uint32_t* previous = source_->GetPreviousMasks();
  const int pitch_pixels = source_->GetPitch() / 4;
  // Rounded up so the even rows fit in the first half. With height 5, rows 0, 2, 4 read source
  // rows 0, 1, 2 and rows 1, 3 read 3, 4.
  const int half = (height_ + 1) / 2;
  for (int i = y; i < y + height; ++i) {
    int source_row = i;
    if (interleave_) source_row = (i & 1) ? i / 2 + half : i / 2;
    if (source_row < 0 || source_row >= source_h) continue;
    uint32_t mask = ~0u;
    // A block marked in either mask is written, so one that was touched before but not now is
    // still brought up to date. Without touched masks the whole row is converted.
    if (touched) mask = touched[source_row] | (previous ? previous[source_row] : 0);
    const uint32_t* in = pixels + static_cast<ptrdiff_t>(source_row) * pitch_pixels;
    // Widening before the multiplication avoids int overflow and lets a negative pitch step
    // backwards through memory.
    uint8_t* row_out = destination_ + (static_cast<ptrdiff_t>(offset_y_) + i) * pitch_ +
                       static_cast<ptrdiff_t>(offset_x_) * bytes_;
    // Dirty runs of whole blocks, cut to the rectangle.
    const int end = x + width;
    ForEachBlockStretch(mask, shift, end, [&](int first, int count) {
      // Blocks may stick out of the rectangle: with x = 10, a stretch over pixels 0 to 15 is cut
      // to 10 to 15.
      const int from = first > x ? first : x;
      const int to = first + count < end ? first + count : end;
      if (from < to) {
        ConvertRun(in + from, row_out + static_cast<ptrdiff_t>(from) * bytes_, from, to - from, i);
      }
    });
  }
}

}  // namespace plenar
