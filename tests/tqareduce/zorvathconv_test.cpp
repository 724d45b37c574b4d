// The Zorvath measurement class against a Python reference of its formulas (transmission,
// K1, K2, limits, object signal, status, temperature, the nearest count of the quadratic
// model), the bulk forms against the scalar ones at one and four threads, and the round
// trip temperature -> counts -> temperature.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "converter_checks.h"
#include "peer_checks.h"
#include "tqa/parallel.h"
#include "tqareduce/zorvathconv.h"
#include "zorvath_checks.h"

namespace {

using tqa::ETempType;
using namespace tqa::reduce;

// The model number decides which formula later takes a count to a signal: 0 uses the offset only,
// 1 gain and offset, 2 adds the quadratic term, and 3 stands for a model the class does not know.
CZorvathFactoryCalReduceObject Calibration(uint32_t model) {
  CZorvathFactoryCalReduceObject c;
  c.valid = true;
  zorvathcheck::FillCalibration(c, model);
  return c;
}

// The label does more than name the trace: FormulasAgainstReference compares it as a string to
// choose the expected transmission and emissivity, so a renamed case needs the same change there.
struct SCase {
  const char* what;
  CZorvathFactoryCalReduceObject cal;
  CObjectParametersReduceObject params;
};

std::vector<SCase> Cases() {
  std::vector<SCase> cases;
  // Each case starts from a fresh calibration and default parameters, and edit changes only what
  // the case is about. The edits take both objects by reference, as a copy would lose the change
  // before push_back.
  const auto add = [&](const char* what, uint32_t model, auto&& edit) {
    SCase c{what, Calibration(model), CObjectParametersReduceObject{}};
    edit(c.cal, c.params);
    cases.push_back(c);
  };
  add("defaults, gain and offset", 1, [](auto&, auto&) {});
  add("emissivity 0 taken as 1", 1, [](auto&, auto& p) { p.emissivity = 0.0f; });
  add("estimate 0.8 with external optics", 1, [](auto&, auto& p) {
    p.estAtmosphericTransmission = 0.8f;
    p.emissivity = 0.9f;
    p.extOpticsTransmission = 0.7f;
    p.extOpticsTemp = 310.0f;
  });
  add("offset only, distance 0", 0, [](auto&, auto& p) { p.distance = 0.0f; });
  add("quadratic, humid and far", 2, [](auto&, auto& p) {
    p.emissivity = 0.95f;
    p.distance = 50.0f;
    p.relativeHumidity = 0.6f;
  });
  // With these values the used transmission must be exactly 0.4 instead of the smaller model
  // value; the test states that number itself besides asking the reference.
  add("model below 0.4", 1, [](auto& c, auto& p) {
    c.X = 0.5;
    c.alpha1 = c.alpha2 = 0.05;
    c.beta1 = c.beta2 = 0.0;
    p.distance = 3600.0f;
  });
  // Differs from the case before only in the negative alpha1, and again a transmission of exactly
  // 0.4 is expected.
  add("positive slope", 1, [](auto& c, auto& p) {
    c.X = 0.5;
    c.alpha1 = -0.005;
    c.alpha2 = 0.05;
    c.beta1 = c.beta2 = 0.0;
    p.distance = 3600.0f;
  });
  // The calibration's B is 1400, so the atmosphere at 1.9 K gives B/T of about 736.8, past the
  // 709.78 where exp overflows a double. The reflected temperature brings a division by zero and
  // the external optics a NaN.
  add("guarded Planck signals: 0 K, NaN, B/T beyond 709.78", 1, [](auto&, auto& p) {
    p.emissivity = 0.8f;
    p.reflectedTemp = 0.0f;
    p.atmosphereTemp = 1.9f;
    p.extOpticsTemp = std::numeric_limits<float>::quiet_NaN();
    p.extOpticsTransmission = 0.5f;
  });
  add("F 0.5", 1, [](auto& c, auto&) { c.F = 0.5; });
  add("F 2", 1, [](auto& c, auto&) {
    c.F = 2.0;
    c.R = 5000000.0;
  });
  // The single forms are still compared with the reference for this model, while the bulk forms
  // must leave their buffers alone.
  add("model 3", 3, [](auto&, auto&) {});
  // A range down to 10 K: the outer low limit lies below 0 K, its signal below 0, so the
  // negative signals of the lowest counts are kept (status 1) and have no temperature.
  add("a low limit below 0 K", 1, [](auto& c, auto&) { c.minTemperature = 10.0f; });
  return cases;
}

// Both ends of the 16-bit range are included. The position in this list also fixes where a count's
// results lie in the reference row, four values for each count.
const std::vector<int> kCounts = {0, 1, 1000, 4000, 5000, 9000, 12000, 20000, 30000, 40000, 47000, 52000, 65535};

// Signals for the inverse search, one for each zone the four limits cut out: below the outer low
// limit, between the low limits, inside, between the high limits and above the outer high one. The
// last is the exact signal of count 23456; it must stay at index 5, where the test asks for the
// very count back.
std::vector<double> Signals(const CZorvathConv& z) {
  const auto& l = z.limits();
  return {l.outerLowSignal * 0.9,
          (l.outerLowSignal + l.innerLowSignal) / 2,
          (l.innerLowSignal + l.innerHighSignal) / 2,
          (l.innerHighSignal + l.outerHighSignal) / 2,
          l.outerHighSignal * 1.1,
          z.SignalToObjectSignal(23456, nullptr)};
}

// Writes one case as the reference script reads it, so the keys here have to match the script's.
void AddCase(peercheck::Cases& peer, const SCase& c, const std::vector<double>& signals) {
  const auto& k = c.cal;
  const auto& p = c.params;
  peer.Add("conv").Int("model", k.countsModel);
  for (auto [name, v] : std::vector<std::pair<const char*, double>>{
           {"O", k.O}, {"G", k.G}, {"Q", k.Q}, {"R", k.R}, {"B", k.B}, {"F", k.F}, {"X", k.X}, {"a1", k.alpha1},
           {"a2", k.alpha2}, {"b1", k.beta1}, {"b2", k.beta2}, {"tmin", k.minTemperature},
           {"tmax", k.maxTemperature}, {"e", p.emissivity}, {"d", p.distance}, {"trefl", p.reflectedTemp},
           {"tatm", p.atmosphereTemp}, {"text", p.extOpticsTemp}, {"te", p.extOpticsTransmission},
           {"est", p.estAtmosphericTransmission}, {"rh", p.relativeHumidity}})
    peer.Number(name, v);
  peer.Numbers("counts", std::vector<double>(kCounts.begin(), kCounts.end()));
  // Only the quadratic model is asked for the inverse, so the rows of the other models need no
  // values beyond those of the counts.
  peer.Numbers("signals", k.countsModel == 2 ? signals : std::vector<double>{});
}

// Counts the representable floats between two values by putting their bit patterns on one ordered
// line. Negative floats grow in magnitude as their bits grow, so they are mirrored: -0.0 has the
// bits INT32_MIN and maps to 0, the same as +0.0, and the next negative float maps to -1. The keys
// are 64 bits wide because the difference of two 32-bit keys can overflow.
uint32_t UlpDistance(float a, float b) {
  const auto key = [](float v) {
    const int32_t i = std::bit_cast<int32_t>(v);
    return i < 0 ? int64_t{INT32_MIN} - i : int64_t{i};
  };
  return static_cast<uint32_t>(std::llabs(key(a) - key(b)));
}

// Works in two passes, so that one run of the reference serves all the cases: the first
// initialises the converters and collects the input, the second compares. The signals depend on
// the limits, so Init has to come before Signals.
TEST(ZorvathConv, FormulasAgainstReference) {
  const std::vector<SCase> cases = Cases();
  std::vector<CZorvathConv> convs(cases.size());
  std::vector<std::vector<double>> signals;
  peercheck::Cases peer;
  for (size_t i = 0; i < cases.size(); ++i) {
    convs[i].Init(cases[i].cal, cases[i].params);
    signals.push_back(Signals(convs[i]));
    AddCase(peer, cases[i], signals.back());
  }
  // Rows come back in the order the cases were added, which is why want, convs, signals and cases
  // share one index.
  const auto want = peer.Run("zorvath_math.py");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const CZorvathConv& z = convs[i];
    const std::vector<double>& w = want[i];
    // A row holds 12 values of the case, then four for each count: object signal, its status,
    // kelvin, temperature status. With 13 counts that makes 64, and a shorter row must stop the
    // test before the indexing below.
    ASSERT_GE(w.size(), 12 + 4 * kCounts.size());
    const auto& l = z.limits();
    EXPECT_EQ(z.objectParameters().emissivity, w[0]);
    // The transmission rules the model cases are made for, beside the reference.
    const std::string what = cases[i].what;
    // Only the three cases named here have a transmission known beforehand. For the others tau is
    // the converter's own value, and the comparison with w[1] below is what tests it.
    const double tau = what == "model below 0.4" || what == "positive slope" ? 0.4
                       : what == "offset only, distance 0"                  ? 1.0
                                                                            : z.getUsedAtmTao();
    EXPECT_EQ(z.getUsedAtmTao(), tau);
    EXPECT_EQ(z.objectParameters().emissivity, what == "emissivity 0 taken as 1" ? 1.0f : cases[i].params.emissivity);
    EXPECT_TRUE(peercheck::SameBits({z.getUsedAtmTao(), l.innerHigh, l.outerHigh, l.innerLow, l.outerLow},
                                    {w[1], w[4], w[6], w[8], w[9]}));
    EXPECT_DOUBLE_EQ(z.K1(), w[2]);
    // The tolerance is relative to the reference, so a reference K2 of 0 demands an exact 0.
    EXPECT_NEAR(z.K2(), w[3], 1e-12 * std::fabs(w[3]));
    EXPECT_DOUBLE_EQ(l.innerHighSignal, w[5]);
    EXPECT_DOUBLE_EQ(l.outerHighSignal, w[7]);
    EXPECT_DOUBLE_EQ(l.innerLowSignal, w[10]);
    EXPECT_DOUBLE_EQ(l.outerLowSignal, w[11]);
    std::vector<uint16_t> counts(kCounts.begin(), kCounts.end());
    const uint32_t n = static_cast<uint32_t>(counts.size());
    // The fill values -7 and 99 show afterwards which elements a call wrote; 99 is none of the
    // expected statuses.
    std::vector<float> bulkS(n, -7.0f), bulkK(n, -7.0f), bulkC(n, -7.0f), bulkE(n, -7.0f);
    std::vector<uint8_t> stS(n, 99), stT(n, 99);
    z.SignalToObjectSignal(counts.data(), bulkS.data(), stS.data(), n);
    z.SignalToTemperature(counts.data(), bulkK.data(), stT.data(), n, ETempType::Kelvin);
    z.SignalToTemperature(counts.data(), bulkC.data(), nullptr, n, ETempType::Celsius);
    z.SignalToTemperature(counts.data(), bulkE.data(), nullptr, n, ETempType::Error);
    const bool known = cases[i].cal.countsModel <= 2;
    for (uint32_t j = 0; j < n; ++j) {
      SCOPED_TRACE(counts[j]);
      // Count 4000, at j = 3, has its four values at w[24] to w[27].
      const double s = w[12 + 4 * j], st = w[13 + 4 * j], kelvin = w[14 + 4 * j], tst = w[15 + 4 * j];
      uint8_t status = 99;
      EXPECT_TRUE(peercheck::SameBits({z.SignalToObjectSignal(counts[j], &status)}, {s}));
      EXPECT_EQ(status, st);
      status = 99;
      // Only the status is of interest here; the temperatures are compared through the bulk
      // results below.
      static_cast<void>(z.SignalToTemperature(counts[j], &status, ETempType::Kelvin));
      EXPECT_EQ(status, tst) << "single temperature status";
      if (!known) {
        // The bulk forms leave an unknown model's buffers as they were.
        EXPECT_EQ(bulkS[j], -7.0f);
        EXPECT_EQ(stS[j], 99);
        EXPECT_EQ(bulkK[j], -7.0f);
        continue;
      }
      EXPECT_TRUE(peercheck::SameBits({bulkS[j]}, {s}));
      EXPECT_EQ(stS[j], st);
      EXPECT_EQ(stT[j], tst) << "temperature status";
      EXPECT_LE(UlpDistance(bulkK[j], static_cast<float>(kelvin)), 1u) << bulkK[j] << " " << kelvin;
      // The reference is shifted to Celsius in double and rounded to float once; rounding the
      // kelvin value first would add an error of its own.
      EXPECT_LE(UlpDistance(bulkC[j], static_cast<float>(kelvin - 273.15)), 1u);
      // The error scale gives Celsius in the bulk forms.
      EXPECT_EQ(bulkE[j], bulkC[j]);
    }
    // The closed inverse forms of models 0 and 1 have their own test, and their rows end with the
    // counts.
    if (cases[i].cal.countsModel != 2) continue;
    // The search lands on the count the brute force finds nearest, or one as near.
    for (size_t j = 0; j < signals[i].size(); ++j) {
      // The four values of a signal follow those of the counts: the signal, the expected status,
      // the nearest count and its distance. For j = 5 they begin at 64 + 20 = 84.
      const size_t at = 12 + 4 * kCounts.size() + 4 * j;
      ASSERT_LT(at + 3, w.size());
      uint8_t status = 99;
      const uint16_t got = z.ObjectSignalToSignal(static_cast<float>(signals[i][j]), &status);
      EXPECT_EQ(status, w[at + 1]);
      const float reached = z.SignalToObjectSignal(got, nullptr);
      // Comparing distances instead of counts lets either of two equally near counts pass.
      EXPECT_EQ(std::fabs(reached - static_cast<float>(w[at])), static_cast<float>(w[at + 3])) << j;
      // This signal came from a count, so its nearest distance is 0 and the count itself can be
      // demanded.
      if (j == 5) {
        EXPECT_EQ(got, w[at + 2]);
      }
    }
  }
}

TEST(ZorvathConv, QuadraticSquareIsExact) {
  CZorvathFactoryCalReduceObject cal = Calibration(2);
  cal.G = 0.0;
  cal.O = 0.0;
  // With gain and offset at 0 only the quadratic term is left, and Q is scaled to bring it to
  // about 20000 at count 65535.
  cal.Q = 1.0 / 4294836225.0 * 20000.0;
  CZorvathConv z;
  z.Init(cal, CObjectParametersReduceObject{});
  // Q c^2 with c^2 = 4,294,836,225 exactly: an int square would overflow, a float one round.
  const double x = cal.Q * 4294836225.0;
  EXPECT_EQ(z.SignalToObjectSignal(65535, nullptr), static_cast<float>(x * z.K1() - z.K2()));
  float range = 0, array = 0;
  const uint16_t c = 65535;
  // The bounds of the range form are both included, so equal bounds write exactly one value.
  z.SignalToObjectSignal(c, c, &range, nullptr);
  z.SignalToObjectSignal(&c, &array, nullptr, 1);
  EXPECT_EQ(range, z.SignalToObjectSignal(65535, nullptr));
  EXPECT_EQ(array, range);
}

// Takes counts to signals and back through the models that can be inverted directly; the search of
// the quadratic model is not involved.
TEST(ZorvathConv, ObjectSignalToSignalClosedForms) {
  CZorvathConv z;
  z.Init(Calibration(1), CObjectParametersReduceObject{});
  struct {
    const char* what;
    uint32_t model;
    double G;
  } rows[] = {{"offset", 0, 0.4}, {"gain", 1, 0.4}, {"zero gain", 1, 0.0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CZorvathFactoryCalReduceObject cal = Calibration(r.model);
    cal.G = r.G;
    z.Init(cal, CObjectParametersReduceObject{});
    for (uint16_t c : {8000, 12345, 18000}) {
      uint8_t status = 9;
      const float s = z.SignalToObjectSignal(c, &status);
      // With a zero gain each count gives the same signal, so neither its status nor the way back
      // says anything about the count. The offset row carries a gain of 0.4 as well, so it is held
      // to this check too.
      if (r.G != 0.0) {
        ASSERT_EQ(status, 0) << c;
      }
      // A zero gain gives an infinite count: the truncation's indefinite value, low bits 0.
      EXPECT_EQ(z.ObjectSignalToSignal(s, nullptr), r.G == 0.0 && r.model == 1 ? 0 : c);
    }
  }
  // A zero product of the transmissions: an infinite K1 takes every signal to x = 0, the
  // count (0 - O) / G = 1250.
  CObjectParametersReduceObject p;
  p.extOpticsTransmission = 0.0f;
  z.Init(Calibration(1), p);
  EXPECT_TRUE(std::isinf(z.K1()));
  EXPECT_EQ(z.ObjectSignalToSignal(5000.0f, nullptr), 1250);
  // An unknown model has no inverse and answers 0.
  z.Init(Calibration(3), CObjectParametersReduceObject{});
  EXPECT_EQ(z.ObjectSignalToSignal(5000.0f, nullptr), 0);
}

TEST(ZorvathConv, TemperatureFloors) {
  // A signal beyond every count: the logarithm's floor gives the hottest temperature.
  for (auto [F, floor] : {std::pair{0.5, 1.0002}, std::pair{2.0, 2.0004}}) {
    CZorvathFactoryCalReduceObject cal = Calibration(1);
    cal.F = F;
    CZorvathConv z;
    z.Init(cal, CObjectParametersReduceObject{});
    // At 1e30 the term R/S all but vanishes and leaves F in the logarithm: 0.5 would make it
    // negative. The floor of 1.0002 gives about 7 million kelvin instead, and 2.0004 for F = 2
    // about 2019 K.
    EXPECT_EQ(z.ObjectSignalToTemperature(1e30f, nullptr, ETempType::Kelvin), static_cast<float>(1400.0 / std::log(floor)));
    // A negative signal has no logarithm to take, and the result is 0 K expressed in the scale
    // asked for.
    EXPECT_EQ(z.ObjectSignalToTemperature(-1.0f, nullptr, ETempType::Celsius), -273.15f);
  }
}

// Goes through all 65536 counts, so each place where the work might be split between threads is
// covered.
TEST(ZorvathConv, RangeFormsEqualScalarAtOneAndFourThreads) {
  std::vector<float> s(65536), t(65536), ta(65536);
  std::vector<uint8_t> st(65536), stt(65536);
  std::vector<uint16_t> all(65536);
  for (uint32_t i = 0; i < 65536; ++i) all[i] = static_cast<uint16_t>(i);
  for (unsigned threads : {1u, 4u}) {
    tqa::set_parallel_concurrency(threads);
    for (uint32_t model : {0u, 1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", threads " << threads);
      CZorvathConv z;
      z.Init(Calibration(model), CObjectParametersReduceObject{});
      // A status the range form failed to write stays 77 and counts as a mismatch.
      std::fill(st.begin(), st.end(), 77);
      z.SignalToObjectSignal(0, 65535, s.data(), st.data());
      z.SignalToTemperature(0, 65535, t.data(), stt.data(), ETempType::Kelvin);
      z.SignalToTemperature(all.data(), ta.data(), nullptr, 65536, ETempType::Kelvin);
      int mismatches = 0;
      // Indexed by status, and five long because the highest value is 4; 3 is not among those the
      // range must reach.
      bool clipped[5] = {};
      // The counter is wider than a count because a uint16_t would wrap to 0 after 65535 and the
      // loop would not end.
      for (uint32_t c = 0; c < 65536; ++c) {
        uint8_t want = 0;
        const float v = z.SignalToObjectSignal(static_cast<uint16_t>(c), &want);
        clipped[want] = true;
        // Bits are compared, not values, so NaN results can match and zeros of different sign
        // cannot. The range temperatures are held against the array form, and their status against
        // that of the object signal.
        if (std::bit_cast<uint32_t>(v) != std::bit_cast<uint32_t>(s[c]) || st[c] != want || stt[c] != want ||
            std::bit_cast<uint32_t>(t[c]) != std::bit_cast<uint32_t>(ta[c]))
          ++mismatches;
      }
      EXPECT_EQ(mismatches, 0);
      // The range reaches every status value.
      EXPECT_TRUE(clipped[0] && clipped[1] && clipped[2] && clipped[4]);
      // A sub-range starts at its first count.
      float one = 0;
      uint8_t oneStatus = 9;
      z.SignalToObjectSignal(777, 777, &one, &oneStatus);
      EXPECT_EQ(one, s[777]);
      EXPECT_EQ(oneStatus, st[777]);
      // A reversed range writes nothing.
      float untouched = -3.0f;
      z.SignalToTemperature(20, 10, &untouched, nullptr, ETempType::Kelvin);
      z.SignalToObjectSignal(20, 10, &untouched, nullptr);
      EXPECT_EQ(untouched, -3.0f);
      // A length of 0 must leave the output untouched in the array form too.
      z.SignalToObjectSignal(all.data(), &untouched, nullptr, 0);
      EXPECT_EQ(untouched, -3.0f);
    }
  }
  // The thread count outlives this test, so the 4 of the last round must not stay set for those
  // that follow.
  tqa::set_parallel_concurrency(0);
}

TEST(ZorvathConv, TemperatureRoundTripWithinOneCount) {
  for (uint32_t model : {0u, 1u, 2u}) {
    SCOPED_TRACE(model);
    CZorvathConv z;
    CObjectParametersReduceObject p;
    p.emissivity = 0.9f;
    z.Init(Calibration(model), p);
    // All of these lie between the calibration's limits of 253.15 K and 423.15 K, that is -20 to
    // 150 Celsius, so status 0 is due.
    for (float celsius : {-15.0f, 0.0f, 25.5f, 80.0f, 140.0f}) {
      uint8_t status = 9;
      const uint16_t c = z.TemperatureToSignal(celsius, &status, ETempType::Celsius);
      EXPECT_EQ(status, 0);
      const float back = z.SignalToTemperature(c, nullptr, ETempType::Celsius);
      // A count can only hit a temperature to within its own spacing, and that spacing varies over
      // the curve. The larger of the two steps to the neighbouring counts is therefore the
      // tolerance.
      const float step = std::max(std::fabs(z.SignalToTemperature(c + 1, nullptr, ETempType::Celsius) - back),
                                  std::fabs(back - z.SignalToTemperature(c - 1, nullptr, ETempType::Celsius)));
      EXPECT_LE(std::fabs(back - celsius), step) << celsius;
    }
    // The conversions between scales are consistent.
    EXPECT_FLOAT_EQ(z.TemperatureToObjectSignal(300.0f, nullptr, ETempType::Kelvin),
                    z.TemperatureToObjectSignal(80.33f, nullptr, ETempType::Fahrenheit));
    EXPECT_EQ(z.maxTemperature(), 423.15f);
    EXPECT_EQ(z.minTemperature(), 253.15f);
  }
}

// A copy must be independent of its source: b gets new parameters while a keeps its own. ReInit
// takes no calibration and goes on with the one from Init.
TEST(ZorvathConv, CopiesAndReInit) {
  CZorvathConv a;
  CObjectParametersReduceObject p;
  p.estAtmosphericTransmission = 0.8f;
  a.Init(Calibration(1), p);
  // The parameter is a float, so the expected double is the widened 0.8f, which differs from the
  // double 0.8.
  EXPECT_EQ(a.getUsedAtmTao(), double{0.8f});
  CZorvathConv b = a;
  // An estimate of 0 hands the transmission back to the model, so it no longer equals that of a.
  p.estAtmosphericTransmission = 0.0f;
  p.emissivity = 0.5f;
  b.ReInit(p);
  EXPECT_NE(b.getUsedAtmTao(), a.getUsedAtmTao());
  EXPECT_NE(b.K1(), a.K1());
  // The signal limits do not depend on the object parameters and survive ReInit unchanged.
  EXPECT_EQ(b.limits().outerHighSignal, a.limits().outerHighSignal);
  CZorvathConv c = std::move(b);
  EXPECT_EQ(c.objectParameters().emissivity, 0.5f);
  a = c;
  EXPECT_EQ(a.K2(), c.K2());
}

// A host that calls the object itself gets every value of a compensation outside the
// formula flagged in the single, range and array forms; an emissivity of 0 stands for 1
// and converts as 1 does, bit for bit.
TEST(ZorvathConv, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const std::vector<uint16_t> counts = convcheck::SpreadCounts();
  const auto n = static_cast<uint32_t>(counts.size());
  // Every status of every form over the counts, single forms first.
  const auto statuses = [&](const CZorvathConv& z) {
    // In order: single signal, single temperature, array signal, array temperature, range signal,
    // range temperature. The index is the form number in the failure message.
    std::vector<std::vector<uint8_t>> all(6, std::vector<uint8_t>(n, 0));
    std::vector<float> out(n);
    for (uint32_t i = 0; i < n; ++i) {
      static_cast<void>(z.SignalToObjectSignal(counts[i], &all[0][i]));
      static_cast<void>(z.SignalToTemperature(counts[i], &all[1][i], ETempType::Kelvin));
    }
    z.SignalToObjectSignal(counts.data(), out.data(), all[2].data(), n);
    z.SignalToTemperature(counts.data(), out.data(), all[3].data(), n, ETempType::Celsius);
    std::vector<float> range(65536);
    std::vector<uint8_t> rangeStatus(65536);
    z.SignalToObjectSignal(0, 65535, range.data(), rangeStatus.data());
    // The range starts at count 0, so a count is its own index into the results.
    for (uint32_t i = 0; i < n; ++i) all[4][i] = rangeStatus[counts[i]];
    z.SignalToTemperature(0, 65535, range.data(), rangeStatus.data(), ETempType::Fahrenheit);
    for (uint32_t i = 0; i < n; ++i) all[5][i] = rangeStatus[counts[i]];
    return all;
  };
  CObjectParametersReduceObject one;
  CZorvathConv asOne;
  asOne.Init(Calibration(2), one);
  for (const convcheck::SOutside& k : convcheck::kCompensationOutside) {
    SCOPED_TRACE(k.what);
    CObjectParametersReduceObject p;
    convcheck::SetOutside(p, k);
    CZorvathConv z;
    z.Init(Calibration(2), p);
    const auto got = statuses(z);
    // An emissivity of 0 is allowed, so such a row is compared with a converter given 1 and
    // otherwise the same compensation, and skips the checks for flagged values.
    if (k.emissivity == 0.0f) {
      EXPECT_TRUE(z.compensationAllowed());
      one.emissivity = 1.0f;
      one.extOpticsTransmission = k.extOptics;
      one.reflectedTemp = k.reflected;
      asOne.ReInit(one);
      EXPECT_EQ(got, statuses(asOne));
      continue;
    }
    EXPECT_FALSE(z.compensationAllowed());
    for (size_t f = 0; f < got.size(); ++f) EXPECT_TRUE(convcheck::AllInvalid(got[f])) << "form " << f;
  }
}

}  // namespace
