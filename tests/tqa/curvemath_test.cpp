// The curve math against Python: the fits, R^2, polynomial values, inversions,
// interpolation, integrals, axes and Planck's law bit for bit against the same arithmetic
// in Python doubles (tests/peers/curvemath.py); the polynomial fit against numpy.polyfit
// and the Planck band integrals against scipy's adaptive quadrature.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "tqa/curvemath.h"

namespace {

using Vec = std::vector<double>;
using peercheck::SameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Vec Uniform(size_t n, double lo, double hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  Vec v(n);
  for (auto& e : v) e = d(rng);
  return v;
}

Vec Sorted(Vec v) {
  std::sort(v.begin(), v.end());
  return v;
}

// y = c(x) with a little noise, so that no fit is exact.
Vec Noisy(const Vec& x, const Vec& c, double noise, unsigned seed) {
  const Vec n = Uniform(x.size(), -noise, noise, seed);
  Vec y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = tqa::PolyValue(x[i], c) + n[i];
  return y;
}

// The fit's result as the peer reports it: success as 1 or 0, then the coefficients.
Vec FitResult(const Vec& x, const Vec& y, int order) {
  Vec c;
  const bool ok = tqa::LinearLeastSquareFit(x, y, order, c);
  c.insert(c.begin(), ok ? 1.0 : 0.0);
  return c;
}

Vec LineResult(bool (*fit)(const Vec&, const Vec&, double&, double&), const Vec& x, const Vec& y) {
  double a = 0, b = 0;
  return fit(x, y, a, b) ? Vec{1.0, a, b} : Vec{0.0};
}

struct Dataset {
  const char* name;
  Vec x, y;
};

std::vector<Dataset> Datasets() {
  const Vec x = Sorted(Uniform(40, 0.5, 12.0, 1));
  const Vec counts = Sorted(Uniform(25, 1000.0, 15000.0, 2));
  return {
      {"cubic with noise", x, Noisy(x, {3.0, -1.5, 0.25, -0.01}, 0.05, 3)},
      {"calibration points", counts, Noisy(counts, {-2.5e-4, 1.25e-7, 3.0e-12}, 1e-7, 4)},
      {"three points", {1, 2, 3}, {1, 4, 9}},
      {"two points", {0.25, 7.5}, {-3.0, 11.0}},
      {"one point", {2.0}, {5.0}},
      {"equal abscissae", {3, 3, 3, 3}, {1, 2, 3, 4}},
      // Equal sums of every even power: the pivot search meets equal candidates.
      {"unit abscissae", {-1, 1, 1, -1, 1, 1, -1}, Uniform(7, 0.0, 10.0, 8)},
      {"wide range", Sorted(Uniform(30, -1e3, 1e3, 5)), Uniform(30, -1.0, 1.0, 6)},
  };
}

}  // namespace

TEST(Fit, ExamplesAndRefusals) {
  Vec c;
  ASSERT_TRUE(tqa::LinearLeastSquareFit({1, 2, 3}, {1, 4, 9}, 2, c));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NEAR(c[0], 0.0, 1e-12);
  EXPECT_NEAR(c[1], 0.0, 1e-12);
  EXPECT_NEAR(c[2], 1.0, 1e-12);

  // Past the argument checks a failed fit leaves order + 1 zeros.
  c = {7.0};
  EXPECT_FALSE(tqa::LinearLeastSquareFit({}, {}, 3, c));
  EXPECT_EQ(c, Vec(4, 0.0));
  c = {7.0};
  EXPECT_FALSE(tqa::LinearLeastSquareFit({3, 3, 3}, {1, 2, 3}, 1, c));  // singular
  EXPECT_EQ(c, Vec(2, 0.0));

  // Refused arguments leave the coefficients alone: an order below 1, unequal sizes, and
  // an order whose work space a file could make enormous.
  for (int order : {0, -1, 101, std::numeric_limits<int>::max()}) {
    c = {7.0, 8.0};
    EXPECT_FALSE(tqa::LinearLeastSquareFit({1, 2, 3}, {1, 4, 9}, order, c)) << order;
    EXPECT_EQ(c, (Vec{7.0, 8.0})) << order;
  }
  EXPECT_FALSE(tqa::LinearLeastSquareFit({1, 2, 3}, {1, 4}, 1, c));
  EXPECT_EQ(c, (Vec{7.0, 8.0}));

  double a = 5, b = 6;
  EXPECT_FALSE(tqa::ExpLeastSquareFit({1, 2}, {1}, a, b));
  EXPECT_FALSE(tqa::LogLeastSquareFit({}, {}, a, b));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  // The one-term models come back from exact data.
  Vec x{0.5, 1.0, 2.0, 4.0, 8.0}, y(5);
  for (size_t i = 0; i < 5; ++i) y[i] = 2.5 * std::pow(x[i], -1.5);
  ASSERT_TRUE(tqa::PowLeastSquareFit(x, y, a, b));
  EXPECT_NEAR(a, 2.5, 1e-12);
  EXPECT_NEAR(b, -1.5, 1e-12);
  for (size_t i = 0; i < 5; ++i) y[i] = 0.75 * std::exp(0.3 * x[i]);
  ASSERT_TRUE(tqa::ExpLeastSquareFit(x, y, a, b));
  EXPECT_NEAR(a, 0.75, 1e-12);
  EXPECT_NEAR(b, 0.3, 1e-12);
  for (size_t i = 0; i < 5; ++i) y[i] = -4.0 * std::log(x[i]) + 9.0;
  ASSERT_TRUE(tqa::LogLeastSquareFit(x, y, a, b));
  EXPECT_NEAR(a, -4.0, 1e-12);
  EXPECT_NEAR(b, 9.0, 1e-12);
}

TEST(Fit, FitsR2AndValuesBitForBitAgainstPython) {
  peercheck::Cases cases;
  std::vector<Vec> got;
  for (const auto& d : Datasets()) {
    for (int order = 1; order <= 5; ++order) {
      cases.Add("fit").Numbers("x", d.x).Numbers("y", d.y).Int("order", order);
      got.push_back(FitResult(d.x, d.y, order));
    }
    Vec c;
    tqa::LinearLeastSquareFit(d.x, d.y, 3, c);
    cases.Add("r2").Numbers("x", d.x).Numbers("y", d.y).Numbers("c", c);
    got.push_back({tqa::CalcR2(d.x, d.y, c)});
    Vec f;
    tqa::PolyCurve(d.x, f, c);
    cases.Add("r2ab").Numbers("a", d.y).Numbers("b", f);
    got.push_back({tqa::CalcR2(d.y, f)});
    cases.Add("poly").Numbers("x", d.x).Numbers("c", c);
    got.push_back(f);
  }
  // The one-term fits over positive data (where the logarithms are taken).
  const Vec x = Sorted(Uniform(30, 0.2, 9.0, 7));
  Vec y(x.size());
  for (size_t i = 0; i < x.size(); ++i) y[i] = 3.0 * std::pow(x[i], 0.7) * (1.0 + 0.01 * std::sin(5.0 * i));
  cases.Add("logfit").Numbers("x", x).Numbers("y", y);
  got.push_back(LineResult(tqa::LogLeastSquareFit, x, y));
  cases.Add("expfit").Numbers("x", x).Numbers("y", y);
  got.push_back(LineResult(tqa::ExpLeastSquareFit, x, y));
  cases.Add("powfit").Numbers("x", x).Numbers("y", y);
  got.push_back(LineResult(tqa::PowLeastSquareFit, x, y));
  // Negative and one-coefficient polynomials, values over a wide range.
  const Vec wide{-1e3, -2.5, -0.0, 0.0, 1e-3, 0.5, 3.0, 1e3};
  for (const Vec& c : {Vec{2.0}, Vec{1.0, -2.0}, Vec{0.1, 0.2, -0.3, 0.04, -5e-3, 6e-4}}) {
    cases.Add("poly").Numbers("x", wide).Numbers("c", c);
    Vec v;
    for (double e : wide) v.push_back(tqa::PolyValue(e, c));
    got.push_back(v);
    if (c.size() >= 2) {
      EXPECT_EQ(tqa::PolyValue(3.0, c.data(), static_cast<int>(c.size()) - 1), v[6]);
    }
  }

  const auto want = cases.Run("curvemath.py");
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameBits(got[i], want[i])) << "case " << i;
}

TEST(Fit, AgreesWithNumpyPolyfit) {
  peercheck::Cases cases;
  std::vector<Vec> got;
  const Vec x = Sorted(Uniform(60, -2.0, 3.0, 11));
  const Vec truth{0.5, -1.25, 0.75, 0.2, -0.05, 0.01};
  for (int order = 1; order <= 5; ++order) {
    const Vec y = Noisy(x, Vec(truth.begin(), truth.begin() + order + 1), 0.01, 12 + order);
    cases.Add("polyfit").Numbers("x", x).Numbers("y", y).Int("order", order);
    Vec c;
    ASSERT_TRUE(tqa::LinearLeastSquareFit(x, y, order, c));
    got.push_back(c);
  }
  const auto want = cases.Run("curvemath.py");
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size());
    for (size_t k = 0; k < got[i].size(); ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-9) << i << " " << k;
  }
}

TEST(Fit, InversionsOfCalibrationPolynomials) {
  // A linear counts-to-radiance polynomial inverts exactly; the peer checks the bits of
  // the inversions over the 16384-count grid.
  Vec c{-2.0e-4, 5.0e-7};
  ASSERT_TRUE(tqa::CalcRadToCountsFromCountsToRad(c));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(c[0], 400.0, 1e-6);
  EXPECT_NEAR(c[1], 2.0e6, 1e-3);

  Vec one{3.0};
  EXPECT_FALSE(tqa::CalcRadToCountsFromCountsToRad(one));
  EXPECT_EQ(one, Vec{3.0});
  EXPECT_FALSE(tqa::CalcTempToRadFromRadToTemp({1.0, 2.0}, one));
  EXPECT_EQ(one, Vec{3.0});

  peercheck::Cases cases;
  std::vector<Vec> got;
  const Vec countsToRad{-1.5e-4, 4.0e-7, 2.0e-12};
  for (const Vec& start : {Vec{-1.5e-4, 4.0e-7, 2.0e-12}, Vec{1.0e-5, 3.0e-7, 1.0e-12, -2.0e-17}}) {
    Vec inv = start;
    const bool ok = tqa::CalcRadToCountsFromCountsToRad(inv);
    inv.insert(inv.begin(), ok ? 1.0 : 0.0);
    cases.Add("invrad").Numbers("c", start);
    got.push_back(inv);
  }
  const Vec radToTemp{-30.0, 2.2e5, -1.5e9, 4.0e12};
  Vec inv = radToTemp;
  const bool ok = tqa::CalcTempToRadFromRadToTemp(countsToRad, inv);
  EXPECT_TRUE(ok);
  inv.insert(inv.begin(), ok ? 1.0 : 0.0);
  cases.Add("invtemp").Numbers("q", countsToRad).Numbers("c", radToTemp);
  got.push_back(inv);
  const auto want = cases.Run("curvemath.py");
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameBits(got[i], want[i])) << "case " << i;
}

TEST(R2, GuardsAndShortVectors) {
  const Vec x{1, 2, 3, 4}, y{2.1, 3.9, 6.2, 7.8};
  EXPECT_EQ(tqa::CalcR2(x, y, {5.0}), 0.0);  // one coefficient
  EXPECT_EQ(tqa::CalcR2(x, y, {}), 0.0);
  EXPECT_EQ(tqa::CalcR2(x, {1e-9, -1e-9, 2e-9, -2e-9}, {0.0, 1.0}), 0.0);  // y sums to ~0
  EXPECT_EQ(tqa::CalcR2(x, y, {-2.5, 1.0}), 0.0);                           // fitted sums to 0
  EXPECT_EQ(tqa::CalcR2(x, {2.1, 3.9}, {0.0, 2.0}), 0.0);                   // y shorter than x
  EXPECT_EQ(tqa::CalcR2(y, {1.0, 2.0}), 0.0);                               // b shorter than a
  EXPECT_DOUBLE_EQ(tqa::CalcR2(x, {3, 5, 7, 9}, {1.0, 2.0}), 1.0);
  EXPECT_NEAR(tqa::CalcR2(y, {6.0, 9.0, 12.0, 15.0, 99.0}), tqa::CalcR2(x, y), 1e-12);
  const double r2 = tqa::CalcR2(x, y, {0.0, 2.0});
  EXPECT_GT(r2, 0.99);
  EXPECT_LT(r2, 1.0);
}

TEST(Curves, ValuesAndForms) {
  EXPECT_EQ(tqa::PolyValue(3.0, Vec{4.0}), 0.0);
  EXPECT_EQ(tqa::PolyValue(3.0, Vec{}), 0.0);
  const double c[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(tqa::PolyValue(2.0, c, 0), 0.0);
  EXPECT_EQ(tqa::PolyValue(2.0, c, 2), 17.0);
  EXPECT_EQ(tqa::PolyValue(2.0, c, 1), 5.0);
  EXPECT_EQ(tqa::PolyValue(2.0, nullptr, 2), 0.0);
  EXPECT_DOUBLE_EQ(tqa::LogValue(std::exp(2.0), 3.0, 1.0), 7.0);
  EXPECT_DOUBLE_EQ(tqa::ExpValue(2.0, 3.0, 0.5), 3.0 * std::exp(1.0));
  EXPECT_DOUBLE_EQ(tqa::PowValue(4.0, 3.0, 1.5), 24.0);

  const Vec x{1.0, 2.0, 4.0};
  Vec y{9, 9, 9, 9, 9};
  tqa::PolyCurve(x, y, {4.0});
  EXPECT_EQ(y, Vec(3, 0.0));
  tqa::PowCurve(x, y, 2.0, 2.0);
  EXPECT_EQ(y, (Vec{2.0, 8.0, 32.0}));
  tqa::LogCurve(x, y, 1.0, 0.5);
  EXPECT_DOUBLE_EQ(y[2], std::log(4.0) + 0.5);
  tqa::ExpCurve(Vec{}, y, 1.0, 1.0);
  EXPECT_TRUE(y.empty());
  tqa::Tophat(x, y);
  EXPECT_EQ(y, Vec(3, 1.0));
  tqa::CopyAxis(y, {5.0, 6.0});
  EXPECT_EQ(y, (Vec{5.0, 6.0}));
  Vec a{1, 2, 3}, b{4, 5};
  tqa::Reverse(a, b);
  EXPECT_EQ(a, (Vec{3, 2, 1}));
  EXPECT_EQ(b, (Vec{5, 4}));
}

TEST(Interpolate, TableCasesBitForBitAgainstPython) {
  const Vec x{1.0, 2.0, 3.5, 7.0}, y{10.0, -4.0, 0.3, 8.0};
  // Hits within 1e-8, points between, before and after the table, and a later smaller
  // query that reuses the interval the cursor has reached.
  const Vec xq{0.5, 1.0, 1.000000005, 1.3, 2.0 - 5e-9, 3.0, 3.6, 7.0, 2.5, 7.5, 9.0};
  Vec got;
  ASSERT_TRUE(tqa::Interpolate(x, y, xq, got, -1.0, -2.0));
  EXPECT_EQ(got[0], -1.0);
  EXPECT_EQ(got[1], 10.0);
  EXPECT_NE(got[2], 10.0);  // just past 1.0 the cursor has moved on: interpolated
  EXPECT_EQ(got[4], -4.0);
  EXPECT_EQ(got[7], 8.0);
  EXPECT_EQ(got[9], -2.0);
  Vec one;
  ASSERT_TRUE(tqa::Interpolate(x, y, xq, one, 42.0));
  EXPECT_EQ(one.front(), 42.0);
  EXPECT_EQ(one.back(), 42.0);

  peercheck::Cases cases;
  cases.Add("interp").Numbers("x", x).Numbers("y", y).Numbers("xq", xq).Number("below", -1.0).Number("above", -2.0);
  const Vec tx = Sorted(Uniform(50, 0.0, 20.0, 21)), ty = Uniform(50, -3.0, 3.0, 22);
  const Vec tq = Sorted(Uniform(200, -1.0, 21.0, 23));
  Vec dense;
  ASSERT_TRUE(tqa::Interpolate(tx, ty, tq, dense, 0.0));
  cases.Add("interp").Numbers("x", tx).Numbers("y", ty).Numbers("xq", tq).Number("below", 0.0).Number("above", 0.0);
  const auto want = cases.Run("curvemath.py");
  EXPECT_TRUE(SameBits(got, want[0]));
  EXPECT_TRUE(SameBits(dense, want[1]));

  // y shorter than the table is refused rather than read past its end.
  Vec out{1.0};
  EXPECT_FALSE(tqa::Interpolate(x, {1.0, 2.0}, xq, out, 0.0));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(tqa::Interpolate(x, {1.0, 2.0}, xq, out, 0.0, 1.0));
  // An empty table puts every query outside.
  ASSERT_TRUE(tqa::Interpolate({}, {}, {1.0, 2.0}, out, 3.0, 4.0));
  EXPECT_EQ(out, (Vec{4.0, 4.0}));
}

TEST(Integrate, SumsBitForBitAgainstPython) {
  const Vec x = Sorted(Uniform(300, 2.0, 14.0, 31)), y = Uniform(300, 0.0, 5.0, 32);
  EXPECT_TRUE(SameBits({tqa::IntegrateTrap(x, y)}, {tqa::IntegrateRectMid(x, y)}));
  peercheck::Cases cases;
  cases.Add("integrate").Numbers("x", x).Numbers("y", y);
  const auto want = cases.Run("curvemath.py");
  EXPECT_TRUE(SameBits({tqa::IntegrateTrap(x, y), tqa::IntegrateRectTL(x, y), tqa::IntegrateRectTR(x, y)}, want[0]));

  // Left and right rectangles take each interval's left and right value.
  EXPECT_DOUBLE_EQ(tqa::IntegrateRectTL({0, 1, 3}, {2, 5, 7}), 2.0 + 10.0);
  EXPECT_DOUBLE_EQ(tqa::IntegrateRectTR({0, 1, 3}, {2, 5, 7}), 5.0 + 14.0);
  EXPECT_DOUBLE_EQ(tqa::IntegrateTrap({0, 1, 3}, {2, 5, 7}), 3.5 + 12.0);
  for (auto f : {tqa::IntegrateTrap, tqa::IntegrateRectMid, tqa::IntegrateRectTL, tqa::IntegrateRectTR}) {
    EXPECT_EQ(f({1.0}, {5.0}), 0.0);
    EXPECT_EQ(f({}, {}), 0.0);
    EXPECT_EQ(f({0, 1, 2}, {1, 1}), 0.0);
  }
}

TEST(Planck, ValuesBitForBitAndBandIntegralsAgainstQuadrature) {
  Vec lambda;
  ASSERT_TRUE(tqa::XAxis(lambda, 0.8, 14.0, 0.05));
  Vec radiance;
  tqa::Planck(lambda, radiance, 35.0, 0.95);
  peercheck::Cases cases;
  cases.Add("planck").Numbers("x", lambda).Number("t", 35.0).Number("scale", 0.95);
  struct Band {
    double from, to, celsius;
  };
  const Band bands[] = {{3.0, 5.0, 30.0}, {3.0, 5.0, 500.0}, {7.5, 13.0, 30.0}, {7.5, 13.0, 100.0}, {1.5, 5.0, 1200.0}};
  for (const Band& b : bands) cases.Add("band").Number("from", b.from).Number("to", b.to).Number("t", b.celsius);
  const auto want = cases.Run("curvemath.py");
  EXPECT_TRUE(SameBits(radiance, want[0]));
  for (size_t i = 0; i < std::size(bands); ++i) {
    const Band& b = bands[i];
    Vec axis, l;
    ASSERT_TRUE(tqa::XAxis(axis, b.from, b.to, 0.001));
    tqa::Planck(axis, l, b.celsius, 1.0);
    const double same = want[i + 1][0], exact = want[i + 1][1];
    // The trapezoid sum at 1 nm is close to the quadrature of the same formula; both band
    // sums stay within 1e-3 of the integral with the exact radiation constants.
    EXPECT_NEAR(tqa::IntegrateTrap(axis, l) / same, 1.0, 1e-6) << b.from << "-" << b.to << " at " << b.celsius;
    EXPECT_NEAR(tqa::IntegrateTrap(axis, l) / exact, 1.0, 1e-3);
    EXPECT_NEAR(tqa::IntegrateRectTR(axis, l) / exact, 1.0, 1e-3);
  }
}

TEST(XAxis, CountAndStepForms) {
  Vec axis;
  ASSERT_TRUE(tqa::XAxis(axis, 5.0, 1.0, 3u));
  EXPECT_EQ(axis, (Vec{1.0, 3.0, 5.0}));
  ASSERT_TRUE(tqa::XAxis(axis, 0.0, 1.0, 0.5));
  ASSERT_EQ(axis.size(), 10u);
  EXPECT_EQ(axis.back(), 1.0);
  ASSERT_TRUE(tqa::XAxis(axis, 3.0, 5.0, 0.001));
  EXPECT_EQ(axis.size(), 2001u);
  EXPECT_EQ(axis.front(), 3.0);
  EXPECT_EQ(axis.back(), 5.0);
  ASSERT_TRUE(tqa::XAxis(axis, 0.0, 100.0, 1.0));
  EXPECT_EQ(axis.size(), 101u);
  ASSERT_TRUE(tqa::XAxis(axis, 2.0, 2.0, 0u));  // at least two points
  EXPECT_EQ(axis, (Vec{2.0, 2.0}));

  peercheck::Cases cases;
  std::vector<Vec> got;
  struct Count {
    double from, to;
    unsigned n;
  };
  for (const Count& c : {Count{0.3, 14.7, 777}, Count{-40.0, 2000.0, 2041}, Count{9.0, 1.0, 7}, Count{3.0, 5.0, 2001}}) {
    ASSERT_TRUE(tqa::XAxis(axis, c.from, c.to, c.n));
    got.push_back(axis);
    cases.Add("axis").Number("from", c.from).Number("to", c.to).Int("count", c.n);
  }
  const auto want = cases.Run("curvemath.py");
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameBits(got[i], want[i])) << "case " << i;
}

TEST(XAxis, RefusesStepsAndRangesThatMakeNoAxis) {
  // A descending response file gives a negative step; file data may hold zero, a step so
  // small that the range needs billions of points, or no number at all.
  struct Case {
    double from, to, step;
  };
  const Case refused[] = {
      {3.0, 5.0, 0.0},  {3.0, 5.0, -0.01},  {5.0, 3.0, -0.01}, {3.0, 5.0, kNaN},   {3.0, 5.0, kInf},
      {3.0, 5.0, 1e-9}, {0.0, 1.0, 1e-300}, {kNaN, 5.0, 0.1},  {3.0, kInf, 0.1},  {-1e308, 1e308, 1e300},
      {0.0, static_cast<double>(tqa::kMaxAxisPoints), 1.0},
  };
  for (const Case& c : refused) {
    Vec axis{1.0, 2.0};
    EXPECT_FALSE(tqa::XAxis(axis, c.from, c.to, c.step)) << c.from << " " << c.to << " " << c.step;
    EXPECT_TRUE(axis.empty());
  }
  Vec axis;
  EXPECT_FALSE(tqa::XAxis(axis, 0.0, 1.0, tqa::kMaxAxisPoints + 1));
  EXPECT_FALSE(tqa::XAxis(axis, kNaN, 1.0, 5u));
  EXPECT_FALSE(tqa::XAxis(axis, -1e308, 1e308, 5u));
  EXPECT_TRUE(axis.empty());
  // The largest axis is made, ascending.
  ASSERT_TRUE(tqa::XAxis(axis, 0.0, static_cast<double>(tqa::kMaxAxisPoints - 1), 1.0));
  EXPECT_EQ(axis.size(), tqa::kMaxAxisPoints);
  EXPECT_TRUE(std::is_sorted(axis.begin(), axis.end()));
}

TEST(Units, MicronsAndWavenumbers) {
  EXPECT_EQ(tqa::ToMicrons(2000.0), 5.0);
  EXPECT_EQ(tqa::ToWavenumbers(4.0), 2500.0);
  Vec x{1000.0, 2000.0}, y{1.0, 1.0};
  ASSERT_TRUE(tqa::ToMicrons(x, y));
  EXPECT_EQ(x, (Vec{5.0, 10.0}));
  EXPECT_EQ(y, (Vec{400.0, 100.0}));
  ASSERT_TRUE(tqa::ToWavenumbers(x, y));
  EXPECT_EQ(x, (Vec{1000.0, 2000.0}));
  EXPECT_EQ(y, (Vec{1.0, 1.0}));

  x = {2.0, 0.0, 4.0};
  y = {1.0, 1.0, 1.0};
  EXPECT_FALSE(tqa::ToMicrons(x, y));  // the element before the zero stays converted
  EXPECT_EQ(x, (Vec{5000.0, 0.0, 4.0}));
  EXPECT_EQ(y, (Vec{4e-4, 1.0, 1.0}));
  x = {1.0, 2.0};
  y = {1.0};
  EXPECT_FALSE(tqa::ToWavenumbers(x, y));
  EXPECT_EQ(x, (Vec{1.0, 2.0}));
  Vec empty;
  EXPECT_FALSE(tqa::ToMicrons(empty, empty));
  EXPECT_FALSE(tqa::ToMicrons(empty));
  x = {500.0, 1000.0, 2500.0};
  ASSERT_TRUE(tqa::ToMicrons(x));
  EXPECT_EQ(x, (Vec{4.0, 10.0, 20.0}));
}

TEST(Scale, ToPeakAndToOne) {
  Vec v{1.0, 4.0, 2.0, 4.0};
  tqa::ScaleTo(v, 2.0);
  EXPECT_EQ(v, (Vec{0.5, 2.0, 1.0, 2.0}));
  tqa::ScaleToOne(v);
  EXPECT_EQ(v, (Vec{0.25, 1.0, 0.5, 1.0}));
  v = {0.3, 1.0 + 5e-9};
  tqa::ScaleToOne(v);  // already within 1e-8 of the peak
  EXPECT_EQ(v, (Vec{0.3, 1.0 + 5e-9}));
  v = {-3.0, -1.5};
  tqa::ScaleTo(v, 3.0);
  EXPECT_EQ(v, (Vec{6.0, 3.0}));
  // A largest element of zero or no number cannot be scaled to anything.
  for (Vec bad : {Vec{0.0, -1.0, 0.0}, Vec{kNaN, 1.0}, Vec{1.0, kInf}}) {
    const Vec before = bad;
    tqa::ScaleTo(bad, 2.0);
    tqa::ScaleToOne(bad);
    EXPECT_TRUE(SameBits(bad, before));
  }
  Vec none;
  tqa::ScaleToOne(none);
  EXPECT_TRUE(none.empty());
}
