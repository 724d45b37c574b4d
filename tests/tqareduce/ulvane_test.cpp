// The Ulvane measurement model against a Python model of its formulas (numpy float32 in
// the single-precision steps): a table of calibrations and operations compared bit for
// bit, then the round trips and refusals the table cannot show.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "converter_checks.h"
#include "peer_checks.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/ulvaneconv.h"

namespace {

using tqa::ETempType;
using tqa::reduce::CUlvaneConv;

// model A B C D E F Underflow Overflow TMin TMax StreamP2 IntTime(us) CameraTemp
using Cal = std::array<double, 14>;
using ObjP = std::array<double, 4>;  // emissivity reflected transmission atmosphere

// 2000 counts near 280 K and 12000 near 340 K at 100 us plus D = 10 ms.
constexpr Cal kBase{2, 0.0078605, -0.00035168, 10, 0.01, -100, 1, 1000, 15000, 250, 350, 0, 100, 31.5};
// Counts 0 and 65535 lie beyond 250 K and 350 K: the limits are TMin and TMax.
constexpr Cal kWide{2, 0.0078605, -0.00035168, 10, 0.01, -100, 1, 0, 65535, 250, 350, 0, 100, 31.5};

// The calibration is taken by value, so kBase and kWide stay as they are and calls can be nested:
// With(With(kBase, 0, 3), 11, 2e-7) is kBase as model 3 with StreamP2 2e-7. The field is the
// position in the order listed above Cal, from 0 for the model to 13 for CameraTemp, and it is not
// range checked.
Cal With(Cal c, size_t field, double v) {
  c[field] = v;
  return c;
}

// The values are held as double for the Python peer and narrowed to float here, at the setter.
// Underflow and Overflow are cast to 16 bits, so 65535 is the largest that survives. The
// calibration goes in before the object parameters; without an op the model keeps the object
// parameters it was constructed with.
CUlvaneConv Make(const Cal& c, const ObjP* op = nullptr) {
  CUlvaneConv u;
  u.SetUlvane(static_cast<uint32_t>(c[0]), float(c[1]), float(c[2]), float(c[3]), float(c[4]), float(c[5]),
              float(c[6]), static_cast<uint16_t>(c[7]), static_cast<uint16_t>(c[8]), float(c[9]), float(c[10]),
              float(c[11]), float(c[12]), float(c[13]));
  if (op) u.SetObjectParameters(float((*op)[0]), float((*op)[1]), float((*op)[2]), float((*op)[3]));
  return u;
}

// One row of the table. Which of value, apply, first, last and counts matter depends on op, but
// the whole row goes to the peer, so the unused ones are filled with 0 or false.
struct Case {
  const char* what;
  Cal cal;
  bool hasObjP;
  ObjP objp;
  // Convert treats whatever is not "dl", "range" or "t2dl" as "it", so a misspelt operation would
  // run as that one without an error here.
  const char* op;  // "dl", "range", "t2dl", "it"
  ETempType scale;
  double value;   // counts (dl), temperature (t2dl, it)
  bool apply;     // dl, t2dl
  // Both ends are included: 10 to 12 asks for three entries.
  int first, last;  // range
  double counts;  // it
};

// What the library gives, in the peer's layout.
std::vector<double> Convert(const Case& c) {
  CUlvaneConv u = Make(c.cal, c.hasObjP ? &c.objp : nullptr);
  // These four numbers lead every result: index 0 and 1 are the limits, 2 and 3 the signals. The
  // ok flag therefore sits at index 4 and the converted values start at 5, which NamedOutcomes
  // relies on throughout.
  std::vector<double> out{u.minValidTemp, u.maxValidTemp, u.atmosphereSignal, u.reflectedSignal};
  const std::string op = c.op;
  if (op == "dl") {
    // The outputs start at values the rejected cases do not expect, so a refusal that leaves them
    // untouched shows up as -1 where the comparison wants 0.
    float t = -1;
    uint8_t s = 0xFF;
    const bool ok = u.DLToTemp(float(c.value), t, s, c.scale, c.apply);
    out.insert(out.end(), {double(ok), t, double(s)});
  } else if (op == "range") {
    // At least one element is allocated even for an inverted range, because the failure branch
    // reads t[0] and s[0].
    const size_t n = c.last >= c.first ? size_t(c.last - c.first + 1) : 1;
    std::vector<float> t(n, -7.0f);
    std::vector<uint8_t> s(n, 0xEE);
    const bool ok = u.DLToTemp(uint16_t(c.first), uint16_t(c.last), t.data(), s.data(), c.scale);
    // A failed range ends the result here, five numbers long. A successful one adds all
    // temperatures and then all status bytes: for counts 0 to 12 the temperatures are at 5 to 17
    // and the statuses at 18 to 30.
    out.push_back(double(ok));
    if (ok) {
      for (float v : t) out.push_back(v);
      for (uint8_t v : s) out.push_back(v);
    } else {
      EXPECT_EQ(t[0], -7.0f) << "nothing written on failure";
      EXPECT_EQ(s[0], 0xEE);
    }
  } else if (op == "t2dl") {
    float dl = -1;
    uint8_t s = 0xFF;
    const bool ok = u.TempToDL(float(c.value), dl, s, c.scale, c.apply);
    // The status is checked here since it is not part of the returned layout. It must be 0 for
    // refused temperatures too, as the table includes some, such as -1 K.
    EXPECT_EQ(s, 0);
    out.insert(out.end(), {double(ok), dl});
  } else {
    float it = -1;
    const bool ok = u.TempDLToIT(float(c.value), c.scale, float(c.counts), it);
    out.insert(out.end(), {double(ok), it});
  }
  return out;
}

const ObjP kObjP{0.92, 300, 0.85, 285};
const ObjP kZeroObjP{0, 300, 0, 285};
// A half-grey object in cold surroundings reads warmer than its counts, in warm ones
// colder.
const ObjP kColdSurround{0.5, 200, 1, 293.15};
const ObjP kWarmSurround{0.5, 304.4, 1, 293.15};

// NamedOutcomes finds rows by their text and, where a text repeats, by its position among the
// equals. Adding, renaming or reordering rows with a shared text changes which row an index there
// picks.
std::vector<Case> Table() {
  constexpr auto K = ETempType::Kelvin;
  constexpr auto Cel = ETempType::Celsius;
  std::vector<Case> t;
  // The numbers on either side of the accepted models 2 and 3. Model 1 is occurrence 0 of each
  // text and model 4 is occurrence 1.
  for (double model : {1.0, 4.0}) {
    const Cal cal = With(kBase, 0, model);
    t.push_back({"model rejected: dl", cal, true, kObjP, "dl", K, 5000, true, 0, 0, 0});
    t.push_back({"model rejected: range", cal, true, kObjP, "range", K, 0, false, 10, 12, 0});
    t.push_back({"model rejected: t2dl", cal, true, kObjP, "t2dl", K, 300, false, 0, 0, 0});
    t.push_back({"model rejected: it", cal, true, kObjP, "it", K, 300, false, 0, 0, 5000});
  }
  // The order matters to NamedOutcomes: occurrences 0 and 1 (1.5 and -0.1) must fail, 2 and 3 (0.0
  // and 0.5) must convert.
  for (double F : {1.5, -0.1, 0.0, 0.5}) {
    const Cal cal = With(kBase, 6, F);
    t.push_back({"F: dl", cal, false, {}, "dl", K, 5000, false, 0, 0, 0});
    t.push_back({"F: t2dl", cal, false, {}, "t2dl", K, 300, false, 0, 0, 0});
    t.push_back({"F: it", cal, false, {}, "it", K, 300, false, 0, 0, 5000});
    t.push_back({"F: range", cal, false, {}, "range", K, 0, false, 4000, 4001, 0});
  }
  t.push_back({"B 0", With(kBase, 2, 0), false, {}, "dl", K, 5000, false, 0, 0, 0});
  // The integration time of 100 us plus a D of -0.001 s gives 0.0001 - 0.001 = -0.0009, a negative
  // denominator, which counts to temperature refuses.
  t.push_back({"den below 0", With(kBase, 4, -0.001), false, {}, "dl", K, 5000, false, 0, 0, 0});
  t.push_back({"den below 0, it still converts", With(kBase, 4, -0.001), false, {}, "it", K, 300, false, 0, 0, 5000});
  // f(s) <= 0: with E = -1000 counts below about 9 give a negative f.
  const Cal negative = With(With(kBase, 5, -1000), 7, 5);
  t.push_back({"f < 0: dl", negative, false, {}, "dl", K, 0, false, 0, 0, 0});
  t.push_back({"f < 0: range", negative, false, {}, "range", K, 0, false, 0, 12, 0});
  // Counts 1 over a D of 0.5 with no integration time is 2, and an E of -2 brings it to exactly 0
  // once C is out of the way. These numbers are exact in float, so the row hits the boundary
  // itself and not a value beside it.
  t.push_back({"f = 0: dl", With(With(With(With(kBase, 3, 0), 5, -2), 4, 0.5), 12, 0), false, {}, "dl", K, 1, false, 0, 0, 0});
  // A calibration that passes every check yet leaves the lowest counts without a signal.
  const Cal unsigned_ = With(With(With(kWide, 2, 1e-4), 6, 0.5), 5, -5000);
  // All four scales are needed because an entry without a signal has to read 0 in each of them,
  // not absolute zero converted to the scale, which in Celsius would be -273.15.
  for (ETempType sc : {K, Cel, ETempType::Fahrenheit, ETempType::Rankine})
    t.push_back({"no signal below 16 counts: range", unsigned_, true, kObjP, "range", sc, 0, false, 0, 40, 0});
  t.push_back({"below Underflow, cold surround", kBase, true, kColdSurround, "range", K, 0, false, 990, 1002, 0});
  t.push_back({"above Overflow and cold", With(kBase, 8, 2500), true, kWarmSurround, "range", K, 0, false, 2498,
               2503, 0});
  t.push_back({"20 C", kWide, false, {}, "dl", Cel, 3146, false, 0, 0, 0});
  t.push_back({"range in Celsius", kWide, true, kObjP, "range", Cel, 0, false, 0, 40, 0});
  // The counts straddle the Overflow of 15000, ten on the far side and ten on the near side.
  t.push_back({"range in Fahrenheit", kBase, true, kObjP, "range", ETempType::Fahrenheit, 0, false, 14990, 15010,
               0});
  // The range ends at the largest 16-bit count. A 16-bit loop counter compared with <= would wrap
  // to 0 after 65535 and never finish.
  t.push_back({"range in Rankine", kBase, true, kObjP, "range", ETempType::Rankine, 0, false, 65500, 65535, 0});
  t.push_back({"-1 K", kBase, false, {}, "t2dl", K, -1, false, 0, 0, 0});
  // This is the row above in another scale: -274.15 + 273.15 = -1 K, so the refusal has to come
  // after the conversion to Kelvin.
  t.push_back({"-274.15 C", kBase, false, {}, "t2dl", Cel, -274.15, false, 0, 0, 0});
  t.push_back({"t2dl with object parameters", kBase, true, kObjP, "t2dl", Cel, 37.5, true, 0, 0, 0});
  t.push_back({"dl with object parameters", kBase, true, kObjP, "dl", K, 7321, true, 0, 0, 0});
  t.push_back({"zero emissivity and transmission", kBase, true, kZeroObjP, "dl", K, 7321, true, 0, 0, 0});
  t.push_back({"it", kBase, true, kObjP, "it", Cel, 40, false, 0, 0, 9000});
  // Model 3 with a small StreamP2, so that the quadratic term really takes part; the rows with P2
  // 0 further down cover the same model without it.
  const Cal quad = With(With(kBase, 0, 3), 11, 2e-7);
  t.push_back({"model 3: dl", quad, true, kObjP, "dl", K, 9000, true, 0, 0, 0});
  t.push_back({"model 3: range", quad, true, kObjP, "range", K, 0, false, 3000, 3010, 0});
  t.push_back({"model 3: t2dl", quad, true, kObjP, "t2dl", K, 310, true, 0, 0, 0});
  t.push_back({"model 3: it", quad, true, kObjP, "it", K, 310, false, 0, 0, 9000});
  t.push_back({"model 3: negative radicand", With(With(kBase, 0, 3), 11, -1e-5), false, {}, "t2dl", K, 250, false,
               0, 0, 0});
  // Here 1 - 4 * 0.01 * 100 = -3, and the conversion is refused. The row before it differs: its
  // negative radicand is let through as NaN with a true result.
  t.push_back({"model 3: 1 - 4 P2 E < 0", With(With(With(kBase, 0, 3), 11, 0.01), 5, 100), false, {}, "t2dl", K,
               300, false, 0, 0, 0});
  t.push_back({"model 3, P2 0: dl", With(kBase, 0, 3), true, kObjP, "dl", K, 7321, true, 0, 0, 0});
  t.push_back({"model 3, P2 0: t2dl", With(kBase, 0, 3), true, kObjP, "t2dl", K, 310, true, 0, 0, 0});
  return t;
}

// Each row is run through Convert and through the Python model, and the two number lists must
// agree in length, order and bits.
TEST(Ulvane, TableAgainstPythonModel) {
  const auto table = Table();
  peercheck::Cases cases;
  for (const Case& c : table) {
    cases.Add(c.op).Numbers("cal", {c.cal.begin(), c.cal.end()}).Int("scale", int(c.scale));
    // Sent only when the row has object parameters, matching the null pointer Convert hands to
    // Make, so that both sides fall back to their defaults for the same rows.
    if (c.hasObjP) cases.Numbers("objp", {c.objp.begin(), c.objp.end()});
    cases.Number("value", c.value).Int("apply", c.apply).Int("first", c.first).Int("last", c.last);
    cases.Number("counts", c.counts);
  }
  const auto want = cases.Run("ulvane_model.py");
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    // A bit comparison, because one row yields NaN, which never equals itself under ==.
    EXPECT_TRUE(peercheck::SameBits(Convert(table[i]), want[i]));
  }
}

// The table's outcomes that the Part names, stated outright so that the peer and the
// library cannot agree on a wrong answer unnoticed.
TEST(Ulvane, NamedOutcomes) {
  const auto table = Table();
  // Recomputes the row with the given text. The && evaluates nth-- only when the text matches, so
  // nth counts matching rows alone: result("F: dl", 2) passes over F 1.5 and -0.1 and returns F
  // 0.0.
  auto result = [&](const char* what, size_t nth = 0) {
    for (const Case& c : table)
      if (std::string(c.what) == what && nth-- == 0) return Convert(c);
    ADD_FAILURE() << what;
    // Eight zeros keep the direct index reads of the callers, up to 6, inside the vector after a
    // missing row; the longer reads are guarded by a size assertion.
    return std::vector<double>(8, 0);
  };
  // Rejected models: every conversion false with 0 results, limits TMin and TMax,
  // signals 0.
  for (size_t nth : {0, 1}) {
    for (const char* what : {"model rejected: dl", "model rejected: t2dl", "model rejected: it"}) {
      const auto r = result(what, nth);
      // Limits, signals, the ok flag and the first converted value. Only "dl" has a seventh
      // number, its status, hence the size test below.
      const std::vector<double> head(r.begin(), r.begin() + 6);
      EXPECT_EQ(head, (std::vector<double>{250, 350, 0, 0, 0, 0})) << what;
      if (r.size() > 6) {
        EXPECT_EQ(r[6], 0.0) << what;
      }
    }
    // Only the flag can be checked, since a failed range returns no entries; that its buffers stay
    // untouched is checked inside Convert.
    EXPECT_EQ(result("model rejected: range", nth)[4], 0.0);
  }
  // F outside [0, 1] fails, 0 passes the check (s is infinite).
  EXPECT_EQ(result("F: dl", 0)[4], 0.0);
  EXPECT_EQ(result("F: dl", 1)[4], 0.0);
  EXPECT_EQ(result("F: it", 1)[4], 0.0);
  EXPECT_EQ(result("F: dl", 2)[4], 1.0);
  EXPECT_EQ(result("F: t2dl", 2)[4], 1.0);
  EXPECT_EQ(result("F: dl", 3)[4], 1.0);
  EXPECT_EQ(result("B 0")[4], 0.0);
  EXPECT_EQ(result("den below 0")[4], 0.0);
  // The negative denominator that stops counts to temperature in the row above does not stop the
  // integration time.
  EXPECT_EQ(result("den below 0, it still converts")[4], 1.0);

  EXPECT_EQ(result("f < 0: dl")[4], 0.0);
  EXPECT_EQ(result("f < 0: dl")[5], 0.0);
  EXPECT_EQ(result("f = 0: dl")[4], 0.0);
  {
    // 13 entries 0..12: counts 0 has a negative f and no temperature: 0, flagged below
    // the range and invalid whatever its counts bit says.
    const auto r = result("f < 0: range");
    // Five leading numbers, then 13 temperatures and 13 statuses.
    ASSERT_EQ(r.size(), 5u + 26u);
    EXPECT_EQ(r[4], 1.0);
    EXPECT_EQ(r[5], 0.0);
    EXPECT_EQ(r[5 + 13], double(CUlvaneConv::kBelowRange | CUlvaneConv::kInvalid)) << "counts 0: no temperature";
    EXPECT_GT(r[5 + 1], 0.0) << "counts 1 converts";
  }
  {
    // Counts 990..999 lie below Underflow 1000 while their temperatures, raised by the
    // emissivity correction, lie inside the limits: status 2 all the same.
    const auto r = result("below Underflow, cold surround");
    ASSERT_EQ(r.size(), 5u + 26u);
    for (int j = 0; j < 13; ++j) {
      EXPECT_GT(r[5 + j], r[0]);
      EXPECT_LT(r[5 + j], r[1]);
      // Entry j is counts 990 + j, so j 10 is counts 1000, equal to Underflow and already inside
      // the range.
      EXPECT_EQ(r[5 + 13 + j], j < 10 ? 2.0 : 0.0) << j;
    }
  }
  {
    const auto r = result("above Overflow and cold");
    ASSERT_EQ(r.size(), 5u + 12u);
    EXPECT_EQ(r[5 + 6 + 0], 2.0) << "inside the counts range, below the lower limit";
    // Six entries start at counts 2498, so index 5 is 2503, above the Overflow of 2500. The status
    // is a set of bits: the 2 of the entry above is kept and 4 is added to it.
    EXPECT_EQ(r[5 + 6 + 5], 6.0) << "above Overflow, and below the lower limit";
  }
  {
    const auto r = result("20 C");
    EXPECT_EQ(r[0], 250.0f);
    EXPECT_EQ(r[1], 350.0f);
    EXPECT_EQ(r[4], 1.0);
    EXPECT_NEAR(r[5], 20.0, 0.1);
    EXPECT_EQ(r[6], 0.0);
  }
  EXPECT_EQ(result("-1 K")[4], 0.0);
  EXPECT_EQ(result("-274.15 C")[4], 0.0);
  // The caller gets true together with NaN, so the flag alone does not promise a finite number of
  // counts.
  EXPECT_EQ(result("model 3: negative radicand")[4], 1.0) << "NaN passes into the result";
  EXPECT_TRUE(std::isnan(result("model 3: negative radicand")[5]));
  EXPECT_EQ(result("model 3: 1 - 4 P2 E < 0")[4], 0.0);
}

// An entry without a temperature is never a plain 0: in every scale and either model it
// carries the bits of a value below the range and of an invalid one, as the single form
// refuses its count; every entry that has a signal converts as the single form does
// (within the single form's float sum).
TEST(Ulvane, RangeEntriesWithoutASignalAreFlagged) {
  for (double model : {2.0, 3.0}) {
    // The same calibration as the no-signal rows of the table, here for both models and compared
    // with the single form instead of the peer.
    const CUlvaneConv u = Make(With(With(With(With(kWide, 0, model), 2, 1e-4), 6, 0.5), 5, -5000), &kObjP);
    for (ETempType sc : {ETempType::Kelvin, ETempType::Celsius, ETempType::Fahrenheit, ETempType::Rankine}) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", scale " << int(sc));
      std::vector<float> t(200, -7.0f);
      std::vector<uint8_t> s(200, 0xEE);
      ASSERT_TRUE(u.DLToTemp(0, 199, t.data(), s.data(), sc));
      int without = 0;
      for (uint16_t k = 0; k < 200; ++k) {
        float one = -7.0f;
        uint8_t st = 0xEE;
        // The float argument selects the single form. The object parameters are applied because
        // the range form takes no such flag and applies them itself.
        if (u.DLToTemp(float(k), one, st, sc, true)) {
          // The tolerance is relative, 0.003 at 300, and shrinks towards zero with the
          // temperature.
          EXPECT_NEAR(t[k], one, std::fabs(one) * 1e-5f) << k;
          // Only the invalid bit is tested: a converted entry may still carry the bits for lying
          // outside the counts range or the limits.
          EXPECT_EQ(s[k] & CUlvaneConv::kInvalid, 0) << k;
        } else {
          ++without;
          EXPECT_EQ(t[k], 0.0f) << k;
          EXPECT_EQ(s[k], CUlvaneConv::kBelowRange | CUlvaneConv::kInvalid) << k;
        }
      }
      // Together with the next check this proves that both branches ran; otherwise the loop could
      // pass without testing one of them.
      EXPECT_GT(without, 0) << "counts 0 has no signal";
      EXPECT_LT(without, 200);
    }
  }
}

TEST(Ulvane, Model3WithoutQuadraticTermIsModel2BothWays) {
  const CUlvaneConv two = Make(kBase, &kObjP);
  // StreamP2 is already 0 in kBase, so changing the model number is the only difference between
  // the two.
  const CUlvaneConv three = Make(With(kBase, 0, 3), &kObjP);
  EXPECT_EQ(two.minValidTemp, three.minValidTemp);
  EXPECT_EQ(two.maxValidTemp, three.maxValidTemp);
  EXPECT_EQ(two.atmosphereSignal, three.atmosphereSignal);
  // The last value lies far above the Overflow of 15000. That affects the status but not the
  // return value, so the conversions still have to succeed.
  for (float counts : {1500.0f, 7321.0f, 40000.0f}) {
    float t2 = 0, t3 = 0, d2 = 0, d3 = 0, i2 = 0, i3 = 0;
    uint8_t s2 = 0, s3 = 0;
    EXPECT_TRUE(two.DLToTemp(counts, t2, s2, ETempType::Kelvin, true));
    EXPECT_TRUE(three.DLToTemp(counts, t3, s3, ETempType::Kelvin, true));
    EXPECT_EQ(t2, t3);
    EXPECT_TRUE(two.TempToDL(t2, d2, s2, ETempType::Kelvin, true));
    // Both models are given t2, so the counts are compared for the very same input.
    EXPECT_TRUE(three.TempToDL(t2, d3, s3, ETempType::Kelvin, true));
    EXPECT_EQ(d2, d3);
    EXPECT_TRUE(two.TempDLToIT(t2, ETempType::Kelvin, counts, i2));
    EXPECT_TRUE(three.TempDLToIT(t2, ETempType::Kelvin, counts, i3));
    EXPECT_EQ(i2, i3);
  }
}

TEST(Ulvane, RoundTripsThroughObjectParameters) {
  struct Trip {
    Cal cal;
    ObjP objp;
    ETempType scale;
    float temperature;
  };
  const Trip trips[] = {
      {kBase, kObjP, ETempType::Celsius, 21.5f},
      {kBase, kObjP, ETempType::Kelvin, 333.0f},
      {With(With(kBase, 0, 3), 11, 2e-7), kObjP, ETempType::Fahrenheit, 90.0f},
      {kBase, {0.6, 320, 0.7, 270}, ETempType::Rankine, 520.0f},
  };
  for (const Trip& t : trips) {
    const CUlvaneConv u = Make(t.cal, &t.objp);
    float counts = 0, back = 0, it = 0;
    // Starts at 1 so that the check for 0 shows the status was written.
    uint8_t status = 1;
    ASSERT_TRUE(u.TempToDL(t.temperature, counts, status, t.scale, true));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(u.DLToTemp(counts, back, status, t.scale, true));
    // The allowance follows the size of the number in its own scale: about 0.0067 for 333 K but
    // 0.0004 for 21.5 C.
    EXPECT_NEAR(back, t.temperature, std::fabs(t.temperature) * 2e-5f);
    // The integration time of the model's own counts is the calibration's (100 us).
    float plain = 0;
    // Without object parameters, because TempDLToIT takes none: only counts of the calibration
    // alone lead back to its own integration time.
    ASSERT_TRUE(u.TempToDL(t.temperature, plain, status, t.scale, false));
    ASSERT_TRUE(u.TempDLToIT(t.temperature, t.scale, plain, it));
    EXPECT_NEAR(it, 100.0f, 0.5f);
  }
  // Emissivity and transmission 0 are 1: the correction is the identity.
  const CUlvaneConv zero = Make(kBase, &kZeroObjP);
  EXPECT_EQ(zero.emissivity, 1.0f);
  EXPECT_EQ(zero.transmission, 1.0f);
  float a = 0, b = 0;
  uint8_t s = 0;
  ASSERT_TRUE(zero.DLToTemp(7321.0f, a, s, ETempType::Kelvin, true));
  ASSERT_TRUE(zero.DLToTemp(7321.0f, b, s, ETempType::Kelvin, false));
  EXPECT_EQ(a, b);
}

// A host that calls the object itself gets every value taken through object parameters
// outside the correction flagged, in the single and range forms; the calibration alone
// (no object parameters applied) converts as before.
TEST(Ulvane, ObjectParametersOutsideTheFormulaFlagEveryValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    ObjP objp;
  } kCases[] = {{"emissivity -1", {-1, 295, 0.95, 290}},       {"emissivity NaN", {nan, 295, 0.95, 290}},
                {"transmission -0.5", {0.9, 295, -0.5, 290}}, {"transmission NaN", {0.9, 295, nan, 290}},
                {"reflected NaN", {0.9, nan, 0.95, 290}},      {"atmosphere inf", {0.9, 295, 0.95, inf}}};
  // The same calibration with usable object parameters, as the reference for conversions that
  // leave the parameters out.
  const CUlvaneConv plain = Make(kWide, &kObjP);
  EXPECT_TRUE(plain.objectParametersAllowed());
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    const CUlvaneConv u = Make(kWide, &k.objp);
    EXPECT_FALSE(u.objectParametersAllowed());
    std::vector<float> t(65536);
    // Zero is a valid status, so an entry the range form failed to flag would be caught.
    std::vector<uint8_t> s(65536, 0);
    // The call itself succeeds even though no entry is usable; a caller learns of it from the
    // status bytes alone, not from the return value.
    ASSERT_TRUE(u.DLToTemp(0, 65535, t.data(), s.data(), ETempType::Celsius));
    EXPECT_TRUE(convcheck::AllInvalid(s));
    // The counter is 32 bits wide because a 16-bit one could not reach 65536. The step of 97
    // samples 676 counts across the whole range.
    for (uint32_t c = 0; c < 65536; c += 97) {
      float one = 0.0f, without = 0.0f, calibrationOnly = 0.0f;
      uint8_t st = 0, stWithout = 0, stCalibration = 0;
      // The single form may also refuse the count, which is just as good; what it must not do is
      // return true without the invalid bit.
      if (u.DLToTemp(float(c), one, st, ETempType::Kelvin, true)) {
        EXPECT_NE(st & CUlvaneConv::kInvalid, 0) << c;
      }
      // Both sides start from the same zeros, so when both refuse, the value and status checks
      // below still compare like with like.
      ASSERT_EQ(u.DLToTemp(float(c), without, stWithout, ETempType::Kelvin, false),
                plain.DLToTemp(float(c), calibrationOnly, stCalibration, ETempType::Kelvin, false));
      EXPECT_EQ(without, calibrationOnly) << c;
      EXPECT_EQ(stWithout, stCalibration) << c;
    }
  }
}

TEST(Ulvane, RangeRefusalsAndStatusOptional) {
  const CUlvaneConv u = Make(kBase, &kObjP);
  std::vector<float> t(4, -7.0f);
  std::vector<uint8_t> s(4, 0xEE);
  EXPECT_FALSE(u.DLToTemp(12, 10, t.data(), s.data(), ETempType::Kelvin)) << "last below first";
  EXPECT_EQ(t, std::vector<float>(4, -7.0f));
  EXPECT_EQ(s, std::vector<uint8_t>(4, 0xEE));
  // The temperature buffer is required, while the status buffer may be null, as the second call
  // below shows.
  EXPECT_FALSE(u.DLToTemp(10, 12, nullptr, s.data(), ETempType::Kelvin));
  std::vector<float> withStatus(3), without(3);
  // Three entries go into a status buffer of four; the last byte keeps its 0xEE unless the range
  // form writes past its end.
  ASSERT_TRUE(u.DLToTemp(65533, 65535, withStatus.data(), s.data(), ETempType::Celsius));
  ASSERT_TRUE(u.DLToTemp(65533, 65535, without.data(), nullptr, ETempType::Celsius));
  EXPECT_EQ(withStatus, without);
  EXPECT_EQ(s[3], 0xEE) << "three entries, no more";
  // The single form gives the range form's temperature.
  float one = 0;
  uint8_t st = 0;
  ASSERT_TRUE(u.DLToTemp(65534.0f, one, st, ETempType::Celsius, true));
  // Entry 1 of a range starting at 65533 is counts 65534. Here the two forms must match exactly.
  EXPECT_EQ(one, withStatus[1]);
}

TEST(Ulvane, SettersFromRecords) {
  auto cal = std::make_shared<tqa::reduce::CTolvaneFactoryCalReduceObject>();
  cal->TypeID = 2;
  cal->A = float(kBase[1]);
  cal->B = float(kBase[2]);
  cal->C = float(kBase[3]);
  cal->D = float(kBase[4]);
  cal->E = float(kBase[5]);
  cal->F = float(kBase[6]);
  // 0x103E8 is 65536 + 1000 and 0x23A98 is 2 * 65536 + 15000, so dropping the upper bits leaves
  // the limits of kBase.
  cal->Underflow = 0x103E8;  // cut to 16 bits: 1000
  cal->Overflow = 0x23A98;   // 15000
  cal->TMin = 250;
  cal->TMax = 350;
  cal->IntTime = 100;
  cal->CameraTemp = 31.5f;
  auto op = std::make_shared<tqa::reduce::CObjectParametersReduceObject>();
  op->emissivity = float(kObjP[0]);
  op->reflectedTemp = float(kObjP[1]);
  op->estAtmosphericTransmission = float(kObjP[2]);
  op->atmosphericTransmission = 0.5f;  // not the one the model takes
  op->atmosphereTemp = float(kObjP[3]);

  CUlvaneConv fromRecords;
  fromRecords.SetUlvane(cal);
  fromRecords.SetObjectParameters(op);
  const CUlvaneConv fromValues = Make(kBase, &kObjP);
  EXPECT_EQ(fromRecords.Underflow, 1000u);
  EXPECT_EQ(fromRecords.Overflow, 15000u);
  // The record holds microseconds and the model seconds. The expected value is computed in float,
  // as an exact match with a double product would fail.
  EXPECT_EQ(fromRecords.intTime, 100.0f * 1e-6f);
  EXPECT_EQ(fromRecords.CameraTemp, 31.5f);
  EXPECT_EQ(fromRecords.minValidTemp, fromValues.minValidTemp);
  EXPECT_EQ(fromRecords.maxValidTemp, fromValues.maxValidTemp);
  EXPECT_EQ(fromRecords.transmission, fromValues.transmission);
  EXPECT_EQ(fromRecords.reflectedSignal, fromValues.reflectedSignal);
  EXPECT_EQ(fromRecords.atmosphereSignal, fromValues.atmosphereSignal);
  EXPECT_EQ(fromRecords.minTemperature(), 250.0f);
  EXPECT_EQ(fromRecords.maxTemperature(), 350.0f);

  // Empty pointers change nothing.
  CUlvaneConv kept = fromRecords;
  // The calls go to a copy, so the configured original remains to compare with.
  kept.SetUlvane(std::shared_ptr<tqa::reduce::CTolvaneFactoryCalReduceObject>{});
  kept.SetObjectParameters(std::shared_ptr<tqa::reduce::CObjectParametersReduceObject>{});
  EXPECT_EQ(kept.model, 2u);
  EXPECT_EQ(kept.emissivity, fromRecords.emissivity);
  EXPECT_EQ(kept.reflectedSignal, fromRecords.reflectedSignal);

  // A new model is unconfigured.
  const CUlvaneConv fresh;
  EXPECT_EQ(fresh.model, 0u);
  EXPECT_EQ(fresh.emissivity, 1.0f);
  EXPECT_EQ(fresh.transmission, 1.0f);
  EXPECT_EQ(fresh.reflectedTemp, 20.0f);
  EXPECT_EQ(fresh.atmosphereTemp, 20.0f);
  float t = 1;
  uint8_t s = 1;
  // Model 0 is refused like the other unknown models, and the outputs are set to 0, not left at
  // the 1 they start with.
  EXPECT_FALSE(fresh.DLToTemp(100.0f, t, s, ETempType::Kelvin, false));
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(s, 0);
}

}  // namespace
