#include "player/render/triangle_rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "player/device/render_state.h"
#include "player/render/kept_fragments.h"
#include "player/render/raster_convert.h"
#if defined(__SSE2__)
#include "player/render/x86/one_pixel_avx2.h"
#endif

namespace plenar {

namespace {

// Vertex order by the comparisons (y2 < y1, y1 < y0, y0 < y2): top, bottom, middle and
// whether the middle vertex lies right of the long edge.
struct Order {
  uint8_t top, bottom, middle, parity;
};
constexpr Order kOrderTable[8] = {{0, 0, 0, 0}, {0, 2, 1, 1}, {1, 0, 2, 1}, {1, 2, 0, 0},
                                  {2, 1, 0, 1}, {0, 1, 2, 0}, {2, 0, 1, 0}, {0, 0, 0, 0}};

Order OrderOf(const float* c) {
  const int index = (c[2] < c[1]) * 4 + (c[1] < c[0]) * 2 + (c[0] < c[2]);
  return kOrderTable[index];
}

// A row count from a float that is meant to be small and non-negative.
int Count(float value) {
  if (!(value >= 1.0f)) return 0;
  return value >= 8388608.0f ? 8388608 : static_cast<int>(value);
}

}  // namespace

#if defined(__SSE2__)
namespace {

// The corners of four triangles, lane k holding triangle k.
struct Lanes4 {
  __m128 x[3], y[3];
};

Lanes4 Gather4(const float* const corners[12]) {
  Lanes4 lanes;
  // Corner c of the four triangles: each (x, y) pair in one 8-byte load, then split into
  // the four x and the four y.
  for (int c = 0; c < 3; ++c) {
    auto pair = [&](int k) {
      double bits;  // x and y as they lie, whatever the vertex's alignment
      std::memcpy(&bits, corners[3 * k + c], sizeof bits);
      return _mm_castpd_ps(_mm_set_sd(bits));
    };
    const __m128 low = _mm_movelh_ps(pair(0), pair(1));
    const __m128 high = _mm_movelh_ps(pair(2), pair(3));
    lanes.x[c] = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    lanes.y[c] = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
  }
  return lanes;
}

// PixelIndex, four at a time: below 1 after the half is added (NaN included) gives 0,
// 2^23 and more give 2^23.
__m128i PixelIndex4(__m128 v) {
  const __m128 shifted = _mm_add_ps(v, _mm_set1_ps(0.5f));
  const __m128i index = _mm_cvttps_epi32(_mm_min_ps(shifted, _mm_set1_ps(8388608.0f)));
  return _mm_and_si128(index, _mm_castps_si128(_mm_cmpge_ps(shifted, _mm_set1_ps(1.0f))));
}

__m128 Select4(__m128 when, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(when, yes), _mm_andnot_ps(when, no));
}

__m128i MinInt4(__m128i a, __m128i b) {
  const __m128i a_less = _mm_cmplt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(a_less, a), _mm_andnot_si128(a_less, b));
}

// Lanes whose corners are all numbers: min and max pass a NaN through or drop it
// depending on the operand order, so such triangles are left to DrawTriangle.
__m128 Ordered4(const Lanes4& t) {
  return _mm_and_ps(_mm_and_ps(_mm_cmpord_ps(t.x[0], t.x[1]), _mm_cmpord_ps(t.x[2], t.y[0])),
                    _mm_cmpord_ps(t.y[1], t.y[2]));
}

// The lanes DrawTriangle turns away before set-up (NaN lanes not yet removed). Always
// inlined: a call would keep the corners in memory for it to read back.
[[gnu::always_inline]] inline __m128 Rejected4(const Lanes4& t, __m128i first_row) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 y_bottom = _mm_max_ps(_mm_max_ps(t.y[0], t.y[1]), t.y[2]);
  const __m128 row_centre = _mm_add_ps(_mm_cvtepi32_ps(first_row), half);
  const __m128 no_row = _mm_cmpgt_ps(row_centre, y_bottom);
  const __m128i left = PixelIndex4(_mm_min_ps(_mm_min_ps(t.x[0], t.x[1]), t.x[2]));
  const __m128i right = PixelIndex4(_mm_max_ps(_mm_max_ps(t.x[0], t.x[1]), t.x[2]));
  const __m128 no_column =
      _mm_castsi128_ps(_mm_cmplt_epi32(_mm_sub_epi32(right, left), _mm_set1_epi32(1)));
  const __m128 area =
      _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(t.y[2], t.y[0]), _mm_sub_ps(t.x[1], t.x[0])),
                 _mm_mul_ps(_mm_sub_ps(t.x[2], t.x[0]), _mm_sub_ps(t.y[1], t.y[0])));
  const __m128 no_area = _mm_cmpeq_ps(area, _mm_setzero_ps());
  return _mm_or_ps(_mm_or_ps(no_row, no_column), no_area);
}

__m128i FirstRow4(const Lanes4& t) {
  return PixelIndex4(_mm_min_ps(_mm_min_ps(t.y[0], t.y[1]), t.y[2]));
}

}  // namespace
#endif

unsigned RejectedBeforeSetup4(const float* const corners[12]) {
#if defined(__SSE2__)
  const Lanes4 t = Gather4(corners);
  return static_cast<unsigned>(
      _mm_movemask_ps(_mm_and_ps(Ordered4(t), Rejected4(t, FirstRow4(t)))));
#else
  unsigned mask = 0;
  for (int k = 0; k < 4; ++k) {
    const float* v[3] = {corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]};
    const float x[3] = {v[0][0], v[1][0], v[2][0]}, y[3] = {v[0][1], v[1][1], v[2][1]};
    bool nan = false;
    for (int i = 0; i < 3; ++i) nan = nan || std::isnan(x[i]) || std::isnan(y[i]);
    if (nan) continue;
    const Order by_y = OrderOf(y), by_x = OrderOf(x);
    const bool no_row =
        static_cast<float>(PixelIndex(y[by_y.top])) + 0.5f > y[by_y.bottom];
    const bool no_column = PixelIndex(x[by_x.bottom]) - PixelIndex(x[by_x.top]) < 1;
    const bool no_area = (y[2] - y[0]) * (x[1] - x[0]) - (x[2] - x[0]) * (y[1] - y[0]) == 0.0f;
    if (no_row || no_column || no_area) mask |= 1u << k;
  }
  return mask;
#endif
}

CQuadCoverage ClassifyTriangles4(const float* const corners[12], int width, int height) {
  CQuadCoverage coverage;
#if defined(__SSE2__)
  const Lanes4 t = Gather4(corners);
  const __m128 ordered = Ordered4(t);
  const __m128i first_row = FirstRow4(t);
  const __m128 rejected = Rejected4(t, first_row);
  // Most groups of a distant mesh end here.
  if (_mm_movemask_ps(_mm_andnot_ps(rejected, ordered)) == 0) {
    coverage.empty = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(ordered, rejected)));
    return coverage;
  }
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 two = _mm_set1_ps(2.0f);
  // The vertex order of DrawTriangle's table, lane by lane: with b3 = (y2 < y1),
  // b2 = (y1 < y0), b1 = (y0 < y2), ties decide which vertex an edge starts from, and
  // that decides the rounding of the edge.
  const __m128 b3 = _mm_cmplt_ps(t.y[2], t.y[1]);
  const __m128 b2 = _mm_cmplt_ps(t.y[1], t.y[0]);
  const __m128 b1 = _mm_cmplt_ps(t.y[0], t.y[2]);
  const __m128 top1 = _mm_andnot_ps(b3, b2), top2 = _mm_andnot_ps(b1, b3);
  const __m128 bottom1 = _mm_andnot_ps(b2, b3), bottom2 = _mm_andnot_ps(b3, b1);
  const __m128 middle1 =
      _mm_or_ps(_mm_andnot_ps(_mm_or_ps(b2, b3), b1), _mm_andnot_ps(b1, _mm_and_ps(b2, b3)));
  const __m128 middle2 =
      _mm_or_ps(_mm_andnot_ps(_mm_or_ps(b1, b3), b2), _mm_andnot_ps(b2, _mm_and_ps(b1, b3)));
  const __m128 parity =
      _mm_andnot_ps(_mm_and_ps(_mm_and_ps(b1, b2), b3), _mm_xor_ps(_mm_xor_ps(b1, b2), b3));
  auto pick = [](const __m128* v, __m128 is1, __m128 is2) {
    return Select4(is2, v[2], Select4(is1, v[1], v[0]));
  };
  const __m128 x_top = pick(t.x, top1, top2);
  const __m128 x_middle = pick(t.x, middle1, middle2);
  const __m128 x_bottom = pick(t.x, bottom1, bottom2);
  // Whichever vertex the ties name, its height is the least, the median or the greatest
  // (lanes with a NaN are dropped at the end).
  const __m128 y_top = _mm_min_ps(_mm_min_ps(t.y[0], t.y[1]), t.y[2]);
  const __m128 y_bottom = _mm_max_ps(_mm_max_ps(t.y[0], t.y[1]), t.y[2]);
  const __m128 y_middle = _mm_max_ps(_mm_min_ps(t.y[0], t.y[1]),
                                     _mm_min_ps(_mm_max_ps(t.y[0], t.y[1]), t.y[2]));

  // The rows Scan walks: an upper part of Count(y_middle - yc + 1) rows, then a lower
  // part while the row centre stays at or above the bottom vertex.
  const __m128 yc = _mm_add_ps(_mm_cvtepi32_ps(first_row), _mm_set1_ps(0.5f));
  const __m128 upper_count = _mm_add_ps(_mm_sub_ps(y_middle, yc), one);
  const __m128 upper_one =
      _mm_and_ps(_mm_cmpge_ps(upper_count, one), _mm_cmplt_ps(upper_count, two));
  const __m128 upper_none = _mm_cmpnge_ps(upper_count, one);
  const __m128 no_lower = _mm_cmpnle_ps(_mm_add_ps(yc, one), y_bottom);
  const __m128 lower_one = _mm_cmplt_ps(_mm_add_ps(_mm_sub_ps(y_bottom, yc), one), two);
  const __m128 one_row =
      _mm_or_ps(_mm_and_ps(upper_one, no_lower), _mm_and_ps(upper_none, lower_one));
  // A first row past the target's last is never scanned.
  const __m128 past_bottom =
      _mm_castsi128_ps(_mm_cmpgt_epi32(first_row, _mm_set1_epi32(height - 1)));
  // Triangles of several rows are the scan's to draw; a batch of them needs no edges here.
  if (_mm_movemask_ps(_mm_andnot_ps(rejected, _mm_and_ps(ordered, one_row))) == 0) {
    coverage.empty =
        static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(ordered, _mm_or_ps(rejected, past_bottom))));
    return coverage;
  }

  // That row's edges, as MakeEdge builds them: the long edge top to bottom and the short
  // edge of the part the row belongs to.
  auto edge_at = [&](__m128 xa, __m128 ya, __m128 xb, __m128 yb) {
    const __m128 dy = _mm_sub_ps(yb, ya);
    const __m128 slope =
        _mm_and_ps(_mm_cmpneq_ps(dy, _mm_setzero_ps()), _mm_div_ps(_mm_sub_ps(xb, xa), dy));
    const __m128 intercept = _mm_sub_ps(xa, _mm_mul_ps(slope, ya));
    return _mm_add_ps(_mm_mul_ps(slope, yc), intercept);
  };
  const __m128 x_long = edge_at(x_top, y_top, x_bottom, y_bottom);
  const __m128 x_short =
      edge_at(Select4(upper_one, x_top, x_middle), Select4(upper_one, y_top, y_middle),
              Select4(upper_one, x_middle, x_bottom), Select4(upper_one, y_middle, y_bottom));
  const __m128i columns = _mm_set1_epi32(width);
  const __m128i l = MinInt4(PixelIndex4(Select4(parity, x_long, x_short)), columns);
  const __m128i r = MinInt4(PixelIndex4(Select4(parity, x_short, x_long)), columns);
  const __m128i n = _mm_sub_epi32(r, l);
  const __m128 no_span = _mm_castsi128_ps(_mm_cmplt_epi32(n, _mm_set1_epi32(1)));
  const __m128 one_pixel = _mm_castsi128_ps(_mm_cmpeq_epi32(n, _mm_set1_epi32(1)));
  const __m128 empty = _mm_or_ps(rejected, _mm_or_ps(past_bottom, _mm_and_ps(one_row, no_span)));
  const __m128 single =
      _mm_andnot_ps(_mm_or_ps(rejected, past_bottom), _mm_and_ps(one_row, one_pixel));
  coverage.empty = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(ordered, empty)));
  coverage.single = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(ordered, single)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coverage.column), l);
#else
  coverage.empty = RejectedBeforeSetup4(corners);
  (void)width;
  (void)height;
#endif
  return coverage;
}

int DropEmptyTriangles(const float* vertices, int words, int vertex_count, uint16_t* indices,
                       int count) {
  // A point: no area, so every lane past the end is empty and never written.
  static const float kPoint[4] = {};
  // The largest target: a triangle empty there is empty on every smaller one, since the
  // target's size only clips the columns and rows that are scanned.
  constexpr int kAnySize = std::numeric_limits<int>::max();
  constexpr float kNear = 16777216.0f;
  int kept = 0;
  for (int first = 0; first < count; first += 4) {
    uint16_t t[12];
    const float* corners[12];
    unsigned valid = 0;
    for (int k = 0; k < 4; ++k) {
      const bool here = first + k < count;
      bool inside = here;
      for (int c = 0; c < 3; ++c) {
        t[3 * k + c] = here ? indices[3 * (first + k) + c] : 0;
        inside = inside && t[3 * k + c] < vertex_count;
      }
      for (int c = 0; c < 3; ++c) {
        corners[3 * k + c] =
            inside ? vertices + static_cast<size_t>(t[3 * k + c]) * words : kPoint;
      }
      // Far outside any target the column differences of the test wrap around, and what
      // it says for the largest target no longer holds for a small one.
      for (int c = 0; c < 3 && inside; ++c) {
        inside = std::fabs(corners[3 * k + c][0]) < kNear && std::fabs(corners[3 * k + c][1]) < kNear;
      }
      if (here) valid |= (inside ? 1u : 0u) << k;
    }
    const unsigned empty = ClassifyTriangles4(corners, kAnySize, kAnySize).empty & valid;
    for (int k = 0; k < 4 && first + k < count; ++k) {
      if ((empty >> k) & 1u) continue;
      std::memcpy(indices + 3 * kept, t + 3 * k, 3 * sizeof(uint16_t));
      ++kept;
    }
  }
  return kept;
}

CTriangleRasterizer::CTriangleRasterizer()
    : records_(new CSpanRecord[kRecordCapacity + 1]()), pipeline_(new CSpanPipeline) {
  pipeline_->SetRasterizer(this);
}

CTriangleRasterizer::~CTriangleRasterizer() = default;

void CTriangleRasterizer::SetDepthRange(float near_plane, float far_plane) {
  near_ = near_plane;
  far_ = far_plane;
}

void CTriangleRasterizer::BeginBatch() {
  pipeline_->Compile();
  depth_scale_ = 1073741824.0f * near_ / far_;
  if (!std::isfinite(depth_scale_)) depth_scale_ = 0.0f;
  span_buffer_ = target_.span_buffer;
  if (span_buffer_) {
    span_buffer_->SelectTest(!depth_test_   ? CSpanBuffer::Test::kPass
                             : depth_write_ ? CSpanBuffer::Test::kTestAndWrite
                                            : CSpanBuffer::Test::kTest);
  }
}

CTriangleRasterizer::Edge CTriangleRasterizer::MakeEdge(int a, int b, bool perspective) const {
  Edge edge;
  const float dy = y_[b] - y_[a];
  edge.slope = dy != 0.0f ? (x_[b] - x_[a]) / dy : 0.0f;
  edge.intercept = x_[a] - edge.slope * y_[a];
  // Only a perspective scan moves the edge points to their true heights.
  if (perspective && d_[b] > 0.0f) {
    const float q = d_[a] / d_[b] - 1.0f;
    if (std::isfinite(q) && std::fabs(q) > 0.001f) {
      const float k = dy / q;
      edge.perspective = true;
      edge.y_base = y_[a] - k;
      edge.k_depth = k * d_[a];
    }
  }
  return edge;
}

inline bool CTriangleRasterizer::LoadCorners(const float* v0, const float* v1, const float* v2) {
  last_perspective_ = false;
  if (!CanDraw()) return false;
  const float* v[3] = {v0, v1, v2};
  for (int i = 0; i < 3; ++i) {
    x_[i] = v[i][0];
    y_[i] = v[i][1];
    d_[i] = v[i][3] * depth_scale_;
  }
  return true;
}

inline void CTriangleRasterizer::MarkBlocks(int left, int right) {
  box_left_ = left;
  box_right_ = right;
  const int shift = target_.block_shift;
  triangle_blocks_ = BlocksOfColumns(left, right - 1, shift);
  span_buffer_->triangle_blocks = triangle_blocks_;
}

inline void CTriangleRasterizer::PrefetchRows(int first_row, int left) const {
  // Small triangles land all over buffers larger than the cache: fetched while the set-up
  // runs, a row's depths and pixels no longer hold up its test and its drawing. Rows past
  // the target's last fetch the last again.
  const auto depth = reinterpret_cast<uintptr_t>(span_buffer_->GetDepthBuffer()) +
                     sizeof(int32_t) * static_cast<uintptr_t>(left);
  const auto pixels =
      reinterpret_cast<uintptr_t>(target_.pixels) + sizeof(uint32_t) * static_cast<uintptr_t>(left);
  const uintptr_t depth_pitch = sizeof(int32_t) * static_cast<uintptr_t>(span_buffer_->GetWidth());
  const auto pitch = static_cast<uintptr_t>(target_.pitch);
  const int last = std::max(target_.height - 1, 0);
  for (int i = 0; i < 4; ++i) {
    const auto row = static_cast<uintptr_t>(std::min(first_row + i, last));
    __builtin_prefetch(reinterpret_cast<const void*>(depth + row * depth_pitch));
    __builtin_prefetch(reinterpret_cast<const void*>(pixels + row * pitch), 1);
  }
}

void CTriangleRasterizer::KeepCorners(const float* v0, const float* v1, const float* v2,
                                      float area, int first_row) {
  area_ = area;
  // The planes and the drawers' per-triangle setup wait until they are needed: the depth
  // plane for the first span that covers a pixel centre, the weight planes and the setup
  // for the first pixel that passes the depth test. Most triangles of a distant mesh
  // cover no pixel centre or hide behind nearer ones.
  corners_[0] = v0;
  corners_[1] = v1;
  corners_[2] = v2;
  depth_pending_ = true;
  setup_pending_ = true;
  row_ = first_row;
}

bool CTriangleRasterizer::Prepare(const float* v0, const float* v1, const float* v2, int* left_out,
                                  int* right_out) {
  if (!LoadCorners(v0, v1, v2)) return false;
  const Order by_y = OrderOf(y_);
  top_ = by_y.top;
  bottom_ = by_y.bottom;
  middle_ = by_y.middle;
  parity_ = by_y.parity;
  const int first_row = PixelIndex(y_[top_]);
  row_centre_ = static_cast<float>(first_row) + 0.5f;
  if (row_centre_ > y_[bottom_]) return false;

  const Order by_x = OrderOf(x_);
  const float x_min = x_[by_x.top];
  const float x_max = x_[by_x.bottom];
  const int left = PixelIndex(x_min);
  const int right = PixelIndex(x_max);
  if (right - left < 1) return false;
  PrefetchRows(first_row, left);
  MarkBlocks(left, right);

  const float ex1 = x_[1] - x_[0], ey1 = y_[1] - y_[0];
  const float ex2 = x_[2] - x_[0], ey2 = y_[2] - y_[0];
  const float area = ey2 * ex1 - ex2 * ey1;
  if (area == 0.0f) return false;
  KeepCorners(v0, v1, v2, area, first_row);

  const float dd1 = d_[1] - d_[0], dd2 = d_[2] - d_[0];
  const float box = (y_[bottom_] - y_[top_]) * ((x_max + 0.5f) - (x_min + 0.5f));
  const bool varying_depth = std::bit_cast<uint32_t>(dd1) != 0 || std::bit_cast<uint32_t>(dd2) != 0;
  last_perspective_ = std::fabs(box) > kPerspectiveArea && varying_depth;
  *left_out = left;
  *right_out = right;
  return true;
}

bool CTriangleRasterizer::DrawTriangle(const float* v0, const float* v1, const float* v2) {
  int left = 0, right = 0;
  if (!Prepare(v0, v1, v2, &left, &right)) return false;
  return last_perspective_ ? Scan(true) : ScanAffine();
}

bool CTriangleRasterizer::DrawTriangleWalked(const float* v0, const float* v1, const float* v2) {
  int left = 0, right = 0;
  if (!Prepare(v0, v1, v2, &left, &right)) return false;
  return Scan(last_perspective_);
}

bool CTriangleRasterizer::DrawOnePixel(const float* v0, const float* v1, const float* v2,
                                       int column) {
  if (!LoadCorners(v0, v1, v2)) return false;
  // Prepare's tests without its vertex order, which only the scan needs: with every
  // coordinate a number, the top and bottom vertices' heights are the least and the
  // greatest, and so are the leftmost and rightmost columns. Whatever the classification
  // could not have named (a NaN, no row, no column, no area, a perspective scan, a column
  // outside the box or the target) takes the whole way.
  const bool numbers = !std::isnan(x_[0] + x_[1] + x_[2] + y_[0] + y_[1] + y_[2]);
  const float y_min = std::min({y_[0], y_[1], y_[2]}), y_max = std::max({y_[0], y_[1], y_[2]});
  const float x_min = std::min({x_[0], x_[1], x_[2]}), x_max = std::max({x_[0], x_[1], x_[2]});
  const int first_row = PixelIndex(y_min);
  const int left = PixelIndex(x_min), right = PixelIndex(x_max);
  const float area = (y_[2] - y_[0]) * (x_[1] - x_[0]) - (x_[2] - x_[0]) * (y_[1] - y_[0]);
  const float box = (y_max - y_min) * ((x_max + 0.5f) - (x_min + 0.5f));
  const bool varying_depth =
      std::bit_cast<uint32_t>(d_[1] - d_[0]) != 0 || std::bit_cast<uint32_t>(d_[2] - d_[0]) != 0;
  if (!numbers || static_cast<float>(first_row) + 0.5f > y_max || right - left < 1 ||
      area == 0.0f || (std::fabs(box) > kPerspectiveArea && varying_depth) || column < left ||
      column >= right || column >= target_.width || first_row >= target_.height) {
    return DrawTriangle(v0, v1, v2);
  }
  row_centre_ = static_cast<float>(first_row) + 0.5f;
  MarkBlocks(left, right);
  KeepCorners(v0, v1, v2, area, first_row);
  SetUpDepth();
  SetUpWeights();
  const float x = static_cast<float>(column) + 0.5f;
  DrawPixel(first_row, column, DepthAt(x, row_centre_),
            PackWeights(UAt(x, row_centre_), VAt(x, row_centre_)), nullptr);
  return true;
}

void CTriangleRasterizer::DrawPixel(int row, int column, float depth, uint32_t weights,
                                    const uint32_t* shaded) {
  // What AffineSpan does for a span of one pixel, with the depth test of one pixel and,
  // where the program has one, the pixel routine instead of the set-up and a record. The
  // column lies in the box, so the span reaches no block beyond the triangle's.
  const CSpanBuffer::Pixel tested = span_buffer_->TestPixel(row, column, depth, triangle_blocks_);
  if (tested == CSpanBuffer::Pixel::kNone) return;
  if (target_.touched) target_.touched[row] |= triangle_blocks_;
  if (tested == CSpanBuffer::Pixel::kHidden) return;
  uint32_t* const pixel = RowAddress(row) + column;
  if (shaded) {
    *pixel = *shaded;
    return;
  }
  if (pipeline_->ShadesPixels()) {
    *pixel = pipeline_->ShadePixel(corners_[0], corners_[1], corners_[2], weights);
    return;
  }
  pipeline_->SetupTriangle(corners_[0], corners_[1], corners_[2]);
  setup_pending_ = false;
  AppendRecord(pixel, 1, weights, affine_step_);
  Flush();
}

#if defined(__SSE2__)
void CTriangleRasterizer::PrepareOnePixels8(const float* const corners[24], unsigned lanes,
                                            const int column[8]) {
  prepared_corners_ = corners;
  prepared_columns_ = column;
  plenar::PrepareOnePixels8(corners, column, target_.width, target_.height, target_.block_shift,
                            depth_scale_, &prepared_);
  const unsigned drawn = lanes & ~prepared_.scan;
  // The program's pixels before their depth tests: they depend on the corners and the
  // textures alone, and most one-pixel triangles pass.
  prepared_shaded_ = 0;
  if (drawn != 0 && pipeline_->ShadesPixels()) {
    pipeline_->ShadePixels8(prepared_corners_, &prepared_.facts, drawn, prepared_.weights,
                            prepared_pixels_);
    prepared_shaded_ = drawn;
  }
}

bool CTriangleRasterizer::DrawPreparedPixel(int k) {
  const float* const* v = prepared_corners_ + 3 * k;
  last_perspective_ = false;
  if (!CanDraw()) return false;
  if ((prepared_.scan >> k) & 1u) return DrawTriangle(v[0], v[1], v[2]);
  corners_[0] = v[0];
  corners_[1] = v[1];
  corners_[2] = v[2];
  triangle_blocks_ = prepared_.blocks[k];
  span_buffer_->triangle_blocks = triangle_blocks_;
  const bool shaded = (prepared_shaded_ >> k) & 1u;
  if (!shaded) affine_step_ = PackSteps(prepared_.dudx[k], prepared_.dvdx[k]);
  DrawPixel(prepared_.row[k], prepared_columns_[k], prepared_.depth[k], prepared_.weights[k],
            shaded ? &prepared_pixels_[k] : nullptr);
  return true;
}
#endif

CTriangleRasterizer::Recorded CTriangleRasterizer::RecordOnePixel(const float* v0, const float* v1,
                                                                  const float* v2, int column,
                                                                  CKeptFragment* out) {
  int left = 0, right = 0;
  if (!Prepare(v0, v1, v2, &left, &right)) return Recorded::kNothing;
  if (last_perspective_ || column < left || column >= right || column >= target_.width ||
      row_ >= target_.height || row_ >= CKeptFragment::kDrawTriangle) {
    return Recorded::kScan;
  }
  // The depth and weights TestSpan and EmitAffine give a span of one pixel at `column`.
  SetUpDepth();
  const float x = static_cast<float>(column) + 0.5f;
  out->row = static_cast<uint16_t>(row_);
  out->column = static_cast<uint16_t>(column);
  out->depth = ConvertFloatBits(DepthAt(x, row_centre_));
  out->blocks = triangle_blocks_;
  FinishSetup();
  // The pipeline writes the pixel into the record instead of the target: an opaque
  // program never reads what it overwrites.
  EmitRun(&out->colour, 1, UAt(x, row_centre_), VAt(x, row_centre_), dudx_, dvdx_, 0.0f, 1.0f);
  Flush();
  return Recorded::kPixel;
}

void CTriangleRasterizer::SetUpDepth() {
  const float ex1 = x_[1] - x_[0], ey1 = y_[1] - y_[0];
  const float ex2 = x_[2] - x_[0], ey2 = y_[2] - y_[0];
  const float dd1 = d_[1] - d_[0], dd2 = d_[2] - d_[0];
#if defined(__SSE2__)
  // The quotients side by side in one division: the same correctly rounded results as one
  // at a time, at the cost of one.
  alignas(16) float q[4];
  _mm_store_ps(q, _mm_div_ps(_mm_setr_ps(ey2 * dd1 - ey1 * dd2, ex1 * dd2 - ex2 * dd1, 0.0f, 0.0f),
                             _mm_set1_ps(area_)));
  ddx_ = q[0];
  ddy_ = q[1];
#else
  ddx_ = (ey2 * dd1 - ey1 * dd2) / area_;
  ddy_ = (ex1 * dd2 - ex2 * dd1) / area_;
#endif
  d0_ = d_[0] - x_[0] * ddx_ - y_[0] * ddy_;
  span_buffer_->depth_step = ddx_;
  depth_step_bits_ = ConvertFloatBits(ddx_);
  depth_pending_ = false;
}

void CTriangleRasterizer::FinishSetup() {
  SetUpWeights();
  pipeline_->SetupTriangle(corners_[0], corners_[1], corners_[2]);
  setup_pending_ = false;
}

void CTriangleRasterizer::SetUpWeights() {
  const float ex1 = x_[1] - x_[0], ey1 = y_[1] - y_[0];
  const float ex2 = x_[2] - x_[0], ey2 = y_[2] - y_[0];
#if defined(__SSE2__)
  alignas(16) float q[4];
  _mm_store_ps(q, _mm_div_ps(_mm_setr_ps(32768.0f * ey2, -32768.0f * ex2, -2147483648.0f * ey1,
                                         2147483648.0f * ex1),
                             _mm_set1_ps(area_)));
  dudx_ = q[0];
  dudy_ = q[1];
  dvdx_ = q[2];
  dvdy_ = q[3];
#else
  dudx_ = 32768.0f * ey2 / area_;
  dudy_ = -32768.0f * ex2 / area_;
  dvdx_ = -2147483648.0f * ey1 / area_;
  dvdy_ = 2147483648.0f * ex1 / area_;
#endif
  u0_ = -x_[0] * dudx_ - y_[0] * dudy_;
  v0_ = -x_[0] * dvdx_ - y_[0] * dvdy_;
  affine_step_ = PackSteps(dudx_, dvdx_);
}

bool CTriangleRasterizer::Scan(bool perspective) {
  Edge long_edge = MakeEdge(top_, bottom_, perspective);
  Edge short_edge = MakeEdge(top_, middle_, perspective);
  if (perspective) {
    SetUpDepth();
    // The chunk over which the perspective weights are interpolated linearly: long
    // enough that the error of the linear step stays below one weight unit per pixel.
    const float y_mid = y_[middle_];
    const float rho = DepthAt(long_edge.X(y_mid), y_mid) / d_[middle_];
    chunk_ = 16;
    if (rho > 0.0f && std::isfinite(rho)) {
      const float e = std::fabs(1.0f - 2.0f / (std::sqrt(rho) + 1.0f));
      if (e <= 1.0f / 65536.0f) {
        chunk_ = 65536;
      } else {
        chunk_ = std::max(16, static_cast<int>(1.0f / e));
      }
    }
  }
  const float first_centre = row_centre_;
  const int upper_rows = Count(y_[middle_] - row_centre_ + 1.0f);
  // Rows start at the target's top; the scan stops at its bottom, as a vertex projected
  // far below would otherwise cost millions of empty rows.
  for (int i = 0; i < upper_rows && row_ < target_.height; ++i) {
    ScanRow(parity_ ? long_edge : short_edge, parity_ ? short_edge : long_edge, perspective);
    ++row_;
    row_centre_ += 1.0f;
  }
  if (row_centre_ <= y_[bottom_]) {
    short_edge = MakeEdge(middle_, bottom_, perspective);
    const int lower_rows = perspective ? Count(y_[bottom_] - row_centre_ + 1.0f)
                                       : Count(y_[bottom_] - first_centre + 1.0f) - upper_rows;
    for (int i = 0; i < lower_rows && row_ < target_.height; ++i) {
      ScanRow(parity_ ? long_edge : short_edge, parity_ ? short_edge : long_edge, perspective);
      ++row_;
      row_centre_ += 1.0f;
    }
  }
  if (record_count_ > 0) Flush();
  return true;
}

bool CTriangleRasterizer::ScanAffine() {
  // Nearly every triangle that gets here covers a pixel centre: its depth plane's division
  // starts beside the slopes' instead of waiting for the first span.
  if (depth_pending_) SetUpDepth();
  const float x_top = x_[top_], y_top = y_[top_];
  const float x_middle = x_[middle_], y_middle = y_[middle_];
  const float x_bottom = x_[bottom_], y_bottom = y_[bottom_];
  // The long edge, the upper short edge and the lower one, each as MakeEdge makes it: a
  // division gives the same correctly rounded quotient in any lane, and so do the
  // products and differences of the intercepts.
  alignas(16) float slope[4], intercept[4];
#if defined(__SSE2__)
  const __m128 dy = _mm_setr_ps(y_bottom - y_top, y_middle - y_top, y_bottom - y_middle, 1.0f);
  const __m128 dx = _mm_setr_ps(x_bottom - x_top, x_middle - x_top, x_bottom - x_middle, 0.0f);
  const __m128 slopes = _mm_and_ps(_mm_cmpneq_ps(dy, _mm_setzero_ps()), _mm_div_ps(dx, dy));
  const __m128 intercepts =
      _mm_sub_ps(_mm_setr_ps(x_top, x_top, x_middle, 0.0f),
                 _mm_mul_ps(slopes, _mm_setr_ps(y_top, y_top, y_middle, 0.0f)));
  _mm_store_ps(slope, slopes);
  _mm_store_ps(intercept, intercepts);
#else
  const float dy[3] = {y_bottom - y_top, y_middle - y_top, y_bottom - y_middle};
  const float dx[3] = {x_bottom - x_top, x_middle - x_top, x_bottom - x_middle};
  for (int i = 0; i < 3; ++i) slope[i] = dy[i] != 0.0f ? dx[i] / dy[i] : 0.0f;
  intercept[0] = x_top - slope[0] * y_top;
  intercept[1] = x_top - slope[1] * y_top;
  intercept[2] = x_middle - slope[2] * y_middle;
#endif

  const int width = target_.width, height = target_.height;
  const int first_row = row_;
  const float first_centre = row_centre_;
  const int upper_rows = Count(y_middle - first_centre + 1.0f);
#if defined(__SSE2__)
  // The rows the walk scans, found at once: the upper part's, then, when the row after them
  // is still at or above the bottom vertex, the lower part's, none at or past the target's
  // bottom. Row centres first_centre + i are exact below 2^22, as the walk's sums are.
  if (height <= (1 << 22)) {
    int rows = 0;
    if (first_row < height) {
      rows = std::min(upper_rows, height - first_row);
      if (rows == upper_rows && first_centre + static_cast<float>(upper_rows) <= y_bottom) {
        const int lower_rows = Count(y_bottom - first_centre + 1.0f) - upper_rows;
        rows += std::clamp(lower_rows, 0, height - first_row - upper_rows);
      }
    }
    // The long edge is on the left when the middle vertex lies right of it.
    const __m128 long_left = _mm_castsi128_ps(_mm_set1_epi32(-parity_));
    const __m128 long_slope = _mm_shuffle_ps(slopes, slopes, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 long_intercept = _mm_shuffle_ps(intercepts, intercepts, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 upper_slope = _mm_shuffle_ps(slopes, slopes, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 upper_intercept = _mm_shuffle_ps(intercepts, intercepts, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 lower_slope = _mm_shuffle_ps(slopes, slopes, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 lower_intercept = _mm_shuffle_ps(intercepts, intercepts, _MM_SHUFFLE(2, 2, 2, 2));
    // Four rows at a time: each row's edges, span ends and length side by side, then the
    // rows whose span holds a pixel centre in order.
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i columns = _mm_set1_epi32(width);
    for (int base = 0; base < rows; base += 4) {
      const __m128i index = _mm_add_epi32(_mm_set1_epi32(base), lane);
      const __m128 yc = _mm_add_ps(_mm_set1_ps(first_centre), _mm_cvtepi32_ps(index));
      const __m128 upper = _mm_castsi128_ps(_mm_cmplt_epi32(index, _mm_set1_epi32(upper_rows)));
      const __m128 x_long = _mm_add_ps(_mm_mul_ps(long_slope, yc), long_intercept);
      const __m128 x_short = _mm_add_ps(_mm_mul_ps(Select4(upper, upper_slope, lower_slope), yc),
                                        Select4(upper, upper_intercept, lower_intercept));
      const __m128i l = MinInt4(PixelIndex4(Select4(long_left, x_long, x_short)), columns);
      const __m128i r = MinInt4(PixelIndex4(Select4(long_left, x_short, x_long)), columns);
      const __m128i n = _mm_sub_epi32(r, l);
      const __m128i scanned = _mm_and_si128(_mm_cmpgt_epi32(n, _mm_setzero_si128()),
                                            _mm_cmplt_epi32(index, _mm_set1_epi32(rows)));
      alignas(16) int32_t lefts[4], counts[4];
      alignas(16) float centres[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lefts), l);
      _mm_store_si128(reinterpret_cast<__m128i*>(counts), n);
      _mm_store_ps(centres, yc);
      for (unsigned left = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(scanned)));
           left != 0; left &= left - 1) {
        const int k = std::countr_zero(left);
        AffineSpan(first_row + base + k, centres[k], lefts[k], counts[k]);
      }
    }
    row_ = first_row + rows;
    row_centre_ = first_centre + static_cast<float>(rows);
    if (record_count_ > 0) Flush();
    return true;
  }
#endif
  int row = first_row;
  float yc = first_centre;
  // Rows start at or below the target's top (PixelIndex is never negative); the scan stops
  // at its bottom. Columns are held to the target's right.
  auto scan_row = [&](int short_edge) {
    // The long edge (0) is on the left when the middle vertex lies right of it.
    const int le = parity_ ? 0 : short_edge, re = parity_ ? short_edge : 0;
    const int l = std::min(PixelIndex(slope[le] * yc + intercept[le]), width);
    const int r = std::min(PixelIndex(slope[re] * yc + intercept[re]), width);
    if (r - l > 0) AffineSpan(row, yc, l, r - l);
    ++row;
    yc += 1.0f;
  };
  for (int i = 0; i < upper_rows && row < height; ++i) scan_row(1);
  if (yc <= y_bottom) {
    const int lower_rows = Count(y_bottom - first_centre + 1.0f) - upper_rows;
    for (int i = 0; i < lower_rows && row < height; ++i) scan_row(2);
  }
  row_ = row;
  row_centre_ = yc;
  if (record_count_ > 0) Flush();
  return true;
}

inline void CTriangleRasterizer::AppendRecord(uint32_t* address, int count, uint32_t weights,
                                              uint32_t step) {
  records_[record_count_++] = {address, count, weights, step};
  if (record_count_ == kRecordCapacity) [[unlikely]]
    Flush();
}

[[gnu::always_inline]] inline void CTriangleRasterizer::AffineSpan(int row, float yc, int l,
                                                                   int n) {
  if (depth_pending_) SetUpDepth();
  // Rounding on extreme coordinates may carry a span past the triangle's box: the blocks
  // it reaches are cleared and marked touched like the box's.
  if (l < box_left_ || l + n > box_right_) [[unlikely]] {
    const uint32_t reach = BlocksOfColumns(l, l + n - 1, target_.block_shift);
    if ((reach & ~triangle_blocks_) != 0) {
      triangle_blocks_ |= reach;
      span_buffer_->triangle_blocks = triangle_blocks_;
    }
  }
  const float x = static_cast<float>(l) + 0.5f;
  const float depth = DepthAt(x, yc);
  const uint32_t passed =
      n <= CSpanBuffer::kShortSpan
          ? span_buffer_->TestShortSpan(row, l, n, ConvertFloatBits(depth), depth_step_bits_)
          : CSpanBuffer::kUntested;
  if (passed == CSpanBuffer::kUntested) [[unlikely]] {
    AffineRuns(row, yc, l, n, depth);
    return;
  }
  if (target_.touched) target_.touched[row] |= triangle_blocks_;
  if (passed == 0) return;
  if (setup_pending_) FinishSetup();
  uint32_t* const address = RowAddress(row) + l;
  const float u = UAt(x, yc), v = VAt(x, yc);
  // EmitRun's records with a step of one pixel, each run one record: offset + i x 1 is
  // exact.
  auto emit = [&](int start, int count) __attribute__((always_inline)) {
    const float offset = static_cast<float>(start);
    AppendRecord(address + start, count, PackWeights(u + offset * dudx_, v + offset * dvdx_),
                 affine_step_);
  };
  if (passed == (1u << n) - 1) {
    emit(0, n);
    return;
  }
  for (uint32_t left = passed; left != 0;) {
    const int start = std::countr_zero(left);
    const int count = std::countr_one(left >> start);
    emit(start, count);
    left &= ~0u << (start + count);
  }
}

void CTriangleRasterizer::AffineRuns(int row, float yc, int l, int n, float depth) {
  CSpanBuffer& spans = *span_buffer_;
  spans.row = row;
  spans.span_length = n;
  spans.span_column = l;
  spans.span_depth = depth;
  int32_t* const runs = spans.GetRunList();
  runs[0] = n;
  if (!spans.RunTest()) return;
  if (target_.touched) target_.touched[row] |= triangle_blocks_;
  if (setup_pending_) {
    if (runs[0] <= 0 && -runs[1] >= n) return;
    FinishSetup();
  }
  uint32_t* const row_base = RowAddress(row);
  const float x = static_cast<float>(l) + 0.5f;
  const float u = UAt(x, yc), v = VAt(x, yc);
  const float du = dudx_, dv = dvdx_;
  // EmitRun's records with a step of one pixel: offset + i x 1 is exact, and so is the
  // step of 32 pixels between records.
  auto emit = [&](uint32_t* address, int count, float offset) __attribute__((always_inline)) {
    while (count > 0) {
      const int pixels = std::min(count, 32);
      AppendRecord(address, pixels, PackWeights(u + offset * du, v + offset * dv), affine_step_);
      address += pixels;
      count -= pixels;
      offset += 32.0f;
    }
  };
  if (runs[0] == n) {
    emit(row_base + l, n, 0.0f);
    return;
  }
  int covered = 0;
  for (int i = 0; covered < n; ++i) {
    const int run = runs[i];
    if (run > 0) emit(row_base + l + covered, run, static_cast<float>(covered));
    covered += std::abs(run);
  }
}

const int32_t* CTriangleRasterizer::TestSpan(int l, int n) {
  if (depth_pending_) SetUpDepth();
  CSpanBuffer& spans = *span_buffer_;
  spans.row = row_;
  spans.span_length = n;
  spans.span_column = l;
  spans.span_depth = DepthAt(static_cast<float>(l) + 0.5f, row_centre_);
  spans.GetRunList()[0] = n;
  // Rounding on extreme coordinates may carry a span past the triangle's box: the blocks
  // it reaches are cleared and marked touched like the box's.
  const uint32_t reach = BlocksOfColumns(l, l + n - 1, target_.block_shift);
  if ((reach & ~triangle_blocks_) != 0) {
    triangle_blocks_ |= reach;
    spans.triangle_blocks = triangle_blocks_;
  }
  if (!spans.RunTest()) return nullptr;
  if (target_.touched) target_.touched[row_] |= triangle_blocks_;
  const int32_t* runs = spans.GetRunList();
  if (setup_pending_) {
    // A run list opens with the passing count; a first entry of 0 is followed by a
    // hidden run, which covers the span when nothing passes.
    if (runs[0] <= 0 && -runs[1] >= n) return nullptr;
    FinishSetup();
  }
  return runs;
}

uint32_t* CTriangleRasterizer::RowBase() const { return RowAddress(row_); }

void CTriangleRasterizer::EmitAffine(int l, int n, const int32_t* runs) {
  uint32_t* row_base = RowBase();
  const float yc = row_centre_;
  const float u = UAt(static_cast<float>(l) + 0.5f, yc);
  const float v = VAt(static_cast<float>(l) + 0.5f, yc);
  if (runs[0] == n) {
    EmitRun(row_base + l, n, u, v, dudx_, dvdx_, 0.0f, 1.0f);
    return;
  }
  int covered = 0;
  for (int i = 0; covered < n; ++i) {
    const int run = runs[i];
    const int length = std::abs(run);
    if (run > 0) {
      EmitRun(row_base + l + covered, run, u, v, dudx_, dvdx_, static_cast<float>(covered), 1.0f);
    }
    covered += length;
  }
}

void CTriangleRasterizer::ScanRow(const Edge& left_edge, const Edge& right_edge, bool perspective) {
  // Rows and columns outside the target are never touched, whatever the vertices say.
  if (row_ < 0 || row_ >= target_.height) return;
  const float yc = row_centre_;
  const float xl = left_edge.X(yc);
  const float xr = right_edge.X(yc);
  const int l = std::min(PixelIndex(xl), target_.width);
  const int r = std::min(PixelIndex(xr), target_.width);
  const int n = r - l;
  if (n <= 0) return;
  const int32_t* runs = TestSpan(l, n);
  if (!runs) return;
  if (!perspective) {
    EmitAffine(l, n, runs);
    return;
  }
  uint32_t* row_base = RowBase();

  // Perspective: exact weights at the span's ends (the edge points moved to the heights
  // where the affine planes give their true weights), linear in between or per chunk.
  const float depth_l = DepthAt(xl, yc);
  const float depth_r = DepthAt(xr, yc);
  const float yl2 = depth_l > 0.0f ? left_edge.CorrectedY(depth_l, yc) : yc;
  const float yr2 = depth_r > 0.0f ? right_edge.CorrectedY(depth_r, yc) : yc;
  const float xl2 = left_edge.X(yl2);
  const float xr2 = right_edge.X(yr2);
  const float ul = UAt(xl2, yl2);
  const float vl = VAt(xl2, yl2);
  const float g = (yr2 - yl2) / ((xr2 - xl2) + 1e-20f);
  const float du = dudx_ + g * dudy_;
  const float dv = dvdx_ + g * dvdy_;
  const float inverse_span = 1.0f / depth_r - 1.0f / depth_l;
  const bool chunked = n > chunk_ && depth_l > 0.0f && depth_r > 0.0f && inverse_span != 0.0f;

  if (!chunked) {
    const float f = (xr2 - xl2) / (xr - xl);
    int covered = 0;
    for (int i = 0; covered < n; ++i) {
      const int run = runs[i];
      if (run > 0) {
        const float offset = (static_cast<float>(l + covered) - xl + 0.5f) * f;
        EmitRun(row_base + l + covered, run, ul, vl, du, dv, offset, f);
      }
      covered += std::abs(run);
    }
    return;
  }

  const float k = (xr2 - xl2) / inverse_span;
  float depth = DepthAt(static_cast<float>(l) + 0.5f, yc);
  int covered = 0;
  for (int i = 0; covered < n; ++i) {
    const int run = runs[i];
    if (run <= 0) {
      depth += static_cast<float>(-run) * ddx_;
      covered -= run;
      continue;
    }
    uint32_t* address = row_base + l + covered;
    int remaining = run;
    while (remaining > 0) {
      const int pixels = std::min(remaining, chunk_);
      const float next = depth + static_cast<float>(pixels) * ddx_;
      const float offset = (1.0f / depth - 1.0f / depth_l) * k;
      const float t = (1.0f / next - 1.0f / depth) * k / static_cast<float>(pixels);
      EmitRun(address, pixels, ul, vl, du, dv, offset, t);
      address += pixels;
      remaining -= pixels;
      depth = next;
    }
    covered += run;
  }
}

void CTriangleRasterizer::EmitRun(uint32_t* address, int count, float u, float v, float du,
                                  float dv, float offset, float t) {
  const uint32_t step = PackSteps(t * du, t * dv);
  while (count > 0) {
    const int pixels = std::min(count, 32);
    AppendRecord(address, pixels, PackWeights(u + offset * du, v + offset * dv), step);
    address += pixels;
    count -= pixels;
    offset += 32.0f * t;
  }
}

void CTriangleRasterizer::Flush() {
  records_[record_count_] = {nullptr, 0, 0, 0};
  pipeline_->DrawSpans(records_.get());
  record_count_ = 0;
}

}  // namespace plenar
