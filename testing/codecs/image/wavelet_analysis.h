// Forward wavelet steps: the analysis that the decoder's synthesis steps invert. Family B
// (5/3 lifting) is inverted exactly. Family A is not exactly invertible (even samples lose
// their parity), so its analysis computes details from the signal, chooses the averages so
// that the odd samples come back exactly, and searches the boundary coefficients against
// the decoder's own synthesis, which also covers regions of fewer than four samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar::tools {

// One forward step on the top-left rows x cols region of a plane (row stride in values):
// the region becomes the average band and three detail bands. The detail-free form keeps
// only an average band fitted to the decoder's detail-free step and zeroes the details.
void AnalyseLevelA(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full);
void AnalyseLevelB(int16_t* plane, size_t stride, uint32_t rows, uint32_t cols, bool full);

// The 1-D steps the 2-D ones are made of: `x` holds n samples, `out` receives the low half
// followed by the high half.
void AnalyseRowA(const int* x, int16_t* out, uint32_t n, bool full);
void AnalyseColumnA(const int* x, int16_t* out, uint32_t n, bool full);
void AnalyseRowB(const int* x, int16_t* out, uint32_t n, bool full);
void AnalyseColumnB(const int* x, int16_t* out, uint32_t n, bool full);

}  // namespace plenar::tools
