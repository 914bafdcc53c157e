// Scan conversion of the software renderer: one screen triangle at a time, the pixel
// centres it covers (fill rule below), the depth test through the target's span buffer,
// and the visible pixels handed to the span pipeline as span records.
//
// Fill rule: a row's span is the columns truncate(x_left + 0.5) .. truncate(x_right +
// 0.5) - 1, rows from truncate(y_top + 0.5) while the row centre is at or above the
// bottom vertex. A centre exactly on a top or left edge is not drawn, one on a bottom or
// right edge is, so triangles sharing an edge draw each pixel once. Only triangles wound
// clockwise on the y-down screen draw pixels.
#pragma once

#include <cstdint>
#include <memory>

#include "player/render/span_buffer.h"
#include "player/render/span_pipeline.h"
#if defined(__SSE2__)
#include "player/render/x86/one_pixel_avx2.h"
#endif

namespace plenar {

struct CKeptFragment;
struct CRenderState;

// Which of four triangles DrawTriangle would turn away before any set-up: no row centre
// or no column centre within its box, or no area. Bit k stands for the triangle whose
// vertices are corners[3k], corners[3k + 1] and corners[3k + 2] (x and y the first two
// floats). A triangle with a NaN coordinate is never in the mask; DrawTriangle decides.
// The same arithmetic as DrawTriangle's, four at a time, so that a mesh far away, most
// of whose triangles fall between pixel centres, costs a few instructions a triangle.
unsigned RejectedBeforeSetup4(const float* const corners[12]);

// What a batch can tell of four triangles before any set-up, for a target of `width` x
// `height` pixels (bit k for the triangle of corners[3k] .. corners[3k + 2]):
// - empty: DrawTriangle draws no pixel. It turns the triangle away, or the only row it
//   scans has no pixel centre between the edges (the common case of a triangle smaller
//   than a pixel whose box holds one centre that lies outside it).
// - single: the only row DrawTriangle scans holds exactly one pixel, at column[k] of row
//   truncate(y_top + 0.5); DrawOnePixel draws it without setting up the edges.
// The same edges, rounding and tie rules as the scan, four at a time, so that what the
// masks say is what the scan would do. Triangles with a NaN coordinate are in neither
// mask.
struct CQuadCoverage {
  unsigned empty = 0;
  unsigned single = 0;
  int column[4] = {};
};
CQuadCoverage ClassifyTriangles4(const float* const corners[12], int width, int height);

// Compacts `count` triangles, three indices each into `vertices` (`words` floats a vertex,
// `vertex_count` of them), to those a batch might draw, and returns how many are left, in
// their order. A triangle goes only when ClassifyTriangles4 finds it empty on a target of
// any size, which reads nothing but its corners: a list kept for later frames then stays
// exact whatever the target, its depth state or its sampling. Triangles with an index past
// the vertices, or a corner that is NaN or millions of pixels out, stay for the batch to
// judge.
int DropEmptyTriangles(const float* vertices, int words, int vertex_count, uint16_t* indices,
                       int count);

// What the rasteriser draws into: the colour buffer, the per-row masks of touched column
// blocks, the block shift they use and the depth buffer.
struct CRasterTargetView {
  uint32_t* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  int width = 0;
  int height = 0;
  uint32_t* touched = nullptr;  // one mask per row, or null
  int block_shift = 0;
  CSpanBuffer* span_buffer = nullptr;
};

class CTriangleRasterizer {
 public:
  static constexpr int kRecordCapacity = 128;
  // The bounding-box area above which triangles of varying depth get perspective scans.
  static constexpr float kPerspectiveArea = 256.0f;

  CTriangleRasterizer();
  virtual ~CTriangleRasterizer();
  CTriangleRasterizer(const CTriangleRasterizer&) = delete;
  CTriangleRasterizer& operator=(const CTriangleRasterizer&) = delete;

  void SetDepthTest(bool on) { depth_test_ = on; }
  void SetDepthWrite(bool on) { depth_write_ = on; }
  void SetRenderState(const CRenderState* state) { state_ = state; }
  const CRenderState* GetRenderState() const { return state_; }
  // The target and the camera's near and far planes the next batch draws with.
  void SetTarget(const CRasterTargetView& target) { target_ = target; }
  void SetDepthRange(float near_plane, float far_plane);

  // Compiles the pipeline for the render state and selects the span test.
  void BeginBatch();
  // Each vertex: x, y, an ignored word, reciprocal depth, then the render state's colours
  // and texture coordinates. False when the triangle covers no row, no column or no area.
  virtual bool DrawTriangle(const float* v0, const float* v1, const float* v2);
  // The same as DrawTriangle for a triangle that ClassifyTriangles4 found to cover the
  // single pixel at `column` of its first row: one depth test and one shaded pixel with the
  // weights the scan gives that centre. Anything else is left to the full scan.
  bool DrawOnePixel(const float* v0, const float* v1, const float* v2, int column);
#if defined(__SSE2__)
  // The triangles k of a group of eight (corners[3k] .. corners[3k + 2]) named in `lanes`,
  // which ClassifyTriangles8 found to cover one pixel, at column[k], set up and shaded
  // together: then DrawPreparedPixel(k), k in `lanes`, draws triangle k exactly as
  // DrawOnePixel would, until the next call. Every corner of the eight must be a whole
  // vertex of the render state's layout (the program may read them all); the corners and
  // columns must stay in place meanwhile, and the render state and its textures as they
  // are. Processors with AVX2 only.
  void PrepareOnePixels8(const float* const corners[24], unsigned lanes, const int column[8]);
  bool DrawPreparedPixel(int k);
#endif
  // What DrawOnePixel would hand the depth test, for a batch kept between frames: the
  // pixel's row, column, depth as the test compares it, the triangle's column blocks and
  // the colour the pipeline gives it, whatever the depth buffer holds. Nothing is tested,
  // written or marked. kScan when only the full scan can say (DrawOnePixel would scan),
  // kNothing when DrawTriangle would turn the triangle away.
  enum class Recorded { kPixel, kScan, kNothing };
  Recorded RecordOnePixel(const float* v0, const float* v1, const float* v2, int column,
                          CKeptFragment* out);
  // DrawTriangle through the general edge walk only, row by row through the edges that
  // also serve perspective scans. The faster paths for affine and one-pixel triangles
  // must leave exactly what this leaves.
  bool DrawTriangleWalked(const float* v0, const float* v1, const float* v2);

  CSpanPipeline& GetPipeline() { return *pipeline_; }
  float GetDepthScale() const { return depth_scale_; }
  // Which scan the last drawn triangle took.
  bool LastScanWasPerspective() const { return last_perspective_; }
  // The pixels between exact weights in the last perspective scan.
  int GetChunkLength() const { return chunk_; }

 private:
  struct Edge {
    float slope = 0.0f;
    float intercept = 0.0f;
    bool perspective = false;
    float y_base = 0.0f;   // y_a - k
    float k_depth = 0.0f;  // k * D_a
    float X(float y) const { return slope * y + intercept; }
    float CorrectedY(float depth, float row_centre) const {
      return perspective ? k_depth / depth + y_base : row_centre;
    }
  };

  Edge MakeEdge(int a, int b, bool perspective) const;
  // Whether there is a target and a depth test to draw through.
  bool CanDraw() const {
    return target_.pixels && span_buffer_ && span_buffer_->GetRunListSize() >= 1;
  }
  // The first pixel of `row` of the target.
  uint32_t* RowAddress(int row) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(target_.pixels) +
                                       static_cast<ptrdiff_t>(row) * target_.pitch);
  }
  // The corners' positions and depths; false when there is no target to draw into.
  bool LoadCorners(const float* v0, const float* v1, const float* v2);
  // The column blocks from `left` to `right` - 1, for the depth clear and touched masks.
  void MarkBlocks(int left, int right);
  // Asks for the depth and colour lines at column `left` of the rows from `first_row`.
  void PrefetchRows(int first_row, int left) const;
  // The triangle in work from its first row, with its planes and set-up still to come.
  void KeepCorners(const float* v0, const float* v1, const float* v2, float area, int first_row);
  // DrawTriangle up to the scan: false when it turns the triangle away.
  bool Prepare(const float* v0, const float* v1, const float* v2, int* left, int* right);
  // The weight planes and the pipeline's triangle setup, done once a pixel passes.
  void FinishSetup();
  // The weight planes alone.
  void SetUpWeights();
  // The one pixel of corners_ at `column` of `row`, with its depth and packed weights
  // there, and triangle_blocks_ and affine_step_ set up: tested, marked and shaded as
  // AffineSpan does; its colour is *shaded where that is not null.
  void DrawPixel(int row, int column, float depth, uint32_t weights, const uint32_t* shaded);
  // The depth plane, done once a span covers a pixel centre.
  void SetUpDepth();
  float DepthAt(float x, float y) const { return d0_ + x * ddx_ + y * ddy_; }
  float UAt(float x, float y) const { return u0_ + x * dudx_ + y * dudy_; }
  float VAt(float x, float y) const { return v0_ + x * dvdx_ + y * dvdy_; }
  bool Scan(bool perspective);
  void ScanRow(const Edge& left, const Edge& right, bool perspective);
  // Scan for a triangle that is not scanned in perspective: the same rows, spans and
  // records, with the three edges' slopes found in one division and each row's span
  // tested and emitted in place.
  bool ScanAffine();
  // The depth test of the span of `n` pixels from column `l` in `row` (centre `yc`) and
  // the records of its visible runs, as TestSpan and EmitAffine give them.
  inline void AffineSpan(int row, float yc, int l, int n);
  // AffineSpan for spans the short test does not take: through the run list.
  void AffineRuns(int row, float yc, int l, int n, float depth);
  // The depth test of the span of `n` pixels from column `l` in the current row and, once
  // a pixel passes, the triangle's set-up: the run list, or null when nothing is drawn.
  const int32_t* TestSpan(int l, int n);
  // The records of the visible runs of that span, weighted from the affine planes.
  void EmitAffine(int l, int n, const int32_t* runs);
  uint32_t* RowBase() const;
  // Records for `count` pixels whose weights are (u, v) + (offset + i * t) * (du, dv).
  void EmitRun(uint32_t* address, int count, float u, float v, float du, float dv, float offset,
               float t);
  void AppendRecord(uint32_t* address, int count, uint32_t weights, uint32_t step);
  void Flush();

  // Planes: D, u (weight of vertex 1 x 32768), v (weight of vertex 2 x 2^31).
  float ddx_ = 0, ddy_ = 0, d0_ = 0;
  float dudx_ = 0, dudy_ = 0, u0_ = 0;
  float dvdx_ = 0, dvdy_ = 0, v0_ = 0;
  uint32_t affine_step_ = 0;  // PackSteps(dudx_, dvdx_): the records' step in an affine scan
  float row_centre_ = 0;
  float area_ = 0;
  uint32_t triangle_blocks_ = 0;
  int box_left_ = 0, box_right_ = 0;  // the columns MarkBlocks marked, right exclusive
  int32_t depth_step_bits_ = 0;       // ddx_ as the depth test converts it
  float x_[3] = {}, y_[3] = {}, d_[3] = {};
  int top_ = 0, bottom_ = 0, middle_ = 0, parity_ = 0;
  int row_ = 0;
  const float* corners_[3] = {};  // the vertices of the triangle in work
  bool setup_pending_ = false;    // the pipeline has not yet seen corners_
  bool depth_pending_ = false;    // ddx_, ddy_ and d0_ are not yet this triangle's
  int chunk_ = 65536;  // pixels interpolated linearly in a perspective scan

#if defined(__SSE2__)
  COnePixels8 prepared_;
  const float* const* prepared_corners_ = nullptr;  // the caller's 24 corners
  const int* prepared_columns_ = nullptr;           // and 8 columns
  uint32_t prepared_pixels_[8] = {};
  unsigned prepared_shaded_ = 0;  // the lanes of prepared_pixels_ that hold their colour
#endif
  std::unique_ptr<CSpanRecord[]> records_;
  int record_count_ = 0;
  std::unique_ptr<CSpanPipeline> pipeline_;
  CRasterTargetView target_;
  CSpanBuffer* span_buffer_ = nullptr;
  const CRenderState* state_ = nullptr;
  float near_ = 1.0f, far_ = 1.0f;
  float depth_scale_ = 1073741824.0f;
  bool depth_test_ = false;
  bool depth_write_ = false;
  bool last_perspective_ = false;
};

}  // namespace plenar
