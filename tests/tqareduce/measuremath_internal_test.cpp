// The measurement math the camera platforms share: the atmosphere model and the Planck
// forms against 50-digit arithmetic (tests/peers/planckforms.py, mpmath) through every
// branch, and the radiance-curve fit against numpy.polyfit over the same samples.
//
// Built twice: the second program (…_hook) compiles the fit with a hook that shows the
// samples each fit takes, so that their number and values are seen, not inferred.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "peer_checks.h"
#include "platforms/shared/planckforms.h"
#include "platforms/shared/radiancefit.h"
#include "tqareduce/units.h"

using namespace tqa::reduce;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place; the largest value for a sign or NaN mismatch.
uint64_t Ulps(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  if (a == b) return 0;
  if (std::signbit(a) != std::signbit(b)) return UINT64_MAX;
  const auto x = std::bit_cast<uint64_t>(a), y = std::bit_cast<uint64_t>(b);
  return x > y ? x - y : y - x;
}

// One case: the library's value, how it must compare with the peer's (4 ulp, or the same
// bits where only a constant or exact arithmetic gives the result), and the peer's case.
struct Case {
  std::string what;
  double got;
  bool exact;
};

// Typical constants of the atmosphere model.
struct Atm {
  double rh = 0.5, ta = 293.15, d = 10, X = 1.9, a1 = 0.006569, a2 = 0.01262, b1 = -0.002276, b2 = -0.00667;
  double Value() const { return AtmosphericTransmission(rh, ta, d, X, a1, a2, b1, b2); }
  void AddTo(peercheck::Cases& c) const {
    c.Add("atm").Number("rh", rh).Number("ta", ta).Number("d", d).Number("X", X).Number("a1", a1).Number("a2", a2);
    c.Number("b1", b1).Number("b2", b2);
  }
};

void AddPlanck(peercheck::Cases& c, const char* op, double x, double R, double B, double F) {
  c.Add(op).Number(op == std::string("temperature") ? "S" : "T", x).Number("R", R).Number("B", B).Number("F", F);
}

void ExpectAgainstPeer(const std::vector<Case>& cases, const peercheck::Cases& peer) {
  const auto want = peer.Run("planckforms.py");
  ASSERT_EQ(want.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_EQ(want[i].size(), 1u) << cases[i].what;
    const uint64_t ulps = Ulps(cases[i].got, want[i][0]);
    EXPECT_LE(ulps, cases[i].exact ? 0u : 4u)
        << cases[i].what << ": " << cases[i].got << " against " << want[i][0] << " (" << ulps << " ulp)";
  }
}

constexpr double kR = 15342.75, kB = 1428.5, kF = 1.25;

}  // namespace

TEST(AtmosphericTransmission, EveryBranchAgainstFiftyDigits) {
  struct Row {
    const char* what;
    Atm atm;
    bool exact;
    double expected;  // NaN: only the peer decides
  };
  Atm model;
  Atm zero = model;
  zero.d = 0;
  Atm far = model;
  far.d = 1e6;
  // Both terms grow with distance: above 1, and still above 1 far away.
  Atm growing = model;
  growing.X = 0.5, growing.a1 = -0.01, growing.a2 = -0.01, growing.b1 = 0, growing.b2 = 0, growing.d = 4;
  // The second term falls faster than the first outweighs: above 1 near, below far.
  Atm overshoot = model;
  overshoot.a1 = 0.001, overshoot.a2 = 0.01, overshoot.b1 = 0, overshoot.b2 = 0, overshoot.d = 4;
  // One term grows, one falls: within range, yet rising with distance.
  Atm rising = model;
  rising.X = 0.5, rising.a1 = -0.001, rising.a2 = 0.1, rising.b1 = 0, rising.b2 = 0, rising.d = 2500;
  Atm risingAtZero = rising;
  risingAtZero.a2 = -0.01, risingAtZero.d = 0;
  Atm cold = model, coldest = model, hot = model, hottest = model;
  cold.ta = 273.15 - 50, coldest.ta = 273.15 - 30, hot.ta = 273.15 + 120, hottest.ta = 273.15 + 90;
  Atm wet = model, wetter = model;
  wet.rh = 100, wetter.rh = 1e4;  // sqrt(H) beyond 6.2365 either way
  Atm negative = model;
  negative.d = -1;
  const Row rows[] = {
      {"distance 0", zero, true, 1.0},
      {"the model", model, false, kNaN},
      {"below 0.4", far, true, 0.4},
      {"above 1, far above 1", growing, true, 0.4},
      {"above 1, far below 1", overshoot, true, 1.0},
      {"rising at a distance", rising, true, 0.4},
      {"rising at distance 0", risingAtZero, true, 1.0},
      {"-50 C", cold, false, kNaN},
      {"120 C", hot, false, kNaN},
      {"sqrt(H) capped", wet, false, kNaN},
      {"negative distance", negative, true, kNaN},
  };
  std::vector<Case> cases;
  peercheck::Cases peer;
  for (const auto& r : rows) {
    const double got = r.atm.Value();
    if (!std::isnan(r.expected)) {
      EXPECT_EQ(got, r.expected) << r.what;
    }
    cases.push_back({r.what, got, r.exact});
    r.atm.AddTo(peer);
  }
  EXPECT_TRUE(std::isnan(negative.Value()));
  // The model value lies strictly inside, so that the branch really is the plain one.
  EXPECT_GT(model.Value(), 0.4);
  EXPECT_LT(model.Value(), 1.0);
  // Clamped and capped inputs give exactly the values at the clamp.
  EXPECT_EQ(cold.Value(), coldest.Value());
  EXPECT_EQ(hot.Value(), hottest.Value());
  EXPECT_EQ(wet.Value(), wetter.Value());
  EXPECT_NE(cold.Value(), model.Value());
  ExpectAgainstPeer(cases, peer);
}

TEST(PlanckForms, GuardsFloorsAndValuesAgainstFiftyDigits) {
  struct Row {
    const char* what;
    const char* op;
    double x, R, B, F;
    bool exact;
    double expected;  // NaN: only the peer decides
  };
  const Row rows[] = {
      {"signal of 0 K", "signal", 0.0, kR, kB, kF, true, 0.0},
      {"signal of -5 K", "signal", -5.0, kR, kB, kF, true, 0.0},
      {"signal of NaN", "signal", kNaN, kR, kB, kF, true, 0.0},
      {"signal where B / T is 714", "signal", 2.0, kR, kB, kF, true, 0.0},
      {"signal where B / T is 709.78", "signal", 1.0, kR, 709.78, kF, true, 0.0},
      {"signal just below the exp limit", "signal", 1.0, kR, std::nextafter(709.78, 0.0), kF, false, kNaN},
      {"signal of 300 K", "signal", 300.0, kR, kB, kF, false, kNaN},
      {"signal floored, F 0.5", "signal", 1e7, kR, kB, 0.5, true, kR / (1.0002 - 0.5)},
      {"signal floored, F 2", "signal", 1e4, kR, kB, 2.0, true, kR / (2.0 * 1.0002 - 2.0)},
      {"unguarded of 300 K", "unguarded", 300.0, kR, kB, kF, false, kNaN},
      {"unguarded of -5 K", "unguarded", -5.0, kR, kB, kF, false, kNaN},
      {"temperature of 0", "temperature", 0.0, kR, kB, kF, true, 0.0},
      {"temperature of -1", "temperature", -1.0, kR, kB, kF, true, 0.0},
      {"temperature of 130", "temperature", 130.0, kR, kB, kF, false, kNaN},
      {"temperature floored, F 0.5", "temperature", 1e30, kR, kB, 0.5, false, kNaN},
      {"temperature floored, F 2", "temperature", 1e30, kR, kB, 2.0, false, kNaN},
  };
  std::vector<Case> cases;
  peercheck::Cases peer;
  for (const auto& r : rows) {
    const std::string op = r.op;
    const double got = op == "signal"      ? PlanckSignal(r.x, r.R, r.B, r.F)
                       : op == "unguarded" ? PlanckSignalUnguarded(r.x, r.R, r.B, r.F)
                                           : PlanckTemperature(r.x, r.R, r.B, r.F);
    if (!std::isnan(r.expected)) {
      EXPECT_EQ(got, r.expected) << r.what;
    }
    cases.push_back({r.what, got, r.exact});
    AddPlanck(peer, r.op, r.x, r.R, r.B, r.F);
  }
  // Just below the exp limit the guard lets the value through.
  EXPECT_GT(PlanckSignal(1.0, kR, std::nextafter(709.78, 0.0), kF), 0.0);
  // The floored temperatures are B / ln(f), the hottest there is.
  EXPECT_EQ(PlanckTemperature(1e30, kR, kB, 0.5), kB / std::log(1.0002));
  EXPECT_EQ(PlanckTemperature(1e30, kR, kB, 2.0), kB / std::log(2.0 * 1.0002));
  ExpectAgainstPeer(cases, peer);

  // Temperature of the signal of T is T where exp(B / T) lies above the floor.
  for (double T : {120.0, 250.0, 300.0, 400.0, 1000.0}) {
    const double S = PlanckSignal(T, kR, kB, kF);
    EXPECT_LE(Ulps(PlanckTemperature(S, kR, kB, kF), T), 8u) << T;
    EXPECT_EQ(S, PlanckSignalUnguarded(T, kR, kB, kF)) << T;
  }
}

// ---- the radiance-curve fit ----

namespace {

#ifdef TQA_RADIANCE_FIT_HOOK
struct Seen {
  size_t fits = 0;
  std::vector<double> signals, radiances;
};
Seen seen;
void Look(const double* s, const double* l, size_t n) {
  ++seen.fits;
  seen.signals.assign(s, s + n);
  seen.radiances.assign(l, l + n);
}
#endif

// The samples of a fit as the Part defines them, made apart from the library's loop.
void Samples(int32_t first, int32_t last, double R, double B, double F, std::vector<double>& s,
             std::vector<double>& l) {
  s.clear();
  l.clear();
  for (int64_t T = first; T <= last; ++T) {
    l.push_back(Radiance(static_cast<double>(T), 3.0, 5.0, 1.0));
    s.push_back(R / (std::exp(B / (static_cast<double>(T) + 273.15)) - F));
  }
}

// The outputs start as sentinels; ok is declared after them, so that they hold the
// sentinels before the fit runs.
struct Fit {
  double forward[3] = {-1, -2, -3};
  double reverse[3] = {-4, -5, -6};
  bool ok;
  Fit(int32_t first, int32_t last, double R = kR, double B = kB, double F = kF, double low = 3.0, double high = 5.0)
      : ok(FitRadianceCurves(first, last, R, B, F, low, high, forward, reverse)) {}
  bool ForwardUntouched() const { return forward[0] == -1 && forward[1] == -2 && forward[2] == -3; }
  bool ReverseUntouched() const { return reverse[0] == -4 && reverse[1] == -5 && reverse[2] == -6; }
};

}  // namespace

TEST(RadianceFit, RefusalsWriteNothing) {
  struct Row {
    const char* what;
    int32_t first, last;
    double R;
  };
  const Row rows[] = {
      {"first = last", 20, 20, kR},
      {"first > last", 30, 20, kR},
      {"first -275", -275, 26, kR},
      {"span of 10^9 degrees", -100, 999999900, kR},
      {"span beyond 32 bits", -274, INT32_MAX, kR},
      {"span 20001", 0, 20001, kR},
      {"a NaN limit", RadianceFitDegrees(std::numeric_limits<float>::quiet_NaN()), 100, kR},
      {"R = 0: every signal 0, a singular forward fit", -20, 120, 0.0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
#ifdef TQA_RADIANCE_FIT_HOOK
    seen = {};
    radianceFitSampleHook = &Look;
#endif
    const Fit fit(r.first, r.last, r.R);
    EXPECT_FALSE(fit.ok);
    EXPECT_TRUE(fit.ForwardUntouched());
    EXPECT_TRUE(fit.ReverseUntouched());
#ifdef TQA_RADIANCE_FIT_HOOK
    radianceFitSampleHook = nullptr;
    // Only the singular fit gets as far as sampling.
    EXPECT_EQ(seen.fits, r.R == 0.0 ? 1u : 0u);
#endif
  }
}

TEST(RadianceFit, CoefficientsAgainstNumpy) {
  struct Row {
    const char* what;
    int32_t first, last;
    double R, B, F;
    size_t samples;
    // Whether the normal equations are conditioned well enough to meet numpy's
    // orthogonal solution within 1e-9: not with samples below 0 K.
    bool compare;
  };
  const Row rows[] = {
      {"-20 to 120", -20, 120, kR, kB, kF, 141, true},
      {"-274 is accepted", -274, 26, kR, kB, kF, 301, false},
      {"another calibration", 0, 300, 2.5e5, 1391.125, 1.0625, 301, true},
      {"the widest span", -100, 19900, kR, kB, 0.5, 20001, true},
  };
  peercheck::Cases peer;
  std::vector<Fit> fits;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<double> s, l;
    Samples(r.first, r.last, r.R, r.B, r.F, s, l);
    ASSERT_EQ(s.size(), r.samples);
#ifdef TQA_RADIANCE_FIT_HOOK
    seen = {};
    radianceFitSampleHook = &Look;
#endif
    fits.emplace_back(r.first, r.last, r.R, r.B, r.F);
#ifdef TQA_RADIANCE_FIT_HOOK
    radianceFitSampleHook = nullptr;
    EXPECT_EQ(seen.fits, 1u);
    EXPECT_TRUE(peercheck::SameBits(seen.signals, s));
    EXPECT_TRUE(peercheck::SameBits(seen.radiances, l));
#endif
    ASSERT_TRUE(fits.back().ok);
    if (!r.compare) continue;
    peer.Add("polyfit").Numbers("x", s).Numbers("y", l);
    peer.Add("polyfit").Numbers("x", l).Numbers("y", s);
  }
  const auto want = peer.Run("planckforms.py");
  size_t at = 0;
  for (size_t i = 0; i < fits.size(); ++i) {
    if (!rows[i].compare) continue;
    for (const double* got : {fits[i].forward, fits[i].reverse}) {
      ASSERT_EQ(want[at].size(), 3u);
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[at][k], 1e-9 * std::fabs(want[at][k])) << rows[i].what << " fit " << at << " c" << k;
      ++at;
    }
  }
}

TEST(RadianceFit, AFailedReverseFitKeepsTheForwardOne) {
  // An empty band gives every sample the radiance 0: signal to radiance fits (all zero),
  // radiance to signal cannot.
  const Fit fit(-20, 120, kR, kB, kF, 3.0, 3.0);
  EXPECT_FALSE(fit.ok);
  EXPECT_EQ(fit.forward[0], 0.0);
  EXPECT_EQ(fit.forward[1], 0.0);
  EXPECT_EQ(fit.forward[2], 0.0);
  EXPECT_TRUE(fit.ReverseUntouched());
}

TEST(RadianceFit, LimitsInWholeDegrees) {
  struct Row {
    float kelvin;
    int32_t degrees;
  };
  // 300.15f is 300.1499939: its difference 26.99999 truncates to 26.
  const Row rows[] = {
      {253.15f, -20},
      {300.15f, 26},
      {393.65f, 120},
      {273.15f, 0},
      {0.0f, -273},
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
      {std::numeric_limits<float>::infinity(), INT32_MIN},
      {3e38f, INT32_MIN},
  };
  for (const auto& r : rows) EXPECT_EQ(RadianceFitDegrees(r.kelvin), r.degrees) << r.kelvin;
}
