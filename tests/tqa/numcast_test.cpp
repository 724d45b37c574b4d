// The conversion helpers against the x86-64 results the kit fixes for every input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tqa/numcast.h"

using namespace tqa::num;

namespace {
// Fixes the results of the numeric conversions at the edges of their ranges, where a plain C++
// cast would be undefined. The tests go from the truncating intermediates to float_to_int, which
// keeps their low bits, then to convert and the clamping saturate_to.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(NumCast, TruncationIntermediates) {
  struct Case {
    double v;
    int32_t i32;
    int64_t i64;
  };
  // Truncation comes before the range check: 2147483647.9 still fits, while 2147483648.0 gives
  // INT32_MIN, the result for values out of range and for NaN.
  const Case cases[] = {
      {2.9, 2, 2},
      {-2.9, -2, -2},
      {-0.0, 0, 0},
      {2147483647.9, 2147483647, 2147483647},
      {2147483648.0, INT32_MIN, 2147483648LL},
      {-2147483648.9, INT32_MIN, -2147483648LL},
      {-2147483649.0, INT32_MIN, -2147483649LL},
      {9223372036854775807.0, INT32_MIN, INT64_MIN},  // rounds to 2^63: out of range
      {-9223372036854775808.0, INT32_MIN, INT64_MIN},
      {1e19, INT32_MIN, INT64_MIN},
      {kInf, INT32_MIN, INT64_MIN},
      {-kInf, INT32_MIN, INT64_MIN},
      {kNaN, INT32_MIN, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trunc_i32(c.v), c.i32) << c.v;
    EXPECT_EQ(trunc_i64(c.v), c.i64) << c.v;
  }
  EXPECT_EQ(trunc_i32(std::nanf("")), INT32_MIN);
}

TEST(NumCast, LowBitsOfTheIntermediate) {
  // 40000 fits the 32-bit intermediate, and its low 16 bits read as signed are 40000 - 65536 =
  // -25536.
  EXPECT_EQ(float_to_int<int16_t>(40000.0f), -25536);
  // 3e9 does not fit in 32 bits; the intermediate is INT32_MIN, whose low 16 bits are 0.
  EXPECT_EQ(float_to_int<int16_t>(3e9f), 0);
  EXPECT_EQ(float_to_int<int16_t>(std::nanf("")), 0);
  EXPECT_EQ(float_to_int<uint8_t>(-1.5), 255);
  EXPECT_EQ(float_to_int<uint16_t>(-1.5), 65535);
  EXPECT_EQ(float_to_int<uint32_t>(-1.5), 4294967295u);
  EXPECT_EQ(float_to_int<uint32_t>(-1.0), 4294967295u);
  // uint32_t goes through 64 bits, so 5e9 keeps its low half: 5000000000 - 4294967296 = 705032704.
  EXPECT_EQ(float_to_int<uint32_t>(5e9), 705032704u);
  EXPECT_EQ(float_to_int<int32_t>(5e9), INT32_MIN);
  EXPECT_EQ(float_to_int<uint32_t>(1e19), 0u);
  EXPECT_EQ(float_to_int<int64_t>(1e19), INT64_MIN);
  // UInt64 compares with 2^63 first: above it the value is kept, not the indefinite.
  EXPECT_EQ(float_to_int<uint64_t>(-1.0), UINT64_MAX);
  EXPECT_EQ(float_to_int<uint64_t>(1e19), 10000000000000000000u);
  // The largest float below 2^64.
  EXPECT_EQ(float_to_int<uint64_t>(18446742974197923840.0f), 18446742974197923840u);
  EXPECT_EQ(float_to_int<uint64_t>(1e20), uint64_t{1} << 63);
  EXPECT_EQ(float_to_int<uint64_t>(kInf), uint64_t{1} << 63);
  EXPECT_EQ(float_to_int<uint64_t>(kNaN), uint64_t{1} << 63);
  EXPECT_EQ(float_to_int<uint64_t>(-1e19), uint64_t{1} << 63);
  EXPECT_EQ((convert<uint64_t, double>(9223372036854775808.0)), uint64_t{1} << 63);
}

TEST(NumCast, ConvertMatchesPlainCasts) {
  EXPECT_EQ((convert<uint8_t, int16_t>(300)), 44);
  EXPECT_EQ((convert<int8_t, uint16_t>(65535)), -1);
  EXPECT_EQ((convert<uint32_t, int8_t>(-1)), 4294967295u);
  // 2^24 + 1 has no exact float and rounds to the even neighbour.
  EXPECT_EQ((convert<float, int32_t>(16777217)), 16777216.0f);
  EXPECT_EQ((convert<float, uint32_t>(4294967295u)), 4294967296.0f);
  EXPECT_EQ((convert<double, int64_t>((int64_t{1} << 53) + 1)), 9007199254740992.0);
  EXPECT_TRUE(std::isinf(convert<float, double>(1e39)));
}

TEST(NumCast, Saturate) {
  EXPECT_EQ(saturate_to<int32_t>(kNaN), 0);
  EXPECT_EQ(saturate_to<int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(saturate_to<int32_t>(-kInf), INT32_MIN);
  EXPECT_EQ(saturate_to<uint64_t>(1e30), UINT64_MAX);
  // The literal rounds up to 2^63, one past the range, and is clamped.
  EXPECT_EQ(saturate_to<int64_t>(9223372036854775807.0), INT64_MAX);
  EXPECT_EQ(saturate_to<uint8_t>(-3.0), 0);
  EXPECT_EQ(saturate_to<int16_t>(-12.7), -12);
}
