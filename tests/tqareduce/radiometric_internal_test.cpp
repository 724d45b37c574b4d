// The radiometric per-pixel steps: the worked cases of the radiance polynomial, the three
// temperature methods and their output steps as one table; every formula bit for bit
// against a Python model written from the rules (tests/peers/radiometric.py) over random
// tuples with NaN, infinities, zeros and negative values; the polynomial against numpy's
// polyval and the band Planck inverse against scipy's root of Planck's law; the method
// choice and addressing of the parameter records.
//
// Built twice: the second program (..._v3) compiles the formulas for x86-64-v3, where FMA
// is available, and must give the same bits (no contraction anywhere).

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "platforms/user/math/radiometricsteps.h"
#include "tqareduce/radiometric.h"

using tqa::ETempType;
using namespace tqa::reduce;
using namespace tqa::reduce::radiometric;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ETempType Type(int v) { return static_cast<ETempType>(v); }

// The table method as the kernels reach it: a record's step over a table of n >= 2 entries.
double TableTemperature(double L, const double* X, const double* Y, int32_t n, double scale, ETempType type) {
  const STemperatureParams p{X, Y, n, nullptr, 0};
  SCommonParams common;
  common.tempInputScale = scale;
  common.tempType = type;
  return TemperatureStep(L, p, TemperatureMethod::kTable, common, CommonBand(common));
}

// The same bits, or NaN on both sides (the sign of a NaN made by an invalid operation is
// the processor's, not the formula's).
::testing::AssertionResult Same(double got, double want) {
  if (std::bit_cast<uint64_t>(got) == std::bit_cast<uint64_t>(want) || (std::isnan(got) && std::isnan(want)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (" << peercheck::Bits(got) << ") against " << want << " ("
                                       << peercheck::Bits(want) << ")";
}

}  // namespace

TEST(RadiometricSteps, WorkedCases) {
  const double k1031[] = {1, 3};
  const double k102[] = {10, 2};
  const double ones[] = {1, 1, 1, 1, 1, 1};
  const double k0only[] = {7.25};
  const double up[] = {1, 2, 3}, down[] = {3, 2, 1}, deg[] = {10, 20, 30}, flat[] = {1, 2, 2, 3}, deg4[] = {10, 20, 25, 30};
  const double band[] = {14, 8};
  struct Row {
    const char* what;
    double got;
    double want;
  };
  const Row rows[] = {
      {"order -1: k0 after the scale", ToRadiance(10, k1031, -1, 2, 2), 49},
      {"order -2: k0 scaled", ToRadiance(10, k1031, -2, 2, 2), 50},
      {"order 1, no background", ToRadiance(5, k102, 1, 1, 3), 60},
      {"order -1", ToRadiance(5, k102, -1, 1, 3), 34},
      {"order -2", ToRadiance(5, k102, -2, 1, 3), 54},
      {"order 0", ToRadiance(5, k102, 0, 1, 3), 15},
      {"order 0, null coefficients", ToRadiance(5, nullptr, 0, 1, 3), 15},
      {"order 2", ToRadiance(2, ones, 2, 9, 1), 7},
      {"order 3", ToRadiance(2, ones, 3, 9, 1), 15},
      {"order 4", ToRadiance(2, ones, 4, 9, 1), 31},
      {"order 5 by pow", ToRadiance(2, ones, 5, 9, 1), 63},
      {"order 5 at 0", ToRadiance(0, ones, 5, 0, 3), 3},
      {"order -3, null", ToRadiance(5, nullptr, -3, 1, 3), 0},
      {"order -100, null", ToRadiance(kNaN, nullptr, -100, kNaN, kNaN), 0},
      {"order INT_MIN, null", ToRadiance(5, nullptr, INT_MIN, 1, 3), 0},
      {"NaN counts, order 1", ToRadiance(kNaN, k102, 1, 1, 3), kNaN},
      {"NaN counts, order 0", ToRadiance(kNaN, k102, 0, 1, 3), kNaN},
      {"NaN counts, order -1", ToRadiance(kNaN, k102, -1, 1, 3), kNaN},
      {"NaN counts, order 5", ToRadiance(kNaN, ones, 5, 1, 3), kNaN},
      {"NaN counts, order -3", ToRadiance(kNaN, k102, -3, 1, 3), 0},
      {"poly -1 in Celsius", TemperatureFromPolynomial(5, nullptr, -1, 0, Type(0)), 0},
      {"poly -1 in Fahrenheit", TemperatureFromPolynomial(5, nullptr, -1, 0, Type(1)), 32},
      {"poly -1 in Kelvin", TemperatureFromPolynomial(5, nullptr, -1, 0, Type(2)), 273.15},
      {"poly -1 in Rankine", TemperatureFromPolynomial(5, nullptr, -1, 0, Type(3)), 273.15 * 1.8},
      {"poly -3 with null, as -1", TemperatureFromPolynomial(5, nullptr, -3, 1, Type(2)), 273.15},
      {"poly INT_MIN with null", TemperatureFromPolynomial(5, nullptr, INT_MIN, 1, Type(1)), 32},
      {"poly 0 gives k0", TemperatureFromPolynomial(kInf, k0only, 0, 1, Type(0)), 7.25},
      {"poly 0 in Kelvin", TemperatureFromPolynomial(3, k0only, 0, 2, Type(2)), 7.25 + 273.15},
      {"poly 1, type 4", TemperatureFromPolynomial(8, k102, 1, 2, Type(4)), 18},
      {"poly 1, type -1", TemperatureFromPolynomial(8, k102, 1, 2, Type(-1)), 18},
      {"table below", TableTemperature(0.5, up, deg, 3, 1, Type(2)), 10 + 273.15},
      {"table above", TableTemperature(7, up, deg, 3, 2, Type(1)), 30 * 1.8 + 32},
      {"table on the first", TableTemperature(1, up, deg, 3, 1, Type(0)), 10},
      {"table on the middle", TableTemperature(4, up, deg, 3, 2, Type(0)), 20},
      {"table on the last", TableTemperature(3, up, deg, 3, 1, Type(0)), 30},
      {"table between", TableTemperature(2.5, up, deg, 3, 1, Type(0)), 25},
      {"descending, below", TableTemperature(2.5, down, deg, 3, 1, Type(0)), 10},
      {"descending, on the last", TableTemperature(1, down, deg, 3, 1, Type(0)), 10},
      {"descending, on the first", TableTemperature(3, down, deg, 3, 1, Type(0)), 30},
      {"descending, above", TableTemperature(5, down, deg, 3, 1, Type(0)), 30},
      {"equal neighbours", TableTemperature(2, flat, deg4, 4, 1, Type(0)), kNaN},
      {"NaN key", TableTemperature(kNaN, up, deg, 3, 1, Type(0)), kNaN},
      {"Planck at 0 in Kelvin", TemperatureFromBandPlanck(0, band[0], band[1], 1, Type(2)), 0},
      {"Planck at 0 in Fahrenheit", TemperatureFromBandPlanck(0, band[0], band[1], 1, Type(1)), -459.67},
      {"Planck at 0 in Celsius", TemperatureFromBandPlanck(0, band[0], band[1], 1, Type(0)), -273.15},
      {"Planck at 0 in Rankine", TemperatureFromBandPlanck(0, band[0], band[1], 1, Type(3)), 0},
      {"Planck at 0, type 4", TemperatureFromBandPlanck(0, band[0], band[1], 1, Type(4)), -273.15},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(Same(r.got, r.want)) << r.what;
    if (r.want == 0) {
      EXPECT_FALSE(std::signbit(r.got)) << r.what << ": +0.0";
    }
  }
}

// Keys the search cannot place (a NaN key, a NaN first entry) once ran the search down to
// interval 0 and read the entry before the table; the arrays here are exactly as long as
// the table, so the address sanitizer sees any such read.
TEST(RadiometricSteps, TableSearchStaysInside) {
  struct Row {
    std::vector<double> X;
    double key;
  };
  const Row rows[] = {
      {{kNaN, 1, 2}, 0.5}, {{kNaN, 1}, 0.5}, {{kNaN, 1, 2, 3, 4}, 0.25}, {{1, 2}, kNaN},
      {{1, 2, 3, 4, 5, 6, 7}, kNaN}, {{kNaN, kNaN, kNaN}, 1}, {{1, kNaN, 3}, 2},
  };
  for (const auto& r : rows) {
    const auto X = std::make_unique<double[]>(r.X.size());
    const auto Y = std::make_unique<double[]>(r.X.size());
    for (size_t i = 0; i < r.X.size(); ++i) X[i] = r.X[i], Y[i] = 10.0 * i;
    const uint32_t n = static_cast<uint32_t>(r.X.size());
    const uint32_t k = TableInterval(X.get(), n, r.key);
    EXPECT_GE(k, 1u);
    EXPECT_LE(k, n - 1);
    const double t = TableTemperature(r.key, X.get(), Y.get(), static_cast<int32_t>(n), 1, Type(2));
    if (std::isnan(r.key) || std::isnan(r.X[0])) {
      EXPECT_TRUE(std::isnan(t)) << r.key;
    }
  }
  // Every comparable key of an ascending table lands on an interval that holds it.
  const double X[] = {-5, -1, 0, 0.5, 2, 2, 9, 40, 41};
  for (double key = -5; key <= 41; key += 0.125) {
    const uint32_t k = TableInterval(X, 9, key);
    EXPECT_LE(X[k - 1], key);
    EXPECT_LE(key, X[k]);
  }
}

TEST(RadiometricSteps, BitsAgainstPythonModel) {
  std::mt19937_64 rng(20261215);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, -3.5, 1e-300, 1e300, 65535, -1};
  auto pick = [&](double lo, double hi) {
    if (rng() % 6 == 0) return specials[rng() % std::size(specials)];
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  std::vector<double> got;
  peercheck::Cases peer;
  for (int i = 0; i < 600; ++i) {
    std::vector<double> k(9);
    for (auto& v : k) v = pick(-4, 4);
    const int order = static_cast<int>(rng() % 12) - 3;  // -3 to 8
    const double x = pick(-70000, 70000), b = pick(-100, 100), s = pick(-3, 3);
    got.push_back(ToRadiance(x, k.data(), order, b, s));
    peer.Add("radiance").Number("x", x).Numbers("k", k).Int("order", order).Number("b", b).Number("s", s);
    const int type = static_cast<int>(rng() % 6) - 1;
    const double L = pick(-2, 2);
    got.push_back(TemperatureFromPolynomial(L, k.data(), order < -1 ? -1 : order, s, Type(type)));
    peer.Add("poly").Number("L", L).Numbers("k", k).Int("order", order < -1 ? -1 : order).Number("s", s);
    peer.Int("type", type);
    // An ascending table of 2 to 9 entries.
    const int n = 2 + static_cast<int>(rng() % 8);
    std::vector<double> X(n), Y(n);
    double r = std::uniform_real_distribution<double>(-1, 1)(rng);
    for (int j = 0; j < n; ++j) {
      X[j] = r;
      r += rng() % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.01, 1)(rng);
      Y[j] = std::uniform_real_distribution<double>(-50, 500)(rng);
    }
    const double key = rng() % 2 ? pick(-2, 8) : X[rng() % n];
    const double ts = rng() % 4 ? 1.0 : pick(0.5, 2);
    got.push_back(TableTemperature(key, X.data(), Y.data(), n, ts, Type(type)));
    peer.Add("table").Number("L", key).Numbers("X", X).Numbers("Y", Y).Int("n", n).Number("s", ts);
    peer.Int("type", type);
    const double u = pick(3, 15), l = pick(2, 8), ps = pick(0.1, 10), pl = pick(1e-6, 1);
    got.push_back(TemperatureFromBandPlanck(pl, u, l, ps, Type(type)));
    peer.Add("planck").Number("L", pl).Number("u", u).Number("l", l).Number("s", ps).Int("type", type);
  }
  const auto want = peer.Run("radiometric.py");
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_GE(want[i].size(), 1u);
    EXPECT_TRUE(Same(got[i], want[i][0])) << "case " << i << " (" << (i % 4 == 0   ? "radiance"
                                                                       : i % 4 == 1 ? "polynomial"
                                                                       : i % 4 == 2 ? "table"
                                                                                    : "Planck")
                                          << ")";
  }
}

// Positive counts and coefficients: every order within 1e-12 of numpy's evaluation (the
// product and pow paths alike); and the band Planck inverse within 1e-9 K of scipy's root
// of the band-centre Planck radiance from 200 to 2,000 K.
TEST(RadiometricSteps, AgainstNumpyAndScipy) {
  std::mt19937_64 rng(7);
  std::vector<double> got;
  peercheck::Cases peer;
  for (int order = 1; order <= 8; ++order) {
    for (int i = 0; i < 20; ++i) {
      std::vector<double> k(9);
      for (auto& v : k) v = std::uniform_real_distribution<double>(1e-6, 3)(rng);
      const double x = std::uniform_real_distribution<double>(0, i < 10 ? 2.0 : 500.0)(rng);
      const double s = std::uniform_real_distribution<double>(0.1, 4)(rng);
      got.push_back(ToRadiance(x, k.data(), order, 1e9, s));
      peer.Add("polyval").Number("x", x).Numbers("k", k).Int("order", order).Number("s", s);
    }
  }
  const auto want = peer.Run("radiometric.py");
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i][0], 1e-12 * std::fabs(want[i][0])) << "order " << 1 + i / 20;

  struct Band {
    double u, l, s;
  };
  const Band bands[] = {{14, 8, 1}, {5, 3, 1}, {12, 7.5, 2.5e-3}, {1.7, 0.9, 40}};
  peercheck::Cases roots;
  for (const auto& band : bands)
    for (double T = 200; T <= 2000; T += 45) roots.Add("brentq").Number("T", T).Number("u", band.u).Number("l", band.l).Number("s", band.s);
  const auto found = roots.Run("radiometric.py");
  size_t i = 0;
  for (const auto& band : bands)
    for (double T = 200; T <= 2000; T += 45, ++i) {
      ASSERT_EQ(found[i].size(), 2u);
      const double kelvin = TemperatureFromBandPlanck(found[i][0], band.u, band.l, band.s, ETempType::Kelvin);
      EXPECT_NEAR(kelvin, found[i][1], 1e-9) << T << " K, band " << band.l << " to " << band.u;
      EXPECT_NEAR(kelvin, T, 1e-6);
    }
}

// The temperature method of a record, fixed once; the step equals the scalar methods.
TEST(RadiometricSteps, MethodChoiceAndRecordStep) {
  const double X[] = {0.1, 0.2, 0.4}, Y[] = {10, 20, 40}, q[] = {5, 100};
  const double zero[] = {0};
  struct Row {
    const char* what;
    STemperatureParams p;
    bool enabled;
    TemperatureMethod want;
  };
  const Row rows[] = {
      {"table", {X, Y, 3, q, 1}, true, TemperatureMethod::kTable},
      {"table of 2", {X, Y, 2, nullptr, 0}, true, TemperatureMethod::kTable},
      {"table of 1: polynomial", {X, Y, 1, q, 1}, true, TemperatureMethod::kPolynomial},
      {"no temperatures: polynomial", {X, nullptr, 3, q, 1}, true, TemperatureMethod::kPolynomial},
      {"no radiances: polynomial", {nullptr, Y, 3, q, 1}, true, TemperatureMethod::kPolynomial},
      {"polynomial of order 0: band", {nullptr, nullptr, 0, zero, 0}, true, TemperatureMethod::kBandPlanck},
      {"order 1 without coefficients: band", {nullptr, nullptr, 0, nullptr, 1}, true, TemperatureMethod::kBandPlanck},
      {"negative size, negative order: band", {X, Y, -5, q, -1}, true, TemperatureMethod::kBandPlanck},
      {"disabled slot with a table: band", {X, Y, 3, q, 1}, false, TemperatureMethod::kBandPlanck},
      {"defaults: band", {}, true, TemperatureMethod::kBandPlanck},
  };
  SCommonParams common;
  EXPECT_EQ(common.radianceScale, 1.0);
  EXPECT_EQ(common.tempInputScale, 1.0);
  EXPECT_EQ(common.tempType, ETempType::Celsius);
  EXPECT_EQ(common.bandpassEnd, 3.0);
  EXPECT_EQ(common.bandpassStart, 5.0);
  common = {1.5, 2.0, ETempType::Kelvin, 14, 8};
  const BandPlanck band = CommonBand(common);
  for (const auto& r : rows) {
    const TemperatureMethod m = ChooseMethod(r.p, r.enabled);
    EXPECT_EQ(m, r.want) << r.what;
    for (double L : {0.0, 0.3, 0.5, 0.9, 2.0, kNaN}) {
      const double step = TemperatureStep(L, r.p, m, common, band);
      const double want =
          m == TemperatureMethod::kTable
              ? TableTemperature(L, r.p.radianceTable, r.p.temperatureTable, r.p.tableSize, 2.0, common.tempType)
          : m == TemperatureMethod::kPolynomial
              ? TemperatureFromPolynomial(L, r.p.coeffs, r.p.order, 2.0, common.tempType)
              : TemperatureFromBandPlanck(L, 14, 8, 2.0, common.tempType);
      EXPECT_TRUE(Same(step, want)) << r.what << " at " << L;
    }
  }
  // The values: 0.3 / 2 lies between 0.1 and 0.2; 0.9 / 2 beyond the table.
  EXPECT_DOUBLE_EQ(TemperatureStep(0.3, rows[0].p, TemperatureMethod::kTable, common, band), 15 + 273.15);
  EXPECT_DOUBLE_EQ(TemperatureStep(0.9, rows[0].p, TemperatureMethod::kTable, common, band), 40 + 273.15);
  EXPECT_DOUBLE_EQ(TemperatureStep(0.3, rows[2].p, TemperatureMethod::kPolynomial, common, band), 20 + 273.15);
  EXPECT_EQ(TemperatureStep(0.0, rows[5].p, TemperatureMethod::kBandPlanck, common, band), 0.0);
}

// The four argument forms over a small frame: the position of output i, the slot read
// there, the per-pixel background at that position (never for a disabled slot), the
// slot's own polynomial; outputs dense.
TEST(RadiometricSteps, ArgumentFormsAddressing) {
  const double counts[] = {100, 200, 300, 400, 500};
  const double pixelBg[] = {1, 2, 3, 4, 5};
  const uint8_t selector[] = {0, 1, 0, 1, 1};
  const uint32_t index[] = {4, 0, 4, 3};
  const double k0[] = {0, 1}, k1[] = {1000, 2};
  const SRadianceParams slots[] = {{k0, -2, 50, pixelBg}, {k1, -1, 60, pixelBg}};
  const bool enables[] = {true, false};
  auto run = [&](auto position, bool selected, uint32_t n) {
    std::vector<double> out(n);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t p = position(i);
      const int s = selected ? selector[p] : 0;
      const RadianceSlot slot(slots[s], selected ? enables[s] : true);
      out[i] = RadianceStep(counts[p], slot.coeffs, slot.order, slot.BackgroundAt(p), 1.0);
    }
    return out;
  };
  // Slot 0 (enabled): (c - bg[p]) * 1 + 0; slot 1 (disabled): (c - 60) * 2 + 1000.
  EXPECT_EQ(run(EveryPixel{}, false, 5), (std::vector<double>{99, 198, 297, 396, 495}));
  EXPECT_EQ(run(EveryPixel{}, true, 5), (std::vector<double>{99, 1280, 297, 1680, 1880}));
  EXPECT_EQ(run(ListedPixels{index}, false, 4), (std::vector<double>{495, 99, 495, 396}));
  EXPECT_EQ(run(ListedPixels{index}, true, 4), (std::vector<double>{1880, 99, 1880, 1680}));
  EXPECT_TRUE(run(ListedPixels{index}, true, 0).empty());
}
