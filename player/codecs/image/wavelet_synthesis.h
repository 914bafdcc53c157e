// Band placement and level synthesis of wavelet coefficient planes: dequantising a decoded
// band into its place (with zero-tree markers) and the inverse integer wavelet steps of the
// two transform families, A and B. Each family has a full step for levels that carry
// detail bands and a detail-free step for the finest levels, whose details are not stored.
//
// Regions of fewer than four rows or columns make the step formulas reach past the region;
// such reads take the nearest row or column inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/codecs/image/wavelet_format.h"

namespace plenar {

// What band placement and synthesis use of a plane's decoding state.
struct WaveletPlaneView {
  int16_t* coeffs = nullptr;  // width x height values, row stride = width
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 0;   // P
  uint32_t dropped = 0;  // D: levels P - D + 1 .. P carry no detail bands
  int16_t band_u[kCisBandTableSize] = {};
  int16_t band_neg[kCisBandTableSize] = {};
  int16_t band_pos[kCisBandTableSize] = {};
  int16_t marker = kZeroTreeMarker8;

  uint32_t detail_levels() const { return levels - dropped; }
};

// Places a band of signed bytes (dequantised with the band's table entry); values past the
// decoded ones read as 0. Returns true.
bool UnpackWaveletBand8(WaveletPlaneView& plane, std::span<const uint8_t> values, uint32_t level,
                        uint32_t band);
// Places a band of signed 16-bit values as they are.
bool UnpackWaveletBand16(WaveletPlaneView& plane, std::span<const int16_t> values, uint32_t level,
                         uint32_t band);

// Marks the descendants of the coefficient at plane position (row, col) of `level` in every
// finer level that carries details.
void FillZeroTree(WaveletPlaneView& plane, uint32_t row, uint32_t col, uint32_t level);

// One inverse step on the top-left (height >> (P - k)) x (width >> (P - k)) region: the full
// step when k <= P - D, else the detail-free one. False when the work buffer cannot be had.
// `scratch` is the work buffer, kept by callers that run many steps: it grows once to the
// whole plane, so the finer levels that follow take no memory of their own.
bool SynthesizeWaveletLevelA(WaveletPlaneView& plane, uint32_t level,
                             std::vector<int16_t>& scratch);
bool SynthesizeWaveletLevelB(WaveletPlaneView& plane, uint32_t level,
                             std::vector<int16_t>& scratch);
bool SynthesizeWaveletLevelA(WaveletPlaneView& plane, uint32_t level);
bool SynthesizeWaveletLevelB(WaveletPlaneView& plane, uint32_t level);

// The passes the steps are made of, on explicit buffers; the test-side encoder runs them
// to mirror the decoder exactly. `rows` x `cols` values; strides in values.
// Column passes turn the rows of `in` (low half on top) into the rows of `out`; row passes
// turn one row (low half on the left) into `out`. Only the columns the next pass reads
// need to be produced, so column passes take the count of columns to do.
void SynthesizeColumnsA(const int16_t* in, size_t in_stride, int16_t* out, size_t out_stride,
                        uint32_t rows, uint32_t cols, bool full);
void SynthesizeRowA(const int16_t* in, int16_t* out, uint32_t cols, bool full);
void SynthesizeColumnsB(const int16_t* in, size_t in_stride, int16_t* out, size_t out_stride,
                        uint32_t rows, uint32_t cols, bool full);
void SynthesizeRowB(const int16_t* in, int16_t* out, uint32_t cols, bool full);

}  // namespace plenar
