// The Brevix measurement math: a table of parameter records against the formulas written
// again in Python (tests/peers/brevix_math.py: constants, limits, powers, object signals
// and their status bytes, float counts, counts from powers, the radiance search and a
// search over every count), the range and array forms against the single-value forms
// bit for bit, and the setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "converter_checks.h"
#include "peer_checks.h"
#include "tqareduce/brevixmeasconv.h"

namespace {

using tqa::ETempType;
using tqa::SAdjustParams;
using tqa::SCalibParams;
using tqa::SObjectParams;
using tqa::reduce::CMeasConv;

// Checks a converter between counts, powers, object signals, radiances and temperatures against a
// Python peer and against itself. Typical gives a base parameter set, Cases bends it into
// variants, and Make turns a set into a converter. The peer comparison walks the cases twice: it
// queues them for a single Python run, then rebuilds the converters and reads each case's answers
// as one flat list with a moving index, so the input lists must be walked in the peer's output
// order. The other tests use fixed figures, the single-value forms as reference, or sequences of
// setters.
struct SRecords {
  bool defaultAdjust = false;
  SAdjustParams adjust = {};
  SObjectParams object = {};
  SCalibParams cal = {};
  bool clip = true;
  // A value that is not positive means no measured signal: Make then leaves the converter's own
  // setting alone, while the peer is sent the -1 as it stands.
  double ambient = -1.0;
};

SRecords Typical() {
  SRecords r;
  r.adjust.countOffset = -1200;
  r.adjust.gain = 0.0625f;
  r.adjust.lowCount = 1;
  r.adjust.highCount = 65000;
  // Set by position, so the values must follow the member order of SObjectParams. The last member
  // is value-initialised, and SettersAndCopies later compares the whole struct byte by byte.
  r.object = {0.93f, 12.5f, 296.0f, 299.5f, 290.0f, 0.85f, 0.0f, 0.45f, {}};
  r.cal.R = 415000.0f;
  r.cal.B = 1432.5f;
  r.cal.F = 1.0f;
  r.cal.atmAlpha1 = 0.006569f;
  r.cal.atmAlpha2 = 0.01262f;
  r.cal.atmBeta1 = -0.002276f;
  r.cal.atmBeta2 = -0.00667f;
  r.cal.atmX = 1.9f;
  r.cal.clipTempHigh = 443.15f;
  r.cal.clipTempLow = 233.15f;
  r.cal.rangeTempHigh = 423.15f;
  r.cal.rangeTempLow = 253.15f;
  return r;
}

CMeasConv Make(const SRecords& r) {
  CMeasConv c(r.defaultAdjust ? nullptr : &r.adjust, &r.object, &r.cal);
  // The setter stores the signal without recomputing, so it has to come before setClipOn. The
  // other way round, the constants of the 850.0 case would still be those without a measured
  // signal.
  if (r.ambient > 0) c.setMeasAmbObjSig(r.ambient);
  c.setClipOn(r.clip);  // recomputes, with the ambient signal
  return c;
}

struct SCase {
  const char* what;
  SRecords records;
  std::vector<long> counts;
  std::vector<float> floats;
  std::vector<double> powers;
  bool radiances = false;
};

std::vector<SCase> Cases() {
  std::vector<SCase> cases;
  // Both sides of the typical count limits 1 and 65000, the ends of the 16-bit range, and two
  // values outside it. 70000 and -4 reach the single-value forms unchanged, since those take a
  // long.
  const std::vector<long> counts{0, 1, 2, 500, 1201, 15000, 30000, 64999, 65000, 65535, 70000, -4};
  // Float counts can hold what a word cannot: fractions, negatives and values far above 65535.
  // They go through the float array form one at a time.
  const std::vector<float> floats{70000.7f, -3.2f, 0.4f, 12345.6f, 1e10f, -0.9f};
  // Input for the way back from power to count, including a negative power, a NaN and 1e12, which
  // lies far above the top power of 100000.
  const std::vector<double> powers{0.0, 1.0, 1234.5, -7.25, 1e12, std::nan(""), 70000.7, 4000.49};
  cases.push_back({"typical", Typical(), counts, floats, powers, true});
  // The last initialiser turns the radiance checks on; a case that leaves it out keeps the default
  // false and sends the peer an empty radiance list.
  SCase d{"default adjustment", Typical(), counts, floats, powers, true};
  d.records.defaultAdjust = true;
  cases.push_back(d);
  // The counts straddle 10000, for which StatedCases, with the same coefficient and reference,
  // expects the top power of 100000.
  SCase nl{"non-linear", Typical(), {0, 1, 5000, 9999, 10000, 40000}, floats, powers};
  nl.records.adjust.nonLinear = 1;
  nl.records.adjust.nonLinearCoef = 0.001f;
  nl.records.adjust.nonLinearRef = 0;
  nl.records.adjust.gain = 2.0f;
  nl.records.adjust.countOffset = 100;
  cases.push_back(nl);
  // Starts from the finished records of the case before, so gain 2 and offset 100 still hold. With
  // the reference at 1000, the counts 1, 300 and 900 lie below it and 20000 and 65535 above.
  SCase nl2{"non-linear below its reference", nl.records, {1, 300, 900, 20000, 65535}, {}, {5.0, 1e5, 250.5}};
  nl2.records.adjust.nonLinearCoef = -0.0002f;
  nl2.records.adjust.nonLinearRef = 1000;
  cases.push_back(nl2);
  // A gain of 0 leaves nothing to divide by on the way from power to count; StatedCases fixes the
  // answer for 123.0 as count 1.
  SCase g0{"gain 0", Typical(), {0, 100}, {}, {0.0, 55.5, -1.0}};
  g0.records.adjust.gain = 0.0f;
  cases.push_back(g0);
  // Adding even count 1 to this offset passes the int32_t range: 2147483647 + 1 is 2147483648. The
  // peer's figures settle what the converter must give there, for words, for a float count and
  // back from a power.
  SCase wrap{"countOffset INT32_MAX", Typical(), {65535, 1, 0}, {65535.0f}, {1.5e9}};
  wrap.records.adjust.countOffset = std::numeric_limits<int32_t>::max();
  cases.push_back(wrap);
  SCase off{"clipping off", Typical(), counts, floats, powers};
  off.records.clip = false;
  cases.push_back(off);
  SCase amb{"measured ambient signal and a given transmission", Typical(), counts, {}, powers};
  amb.records.ambient = 850.0;
  amb.records.object.atmTransmission = 0.8f;
  cases.push_back(amb);
  SCase dry{"no humidity, far away", Typical(), {0, 100, 40000}, {}, {}};
  dry.records.object.relativeHumidity = 0.0f;
  dry.records.object.distance = 2500.0f;
  dry.records.object.atmosphereTemp = 400.0f;  // beyond the humidity polynomial's 90 Celsius
  cases.push_back(dry);
  // A poor emitter in hot surroundings, clipped and not: the clipped power's signal falls
  // to 0 or below at the low counts, where Planck's law has no inverse.
  SCase dark{"dark", Typical(), counts, floats, {}};
  dark.records.object.emissivity = 0.05f;
  dark.records.object.reflectedTemp = 420.0f;
  cases.push_back(dark);
  // Copied once dark is complete, so the two cases differ just in the clip flag and in the name
  // that a failure prints.
  SCase darkOff = dark;
  darkOff.what = "dark, clipping off";
  darkOff.records.clip = false;
  cases.push_back(darkOff);
  return cases;
}

// Radiances between the radiances of two neighbouring counts (nearer the second), and
// exactly half-way between two (the first pair from n on whose middle ties).
std::vector<double> Radiances(const CMeasConv& c) {
  std::vector<double> out;
  for (long n : {3000L, 20000L, 41234L}) {
    const double a = c.imgToRadiance(n, nullptr), b = c.imgToRadiance(n + 1, nullptr);
    // Weighted 0.7 towards the second count's radiance, so the nearer neighbour is beyond doubt
    // and a search over every count must agree. These values land on the even indices.
    out.push_back(0.3 * a + 0.7 * b);
    for (long m = n; m < n + 1000; ++m) {
      const double lo = c.imgToRadiance(m, nullptr), hi = c.imgToRadiance(m + 1, nullptr), mid = lo + (hi - lo) / 2;
      // The middle is itself rounded to a double, so the two distances are compared exactly to
      // prove a true tie. Not every pair has one, hence the search over up to 1000 neighbours.
      if (mid - lo == hi - mid) {
        out.push_back(mid);
        break;
      }
    }
    // Two values per start count are expected: the weighted one, then the tie. A missing tie would
    // shift the later values, and the comparison tells the two kinds apart by odd and even index.
    EXPECT_EQ(out.size() % 2, 0u) << "no tie near " << n;
  }
  return out;
}

TEST(BrevixMeasConv, AgainstPythonFormulas) {
  const std::vector<SCase> cases = Cases();
  peercheck::Cases peer;
  std::vector<std::vector<double>> radiances;
  for (const SCase& t : cases) {
    const SRecords& r = t.records;
    const CMeasConv c = Make(r);
    // Left empty for the default adjustment, which is how the peer is told that no adjustment
    // record was given.
    std::vector<double> adjust;
    if (!r.defaultAdjust)
      adjust = {double(r.adjust.countOffset), r.adjust.gain,           double(r.adjust.lowCount),
                double(r.adjust.highCount),   double(r.adjust.nonLinear), r.adjust.nonLinearCoef,
                double(r.adjust.nonLinearRef)};
    const SObjectParams& o = r.object;
    const SCalibParams& k = r.cal;
    // One entry is pushed per case, empty or not, so that radiances[i] still belongs to cases[i]
    // in the second walk. The values are kept because the same doubles sent to the peer must be
    // converted again there.
    radiances.push_back(t.radiances ? Radiances(c) : std::vector<double>{});
    std::vector<double> counts(t.counts.begin(), t.counts.end());
    peer.Add("case")
        .Numbers("adjust", adjust)
        .Numbers("object", {o.emissivity, o.distance, o.reflectedTemp, o.atmosphereTemp, o.extOpticsTemp,
                            o.extOpticsTransmission, o.atmTransmission, o.relativeHumidity})
        .Numbers("cal", {k.R, k.B, k.F, k.atmAlpha1, k.atmAlpha2, k.atmBeta1, k.atmBeta2, k.atmX, k.clipTempHigh,
                         k.clipTempLow, k.rangeTempHigh, k.rangeTempLow})
        .Int("clip", r.clip ? 1 : 0)
        .Number("ambient", r.ambient)
        .Numbers("floats", std::vector<double>(t.floats.begin(), t.floats.end()))
        .Numbers("powers", t.powers)
        .Numbers("radiances", radiances.back())
        .Numbers("counts", counts);
  }
  const auto results = peer.Run("brevix_math.py");
  for (size_t i = 0; i < cases.size(); ++i) {
    const SCase& t = cases[i];
    SCOPED_TRACE(t.what);
    const CMeasConv c = Make(t.records);
    std::vector<double> got{c.getUsedAtmTao(), c.getCalculatedAtmTao(), c.getK1(),          c.getK2(),
                            c.getPowOverflow(), c.getPowUnderflow()};
    const std::vector<double>& want = results[i];
    ASSERT_GE(want.size(), 8u);
    EXPECT_TRUE(peercheck::SameBits(got, std::vector<double>(want.begin(), want.begin() + 6)));
    // The first eight answers are per-case constants, of which the first six were compared above.
    // After them come 6 answers per count, 3 per float count, 1 per power and 2 per radiance.
    size_t at = 8;
    for (long n : t.counts) {
      SCOPED_TRACE("count " + std::to_string(n));
      ASSERT_LE(at + 6, want.size());
      // The word forms cannot take a count outside 16 bits, and a bare cast would wrap 70000 to
      // 4464. Clamping keeps the calls meaningful, but their results are compared just for counts
      // inside the range.
      const unsigned short word = static_cast<unsigned short>(std::clamp(n, 0L, 65535L));
      float withStatus = 0, plain = 0, kelvin = 0;
      // 0xEE marks a byte as unwritten. It has bits 32 and 2 set among others, so a form that
      // merely added its flags, instead of storing the byte, would not give an expected 34 either.
      unsigned char status = 0xEE, tstatus = 0xEE, single = 0xEE, singleT = 0xEE;
      c.imgToObjectSignal(word, word, &withStatus, &status);
      c.imgToObjectSignal(word, word, &plain, nullptr);
      c.imgToTemp(word, word, &kelvin, &tstatus, ETempType::Kelvin);
      const double s = c.imgToObjectSignal(n, &single);
      const double singleKelvin = c.imgToTemp(n, &singleT);
      // The six answers are power, signal, signal status, signal without a status array, Kelvin
      // temperature and temperature status. The peer works in doubles, so its values are narrowed
      // to float before the bits are compared.
      if (n >= 0 && n <= 65535) {
        EXPECT_EQ(std::bit_cast<uint32_t>(withStatus), std::bit_cast<uint32_t>(static_cast<float>(want[at + 1])));
        EXPECT_EQ(status, want[at + 2]);
        EXPECT_EQ(tstatus, want[at + 5]) << "temperature status";
        EXPECT_EQ(std::bit_cast<uint32_t>(plain), std::bit_cast<uint32_t>(static_cast<float>(want[at + 3])));
        EXPECT_EQ(std::bit_cast<uint32_t>(kelvin), std::bit_cast<uint32_t>(static_cast<float>(want[at + 4])));
      }
      // The single-value forms clip always and report the clipping flags alone.
      EXPECT_TRUE(peercheck::SameBits({c.imgToPow(n), s}, {want[at], want[at + 1]}));
      // The mask keeps the three low bits of the peer's status: the 34 expected for count 0
      // becomes 2, as bit 32 is not reported by the single signal form.
      EXPECT_EQ(single, static_cast<uint32_t>(want[at + 2]) & 7u);
      // The single temperature adds the bits of a signal without an inverse to those.
      const uint32_t noInverse = s > 0.0 ? 0u : 34u;
      // The flags are merged by OR, so a clipping flag of 1 together with a signal of 0 or below
      // gives 1 | 34 = 35. A NaN signal would count as having no inverse too, because s > 0.0 is
      // false for it.
      EXPECT_EQ(singleT, (static_cast<uint32_t>(want[at + 2]) & 7u) | noInverse);
      if (noInverse != 0) {
        EXPECT_EQ(singleKelvin, 0.0);
      }
      at += 6;
    }
    for (float v : t.floats) {
      SCOPED_TRACE("float count " + std::to_string(v));
      ASSERT_LE(at + 3, want.size());
      float in = v, withStatus = 0, plain = 0;
      unsigned char status = 0xEE;
      c.imgToObjectSignal(&withStatus, &in, &status, 1);
      c.imgToObjectSignal(&plain, &in, nullptr, 1);
      EXPECT_EQ(std::bit_cast<uint32_t>(withStatus), std::bit_cast<uint32_t>(static_cast<float>(want[at])));
      EXPECT_EQ(status, want[at + 1]);
      EXPECT_EQ(std::bit_cast<uint32_t>(plain), std::bit_cast<uint32_t>(static_cast<float>(want[at + 2])));
      at += 3;
    }
    for (double p : t.powers) {
      SCOPED_TRACE("power " + std::to_string(p));
      ASSERT_LT(at, want.size());
      EXPECT_EQ(c.powToImg(p), want[at++]);
    }
    for (size_t j = 0; j < radiances[i].size(); ++j) {
      SCOPED_TRACE("radiance " + std::to_string(j));
      ASSERT_LE(at + 2, want.size());
      const double s = c.radToObjSig(radiances[i][j]);
      // The peer gives two answers per radiance: the result of the same search as the converter's,
      // then that of a look at every count. For a tie both neighbours are equally near, so just
      // the first answer binds.
      EXPECT_TRUE(peercheck::SameBits({s}, {want[at]}));
      // Between two counts the search finds the nearer one, as a look at every count does.
      if (j % 2 == 0) {
        EXPECT_TRUE(peercheck::SameBits({s}, {want[at + 1]}));
      }
      EXPECT_EQ(c.radToImg(radiances[i][j]), c.objSigToImg(s));
      at += 2;
    }
    // Proves that the peer's list was used up, so that an extra answer or a slip in the order of
    // the loops cannot pass unnoticed.
    EXPECT_EQ(at, want.size());
  }
}

// The Part's own cases, where a figure is given.
TEST(BrevixMeasConv, StatedCases) {
  SRecords r = Typical();
  CMeasConv c = Make(r);
  // Count 0: power 0; with a status array 34 and the clip minimum's signal, without -K2.
  EXPECT_EQ(c.imgToPow(0), 0.0);
  float s = 0;
  unsigned char status = 0;
  c.imgToObjectSignal(0, 0, &s, &status);
  EXPECT_EQ(status, 34);
  EXPECT_EQ(s, static_cast<float>(c.getPowUnderflow() * c.getK1() - c.getK2()));
  c.imgToObjectSignal(0, 0, &s, nullptr);
  // Without a status array no clipping takes place: power 0 gives 0 * K1 - K2, which is -K2.
  EXPECT_EQ(s, static_cast<float>(-c.getK2()));
  // The default adjustment bounds the clip maximum by the power of count 65534.
  const CMeasConv d(nullptr, &r.object, &r.cal);
  // The unary plus passes EXPECT_EQ a plain value instead of a reference to the member, which
  // matters where a reference cannot bind, as with members of a packed struct.
  EXPECT_EQ(+d.AdjPar()->gain, 1.0f);
  EXPECT_EQ(+d.AdjPar()->lowCount, 1);
  EXPECT_EQ(+d.AdjPar()->highCount, 65534);
  EXPECT_LE(d.getPowOverflow(), d.imgToPow(65534));
  // Non-linear, coefficient 0.001, reference 0: count 10000 has the top power.
  r.adjust.nonLinear = 1;
  r.adjust.nonLinearCoef = 0.001f;
  r.adjust.nonLinearRef = 0;
  EXPECT_EQ(Make(r).imgToPow(10000), 100000.0);
  // powToImg: a linear gain of 0 gives 1, a power of exactly 0 gives 0.
  r = Typical();
  r.adjust.gain = 0.0f;
  EXPECT_EQ(Make(r).powToImg(123.0), 1);
  EXPECT_EQ(c.powToImg(0.0), 0);
  // Scale 5 writes the status bytes, no values; a reversed range writes nothing.
  float out[3] = {-1.0f, -1.0f, -1.0f};
  unsigned char st[3] = {0xEE, 0xEE, 0xEE};
  c.imgToTemp(100, 102, out, st, static_cast<ETempType>(5));
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(out[2], -1.0f);
  EXPECT_NE(st[0], 0xEE);
  EXPECT_NE(st[2], 0xEE);
  // Only the status bytes need resetting: the call with scale 5 wrote no values, so out still
  // holds -1 for the reversed ranges that follow.
  std::fill(st, st + 3, 0xEE);
  c.imgToTemp(101, 100, out, st, ETempType::Celsius);
  c.imgToObjectSignal(101, 100, out, st);
  c.imgToRadiance(101, 100, out, nullptr);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(st[0], 0xEE);
}

// Every count through the range and array forms, with and without status arrays, on
// every scale, against the single-value forms.
TEST(BrevixMeasConv, RangeAndArrayFormsEqualSingleValues) {
  for (const bool clip : {true, false}) {
    SCOPED_TRACE(clip ? "clipping" : "no clipping");
    SRecords r = Typical();
    r.clip = clip;
    const CMeasConv c = Make(r);
    constexpr uint32_t n = 65536;
    std::vector<float> out(n), arrayOut(n), floatOut(n);
    std::vector<unsigned char> status(n), arrayStatus(n), floatStatus(n);
    std::vector<unsigned short> words(n);
    std::vector<float> floats(n);
    // Whole numbers up to 65535 are exact in a float, so the float array must give the same
    // results as the word array.
    for (uint32_t i = 0; i < n; ++i) words[i] = static_cast<unsigned short>(i), floats[i] = static_cast<float>(i);

    // Holds the three shared output buffers against one reference function, which returns the
    // value and sets the status. It stops after five bad counts to keep a failure readable. The
    // forms are compared with ==, so a NaN in the output counts as a failure.
    const auto same = [&](const char* form, auto single) {
      SCOPED_TRACE(form);
      uint32_t bad = 0;
      for (uint32_t i = 0; i < n && bad < 5; ++i) {
        unsigned char st = 0;
        const double want = single(i, st);
        const bool ok = std::bit_cast<uint32_t>(out[i]) == std::bit_cast<uint32_t>(static_cast<float>(want)) &&
                        out[i] == arrayOut[i] && arrayOut[i] == floatOut[i];
        const bool statusOk = status[i] == st && arrayStatus[i] == st && floatStatus[i] == st;
        if (!ok || !statusOk) {
          ++bad;
          ADD_FAILURE() << "count " << i << ": " << out[i] << " " << arrayOut[i] << " " << floatOut[i] << " against "
                        << want << ", status " << int(status[i]) << " against " << int(st);
        }
      }
    };
    // The single form reports 2 for count 0 where the range and array forms report 34, so bit 32
    // is added to the reference here.
    const auto statusOf = [&](long i, unsigned char& st) {
      const double s = c.imgToObjectSignal(i, &st);
      if (i == 0) st |= 32;
      return s;
    };
    // The reference for calls without a status array: the power goes straight to a signal,
    // unclipped, and the status is 0 to match the cleared arrays.
    const auto plain = [&](long i, unsigned char& st) {
      st = 0;
      return c.powToObjSig(c.imgToPow(i));
    };
    // Must run before the forms without a status array, or the bytes left by the previous call
    // would be compared with the 0 from plain.
    const auto clear = [&] {
      std::fill(status.begin(), status.end(), 0), std::fill(arrayStatus.begin(), arrayStatus.end(), 0);
      std::fill(floatStatus.begin(), floatStatus.end(), 0);
    };

    c.imgToObjectSignal(0, 65535, out.data(), status.data());
    c.imgToObjectSignal(arrayOut.data(), words.data(), arrayStatus.data(), n);
    c.imgToObjectSignal(floatOut.data(), floats.data(), floatStatus.data(), n);
    same("object signal", statusOf);
    clear();
    c.imgToObjectSignal(0, 65535, out.data(), nullptr);
    c.imgToObjectSignal(arrayOut.data(), words.data(), nullptr, n);
    c.imgToObjectSignal(floatOut.data(), floats.data(), nullptr, n);
    same("object signal without status", plain);

    c.imgToRadiance(0, 65535, out.data(), status.data());
    c.imgToRadiance(arrayOut.data(), words.data(), arrayStatus.data(), n);
    c.imgToRadiance(floatOut.data(), floats.data(), floatStatus.data(), n);
    same("radiance", [&](long i, unsigned char& st) { return c.objSigToRad(statusOf(i, st)); });
    clear();
    c.imgToRadiance(0, 65535, out.data(), nullptr);
    c.imgToRadiance(arrayOut.data(), words.data(), nullptr, n);
    c.imgToRadiance(floatOut.data(), floats.data(), nullptr, n);
    same("radiance without status", [&](long i, unsigned char& st) { return c.objSigToRad(plain(i, st)); });

    // The scale is applied in double and narrowed to float afterwards, in same. For 300 K the four
    // results are 26.85, 80.33, 300 and 540.
    const struct {
      ETempType scale;
      double (*apply)(double);
    } scales[] = {{ETempType::Celsius, [](double t) { return t - 273.15; }},
                  {ETempType::Fahrenheit, [](double t) { return t * 1.8 - 459.67; }},
                  {ETempType::Kelvin, [](double t) { return t; }},
                  {ETempType::Rankine, [](double t) { return t * 1.8; }}};
    for (const auto& sc : scales) {
      SCOPED_TRACE(tqa::TempTypeToString(sc.scale));
      c.imgToTemp(0, 65535, out.data(), status.data(), sc.scale);
      c.imgToTemp(arrayOut.data(), words.data(), arrayStatus.data(), n, sc.scale);
      c.imgToTemp(floatOut.data(), floats.data(), floatStatus.data(), n, sc.scale);
      same("temperature", [&](long i, unsigned char& st) {
        const double kelvin = c.imgToTemp(i, &st);
        if (i == 0) st |= 32;
        return sc.apply(kelvin);
      });
      clear();
      c.imgToTemp(0, 65535, out.data(), nullptr, sc.scale);
      c.imgToTemp(arrayOut.data(), words.data(), nullptr, n, sc.scale);
      c.imgToTemp(floatOut.data(), floats.data(), nullptr, n, sc.scale);
      same("temperature without status",
           [&](long i, unsigned char& st) { return sc.apply(c.objSigToTemp(plain(i, st))); });
    }
    // Sub-ranges start where they are told; the unrolled loop's tail included.
    std::vector<float> part(7);
    // Both ends of a range are included, so 1000 to 1006 fills seven values. The full range is
    // then run again because out still holds temperatures from the loop above.
    c.imgToObjectSignal(1000, 1006, part.data(), nullptr);
    c.imgToObjectSignal(0, 65535, out.data(), nullptr);
    EXPECT_EQ(part, std::vector<float>(out.begin() + 1000, out.begin() + 1007));
  }
}

TEST(BrevixMeasConv, SettersAndCopies) {
  const SRecords r = Typical();
  CMeasConv c = Make(r);
  const double K1 = c.getK1(), K2 = c.getK2();
  // A null adjustment is the default one, not a crash.
  c.setAdjPar(nullptr);
  EXPECT_EQ(+c.AdjPar()->gain, 1.0f);
  EXPECT_EQ(+c.AdjPar()->highCount, 65534);
  EXPECT_EQ(c.getK1(), K1);
  // Clearing the object parameters keeps the constants; getObjPar then fails.
  SObjectParams o{};
  EXPECT_TRUE(c.getObjPar(o));
  EXPECT_EQ(std::memcmp(&o, &r.object, sizeof o), 0);
  c.setObjPar(nullptr);
  EXPECT_FALSE(c.getObjPar(o));
  EXPECT_EQ(c.getK2(), K2);
  c.setDefObjPar();
  ASSERT_TRUE(c.getObjPar(o));
  EXPECT_EQ(+o.emissivity, 1.0f);
  EXPECT_EQ(+o.reflectedTemp, 293.15f);
  EXPECT_EQ(+o.extOpticsTransmission, 1.0f);
  EXPECT_EQ(+o.atmTransmission, 0.0f);
  // The measured ambient signal takes effect at the next recomputation.
  EXPECT_EQ(c.setMeasAmbObjSig(500.0), -1.0);
  EXPECT_EQ(c.getMeasAmbObjSig(), 500.0);
  SObjectParams o2 = r.object;
  c.setObjPar(&o2);
  EXPECT_NE(c.getK2(), K2);  // the ambient signal, not the temperatures
  EXPECT_EQ(c.setMeasAmbObjSig(-1.0), 500.0);
  c.setObjPar(&o2);
  EXPECT_EQ(c.getK2(), K2);
  // Clipping off: the limits are the power range bounded by the counts.
  c.setClipOn(false);
  EXPECT_FALSE(c.isClipOn());
  // The adjustment is still the default one, so the bounding count is 65534, and 100000 is the top
  // power.
  EXPECT_EQ(c.getPowOverflow(), std::min(100000.0, c.imgToPow(c.AdjPar()->highCount)));
  // Plain data: a bytewise copy converts alike.
  c.setClipOn(true);
  c.setAdjPar(&r.adjust);
  // Guards the memcpy below: copying an object bytewise is defined just for a trivially copyable
  // type.
  static_assert(std::is_trivially_copyable_v<CMeasConv>);
  CMeasConv copy;
  std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(&c), sizeof copy);
  for (long n : {0L, 77L, 30000L}) {
    unsigned char a = 0, b = 0;
    EXPECT_EQ(c.imgToTemp(n, &a), copy.imgToTemp(n, &b));
    EXPECT_EQ(a, b);
  }
  // Without object parameters nothing is computed.
  const CMeasConv empty;
  EXPECT_EQ(empty.getK1(), 0.0);
  EXPECT_EQ(empty.getPowOverflow(), 0.0);
  EXPECT_TRUE(empty.isClipOn());
}

// A host that calls the object itself gets every value of a compensation outside the
// formula flagged, in the single, range and array forms; 0 is no stand-in for 1 here.
TEST(BrevixMeasConv, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const std::vector<uint16_t> counts = convcheck::SpreadCounts();
  const auto n = static_cast<uint32_t>(counts.size());
  std::vector<float> floats(counts.begin(), counts.end());
  for (const convcheck::SOutside& k : convcheck::kCompensationOutside) {
    SCOPED_TRACE(k.what);
    SRecords r = Typical();
    r.object.emissivity = k.emissivity;
    r.object.extOpticsTransmission = k.extOptics;
    r.object.reflectedTemp = k.reflected;
    const CMeasConv c = Make(r);
    EXPECT_FALSE(c.compensationAllowed());
    std::vector<std::vector<uint8_t>> statuses;
    // Gives a conversion fresh buffers and keeps its status bytes, so that the different forms can
    // be judged together in one loop at the end.
    const auto form = [&](auto&& run) {
      std::vector<float> out(n, -7.0f);
      std::vector<uint8_t> status(n, 0);
      run(out.data(), status.data());
      statuses.push_back(status);
    };
    form([&](float*, uint8_t* st) {
      for (uint32_t i = 0; i < n; ++i) static_cast<void>(c.imgToObjectSignal(long{counts[i]}, &st[i]));
    });
    form([&](float*, uint8_t* st) {
      for (uint32_t i = 0; i < n; ++i) static_cast<void>(c.imgToRadiance(long{counts[i]}, &st[i]));
    });
    form([&](float*, uint8_t* st) {
      for (uint32_t i = 0; i < n; ++i) static_cast<void>(c.imgToTemp(long{counts[i]}, &st[i]));
    });
    std::vector<float> range(65536);
    std::vector<uint8_t> rangeStatus(65536, 0);
    // A range is contiguous and cannot pick out the spread counts, so these three calls cover all
    // 65536 counts.
    c.imgToObjectSignal(0, 65535, range.data(), rangeStatus.data());
    statuses.push_back(rangeStatus);
    c.imgToRadiance(0, 65535, range.data(), rangeStatus.data());
    statuses.push_back(rangeStatus);
    c.imgToTemp(0, 65535, range.data(), rangeStatus.data(), ETempType::Celsius);
    statuses.push_back(rangeStatus);
    unsigned short* words = const_cast<unsigned short*>(counts.data());
    form([&](float* out, uint8_t* st) { c.imgToObjectSignal(out, words, st, n); });
    form([&](float* out, uint8_t* st) { c.imgToRadiance(out, floats.data(), st, n); });
    form([&](float* out, uint8_t* st) { c.imgToTemp(out, words, st, n, ETempType::Kelvin); });
    form([&](float* out, uint8_t* st) { c.imgToTemp(out, floats.data(), st, n, ETempType::Fahrenheit); });
    // The index printed on failure tells the form: 0 to 2 are the single calls, 3 to 5 the ranges
    // and 6 to 9 the arrays.
    for (size_t f = 0; f < statuses.size(); ++f) EXPECT_TRUE(convcheck::AllInvalid(statuses[f])) << "form " << f;
  }
  // The typical parameters compute: count 30000 converts unflagged.
  const CMeasConv typical = Make(Typical());
  EXPECT_TRUE(typical.compensationAllowed());
  unsigned char st = 0xEE;
  static_cast<void>(typical.imgToTemp(30000L, &st));
  // Bit 32 is also set in the starting value 0xEE, so the check fails if the byte is not written.
  EXPECT_EQ(st & 32, 0);
}

}  // namespace
