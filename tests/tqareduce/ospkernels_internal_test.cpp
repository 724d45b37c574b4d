// The object-signal kernels of the Ospren measurement class through its exported members:
// the element intake and store rules against the processor's own truncations
// (cvttsd2si, cvttss2si), the worked cases of each form as tables, every one of the 300
// instances against a numpy model of the chain and rules (tests/peers/ospren_objsig.py),
// and the properties that relate the forms to each other over all 100 type pairs.
//
// White-box in one respect: the objects get their chain settings directly
// (OspChain::Assign), so that cases can name exact gains, limits and constants, NaN ones
// too, which no calibration yields.

#include <gtest/gtest.h>
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernelpaths.h"
#include "ospcal.h"
#include "ospkernelcases.h"
#include "peer_checks.h"
#include "platforms/ospren/kernels/ospelements.h"
#include "platforms/ospren/math/ospchain.h"
#include "support.h"
#include "tqareduce/ospmeasconv.h"

using namespace ospcases;
namespace osp = tqa::reduce::osp;

namespace {

constexpr unsigned kCount = kSourceCount;

constexpr double k2p63 = 9223372036854775808.0;
constexpr double k2p64 = 18446744073709551616.0;

// ---- Settings and objects.

Settings AllNaN() {
  Settings s{};
  s.driftMode = 1;
  s.adjustMode = 2;
  s.clipOn = 1;
  s.driftGain = s.driftOffset = s.lowLimit = s.highLimit = s.clipMax = s.clipMin = s.K1 = s.K2 = kNaN;
  s.adjustGain = s.adjustOffset = std::numeric_limits<float>::quiet_NaN();
  return s;
}

std::vector<COspMeasConv> Objects(const std::vector<Settings>& settings) {
  std::vector<COspMeasConv> objects(settings.size());
  for (size_t i = 0; i < settings.size(); ++i) OspChain::Assign(objects[i], settings[i]);
  return objects;
}

// ---- Typed runs.

// The member form of one object from S into D.
template <class D, class S>
std::vector<D> One(const Settings& settings, std::vector<S> src, std::vector<uint8_t>* status = nullptr) {
  COspMeasConv object;
  OspChain::Assign(object, settings);
  std::vector<D> dst(src.size());
  if (status) status->assign(src.size(), 0xEE);
  object.imgToObjectSignal(Typed(dst), Typed(src), status ? status->data() : nullptr,
                           static_cast<unsigned>(src.size()));
  return dst;
}

// ---- Intake and store against the processor.

int32_t Cvtt32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
int64_t Cvtt64(double x) { return _mm_cvttsd_si64(_mm_set_sd(x)); }
int32_t Cvtt32(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
int64_t Cvtt64(float x) { return _mm_cvttss_si64(_mm_set_ss(x)); }

// The uint64 store on the processor: the 64-bit truncation below 2^63 (and for NaN), the
// truncation of x - 2^63 plus 2^63 up to 2^64, the bit pattern 2^63 beyond.
template <class F>
uint64_t CvttU64(F x) {
  const double d = x;
  if (!(d >= k2p63)) return static_cast<uint64_t>(Cvtt64(x));
  if (d - k2p63 < k2p63) return (uint64_t{1} << 63) + static_cast<uint64_t>(Cvtt64(d - k2p63));
  return uint64_t{1} << 63;
}

template <class F>
void ExpectStoresMatchProcessor(F x) {
  const int32_t t32 = Cvtt32(x);
  const int64_t t64 = Cvtt64(x);
  SCOPED_TRACE(::testing::Message() << "x = " << std::hexfloat << static_cast<double>(x));
  EXPECT_EQ(osp::StoreElement<int8_t>(x), static_cast<int8_t>(t32));
  EXPECT_EQ(osp::StoreElement<uint8_t>(x), static_cast<uint8_t>(t32));
  EXPECT_EQ(osp::StoreElement<int16_t>(x), static_cast<int16_t>(t32));
  EXPECT_EQ(osp::StoreElement<uint16_t>(x), static_cast<uint16_t>(t32));
  EXPECT_EQ(osp::StoreElement<int32_t>(x), t32);
  EXPECT_EQ(osp::StoreElement<uint32_t>(x), static_cast<uint32_t>(t64));
  EXPECT_EQ(osp::StoreElement<int64_t>(x), t64);
  EXPECT_EQ(osp::StoreElement<uint64_t>(x), CvttU64(x));
  const F same = osp::StoreElement<F>(x);
  EXPECT_EQ(std::memcmp(&same, &x, sizeof x), 0);
  // The intake truncates inside (0, 16383) as the processor does.
  const double d = x;
  if (d > 0 && d < 16383.0) {
    EXPECT_EQ(osp::imgToLUTIndex(x), static_cast<uint16_t>(t32));
  }
}

template <class F>
std::vector<F> BoundaryValues() {
  using L = std::numeric_limits<F>;
  std::vector<F> v = {0,
                      -F{0},
                      L::quiet_NaN(),
                      -L::quiet_NaN(),
                      L::signaling_NaN(),
                      L::infinity(),
                      -L::infinity(),
                      L::denorm_min(),
                      -L::denorm_min(),
                      L::min(),
                      L::max(),
                      L::lowest(),
                      F{0.5},
                      F{0.9999999f},
                      F{1},
                      F{1.99f},
                      F{16382.9f},
                      F{16383},
                      F{16383.5f},
                      F{-0.5},
                      F{-1.5},
                      F{300.7f},
                      F{70000.9f}};
  // NaN payloads of both signs, quiet and signalling.
  if constexpr (sizeof(F) == 4) {
    for (uint32_t b : {0x7fa12345u, 0xffc00001u, 0x7f800001u, 0xff812345u}) v.push_back(std::bit_cast<F>(b));
  } else {
    for (uint64_t b : {0x7ff4000000abcdefull, 0xfff8000000000001ull, 0x7ff0000000000001ull}) {
      v.push_back(std::bit_cast<F>(b));
    }
  }
  for (double p : {31.0, 32.0, 63.0, 64.0}) {
    const double e = std::ldexp(1.0, static_cast<int>(p));
    for (double x : {e, -e, std::nextafter(e, 0.0), std::nextafter(e, kInf), -std::nextafter(e, kInf),
                     -std::nextafter(e, 0.0), e + 1.0, -e - 1.0, e - 1.0, -e + 1.0, 1.5 * e}) {
      v.push_back(static_cast<F>(x));
    }
  }
  return v;
}

template <class F>
void SweepStores() {
  for (F x : BoundaryValues<F>()) ExpectStoresMatchProcessor(x);
  using Bits = std::conditional_t<sizeof(F) == 4, uint32_t, uint64_t>;
  std::mt19937_64 rng(79);
  std::uniform_real_distribution<double> exponent(0.0, 70.0);
  for (int i = 0; i < 20000; ++i) {
    ExpectStoresMatchProcessor(std::bit_cast<F>(static_cast<Bits>(rng())));  // any pattern, NaN payloads too
    const double magnitude = std::exp2(exponent(rng)) * (rng() & 1 ? 1 : -1);
    ExpectStoresMatchProcessor(static_cast<F>(magnitude));
  }
}

TEST(OspKernelElements, StoresAndTruncationsMatchTheProcessor) {
  SweepStores<double>();
  SweepStores<float>();
}

// ---- The intake, through the member form into double with a chain that passes x on:
// -1 marks an invalid element, anything else is its image value.

struct SIntakeCase {
  EDataType type;
  std::vector<long double> values;  // exact for every element of every type
  std::vector<double> want;
};

template <class S>
std::vector<double> IntakeOf(const std::vector<long double>& values) {
  std::vector<S> src;
  for (long double v : values) src.push_back(static_cast<S>(v));
  std::vector<uint8_t> status;
  std::vector<double> got = One<double>(Plain(), src, &status);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(status[i], got[i] == -1.0 ? 32 : 0) << i;
  return got;
}

TEST(OspKernelElements, IntakeComparesInTheSourceType) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double two40 = 1099511627776.0L, two63 = 9223372036854775808.0L;
  const long double fsub = std::numeric_limits<float>::denorm_min(), dsub = std::numeric_limits<double>::denorm_min();
  const std::vector<SIntakeCase> cases = {
      {EDataType::Int8, {-128, -1, 0, 1, 100, 127}, {-1, -1, -1, 1, 100, 127}},
      {EDataType::UInt8, {0, 1, 200, 255}, {-1, 1, 200, 255}},
      {EDataType::Int16, {-32768, -5, 0, 7, 16382, 16383, 20000, 32767}, {-1, -1, -1, 7, 16382, 16383, 16383, 16383}},
      {EDataType::UInt16, {0, 1, 16383, 16384, 65535}, {-1, 1, 16383, 16383, 16383}},
      {EDataType::Int32, {-2147483648.0L, -1, 0, 16382, 65536, 2147483647}, {-1, -1, -1, 16382, 16383, 16383}},
      {EDataType::UInt32,
       {0, 1, 16382, 16383, 65536, 2147483648.0L, 4294967295.0L},
       {-1, 1, 16382, 16383, 16383, 16383, 16383}},
      {EDataType::Int64,
       {-two63, -1, 0, 16382, 65536, 4294967296.0L, two40 + 5, two63 - 1},
       {-1, -1, -1, 16382, 16383, 16383, 16383, 16383}},
      {EDataType::UInt64, {0, 1, 65536, two63, 2 * two63 - 1}, {-1, 1, 16383, 16383, 16383}},
      {EDataType::Flt32,
       {0.5L, fsub, -0.0L, -1, -inf, nan, 1, 1.99L, 16382.9L, 16383, 16383.5L, 1e30L, inf},
       {-1, -1, -1, -1, -1, -1, 1, 1, 16382, 16383, 16383, 16383, 16383}},
      {EDataType::Flt64,
       {0.5L, dsub, -0.0L, -1, -inf, nan, 1, 1.99L, 16382.9L, 16383, 16383.5L, 1e30L, inf},
       {-1, -1, -1, -1, -1, -1, 1, 1, 16382, 16383, 16383, 16383, 16383}},
  };
  for (const SIntakeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    std::vector<double> got;
    switch (c.type) {
      case EDataType::Int8: got = IntakeOf<int8_t>(c.values); break;
      case EDataType::UInt8: got = IntakeOf<uint8_t>(c.values); break;
      case EDataType::Int16: got = IntakeOf<int16_t>(c.values); break;
      case EDataType::UInt16: got = IntakeOf<uint16_t>(c.values); break;
      case EDataType::Int32: got = IntakeOf<int32_t>(c.values); break;
      case EDataType::UInt32: got = IntakeOf<uint32_t>(c.values); break;
      case EDataType::Int64: got = IntakeOf<int64_t>(c.values); break;
      case EDataType::UInt64: got = IntakeOf<uint64_t>(c.values); break;
      case EDataType::Flt32: got = IntakeOf<float>(c.values); break;
      default: got = IntakeOf<double>(c.values); break;
    }
    EXPECT_EQ(got, c.want);
  }
}

// ---- The store, through the kernel: image value 1 and K1 = s give the object signal s.

struct SStoreCase {
  double s;
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
};

template <class D>
D StoreOf(double s) {
  Settings settings = Plain();
  settings.K1 = s;
  return One<D>(settings, std::vector<uint16_t>{1})[0];
}

TEST(OspKernelElements, StoreRuleOfEveryIntegerDestination) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr uint64_t kTop = uint64_t{1} << 63;
  const std::vector<SStoreCase> cases = {
      {200.7, -56, 200, 200, 200, 200, 200, 200, 200},
      {300.7, 44, 44, 300, 300, 300, 300, 300, 300},
      {-1.9, -1, 255, -1, 65535, -1, 4294967295u, -1, 18446744073709551615u},
      {-1.5, -1, 255, -1, 65535, -1, 4294967295u, -1, 18446744073709551615u},
      {-0.4, 0, 0, 0, 0, 0, 0, 0, 0},
      {-0.5, 0, 0, 0, 0, 0, 0, 0, 0},
      {70000.5, 112, 112, 4464, 4464, 70000, 70000, 70000, 70000},
      {70000.9, 112, 112, 4464, 4464, 70000, 70000, 70000, 70000},
      {3e9, 0, 0, 0, 0, kMin32, 3000000000u, 3000000000, 3000000000u},
      {5e9, 0, 0, 0, 0, kMin32, 705032704u, 5000000000, 5000000000u},
      {1e10, 0, 0, 0, 0, kMin32, 1410065408u, 10000000000, 10000000000u},
      {-3e9, 0, 0, 0, 0, kMin32, 1294967296u, -3000000000, 18446744070709551616u},
      {1e19, 0, 0, 0, 0, kMin32, 0, kMin64, 10000000000000000000u},
      {1.5 * k2p63, 0, 0, 0, 0, kMin32, 0, kMin64, 13835058055282163712u},
      {2e19, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
      {k2p64, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
      {-k2p63 * 2, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
      {kNaN, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
      {kInf, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
      {-kInf, 0, 0, 0, 0, kMin32, 0, kMin64, kTop},
  };
  for (const SStoreCase& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(StoreOf<int8_t>(c.s), c.i8);
    EXPECT_EQ(StoreOf<uint8_t>(c.s), c.u8);
    EXPECT_EQ(StoreOf<int16_t>(c.s), c.i16);
    EXPECT_EQ(StoreOf<uint16_t>(c.s), c.u16);
    EXPECT_EQ(StoreOf<int32_t>(c.s), c.i32);
    EXPECT_EQ(StoreOf<uint32_t>(c.s), c.u32);
    EXPECT_EQ(StoreOf<int64_t>(c.s), c.i64);
    EXPECT_EQ(StoreOf<uint64_t>(c.s), c.u64);
  }
}

TEST(OspKernelElements, StoreRuleOfTheFloatDestinations) {
  EXPECT_EQ(StoreOf<float>(0.1), 0.1f);
  EXPECT_EQ(StoreOf<double>(0.1), 0.1);
  EXPECT_EQ(StoreOf<float>(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(StoreOf<float>(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(StoreOf<float>(kNaN)));
  EXPECT_TRUE(std::isnan(StoreOf<double>(kNaN)));
  // Ties to even: 1 + 2^-24 lies halfway between 1 and the next float.
  EXPECT_EQ(StoreOf<float>(1.0 + std::ldexp(1.0, -24)), 1.0f);
  EXPECT_EQ(StoreOf<float>(1.0 + 3 * std::ldexp(1.0, -24)), 1.0f + std::ldexp(1.0f, -22));
}

// ---- The chain's worked cases.

TEST(OspKernelChain, DriftAndAdjust) {
  std::vector<uint8_t> status;
  EXPECT_EQ((One<int16_t>(DriftAdjust(), std::vector<uint16_t>{100, 0}, &status)), (std::vector<int16_t>{155, -102}));
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 32}));
  EXPECT_EQ((One<int8_t>(DriftAdjust(), std::vector<uint16_t>{100, 0})), (std::vector<int8_t>{-101, -102}));
  EXPECT_EQ((One<uint8_t>(DriftAdjust(), std::vector<uint16_t>{100, 0})), (std::vector<uint8_t>{155, 154}));
  EXPECT_EQ((One<float>(DriftAdjust(), std::vector<uint16_t>{100, 0})), (std::vector<float>{155.46875f, -102.5f}));

  // Only drift mode 1 and adjust mode 2 apply their steps (uint16 100 into double).
  struct SModes {
    uint32_t drift;
    int16_t adjust;
    double want;
  };
  for (const SModes& m : std::vector<SModes>{{1, 2, 155.46875},
                                             {0, 2, 67.8125},
                                             {257, 2, 67.8125},
                                             {1, 0, 266.875},
                                             {1, 1, 266.875},
                                             {1, 3, 266.875},
                                             {0, 0, 150.0}}) {
    Settings s = DriftAdjust();
    s.driftMode = m.drift;
    s.adjustMode = m.adjust;
    EXPECT_EQ((One<double>(s, std::vector<uint16_t>{100})[0]), m.want) << m.drift << " " << m.adjust;
  }
}

TEST(OspKernelChain, ClipTable) {
  const std::vector<uint16_t> src = {20, 80, 100, 101, 15999, 16000, 16383, 0};
  std::vector<uint8_t> status;
  EXPECT_EQ((One<int32_t>(Clipping(), src, &status)),
            (std::vector<int32_t>{50, 80, 100, 101, 15999, 16000, 16100, 50}));
  EXPECT_EQ(status, (std::vector<uint8_t>{2, 1, 1, 0, 0, 1, 4, 34}));
  Settings off = Clipping();
  off.clipOn = 0;
  EXPECT_EQ((One<int32_t>(off, src, &status)), (std::vector<int32_t>{20, 80, 100, 101, 15999, 16000, 16383, -1}));
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 32}));
  // The switch is a byte: any value but 0 is on.
  off.clipOn = 0x80;
  EXPECT_EQ((One<int32_t>(off, std::vector<uint16_t>{20})[0]), 50);
  // A NaN working value is never clipped.
  Settings nanGain = Clipping();
  nanGain.driftMode = 1;
  nanGain.driftGain = kNaN;
  EXPECT_EQ((One<int32_t>(nanGain, std::vector<uint16_t>{20}, &status)[0]), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(status[0], 0);
}

// ---- The preset and index-list forms' worked cases.

TEST(OspKernelForms, PresetTable) {
  std::vector<COspMeasConv> objects = Objects({Plain(), DriftAdjust(), Clipping(), Plain()});
  std::vector<uint16_t> src = {100, 100, 0, 0};
  std::vector<uint8_t> presets = {0, 1, 0, 1}, status(4);
  std::vector<int16_t> dst(4);
  COspMeasConv::imgToObjectSignal(objects.data(), Typed(dst), Typed(src), presets.data(), status.data(), 4);
  EXPECT_EQ(dst, (std::vector<int16_t>{100, 155, -1, -102}));
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 32, 32}));

  src = {0, 0, 20, 20, 16383, 16383};
  presets = {0, 2, 0, 2, 0, 2};
  status.assign(6, 0xEE);
  std::vector<int32_t> wide(6);
  COspMeasConv::imgToObjectSignal(objects.data(), Typed(wide), Typed(src), presets.data(), status.data(), 6);
  EXPECT_EQ(wide, (std::vector<int32_t>{-1, 50, 20, 50, 16383, 16100}));
  EXPECT_EQ(status, (std::vector<uint8_t>{32, 34, 0, 2, 0, 4}));
}

TEST(OspKernelForms, IndexListTable) {
  std::vector<COspMeasConv> objects = Objects({Plain(), DriftAdjust(), Clipping()});
  std::vector<uint8_t> map = {0, 0, 1, 0, 0, 2, 0, 0};
  struct SCase {
    std::vector<uint32_t> indices;
    std::vector<uint16_t> src;
    std::vector<int32_t> want;
    std::vector<uint8_t> status;
  };
  const std::vector<SCase> cases = {
      {{5, 2}, {20, 100}, {50, 155}, {2, 0}},         // objects[map[5]], objects[map[2]]
      {{2, 2}, {100, 0}, {155, -102}, {0, 32}},       // one index twice, each its own element
      {{7, 5, 0}, {0, 0, 0}, {-1, 50, -1}, {32, 34, 32}},  // the invalid value takes its own object's clip
  };
  for (const SCase& c : cases) {
    // Exact sizes: reading the source at a frame position would leave the buffer.
    std::vector<uint16_t> src = c.src;
    std::vector<uint32_t> indices = c.indices;
    std::vector<int32_t> dst(src.size());
    std::vector<uint8_t> status(src.size(), 0xEE);
    COspMeasConv::imgToObjectSignal(objects.data(), Typed(dst), Typed(src), indices.data(), map.data(),
                                    status.data(), static_cast<unsigned>(src.size()));
    EXPECT_EQ(dst, c.want);
    EXPECT_EQ(status, c.status);
  }
}

// ---- All 300 instances.

// Objects whose results cover the stores: small, above 2^31, above 2^63, negative, NaN.
std::vector<Settings> ModelSettings() {
  Settings big = Clipping();
  big.K1 = 3e5;
  big.K2 = -1e4;
  Settings nanK = Plain();
  nanK.K1 = kNaN;
  return {Plain(), DriftAdjust(), big, Huge(), Negative(), nanK};
}

// One form over a pair of type codes; the buffers are what it read and wrote.
struct SForms {
  std::vector<COspMeasConv> objects;
  std::vector<uint8_t> presets;   // per element
  std::vector<uint32_t> indices;  // per element, into map
  std::vector<uint8_t> map;

  enum EForm { kOne, kPreset, kListed };
  // Runs form f (object `one` for the member form) from src into dst.
  void Run(EForm f, size_t one, STypedData dst, STypedData src, uint8_t* status, unsigned count) const {
    switch (f) {
      case kOne: objects[one].imgToObjectSignal(dst, src, status, count); break;
      case kPreset: COspMeasConv::imgToObjectSignal(objects.data(), dst, src, presets.data(), status, count); break;
      case kListed:
        COspMeasConv::imgToObjectSignal(objects.data(), dst, src, indices.data(), map.data(), status, count);
        break;
    }
  }
};

SForms ModelForms() {
  SForms f;
  const std::vector<Settings> settings = ModelSettings();
  f.objects = Objects(settings);
  const auto n = static_cast<uint32_t>(settings.size());
  for (uint32_t i = 0; i < kCount; ++i) f.presets.push_back(static_cast<uint8_t>((i * 7 + i / 6) % n));
  for (uint32_t j = 0; j < 40; ++j) f.map.push_back(static_cast<uint8_t>((j * 5 + 3) % n));
  for (uint32_t i = 0; i < kCount; ++i) f.indices.push_back((i * 13 + 7) % 40);
  f.indices[3] = f.indices[4];  // one pixel listed twice
  return f;
}

// The member form runs on baseline or AVX2 registers; each test below runs on both.
class OspKernelPaths : public tqatest::KernelPathTest {};

TEST_P(OspKernelPaths, EveryInstanceMatchesTheModel) {
  const SForms forms = ModelForms();
  std::vector<std::string> objects, runs;
  for (const Settings& s : ModelSettings()) objects.push_back(ModelObject(s));
  // The member form with each object, then the preset and index-list forms.
  for (size_t k = 0; k < objects.size(); ++k) runs.push_back("{\"form\": \"one\", \"object\": " + std::to_string(k) + "}");
  runs.push_back("{\"form\": \"preset\", \"presets\": " + JsonList(forms.presets) + "}");
  runs.push_back("{\"form\": \"listed\", \"indices\": " + JsonList(forms.indices) + ", \"map\": " +
                 JsonList(forms.map) + "}");
  ExpectModel("ospren_objsig.py", objects, runs, [&](size_t r, STypedData dst, STypedData src, uint8_t* status) {
    const size_t n = objects.size();
    forms.Run(r < n ? SForms::kOne : r == n ? SForms::kPreset : SForms::kListed, r < n ? r : 0, dst, src, status,
              kCount);
  });
}

// ---- Properties over all 100 pairs.

struct SOut {
  std::vector<uint8_t> dst, status;
  bool operator==(const SOut&) const = default;
};

constexpr uint8_t kCanary = 0xA5;

SOut RunForm(const SForms& forms, SForms::EForm f, size_t one, EDataType d, EDataType s, bool withStatus,
             unsigned count = kCount) {
  std::vector<uint8_t> src = Sources()[static_cast<int>(s)];
  SOut out{std::vector<uint8_t>((kCount + 4) * kSizes[static_cast<int>(d)], kCanary),
           std::vector<uint8_t>(kCount + 4, kCanary)};
  forms.Run(f, one, {out.dst.data(), d}, {src.data(), s}, withStatus ? out.status.data() : nullptr, count);
  return out;
}

TEST_P(OspKernelPaths, FormsAgreeOverEveryPair) {
  SForms forms = ModelForms();
  const size_t n = forms.objects.size();
  // All presets p, and a map of p at every listed pixel.
  std::vector<SForms> sameFor(n, forms);
  for (size_t p = 0; p < n; ++p) {
    sameFor[p].presets.assign(kCount, static_cast<uint8_t>(p));
    sameFor[p].map.assign(forms.map.size(), static_cast<uint8_t>(p));
  }
  ForEveryPair([&](EDataType d, EDataType s) {
    for (size_t p = 0; p < n; ++p) {
      const SOut one = RunForm(forms, SForms::kOne, p, d, s, true);
      // Canaries after count untouched; every status byte written.
      for (size_t i = kCount * kSizes[static_cast<int>(d)]; i < one.dst.size(); ++i) ASSERT_EQ(one.dst[i], kCanary);
      for (size_t i = 0; i < one.status.size(); ++i) ASSERT_EQ(one.status[i] == kCanary, i >= kCount) << i;
      // Without a status buffer the values are the same.
      SOut quiet = RunForm(forms, SForms::kOne, p, d, s, false);
      EXPECT_EQ(quiet.dst, one.dst);
      EXPECT_EQ(quiet.status, std::vector<uint8_t>(kCount + 4, kCanary));

      // They give the member form of p.
      const SForms& same = sameFor[p];
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, true), one);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, true), one);
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, false).dst, one.dst);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, false).dst, one.dst);
    }
  });
}

TEST(OspKernelForms, UnselectedObjectsAreNotRead) {
  // Presets and the listed pixels' map name objects 0 and 3 only; 1 and 2 are NaN, and so
  // is the map outside the listed pixels (a preset no object serves).
  SForms forms = ModelForms();
  for (size_t i = 0; i < kCount; ++i) forms.presets[i] = i % 3 == 0 ? 3 : 0;
  std::vector<uint8_t> map(forms.map.size(), 200);
  for (size_t i = 0; i < kCount; ++i) map[forms.indices[i]] = i % 2 ? 3 : 0;
  forms.map = map;
  SForms poisoned = forms;
  OspChain::Assign(poisoned.objects[1], AllNaN());
  OspChain::Assign(poisoned.objects[2], AllNaN());
  ForEveryPair([&](EDataType d, EDataType s) {
    for (auto f : {SForms::kPreset, SForms::kListed}) {
      EXPECT_EQ(RunForm(poisoned, f, 0, d, s, true), RunForm(forms, f, 0, d, s, true));
    }
  });
}

// Long enough to pass several blocks of the loop: a destination block may only overwrite
// source elements already read.
TEST_P(OspKernelPaths, InPlaceEqualsSeparateBuffers) {
  constexpr unsigned kLong = kCount * 30;
  SForms forms = ModelForms();
  const std::vector<std::vector<uint8_t>> sources = Sources();
  std::vector<uint8_t> presets, map(kLong);
  std::vector<uint32_t> indices;
  for (unsigned i = 0; i < kLong; ++i) {
    presets.push_back(forms.presets[i % kCount]);
    indices.push_back(kLong - 1 - (i * 7) % kLong);
    map[i] = forms.map[i % forms.map.size()];
  }
  forms.presets = presets;
  forms.indices = indices;
  forms.map = map;
  ForEveryPair([&](EDataType d, EDataType s) {
    const size_t sd = kSizes[static_cast<int>(d)], ss = kSizes[static_cast<int>(s)];
    if (sd > ss) return;
    std::vector<uint8_t> src;
    for (int r = 0; r < 30; ++r) src.insert(src.end(), sources[static_cast<int>(s)].begin(), sources[static_cast<int>(s)].end());
    for (auto f : {SForms::kOne, SForms::kPreset, SForms::kListed}) {
      std::vector<uint8_t> copy = src, separate(kLong * sd), status(kLong), statusInPlace(kLong);
      forms.Run(f, 1, {separate.data(), d}, {copy.data(), s}, status.data(), kLong);
      forms.Run(f, 1, {copy.data(), d}, {copy.data(), s}, statusInPlace.data(), kLong);
      copy.resize(kLong * sd);
      EXPECT_EQ(copy, separate) << "form " << f;
      EXPECT_EQ(statusInPlace, status) << "form " << f;
    }
  });
}

TEST(OspKernelForms, OtherTypesAndZeroCountWriteNothing) {
  const SForms forms = ModelForms();
  const SOut untouched{std::vector<uint8_t>((kCount + 4) * 8, kCanary), std::vector<uint8_t>(kCount + 4, kCanary)};
  for (int bad : {10, 11, 12, 13, 14, 15, -1, 1000, std::numeric_limits<int32_t>::min()}) {
    for (int good : {0, 3, 9}) {
      for (auto f : {SForms::kOne, SForms::kPreset, SForms::kListed}) {
        for (auto [d, s] : {std::pair{bad, good}, std::pair{good, bad}, std::pair{bad, bad}}) {
          std::vector<uint8_t> src((kCount + 4) * 8, 1);
          SOut out = untouched;
          forms.Run(f, 0, {out.dst.data(), EDataType(d)}, {src.data(), EDataType(s)}, out.status.data(), kCount);
          EXPECT_EQ(out, untouched) << d << " " << s << " form " << f;
        }
      }
    }
  }
  // A zero count reads nothing: not the source, the presets, the list or the map.
  ForEveryPair([&](EDataType d, EDataType s) {
    std::vector<COspMeasConv> objects(1);
    SOut out = untouched;
    objects[0].imgToObjectSignal({out.dst.data(), d}, {nullptr, s}, out.status.data(), 0);
    COspMeasConv::imgToObjectSignal(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, out.status.data(), 0);
    COspMeasConv::imgToObjectSignal(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, nullptr, out.status.data(),
                                    0);
    EXPECT_EQ(out, untouched);
  });
}

// The kernels and the scalar member share the chain: over every image value of a
// calibrated object (drift and adjustment on, clipping on and off), long enough to pass
// several blocks of the loop and end in a partial one, they agree bit for bit.
TEST_P(OspKernelPaths, MemberFormEqualsTheScalarMember) {
  for (bool clip : {true, false}) {
    const auto conv = ospfixture::TypicalConv(1, clip);
    const COspMeasConv& c = *conv;
    std::vector<uint16_t> src(16384 + 77);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i % 16384);
    std::vector<double> dst(src.size());
    std::vector<uint8_t> status(src.size());
    c.imgToObjectSignal(Typed(dst), Typed(src), status.data(), static_cast<unsigned>(src.size()));
    for (size_t i = 0; i < src.size(); ++i) {
      unsigned char st = 0xEE;
      const double want = c.imgToObjectSignal(src[i], &st);
      ASSERT_EQ(std::bit_cast<uint64_t>(dst[i]), std::bit_cast<uint64_t>(want)) << i;
      ASSERT_EQ(status[i], st) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, OspKernelPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
