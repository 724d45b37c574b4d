// The bulk temperature kernels of the Ospren measurement class through its exported
// members: the worked cases of the temperature and scale steps as tables, the intake and
// the store of every type, every one of the 300 instances against a model of the chain
// written again in Python (tests/peers/ospren_temp.py), the forms against each other over
// all 100 type pairs, and the scalar and range members on the same step.
//
// White-box in one respect: the objects get their chain settings directly
// (OspChain::Assign), so that cases can name exact gains, limits and constants.

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernelpaths.h"
#include "ospcal.h"
#include "ospkernelcases.h"
#include "peer_checks.h"
#include "platforms/ospren/kernels/ospelements.h"
#include "support.h"

using namespace ospcases;
using tqa::ETempType;
namespace osp = tqa::reduce::osp;

namespace {

// Both powers are exact as doubles. The doubles just below them are 2^63 - 1024 and 2^64 - 2048,
// which is why the store table uses those steps for the last values that still fit.
constexpr double k2p63 = 9223372036854775808.0;
constexpr double k2p64 = 18446744073709551616.0;

// Constants of T = B / ln(R / s + F) for a signal s. The cases fill it by position, so the order
// R, B, F must stay.
struct SCal {
  float R, B, F;
};
constexpr SCal kExampleCal = {15000.0f, 1400.0f, 1.0f};

// Gives the signal s = 0.5 * value - 20: 8000 becomes 3980. An invalid element enters the chain as
// -1 and becomes -20.5.
Settings Example() {
  Settings s = Plain();
  s.K1 = 0.5;
  s.K2 = 20.0;
  return s;
}

// Takes a plain int so that cases can pass codes such as -1 and 5. By the expected values, 0
// subtracts 273.15 from the kelvin result, 1 gives 1.8 * T - 459.67 and 3 gives 1.8 * T, while 2,
// 4, 5 and -1 leave it in kelvin.
ETempType Scale(int code) { return static_cast<ETempType>(code); }

// The member form of one object from S into D.
template <class D, class S>
std::vector<D> One(const Settings& settings, SCal cal, std::vector<S> src, int scale,
                   std::vector<uint8_t>* status = nullptr) {
  std::vector<COspMeasConv> object(1);
  Set(object[0], settings, cal.R, cal.B, cal.F);
  std::vector<D> dst(src.size());
  // The filler differs from the status bytes the cases expect, so an element whose status the
  // kernel does not write shows up as a mismatch.
  if (status) status->assign(src.size(), 0xEE);
  object[0].imgToTemp(Typed(dst), Typed(src), status ? status->data() : nullptr, static_cast<unsigned>(src.size()),
                      Scale(scale));
  return dst;
}

// ---- The temperature and scale steps.

TEST(OspTemperatureChain, WorkedExampleInEveryScale) {
  struct SCase {
    uint16_t value;
    int scale;
    double want;
    uint8_t status;
  };
  // Image value 8000 traced: s = 3980, 15000 / 3980 + 1 = 4.7688, its logarithm is 1.5621, and
  // 1400 / 1.5621 gives about 896.23 K. Fahrenheit then is 1.8 * 896.227 - 459.67 = 1153.54.
  // Status 34 is 2 | 32.
  const std::vector<SCase> cases = {
      {8000, 2, 896.2271547890421, 0},    {8000, 0, 623.0771547890421, 0},
      {8000, 1, 1153.5388786202757, 0},   {8000, 3, 1613.2088786202758, 0},
      {8000, 4, 896.2271547890421, 0},    {8000, 5, 896.2271547890421, 0},
      // s = -20.5: 0 K, below the range (2) and invalid (32) besides the invalid count.
      {8000, -1, 896.2271547890421, 0},   {0, 2, 0.0, 34},
      {0, 0, -273.15, 34},                {0, 1, -459.67, 34},
      {0, 3, 0.0, 34},
  };
  for (const SCase& c : cases) {
    std::vector<uint8_t> status;
    const double got = One<double>(Example(), kExampleCal, std::vector<uint16_t>{c.value}, c.scale, &status)[0];
    // Compared without a tolerance: a change in the order of the floating-point operations that
    // moves the last bit fails here.
    EXPECT_EQ(got, c.want) << c.value << " scale " << c.scale;
    EXPECT_EQ(status[0], c.status);
  }
}

// The expected floor depends on F: it is 1.0002 for F = 0.5 and F = 1, but 1.0002 * F for F = 1.5,
// that is 1.5003. An argument under the floor is replaced by it, which keeps the logarithm above
// zero and the quotient finite.
TEST(OspTemperatureChain, FloorOfTheLogarithm) {
  // R = 0: the argument is F, at or below the floor, so T = B / ln(floor).
  struct SCase {
    float F;
    double want;
  };
  for (const SCase& c : std::vector<SCase>{{0.5f, 1400.0 / std::log(1.0002)},
                                           {1.0f, 7000699.976669771},
                                           {1.5f, 1400.0 / std::log(1.5 * 1.0002)}}) {
    EXPECT_EQ((One<double>(Example(), {0.0f, 1400.0f, c.F}, std::vector<uint16_t>{8000}, 2)[0]), c.want) << c.F;
  }
  // Ties the literal of the second row to the formula, so a math library whose logarithm rounds
  // differently is told apart from a change in the kernel.
  EXPECT_EQ(1400.0 / std::log(1.0002), 7000699.976669771);
  // A large signal below the floor is capped; above it the logarithm of R / s + F.
  EXPECT_EQ((One<double>(Plain(), {1.0f, 1400.0f, 1.0f}, std::vector<uint16_t>{16383}, 2)[0]),
            1400.0 / std::log(1.0002));
  // Here the argument is 15000 / 16383 + 1 = 1.9156, well above the floor, whereas R = 1 in the
  // case before gives 1.00006 and is raised to 1.0002.
  EXPECT_EQ((One<double>(Plain(), {15000.0f, 1400.0f, 1.0f}, std::vector<uint16_t>{16383}, 2)[0]),
            1400.0 / std::log(15000.0 / 16383.0 + 1.0));
  // Signals that are not positive give 0 K, NaN included, and no logarithm of them.
  Settings nanK = Plain();
  // A NaN gain makes the signal NaN for the valid value 100 and for the invalid 0 alike. NaN fails
  // a test for being positive, so both must end at 0 K.
  nanK.K1 = kNaN;
  Settings zero = Plain();
  // With an offset of 5 the values 5 and 3 give the signals 0 and -2, the boundary and one below
  // it. The scale step still applies to the resulting 0 K, hence -273.15 in Celsius.
  zero.K2 = 5.0;
  EXPECT_EQ((One<double>(nanK, kExampleCal, std::vector<uint16_t>{100, 0}, 2)), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ((One<double>(zero, kExampleCal, std::vector<uint16_t>{5, 3}, 0)), (std::vector<double>{-273.15, -273.15}));
  // A NaN constant passes the floor and gives NaN.
  EXPECT_TRUE(std::isnan(One<double>(Plain(), {kNaN, 1400.0f, 1.0f}, std::vector<uint16_t>{100}, 2)[0]));
}

TEST(OspTemperatureChain, ClipSwitchAndNaNBounds) {
  // Each case: settings, the image values, the signals they must give and the status bytes.
  Settings byte2 = Clipping();
  // A switch byte other than 1 must clip as well: the first row expects 20 to become 50 and 16383
  // to become 16100.
  byte2.clipOn = 2;
  Settings nanLimits = Clipping();
  // Comparisons with NaN are false, so no limit fires: 20 and 16383 pass unchanged with status 0,
  // and the invalid element keeps its signal of -1.
  nanLimits.lowLimit = nanLimits.highLimit = kNaN;
  Settings nanBounds = Clipping();
  // With NaN as the replacement values the signals also pass unchanged, but bit 1 is set in the
  // status; the invalid element then has 35 = 1 | 2 | 32.
  nanBounds.clipMax = nanBounds.clipMin = kNaN;
  Settings invalidKept = Clipping();
  invalidKept.lowLimit = -2.0;  // -1 lies inside: the test does not fire on it
  struct SCase {
    Settings settings;
    std::vector<uint16_t> values;
    std::vector<double> signals;
    std::vector<uint8_t> status;
  };
  const std::vector<SCase> cases = {
      {byte2, {20, 8000, 16383, 0}, {50, 8000, 16100, 50}, {2, 0, 4, 34}},
      // A signal of -1 has no temperature: below the range and invalid (2 | 32).
      {nanLimits, {20, 16383, 0}, {20, 16383, -1}, {0, 0, 34}},
      {nanBounds, {20, 16383, 0}, {20, 16383, -1}, {1, 1, 35}},
      {invalidKept, {20, 0}, {20, -1}, {0, 34}},
  };
  // The wanted temperatures come from the library's own Kelvin step applied to the listed signals.
  // This test therefore checks the clipping and the status bytes; the formula itself is pinned by
  // the literal values of the tests before it.
  const osp::SKelvinConstants k = osp::KelvinConstants(kExampleCal.R, kExampleCal.B, kExampleCal.F);
  for (const SCase& c : cases) {
    std::vector<uint8_t> status;
    const std::vector<double> got = One<double>(c.settings, kExampleCal, c.values, 2, &status);
    std::vector<double> want;
    for (double s : c.signals) want.push_back(osp::Kelvin(k, s));
    EXPECT_EQ(got, want);
    EXPECT_EQ(status, c.status);
  }
}

// ---- Intake: a source element gives the temperature of its image value (0: invalid).

struct SIntakeCase {
  EDataType type;
  std::vector<long double> values;  // exact for every element of the type
  std::vector<uint16_t> want;
};

// Checks the intake indirectly: the elements of type S and the uint16 image values they should
// stand for go through the same object, and temperatures and status bytes must agree. The uint16
// path is the reference, so a fault there would show in the other types too.
template <class S>
void ExpectIntake(const std::vector<long double>& values, const std::vector<uint16_t>& want) {
  std::vector<S> src;
  // A floating-point value outside the range of an integer type has no defined conversion, so a
  // new row must keep its values inside the range of its type.
  for (long double v : values) src.push_back(static_cast<S>(v));
  std::vector<uint8_t> status, wantStatus;
  Settings drift = DriftAdjust();
  const std::vector<double> got = One<double>(drift, kExampleCal, src, 0, &status);
  const std::vector<double> expected = One<double>(drift, kExampleCal, want, 0, &wantStatus);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(status, wantStatus);
}

// Limits must be tested before the element is narrowed. 65536 and 4294967296 have zero low 16 bits
// and would look invalid, and 65537 would look like 1, yet each must saturate to 16383. Negative
// values and NaN give 0. Floating-point values in range are truncated, so 0.999 becomes 0 and is
// invalid, while 2.9999 becomes 2.
TEST(OspTemperatureElements, IntakeComparesInTheSourceType) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  // The rows use 2^63 - 1 and 2^64 - 1, which need a long double with a 64-bit significand. In a
  // 53-bit one they round up to the power of two and no longer fit the integer types.
  const long double two63 = 9223372036854775808.0L;
  // The smallest positive values are greater than 0 but truncate to 0, so a test for "above zero"
  // in place of "at least 1" would treat them wrongly.
  const long double fsub = std::numeric_limits<float>::denorm_min(), dsub = std::numeric_limits<double>::denorm_min();
  // The float neighbours of 1 pin the lower edge: the one below must be invalid, the one above
  // must give 1.
  const long double below1f = std::nextafter(1.0f, 0.0f), above1f = std::nextafter(1.0f, 2.0f);
  const std::vector<SIntakeCase> cases = {
      {EDataType::Int8, {0, -1, -128, 1, 127}, {0, 0, 0, 1, 127}},
      {EDataType::UInt8, {0, 1, 255}, {0, 1, 255}},
      {EDataType::Int16, {0, -1, -32768, 16382, 16383, 16384, 32767}, {0, 0, 0, 16382, 16383, 16383, 16383}},
      {EDataType::UInt16, {0, 16384, 32768, 65535}, {0, 16383, 16383, 16383}},
      {EDataType::Int32, {65536, 65537, 2147483647, -65536, -2147483648.0L}, {16383, 16383, 16383, 0, 0}},
      {EDataType::UInt32, {65536, 2147483648.0L, 4294967295.0L}, {16383, 16383, 16383}},
      {EDataType::Int64, {4294967296.0L, two63 - 1, -1, -two63}, {16383, 16383, 0, 0}},
      {EDataType::UInt64, {0, 65537, two63, 2 * two63 - 1}, {0, 16383, 16383, 16383}},
      {EDataType::Flt32,
       {0, -0.0L, 0.5L, 0.999L, below1f, fsub, 1, above1f, 1.5L, 2.9999L, 7.99L, 100.7L, 16382.999L, 16383,
        16383.5L, 16384, 65536, 1e30L, 3.4e38L, inf, -0.5L, -1, -inf, nan, -nan},
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 7, 100, 16382, 16383, 16383, 16383, 16383, 16383, 16383, 16383, 0, 0, 0, 0, 0}},
      {EDataType::Flt64,
       {0.999999999L, dsub, 16382.999999999L, 2147483647.9L, 2147483648.0L, 4294967296.5L, 1e300L, nan, 1, 7.99L},
       {0, 0, 16382, 16383, 16383, 16383, 16383, 0, 1, 7}},
  };
  for (const SIntakeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    switch (c.type) {
      case EDataType::Int8: ExpectIntake<int8_t>(c.values, c.want); break;
      case EDataType::UInt8: ExpectIntake<uint8_t>(c.values, c.want); break;
      case EDataType::Int16: ExpectIntake<int16_t>(c.values, c.want); break;
      case EDataType::UInt16: ExpectIntake<uint16_t>(c.values, c.want); break;
      case EDataType::Int32: ExpectIntake<int32_t>(c.values, c.want); break;
      case EDataType::UInt32: ExpectIntake<uint32_t>(c.values, c.want); break;
      case EDataType::Int64: ExpectIntake<int64_t>(c.values, c.want); break;
      case EDataType::UInt64: ExpectIntake<uint64_t>(c.values, c.want); break;
      case EDataType::Flt32: ExpectIntake<float>(c.values, c.want); break;
      default: ExpectIntake<double>(c.values, c.want); break;
    }
  }
  // A signalling NaN pattern of each float type is invalid too, and the signal of -1 it
  // gives has no temperature (2).
  std::vector<uint8_t> status;
  // Built from its bits and kept out of the table, because the conversion from long double would
  // turn a signalling NaN into a quiet one.
  One<double>(Plain(), kExampleCal, std::vector<float>{std::bit_cast<float>(0x7fa00001u)}, 2, &status);
  EXPECT_EQ(status[0], 34);
  One<double>(Plain(), kExampleCal, std::vector<double>{std::bit_cast<double>(0x7ff0000000000001ull)}, 2, &status);
  EXPECT_EQ(status[0], 34);
}

// ---- Store: the temperature into every destination type.

struct SStoreCase {
  // Stored value, followed by the result for each destination type. The double has no column since
  // it must receive t itself, bit for bit.
  double t;
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f32;
};

// Compares bytes and not values, so that NaN can match NaN and a zero of the wrong sign is
// noticed. The unary plus in the message prints the 8-bit types as numbers.
template <class D>
void ExpectStore(double t, D want) {
  const D got = osp::StoreElement<D>(t);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << +got << " against " << +want;
}

TEST(OspTemperatureElements, StoreOfEveryDestination) {
  // Result of an int64 store when the value does not fit or is NaN. Its low 32 bits are zero,
  // which agrees with the 0 that uint32 receives for the same inputs.
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  // The same for int32. Its low 16 bits are zero, so 2147483648.0 and larger values give 0 in the
  // 8- and 16-bit types.
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  // The bit pattern of kMin64 read as unsigned. A uint64 store still holds values from 2^63 up to
  // 2^64 - 2048 exactly and falls back to this one at 2^64.
  constexpr uint64_t kTop = uint64_t{1} << 63;
  const float nanf = std::numeric_limits<float>::quiet_NaN(), inff = std::numeric_limits<float>::infinity();
  // Rows worth tracing: 2^63 - 1024 is 0x7FFFFFFFFFFFFC00, and uint32 keeps its low half,
  // 4294966272. 16777217 is 2^24 + 1, whose low byte is 1, and it rounds to 16777216 as a float
  // because 24 significant bits cannot hold it.
  const std::vector<SStoreCase> cases = {
      {-20.5, -20, 236, -20, 65516, -20, 4294967276u, -20, 18446744073709551596u, -20.5f},
      {-273.15, -17, 239, -273, 65263, -273, 4294967023u, -273, 18446744073709551343u, -273.149993896484375f},
      {-459.67, 53, 53, -459, 65077, -459, 4294966837u, -459, 18446744073709551157u, -459.67f},
      {300.7, 44, 44, 300, 300, 300, 300, 300, 300, 300.70001220703125f},
      {255.9, -1, 255, 255, 255, 255, 255, 255, 255, 255.9f},
      {256.0, 0, 0, 256, 256, 256, 256, 256, 256, 256.0f},
      {128.0, -128, 128, 128, 128, 128, 128, 128, 128, 128.0f},
      {-0.5, 0, 0, 0, 0, 0, 0, 0, 0, -0.5f},
      {0.9999, 0, 0, 0, 0, 0, 0, 0, 0, 0.9999f},
      {2147483648.0, 0, 0, 0, 0, kMin32, 2147483648u, 2147483648, 2147483648u, 2147483648.0f},
      {k2p63 - 1024, 0, 0, 0, 0, kMin32, 4294966272u, 9223372036854774784, 9223372036854774784u, 9.223372e18f},
      {k2p63, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, 9.223372e18f},
      {k2p64 - 2048, 0, 0, 0, 0, kMin32, 0, kMin64, 18446744073709549568u, 1.8446744e19f},
      {k2p64, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, 1.8446744e19f},
      {1e20, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, 1e20f},
      {16777217.0, 1, 1, 1, 1, 16777217, 16777217, 16777217, 16777217, 16777216.0f},
      {kNaN, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, nanf},
      {kInf, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, inff},
      {-kInf, 0, 0, 0, 0, kMin32, 0, kMin64, kTop, -inff},
  };
  for (const SStoreCase& c : cases) {
    ExpectStore<int8_t>(c.t, c.i8);
    ExpectStore<uint8_t>(c.t, c.u8);
    ExpectStore<int16_t>(c.t, c.i16);
    ExpectStore<uint16_t>(c.t, c.u16);
    ExpectStore<int32_t>(c.t, c.i32);
    ExpectStore<uint32_t>(c.t, c.u32);
    ExpectStore<int64_t>(c.t, c.i64);
    ExpectStore<uint64_t>(c.t, c.u64);
    ExpectStore<float>(c.t, c.f32);
    ExpectStore<double>(c.t, c.t);
  }
  // Through the kernel: 0 K in Celsius and Fahrenheit (an invalid element of the example).
  EXPECT_EQ((One<int8_t>(Example(), kExampleCal, std::vector<uint16_t>{0, 0}, 0)), (std::vector<int8_t>{-17, -17}));
  EXPECT_EQ((One<uint16_t>(Example(), kExampleCal, std::vector<uint16_t>{0}, 0)[0]), 65263);
  EXPECT_EQ((One<uint64_t>(Example(), kExampleCal, std::vector<uint16_t>{0}, 0)[0]), 18446744073709551343u);
  EXPECT_EQ((One<float>(Example(), kExampleCal, std::vector<uint16_t>{0}, 0)[0]), -273.149993896484375f);
  // In Fahrenheit the same element is -459.67, truncated to -459, and -459 + 512 = 53 is its low
  // byte.
  EXPECT_EQ((One<uint8_t>(Example(), kExampleCal, std::vector<uint16_t>{0}, 1)[0]), 53);
  EXPECT_EQ((One<int16_t>(Example(), kExampleCal, std::vector<uint16_t>{0}, 1)[0]), -459);
}

// The float store rounds in the calling thread's mode, which the kernel leaves as it is.
TEST(OspTemperatureElements, FloatStoreHonoursTheRoundingMode) {
  struct SMode {
    int mode;
    float want;
  };
  // This float lies slightly above -273.15. Rounding upward or toward zero therefore gives the
  // same result as rounding to nearest, and downward alone moves to the next float away from zero.
  const float nearest = -273.149993896484375f;
  for (const SMode& m : std::vector<SMode>{{FE_TONEAREST, nearest},
                                           {FE_UPWARD, nearest},
                                           {FE_DOWNWARD, std::nextafter(nearest, -1000.0f)},
                                           {FE_TOWARDZERO, nearest}}) {
    ASSERT_EQ(std::fesetround(m.mode), 0);
    const float got = One<float>(Example(), kExampleCal, std::vector<uint16_t>{0}, 0)[0];
    // Read before the mode is restored, since this is the evidence that the kernel did not change
    // it.
    const int after = std::fegetround();
    // Restored ahead of the checks, so that neither the comparison and its message nor the tests
    // that follow run in a changed rounding mode.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(got, m.want) << m.mode;
    EXPECT_EQ(after, m.mode);
  }
}

// ---- All 300 instances against the model.

// Objects whose temperatures cover the stores: ordinary ones, above 2^63 and 2^64,
// negative beyond 32 bits, NaN, and 0 K for every valid value.
struct SModel {
  // Parallel lists: settings[k] and cal[k] together describe object k.
  std::vector<Settings> settings;
  std::vector<SCal> cal;
};
// With R = 1 and B = 1e16, a signal of 1000 gives about 1e19, between 2^63 and 2^64, and signals
// above 5000 meet the floor and give about 5e19. With B = -3e9 and F = 0.5 the floor yields about
// -1.5e13, far below the int32 range. The last object has a NaN constant.
SModel Model() {
  Settings big = Plain();
  big.K1 = 1.0;
  Settings clip = Clipping();
  clip.K1 = 0.75;
  clip.K2 = -3.0;
  return {{Example(), DriftAdjust(), big, clip, Negative(), Plain()},
          {kExampleCal, {150000.0f, 1400.0f, 1.5f}, {1.0f, 1e16f, 1.0f}, {2.0f, -3e9f, 0.5f}, {15000.0f, 1400.0f, 1.0f},
           {std::numeric_limits<float>::quiet_NaN(), 1400.0f, 1.0f}}};
}

// One set of objects with the lookup tables of the three call forms, so a test can run the same
// objects through each. The preset form picks objects[presets[i]] for pixel i, the index form
// objects[map[indices[i]]].
struct SForms {
  std::vector<COspMeasConv> objects;
  std::vector<uint8_t> presets;   // per element
  std::vector<uint32_t> indices;  // per element, into map
  std::vector<uint8_t> map;

  enum EForm { kOne, kPreset, kListed };
  // The argument one names the object of the member form and is ignored by the other two, which
  // pick an object per pixel.
  void Run(EForm f, size_t one, STypedData dst, STypedData src, uint8_t* status, unsigned count, int scale) const {
    switch (f) {
      case kOne: objects[one].imgToTemp(dst, src, status, count, Scale(scale)); break;
      case kPreset:
        COspMeasConv::imgToTemp(objects.data(), dst, src, presets.data(), status, count, Scale(scale));
        break;
      case kListed:
        COspMeasConv::imgToTemp(objects.data(), dst, src, indices.data(), map.data(), status, count, Scale(scale));
        break;
    }
  }
};

SForms ModelForms() {
  SForms f;
  const SModel m = Model();
  f.objects = std::vector<COspMeasConv>(m.settings.size());
  for (size_t k = 0; k < m.settings.size(); ++k) Set(f.objects[k], m.settings[k], m.cal[k].R, m.cal[k].B, m.cal[k].F);
  const auto n = static_cast<uint32_t>(m.settings.size());
  // With six objects this counts 0 to 5 and starts one later in each following group of six:
  // element 0 uses object 0, element 6 object 1. Source elements at a fixed spacing thus do not
  // keep meeting the same object.
  for (uint32_t i = 0; i < kSourceCount; ++i) f.presets.push_back(static_cast<uint8_t>((i * 7 + i / 6) % n));
  // 5 and 6 share no factor, so the map runs through all six objects: 3, 2, 1, 0, 5, 4 and again.
  for (uint32_t j = 0; j < 40; ++j) f.map.push_back(static_cast<uint8_t>((j * 5 + 3) % n));
  // 13 and 40 share no factor, so forty successive pixels get forty different map entries out of
  // order: 7, 20, 33, 6, 19.
  for (uint32_t i = 0; i < kSourceCount; ++i) f.indices.push_back((i * 13 + 7) % 40);
  f.indices[3] = f.indices[4];  // one pixel listed twice
  return f;
}

// The member form of object k runs in scale kScales[k]; the preset form in Fahrenheit, the
// index form in Celsius.
constexpr int kScales[6] = {0, 1, 3, 2, 4, -1};

// The member form runs on baseline or AVX2 registers; each test of this class runs on both.
class OspTemperaturePaths : public tqatest::KernelPathTest {};

// Eight runs: one member run per object, then the preset form and the index form. With 100 type
// pairs in three forms these reach the 300 instances.
TEST_P(OspTemperaturePaths, EveryInstanceMatchesTheModel) {
  const SForms forms = ModelForms();
  const SModel model = Model();
  std::vector<std::string> objects, runs;
  for (size_t k = 0; k < model.settings.size(); ++k) {
    objects.push_back(ModelObject(model.settings[k], {model.cal[k].R, model.cal[k].B, model.cal[k].F}));
  }
  // Run k has to describe object k, because the callback below uses the run number both as the
  // object number and as the index into kScales.
  for (size_t k = 0; k < objects.size(); ++k) {
    runs.push_back("{\"form\": \"one\", \"object\": " + std::to_string(k) +
                   ", \"scale\": " + std::to_string(kScales[k]) + "}");
  }
  runs.push_back("{\"form\": \"preset\", \"scale\": 1, \"presets\": " + JsonList(forms.presets) + "}");
  runs.push_back("{\"form\": \"listed\", \"scale\": 0, \"indices\": " + JsonList(forms.indices) +
                 ", \"map\": " + JsonList(forms.map) + "}");
  // The callback repeats in C++ what each JSON run told the model: r from 0 to 5 is a member run,
  // 6 the preset form in scale 1 and 7 the index form in scale 0. Order and scales must be changed
  // in both places together.
  ExpectModel("ospren_temp.py", objects, runs, [&](size_t r, STypedData dst, STypedData src, uint8_t* status) {
    const size_t n = objects.size();
    if (r < n) forms.Run(SForms::kOne, r, dst, src, status, kSourceCount, kScales[r]);
    if (r == n) forms.Run(SForms::kPreset, 0, dst, src, status, kSourceCount, 1);
    if (r > n) forms.Run(SForms::kListed, 0, dst, src, status, kSourceCount, 0);
  });
}

// ---- The forms against each other.

struct SOut {
  // Raw bytes of the destination, so the comparison is bit for bit and equal NaN patterns count as
  // equal.
  std::vector<uint8_t> dst, status;
  bool operator==(const SOut&) const = default;
};
// Fill for memory that must stay untouched. The canary check on the status bytes also relies on no
// real status having this value.
constexpr uint8_t kCanary = 0xA5;

// Runs one form over fresh buffers that are four elements longer than the source, so a write past
// the end lands in canary bytes and can be detected.
SOut RunForm(const SForms& forms, SForms::EForm f, size_t one, EDataType d, EDataType s, bool withStatus, int scale,
             unsigned count = kSourceCount) {
  std::vector<uint8_t> src = Sources()[static_cast<int>(s)];
  SOut out{std::vector<uint8_t>((kSourceCount + 4) * kSizes[static_cast<int>(d)], kCanary),
           std::vector<uint8_t>(kSourceCount + 4, kCanary)};
  forms.Run(f, one, {out.dst.data(), d}, {src.data(), s}, withStatus ? out.status.data() : nullptr, count, scale);
  return out;
}

TEST_P(OspTemperaturePaths, FormsAgreeOverEveryPair) {
  SForms forms = ModelForms();
  const size_t n = forms.objects.size();
  // For each object p a copy whose presets and map entries all name p, with the indices left as
  // they are. The preset and index forms must then give exactly what the member form of p gives.
  std::vector<SForms> sameFor(n, forms);
  for (size_t p = 0; p < n; ++p) {
    sameFor[p].presets.assign(kSourceCount, static_cast<uint8_t>(p));
    sameFor[p].map.assign(forms.map.size(), static_cast<uint8_t>(p));
  }
  ForEveryPair([&](EDataType d, EDataType s) {
    for (size_t p = 0; p < n; ++p) {
      const int scale = kScales[p];
      const SOut one = RunForm(forms, SForms::kOne, p, d, s, true, scale);
      // The destination bytes after the last element must still be canaries.
      for (size_t i = kSourceCount * kSizes[static_cast<int>(d)]; i < one.dst.size(); ++i) {
        ASSERT_EQ(one.dst[i], kCanary);
      }
      // Checks both directions at once: each element has received a status, and nothing behind
      // them has been written.
      for (size_t i = 0; i < one.status.size(); ++i) ASSERT_EQ(one.status[i] == kCanary, i >= kSourceCount) << i;
      // Without a status pointer the temperatures must not change, and the buffer that was not
      // passed stays all canary.
      const SOut quiet = RunForm(forms, SForms::kOne, p, d, s, false, scale);
      EXPECT_EQ(quiet.dst, one.dst);
      EXPECT_EQ(quiet.status, std::vector<uint8_t>(kSourceCount + 4, kCanary));
      const SForms& same = sameFor[p];
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, true, scale), one);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, true, scale), one);
      // Compares dst alone: the status buffer of this run holds canaries, while the one in the
      // member run was filled.
      EXPECT_EQ(RunForm(same, SForms::kPreset, 0, d, s, false, scale).dst, one.dst);
      EXPECT_EQ(RunForm(same, SForms::kListed, 0, d, s, false, scale).dst, one.dst);
    }
  });
}

TEST(OspTemperatureKernels, PresetsSelectTheirOwnObject) {
  // Presets 2, 0, 3, 1 over four objects that differ in every field, and preset 200 of an
  // array of 201; each pixel equals the member form of its object on its own element.
  SForms forms = ModelForms();
  // Preset 200 does not fit a signed byte, where it would read as -56, so this array is large
  // enough to prove that presets are taken as unsigned.
  std::vector<COspMeasConv> objects(201);
  for (size_t k = 0; k < 4; ++k) objects[k] = forms.objects[k + 1];
  objects[200] = forms.objects[0];
  std::vector<uint16_t> src = {100, 0, 16383, 7000, 20};
  const std::vector<uint8_t> presets = {2, 0, 3, 1, 200};
  std::vector<double> dst(5);
  std::vector<uint8_t> status(5);
  COspMeasConv::imgToTemp(objects.data(), Typed(dst), Typed(src), presets.data(), status.data(), 5, Scale(1));
  // Index form: indices 5, 0, 13, 5 over a map of 16.
  std::vector<uint8_t> map(16, 255);
  // Entries left at 255 lie beyond the 201 objects. The indices in use reach just 5, 0 and 13,
  // which lead to objects 3, 200 and 1.
  map[5] = 3;
  map[0] = 200;
  map[13] = 1;
  const std::vector<uint32_t> indices = {5, 0, 13, 5};
  std::vector<double> listed(4);
  std::vector<uint8_t> listedStatus(4);
  COspMeasConv::imgToTemp(objects.data(), Typed(listed), Typed(src), indices.data(), map.data(), listedStatus.data(),
                          4, Scale(1));
  for (size_t i = 0; i < 5; ++i) {
    // The reference runs a single element. For both forms it is src[i]: the index selects the
    // calibration of a pixel, not its source element.
    std::vector<double> one(1);
    std::vector<uint16_t> element = {src[i]};
    uint8_t st = 0xEE;
    objects[presets[i]].imgToTemp(Typed(one), Typed(element), &st, 1, Scale(1));
    EXPECT_EQ(std::bit_cast<uint64_t>(dst[i]), std::bit_cast<uint64_t>(one[0])) << i;
    EXPECT_EQ(status[i], st) << i;
    if (i < 4) {
      objects[map[indices[i]]].imgToTemp(Typed(one), Typed(element), &st, 1, Scale(1));
      EXPECT_EQ(std::bit_cast<uint64_t>(listed[i]), std::bit_cast<uint64_t>(one[0])) << i;
      EXPECT_EQ(listedStatus[i], st) << i;
    }
  }
}

// Type codes outside the ten supported ones are tried as destination and as source, next to a
// supported type, in each form. The buffers allow eight bytes per element, the widest supported
// size, and must come back unchanged.
TEST(OspTemperatureKernels, OtherTypesAndZeroCountWriteNothing) {
  const SForms forms = ModelForms();
  const SOut untouched{std::vector<uint8_t>((kSourceCount + 4) * 8, kCanary),
                       std::vector<uint8_t>(kSourceCount + 4, kCanary)};
  for (int bad : {10, 13, 14, 15, -1, std::numeric_limits<int32_t>::min()}) {
    for (int good : {0, 3, 9}) {
      for (auto f : {SForms::kOne, SForms::kPreset, SForms::kListed}) {
        for (auto [d, s] : {std::pair{bad, good}, std::pair{good, bad}}) {
          std::vector<uint8_t> src((kSourceCount + 4) * 8, 1);
          SOut out = untouched;
          forms.Run(f, 0, {out.dst.data(), EDataType(d)}, {src.data(), EDataType(s)}, out.status.data(),
                    kSourceCount, 0);
          EXPECT_EQ(out, untouched) << d << " " << s << " form " << f;
        }
      }
    }
  }
  // With a count of zero the objects, source, presets, indices and map may be null, so the count
  // has to be tested before any of them is read.
  ForEveryPair([&](EDataType d, EDataType s) {
    SOut out = untouched;
    forms.objects[0].imgToTemp({out.dst.data(), d}, {nullptr, s}, out.status.data(), 0, Scale(0));
    COspMeasConv::imgToTemp(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, out.status.data(), 0, Scale(0));
    COspMeasConv::imgToTemp(nullptr, {out.dst.data(), d}, {nullptr, s}, nullptr, nullptr, out.status.data(), 0,
                            Scale(0));
    EXPECT_EQ(out, untouched);
  });
}

// ---- The scalar and range members share the step: over every image value of a
// calibrated object, long enough to pass several blocks of the loop, they agree bit for bit.
TEST_P(OspTemperaturePaths, MemberFormEqualsTheScalarAndRangeMembers) {
  for (bool clip : {true, false}) {
    const auto conv = ospfixture::TypicalConv(1, clip);
    const COspMeasConv& c = *conv;
    // 16461 elements: each image value once, then 0 to 76 again. The length is not a multiple of
    // four, so a loop over four doubles at a time also has a remainder to handle.
    std::vector<uint16_t> src(16384 + 77);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i % 16384);
    for (int scale : {0, 1, 2, 3, 4}) {
      std::vector<double> dst(src.size());
      std::vector<float> narrow(src.size()), range(16384);
      std::vector<uint8_t> status(src.size()), rangeStatus(16384);
      // The double results with status are compared with the scalar member below, the float
      // results with the range member, which writes floats.
      c.imgToTemp(Typed(dst), Typed(src), status.data(), static_cast<unsigned>(src.size()), Scale(scale));
      c.imgToTemp(Typed(narrow), Typed(src), nullptr, static_cast<unsigned>(src.size()), Scale(scale));
      c.imgToTemp(0, 16383, range.data(), rangeStatus.data(), Scale(scale));
      for (size_t i = 0; i < src.size(); ++i) {
        unsigned char st = 0xEE;
        const double want = c.imgToTemp(src[i], &st, Scale(scale));
        ASSERT_EQ(std::bit_cast<uint64_t>(dst[i]), std::bit_cast<uint64_t>(want)) << i;
        ASSERT_EQ(status[i], st) << i;
        // The range starts at image value 0, so the value itself is the index of its entry.
        ASSERT_EQ(std::bit_cast<uint32_t>(narrow[i]), std::bit_cast<uint32_t>(range[src[i]])) << i;
        ASSERT_EQ(rangeStatus[src[i]], st) << i;
        // The two-step path through the object signal takes no scale and gives kelvin, so it can
        // be compared in scale 2 alone.
        if (scale == 2) {
          ASSERT_EQ(std::bit_cast<uint64_t>(c.objSigToTemp(c.imgToObjectSignal(src[i], nullptr))),
                    std::bit_cast<uint64_t>(want));
        }
      }
    }
  }
}

// Tests declared with TEST_P run only for the parameters listed here, so a further register path
// needs its own entry.
INSTANTIATE_TEST_SUITE_P(Paths, OspTemperaturePaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0}, tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
