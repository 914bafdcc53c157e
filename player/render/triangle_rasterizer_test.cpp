#include "player/render/triangle_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/base/cpu.h"
#include "player/device/render_state.h"
#include "player/render/raster_convert.h"

#if defined(__SSE2__)
#include "player/render/x86/rasterizer_avx2.h"
#endif

namespace plenar {
namespace {

using Vertex = std::array<float, 8>;

Vertex At(float x, float y, float reciprocal_depth = 0.5f) {
  return {x, y, 0.0f, reciprocal_depth, 0, 0, 0, 0};
}

// Stands in for a pixel program: counts how often each pixel is drawn (or stamps an id)
// and keeps every record it was given.
class RecordingDrawer : public CSpanDrawer {
 public:
  SpanRoutine GetRoutines(SetupRoutine* setup) override {
    *setup = &Setup;
    return &Span;
  }
  static void Setup(CSpanDrawer* drawer, const float*, const float*, const float*) {
    ++static_cast<RecordingDrawer*>(drawer)->setups;
  }
  static const CSpanRecord* Span(CSpanDrawer* drawer, const CSpanRecord* first) {
    auto* self = static_cast<RecordingDrawer*>(drawer);
    ++self->batches;
    return ForEachGroup(first, [&](uint32_t*, int, int, const CSpanRecord* record, int count) {
      for (int r = 0; r < count; ++r, ++record) {
        self->records.push_back(*record);
        for (int i = 0; i < record->count; ++i) {
          record->address[i] = self->stamp ? self->stamp : record->address[i] + 1;
        }
      }
    });
  }

  std::vector<CSpanRecord> records;
  int setups = 0;
  int batches = 0;
  uint32_t stamp = 0;  // 0 counts draws
};

// A target with its depth buffer and a rasteriser whose one drawer records what it is
// given.
// The depth modes a batch can draw in: no test, test and write, test alone.
struct DepthMode {
  bool test, write;
};
constexpr DepthMode kDepthModes[] = {{false, false}, {true, true}, {true, false}};

struct Canvas {
  void SetUpTarget(int width, int height, bool depth_test, bool depth_write) {
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height, 0);
    drawer_.records.clear();
    touched_.assign(height, 0);
    ASSERT_TRUE(spans_.Resize(width, height));
    table_.drawers[kColourInterpolatorRow][0] = &drawer_;
    CSpanPipeline& pipeline = rasterizer_.GetPipeline();
    pipeline.SetDrawerTable(&table_);
    pipeline.BindRegisters(register_array_, registers_.data());
    state_.Reset();
    state_.colour_count = 1;
    rasterizer_.SetRenderState(&state_);
    CRasterTargetView target;
    target.pixels = pixels_.data();
    target.pitch = width * 4;
    target.width = width;
    target.height = height;
    target.touched = touched_.data();
    target.block_shift = spans_.GetBlockShift();
    target.span_buffer = &spans_;
    rasterizer_.SetTarget(target);
    rasterizer_.SetDepthRange(1.0f, 4.0f);
    rasterizer_.SetDepthTest(depth_test);
    rasterizer_.SetDepthWrite(depth_write);
    rasterizer_.BeginBatch();
  }
  void SetUpTarget(int width, int height, bool depth_test) {
    SetUpTarget(width, height, depth_test, depth_test);
  }

  bool Draw(const Vertex& a, const Vertex& b, const Vertex& c) {
    return rasterizer_.DrawTriangle(a.data(), b.data(), c.data());
  }
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // The weights a record gives pixel i, in units of 1/32768.
  static void WeightsOf(const CSpanRecord& record, int i, int* u, int* v) {
    *u = static_cast<int16_t>(record.weights & 0xFFFF) +
         i * static_cast<int16_t>(record.step & 0xFFFF);
    *v = static_cast<int16_t>(record.weights >> 16) + i * static_cast<int16_t>(record.step >> 16);
  }
  int ColumnOf(const uint32_t* address) const {
    return static_cast<int>((address - pixels_.data()) % width_);
  }
  int RowOf(const uint32_t* address) const {
    return static_cast<int>((address - pixels_.data()) / width_);
  }

  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> touched_;
  std::vector<uint32_t> registers_ = std::vector<uint32_t>(kPixelRegisterCount * 256);
  uint32_t* register_array_[kPixelRegisterCount] = {};
  CSpanBuffer spans_;
  CSpanDrawerTable table_;
  RecordingDrawer drawer_;
  CRenderState state_{};
  CTriangleRasterizer rasterizer_;
};

class RasterTest : public ::testing::Test, protected Canvas {};

// Pixel centres strictly inside a convex polygon given clockwise on the y-down screen.
bool StrictlyInside(const std::vector<std::array<double, 2>>& polygon, double x, double y) {
  for (size_t i = 0; i < polygon.size(); ++i) {
    const auto& a = polygon[i];
    const auto& b = polygon[(i + 1) % polygon.size()];
    if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) <= 0.0) return false;
  }
  return true;
}

TEST_F(RasterTest, FanSharesEdgesThroughPixelCentresWithoutGapsOrOverlaps) {
  SetUpTarget(64, 64, false);
  // A convex polygon around (32.5, 32.5) with vertices on pixel centres and off them, so
  // that shared edges pass exactly through centres.
  std::vector<std::array<double, 2>> polygon;
  for (int i = 0; i < 11; ++i) {
    const double angle = 2.0 * M_PI * i / 11.0;
    const double radius = (i % 2) ? 27.0 : 24.3;
    double x = 32.5 + radius * std::cos(angle), y = 32.5 + radius * std::sin(angle);
    if (i % 3 == 0) x = std::floor(x) + 0.5, y = std::floor(y) + 0.5;
    polygon.push_back({x, y});
  }
  const Vertex centre = At(32.5f, 32.5f);
  for (size_t i = 0; i < polygon.size(); ++i) {
    const auto& a = polygon[i];
    const auto& b = polygon[(i + 1) % polygon.size()];
    Draw(centre, At(static_cast<float>(a[0]), static_cast<float>(a[1])),
         At(static_cast<float>(b[0]), static_cast<float>(b[1])));
  }
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_LE(Pixel(x, y), 1u) << x << "," << y;
      if (StrictlyInside(polygon, x + 0.5, y + 0.5)) {
        ASSERT_EQ(Pixel(x, y), 1u) << x << "," << y;
      }
    }
  }
}

TEST_F(RasterTest, StripOfJitteredQuadsCoversEveryCentreOnce) {
  SetUpTarget(80, 48, false);
  // A grid whose inner points sit on pixel centres or just beside them; its outer border
  // lies between centres, so every centre inside it must be drawn exactly once.
  const int columns = 7, rows = 4;
  auto point = [&](int i, int j) {
    float x = 3.25f + i * 10.0f, y = 2.25f + j * 10.0f;
    if (i > 0 && i < columns && j > 0 && j < rows) {
      x += ((i + j) % 3 == 0) ? 0.25f : ((i * j) % 2 ? -3.0f : 2.75f);
      y += ((i + 2 * j) % 3 == 0) ? 0.25f : -2.5f;
    }
    return At(x, y);
  };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const Vertex a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1),
                   d = point(i, j + 1);
      Draw(a, b, c);
      Draw(a, c, d);
    }
  }
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool inside = x + 0.5 > 3.25 && x + 0.5 < 73.25 && y + 0.5 > 2.25 && y + 0.5 < 42.25;
      ASSERT_EQ(Pixel(x, y), inside ? 1u : 0u) << x << "," << y;
    }
  }
}

TEST_F(RasterTest, RejectedTrianglesAndWinding) {
  SetUpTarget(32, 32, false);
  // All vertices on one row, no column centre, no area: false and no triangle setup.
  EXPECT_FALSE(Draw(At(1, 5), At(20, 5), At(9, 5)));
  EXPECT_FALSE(Draw(At(4.6f, 1), At(5.4f, 20), At(5.2f, 9)));
  EXPECT_FALSE(Draw(At(1, 1), At(10, 10), At(20, 20)));
  EXPECT_EQ(drawer_.setups, 0);
  // Counter-clockwise on the y-down screen: scanned, nothing drawn, so the drawers are
  // never set up for it.
  EXPECT_TRUE(Draw(At(1, 1), At(1, 20), At(20, 1)));
  EXPECT_EQ(drawer_.setups, 0);
  EXPECT_TRUE(drawer_.records.empty());
  EXPECT_TRUE(Draw(At(1, 1), At(20, 1), At(1, 20)));
  EXPECT_EQ(drawer_.setups, 1);
  EXPECT_FALSE(drawer_.records.empty());
}

// The four-at-a-time test that lets a batch skip triangles must turn away exactly the
// triangles DrawTriangle itself turns away, and never one that would draw a pixel.
TEST_F(RasterTest, FourWideRejectionIsExactlyDrawTrianglesOwn) {
  SetUpTarget(64, 64, false);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::array<Vertex, 3>> triangles = {
      {At(1, 5), At(20, 5), At(9, 5)},                    // one row, no centre
      {At(4.6f, 1), At(5.4f, 20), At(5.2f, 9)},           // no column centre
      {At(1, 1), At(10, 10), At(20, 20)},                 // no area
      {At(2.5f, 2.5f), At(3.5f, 2.5f), At(3.5f, 3.5f)},   // edges through centres
      {At(2.5f, 2.49f), At(3.5f, 2.49f), At(3.5f, 2.5f)},  // bottom edge on a row centre
      {At(-0.0f, 0.0f), At(0.5f, 0.0f), At(0.5f, 0.5f)},
      {At(-3, -3), At(-1, -3), At(-1, -1)},               // above and left of the target
      {At(10, 10), At(inf, 10), At(inf, inf)},
      {At(-inf, 4), At(8, 4), At(8, 9)},
      {At(1e30f, 5), At(2e30f, 5), At(2e30f, 9)},
      {At(8388607.5f, 3), At(8388609, 3), At(8388609, 8)},
      {At(nan, 1), At(10, 1), At(10, 10)},
      {At(1, 1), At(10, nan), At(10, 10)},
      {At(1, 1), At(1, 20), At(20, 1)},                   // the other winding
  };
  // Small triangles on a grid of quarter pixels, so that corners and edges often fall
  // exactly on centres and on the half-way lines the indices are taken at.
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 4000; ++i) {
    const float x = 0.25f * static_cast<float>(next(200)), y = 0.25f * static_cast<float>(next(200));
    std::array<Vertex, 3> t;
    for (Vertex& v : t) {
      v = At(x + 0.25f * static_cast<float>(next(9)), y + 0.25f * static_cast<float>(next(9)));
    }
    triangles.push_back(t);
  }
  while (triangles.size() % 4 != 0) triangles.push_back(triangles.front());
  int rejected = 0, drawing = 0;
  for (size_t first = 0; first < triangles.size(); first += 4) {
    const float* corners[12];
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
    }
    const unsigned mask = RejectedBeforeSetup4(corners);
    for (int k = 0; k < 4; ++k) {
      const auto& t = triangles[first + k];
      bool has_nan = false;
      for (const Vertex& v : t) has_nan = has_nan || std::isnan(v[0]) || std::isnan(v[1]);
      const std::vector<uint32_t> before = pixels_;
      const bool drawn = Draw(t[0], t[1], t[2]);
      SCOPED_TRACE(::testing::Message() << "triangle " << first + k);
      if ((mask >> k) & 1u) {
        EXPECT_FALSE(has_nan);
        EXPECT_FALSE(drawn);
        EXPECT_EQ(pixels_, before);
        ++rejected;
      } else if (!has_nan) {
        EXPECT_TRUE(drawn);
      }
      drawing += pixels_ != before;
    }
  }
  // The fixture holds both kinds in numbers.
  EXPECT_GT(rejected, 500);
  EXPECT_GT(drawing, 500);
}

// Triangles at the edges of the classification: edges and corners on pixel centres, ties,
// the target's last row and column and beyond, no area, infinities and NaN, both windings,
// then thousands of tiny ones on an eighth-pixel grid over a 24 x 20 target.
std::vector<std::array<Vertex, 3>> ClassifierSweep() {
  constexpr int kWidth = 24, kHeight = 20;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::array<Vertex, 3>> triangles = {
      {At(2.5f, 2.5f), At(3.5f, 2.5f), At(3.5f, 3.5f)},  // edges through centres
      {At(3.5f, 4.2f), At(3.9f, 4.6f), At(3.5f, 4.9f)},  // centre on a vertical edge
      {At(3.5f, 4.2f), At(3.5f, 4.9f), At(3.1f, 4.6f)},
      {At(5.2f, 6.5f), At(5.9f, 6.5f), At(5.5f, 6.9f)},  // centre on a horizontal edge
      {At(5.2f, 6.5f), At(5.5f, 6.1f), At(5.9f, 6.5f)},
      {At(7.5f, 8.5f), At(7.9f, 8.7f), At(7.2f, 8.9f)},  // corner on the centre
      {At(2.2f, 3.5f), At(3.2f, 3.5f), At(2.7f, 4.1f)},  // tied rows pick the top
      {At(2.7f, 3.4f), At(2.2f, 3.9f), At(3.2f, 3.9f)},
      {At(23.2f, 19.2f), At(23.9f, 19.4f), At(23.4f, 19.9f)},  // last column and row
      {At(23.2f, 20.2f), At(23.9f, 20.4f), At(23.4f, 20.9f)},  // below the target
      {At(24.2f, 5.2f), At(24.9f, 5.4f), At(24.4f, 5.9f)},     // right of the target
      {At(-0.3f, 0.2f), At(0.7f, 0.3f), At(0.2f, 0.9f)},
      {At(22.7f, 5.2f, 0.3f), At(400.0f, 5.3f, 0.8f), At(22.7f, 5.8f, 0.5f)},  // wide, one row
      // A needle across 300 columns whose one row holds one pixel, scanned in perspective.
      {At(-140.0f, 12.0f, 0.1f), At(160.0f, 13.0f, 0.9f), At(-138.4f, 12.0f, 0.5f)},
      {At(9.2f, 9.2f), At(9.6f, 9.6f), At(9.8f, 9.8f)},                        // no area
      {At(10, 10), At(inf, 10), At(inf, inf)},
      {At(-inf, 4.2f), At(8.3f, 4.4f), At(8.1f, 4.9f)},
      {At(6.2f, 7.2f), At(1e30f, 7.3f), At(6.4f, 7.9f)},
      {At(8388607.5f, 3), At(8388609, 3), At(8388609, 3.8f)},
      {At(nan, 1.2f), At(1.9f, 1.3f), At(1.4f, 1.8f)},
      {At(1.2f, 1.2f), At(1.9f, nan), At(1.4f, 1.8f)},
  };
  for (size_t i = 0, n = triangles.size(); i < n; ++i) {  // the other winding too
    triangles.push_back({triangles[i][0], triangles[i][2], triangles[i][1]});
  }
  // Tiny triangles on an eighth-pixel grid, so that corners and edges often lie exactly
  // on pixel centres, with depths on both sides of what the depth buffer holds.
  uint32_t seed = 2024;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < 6000; ++i) {
    const float x = 0.125f * static_cast<float>(next(8 * kWidth + 8) - 8);
    const float y = 0.125f * static_cast<float>(next(8 * kHeight + 8) - 8);
    std::array<Vertex, 3> t;
    for (Vertex& v : t) {
      v = At(x + 0.125f * static_cast<float>(next(13)), y + 0.125f * static_cast<float>(next(13)),
             0.2f + 0.05f * static_cast<float>(next(15)));
    }
    triangles.push_back(t);
  }
  return triangles;
}

// A batch classifies its triangles four at a time: those the scan would draw nothing of
// are skipped and those covering one pixel take the one-pixel path. Both must leave
// exactly what the full scan of every triangle leaves: the same pixels drawn in the same
// order with the same weights, the same depth buffer and touched blocks, the drawers set
// up as often, in each of the three depth modes.
TEST(ClassifiedTriangles, SkippedAndOnePixelTrianglesLeaveWhatTheScanLeaves) {
  constexpr int kWidth = 24, kHeight = 20;
  std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  while (triangles.size() % 4 != 0) triangles.push_back(triangles.front());

  for (const DepthMode mode : kDepthModes) {
    SCOPED_TRACE(::testing::Message() << "depth test " << mode.test << " write " << mode.write);
    Canvas scan, classified;
    for (Canvas* canvas : {&scan, &classified}) {
      canvas->SetUpTarget(kWidth, kHeight, mode.test, mode.write);
      // Depths to pass and to fail against; odd rows stale, to be cleared on first use.
      CSpanBuffer& spans = canvas->spans_;
      uint32_t fill = 77;
      for (int i = 0; i < kWidth * kHeight; ++i) {
        fill = fill * 1664525u + 1013904223u;
        spans.GetDepthBuffer()[i] = static_cast<int32_t>((fill >> 8) % (1u << 28)) + (1 << 26);
      }
      for (int row = 0; row < kHeight; ++row) spans.GetDirtyMasks()[row] = row % 2 ? ~0u : 0u;
    }
    int empty = 0, single = 0;
    for (size_t first = 0; first < triangles.size(); first += 4) {
      const float* corners[12];
      for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
      }
      const CQuadCoverage coverage = ClassifyTriangles4(corners, kWidth, kHeight);
      ASSERT_EQ(coverage.empty & coverage.single, 0u);
      for (int k = 0; k < 4; ++k) {
        const auto& t = triangles[first + k];
        scan.Draw(t[0], t[1], t[2]);
        if ((coverage.empty >> k) & 1u) {
          ++empty;
        } else if ((coverage.single >> k) & 1u) {
          ++single;
          classified.rasterizer_.DrawOnePixel(t[0].data(), t[1].data(), t[2].data(),
                                              coverage.column[k]);
        } else {
          classified.Draw(t[0], t[1], t[2]);
        }
      }
      SCOPED_TRACE(::testing::Message() << "triangles from " << first);
      ASSERT_EQ(classified.pixels_, scan.pixels_);
      ASSERT_EQ(classified.touched_, scan.touched_);
      ASSERT_TRUE(std::equal(scan.spans_.GetDepthBuffer(),
                             scan.spans_.GetDepthBuffer() + kWidth * kHeight,
                             classified.spans_.GetDepthBuffer()));
      ASSERT_EQ(classified.drawer_.setups, scan.drawer_.setups);
      ASSERT_EQ(classified.drawer_.records.size(), scan.drawer_.records.size());
      for (size_t i = 0; i < scan.drawer_.records.size(); ++i) {
        const CSpanRecord& a = scan.drawer_.records[i];
        const CSpanRecord& b = classified.drawer_.records[i];
        ASSERT_EQ(b.address - classified.pixels_.data(), a.address - scan.pixels_.data());
        ASSERT_EQ(b.count, a.count);
        ASSERT_EQ(b.weights, a.weights);
        ASSERT_EQ(b.step, a.step);
      }
    }
    // The sweep holds both kinds in numbers.
    EXPECT_GT(empty, 1000);
    EXPECT_GT(single, 300);
  }
}

#if defined(__SSE2__)
// Eight triangles classified at once answer as the two groups of four they hold, whatever
// groups the sweep falls into (NaN and far-out corners included), on the small target and
// on one of any size. A column counts only where a triangle is found to be one pixel.
TEST(ClassifiedTriangles, EightAtOnceAnswerAsFourAtOnce) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  int singles = 0;
  for (const int size : {24, std::numeric_limits<int>::max()}) {
    for (int shift = 0; shift < 8; shift += 3) {
      for (size_t first = shift; first + 8 <= triangles.size(); first += 8) {
        const float* corners[24];
        for (int k = 0; k < 8; ++k) {
          for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
        }
        const COctCoverage eight = ClassifyTriangles8(corners, size, size - 4);
        for (int half = 0; half < 2; ++half) {
          SCOPED_TRACE(::testing::Message() << "triangles from " << first + 4 * half);
          const CQuadCoverage four = ClassifyTriangles4(corners + 12 * half, size, size - 4);
          ASSERT_EQ((eight.empty >> (4 * half)) & 0xFu, four.empty);
          ASSERT_EQ((eight.single >> (4 * half)) & 0xFu, four.single);
          for (int k = 0; k < 4; ++k) {
            if (((four.single >> k) & 1u) == 0) continue;
            ++singles;
            ASSERT_EQ(eight.column[4 * half + k], four.column[k]);
          }
        }
      }
    }
  }
  EXPECT_GT(singles, 1000);
}

// The first test before the eight-wide classification keeps every triangle the
// classification would not find empty (NaN and far-out corners included), lists them in
// their order, and the kept ones classify alone as they do among their neighbours.
TEST(ClassifiedTriangles, FirstTestKeepsAllThatTheClassificationDraws) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  int dropped = 0;
  for (const int size : {24, std::numeric_limits<int>::max()}) {
    for (size_t first = 0; first + 8 <= triangles.size(); first += 8) {
      SCOPED_TRACE(::testing::Message() << "triangles from " << first << ", size " << size);
      const float* corners[24];
      for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
      }
      const COctCoverage all = ClassifyTriangles8(corners, size, size - 4);
      int kept[8];
      const int count = KeepTriangles8(corners, 100, kept);
      unsigned listed = 0;
      for (int i = 0; i < count; ++i) {
        const int k = kept[i] - 100;
        ASSERT_TRUE(k >= 0 && k < 8 && (i == 0 || kept[i] > kept[i - 1])) << kept[i];
        listed |= 1u << k;
      }
      // Everything left out is found empty.
      ASSERT_EQ(~listed & ~all.empty & 0xFFu, 0u);
      dropped += 8 - count;
      // Each kept triangle alone, beside seven copies of the first of the sweep.
      for (int i = 0; i < count; ++i) {
        const int k = kept[i] - 100;
        const float* alone[24];
        for (int j = 0; j < 8; ++j) {
          for (int c = 0; c < 3; ++c) alone[3 * j + c] = triangles[0][c].data();
        }
        for (int c = 0; c < 3; ++c) alone[3 * 3 + c] = corners[3 * k + c];
        const COctCoverage one = ClassifyTriangles8(alone, size, size - 4);
        ASSERT_EQ((one.empty >> 3) & 1u, (all.empty >> k) & 1u) << "triangle " << k;
        ASSERT_EQ((one.single >> 3) & 1u, (all.single >> k) & 1u) << "triangle " << k;
        if ((all.single >> k) & 1u) {
          ASSERT_EQ(one.column[3], all.column[k]);
        }
      }
    }
  }
  EXPECT_GT(dropped, 1000);
}

// The first test's list with the corners it gathered: the same triangles KeepTriangles8
// lists, in order, each with its corners as they lie; classified from those places eight
// at a time (the list's last places past its end, whatever the room holds there), each
// answers as among its own eight neighbours. Groups start at every offset of the sweep,
// and the room is filled with NaN first, which a place read past the list would show.
TEST(ClassifiedTriangles, KeptCornersClassifyAsTheirOwnTriangles) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  const std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  int classified = 0;
  for (const int size : {24, std::numeric_limits<int>::max()}) {
    for (size_t shift = 0; shift < 8; shift += 3) {
      const size_t groups = (triangles.size() - shift) / 8;
      std::vector<float> room(6 * (8 * groups + 8), nan);
      std::vector<int> numbers(8 * groups + 8, -1);
      CKeptCorners kept;
      for (int c = 0; c < 3; ++c) {
        kept.x[c] = room.data() + c * (8 * groups + 8);
        kept.y[c] = room.data() + (3 + c) * (8 * groups + 8);
      }
      kept.triangle = numbers.data();
      std::vector<int> expected_list;
      std::vector<COctCoverage> expected_groups;
      int count = 0;
      for (size_t g = 0; g < groups; ++g) {
        const int first = static_cast<int>(shift + 8 * g);
        const float* corners[24];
        for (int k = 0; k < 8; ++k) {
          for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
        }
        int listed[8];
        const int listed_count = KeepTriangles8(corners, first, listed);
        expected_list.insert(expected_list.end(), listed, listed + listed_count);
        expected_groups.push_back(ClassifyTriangles8(corners, size, size - 4));
        ASSERT_EQ(KeepCorners8(corners, first, kept, count), listed_count) << "from " << first;
        count += listed_count;
      }
      ASSERT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + count), expected_list);
      for (int i = 0; i < count; ++i) {
        const auto& t = triangles[expected_list[i]];
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(std::bit_cast<uint32_t>(kept.x[c][i]), std::bit_cast<uint32_t>(t[c][0])) << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(kept.y[c][i]), std::bit_cast<uint32_t>(t[c][1])) << i;
        }
      }
      for (int at = 0; at < count; at += 8) {
        SCOPED_TRACE(::testing::Message()
                     << "places from " << at << ", shift " << shift << ", size " << size);
        const COctCoverage got = ClassifyKept8(kept, at, count, size, size - 4);
        for (int k = 0; k < 8; ++k) {
          if (at + k >= count) {
            ASSERT_TRUE((got.empty >> k) & 1u) << "place " << at + k << " past the list";
            continue;
          }
          const int triangle = expected_list[at + k];
          const COctCoverage& own = expected_groups[(triangle - shift) / 8];
          const int lane = static_cast<int>((triangle - shift) % 8);
          ASSERT_EQ((got.empty >> k) & 1u, (own.empty >> lane) & 1u) << "triangle " << triangle;
          ASSERT_EQ((got.single >> k) & 1u, (own.single >> lane) & 1u) << "triangle " << triangle;
          if ((own.single >> lane) & 1u) {
            ASSERT_EQ(got.column[k], own.column[lane]) << "triangle " << triangle;
          }
          ++classified;
        }
      }
    }
  }
  EXPECT_GT(classified, 1000);
}

// The whole groups of an indexed batch through their indices list what the groups of
// gathered corners list, numbers and corners, from the place and triangle given.
TEST(ClassifiedTriangles, IndexedGroupsKeepWhatGatheredGroupsKeep) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  const std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  constexpr int kWords = 10;  // a vertex wider than the layouts drawn most
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  std::mt19937 rng(11);
  for (const auto& t : triangles) {
    for (const Vertex& v : t) {
      vertices.insert(vertices.end(), v.begin(), v.end());
      vertices.insert(vertices.end(), {-1.0f, -1.0f});
    }
  }
  // Shared vertices: each triangle's corners, in a shuffled order of the vertices.
  const int vertex_count = static_cast<int>(vertices.size() / kWords);
  std::vector<int> place(vertex_count);
  for (int i = 0; i < vertex_count; ++i) place[i] = i;
  std::shuffle(place.begin(), place.end(), rng);
  std::vector<float> shuffled(vertices.size());
  for (int i = 0; i < vertex_count; ++i) {
    std::copy_n(vertices.begin() + i * kWords, kWords, shuffled.begin() + place[i] * kWords);
    indices.push_back(static_cast<uint16_t>(place[i]));
  }
  const int count = static_cast<int>(triangles.size()) - 3;  // a last group cut short
  struct Run {
    std::vector<float> room;
    std::vector<int> numbers;
    CKeptCorners kept;
  } runs[2];
  for (Run& run : runs) {
    run.room.assign(6 * (count + 16), 0.0f);
    run.numbers.assign(count + 16, -1);
    for (int c = 0; c < 3; ++c) {
      run.kept.x[c] = run.room.data() + c * (count + 16);
      run.kept.y[c] = run.room.data() + (3 + c) * (count + 16);
    }
    run.kept.triangle = run.numbers.data();
  }
  constexpr int kAt = 5, kFirst = 8;
  int gathered = 0;
  int first = kFirst;
  for (; first + 8 <= count; first += 8) {
    const float* corners[24];
    for (int k = 0; k < 24; ++k) corners[k] = shuffled.data() + indices[3 * first + k] * kWords;
    gathered += KeepCorners8(corners, first, runs[0].kept, kAt + gathered);
  }
  ASSERT_LT(first, count);
  const int indexed =
      KeepIndexedWhole8(shuffled.data(), indices.data(), kWords, kFirst, count, runs[1].kept, kAt);
  ASSERT_EQ(indexed, gathered);
  EXPECT_GT(gathered, 500);
  EXPECT_EQ(runs[1].numbers, runs[0].numbers);
  for (int c = 0; c < 3; ++c) {
    for (int i = kAt; i < kAt + gathered; ++i) {
      ASSERT_EQ(std::bit_cast<uint32_t>(runs[1].kept.x[c][i]),
                std::bit_cast<uint32_t>(runs[0].kept.x[c][i]))
          << i;
      ASSERT_EQ(std::bit_cast<uint32_t>(runs[1].kept.y[c][i]),
                std::bit_cast<uint32_t>(runs[0].kept.y[c][i]))
          << i;
    }
  }
}

// Whether every index of a list is inside the batch: the largest index wherever it lies
// (the wide part of the scan or the rest after it), at and past the last vertex.
TEST(ClassifiedTriangles, IndicesInsideFindsTheLargest) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  struct Case {
    int count, vertex_count, largest_at, largest;
    bool inside;
  };
  const Case kCases[] = {
      {40, 100, 3, 99, true},       {40, 100, 3, 100, false},    {40, 100, 37, 99, true},
      {40, 100, 37, 100, false},    {40, 100, 31, 65535, false}, {40, 65536, 31, 65535, true},
      {40, 70000, 31, 65535, true}, {7, 100, 6, 100, false},     {7, 0, 6, 0, false},
      {0, 5, -1, 0, true},          {48, 1, -1, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.count << " indices, " << c.vertex_count << " vertices, "
                                      << c.largest << " at " << c.largest_at);
    std::vector<uint16_t> indices(static_cast<size_t>(c.count), 0);
    for (int i = 0; i < c.count; ++i)
      indices[i] = static_cast<uint16_t>(i % std::max(1, std::min(c.vertex_count, 50)));
    if (c.largest_at >= 0) indices[c.largest_at] = static_cast<uint16_t>(c.largest);
    EXPECT_EQ(IndicesInside(indices.data(), indices.size(), c.vertex_count), c.inside);
  }
}

// Eight triangles' corners gathered at once: each the vertex its index names, or nothing
// written (false) when a triangle is past the batch or an index past its vertices.
TEST(ClassifiedTriangles, EightGatheredAtOnceAreTheIndexedVertices) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  struct Case {
    int vertex_count, words, triangle_count, first, bad_at;  // bad_at: an index set too high
    bool gathered;
  };
  const Case kCases[] = {
      {100, 8, 16, 0, -1, true},   {100, 10, 16, 8, -1, true},
      {100, 8, 16, 9, -1, false},   // the last triangle is past the batch
      {100, 8, 16, 4, 23, false},   // the last corner's index is past the vertices
      {100, 8, 16, 4, 12, false},   // and the first of the second half's
      {65536, 6, 16, 0, -1, true},  // every 16-bit index is inside
      {1, 8, 16, 0, -1, true},      // all the same vertex
  };
  std::mt19937 rng(3);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.vertex_count << " " << c.first << " " << c.bad_at);
    std::vector<float> vertices(static_cast<size_t>(c.vertex_count) * c.words);
    std::vector<uint16_t> indices(3 * static_cast<size_t>(c.triangle_count));
    for (uint16_t& i : indices) i = static_cast<uint16_t>(rng() % c.vertex_count);
    if (3 * c.first + 5 < static_cast<int>(indices.size())) {
      indices[3 * c.first + 5] = static_cast<uint16_t>(c.vertex_count - 1);  // the last inside
    }
    if (c.bad_at >= 0) indices[3 * c.first + c.bad_at] = static_cast<uint16_t>(c.vertex_count);
    const float* corners[24] = {};
    ASSERT_EQ(GatherEightWhole(vertices.data(), indices.data(), c.words, c.vertex_count,
                               c.triangle_count, c.first, corners),
              c.gathered);
    for (int k = 0; k < 24; ++k) {
      const float* expected =
          c.gathered ? vertices.data() + indices[3 * c.first + k] * c.words : nullptr;
      ASSERT_EQ(corners[k], expected) << "corner " << k;
    }
  }
}
#endif

// A list kept for later frames drops, once, the triangles its batches would skip. Each one
// dropped must draw nothing on a target of any size; the rest stay in their order, and so
// do triangles whose corners are too far out for the test's column arithmetic, NaN corners
// and indices past the vertices.
TEST(ClassifiedTriangles, DroppedTrianglesDrawNothingOnAnyTarget) {
  std::vector<std::array<Vertex, 3>> triangles = ClassifierSweep();
  // One row whose ends are billions of pixels apart: a small target draws part of it.
  const size_t far_out = triangles.size();
  triangles.push_back({At(-1e9f, 2.2f), At(2.1e9f, 2.4f), At(-1e9f, 2.7f)});
  triangles.push_back({At(-1e9f, 2.2f), At(-1e9f, 2.7f), At(2.1e9f, 2.4f)});
  constexpr int kWords = 8;
  std::vector<float> vertices;
  std::vector<uint16_t> indices;
  for (const auto& t : triangles) {
    for (const Vertex& v : t) {
      indices.push_back(static_cast<uint16_t>(vertices.size() / kWords));
      vertices.insert(vertices.end(), v.begin(), v.end());
    }
  }
  const auto vertex_count = static_cast<uint16_t>(vertices.size() / kWords);
  // Tiny triangles again, one corner past the vertices.
  for (uint16_t i = 0; i < 3; ++i) {
    indices.insert(indices.end(), {static_cast<uint16_t>(3 * i), vertex_count,
                                   static_cast<uint16_t>(3 * i + 1)});
  }
  const std::vector<uint16_t> before = indices;
  const int count = static_cast<int>(indices.size() / 3);
  const int kept = DropEmptyTriangles(vertices.data(), kWords, vertex_count, indices.data(), count);

  // What is left is the list less the dropped ones, in order.
  std::vector<int> dropped;
  int next = 0;
  for (int i = 0; i < count; ++i) {
    if (next < kept && std::equal(before.begin() + 3 * i, before.begin() + 3 * i + 3,
                                  indices.begin() + 3 * next)) {
      ++next;
    } else {
      dropped.push_back(i);
    }
  }
  ASSERT_EQ(next, kept);
  EXPECT_GT(dropped.size(), 1000u);
  for (const int i : dropped) {
    ASSERT_LT(static_cast<size_t>(i), triangles.size()) << "an index past the vertices";
    ASSERT_TRUE(static_cast<size_t>(i) < far_out || static_cast<size_t>(i) > far_out + 1)
        << "the far-out row";
    for (const Vertex& v : triangles[i]) ASSERT_FALSE(std::isnan(v[0]) || std::isnan(v[1]));
  }
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{3, 2}, Size{24, 20}, Size{640, 480}}) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    Canvas canvas;
    canvas.SetUpTarget(size.width, size.height, false);
    for (const int i : dropped) {
      canvas.Draw(triangles[i][0], triangles[i][1], triangles[i][2]);
      ASSERT_TRUE(canvas.drawer_.records.empty()) << "triangle " << i;
    }
  }
}

// Everything a draw leaves that a picture or a later draw can see: pixels in their order
// and weights (the records), depths, touched blocks and how often the drawers were set up.
void ExpectSameDraws(const Canvas& expected, const Canvas& actual) {
  ASSERT_EQ(actual.pixels_, expected.pixels_);
  ASSERT_EQ(actual.touched_, expected.touched_);
  const int size = expected.width_ * expected.height_;
  ASSERT_TRUE(std::equal(expected.spans_.GetDepthBuffer(), expected.spans_.GetDepthBuffer() + size,
                         actual.spans_.GetDepthBuffer()));
  ASSERT_EQ(actual.drawer_.setups, expected.drawer_.setups);
  ASSERT_EQ(actual.drawer_.records.size(), expected.drawer_.records.size());
  for (size_t i = 0; i < expected.drawer_.records.size(); ++i) {
    const CSpanRecord& a = expected.drawer_.records[i];
    const CSpanRecord& b = actual.drawer_.records[i];
    ASSERT_EQ(b.address - actual.pixels_.data(), a.address - expected.pixels_.data()) << i;
    ASSERT_EQ(b.count, a.count) << i;
    ASSERT_EQ(b.weights, a.weights) << i;
    ASSERT_EQ(b.step, a.step) << i;
  }
}

// Small triangles where the fill rule, the rounding or the arithmetic is at an edge.
std::vector<std::array<Vertex, 3>> SmallTriangleTable() {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = 3e38f;
  std::vector<std::array<Vertex, 3>> triangles = {
      {At(3.1f, 3.1f), At(3.4f, 3.2f), At(3.2f, 3.4f)},      // between centres
      {At(3.3f, 3.3f), At(3.8f, 3.4f), At(3.4f, 3.9f)},      // around one centre
      {At(2.5f, 2.5f), At(5.5f, 2.5f), At(2.5f, 5.5f)},      // top and left edges on centres
      {At(5.5f, 2.5f), At(5.5f, 5.5f), At(2.5f, 5.5f)},      // bottom and right edges on centres
      {At(4.5f, 4.5f), At(4.5f, 4.5f), At(6.5f, 6.5f)},      // degenerate: a point and a line
      {At(2.0f, 2.0f), At(6.0f, 4.0f), At(10.0f, 6.0f)},     // collinear through centres
      {At(1.2f, 6.5f), At(9.7f, 6.5f), At(5.1f, 6.5f)},      // flat on a row of centres
      {At(2.2f, 1.2f), At(2.21f, 1.2f), At(2.7f, 9.8f)},     // vertical sliver
      {At(0.3f, 4.49f), At(11.8f, 4.51f), At(0.2f, 4.52f)},  // horizontal sliver
      {At(7.5f, 1.0f), At(9.0f, 3.5f), At(7.5f, 6.0f)},      // left edge on a column of centres
      {At(7.5f, 1.0f), At(7.5f, 6.0f), At(6.0f, 3.5f)},      // right edge on it
      {At(1.0f, 7.5f), At(6.0f, 7.5f), At(3.5f, 9.0f)},      // top edge on a row of centres
      {At(1.0f, 7.5f), At(3.5f, 6.0f), At(6.0f, 7.5f)},      // bottom edge on it
      {
          At(4.0f, 4.0f),
          At(6.0f, 5.0f),
          At(4.0f, 6.0f),
      },                                                       // middle vertex on a centre row
      {At(-3.7f, -2.2f), At(2.6f, -0.1f), At(0.4f, 2.9f)},     // over the top left corner
      {At(20.6f, 14.2f), At(26.1f, 16.4f), At(21.9f, 22.7f)},  // over the bottom right
      {At(22.7f, 5.2f), At(60.0f, 5.3f), At(22.7f, 5.8f)},     // past the right side
      {At(3.2f, 3.2f, 0.999999f), At(7.8f, 3.6f, 1.0f), At(4.1f, 7.7f, 0.99f)},  // near
      {At(3.2f, 3.2f, 1e-6f), At(7.8f, 3.6f, 2e-6f), At(4.1f, 7.7f, 1e-7f)},     // far
      {At(3.2f, 3.2f, 0.0f), At(7.8f, 3.6f, -0.5f), At(4.1f, 7.7f, 0.0f)},       // behind the eye
      {At(3.2f, 3.2f, 1e30f), At(7.8f, 3.6f, 0.5f), At(4.1f, 7.7f, inf)},        // depths too large
      {At(3.2f, 3.2f, nan), At(7.8f, 3.6f, 0.5f), At(4.1f, 7.7f, 0.5f)},         // NaN depth
      {At(nan, 1.2f), At(1.9f, 1.3f), At(1.4f, 1.8f)},
      {At(1.2f, 1.2f), At(8.9f, nan), At(1.4f, 7.8f)},
      {At(2.2f, 2.2f), At(inf, 3.3f), At(2.4f, 6.8f)},
      {At(-inf, 4.2f), At(8.3f, 4.4f), At(8.1f, 7.9f)},
      {At(6.2f, 7.2f), At(1e30f, 7.3f), At(6.4f, 9.9f)},
      {At(-big, -big), At(big, 0.4f), At(0.6f, big)},
      {At(5.2f, 5.2f), At(5.3f, -1e9f), At(5.4f, 1e9f)},  // a needle across every row
      {At(8388607.5f, 3), At(8388609, 3), At(8388609, 3.8f)},
  };
  for (size_t i = 0, n = triangles.size(); i < n; ++i) {  // the other winding too
    triangles.push_back({triangles[i][0], triangles[i][2], triangles[i][1]});
  }
  return triangles;
}

// Triangles drawn by DrawTriangle (the affine scan for all but the perspective ones) and
// by the batch's classification (the one-pixel path where it applies) must leave exactly
// what the edge walk leaves, in each depth mode, over stale and fresh depths: the table
// above and seeded random triangles of up to a few pixels (on an eighth-pixel grid, so
// that corners and edges often lie on centres, and anywhere), slivers and some large
// affine ones whose rows take several records.
TEST(FastPaths, AffineAndOnePixelDrawsLeaveWhatTheEdgeWalkLeaves) {
  constexpr int kWidth = 24, kHeight = 20;
  std::vector<std::array<Vertex, 3>> triangles = SmallTriangleTable();
  std::mt19937 rng(7031);
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(rng);
  };
  auto depth = [&] { return uniform(0.05f, 1.0f); };
  for (int i = 0; i < 4000; ++i) {
    std::array<Vertex, 3> t;
    const int kind = i % 4;
    const float x = uniform(-2.0f, kWidth + 2.0f), y = uniform(-2.0f, kHeight + 2.0f);
    for (Vertex& v : t) {
      switch (kind) {
        case 0:  // eighth-pixel grid, up to 1.5 pixels
          v = At(std::round(8 * x) / 8 + 0.125f * static_cast<float>(rng() % 13),
                 std::round(8 * y) / 8 + 0.125f * static_cast<float>(rng() % 13), depth());
          break;
        case 1:  // half-pixel grid, up to 6 pixels
          v = At(std::round(2 * x) / 2 + 0.5f * static_cast<float>(rng() % 13),
                 std::round(2 * y) / 2 + 0.5f * static_cast<float>(rng() % 13), depth());
          break;
        case 2:  // anywhere within 5 pixels
          v = At(x + uniform(-2.5f, 2.5f), y + uniform(-2.5f, 2.5f), depth());
          break;
        default:  // slivers and large ones
          v = (i / 4) % 2 ? At(x + uniform(-0.2f, 0.2f), uniform(-4.0f, kHeight + 4.0f), depth())
                          : At(uniform(-30.0f, 60.0f), uniform(-30.0f, 50.0f), 0.5f);
          break;
      }
    }
    triangles.push_back(t);
  }
  while (triangles.size() % 4 != 0) triangles.push_back(triangles.front());

  for (const DepthMode mode : kDepthModes) {
    SCOPED_TRACE(::testing::Message() << "depth test " << mode.test << " write " << mode.write);
    Canvas walked, drawn, classified;
    for (Canvas* canvas : {&walked, &drawn, &classified}) {
      canvas->SetUpTarget(kWidth, kHeight, mode.test, mode.write);
      CSpanBuffer& spans = canvas->spans_;
      std::mt19937 fill(77);
      for (int i = 0; i < kWidth * kHeight; ++i) {
        spans.GetDepthBuffer()[i] = static_cast<int32_t>(fill() % (1u << 28)) + (1 << 26);
      }
      for (int row = 0; row < kHeight; ++row) spans.GetDirtyMasks()[row] = row % 3 ? ~0u : 0u;
    }
    int affine = 0, single = 0;
    for (size_t first = 0; first < triangles.size(); first += 4) {
      const float* corners[12];
      for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
      }
      const CQuadCoverage coverage = ClassifyTriangles4(corners, kWidth, kHeight);
      for (int k = 0; k < 4; ++k) {
        const auto& t = triangles[first + k];
        walked.rasterizer_.DrawTriangleWalked(t[0].data(), t[1].data(), t[2].data());
        if (drawn.Draw(t[0], t[1], t[2])) affine += !drawn.rasterizer_.LastScanWasPerspective();
        if ((coverage.single >> k) & 1u) {
          ++single;
          classified.rasterizer_.DrawOnePixel(t[0].data(), t[1].data(), t[2].data(),
                                              coverage.column[k]);
        } else if (((coverage.empty >> k) & 1u) == 0) {
          classified.Draw(t[0], t[1], t[2]);
        }
      }
      SCOPED_TRACE(::testing::Message() << "triangles from " << first);
      ExpectSameDraws(walked, drawn);
      ExpectSameDraws(walked, classified);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    EXPECT_GT(affine, 2000);
    EXPECT_GT(single, 50);
  }
}

// Triangles around one pixel centre where the fill rule, the rounding or a conversion is
// at an edge, in both windings.
std::vector<std::array<Vertex, 3>> OnePixelTable(int width, int height) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float right = static_cast<float>(width) - 0.5f, bottom = static_cast<float>(height) - 0.5f;
  std::vector<std::array<Vertex, 3>> triangles = {
      {At(4.3f, 3.3f), At(4.8f, 3.4f), At(4.4f, 3.9f)},                      // around a centre
      {At(4.3f, 3.3f), At(4.8f, 3.4f), At(4.4f, 3.9f)},                      // again: equal depth
      {At(4.5f, 3.5f), At(5.2f, 3.6f), At(4.6f, 4.2f)},                      // vertex 0 on it
      {At(4.1f, 3.2f), At(4.5f, 3.5f), At(4.2f, 3.9f)},                      // vertex 1 on it
      {At(4.1f, 3.2f), At(4.9f, 3.3f), At(4.5f, 3.5f)},                      // vertex 2 on it
      {At(4.5f, 3.0f), At(5.2f, 3.5f), At(4.5f, 3.9f)},                      // left edge on it
      {At(4.5f, 3.0f), At(4.5f, 3.9f), At(3.8f, 3.5f)},                      // right edge on it
      {At(4.0f, 3.5f), At(5.0f, 3.5f), At(4.5f, 4.2f)},                      // top edge on it
      {At(4.0f, 3.5f), At(4.5f, 2.8f), At(5.0f, 3.5f)},                      // bottom edge on it
      {At(4.0f, 3.0f), At(5.0f, 4.0f), At(4.0f, 4.2f)},                      // a slanted edge on it
      {At(0.1f, 0.1f), At(0.9f, 0.2f), At(0.3f, 0.9f)},                      // the first pixel
      {At(right - 0.3f, 0.2f), At(right + 0.4f, 0.3f), At(right, 0.8f)},     // the last column
      {At(0.2f, bottom - 0.3f), At(0.9f, bottom), At(0.3f, bottom + 0.4f)},  // the last row
      {At(-0.6f, 0.2f), At(0.7f, 0.4f), At(-0.2f, 0.9f)},                    // over the left side
      // Needles through one centre whose box is past the perspective area: scanned in
      // perspective where the depth varies, a step of -0 included.
      {At(-100.0f, 4.6f, 0.3f), At(110.0f, 6.4f, 0.9f), At(-100.0f, 4.62f, 0.6f)},
      {At(-100.0f, 4.6f), At(110.0f, 6.4f), At(-100.0f, 4.62f)},
      {At(-100.0f, 7.6f, 0.0f), At(110.0f, 9.4f, -0.0f), At(-100.0f, 7.62f, 0.0f)},
      {At(6.3f, 2.3f, 1.0f), At(6.8f, 2.4f, 1.0f), At(6.4f, 2.9f, 1.0f)},     // nearest
      {At(6.3f, 2.3f, 1e-7f), At(6.8f, 2.4f, 2e-7f), At(6.4f, 2.9f, 0.0f)},   // farthest
      {At(5.3f, 4.3f, 8.0f), At(5.8f, 4.4f, 9.0f), At(5.4f, 4.9f, 5.0f)},     // past 2^31
      {At(5.3f, 5.3f, 1e20f), At(5.8f, 5.4f, 0.5f), At(5.4f, 5.9f, 0.5f)},    // out of range
      {At(5.3f, 6.3f, nan), At(5.8f, 6.4f, 0.5f), At(5.4f, 6.9f, 0.5f)},      // NaN depth
      {At(5.3f, 7.3f, 0.5f), At(5.8f, 7.4f, inf), At(5.4f, 7.9f, 0.5f)},      // infinite depth
      {At(5.3f, 8.3f, -0.5f), At(5.8f, 8.4f, -0.4f), At(5.4f, 8.9f, -0.6f)},  // behind the eye
      {At(inf, 9.3f), At(-inf, 9.4f), At(5.4f, 9.9f)},                        // infinite corners
      {At(nan, 9.3f), At(5.8f, 9.4f), At(5.4f, 9.9f)},                        // NaN corner
  };
  for (size_t i = 0, n = triangles.size(); i < n; ++i) {
    triangles.push_back({triangles[i][0], triangles[i][2], triangles[i][1]});
  }
  return triangles;
}

#if defined(__SSE2__)
// One-pixel triangles drawn one at a time and set up eight at a time must leave what the
// edge walk leaves, records included, in each depth mode over stale and fresh depths: the
// table above and seeded random triangles of about a pixel, many on an eighth-pixel grid
// so that corners and edges often lie on centres, in groups that mix them with larger
// ones.
TEST(FastPaths, OnePixelTrianglesLeaveWhatTheEdgeWalkLeaves) {
  if (!platform::base::QueryCpuFeatures().avx2) GTEST_SKIP() << "the processor lacks AVX2";
  constexpr int kWidth = 24, kHeight = 20;
  std::vector<std::array<Vertex, 3>> triangles = OnePixelTable(kWidth, kHeight);
  std::mt19937 rng(8080);
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(rng);
  };
  for (int i = 0; i < 6000; ++i) {
    // Corners around a point near a centre, at growing angles (clockwise on the screen),
    // now and then a larger triangle.
    const float x = std::floor(uniform(-1.0f, kWidth + 1.0f)) + uniform(0.3f, 0.7f);
    const float y = std::floor(uniform(-1.0f, kHeight + 1.0f)) + uniform(0.3f, 0.7f);
    const float reach = i % 7 == 0 ? 3.0f : 0.8f;
    const float angle = uniform(0.0f, 6.2831853f);
    std::array<Vertex, 3> t;
    for (int c = 0; c < 3; ++c) {
      const float a = angle + 2.0943951f * static_cast<float>(c) + uniform(-0.5f, 0.5f);
      const float r = uniform(0.2f, reach);
      float vx = x + r * std::cos(a), vy = y + r * std::sin(a);
      if (i % 2 == 0) vx = std::round(8 * vx) / 8, vy = std::round(8 * vy) / 8;
      t[c] = At(vx, vy, i % 5 == 0 ? 0.5f : uniform(0.05f, 1.0f));
    }
    triangles.push_back(t);
  }
  while (triangles.size() % 8 != 0) triangles.push_back(triangles.front());

  for (const DepthMode mode : kDepthModes) {
    SCOPED_TRACE(::testing::Message() << "depth test " << mode.test << " write " << mode.write);
    // Besides, every triangle through both one-pixel paths, whatever the classification
    // found, at columns in and out of its box: they must agree with each other.
    Canvas walked, single, eight, any_single, any_eight;
    for (Canvas* canvas : {&walked, &single, &eight, &any_single, &any_eight}) {
      canvas->SetUpTarget(kWidth, kHeight, mode.test, mode.write);
      CSpanBuffer& spans = canvas->spans_;
      std::mt19937 fill(78);
      for (int i = 0; i < kWidth * kHeight; ++i) {
        spans.GetDepthBuffer()[i] = static_cast<int32_t>(fill() % (1u << 28)) + (1 << 26);
      }
      for (int row = 0; row < kHeight; ++row) spans.GetDirtyMasks()[row] = row % 3 ? ~0u : 0u;
    }
    int prepared = 0;
    for (size_t first = 0; first < triangles.size(); first += 8) {
      const float* corners[24];
      for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c) corners[3 * k + c] = triangles[first + k][c].data();
      }
      const COctCoverage coverage = ClassifyTriangles8(corners, kWidth, kHeight);
      if (coverage.single != 0) {
        eight.rasterizer_.PrepareOnePixels8(corners, coverage.single, coverage.column);
      }
      int columns[8];
      for (int k = 0; k < 8; ++k) {
        columns[k] = (coverage.single >> k) & 1u ? coverage.column[k]
                                                 : static_cast<int>(rng() % (kWidth + 4)) - 2;
      }
      any_eight.rasterizer_.PrepareOnePixels8(corners, 0xFFu, columns);
      for (int k = 0; k < 8; ++k) {
        const auto& t = triangles[first + k];
        walked.rasterizer_.DrawTriangleWalked(t[0].data(), t[1].data(), t[2].data());
        if ((coverage.single >> k) & 1u) {
          ++prepared;
          single.rasterizer_.DrawOnePixel(t[0].data(), t[1].data(), t[2].data(),
                                          coverage.column[k]);
          eight.rasterizer_.DrawPreparedPixel(k);
        } else if (((coverage.empty >> k) & 1u) == 0) {
          single.Draw(t[0], t[1], t[2]);
          eight.Draw(t[0], t[1], t[2]);
        }
        any_single.rasterizer_.DrawOnePixel(t[0].data(), t[1].data(), t[2].data(), columns[k]);
        any_eight.rasterizer_.DrawPreparedPixel(k);
      }
      SCOPED_TRACE(::testing::Message() << "triangles from " << first);
      ExpectSameDraws(walked, single);
      ExpectSameDraws(walked, eight);
      ExpectSameDraws(any_single, any_eight);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    EXPECT_GT(prepared, 2000);
  }
}
#endif
// The affine scan tests spans of up to a few pixels in place and longer ones through the
// run list. Over stored depths that make spans pass whole, fail whole, tie (flat triangles
// at the stored depth) or do both in stripes, over stale rows, in each depth mode, seeded
// triangles with spans of one to a dozen pixels, many over the target's right and bottom
// edges (a target of odd size, whose rows are no multiple of the test's lanes), must leave
// exactly what the edge walk leaves.
TEST(FastPaths, ShortSpansOverAnyStoredDepthLeaveWhatTheEdgeWalkLeaves) {
  constexpr int kWidth = 37, kHeight = 13;
  // A flat triangle at reciprocal depth 0.5 stores 0.5 x 2^30 x near / far.
  constexpr int32_t kFlat = 1 << 27;
  struct Stored {
    const char* name;
    bool stale;
    int32_t (*depth)(int column, int row, std::mt19937& rng);
  };
  const Stored kStored[] = {
      {"stale", true, [](int, int, std::mt19937&) { return std::numeric_limits<int32_t>::max(); }},
      {"nearer", false,
       [](int, int, std::mt19937&) { return std::numeric_limits<int32_t>::max(); }},
      {"farther", false, [](int, int, std::mt19937&) { return 1; }},
      {"tied", false, [](int, int, std::mt19937&) { return kFlat; }},
      {"stripes", false,
       [](int column, int row, std::mt19937&) {
         return (column + row) % 3 ? kFlat - 5 : kFlat + 5;
       }},
      {"random", false,
       [](int, int, std::mt19937& rng) {
         return kFlat / 2 + static_cast<int32_t>(rng() % static_cast<uint32_t>(kFlat));
       }},
  };
  std::mt19937 rng(4409);
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(rng);
  };
  std::vector<std::array<Vertex, 3>> triangles;
  for (int i = 0; i < 1200; ++i) {
    const float x = uniform(-3.0f, kWidth + 3.0f), y = uniform(-3.0f, kHeight + 3.0f);
    const float reach = i % 3 ? 6.5f : 2.5f;
    std::array<Vertex, 3> t;
    for (Vertex& v : t) {
      const float depth = i % 2 ? 0.5f : uniform(0.3f, 0.7f);
      v = At(x + uniform(-reach, reach), y + uniform(-reach, reach), depth);
    }
    if (i % 97 == 0) t[1][3] = std::numeric_limits<float>::quiet_NaN();
    triangles.push_back(t);
  }
  struct Mode {
    bool test, write;
  };
  for (const Mode mode : {Mode{true, true}, Mode{true, false}, Mode{false, false}}) {
    for (const Stored& stored : kStored) {
      SCOPED_TRACE(::testing::Message()
                   << stored.name << ", depth test " << mode.test << " write " << mode.write);
      Canvas walked, drawn;
      for (Canvas* canvas : {&walked, &drawn}) {
        canvas->SetUpTarget(kWidth, kHeight, mode.test, mode.write);
        std::mt19937 fill(91);
        int32_t* depth = canvas->spans_.GetDepthBuffer();
        for (int row = 0; row < kHeight; ++row) {
          for (int column = 0; column < kWidth; ++column) {
            depth[row * kWidth + column] = stored.depth(column, row, fill);
          }
          canvas->spans_.GetDirtyMasks()[row] = stored.stale ? ~0u : 0u;
        }
      }
      for (size_t i = 0; i < triangles.size(); ++i) {
        const auto& t = triangles[i];
        walked.rasterizer_.DrawTriangleWalked(t[0].data(), t[1].data(), t[2].data());
        drawn.Draw(t[0], t[1], t[2]);
        if (i % 50 == 49) {
          SCOPED_TRACE(::testing::Message() << "triangles to " << i);
          ExpectSameDraws(walked, drawn);
          ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
      }
    }
  }
}

TEST_F(RasterTest, DrawersAreSetUpOncePerTriangleThatReachesThem) {
  SetUpTarget(32, 32, true);
  drawer_.stamp = 1;
  // A near square over the whole target.
  Draw(At(0, 0, 0.9f), At(32, 0, 0.9f), At(32, 32, 0.9f));
  Draw(At(0, 0, 0.9f), At(32, 32, 0.9f), At(0, 32, 0.9f));
  EXPECT_EQ(drawer_.setups, 2);
  drawer_.stamp = 2;
  // Wholly behind it: scanned, every span fails the depth test, no setup, nothing drawn.
  EXPECT_TRUE(Draw(At(2, 2, 0.3f), At(28, 2, 0.3f), At(2, 28, 0.3f)));
  EXPECT_EQ(drawer_.setups, 2);
  // Partly in front, over many rows: set up once, before its first drawn span.
  EXPECT_TRUE(Draw(At(2, 2, 0.3f), At(28, 2, 0.3f), At(2, 28, 1.5f)));
  EXPECT_EQ(drawer_.setups, 3);
  int stamped = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) stamped += Pixel(x, y) == 2;
  }
  EXPECT_GT(stamped, 0);
}

TEST_F(RasterTest, LongSpansSplitIntoRecordsOf32AndFullBuffersAreFlushed) {
  SetUpTarget(96, 64, false);
  // The first row holds 65 pixels: records of 32, 32 and 1, contiguous in memory.
  EXPECT_TRUE(Draw(At(2, 0.2f), At(67, 0.2f), At(67, 64)));
  std::vector<int> counts;
  for (const CSpanRecord& r : drawer_.records) {
    if (RowOf(r.address) == 0) counts.push_back(r.count);
  }
  EXPECT_EQ(counts, (std::vector<int>{32, 32, 1}));
  EXPECT_EQ(drawer_.records[1].address, drawer_.records[0].address + 32);
  EXPECT_TRUE(Draw(At(2, 0.2f), At(67, 64), At(2, 64)));
  // 64 rows of 3 or more records each overflow the 128-record buffer; nothing is lost.
  EXPECT_GT(drawer_.batches, 2);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) ASSERT_EQ(Pixel(x, y), (x >= 2 && x < 67) ? 1u : 0u);
  }
  // Touched masks name the blocks the triangles reach (blocks of 4 columns: 0..16).
  EXPECT_EQ(touched_[10], 0x1FFFFu);
}

// Depth an earlier frame left in the buffer never decides a pixel, and every drawn pixel
// is marked touched, even where rounding on extreme coordinates carries a span past the
// blocks of its triangle's box (each triangle below has such a span).
TEST_F(RasterTest, SpansPastTheBoxTestClearedDepthAndMarkTheirBlocks) {
  const std::array<Vertex, 3> kTriangles[] = {
      {At(55.2981796f, 31.5611191f), At(-94292632.0f, -58596716.0f),
       At(183.389801f, 32.6424217f)},
      {At(165.585861f, 36.2582588f), At(106.546646f, 62.5239182f),
       At(86444816.0f, -2960844.0f)},
      {At(52.4068909f, 39.5113068f), At(20.6671104f, 44.2234383f),
       At(-93266584.0f, -1643673.5f)},
      {At(65346488.0f, -90288848.0f), At(284.280365f, 10.912837f),
       At(65.7408295f, 27.2146568f)},
  };
  for (const auto& t : kTriangles) {
    SCOPED_TRACE(t[1][0]);
    std::vector<uint32_t> pictures[2];
    for (const bool stale : {false, true}) {
      SetUpTarget(256, 64, true);
      // The previous frame's depths, nearer than anything: all rows are dirty again.
      std::fill_n(spans_.GetDepthBuffer(), 256 * 64,
                  stale ? std::numeric_limits<int32_t>::max() : 0);
      spans_.MarkAllRowsDirty();
      drawer_.stamp = 1;
      Draw(t[0], t[1], t[2]);
      pictures[stale] = pixels_;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
          if (Pixel(x, y) == 0) continue;
          ASSERT_NE(touched_[y] & (1u << (x >> spans_.GetBlockShift())), 0u) << x << "," << y;
        }
      }
    }
    EXPECT_GT(std::count(pictures[0].begin(), pictures[0].end(), 1u), 0);
    EXPECT_EQ(pictures[1], pictures[0]);
  }
}

TEST_F(RasterTest, DepthInterleavingDoesNotDependOnDrawingOrder) {
  // Two quads crossing in depth along x = 20: A rises in depth, B falls.
  auto draw_pair = [&](bool a_first) {
    SetUpTarget(40, 16, true);
    auto quad = [&](uint32_t id, float left_depth, float right_depth) {
      drawer_.stamp = id;
      const Vertex a = At(0, 0, left_depth), b = At(40, 0, right_depth),
                   c = At(40, 16, right_depth), d = At(0, 16, left_depth);
      Draw(a, b, c);
      Draw(a, c, d);
    };
    if (a_first) {
      quad(1, 0.2f, 0.8f), quad(2, 0.8f, 0.2f);
    } else {
      quad(2, 0.8f, 0.2f), quad(1, 0.2f, 0.8f);
    }
    return pixels_;
  };
  const std::vector<uint32_t> first = draw_pair(true);
  const std::vector<uint32_t> second = draw_pair(false);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (x == 19 || x == 20) continue;  // the crossing itself may go either way
      const uint32_t expected = x < 20 ? 2u : 1u;
      ASSERT_EQ(first[y * 40 + x], expected) << x << "," << y;
      ASSERT_EQ(second[y * 40 + x], expected) << x << "," << y;
    }
  }
}

TEST_F(RasterTest, PerspectiveScanIsChosenByBoxAreaAndVaryingDepth) {
  SetUpTarget(64, 64, false);
  Draw(At(0, 0, 0.2f), At(16, 0, 0.9f), At(0, 16, 0.5f));  // box exactly 256
  EXPECT_FALSE(rasterizer_.LastScanWasPerspective());
  Draw(At(0, 0, 0.2f), At(16.03125f, 0, 0.9f), At(0, 16, 0.5f));  // box 256.5
  EXPECT_TRUE(rasterizer_.LastScanWasPerspective());
  Draw(At(0, 0), At(40, 0), At(0, 40));  // large, constant depth
  EXPECT_FALSE(rasterizer_.LastScanWasPerspective());
}

TEST_F(RasterTest, AffineWeightsMatchScreenBarycentrics) {
  SetUpTarget(32, 32, false);
  const float x0 = 1.3f, y0 = 1.1f, x1 = 14.7f, y1 = 3.2f, x2 = 4.1f, y2 = 15.6f;
  ASSERT_TRUE(Draw(At(x0, y0), At(x1, y1), At(x2, y2)));
  ASSERT_FALSE(rasterizer_.LastScanWasPerspective());
  const double area = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
  for (const CSpanRecord& r : drawer_.records) {
    for (int i = 0; i < r.count; ++i) {
      const double px = ColumnOf(r.address) + i + 0.5, py = RowOf(r.address) + 0.5;
      const double w1 = ((y2 - y0) * (px - x0) - (x2 - x0) * (py - y0)) / area;
      const double w2 = ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)) / area;
      int u, v;
      WeightsOf(r, i, &u, &v);
      // Truncated start and step: at most one unit each per pixel of a record.
      EXPECT_NEAR(u, w1 * 32768.0, 2.0 + i);
      EXPECT_NEAR(v, w2 * 32768.0, 2.0 + i);
    }
  }
}

// The perspective scan against exact per-pixel perspective. Between exact points (span
// ends and chunk boundaries, at most L = min(span, chunk) + 1 pixels apart) the weights
// are linear, so the error is bounded by L^2 / 8 times the largest second difference of
// the exact weight along the span; the fixed-point start and step add one unit plus one
// per pixel of a record, and float rounding of the planes a few more.
TEST_F(RasterTest, PerspectiveWeightsFollowExactPerspective) {
  struct Case {
    float v[3][4];
  } cases[] = {
      {{{2.3f, 1.7f, 0, 0.9f}, {180.2f, 20.4f, 0, 0.05f}, {30.6f, 120.8f, 0, 0.3f}}},
      {{{10.5f, 4.5f, 0, 0.5f}, {150.0f, 40.0f, 0, 0.48f}, {20.0f, 100.0f, 0, 0.51f}}},
      {{{0.5f, 60.0f, 0, 0.95f}, {190.0f, 2.0f, 0, 0.02f}, {190.0f, 125.0f, 0, 0.02f}}},
  };
  for (const Case& c : cases) {
    SetUpTarget(200, 128, false);
    const Vertex a = {c.v[0][0], c.v[0][1], 0, c.v[0][3]}, b = {c.v[1][0], c.v[1][1], 0, c.v[1][3]},
                 d = {c.v[2][0], c.v[2][1], 0, c.v[2][3]};
    ASSERT_TRUE(Draw(a, b, d));
    ASSERT_TRUE(rasterizer_.LastScanWasPerspective());
    const int chunk = rasterizer_.GetChunkLength();
    EXPECT_GE(chunk, 16);
    const float(*vs)[4] = c.v;
    for (const CSpanRecord& r : drawer_.records) {
      const int row = RowOf(r.address);
      const double py = row + 0.5;
      // Exact weight of vertex 1 and 2 at a pixel.
      auto exact = [&](double px, double* w1, double* w2) {
        const double area = (vs[2][1] - vs[0][1]) * (vs[1][0] - vs[0][0]) -
                            (vs[2][0] - vs[0][0]) * (vs[1][1] - vs[0][1]);
        const double l1 =
            ((vs[2][1] - vs[0][1]) * (px - vs[0][0]) - (vs[2][0] - vs[0][0]) * (py - vs[0][1])) /
            area;
        const double l2 =
            ((vs[1][0] - vs[0][0]) * (py - vs[0][1]) - (vs[1][1] - vs[0][1]) * (px - vs[0][0])) /
            area;
        const double l0 = 1.0 - l1 - l2;
        const double q = l0 * vs[0][3] + l1 * vs[1][3] + l2 * vs[2][3];
        *w1 = l1 * vs[1][3] / q;
        *w2 = l2 * vs[2][3] / q;
      };
      // Largest second difference of the exact weights across this row's span.
      int first = width_, last = -1;
      for (const CSpanRecord& s : drawer_.records) {
        if (RowOf(s.address) != row) continue;
        first = std::min(first, ColumnOf(s.address));
        last = std::max(last, ColumnOf(s.address) + s.count - 1);
      }
      double curvature = 0.0;
      for (int x = first; x <= last; ++x) {
        double a0, b0, a1, b1, a2, b2;
        exact(x - 0.5, &a0, &b0), exact(x + 0.5, &a1, &b1), exact(x + 1.5, &a2, &b2);
        curvature = std::max({curvature, std::fabs(a0 - 2 * a1 + a2), std::fabs(b0 - 2 * b1 + b2)});
      }
      const double span = std::min(last - first + 1, chunk) + 1.0;
      const double linear = span * span / 8.0 * curvature * 32768.0;
      for (int i = 0; i < r.count; ++i) {
        double w1, w2;
        exact(ColumnOf(r.address) + i + 0.5, &w1, &w2);
        int u, v;
        WeightsOf(r, i, &u, &v);
        const double tolerance = linear + 4.0 + i;
        ASSERT_LE(std::fabs(u - w1 * 32768.0), tolerance) << "row " << row << " pixel " << i;
        ASSERT_LE(std::fabs(v - w2 * 32768.0), tolerance) << "row " << row << " pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace plenar

