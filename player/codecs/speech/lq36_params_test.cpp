#include "player/codecs/speech/lq36_params.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <numbers>

#include "gtest/gtest.h"

namespace plenar {
namespace {

TEST(Lq36ParamsTest, PitchGainAndVoicing) {
  EXPECT_NEAR(LQ36PitchOfIndex(0), 160.0f, 0.01f);
  EXPECT_NEAR(LQ36PitchOfIndex(255), 8.0f, 0.01f);
  const LQ36Books& books = GetLq36Books();
  const LQ36Point previous{100.0f, 0.3f, {}};
  LQ36BaseFields f{};
  f.pitch = 0;
  f.gain = 63;
  f.voicing = 8 + 5;  // level 5, used for the mid point too
  LQ36FrameParams p;
  LQ36DequantiseBase(books, f, previous, &p);
  EXPECT_FLOAT_EQ(p.gain, 11.7260f);
  EXPECT_FLOAT_EQ(p.end.voicing, 0.714f);
  EXPECT_FLOAT_EQ(p.mid.voicing, 0.714f);
  f.voicing = 5;  // the mid point keeps the previous end voicing
  LQ36DequantiseBase(books, f, previous, &p);
  EXPECT_FLOAT_EQ(p.mid.voicing, 0.3f);
}

TEST(Lq36ParamsTest, MidPointPitch) {
  struct Case {
    float a, va, b, vb, mid;
  };
  const Case kCases[] = {
      {100, 0.5f, 120, 0.5f, 110},  // close: the mean
      {100, 0.9f, 50, 0.2f, 100},   // jump: the more voiced
      {100, 0.5f, 50, 0.5f, 50},    // tie goes to b
      {100, 0.0f, 20, 0.05f, 100},  // short and weakly voiced: the longer
      {100, 0.0f, 20, 0.5f, 20},    // 20 x 0.5 x 0.5 = 5, kept
  };
  for (const Case& c : kCases) {
    EXPECT_FLOAT_EQ(LQ36MidPitch(c.a, c.va, c.b, c.vb), c.mid) << c.a << " " << c.b;
  }
}

TEST(Lq36ParamsTest, AnglesFromTheGivenFirstRows) {
  const LQ36Books& books = GetLq36Books();
  const uint8_t envelope[12] = {};  // every index 0
  float voiced[12], other[12];
  LQ36DequantiseAngles(books, envelope, true, voiced);
  LQ36DequantiseAngles(books, envelope, false, other);
  using C = std::complex<double>;
  // Pair 0, voiced: index 0 takes the default second stage.
  const C y01 = C(0.2914, -0.2145) + C(1.1830, 1.0582) / std::conj(C(16.5434, 1.0408));
  EXPECT_NEAR(voiced[0], y01.real() + 1.0303, 1e-5);
  EXPECT_NEAR(voiced[1], y01.imag() - 0.7667, 1e-5);
  // Pair 1: index 0 selects the alternative book, then the prediction from pair 0.
  const C r1 = C(-0.2167, -0.3711) + C(-0.0425, 1.0697) / std::conj(C(-5.5079, -9.4322));
  const double y2 = r1.real() + -0.5256 * y01.real() + -0.4808 * y01.imag();
  const double y3 = r1.imag() + 0.1806 * y01.real() + -0.3794 * y01.imag();
  EXPECT_NEAR(voiced[2], y2 + 0.2321, 1e-5);
  EXPECT_NEAR(voiced[3], y3 - 0.3457, 1e-5);
  // The other set uses its own pair 0 (index 0 default) and means.
  const C o01 = C(0.5346, -0.0266) + C(-0.3689, 0.7285) / C(11.9762, 0.0);
  EXPECT_NEAR(other[0], o01.real() + 0.8053, 1e-5);
  EXPECT_NEAR(other[1], o01.imag() - 0.3096, 1e-5);
}

TEST(Lq36ParamsTest, EnhancementRefinesAnglesAndSetsPhases) {
  const LQ36Books& books = GetLq36Books();
  LQ36FrameParams p{};
  p.mid.pitch = 64.0f;
  p.end.pitch = 64.0f;
  LQ36EnhancementFields f{};
  f.refinement[0] = 1;
  f.refinement[1] = 2;
  f.phase[0] = 1;       // permuted to 16: phase book entry 0
  f.phase[1] = 64 + 1;  // the same, u negated
  f.phase[2] = 2;       // permuted to 1: a plain phase, u = 0
  f.phase[3] = 64 + 2;  // the sign bit adds half a step
  LQ36DequantiseEnhancement(books, f, &p);
  EXPECT_FLOAT_EQ(p.angles[8], -0.0523f);
  EXPECT_FLOAT_EQ(p.angles[11], 0.0088f);
  const double two_pi = 2 * std::numbers::pi;
  const double advance = (8.0 + 8.0) * 0.49087387;
  auto wrap = [&](double x) {
    x -= two_pi * std::round(x / two_pi);
    return x < 0 ? x + two_pi : x;
  };
  EXPECT_FLOAT_EQ(p.end.phases[0], 4.4514f);
  EXPECT_NEAR(p.mid.phases[0], wrap(4.4514 - 0.4410 - advance), 1e-4);
  EXPECT_NEAR(p.mid.phases[1], wrap(4.4514 + 0.4410 - 2 * advance), 1e-4);
  EXPECT_NEAR(p.end.phases[2], 2 * two_pi / 32 + 0.1927, 1e-5);
  EXPECT_NEAR(p.mid.phases[2], wrap(2 * two_pi / 32 + 0.1927 - 3 * advance), 1e-4);
  EXPECT_NEAR(p.end.phases[3], 3 * two_pi / 32 + 0.1927, 1e-5);
  for (int k = 0; k < 8; ++k) {
    EXPECT_GE(p.mid.phases[k], 0.0f);
    EXPECT_LT(p.mid.phases[k], two_pi + 1e-5);
  }
}

TEST(Lq36BooksTest, HoldTheGivenRows) {
  const LQ36Books& b = GetLq36Books();
  EXPECT_EQ(b.twoStage[2].useAlternative[0], true);
  EXPECT_EQ(b.twoStage[0].useAlternative[0], false);
  EXPECT_EQ(b.twoStage[4].secondSize, 4);
  EXPECT_FLOAT_EQ(b.twoStage[4].factor[0].y, 16.5231f);
  EXPECT_FLOAT_EQ(b.single[1][0].y, -0.1580f);
  EXPECT_FLOAT_EQ(b.phase[2].x, 0.4796f);
  for (const LQ36Vector& v : b.phase) {
    EXPECT_GE(v.x, 0.39f - 1e-6f);
    EXPECT_LE(v.x, 2.85f + 1e-6f);
    EXPECT_GE(v.y, 0.22f - 1e-6f);
    EXPECT_LE(v.y, 6.04f + 1e-6f);
  }
  EXPECT_EQ(b.permutation[1], 16);
  EXPECT_EQ(b.permutation[31], 31);
  EXPECT_EQ(b.permutation[40], 40);
}

}  // namespace
}  // namespace plenar

namespace plenar {
namespace {

TEST(Lq36QuantiserTest, PitchAndVoicing) {
  const float pitch[] = {8.0f, 160.0f, 200.0f, 4.0f, 64.0f, 100.0f};
  const int index[] = {255, 0, 0, 255, -1, -1};
  for (int i = 0; i < 6; ++i) {
    const int q = LQ36PitchIndex(pitch[i]);
    if (index[i] >= 0) {
      EXPECT_EQ(q, index[i]) << pitch[i];
    }
    EXPECT_NEAR(LQ36PitchOfIndex(q), std::clamp(pitch[i], 8.0f, 160.0f),
                std::clamp(pitch[i], 8.0f, 160.0f) * 0.006f);
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(LQ36PitchIndex(LQ36PitchOfIndex(i)), i) << i;

  const LQ36Books& b = GetLq36Books();
  EXPECT_EQ(LQ36VoicingField(b, 0.7f, 0.7f, 0.0f), 5 | 8);
  EXPECT_EQ(LQ36VoicingField(b, 0.7f, 0.1f, 0.0f), 5);
  // Equally close: the previous value stays.
  EXPECT_EQ(LQ36VoicingField(b, 1.0f, 0.5f, 0.0f), 7);
}

// The search by cost walks the paths that the nearest-first quantiser passes by: with no
// preference it keeps the nearest path; judged by the whole vector's distance it never
// does worse than the nearest path and sometimes better; whatever it picks, the decoder
// rebuilds the angles it reports.
TEST(Lq36QuantiserTest, AngleSearchByCost) {
  const LQ36Books& books = GetLq36Books();
  uint32_t seed = 777;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (float(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
  };
  for (bool voiced : {true, false}) {
    const float* mean = books.mean[voiced ? 0 : 1];
    int better = 0;
    for (int t = 0; t < 100; ++t) {
      float target[12];
      for (int k = 0; k < 12; ++k) target[k] = mean[k] + noise();
      uint8_t nearest[12], searched[12];
      float q_nearest[12], q_searched[12], decoded[12];
      LQ36QuantiseAngles(books, target, voiced, nearest, q_nearest);

      const float flat = LQ36SearchAngles(
          books, target, voiced, [](const float*) { return 1.0f; }, searched, q_searched);
      EXPECT_EQ(flat, 1.0f);
      EXPECT_TRUE(std::equal(nearest, nearest + 12, searched)) << t;

      const auto distance = [&](const float* q) {
        float d = 0.0f;
        for (int k = 0; k < 12; ++k) d += (q[k] - target[k]) * (q[k] - target[k]);
        return d;
      };
      const float best = LQ36SearchAngles(books, target, voiced, distance, searched, q_searched);
      EXPECT_FLOAT_EQ(best, distance(q_searched));
      EXPECT_LE(best, distance(q_nearest)) << t;
      if (best < distance(q_nearest)) ++better;
      LQ36DequantiseAngles(books, searched, voiced, decoded);
      for (int k = 0; k < 12; ++k) EXPECT_NEAR(decoded[k], q_searched[k], 1e-5f) << t << " " << k;
    }
    EXPECT_GT(better, 0);
  }
  // No finite cost: the nearest path stands.
  const float target[12] = {0.9f,  -0.5f, 0.2f,  -0.3f,  0.05f, -0.1f,
                            0.12f, -0.1f, 0.06f, -0.09f, 0.04f, -0.08f};
  uint8_t nearest[12], searched[12];
  float q_nearest[12], q_searched[12];
  LQ36QuantiseAngles(books, target, true, nearest, q_nearest);
  LQ36SearchAngles(
      books, target, true, [](const float*) { return std::numeric_limits<float>::quiet_NaN(); },
      searched, q_searched);
  EXPECT_TRUE(std::equal(nearest, nearest + 12, searched));
}

// The runners-up the search hands back are whole paths it judged: distinct, in order of
// cost, the chosen one first, each with the cost of the angles the decoder rebuilds from
// its indices; a capacity of one gives the chosen path alone.
TEST(Lq36QuantiserTest, AngleSearchRunnersUp) {
  const LQ36Books& books = GetLq36Books();
  uint32_t seed = 4242;
  auto noise = [&] {
    seed = seed * 1664525u + 1013904223u;
    return (float(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
  };
  for (bool voiced : {true, false}) {
    const float* mean = books.mean[voiced ? 0 : 1];
    for (int t = 0; t < 50; ++t) {
      float target[12];
      for (int k = 0; k < 12; ++k) target[k] = mean[k] + noise();
      const auto distance = [&](const float* q) {
        float d = 0.0f;
        for (int k = 0; k < 12; ++k) d += (q[k] - target[k]) * (q[k] - target[k]);
        return d;
      };
      for (const int capacity : {1, 4}) {
        SCOPED_TRACE(capacity);
        uint8_t chosen[12];
        float q_chosen[12], decoded[12];
        LQ36AngleChoice runners[4];
        int count = -1;
        const float best = LQ36SearchAngles(books, target, voiced, distance, chosen, q_chosen,
                                            runners, capacity, &count);
        ASSERT_GE(count, 1);
        ASSERT_LE(count, capacity);
        if (capacity > 1) {
          EXPECT_GT(count, 1) << t;
        }
        EXPECT_EQ(runners[0].cost, best);
        EXPECT_TRUE(std::equal(chosen, chosen + 12, runners[0].envelope)) << t;
        for (int r = 0; r < count; ++r) {
          LQ36DequantiseAngles(books, runners[r].envelope, voiced, decoded);
          for (int k = 0; k < 12; ++k) EXPECT_NEAR(decoded[k], runners[r].quantised[k], 1e-5f);
          EXPECT_FLOAT_EQ(runners[r].cost, distance(runners[r].quantised)) << t << " " << r;
          if (r > 0) {
            EXPECT_LE(runners[r - 1].cost, runners[r].cost) << t << " " << r;
          }
          for (int o = 0; o < r; ++o) {
            EXPECT_FALSE(
                std::equal(runners[o].envelope, runners[o].envelope + 12, runners[r].envelope))
                << t << " " << o << " " << r;
          }
        }
      }
    }
  }
}

TEST(Lq36QuantiserTest, AnglesAndEnhancementRoundTrip) {
  const LQ36Books& books = GetLq36Books();
  const float angles[12] = {0.9f,  -0.5f, 0.2f,  -0.3f,  0.05f, -0.1f,
                            0.12f, -0.1f, 0.06f, -0.09f, 0.04f, -0.08f};
  for (bool voiced : {true, false}) {
    uint8_t envelope[12] = {};
    float quantised[12], decoded[12];
    LQ36QuantiseAngles(books, angles, voiced, envelope, quantised);
    LQ36DequantiseAngles(books, envelope, voiced, decoded);
    for (int k = 0; k < 12; ++k) {
      EXPECT_NEAR(decoded[k], quantised[k], 1e-5f) << k;
      EXPECT_NEAR(quantised[k], angles[k], 0.35f) << k;
      EXPECT_LT(envelope[k], 1 << std::max(kLq36EnvelopeBits[k], 1)) << k;
    }
    // On targets spread around the set's mean, the second stage refines the first: the
    // search's pair 0 lies nearer on average than the nearest first-stage vector alone.
    const LQ36TwoStageBook& book = TwoStageBookOf(books, 0, voiced);
    const float* mean = books.mean[voiced ? 0 : 1];
    double searched = 0.0, first_only = 0.0;
    uint32_t seed = 12345;
    auto noise = [&] {
      seed = seed * 1664525u + 1013904223u;
      return (float(seed >> 8) / 16777216.0f - 0.5f) * 0.6f;
    };
    for (int t = 0; t < 200; ++t) {
      float target[12], q[12];
      uint8_t indices[12];
      for (int k = 0; k < 12; ++k) target[k] = mean[k] + noise();
      LQ36QuantiseAngles(books, target, voiced, indices, q);
      const float tx = target[0] - mean[0], ty = target[1] - mean[1];
      searched += (tx - q[0] + mean[0]) * (tx - q[0] + mean[0]) +
                  (ty - q[1] + mean[1]) * (ty - q[1] + mean[1]);
      float nearest = 1e30f;
      for (const LQ36Vector& f : book.first) {
        nearest = std::min(nearest, (tx - f.x) * (tx - f.x) + (ty - f.y) * (ty - f.y));
      }
      first_only += nearest;
    }
    EXPECT_LT(searched, first_only);

    LQ36FrameParams p{};
    p.mid.pitch = 70.0f;
    p.end.pitch = 64.0f;
    std::copy(std::begin(quantised), std::end(quantised), p.angles);
    const float two_pi = float(2 * std::numbers::pi);
    float end_phases[8], mid_phases[8];
    const float advance = (512.0f / 70.0f + 512.0f / 64.0f) * 0.49087387f;
    for (int k = 0; k < 8; ++k) {
      end_phases[k] = 0.3f + 0.7f * float(k);
      // Even harmonics transmit a large u, odd ones none.
      const float u = k % 2 == 0 ? 1.0f : 0.0f;
      mid_phases[k] = end_phases[k] - u - float(k + 1) * advance;
      mid_phases[k] -= two_pi * std::floor(mid_phases[k] / two_pi);
    }
    LQ36EnhancementFields enh{};
    LQ36QuantiseEnhancement(books, angles, quantised, end_phases, mid_phases, 70.0f, 64.0f, &enh);
    LQ36DequantiseEnhancement(books, enh, &p);
    for (int k = 0; k < 8; ++k) {
      const float d = WrapPhase(p.mid.phases[k] - mid_phases[k]);
      // Small u: the phase step is 2 pi / 32; large u: the seed phase book's grid.
      EXPECT_LT(std::fabs(d), k % 2 == 0 ? 1.5f : 0.11f) << k;
    }
  }
}

}  // namespace
}  // namespace plenar
