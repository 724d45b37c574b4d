// Temperature scales, single-value conversions and whole-array temperature conversion.
//
// The array conversion is checked against a table that Python's doubles and numpy's
// float32 compute independently (all 81 element-type pairs, 12 formulas and the
// same-scale conversion), whole arrays and one element at a time; the internal test runs
// each vector path against the element loop.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "element_checks.h"
#include "support.h"
#include "tqa/cmath.h"
#include "tqa/temptype.h"

using tqa::CMath;
using tqa::EDataType;
using tqa::ETempType;
using tqa::STypedData;
using namespace elementcheck;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cast is unchecked on purpose of use here: tests pass numbers outside the enumerators, such
// as 7, -1 or INT32_MIN, to reach the handling of unknown scales.
ETempType Scale(int32_t v) { return static_cast<ETempType>(v); }

// Reads a 64-bit pattern as the double it encodes; memcpy avoids the aliasing trouble of a pointer
// cast. It serves only the failure message for Flt64 sources.
double Dbl(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// One element converted; the destination starts out as the given filler.
uint64_t ConvertOne(EDataType dt, EDataType st, uint64_t srcBits, int32_t from, int32_t to,
                    uint64_t filler = 0xA5A5A5A5A5A5A5A5ull) {
  // Both locals are 8 bytes, so an element of any width Width reports up to 8 fits. A call that
  // writes nothing leaves the filler in dst, which is how the "no write" cases are recognised.
  uint64_t src = srcBits, dst = filler;
  CMath::ConvertTemperature(STypedData(&dst, dt), STypedData(&src, st), 1, Scale(from), Scale(to));
  // Keeps only the bytes of one destination element, since the bytes above it still hold filler.
  // Width 8 is chosen separately because shifting a 64-bit value by 64 is undefined. A one-byte
  // -17 comes back as 0xEF.
  return dst & (Width(dt) == 8 ? ~0ull : (1ull << (8 * Width(dt))) - 1);
}

// The two's complement pattern of v cut to width bytes, the form ConvertOne returns: I(-44, 4) is
// 0xFFFFFFD4, without the sign bits above.
uint64_t I(int64_t v, size_t width) { return width == 8 ? static_cast<uint64_t>(v) : static_cast<uint64_t>(v) & ((1ull << (8 * width)) - 1); }

}  // namespace

TEST(TempType, NamesParseAndPrint) {
  struct Case {
    const char* text;
    ETempType type;
  };
  // Letter case is ignored, but the whole text must match: a space at either end, a missing or
  // extra letter and trailing bytes all give Error, as do the empty string and a null pointer.
  const Case cases[] = {
      {"Celsius", ETempType::Celsius},   {"celsius", ETempType::Celsius},
      {"FAHRENHEIT", ETempType::Fahrenheit}, {"kElViN", ETempType::Kelvin},
      {"rankine", ETempType::Rankine},   {"Error", ETempType::Error},
      {" Kelvin", ETempType::Error},     {"Kelvin ", ETempType::Error},
      {"Kelvins", ETempType::Error},     {"Kelvi", ETempType::Error},
      {"K", ETempType::Error},           {"", ETempType::Error},
      {nullptr, ETempType::Error},       {"Celsius\xC3\xA9", ETempType::Error},
  };
  for (const auto& c : cases) EXPECT_EQ(tqa::ParseTempType(c.text), c.type) << (c.text ? c.text : "(null)");
  // Value 4 belongs in this round trip too: it prints as "Error", which parses back to Error.
  for (int32_t v : {0, 1, 2, 3, 4}) EXPECT_EQ(tqa::ParseTempType(tqa::TempTypeToString(Scale(v))), Scale(v));
  EXPECT_STREQ(tqa::TempTypeToString(ETempType::Fahrenheit), "Fahrenheit");
  for (int32_t v : {4, 5, -1, INT32_MIN, INT32_MAX}) EXPECT_STREQ(tqa::TempTypeToString(Scale(v)), "Error");
}

TEST(CMath, SingleValues) {
  struct Case {
    double (*fn)(double);
    double x;
    double expected;
  };
  // The degree and radian rows fit a factor of 57.2958, so pi gives slightly more than 180. Round
  // takes halves away from zero and shows the effect of adding 0.5 in double: 0.49999999999999994
  // + 0.5 is rounded to 1, and 4503599627370497 + 0.5 is a tie that goes to the even
  // 4503599627370498. Results of zero must be +0, even from -0.0, and NaN gives the lowest int64
  // value.
  const Case cases[] = {
      {CMath::CelsiusToFahrenheit, 100, 212},
      {CMath::CelsiusToFahrenheit, -40, -40},
      {CMath::CelsiusToKelvin, 25, 298.15},
      {CMath::KelvinToCelsius, 0, -273.15},
      {CMath::KelvinToFahrenheit, 300, 80.32999999999998},
      {CMath::FahrenheitToCelsius, 98.6, 37},
      {CMath::FahrenheitToKelvin, 212, 373.15},
      {CMath::RadiansToDegrees, 3.141592653589793, 180.00006436155007},
      {CMath::DegreesToRadians, 180, 3.1415915302692343},
      {CMath::Round, 2.5, 3},
      {CMath::Round, -2.5, -3},
      {CMath::Round, -0.5, -1},
      {CMath::Round, -0.3, 0},
      {CMath::Round, -0.0, 0},
      {CMath::Round, 0.49999999999999994, 1},
      {CMath::Round, -0.49999999999999994, -1},
      {CMath::Round, 4503599627370497.0, 4503599627370498.0},
      {CMath::Round, -4503599627370497.0, -4503599627370498.0},
      {CMath::Round, 9007199254740993.0, 9007199254740993.0},
      {CMath::Round, 1e18, 1e18},
      {CMath::Round, -1e18, -1e18},
      {CMath::Round, 1e300, 1e300},
      {CMath::Round, kInf, kInf},
      {CMath::Round, -kInf, -kInf},
      {CMath::Round, kNaN, -9223372036854775808.0},
  };
  for (const auto& c : cases) {
    // Bit patterns, so that -0 and +0 differ.
    EXPECT_EQ(F64(c.fn(c.x)), F64(c.expected)) << c.x << " -> " << c.fn(c.x);
  }
  CMath a, b;
  // Assignment from a named object and from a temporary must both return the target itself.
  EXPECT_EQ(&(a = b), &a);
  EXPECT_EQ(&(a = CMath()), &a);
}

// The edge cases of the array conversion, one element each (and count 0).
TEST(ConvertTemperature, EdgeCases) {
  using E = EDataType;
  constexpr int32_t C = 0, F = 1, K = 2, R = 3, Err = 4;
  // The lowest signed values, expected where a result is NaN or too large for a signed conversion:
  // 2000000000 Celsius is 3600000032 Fahrenheit, past Int32.
  const uint64_t kMinI32 = 0x80000000ull, kMinI64 = 0x8000000000000000ull;
  // in and out are raw bit patterns rather than numbers, with out cut to the destination's width;
  // an untouched Int32 therefore reads 0xA5A5A5A5.
  struct Case {
    E dst, src;
    uint64_t in;
    int32_t from, to;
    uint64_t out;
  };
  // For integer sources the result is first brought back to the source type, then converted to the
  // destination. Int8 100 Celsius is 212 Fahrenheit, which wraps to -44 in Int8, so Int32 gets -44
  // and UInt16 gets 65492. Flt32 sources depend on the destination: 1660.84998 + 273.15 rounds to
  // 1934 in float, expected for the 32- and 64-bit integers, while Int16 and UInt16 expect the
  // truncated 1933. Equal scales convert plainly even when the scale is unknown, as with 7 and 7.
  std::vector<Case> cases = {
      {E::Flt32, E::Int16, 7, Err, Err, F32(7.0f)},
      {E::Flt32, E::Int16, 7, 7, 7, F32(7.0f)},
      {E::Int16, E::Int8, 25, C, K, 42},
      {E::UInt8, E::Int8, 100, C, F, 212},
      {E::UInt16, E::Int8, 100, C, F, 65492},
      {E::Int32, E::Int8, 100, C, F, I(-44, 4)},
      {E::Flt64, E::Int8, 100, C, F, F64(-44.0)},
      {E::Int8, E::UInt8, 0, K, C, I(-17, 1)},
      {E::Int64, E::UInt8, 0, K, C, 239},
      {E::Flt32, E::Int16, 37, C, F, F32(98.0f)},
      {E::Int32, E::Int32, 2000000000, C, F, kMinI32},
      {E::Int64, E::Int32, 2000000000, C, F, I(-2147483648LL, 8)},
      {E::Flt64, E::Int32, 2000000000, C, F, F64(-2147483648.0)},
      {E::UInt32, E::Int32, 2000000000, C, F, 2147483648ull},
      {E::UInt16, E::Int32, 2000000000, C, F, 0},
      {E::Flt64, E::UInt32, 0, K, C, F64(4294967023.0)},
      {E::Int16, E::UInt32, 4000000000u, K, C, 9966},
      {E::Int64, E::Int64, 9000000000000000000ull, C, F, kMinI64},
      {E::Flt64, E::Int64, 9000000000000000000ull, C, F, F64(-9223372036854775808.0)},
      {E::Int32, E::Int64, 9000000000000000000ull, C, F, 0},
      {E::Flt64, E::Flt32, F32(25.1f), C, F, F64(77.18000030517578)},
      {E::Flt64, E::Flt64, F64(25.1), C, F, F64(77.18)},
      {E::Int32, E::Flt32, F32(16777216.0f), K, C, 16776943},
      {E::Int32, E::Flt32, F32(1660.8499755859375f), C, K, 1934},
      {E::UInt32, E::Flt32, F32(1660.8499755859375f), C, K, 1934},
      {E::Int64, E::Flt32, F32(1660.8499755859375f), C, K, 1934},
      {E::Int16, E::Flt32, F32(1660.8499755859375f), C, K, 1933},
      {E::UInt16, E::Flt32, F32(1660.8499755859375f), C, K, 1933},
      {E::Int32, E::Flt64, F64(98.6), F, C, 36},
      {E::Flt32, E::Flt32, F32(3e38f), K, R, F32(std::numeric_limits<float>::infinity())},
      {E::Int32, E::Flt32, F32(3e38f), K, R, kMinI32},
      // Same scale: plain element conversions.
      {E::Int8, E::UInt8, 200, C, C, I(-56, 1)},
      {E::UInt16, E::Int8, 0xFF, K, K, 65535},
      {E::Int32, E::UInt32, 3000000000u, K, K, I(-1294967296, 4)},
      {E::Int32, E::Int64, 1099511627781ull, K, K, 5},
      {E::Int64, E::UInt32, 4294967295u, K, K, 4294967295u},
      {E::Flt32, E::Int32, 16777217, K, K, F32(16777216.0f)},
      {E::Flt32, E::UInt32, 4294967295u, K, K, F32(4294967296.0f)},
      {E::Flt32, E::Int64, 9007199254740993ull, K, K, F32(9007199254740992.0f)},
      {E::Flt32, E::Flt32, 0x7F800001, K, K, 0x7F800001},  // signalling NaN copied as is
      {E::Flt64, E::Flt32, 0x7F800001, K, K, 0x7FF8000020000000ull},
      {E::Flt32, E::Flt32, 0x80000000, C, C, 0x80000000},
      // No write: unknown scale on one side only.
      {E::Int32, E::Int32, 5, C, Err, 0xA5A5A5A5},
      {E::Int32, E::Int32, 5, Err, K, 0xA5A5A5A5},
      {E::Int32, E::Int32, 5, 7, C, 0xA5A5A5A5},
      {E::Int32, E::Int32, 5, -1, C, 0xA5A5A5A5},
  };
  // Flt64 NaN through every formula and the same scale.
  const struct {
    E dst;
    uint64_t out;
  } nanResults[] = {{E::Int8, 0}, {E::UInt8, 0}, {E::Int16, 0}, {E::UInt16, 0}, {E::UInt32, 0},
                    {E::Int32, kMinI32}, {E::Int64, kMinI64}, {E::Flt64, 0x7FF8000000000000ull},
                    {E::Flt32, 0x7FC00000}};
  // Adds 9 x 16 = 144 cases. The result depends on the destination alone, so pairs of equal scales
  // share the expected value with the formulas.
  for (const auto& n : nanResults) {
    for (int32_t from = 0; from < 4; ++from) {
      for (int32_t to = 0; to < 4; ++to) cases.push_back({n.dst, E::Flt64, F64(kNaN), from, to, n.out});
    }
  }
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertOne(c.dst, c.src, c.in, c.from, c.to), c.out)
        << "dst " << int(c.dst) << " src " << int(c.src) << " in " << std::hex << c.in << " scales "
        << c.from << "->" << c.to;
  }
  // Every element the same: Int8 25, Celsius to Kelvin, gives 42 in every destination.
  for (E d : kTypes) {
    // 25 + 273.15 truncates to 298, or 0x12A, whose low byte is 42. The integer destinations share
    // that pattern; the two floating-point ones need their own encodings of 42.
    uint64_t expected = d == E::Flt32 ? F32(42.0f) : d == E::Flt64 ? F64(42.0) : 42;
    EXPECT_EQ(ConvertOne(d, E::Int8, 25, C, K), expected) << int(d);
  }
}

TEST(ConvertTemperature, WritesNothing) {
  // Element types the conversion does not handle, including numbers outside the enumeration. Each
  // is tried as destination with different scales and as source with equal scales, so both routes
  // must refuse it.
  const EDataType unhandled[] = {EDataType::UInt64, EDataType::RGB24, EDataType::RGBA64, EDataType::None,
                                 static_cast<EDataType>(-1), static_cast<EDataType>(99)};
  // The fills differ, so a stray copy from src would show in dst. 64 bytes hold the 8 elements of
  // each call even at 8 bytes apiece.
  std::vector<uint8_t> src(64, 0x11), dst(64, 0xEE);
  const auto untouched = dst;
  for (EDataType u : unhandled) {
    CMath::ConvertTemperature(STypedData(dst.data(), u), STypedData(src.data(), EDataType::Int16), 8,
                              ETempType::Celsius, ETempType::Kelvin);
    CMath::ConvertTemperature(STypedData(dst.data(), EDataType::Flt32), STypedData(src.data(), u), 8,
                              ETempType::Kelvin, ETempType::Kelvin);
  }
  for (EDataType d : kTypes) {
    for (EDataType s : kTypes) {
      // Scales 4 and 5 add Error and an unknown number to the four real ones; a count of 0 must
      // win over every combination.
      for (int32_t from = 0; from < 6; ++from) {
        for (int32_t to = 0; to < 6; ++to) {
          CMath::ConvertTemperature(STypedData(dst.data(), d), STypedData(src.data(), s), 0, Scale(from), Scale(to));
          // Null pointers are not touched with count 0.
          CMath::ConvertTemperature(STypedData(nullptr, d), STypedData(nullptr, s), 0, Scale(from), Scale(to));
        }
      }
    }
  }
  EXPECT_EQ(dst, untouched);

  // Same address and same scale: nothing written, even where the types differ.
  std::vector<int32_t> ints = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto before = ints;
  // A conversion would be visible here: the integer 1 would turn into the float pattern
  // 0x3F800000.
  CMath::ConvertTemperature(STypedData(ints.data(), EDataType::Flt32), STypedData(ints.data(), EDataType::Int32),
                            10, ETempType::Kelvin, ETempType::Kelvin);
  EXPECT_EQ(ints, before);
}

TEST(ConvertTemperature, InPlace) {
  std::vector<int32_t> k = {0, 273, 300, 373, -5, 1000, 2147483647, 12, 13, 14, 15};
  std::vector<int32_t> expected;
  // The expected values are computed before the call overwrites k. Truncation is toward zero, so
  // 273 gives 0 and -5 gives -278; 2147483647 gives 2147483373, which needs double precision.
  for (int32_t v : k) expected.push_back(static_cast<int32_t>(std::trunc(v - 273.15)));
  CMath::ConvertTemperature(STypedData(k.data(), EDataType::Int32), STypedData(k.data(), EDataType::Int32),
                            static_cast<uint32_t>(k.size()), ETempType::Kelvin, ETempType::Celsius);
  EXPECT_EQ(k, expected);

  // Int8 into Int16 in place: each write covers the next source byte before it is read.
  int8_t bytes[4] = {10, 20, 30, 40};
  CMath::ConvertTemperature(STypedData(bytes, EDataType::Int16), STypedData(bytes, EDataType::Int8), 2,
                            ETempType::Celsius, ETempType::Kelvin);
  // Element 0: 10 -> 283 -> low byte 27 -> Int16 27 = bytes {27, 0}; element 1 reads byte 1 (now 0): 273 -> 17.
  const int8_t expectedBytes[4] = {27, 0, 17, 0};
  EXPECT_EQ(std::memcmp(bytes, expectedBytes, 4), 0);
}

// All 81 pairs x 12 formulas and the same-scale conversion against Python and numpy.
TEST(ConvertTemperature, MatchesPythonTable) {
  const std::string table = tqatest::Peer("temperature_table.py");
  std::istringstream in(table);
  std::string line;
  // Source bit patterns indexed by element type number. A type's "V" line has to come before the
  // result lines that use it.
  std::vector<uint64_t> sources[10];
  size_t records = 0, mismatches = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    // Takes all remaining words of the line as hexadecimal, so the leading numbers must be read
    // from fields first.
    auto hex = [&]() {
      std::vector<uint64_t> v;
      std::string w;
      while (fields >> w) {
        uint64_t x = 0;
        std::from_chars(w.data(), w.data() + w.size(), x, 16);
        v.push_back(x);
      }
      return v;
    };
    if (kind == "V") {
      int s;
      fields >> s;
      sources[s] = hex();
      continue;
    }
    int s, d, f;
    fields >> s >> d >> f;
    const std::vector<uint64_t> expected = hex();
    const auto st = static_cast<EDataType>(s), dt = static_cast<EDataType>(d);
    const size_t sw = Width(st), dw = Width(dt);
    // Stops the test on a length mismatch, because the loops below index both vectors with the
    // same i.
    ASSERT_EQ(expected.size(), sources[s].size());
    // f packs the scales as from * 4 + to: 6 means 1 to 2, Fahrenheit to Kelvin. A negative f
    // stands for the same-scale conversion, run here as Kelvin to Kelvin.
    const int32_t from = f < 0 ? 2 : f / 4, to = f < 0 ? 2 : f % 4;
    // The whole array at once (the vector paths) and one element at a time (the element loop).
    std::vector<uint8_t> src(sources[s].size() * sw), dst(expected.size() * dw, 0xA5);
    for (size_t i = 0; i < sources[s].size(); ++i) Put(&src[i * sw], sw, sources[s][i]);
    CMath::ConvertTemperature(STypedData(dst.data(), dt), STypedData(src.data(), st),
                              static_cast<uint32_t>(expected.size()), Scale(from), Scale(to));
    for (size_t i = 0; i < expected.size(); ++i) {
      const uint64_t whole = Bits(&dst[i * dw], dw);
      const uint64_t one = ConvertOne(dt, st, sources[s][i], from, to);
      if (whole != expected[i] || one != expected[i]) {
        // Details are printed for the first 19 mismatches only, while the count goes on for the
        // final check.
        if (++mismatches < 20) {
          ADD_FAILURE() << "src type " << s << " dst type " << d << " formula " << f << " source bits " << std::hex
                        << sources[s][i] << " (" << (s == 9 ? Dbl(sources[s][i]) : 0.0) << "): expected "
                        << expected[i] << " array " << whole << " element " << one;
        }
      }
    }
    ++records;
  }
  // 81 type pairs times 12 formulas plus the same-scale run make 1053 records. Without this check
  // an empty or shortened table would pass, having compared little or nothing.
  EXPECT_EQ(records, 81u * 13u);
  EXPECT_EQ(mismatches, 0u);
}
