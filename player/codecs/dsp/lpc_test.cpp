#include "player/codecs/dsp/lpc.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <unsupported/Eigen/Polynomials>
#include <vector>

#include "gtest/gtest.h"

namespace plenar {
namespace {

// A stable LPC polynomial from random reflection coefficients.
std::vector<float> RandomLpc(int order, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.85f, 0.85f);
  std::vector<float> k(order), a(order + 1);
  for (float& v : k) v = dist(rng);
  StepUp(k.data(), a.data(), order);
  return a;
}

// The LSFs in Hz from the roots of A(z) +- z^-(p+1) A(1/z), found by Eigen's companion
// matrix solver in double precision.
std::vector<double> ReferenceLsf(const std::vector<float>& a, double rate) {
  const int p = int(a.size()) - 1;
  std::vector<double> angles;
  for (double s : {1.0, -1.0}) {
    Eigen::VectorXd poly(p + 2);  // coefficients of z^0..z^(p+1) of z^(p+1) (A(z) +- ...)
    for (int k = 0; k <= p + 1; ++k) {
      const double ak = k <= p ? a[k] : 0.0;
      const double bk = p + 1 - k <= p ? a[p + 1 - k] : 0.0;
      poly[p + 1 - k] = ak + s * bk;
    }
    Eigen::PolynomialSolver<double, Eigen::Dynamic> solver(poly);
    for (const auto& root : solver.roots()) {
      const double w = std::arg(root);
      if (w > 1e-6 && w < std::numbers::pi - 1e-6) angles.push_back(w);
    }
  }
  std::sort(angles.begin(), angles.end());
  std::vector<double> hz;
  for (double w : angles) hz.push_back(w * rate / (2 * std::numbers::pi));
  return hz;
}

TEST(LpcToLsfTest, MatchesRootFinderInClosedFormAndByNewton) {
  // Orders 8 to 14 end in two quartics solved in closed form; 6 and 16 use Newton's
  // method to the last root.
  for (int order : {6, 8, 10, 14, 16}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(testing::Message() << "order=" << order << " seed=" << seed);
      const std::vector<float> a = RandomLpc(order, seed * 7 + order);
      std::vector<float> lsf(order);
      ASSERT_EQ(LpcToLsf(a.data(), order, 8000.0f, lsf.data()), 0);
      const std::vector<double> want = ReferenceLsf(a, 8000.0);
      ASSERT_EQ(want.size(), size_t(order));
      for (int i = 0; i < order; ++i) EXPECT_NEAR(lsf[i], want[i], 0.5) << i;
      // And back.
      std::vector<float> back(order + 1);
      LsfToLpc(lsf.data(), order, 1.0f / 8000.0f, back.data());
      for (int i = 0; i <= order; ++i) EXPECT_NEAR(back[i], a[i], 2e-3) << i;
    }
  }
}

TEST(LpcToLsfTest, FlatPolynomialGivesEvenlySpacedLsfs) {
  std::vector<float> a(11, 0.0f);
  a[0] = 1.0f;
  std::vector<float> lsf(10);
  ASSERT_EQ(LpcToLsf(a.data(), 10, 8000.0f, lsf.data()), 0);
  for (int k = 1; k <= 10; ++k) EXPECT_NEAR(lsf[k - 1], k * 8000.0f / 22.0f, 0.05f) << k;
  std::vector<float> back(11);
  LsfToLpc(lsf.data(), 10, 1.0f / 8000.0f, back.data());
  for (int i = 0; i <= 10; ++i) EXPECT_NEAR(back[i], a[i], 1e-4f) << i;
}

TEST(LpcToLsfTest, FallsBackWhenNoRootsInterlace) {
  // Roots outside the unit circle break the interlacing.
  std::vector<float> a = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f};
  std::vector<float> lsf(10);
  EXPECT_EQ(LpcToLsf(a.data(), 10, 8000.0f, lsf.data()), 1);
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(lsf[i], (i + 0.5f) * 400.0f) << i;
}

TEST(LevinsonDurbinTest, MatchesDoublePrecisionRecursion) {
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  // An AR(2) process so that the predictor has structure.
  std::vector<float> x(400);
  double y1 = 0, y2 = 0;
  for (float& v : x) {
    const double y = 1.3 * y1 - 0.6 * y2 + noise(rng);
    y2 = y1;
    y1 = y;
    v = float(y);
  }
  std::vector<float> r(11);
  Autocorrelation(11, x.data(), int(x.size()), r.data());
  std::vector<float> a(11), k(10);
  const float error = LevinsonDurbin(r.data(), 10, a.data(), k.data());

  std::vector<double> ad(11, 0.0), tmp(11);
  ad[0] = 1.0;
  double e = r[0];
  for (int i = 1; i <= 10; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += ad[j] * r[i - j];
    const double ki = -acc / e;
    for (int j = 1; j < i; ++j) tmp[j] = ad[j] + ki * ad[i - j];
    for (int j = 1; j < i; ++j) ad[j] = tmp[j];
    ad[i] = ki;
    e *= 1 - ki * ki;
    EXPECT_NEAR(k[i - 1], ki, 1e-4);
  }
  for (int i = 0; i <= 10; ++i) EXPECT_NEAR(a[i], ad[i], 1e-4) << i;
  EXPECT_NEAR(error, e, 1e-4 * e);
  EXPECT_NEAR(a[1], -1.3f, 0.15f);

  // Reflection coefficients are clamped; a zero r[0] still gives a finite result.
  const float ones[3] = {1.0f, 1.0f, 1.0f};
  LevinsonDurbin(ones, 2, a.data(), k.data());
  EXPECT_FLOAT_EQ(k[0], -0.9999f);
  const float zeros[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(std::isfinite(LevinsonDurbin(zeros, 2, a.data(), k.data())));
  EXPECT_TRUE(std::isfinite(a[1]) && std::isfinite(a[2]));
}

TEST(LpcTest, StepUpBandwidthAndCepstrum) {
  const float k[2] = {0.5f, -0.25f};
  float a[3];
  StepUp(k, a, 2);
  // a1 = k1 + k2 k1, a2 = k2.
  EXPECT_FLOAT_EQ(a[1], 0.5f - 0.125f);
  EXPECT_FLOAT_EQ(a[2], -0.25f);
  float b[3];
  BandwidthExpand(a, b, 2, 0.5f);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], a[1] * 0.5f);
  EXPECT_FLOAT_EQ(b[2], a[2] * 0.25f);
  // 1/(1 - 0.5 z^-1) has the cepstrum 0.5^n / n, so g_n = 0.5^n.
  const float one_pole[2] = {1.0f, -0.5f};
  float c[5];
  LpcToCepstrum(3.0f, one_pole, 1, c, 5);
  EXPECT_FLOAT_EQ(c[0], 3.0f);
  for (int n = 1; n < 5; ++n) {
    const double g = std::pow(0.5, n);
    EXPECT_NEAR(c[n], g / (2 * n * std::numbers::ln2), 1e-6) << n;
  }
}

}  // namespace
}  // namespace plenar
