// The Fennik measurement math against a Python model of its formulas
// (tests/peers/fennik_math.py) over every polynomial order, the orders that convert
// nothing and a table of object parameters; the inverse against a brute-force search;
// the bulk forms against the scalar ones at one and four threads; the order limits, the
// 16-bit cut of the inverse and the change test of the reverse fit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "converter_checks.h"
#include "support.h"
#include "tqa/parallel.h"
#include "tqareduce/fnkconv.h"

using namespace tqa::reduce;
using tqa::ETempType;

namespace {

// The hexadecimal form of a double is exact, so the model computes with the very same inputs. A
// float widens to double without loss and may be passed too.
std::string Hex(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// Comparing bits is stricter than comparing values: it tells 0 from -0 and lets a NaN equal the
// same NaN.
uint32_t Bits(float v) {
  uint32_t b = 0;
  std::memcpy(&b, &v, 4);
  return b;
}

// Sixteen digits with leading zeros, to match the model's output as text. The float overload gives
// eight, so the type of the argument decides the format: a float widened to double first would
// never match.
std::string BitsText(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, 8);
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(b));
  return text;
}

std::string BitsText(float v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", Bits(v));
  return text;
}

// The defaults are a straight line, 45 + 0.024 per count, with a 14-bit count range. Tests copy
// this and change one field at a time.
struct SCal {
  int32_t order = 1;
  double c[7] = {45, 0.024, 0, 0, 0, 0, 0};
  double bg = 1000;
  double R = 15000, B = 1400, F = 1;
  float minTemp = -20, maxTemp = 120;
  uint16_t minCounts = 0, maxCounts = 16383;
};

struct SParams {
  float e = 0.9f, distance = 10, reflected = 293.15f, atmosphere = 288.15f, optics = 300, opticsTau = 0.9f,
        estimate = 0, humidity = 0.5f;
};

// The five atmosphere constants are fixed here and written out again in PeerArgs. Both places must
// change together, or the model and the object compute with different air.
CFennikFactoryCalReduceObject Record(const SCal& s) {
  CFennikFactoryCalReduceObject r;
  r.polyOrder = s.order;
  for (int i = 0; i < 7; ++i) r.coeff[i] = s.c[i];
  r.bgValue = s.bg;
  r.R = s.R;
  r.B = s.B;
  r.F = s.F;
  r.atmX = 1.9;
  r.atmA1 = 0.0066;
  r.atmA2 = 0.0126;
  r.atmB1 = -0.0023;
  r.atmB2 = -0.0067;
  r.minTemp = s.minTemp;
  r.maxTemp = s.maxTemp;
  r.minCounts = s.minCounts;
  r.maxCounts = s.maxCounts;
  return r;
}

CObjectParametersReduceObject Parameters(const SParams& p) {
  CObjectParametersReduceObject o;
  o.emissivity = p.e;
  o.distance = p.distance;
  o.reflectedTemp = p.reflected;
  o.atmosphereTemp = p.atmosphere;
  o.extOpticsTemp = p.optics;
  o.extOpticsTransmission = p.opticsTau;
  o.estAtmosphericTransmission = p.estimate;
  o.relativeHumidity = p.humidity;
  return o;
}

// The arguments carry no names, so their order is the contract with the model: the order, seven
// coefficients, thirteen calibration values, eight object parameters, 29 numbers in all, and then
// the counts.
std::vector<std::string> PeerArgs(const SCal& s, const SParams& p, const std::vector<std::string>& counts) {
  std::vector<std::string> a = {Hex(s.order)};
  for (double c : s.c) a.push_back(Hex(c));
  // The floats and the counts are turned into double because a braced list in a range loop needs
  // one element type.
  for (double v : {s.bg, s.R, s.B, s.F, 1.9, 0.0066, 0.0126, -0.0023, -0.0067, double{s.minTemp}, double{s.maxTemp},
                   static_cast<double>(s.minCounts), static_cast<double>(s.maxCounts)})
    a.push_back(Hex(v));
  for (float v : {p.e, p.distance, p.reflected, p.atmosphere, p.optics, p.opticsTau, p.estimate, p.humidity})
    a.push_back(Hex(v));
  a.insert(a.end(), counts.begin(), counts.end());
  return a;
}

struct SCase {
  std::string what;
  SCal cal;
  SParams params;
  std::vector<std::string> counts;
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// A unit value beyond the four named ones. The model gives it columns of its own, 4 and 9, next to
// the Kelvin columns 3 and 7.
const ETempType kType4 = static_cast<ETempType>(4);
const ETempType kUnits[5] = {ETempType::Celsius, ETempType::Fahrenheit, ETempType::Kelvin, ETempType::Rankine, kType4};

// Compares the object with the model over a list of cases, run by one peer call.
void ExpectModel(const std::vector<SCase>& cases) {
  // All cases go into one command line, separated by a slash. The model answers in the same order:
  // a line of derived values, one row per count and the word end.
  std::vector<std::string> args;
  for (const auto& c : cases) {
    if (!args.empty()) args.push_back("/");
    const auto a = PeerArgs(c.cal, c.params, c.counts);
    args.insert(args.end(), a.begin(), a.end());
  }
  std::istringstream out(tqatest::Peer("fennik_math.py", args));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CFnkConv m;
    m.Init(Record(c.cal), Parameters(c.params));
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    const auto derived = Words(line);
    // Seven derived values are printed, of which the first three are compared.
    ASSERT_EQ(derived.size(), 7u);
    EXPECT_EQ(BitsText(m.getUsedAtmTao()), derived[0]);
    EXPECT_EQ(BitsText(m.backgroundRadiance()), derived[1]);
    EXPECT_EQ(BitsText(m.transmissionFactor()), derived[2]);
    std::vector<uint16_t> counts;
    std::vector<std::vector<std::string>> rows;
    // Reads up to and including the end line. This keeps the stream in step, since the next case
    // starts reading right behind it.
    while (std::getline(out, line) && line != "end") {
      rows.push_back(Words(line));
      // The counts are taken from the answer and not from the case, because the word all is
      // expanded by the model.
      counts.push_back(static_cast<uint16_t>(std::stoul(rows.back()[0])));
    }
    ASSERT_FALSE(rows.empty());
    const uint32_t n = static_cast<uint32_t>(counts.size());
    // The array forms over the whole list, in every unit.
    std::vector<std::vector<float>> bulk(5, std::vector<float>(n, -7.0f));
    // The fill values 0xEE and -7 mark elements that the array forms did not write.
    std::vector<uint8_t> status(n, 0xEE);
    std::vector<std::vector<uint8_t>> bulkStatus(5, std::vector<uint8_t>(n, 0xEE));
    std::vector<float> radiances(n, -7.0f);
    m.SignalToRadiance(counts.data(), radiances.data(), status.data(), n);
    for (int u = 0; u < 5; ++u)
      m.SignalToTemperature(counts.data(), bulk[u].data(), bulkStatus[u].data(), n, kUnits[u]);
    for (uint32_t i = 0; i < n; ++i) {
      // Columns: 0 the count, 1 and 2 the radiance and its status, 3 and 4 the scalar temperature
      // in Kelvin and in unit value 4, 5 to 9 the bulk temperatures in the order of kUnits, 10 the
      // temperature status.
      const auto& r = rows[i];
      ASSERT_EQ(r.size(), 11u);
      SCOPED_TRACE(counts[i]);
      uint8_t s = 0xEE;
      EXPECT_EQ(BitsText(m.SignalToRadiance(counts[i], &s)), r[1]);
      EXPECT_EQ(std::to_string(s), r[2]);
      s = 0xEE;
      EXPECT_EQ(BitsText(m.SignalToTemperature(counts[i], &s, ETempType::Kelvin)), r[3]);
      EXPECT_EQ(std::to_string(s), r[10]) << "temperature status";
      EXPECT_EQ(BitsText(m.SignalToTemperature(counts[i], nullptr, kType4)), r[4]) << "Kelvin";
      // A dash marks an order for which the array forms write nothing. The scalar forms still
      // return a value and a status, checked above, but here each output must keep its fill.
      if (r[5] == "-") {
        EXPECT_EQ(radiances[i], -7.0f);
        EXPECT_EQ(status[i], 0xEE);
        for (int u = 0; u < 5; ++u) EXPECT_EQ(bulk[u][i], -7.0f);
        for (int u = 0; u < 5; ++u) EXPECT_EQ(bulkStatus[u][i], 0xEE);
        continue;
      }
      EXPECT_EQ(BitsText(radiances[i]), r[1]);
      EXPECT_EQ(std::to_string(status[i]), r[2]);
      for (int u = 0; u < 5; ++u) EXPECT_EQ(BitsText(bulk[u][i]), r[5 + u]) << "unit " << u;
      for (int u = 0; u < 5; ++u) EXPECT_EQ(std::to_string(bulkStatus[u][i]), r[10]) << "unit " << u;
      // The range form of one count, on the calling thread.
      float one = -7.0f;
      uint8_t oneStatus = 0xEE;
      // Both ends of a range are included, so a range from a count to itself writes one element.
      m.SignalToTemperature(counts[i], counts[i], &one, &oneStatus, kType4);
      EXPECT_EQ(BitsText(one), r[9]);
      EXPECT_EQ(std::to_string(oneStatus), r[10]);
    }
  }
}

// 16383 is the top of the default count range, and 65535 lies outside it but still fits the
// argument.
const std::vector<std::string> kCounts = {"0", "1", "100", "1000", "4000", "8000", "12000", "16383", "65535"};

SCal Order(int32_t order) {
  SCal c;
  c.order = order;
  const double coeff[7] = {45, 0.024, 1e-7, 1e-12, 1e-17, 1e-22, 1e-27};
  // All seven coefficients are set whatever the order, so an order that read one too many would
  // differ from the model. They shrink fast enough for the linear term to lead: at count 16383 the
  // square term adds about 27, the cube about 4.4 and the fourth power about 0.7.
  for (int i = 0; i < 7; ++i) c.c[i] = coeff[i];
  if (order == 0) c.c[1] = 0;
  return c;
}

}  // namespace

TEST(FnkConv, EqualsTheModelOverOrdersAndObjectParameters) {
  SParams noEmissivity;
  noEmissivity.e = 0;
  SParams given;
  given.estimate = 0.8f;
  SParams negative;
  negative.estimate = -0.5f;
  SParams near;
  near.distance = 0;
  // A hot surrounding seen by a poor emitter: corrected radiances at or below 0.
  SParams dark;
  dark.e = 0.05f;
  dark.reflected = 420;
  std::vector<SCase> cases;
  const std::pair<const char*, SParams> params[] = {{"base", SParams{}}, {"emissivity 0", noEmissivity},
                                                    {"estimate 0.8", given}, {"estimate -0.5", negative},
                                                    {"distance 0", near}, {"dark", dark}};
  // Eleven orders with six parameter sets make 66 cases; the order and the set are named in the
  // trace so that a failure can be placed.
  for (int32_t order : {0, 1, 2, 3, 4, 5, 6, -1, -2, -3, 7})
    for (const auto& [name, p] : params) cases.push_back({"order " + std::to_string(order) + " " + name, Order(order), p, kCounts});
  for (double F : {0.5, 2.0}) {
    // F enters the temperature side of the conversion, so values on both sides of the usual 1 are
    // tried.
    SCal c = Order(2);
    c.F = F;
    cases.push_back({"F " + std::to_string(F), c, SParams{}, kCounts});
  }
  // Every count of the table range, so that every status is met.
  cases.push_back({"order 1 all", Order(1), SParams{}, {"all"}});
  // The same sweep with a curved calibration.
  cases.push_back({"order 2 all", Order(2), SParams{}, {"all"}});
  // Object parameters outside the formula, one at a time (an emissivity of 0 stands for 1
  // here): the model flags every value of the units that read them, radiance apart from
  // temperature.
  for (const convcheck::SOutside& k : convcheck::kCompensationOutside) {
    // Only three fields are taken from the table; the others stay at their defaults, so each case
    // leaves the formula for the one reason it names.
    SParams p;
    p.e = k.emissivity;
    p.opticsTau = k.extOptics;
    p.reflected = k.reflected;
    cases.push_back({std::string("order 1 ") + k.what, Order(1), p, kCounts});
  }
  // The dark case over every count: a part of the range has no signal to invert.
  cases.push_back({"order 1 dark all", Order(1), dark, {"all"}});
  ExpectModel(cases);

  // What the table above passes through, stated.
  CFnkConv m;
  m.Init(Record(Order(1)), Parameters(noEmissivity));
  // An emissivity of 0 is replaced on Init, and the stored parameters show the 1 that is used.
  EXPECT_EQ(m.objectParameters().emissivity, 1.0f);
  m.Init(Record(Order(1)), Parameters(given));
  // A positive estimate is taken as it is in place of the computed transmission. The cast matters:
  // 0.8f widened to double is not the double 0.8.
  EXPECT_EQ(m.getUsedAtmTao(), static_cast<double>(0.8f));
  m.Init(Record(Order(1)), Parameters(near));
  // Over no distance the air absorbs nothing.
  EXPECT_EQ(m.getUsedAtmTao(), 1.0);
  // One slot for each status value; at() throws on a status of 8 or more instead of writing past
  // the end.
  std::vector<uint8_t> seen(8, 0);
  for (uint32_t c = 0; c < 16384; ++c) {
    uint8_t s = 0;
    m.SignalToRadiance(static_cast<uint16_t>(c), &s);
    seen.at(s) = 1;
  }
  // Statuses 0, 1, 2 and 4 occur over the range and 3 does not.
  EXPECT_EQ(seen, (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 0, 0})) << "every status at the limits";
  m.Init(Record(Order(1)), Parameters(dark));
  float out[4];
  const ETempType units[4] = {ETempType::Celsius, ETempType::Fahrenheit, ETempType::Kelvin, ETempType::Rankine};
  // Absolute zero in each unit. In the dark case the correction leaves no positive signal at count
  // 0, so there is no temperature to compute, and the range form and the scalar form both return
  // this floor.
  const float zero[4] = {-273.15f, -459.67f, 0.0f, 0.0f};
  for (int u = 0; u < 4; ++u) {
    m.SignalToTemperature(uint16_t{0}, uint16_t{0}, &out[u], nullptr, units[u]);
    EXPECT_EQ(out[u], zero[u]) << u;
    EXPECT_EQ(m.SignalToTemperature(0, nullptr, units[u]), zero[u]) << u;
  }
  EXPECT_EQ(m.SignalToTemperature(0, nullptr, kType4), 0.0f);
}

TEST(FnkConv, RadianceToSignalFindsTheClosestCount) {
  for (int32_t order = 2; order <= 6; ++order) {
    SCOPED_TRACE(order);
    CFnkConv m;
    m.Init(Record(Order(order)), Parameters(SParams{}));
    std::vector<float> curve(16384);
    std::vector<uint8_t> statuses(16384);
    // The forward conversion of every count is the reference that the inverse is searched against.
    for (uint32_t c = 0; c < 16384; ++c) curve[c] = m.SignalToRadiance(static_cast<uint16_t>(c), &statuses[c]);
    // The curve runs from below the outer low radiance to above the outer high one, so
    // its ends are the two replacement values.
    ASSERT_EQ(statuses[0], 2);
    ASSERT_EQ(statuses[16383], 4);
    std::vector<float> targets = {-5.0f, 1e6f, std::numeric_limits<float>::infinity()};
    // Each count gives three targets: its own radiance, the midpoint to its neighbour, where two
    // counts are about equally near, and the next float above, the smallest step off the curve.
    for (uint32_t c : {37u, 2500u, 4000u, 9999u, 13000u, 16382u}) {
      targets.push_back(curve[c]);
      targets.push_back((curve[c] + curve[c + 1]) / 2);
      targets.push_back(std::nextafter(curve[c], 1e9f));
    }
    const double k = m.transmissionFactor();
    for (const float L : targets) {
      SCOPED_TRACE(L);
      uint8_t status = 0xEE;
      const uint16_t found = m.RadianceToSignal(L, &status);
      // A status of 2 or 4 means that the radiance lay outside the limits and was replaced by the
      // low or the high end. For -5 the search must therefore aim at the curve's first value, not
      // at -5.
      const float clipped = status == 2 ? curve[0] : status == 4 ? curve[16383] : L;
      // Dividing by the transmission factor passes through float, which can move the value by a
      // rounding step. The target takes the same path back, so the distance is judged from the
      // rounded value and not from L.
      const float target = static_cast<float>(static_cast<double>(static_cast<float>(clipped / k)) * k);
      float nearest = std::numeric_limits<float>::infinity();
      for (float r : curve) nearest = std::min(nearest, std::fabs(r - target));
      ASSERT_LE(found, 16383);
      // The distances are compared, not the counts, because at a midpoint two counts can be
      // equally close and either is right.
      EXPECT_EQ(std::fabs(curve[found] - target), nearest);
      uint8_t forward = 0xEE;
      m.SignalToRadiance(found, &forward);
      // A radiance accepted without a flag must lead to a count that converts forward without one.
      if (status == 0) {
        EXPECT_EQ(forward, 0);
      }
    }
  }

  // Order 1 through c0 0 and c1 1 with both transmissions 1: every count inside the
  // inner limits comes back.
  SCal line = Order(1);
  // With this line and no losses on the way the radiance equals the count, so the inverse has one
  // exact answer.
  line.c[0] = 0;
  line.c[1] = 1;
  SParams clear;
  clear.opticsTau = 1;
  clear.estimate = 1;
  CFnkConv m;
  m.Init(Record(line), Parameters(clear));
  ASSERT_EQ(m.transmissionFactor(), 1.0);
  uint32_t inside = 0;
  for (uint32_t c = 0; c < 16384; ++c) {
    uint8_t s = 0;
    const float L = m.SignalToRadiance(static_cast<uint16_t>(c), &s);
    // Flagged counts are skipped: their radiance may be a replaced limit, which no longer tells
    // the counts apart.
    if (s != 0) continue;
    ++inside;
    ASSERT_EQ(m.RadianceToSignal(L, nullptr), c);
  }
  // Keeps the loop from passing on nothing, should the limits ever flag nearly every count.
  EXPECT_GT(inside, 300u);
  // Temperature to counts and back within one count inside the calibrated range.
  for (float t : {0.0f, 25.0f, 80.0f}) {
    // The counts on either side of the result must enclose the temperature asked for, which also
    // relies on temperature rising with counts.
    const uint16_t c = m.TemperatureToSignal(t, nullptr, ETempType::Celsius);
    const float lo = m.SignalToTemperature(static_cast<uint16_t>(c - 1), nullptr, ETempType::Celsius);
    const float hi = m.SignalToTemperature(static_cast<uint16_t>(c + 1), nullptr, ETempType::Celsius);
    EXPECT_LE(lo, t);
    EXPECT_GE(hi, t);
  }
}

TEST(FnkConv, TheInverseCutsThroughThirtyTwoBits) {
  // Wide limits, so that the radiances below are kept as they are.
  struct Case {
    const char* what;
    int32_t order;
    double c0, c1;
    float radiance;
    uint16_t counts;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The straight line inverts as (L - c0) / c1, rounds, becomes a 32-bit integer and keeps its low
  // 16 bits. So 70001 becomes 4465, 5000 - 20000 = -15000 becomes 50536, and 10 - 11.6 = -1.6
  // rounds to -2. A quotient of 1e10 does not fit 32 bits and converts to 0x80000000, whose low
  // half is 0. The background forms add 1000: (1010 - 10) / 2 + 1000 = 1500.
  const Case cases[] = {
      {"rounded half away from zero", 1, 0, 1, 70000.5f, static_cast<uint16_t>(70001 & 0xFFFF)},
      {"the low 16 bits of a count above 65535", 0, 0, 0, 70000.4f, 70000 & 0xFFFF},
      {"a negative count", 1, 20000, 1, 5000.0f, static_cast<uint16_t>(-15000)},
      {"-1.6 is -2", 1, 11.6, 1, 10.0f, 0xFFFE},
      {"beyond 2^31: integer indefinite", 1, 0, 1e-6, 1e4f, 0},
      {"a zero coefficient: infinite", 1, 0, 0, 1e4f, 0},
      {"NaN", 1, 0, 1, nan, 0},
      {"background form -1", -1, 10, 2, 1010.0f, 1500},
      {"background form -2", -2, 10, 2, 1010.0f, 1500},
      {"no radiance below -2", -3, 0, 1, 1000.0f, 0},
      {"none above 6 either", 7, 0, 1, 1000.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SCal cal = Order(c.order);
    cal.c[0] = c.c0;
    cal.c[1] = c.c1;
    // The large R and the wide temperature limits push the radiance limits beyond 70000, so that
    // no input is replaced before it is inverted.
    cal.R = 1e7;
    cal.minTemp = -250;
    cal.maxTemp = 5000;
    SParams clear;
    clear.opticsTau = 1;
    clear.estimate = 1;
    CFnkConv m;
    m.Init(Record(cal), Parameters(clear));
    uint8_t status = 0xEE;
    EXPECT_EQ(m.RadianceToSignal(c.radiance, &status), c.counts);
    // The status reports only the radiance limits. It stays 0 for a count that was cut, for NaN
    // and for orders without radiance, so a caller cannot detect those cases from it.
    EXPECT_EQ(status, 0);
  }
}

TEST(FnkConv, BulkEqualsScalarAtOneAndFourThreads) {
  for (int32_t order : {0, 1, 2, 3, 4, 5, 6, -1, -2}) {
    SCOPED_TRACE(order);
    CFnkConv m;
    m.Init(Record(Order(order)), Parameters(SParams{}));
    std::vector<float> radiance(16384), kelvin(16384);
    std::vector<uint8_t> status(16384), kelvinStatus(16384);
    // The scalar results are taken once, before the thread count changes, and both bulk runs are
    // compared with them.
    for (uint32_t c = 0; c < 16384; ++c) {
      radiance[c] = m.SignalToRadiance(static_cast<uint16_t>(c), &status[c]);
      kelvin[c] = m.SignalToTemperature(static_cast<uint16_t>(c), &kelvinStatus[c], ETempType::Kelvin);
    }
    std::vector<std::vector<float>> first;
    for (unsigned threads : {1u, 4u}) {
      tqa::set_parallel_concurrency(threads);
      std::vector<float> r(16384, -1), k(16384, -1);
      std::vector<uint8_t> s(16384, 0xEE), s2(16384, 0xEE);
      // The range includes its last count, so 0 to 16383 fills all 16384 elements.
      m.SignalToRadiance(0, 16383, r.data(), s.data());
      m.SignalToTemperature(0, 16383, k.data(), s2.data(), ETempType::Kelvin);
      for (uint32_t c = 0; c < 16384; ++c) {
        ASSERT_EQ(Bits(r[c]), Bits(radiance[c])) << c;
        ASSERT_EQ(s[c], status[c]) << c;
        ASSERT_EQ(Bits(k[c]), Bits(kelvin[c])) << c;
        ASSERT_EQ(s2[c], kelvinStatus[c]) << c;
      }
      std::vector<float> all;
      // The five units are joined into one array per thread count. The status pointer is null
      // here, which the range form allows.
      for (ETempType u : kUnits) {
        std::vector<float> t(16384);
        m.SignalToTemperature(0, 16383, t.data(), nullptr, u);
        all.insert(all.end(), t.begin(), t.end());
      }
      first.push_back(all);
    }
    // The thread count belongs to the process, so it is set back here and the following tests do
    // not run with four.
    tqa::set_parallel_concurrency(0);
    // Splitting the work must not change a single bit, so the two runs are compared as raw memory.
    EXPECT_TRUE(std::memcmp(first[0].data(), first[1].data(), first[0].size() * 4) == 0);
  }

  // Reversed ranges, empty arrays and orders without radiance write nothing.
  CFnkConv m;
  m.Init(Record(Order(2)), Parameters(SParams{}));
  std::vector<float> out(4, -1);
  std::vector<uint8_t> status(4, 0xEE);
  m.SignalToRadiance(10, 9, out.data(), status.data());
  // From 65535 down to 0 the length last - first + 1 would wrap to 2 in 16 bits and write two
  // elements; the order of the ends has to be tested first.
  m.SignalToTemperature(uint16_t{65535}, uint16_t{0}, out.data(), status.data(), ETempType::Kelvin);
  const uint16_t counts[4] = {1, 2, 3, 4};
  m.SignalToRadiance(counts, out.data(), status.data(), 0);
  m.SignalToTemperature(counts, out.data(), status.data(), 0, ETempType::Kelvin);
  EXPECT_EQ(out, std::vector<float>(4, -1));
  EXPECT_EQ(status, std::vector<uint8_t>(4, 0xEE));
  // The top of the range: 65535 with no wrap of the count.
  std::vector<float> top(2);
  // A 16-bit loop counter can never pass 65535, so a loop that runs while the count is at most the
  // last one would not end here.
  m.SignalToRadiance(65534, 65535, top.data(), nullptr);
  EXPECT_EQ(Bits(top[1]), Bits(m.SignalToRadiance(65535, nullptr)));
}

TEST(FnkConv, TheReverseFitFollowsThePolynomialAlone) {
  // Copies the seven coefficients, since the pointer leads into the object and a later Init may
  // change what it shows.
  const auto reverse = [](const CFnkConv& m) { return std::vector<double>(m.reverseCoefficients(), m.reverseCoefficients() + 7); };
  CFnkConv m;
  SCal cal = Order(3);
  m.Init(Record(cal), Parameters(SParams{}));
  const auto fitted = reverse(m);
  EXPECT_NE(fitted, std::vector<double>(7, 0.0));
  // Order 3 uses four coefficients, indexes 0 to 3, and the ones behind them stay 0.
  EXPECT_EQ(fitted[4], 0.0) << "n + 1 coefficients";
  // Other count ranges and object parameters: no refit.
  SCal other = cal;
  other.minCounts = 3000;
  other.maxCounts = 9000;
  SParams p;
  p.e = 0.5f;
  m.Init(Record(other), Parameters(p));
  // The fit from the first Init is kept although the count range is new, because the polynomial is
  // the same; the range itself is taken over, as the next two checks show.
  EXPECT_EQ(reverse(m), fitted);
  EXPECT_EQ(m.minCounts(), 3000);
  EXPECT_EQ(m.maxCounts(), 9000);
  // Another coefficient: a refit over the new range.
  other.c[3] = 2e-12;
  // This fit uses the range 3000 to 9000 set earlier, so the coefficients depend on what was
  // current when the polynomial last changed and not only on the polynomial.
  m.Init(Record(other), Parameters(p));
  EXPECT_NE(reverse(m), fitted);
  // An order above 6 converts nothing and fits nothing.
  const auto before = reverse(m);
  other.order = 7;
  m.Init(Record(other), Parameters(p));
  // The old reverse coefficients stay in place, but the inverse does not use them for this order
  // and returns 0.
  EXPECT_EQ(reverse(m), before);
  uint8_t s = 0;
  m.SignalToRadiance(100, &s);
  EXPECT_EQ(m.RadianceToSignal(100.0f, nullptr), 0);

  // The record's table stays with the record; copies and moves carry the math.
  CFennikFactoryCalReduceObject withTable = Record(cal);
  ASSERT_TRUE(withTable.CreateLUT(1000));
  // The record lives on the heap so that it can be destroyed right after Init. The conversions
  // below then work only if the object kept its own copy of what it needs.
  auto owner = std::make_unique<CFennikFactoryCalReduceObject>(withTable);
  CFnkConv n;
  n.Init(*owner, Parameters(SParams{}));
  owner.reset();
  // Init has not taken over or changed the table of the record it was copied from.
  EXPECT_EQ(withTable.lutSize, 1000);
  CFnkConv copy(n);
  CFnkConv moved(std::move(copy));
  CFnkConv assigned;
  // The chain goes through copy, move and copy assignment, so a field lost in any one of them
  // shows in the comparison with n, in both directions of the conversion.
  assigned = moved;
  for (uint16_t c : {0, 500, 9000}) {
    EXPECT_EQ(Bits(assigned.SignalToTemperature(c, nullptr, ETempType::Celsius)),
              Bits(n.SignalToTemperature(c, nullptr, ETempType::Celsius)));
    EXPECT_EQ(assigned.RadianceToSignal(n.SignalToRadiance(c, nullptr), nullptr),
              n.RadianceToSignal(n.SignalToRadiance(c, nullptr), nullptr));
  }
  EXPECT_EQ(n.minTemperature(), -20.0f);
  EXPECT_EQ(n.maxTemperature(), 120.0f);
  // This calibration has a lowest radiance of exactly 0.
  EXPECT_EQ(n.minRadiance(), 0.0f);
}
