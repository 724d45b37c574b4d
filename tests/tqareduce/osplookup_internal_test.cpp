// The table forms of the Ospren measurement class: the fill of its tables against the
// scalar chain and the worked cases, the index rule of every source type and the store
// rules of the three lookups (object signal, radiance, temperature in a scale) as tables,
// and the lookups against the direct kernels, a plain loop and in-place use over all 100
// type pairs.
//
// White-box in two respects: objects get chain settings directly (OspChain::Assign), and
// the store cases write table entries directly (OspTables), so that cases can name exact
// table values.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kernelpaths.h"
#include "ospcal.h"
#include "ospkernelcases.h"
#include "platforms/ospren/kernels/osplookup.h"

using namespace ospcases;
using tqa::ETempType;
using tqa::reduce::OspTables;
namespace osp = tqa::reduce::osp;

namespace {

constexpr unsigned kTable = COspMeasConv::kTableSize;

ETempType Scale(int code) { return static_cast<ETempType>(code); }

// One object in a vector (the objects are large): settings, Planck constants, filled.
std::vector<COspMeasConv> Filled(const Settings& s, float R, float B, float F) {
  std::vector<COspMeasConv> o(1);
  Set(o[0], s, R, B, F);
  o[0].updateLUT();
  return o;
}

std::vector<uint8_t> StatusTable(const COspMeasConv& c) {
  return {OspTables::Status(c), OspTables::Status(c) + kTable};
}

// ---- The fill.

TEST(OspTableFill, WorkedCases) {
  // K1 1, K2 0, nothing applied; R 150,000, B 1,400, F 1.
  std::vector<COspMeasConv> o = Filled(Plain(), 150000.0f, 1400.0f, 1.0f);
  const float* celsius = OspTables::Temperatures(o[0]);
  const float* signal = OspTables::ObjectSignals(o[0]);
  EXPECT_NEAR(celsius[1000], 5.8857, 5e-5);
  EXPECT_NEAR(celsius[16383], 330.8064, 5e-5);
  EXPECT_EQ(celsius[0], -273.15f);
  EXPECT_EQ(signal[0], -1.0f);
  EXPECT_EQ(signal[1000], 1000.0f);
  // Clipping off: 0 for every valid entry, 32 for entry 0.
  std::vector<uint8_t> want(kTable, 0);
  want[0] = 32;
  EXPECT_EQ(StatusTable(o[0]), want);

  // Entry 0 with clipping on: -1 below the lower limit takes clipMin (34) when that lies
  // above -1, and keeps -1 (33) between the two replacement values.
  struct SClip {
    double clipMin, clipMax;
    uint8_t status;
    float signal;
  };
  for (const SClip& c : std::vector<SClip>{{50.0, 16100.0, 34, 50.0f}, {-5.0, 16100.0, 33, -1.0f}, {50.0, -2.0, 36, -2.0f}}) {
    Settings s = Clipping();
    s.clipMin = c.clipMin;
    s.clipMax = c.clipMax;
    std::vector<COspMeasConv> clipped = Filled(s, 150000.0f, 1400.0f, 1.0f);
    EXPECT_EQ(OspTables::Status(clipped[0])[0], c.status) << c.clipMin;
    EXPECT_EQ(OspTables::ObjectSignals(clipped[0])[0], c.signal);
  }
}

TEST(OspTableFill, FloorAndCap) {
  // R = 0: every positive signal is at the floor: B / ln(1.0002) for F <= 1, B / ln(1.5003).
  struct SCase {
    float R, F;
    double kelvin;
  };
  for (const SCase& c : std::vector<SCase>{{0.0f, 1.0f, 1400.0 / std::log(1.0002)},
                                           {0.0f, 1.5f, 1400.0 / std::log(1.5 * 1.0002)},
                                           {1.0f, 1.0f, 1400.0 / std::log(1.0002)}}) {
    std::vector<COspMeasConv> o = Filled(Plain(), c.R, 1400.0f, c.F);
    EXPECT_EQ(OspTables::Temperatures(o[0])[16383], static_cast<float>(c.kelvin - 273.15)) << c.R << " " << c.F;
  }
  // A signal that is not positive gives -273.15; its radiance entry is still the quadratic's.
  Settings negative = Plain();
  negative.K1 = -1.0;
  std::vector<COspMeasConv> o = Filled(negative, 150000.0f, 1400.0f, 1.0f);
  for (unsigned k : {1u, 500u, 16383u}) EXPECT_EQ(OspTables::Temperatures(o[0])[k], -273.15f);
}

// The fill runs on baseline or AVX2 registers; each test of this class runs on both.
class OspTableFillPaths : public tqatest::KernelPathTest {};

// Over a calibrated object (drift, adjustment, clipping on and off): each entry is the
// scalar chain's signal and status, the temperature of the unrounded signal and the
// radiance of the rounded one; a fill without status gives the same tables, two fills the
// same bytes, and a change of settings shows only after the next fill.
TEST_P(OspTableFillPaths, EntriesFollowTheChain) {
  for (bool clip : {true, false}) {
    auto conv = ospfixture::TypicalConv(1, clip);
    COspMeasConv& c = *conv;
    c.updateLUT();
    const double(&coeff)[3] = OspTables::RadianceCoefficients(c);
    ASSERT_NE(coeff[1], 0.0);
    for (unsigned k = 0; k < kTable; ++k) {
      unsigned char st = 0xEE;
      const double s = c.imgToObjectSignal(static_cast<unsigned short>(k), &st);
      ASSERT_EQ(OspTables::ObjectSignals(c)[k], static_cast<float>(s)) << k;
      ASSERT_EQ(OspTables::Status(c)[k], st) << k;
      ASSERT_EQ(OspTables::Temperatures(c)[k], static_cast<float>(c.objSigToTemp(s) - 273.15)) << k;
      const double f = OspTables::ObjectSignals(c)[k];
      ASSERT_EQ(OspTables::Radiances(c)[k], static_cast<float>((coeff[2] * f) * f + (coeff[1] * f + coeff[0]))) << k;
    }
    std::vector<float> signals(kTable), celsius(kTable);
    osp::FillTables(c, signals.data(), celsius.data(), OspTables::Counts(c), nullptr, kTable);
    EXPECT_EQ(std::memcmp(signals.data(), OspTables::ObjectSignals(c), sizeof(float) * kTable), 0);
    EXPECT_EQ(std::memcmp(celsius.data(), OspTables::Temperatures(c), sizeof(float) * kTable), 0);
    // Counts above 16,383 count as 16,383; a zero count writes nothing.
    const std::vector<uint16_t> counts = {16384, 65535};
    std::vector<uint8_t> st(2, 0xEE);
    osp::FillTables(c, signals.data(), celsius.data(), counts.data(), st.data(), 2);
    EXPECT_EQ(signals[0], OspTables::ObjectSignals(c)[16383]);
    EXPECT_EQ(celsius[1], OspTables::Temperatures(c)[16383]);
    EXPECT_EQ(st[1], OspTables::Status(c)[16383]);
    osp::FillTables(c, nullptr, nullptr, nullptr, nullptr, 0);

    COspMeasConv again = c;
    again.updateLUT();
    const COspMeasConv& before0 = c;
    EXPECT_EQ(std::memcmp(OspTables::ObjectSignals(again), OspTables::ObjectSignals(before0), 4 * kTable), 0);
    EXPECT_EQ(std::memcmp(OspTables::Temperatures(again), OspTables::Temperatures(before0), 4 * kTable), 0);
    EXPECT_EQ(std::memcmp(OspTables::Radiances(again), OspTables::Radiances(before0), 4 * kTable), 0);
    EXPECT_EQ(StatusTable(again), StatusTable(c));
    const float before = OspTables::ObjectSignals(again)[8000];
    _object_par_t object = {};
    ASSERT_TRUE(again.getObjPar(object));
    object.emissivity = 0.5f;
    again.setObjPar(&object);
    EXPECT_EQ(OspTables::ObjectSignals(again)[8000], before);
    again.updateLUT();
    EXPECT_NE(OspTables::ObjectSignals(again)[8000], before);
  }
}

// ---- The three lookups, by number: 0 object signal, 1 radiance, 2 temperature.

enum ELookup { kSignal, kRadiance, kTemperature };
constexpr ELookup kLookups[] = {kSignal, kRadiance, kTemperature};

void RunLookup(const COspMeasConv& c, ELookup l, STypedData dst, STypedData src, uint8_t* status, unsigned count,
               int scale = 0) {
  switch (l) {
    case kSignal: c.imgToObjectSignalLUT(dst, src, status, count); break;
    case kRadiance: c.imgToRadLUT(dst, src, status, count); break;
    case kTemperature: c.imgToTempLUT(dst, src, status, count, Scale(scale)); break;
  }
}

template <class D, class S>
std::vector<D> Look(const COspMeasConv& c, ELookup l, std::vector<S> src, int scale = 0,
                    std::vector<uint8_t>* status = nullptr) {
  std::vector<D> dst(src.size());
  if (status) status->assign(src.size(), 0xEE);
  RunLookup(c, l, Typed(dst), Typed(src), status ? status->data() : nullptr, static_cast<unsigned>(src.size()), scale);
  return dst;
}

// ---- The index rule: with K1 1 and K2 0 the signal entry k holds k (entry 0: -1).

struct SIndexCase {
  EDataType type;
  std::vector<long double> values;
  std::vector<double> entry;
};

template <class S>
void ExpectIndices(const COspMeasConv& c, const std::vector<long double>& values, const std::vector<double>& entry) {
  std::vector<S> src;
  for (long double v : values) src.push_back(static_cast<S>(v));
  std::vector<uint16_t> asIndex;
  for (double e : entry) asIndex.push_back(static_cast<uint16_t>(e < 0 ? 0 : e));
  std::vector<uint8_t> status, want;
  EXPECT_EQ((Look<double>(c, kSignal, src, 0, &status)), entry);
  EXPECT_EQ(status, (Look<double>(c, kSignal, asIndex, 0, &want), want));
  for (ELookup l : {kRadiance, kTemperature}) {
    EXPECT_EQ((Look<double>(c, l, src, 1)), (Look<double>(c, l, asIndex, 1))) << l;
  }
}

TEST(OspLookups, IndexOfEverySourceType) {
  std::vector<COspMeasConv> o = Filled(Plain(), 150000.0f, 1400.0f, 1.0f);
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double two63 = 9223372036854775808.0L, two32 = 4294967296.0L;
  const long double fsub = std::numeric_limits<float>::denorm_min();
  const std::vector<SIndexCase> cases = {
      {EDataType::Int8, {-128, -1, 0, 1, 127}, {-1, -1, -1, 1, 127}},
      {EDataType::UInt8, {0, 1, 255}, {-1, 1, 255}},
      {EDataType::Int16, {-32768, 0, 16382, 16383, 32767}, {-1, -1, 16382, 16383, 16383}},
      {EDataType::UInt16, {0, 16383, 16384, 65535}, {-1, 16383, 16383, 16383}},
      {EDataType::Int32, {-2147483648.0L, -1, 65536, 65537, 2147483647}, {-1, -1, 16383, 16383, 16383}},
      {EDataType::UInt32, {0, 65537, 2147483648.0L, 4294967295.0L}, {-1, 16383, 16383, 16383}},
      {EDataType::Int64, {-two63, -1, two32 + 5, two63 - 1}, {-1, -1, 16383, 16383}},
      {EDataType::UInt64, {0, two63, 2 * two63 - 1}, {-1, 16383, 16383}},
      {EDataType::Flt32,
       {0.5L, 0.7L, -0.0L, 1, 1.99L, 2.7L, 16382.99L, 16383, 16383.5L, 1e30L, inf, -inf, nan, fsub},
       {-1, -1, -1, 1, 1, 2, 16382, 16383, 16383, 16383, 16383, -1, -1, -1}},
      {EDataType::Flt64,
       {0.5L, -0.0L, 1, 16382.9L, 16382.99L, 16383, 1e300L, -1e300L, inf, -inf, nan},
       {-1, -1, 1, 16382, 16382, 16383, 16383, -1, 16383, -1, -1}},
  };
  for (const SIndexCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    switch (c.type) {
      case EDataType::Int8: ExpectIndices<int8_t>(o[0], c.values, c.entry); break;
      case EDataType::UInt8: ExpectIndices<uint8_t>(o[0], c.values, c.entry); break;
      case EDataType::Int16: ExpectIndices<int16_t>(o[0], c.values, c.entry); break;
      case EDataType::UInt16: ExpectIndices<uint16_t>(o[0], c.values, c.entry); break;
      case EDataType::Int32: ExpectIndices<int32_t>(o[0], c.values, c.entry); break;
      case EDataType::UInt32: ExpectIndices<uint32_t>(o[0], c.values, c.entry); break;
      case EDataType::Int64: ExpectIndices<int64_t>(o[0], c.values, c.entry); break;
      case EDataType::UInt64: ExpectIndices<uint64_t>(o[0], c.values, c.entry); break;
      case EDataType::Flt32: ExpectIndices<float>(o[0], c.values, c.entry); break;
      default: ExpectIndices<double>(o[0], c.values, c.entry); break;
    }
  }
}

// ---- The stores, from table entries written directly.

struct SStoreCase {
  float entry;
  int scale;  // temperature lookup only
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f32;
  double f64;
};

// Entry 7 of the given table holds the case; the uint16 source 7 reads it.
template <class D>
void ExpectStore(const COspMeasConv& c, ELookup l, const SStoreCase& s, D want) {
  const D got = Look<D>(c, l, std::vector<uint16_t>{7}, s.scale)[0];
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
      << "lookup " << l << " entry " << s.entry << " scale " << s.scale << " code " << int(CodeOf<D>()) << ": "
      << +got << " against " << +want;
}

void ExpectStores(const std::vector<SStoreCase>& cases, ELookup l) {
  std::vector<COspMeasConv> o(1);
  float* table = l == kSignal ? OspTables::ObjectSignals(o[0])
                              : l == kRadiance ? OspTables::Radiances(o[0]) : OspTables::Temperatures(o[0]);
  for (const SStoreCase& s : cases) {
    table[7] = s.entry;
    ExpectStore<int8_t>(o[0], l, s, s.i8);
    ExpectStore<uint8_t>(o[0], l, s, s.u8);
    ExpectStore<int16_t>(o[0], l, s, s.i16);
    ExpectStore<uint16_t>(o[0], l, s, s.u16);
    ExpectStore<int32_t>(o[0], l, s, s.i32);
    ExpectStore<uint32_t>(o[0], l, s, s.u32);
    ExpectStore<int64_t>(o[0], l, s, s.i64);
    ExpectStore<uint64_t>(o[0], l, s, s.u64);
    ExpectStore<float>(o[0], l, s, s.f32);
    ExpectStore<double>(o[0], l, s, s.f64);
  }
}

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

TEST(OspLookups, StoresOfTheSignalAndRadianceTables) {
  const std::vector<SStoreCase> cases = {
      {200.7f, 0, -56, 200, 200, 200, 200, 200, 200, 200, 200.7f, double(200.7f)},
      {-1.9f, 0, -1, 255, -1, 65535, -1, 4294967295u, -1, 18446744073709551615u, -1.9f, double(-1.9f)},
      {300.7f, 0, 44, 44, 300, 300, 300, 300, 300, 300, 300.7f, double(300.7f)},
      {-0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.5f, -0.5},
      {70000.5f, 0, 112, 112, 4464, 4464, 70000, 70000, 70000, 70000, 70000.5f, 70000.5},
      {-2.5f, 0, -2, 254, -2, 65534, -2, 4294967294u, -2, 18446744073709551614u, -2.5f, -2.5},
      {3e9f, 0, 0, 0, 0, 0, kMin32, 3000000000u, 3000000000, 3000000000u, 3e9f, 3e9},
      {5e9f, 0, 0, 0, 0, 0, kMin32, 705032704u, 5000000000, 5000000000u, 5e9f, 5e9},
      {-3e9f, 0, 0, 0, 0, 0, kMin32, 1294967296u, -3000000000, 18446744070709551616u, -3e9f, -3e9},
      {1.5f * 9223372036854775808.0f, 0, 0, 0, 0, 0, kMin32, 0, kMin64, 13835058055282163712u,
       1.5f * 9223372036854775808.0f, 1.5 * 9223372036854775808.0},
      {2e19f, 0, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, 2e19f, double(2e19f)},
      {0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 0.10000000149011612},
      {kInff, 0, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, kInff, double(kInff)},
      {-kInff, 0, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, -kInff, -double(kInff)},
  };
  ExpectStores(cases, kSignal);
  ExpectStores(cases, kRadiance);
}

TEST(OspLookups, StoresOfTheTemperatureTableInEveryScale) {
  const double k20 = 293.15, r20 = 527.67;
  const std::vector<SStoreCase> cases = {
      {20.0f, 1, 68, 68, 68, 68, 68, 68, 68, 68, 68.0f, 68.0},
      {20.0f, 2, 37, 37, 293, 293, 293, 293, 293, 293, float(k20), double(float(k20))},
      {20.0f, 3, 15, 15, 527, 527, 527, 527, 527, 527, float(r20), double(float(r20))},
      {-20.7f, 0, -20, 236, -20, 65516, -20, 4294967276u, -20, 18446744073709551596u, -20.7f, double(-20.7f)},
      {300.6f, 0, 44, 44, 300, 300, 300, 300, 300, 300, 300.6f, double(300.6f)},
      {200.0f, 0, -56, 200, 200, 200, 200, 200, 200, 200, 200.0f, 200.0},
      // d = 145.99999847412107: truncated by the narrow types, rounded to 146 by the others.
      {-127.15f, 2, -111, 145, 145, 145, 146, 146, 146, 146, 146.0f, 146.0},
      {-273.15f, 2, 0, 0, 0, 0, 0, 0, 0, 0, float(6.1035156022626325e-06), double(float(6.1035156022626325e-06))},
      {-273.15f, 3, 0, 0, 0, 0, 0, 0, 0, 0, float(1.0986328084072738e-05), double(float(1.0986328084072738e-05))},
      {kNaNf, 0, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, kNaNf, double(kNaNf)},
  };
  ExpectStores(cases, kTemperature);
  EXPECT_EQ(double(-127.15f) + 273.15, 145.99999847412107);
  EXPECT_EQ(double(-273.15f) + 273.15, 6.1035156022626325e-06);
  EXPECT_EQ((double(-273.15f) + 273.15) * 1.8, 1.0986328084072738e-05);
  // A NaN entry reaches a float destination with its own bits.
  std::vector<COspMeasConv> o(1);
  OspTables::Temperatures(o[0])[3] = std::bit_cast<float>(0x7fc12345u);
  EXPECT_EQ(std::bit_cast<uint32_t>(Look<float>(o[0], kTemperature, std::vector<uint16_t>{3}, 0)[0]), 0x7fc12345u);
}

// ---- The lookups against the direct kernels, over every image value.

template <class D>
std::vector<D> Stored(const std::vector<float>& values) {
  std::vector<D> out;
  for (float f : values) out.push_back(osp::StoreElement<D>(f));
  return out;
}

template <class D>
void ExpectAgainstDirect(const COspMeasConv& c, const std::vector<uint16_t>& src, const std::vector<float>& signal,
                         const std::vector<float>& celsius, const std::vector<uint8_t>& status,
                         const std::vector<uint8_t>& tempStatus) {
  SCOPED_TRACE(int(CodeOf<D>()));
  std::vector<uint8_t> st;
  EXPECT_EQ((Look<D>(c, kSignal, src, 0, &st)), Stored<D>(signal));
  EXPECT_EQ(st, status);
  EXPECT_EQ((Look<D>(c, kTemperature, src, 0, &st)), Stored<D>(celsius));
  EXPECT_EQ(st, tempStatus);
}

TEST(OspLookups, EqualTheDirectKernelsRoundedToSingle) {
  for (bool clip : {true, false}) {
    auto conv = ospfixture::TypicalConv(1, clip);
    COspMeasConv& c = *conv;
    c.updateLUT();
    std::vector<uint16_t> src(kTable + 5);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i % kTable);
    const auto n = static_cast<unsigned>(src.size());
    std::vector<double> signal(n), celsius(n);
    std::vector<float> signal32(n), celsius32(n), radiance(n);
    std::vector<uint8_t> status(n), st(n), tempStatus(n);
    c.imgToObjectSignal(Typed(signal), Typed(src), status.data(), n);
    c.imgToObjectSignal(Typed(signal32), Typed(src), nullptr, n);
    c.imgToTemp(Typed(celsius), Typed(src), tempStatus.data(), n, ETempType::Celsius);
    // The temperatures add below the range and invalid where the signal is not positive.
    for (unsigned i = 0; i < n; ++i)
      EXPECT_EQ(tempStatus[i], status[i] | (signal32[i] > 0.0f ? 0 : 2 | 32)) << i;
    c.imgToTemp(Typed(celsius32), Typed(src), nullptr, n, ETempType::Celsius);
    // A float destination is exact: the direct kernel's float.
    EXPECT_EQ((Look<float>(c, kSignal, src)), signal32);
    EXPECT_EQ((Look<float>(c, kTemperature, src)), celsius32);
    ExpectAgainstDirect<int8_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<uint8_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<int16_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<uint16_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<int32_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<uint32_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<int64_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<uint64_t>(c, src, signal32, celsius32, status, tempStatus);
    ExpectAgainstDirect<double>(c, src, signal32, celsius32, status, tempStatus);
    // The other scales from the Celsius float, within its rounding of the direct value.
    for (int scale : {1, 2, 3}) {
      std::vector<double> direct(n);
      c.imgToTemp(Typed(direct), Typed(src), nullptr, n, Scale(scale));
      const std::vector<double> looked = Look<double>(c, kTemperature, src, scale, &st);
      EXPECT_EQ(st, tempStatus);
      for (unsigned i = 0; i < n; ++i) ASSERT_NEAR(looked[i], direct[i], 1e-4 * std::fabs(direct[i]) + 1e-4) << i;
    }
    // Radiance: the table's value, each status the chain's.
    const std::vector<float> rad = Look<float>(c, kRadiance, src, 0, &st);
    EXPECT_EQ(st, status);
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(rad[i], OspTables::Radiances(c)[src[i]]) << i;
  }
}

// ---- Properties over all 100 pairs of every lookup.

constexpr uint8_t kCanary = 0xA5;

// A temperature whose object signal is not positive reads 0 K flagged below the range and
// invalid, and the one status table of the fill serves signal and radiance unflagged: the
// scalar member, the range form, the bulk kernel and the lookup flag the same image values,
// also where the signal lies above 0 but below the smallest float's half (K1 1e-50), which
// the table holds as 0.
TEST(OspLookups, TemperaturesWithoutASignalAreFlaggedAlikeOnEveryPath) {
  Settings tiny = Plain();
  tiny.K1 = 1e-50;
  Settings crossing = Plain();
  crossing.K2 = 4000.5;  // counts up to 4000 give a signal below 0
  for (const bool small : {false, true}) {
    std::vector<COspMeasConv> o = Filled(small ? tiny : crossing, 150000.0f, 1400.0f, 1.0f);
    const COspMeasConv& c = o[0];
    std::vector<uint16_t> src(kTable);
    for (unsigned i = 0; i < kTable; ++i) src[i] = static_cast<uint16_t>(i);
    std::vector<float> range(kTable);
    std::vector<double> bulk(kTable);
    std::vector<uint8_t> rangeStatus(kTable), bulkStatus(kTable), looked, signalStatus;
    c.imgToTemp(0, kTable - 1, range.data(), rangeStatus.data(), ETempType::Kelvin);
    c.imgToTemp(Typed(bulk), Typed(src), bulkStatus.data(), kTable, ETempType::Kelvin);
    const std::vector<double> table = Look<double>(c, kTemperature, src, 2, &looked);
    Look<double>(c, kSignal, src, 0, &signalStatus);
    uint32_t flagged = 0;
    for (unsigned i = 0; i < kTable; ++i) {
      unsigned char one = 0xEE;
      const double kelvin = c.imgToTemp(static_cast<unsigned short>(i), &one, ETempType::Kelvin);
      const bool none = !(OspTables::ObjectSignals(c)[i] > 0.0f);
      ASSERT_EQ(one, signalStatus[i] | (none ? 2 | 32 : 0)) << i;
      ASSERT_EQ(rangeStatus[i], one) << i;
      ASSERT_EQ(bulkStatus[i], one) << i;
      ASSERT_EQ(looked[i], one) << i;
      ASSERT_EQ((signalStatus[i] & 2), 0) << i;
      flagged += none;
      if (none && !small) {
        EXPECT_EQ(kelvin, 0.0) << i;
      }
    }
    if (!small) {
      EXPECT_EQ(flagged, 4001u);
    } else {
      // The unrounded signal of count 20 is positive, and its Kelvin a number, but no
      // measurement: flagged on every path alike.
      uint32_t bits = 0;
      EXPECT_GT(tqa::reduce::OspChain::ObjectSignal(tqa::reduce::OspChain::Of(c), 20, bits), 0.0);
      EXPECT_EQ(flagged, kTable);
    }
  }
}

TEST(OspLookups, CountsAndInPlaceOverEveryPair) {
  auto conv = ospfixture::TypicalConv(1, true);
  COspMeasConv& c = *conv;
  c.updateLUT();
  const std::vector<std::vector<uint8_t>> sources = Sources();
  ForEveryPair([&](EDataType d, EDataType s) {
    const size_t sd = kSizes[static_cast<int>(d)], ss = kSizes[static_cast<int>(s)];
    for (ELookup l : kLookups) {
      const int scale = l == kTemperature ? 1 : 0;
      // Element by element, one call each.
      std::vector<uint8_t> single(kSourceCount * sd), singleStatus(kSourceCount);
      for (unsigned i = 0; i < kSourceCount; ++i) {
        std::vector<uint8_t> one(sources[static_cast<int>(s)].begin() + i * ss,
                                 sources[static_cast<int>(s)].begin() + (i + 1) * ss);
        RunLookup(c, l, {single.data() + i * sd, d}, {one.data(), s}, singleStatus.data() + i, 1, scale);
      }
      for (unsigned count : {1u, 3u, 4u, 5u, 7u, kSourceCount}) {
        std::vector<uint8_t> src = sources[static_cast<int>(s)];
        std::vector<uint8_t> dst((kSourceCount + 1) * sd, kCanary), status(kSourceCount + 1, kCanary);
        RunLookup(c, l, {dst.data(), d}, {src.data(), s}, status.data(), count, scale);
        std::vector<uint8_t> want = single, wantStatus = singleStatus;
        want.resize(count * sd);
        want.resize((kSourceCount + 1) * sd, kCanary);
        wantStatus.resize(count);
        wantStatus.resize(kSourceCount + 1, kCanary);
        ASSERT_EQ(dst, want) << "lookup " << l << " count " << count;
        ASSERT_EQ(status, wantStatus) << "lookup " << l << " count " << count;
        // Without status, the same values.
        std::vector<uint8_t> quiet((kSourceCount + 1) * sd, kCanary);
        RunLookup(c, l, {quiet.data(), d}, {src.data(), s}, nullptr, count, scale);
        ASSERT_EQ(quiet, want);
      }
      if (sd <= ss) {
        std::vector<uint8_t> inPlace = sources[static_cast<int>(s)], status(kSourceCount);
        RunLookup(c, l, {inPlace.data(), d}, {inPlace.data(), s}, status.data(), kSourceCount, scale);
        inPlace.resize(kSourceCount * sd);
        EXPECT_EQ(inPlace, single) << "lookup " << l;
        EXPECT_EQ(status, singleStatus);
      }
    }
  });
}

TEST(OspLookups, WhatWritesNothing) {
  std::vector<COspMeasConv> o = Filled(Clipping(), 150000.0f, 1400.0f, 1.0f);
  const std::vector<uint8_t> untouched(64, kCanary);
  std::vector<uint8_t> src(64, 3);
  for (ELookup l : kLookups) {
    for (int bad : {10, 14, 15, -1}) {
      for (auto [d, s] : {std::pair{bad, 3}, std::pair{3, bad}}) {
        std::vector<uint8_t> dst = untouched, status = untouched;
        RunLookup(o[0], l, {dst.data(), EDataType(d)}, {src.data(), EDataType(s)}, status.data(), 8, 1);
        EXPECT_EQ(dst, untouched);
        EXPECT_EQ(status, untouched);
      }
    }
    std::vector<uint8_t> dst = untouched, status = untouched;
    RunLookup(o[0], l, {dst.data(), EDataType::UInt8}, {nullptr, EDataType::UInt16}, status.data(), 0, 1);
    EXPECT_EQ(dst, untouched);
    EXPECT_EQ(status, untouched);
  }
  // A scale outside 0 to 3 writes nothing, status included.
  for (int scale : {4, 5, -1, 1000}) {
    std::vector<uint8_t> dst = untouched, status = untouched;
    RunLookup(o[0], kTemperature, {dst.data(), EDataType::UInt8}, {src.data(), EDataType::UInt16}, status.data(), 8,
              scale);
    EXPECT_EQ(dst, untouched) << scale;
    EXPECT_EQ(status, untouched) << scale;
  }
  // Before the first fill the tables hold zeros.
  std::vector<COspMeasConv> fresh(1);
  for (ELookup l : kLookups) {
    std::vector<uint8_t> status;
    EXPECT_EQ((Look<double>(fresh[0], l, std::vector<uint16_t>{0, 5, 16383}, 0, &status)),
              (std::vector<double>{0, 0, 0}));
    // A signal of 0 has no temperature.
    const uint8_t none = l == kTemperature ? 2 | 32 : 0;
    EXPECT_EQ(status, (std::vector<uint8_t>{none, none, none}));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, OspTableFillPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
