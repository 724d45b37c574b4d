// Lookup-table conversion and statistics: every (input, output) pair of the four forms
// against a reference written here from the rules alone, inside guard bytes and through
// tables of exactly the size the bounds reach; the worked index and conversion cases;
// counts that run nothing; preset tables padded against preset bytes from outside; and
// GetStatsLUT against ApplyLUT followed by GetStats. The index and store rules also
// against Python (tests/peers/lut_cases.py), from numpy's narrowing and exact arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bytes.h"
#include "kernelpaths.h"
#include "support.h"
#include "tqareduce/lut.h"
#include "tqareduce/stats.h"

using tqa::EDataType;
using tqa::STypedData;
using tqa::reduce::ApplyLUT;
using tqa::reduce::CStats;
using tqa::reduce::GetStatsLUT;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kTwo63 = 9223372036854775808.0;

using Types = std::tuple<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, uint64_t, float, double>;

// Calls f.template operator()<T>(code) for each of the ten element types.
template <class F, size_t... I>
void ForEachTypeImpl(F&& f, std::index_sequence<I...>) {
  (f.template operator()<std::tuple_element_t<I, Types>>(static_cast<EDataType>(I)), ...);
}
template <class F>
void ForEachType(F&& f) {
  ForEachTypeImpl(f, std::make_index_sequence<10>{});
}

// ---- The reference, one element at a time from the rules.

// The index: integers exactly clamped, floating inputs narrowed to float, then clamped and
// rounded as floor(x + 0.5) in double precision.
template <class In>
uint32_t RefIndex(In v, uint16_t lo, uint16_t hi) {
  if constexpr (std::is_integral_v<In>) {
    const long double x = static_cast<long double>(v);
    if (lo > x) return lo;
    if (x > hi) return hi;
    return static_cast<uint32_t>(x);
  } else {
    const float f = static_cast<float>(v);
    if (std::isnan(f)) return 0;
    const double d = f;
    if (lo > d) return lo;
    if (d > hi) return hi;
    return static_cast<uint32_t>(std::floor(d + 0.5));
  }
}

// Truncation into a signed intermediate of `bits`, its most negative value when the
// value does not fit or is NaN.
int64_t RefTrunc(double x, int bits) {
  const double limit = std::ldexp(1.0, bits - 1);
  if (!(x >= -limit && x < limit)) return bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << 31);
  return static_cast<int64_t>(std::trunc(x));
}

// The output element's bytes for table value x.
template <class Out>
std::vector<uint8_t> RefStore(float x) {
  Out o{};
  if constexpr (std::is_same_v<Out, float>) {
    o = x;
  } else if constexpr (std::is_same_v<Out, double>) {
    o = static_cast<double>(x);
  } else if constexpr (std::is_same_v<Out, uint64_t>) {
    if (!std::isnan(x) && x >= kTwo63) {
      const double d = static_cast<double>(x) - kTwo63;
      const auto t = static_cast<uint64_t>(RefTrunc(d, 64));
      o = d < kTwo63 ? t + (uint64_t{1} << 63) : t;
    } else {
      o = static_cast<uint64_t>(RefTrunc(x, 64));
    }
  } else {
    const int bits = (std::is_same_v<Out, uint32_t> || std::is_same_v<Out, int64_t>) ? 64 : 32;
    o = static_cast<Out>(RefTrunc(x, bits));
  }
  std::vector<uint8_t> bytes(sizeof(Out));
  std::memcpy(bytes.data(), &o, sizeof(Out));
  return bytes;
}

// ---- Inputs and tables that reach every rule.

template <class T>
std::vector<T> Inputs() {
  std::vector<double> v = {0, 1, 2, 3, 5, 6, 7, 19, 20, 21, 39, 40, 41, 100, 127, 128, 255, 256, 65535, 65536};
  std::vector<T> out;
  using L = std::numeric_limits<T>;
  for (double d : v) {
    if (d <= static_cast<double>(L::max())) out.push_back(static_cast<T>(d));
  }
  out.push_back(L::max());
  out.push_back(L::lowest());
  if constexpr (std::is_signed_v<T>) {
    out.push_back(static_cast<T>(-1));
    out.push_back(static_cast<T>(-5));
  }
  if constexpr (std::is_floating_point_v<T>) {
    for (T x : {T(2.5), T(12.5), T(12.49), T(0.49999997), T(1.4999999), T(19.5), T(20.5), T(-0.0), T(-0.4), T(6.5),
                T(7.5)}) {
      out.push_back(x);
    }
    out.push_back(L::infinity());
    out.push_back(-L::infinity());
    out.push_back(L::quiet_NaN());
    out.push_back(-L::quiet_NaN());
    out.push_back(L::denorm_min());
    if constexpr (std::is_same_v<T, double>) {
      out.push_back(2.49999999);  // narrows to 2.5
      out.push_back(12.4999999);
      out.push_back(1e300);
    }
  }
  return out;
}

// Values whose conversions differ by output type: NaN, wrap-arounds, limits, signed zero.
const float kSpecialValues[] = {
    300.7f, -129.0f, -1.0f, -1.5f, 256.0f, 65536.0f, 70000.5f, 5e9f, 3e9f, 1e19f, -0.5f, kNaN, kInf, -kInf,
    -0.0f,  4294967296.0f, 13835058055282163712.0f /* 1.5 x 2^63 */, 18446744073709551616.0f /* 2^64 */,
    -9223372036854775808.0f, 2147483648.0f, 0.75f, 12345.678f};

struct Table {
  std::vector<float> values;
  std::vector<uint8_t> statuses;
};

// Exactly max(lo, hi) + 1 entries, so that AddressSanitizer reports any index beyond.
Table MakeTable(uint16_t lo, uint16_t hi, int salt) {
  const size_t n = static_cast<size_t>(std::max(lo, hi)) + 1;
  Table t{std::vector<float>(n), std::vector<uint8_t>(n)};
  for (size_t k = 0; k < n; ++k) {
    t.values[k] = kSpecialValues[(k + 3 * static_cast<size_t>(salt)) % std::size(kSpecialValues)];
    t.statuses[k] = static_cast<uint8_t>(k * 7 + 1 + 50 * salt);
  }
  return t;
}

// An output area with guard bytes on both sides.
class Guarded {
 public:
  static constexpr size_t kGuard = 16;
  static constexpr uint8_t kFill = 0xA5;
  Guarded(size_t bytes) : bytes_(bytes), buffer_(bytes + 2 * kGuard, kFill) {}
  void* data() { return buffer_.data() + kGuard; }
  uint8_t* bytes() { return buffer_.data() + kGuard; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (buffer_[i] != kFill || buffer_[kGuard + bytes_ + i] != kFill) return false;
    }
    return true;
  }
  bool Untouched() const {
    for (uint8_t b : buffer_) {
      if (b != kFill) return false;
    }
    return true;
  }

 private:
  size_t bytes_;
  std::vector<uint8_t> buffer_;
};

enum class Form { kSingle, kListed, kPresets, kPresetsListed };
const char* Name(Form f) {
  switch (f) {
    case Form::kSingle: return "single";
    case Form::kListed: return "listed";
    case Form::kPresets: return "presets";
    default: return "presets over a list";
  }
}

// What a stored element adds to its table's status byte: the invalid bit where a float
// count is not finite, since no entry it indexes was computed from it.
template <class In>
uint8_t NotFiniteBit(In v) {
  if constexpr (std::is_floating_point_v<In>) return std::isfinite(v) ? 0 : 0x20;
  return 0;
}

template <class In, class Out>
void CheckPair(EDataType inCode, EDataType outCode, Form form, bool withStatus, uint16_t lo, uint16_t hi) {
  const std::vector<In> in = Inputs<In>();
  const size_t pixels = in.size();
  const bool listed = form == Form::kListed || form == Form::kPresetsListed;
  const bool presets = form == Form::kPresets || form == Form::kPresetsListed;
  // A list with repeats, backwards, longer than the input.
  std::vector<uint32_t> indices;
  for (size_t i = 0; i < pixels; ++i) indices.push_back(static_cast<uint32_t>(pixels - 1 - i));
  indices.push_back(2);
  indices.push_back(2);
  indices.push_back(0);
  const size_t count = listed ? indices.size() : pixels;
  std::vector<Table> tables = {MakeTable(lo, hi, 0), MakeTable(lo, hi, 1), MakeTable(lo, hi, 2)};
  std::vector<uint8_t> presetMap(pixels);
  for (size_t j = 0; j < pixels; ++j) presetMap[j] = static_cast<uint8_t>((j * 5 / 3) % tables.size());
  std::vector<const float*> luts;
  std::vector<const uint8_t*> lutStatuses;
  for (const Table& t : tables) {
    luts.push_back(t.values.data());
    lutStatuses.push_back(t.statuses.data());
  }

  Guarded out(count * sizeof(Out));
  Guarded status(count);
  uint8_t* const st = withStatus ? status.bytes() : nullptr;
  const STypedData src{const_cast<In*>(in.data()), inCode};
  const STypedData dst{out.data(), outCode};
  const auto n = static_cast<uint32_t>(count);
  bool ran = false;
  switch (form) {
    case Form::kSingle:
      ran = ApplyLUT(src, dst, st, n, luts[0], withStatus ? lutStatuses[0] : nullptr, lo, hi);
      break;
    case Form::kListed:
      ran = ApplyLUT(src, dst, st, indices.data(), n, luts[0], withStatus ? lutStatuses[0] : nullptr, lo, hi);
      break;
    case Form::kPresets:
      ran = ApplyLUT(src, presetMap.data(), dst, st, n, luts.data(), withStatus ? lutStatuses.data() : nullptr, lo,
                     hi);
      break;
    case Form::kPresetsListed:
      ran = ApplyLUT(src, presetMap.data(), dst, st, indices.data(), n, luts.data(),
                     withStatus ? lutStatuses.data() : nullptr, lo, hi);
      break;
  }
  const std::string what = std::string(Name(form)) + ", " + std::to_string(static_cast<int>(inCode)) + " to " +
                           std::to_string(static_cast<int>(outCode)) + ", lo " + std::to_string(lo) + ", hi " +
                           std::to_string(hi) + (withStatus ? ", with status" : "");
  ASSERT_TRUE(ran) << what;
  EXPECT_TRUE(out.GuardsIntact()) << what;
  EXPECT_TRUE(status.GuardsIntact()) << what;
  if (!withStatus) {
    EXPECT_TRUE(status.Untouched()) << what;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t j = listed ? indices[i] : i;
    const Table& t = tables[presets ? presetMap[j] : 0];
    const uint32_t k = RefIndex(in[j], lo, hi);
    const std::vector<uint8_t> expected = RefStore<Out>(t.values[k]);
    ASSERT_EQ(std::memcmp(out.bytes() + i * sizeof(Out), expected.data(), sizeof(Out)), 0)
        << what << ": element " << i << " (pixel " << j << ", index " << k << ", table value " << t.values[k]
        << ")";
    if (withStatus) {
      ASSERT_EQ(status.bytes()[i], t.statuses[k] | NotFiniteBit(in[j])) << what << ": status " << i;
    }
  }
}

TEST(ApplyLUT, EveryPairOfEveryFormMatchesTheReferenceInsideGuards) {
  struct Case {
    uint16_t lo, hi;
  };
  // Wide, narrow, inverted, equal.
  const Case cases[] = {{0, 65535}, {3, 20}, {40, 6}, {7, 7}};
  for (Form form : {Form::kSingle, Form::kListed, Form::kPresets, Form::kPresetsListed}) {
    ForEachType([&]<class In>(EDataType inCode) {
      ForEachType([&]<class Out>(EDataType outCode) {
        for (const Case& c : cases) {
          CheckPair<In, Out>(inCode, outCode, form, true, c.lo, c.hi);
          CheckPair<In, Out>(inCode, outCode, form, false, c.lo, c.hi);
        }
      });
    });
  }
}

// ---- Worked cases.

// The index that one float or double input selects, read back as the table value k at entry k.
template <class T>
uint32_t IndexOf(T v, uint16_t lo, uint16_t hi) {
  std::vector<float> lut(std::max(lo, hi) + 1u);
  for (size_t k = 0; k < lut.size(); ++k) lut[k] = static_cast<float>(k);
  uint32_t k = 0xDEADBEEF;
  const EDataType type = std::is_same_v<T, float> ? EDataType::Flt32 : EDataType::Flt64;
  EXPECT_TRUE(ApplyLUT({&v, type}, {&k, EDataType::UInt32}, nullptr, 1, lut.data(), nullptr, lo, hi));
  return k;
}

TEST(ApplyLUT, IndexCases) {
  struct Case {
    double v;
    bool isDouble;
    uint16_t lo, hi;
    uint32_t index;
  };
  const Case cases[] = {
      {2.5, false, 0, 65535, 3},          {12.5, false, 0, 65535, 13},       {0.49999997, false, 0, 65535, 0},
      {1.4999999, false, 0, 65535, 1},    {65534.5, false, 0, 65535, 65535}, {40000.4999999, true, 0, 65535, 40001},
      {40000.49, true, 0, 65535, 40000},  {-0.0, false, 3, 20, 3},           {20.5, false, 3, 20, 20},
      {kInf, false, 3, 20, 20},           {-kInf, false, 3, 20, 3},          {kNaN, false, 3, 20, 0},
      {39, false, 100, 40, 100},          {50, false, 100, 40, 100},         {100, false, 100, 40, 40},
      {1e9, false, 100, 40, 40},          {123.0, false, 7, 7, 7},           {-3.0, false, 7, 7, 7},
      {kNaN, false, 7, 7, 0},             {5, false, 10, 20, 10},            {25, false, 10, 20, 20},
      {12.5, false, 10, 20, 13},          {12.49, false, 10, 20, 12},        {2.49999999, true, 0, 20, 3},
      {65535.7, true, 0, 65535, 65535},   {kNaN, true, 0, 65535, 0},         {1.5, false, 0, 200, 2},
      {-0.5, false, 0, 200, 0},           {99.49, false, 0, 200, 99},        {-0.4, false, 0, 200, 0},
  };
  for (const Case& c : cases) {
    const uint32_t k = c.isDouble ? IndexOf(c.v, c.lo, c.hi) : IndexOf(static_cast<float>(c.v), c.lo, c.hi);
    EXPECT_EQ(k, c.index) << (c.isDouble ? "double " : "float ") << c.v << " with lo " << c.lo << ", hi " << c.hi;
  }
  // Integer inputs: an int16 frame against lo 0, hi 100, and the extremes of the wide types.
  const int16_t frame[] = {-3, 0, 57, 250};
  std::vector<float> lut(101);
  for (size_t k = 0; k < lut.size(); ++k) lut[k] = static_cast<float>(k);
  float got[4];
  ASSERT_TRUE(ApplyLUT({const_cast<int16_t*>(frame), EDataType::Int16}, {got, EDataType::Flt32}, nullptr, 4,
                       lut.data(), nullptr, 0, 100));
  EXPECT_EQ(std::vector<float>(got, got + 4), (std::vector<float>{0, 0, 57, 100}));
  const uint64_t u64 = std::numeric_limits<uint64_t>::max();
  const uint32_t u32 = 4000000000u;
  const int32_t i32 = std::numeric_limits<int32_t>::max();
  const int8_t i8 = -5;
  float one = 0;
  ASSERT_TRUE(ApplyLUT({const_cast<uint64_t*>(&u64), EDataType::UInt64}, {&one, EDataType::Flt32}, nullptr, 1,
                       lut.data(), nullptr, 0, 100));
  EXPECT_EQ(one, 100);
  ASSERT_TRUE(ApplyLUT({const_cast<uint32_t*>(&u32), EDataType::UInt32}, {&one, EDataType::Flt32}, nullptr, 1,
                       lut.data(), nullptr, 0, 100));
  EXPECT_EQ(one, 100);
  ASSERT_TRUE(ApplyLUT({const_cast<int32_t*>(&i32), EDataType::Int32}, {&one, EDataType::Flt32}, nullptr, 1,
                       lut.data(), nullptr, 0, 100));
  EXPECT_EQ(one, 100);
  ASSERT_TRUE(ApplyLUT({const_cast<int8_t*>(&i8), EDataType::Int8}, {&one, EDataType::Flt32}, nullptr, 1, lut.data(),
                       nullptr, 0, 100));
  EXPECT_EQ(one, 0);
}

// The table value x stored into output type `out`, as its bits.
uint64_t Stored(float x, EDataType out) {
  uint64_t bits = 0;
  const float lut[1] = {x};
  const uint8_t zero = 0;
  EXPECT_TRUE(ApplyLUT({const_cast<uint8_t*>(&zero), EDataType::UInt8}, {&bits, out}, nullptr, 1, lut, nullptr, 0, 0));
  return bits;
}

TEST(ApplyLUT, OutputConversionCases) {
  struct Case {
    float x;
    EDataType out;
    uint64_t bits;
  };
  const Case cases[] = {
      {300.7f, EDataType::Int8, 0x2C},
      {300.7f, EDataType::UInt8, 0x2C},
      {-129.0f, EDataType::Int8, 0x7F},
      {-1.0f, EDataType::UInt8, 0xFF},
      {-1.5f, EDataType::UInt8, 0xFF},
      {256.0f, EDataType::UInt8, 0},
      {65536.0f, EDataType::Int16, 0},
      {65536.0f, EDataType::UInt16, 0},
      {-1.0f, EDataType::UInt16, 0xFFFF},
      {70000.5f, EDataType::UInt16, 0x1170},
      {3e9f, EDataType::Int32, 0x80000000u},
      {5e9f, EDataType::UInt32, 705032704u},
      {3e9f, EDataType::UInt32, 3000000000u},
      {-1.0f, EDataType::UInt32, 0xFFFFFFFFu},
      {-1.5f, EDataType::UInt32, 0xFFFFFFFFu},
      {4294967296.0f, EDataType::UInt32, 0},
      {1e19f, EDataType::Int64, 0x8000000000000000u},
      {1e19f, EDataType::UInt64, static_cast<uint64_t>(static_cast<double>(1e19f))},
      {-1.5f, EDataType::UInt64, 0xFFFFFFFFFFFFFFFFu},
      {-1.0f, EDataType::UInt64, 0xFFFFFFFFFFFFFFFFu},
      {-0.5f, EDataType::UInt64, 0},
      {13835058055282163712.0f, EDataType::UInt64, 0xC000000000000000u},
      {18446744073709551616.0f, EDataType::UInt64, 0x8000000000000000u},
      {kInf, EDataType::UInt64, 0x8000000000000000u},
      {kNaN, EDataType::Int8, 0},
      {kNaN, EDataType::UInt16, 0},
      {kNaN, EDataType::UInt32, 0},
      {kNaN, EDataType::Int32, 0x80000000u},
      {kNaN, EDataType::Int64, 0x8000000000000000u},
      {kNaN, EDataType::UInt64, 0x8000000000000000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Stored(c.x, c.out), c.bits) << c.x << " into type " << static_cast<int>(c.out);
  }
  // Floating outputs: the float's bits kept (a signalling NaN, negative zero), widening exact.
  for (uint32_t pattern : {0x7F800001u, 0xFFC12345u, 0x80000000u, 0x00000001u}) {
    float x;
    std::memcpy(&x, &pattern, sizeof x);
    EXPECT_EQ(Stored(x, EDataType::Flt32), pattern);
    const uint64_t wide = Stored(x, EDataType::Flt64);
    double d;
    std::memcpy(&d, &wide, sizeof d);
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(d));
      EXPECT_NE(wide & (uint64_t{1} << 51), 0u) << "a NaN comes out quiet";
    } else {
      EXPECT_EQ(d, static_cast<double>(x));
      EXPECT_EQ(std::signbit(d), std::signbit(x));
    }
  }
}

TEST(ApplyLUT, IndicesAndStoresAgreeWithThePythonRules) {
  std::istringstream lines(tqatest::Peer("lut_cases.py"));
  size_t indexLines = 0, storeLines = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, inHex, outHex;
    int type = 0;
    words >> kind >> type;
    if (kind == "index") {
      uint32_t lo = 0, hi = 0;
      words >> lo >> hi >> inHex >> outHex;
      const tqatest::Bytes in = tqatest::FromHex(inHex), expected = tqatest::FromHex(outHex);
      const size_t n = expected.size() / 4;
      ASSERT_EQ(in.size(), n * (type == 8 ? 4 : 8)) << line.substr(0, 40);
      std::vector<float> identity(std::max(lo, hi) + 1);
      for (size_t k = 0; k < identity.size(); ++k) identity[k] = static_cast<float>(k);
      tqatest::Bytes got(expected.size());
      ASSERT_TRUE(ApplyLUT({const_cast<uint8_t*>(in.data()), static_cast<EDataType>(type)},
                           {got.data(), EDataType::UInt32}, nullptr, static_cast<uint32_t>(n), identity.data(),
                           nullptr, static_cast<uint16_t>(lo), static_cast<uint16_t>(hi)));
      EXPECT_EQ(tqatest::Hex(got.data(), got.size()), tqatest::Hex(expected.data(), expected.size()))
          << "input type " << type << ", lo " << lo << ", hi " << hi;
      ++indexLines;
    } else if (kind == "store") {
      // Table entry k read by input k: every value through the table into the output type.
      words >> inHex >> outHex;
      const tqatest::Bytes table = tqatest::FromHex(inHex), expected = tqatest::FromHex(outHex);
      const size_t n = table.size() / 4;
      ASSERT_EQ(n, 256u);
      std::vector<float> values(n);
      std::memcpy(values.data(), table.data(), table.size());
      std::vector<uint8_t> in(n);
      for (size_t k = 0; k < n; ++k) in[k] = static_cast<uint8_t>(k);
      tqatest::Bytes got(expected.size());
      ASSERT_TRUE(ApplyLUT({in.data(), EDataType::UInt8}, {got.data(), static_cast<EDataType>(type)}, nullptr,
                           static_cast<uint32_t>(n), values.data(), nullptr, 0, 255));
      EXPECT_EQ(tqatest::Hex(got.data(), got.size()), tqatest::Hex(expected.data(), expected.size()))
          << "output type " << type;
      ++storeLines;
    }
  }
  EXPECT_EQ(indexLines, 12u);
  EXPECT_EQ(storeLines, 10u);
}

TEST(ApplyLUT, CountsThatRunNothingReadNothing) {
  // Every pointer the kernels could read is null: a read would crash.
  for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t status[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(ApplyLUT({nullptr, EDataType::UInt16}, {out, EDataType::UInt8}, status, count, nullptr, nullptr, 0, 9));
    EXPECT_TRUE(
        ApplyLUT({nullptr, EDataType::Flt64}, {out, EDataType::UInt8}, status, nullptr, count, nullptr, nullptr, 0, 9));
    EXPECT_TRUE(
        ApplyLUT({nullptr, EDataType::Int8}, nullptr, {out, EDataType::Flt32}, status, count, nullptr, nullptr, 0, 9));
    EXPECT_TRUE(ApplyLUT({nullptr, EDataType::UInt64}, nullptr, {out, EDataType::Int8}, status, nullptr, count,
                         nullptr, nullptr, 0, 9));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(out[i], i + 1);
      EXPECT_EQ(status[i], 9);
    }
  }
}

TEST(ApplyLUT, TypesOutsideTheTenAreRefused) {
  const uint16_t in[2] = {1, 2};
  uint8_t out[16] = {};
  uint8_t status[2] = {7, 7};
  const float lut[3] = {1, 2, 3};
  const uint8_t ls[3] = {1, 2, 3};
  const float* luts[1] = {lut};
  const uint8_t* lss[1] = {ls};
  const uint8_t presets[2] = {0, 0};
  const uint32_t indices[2] = {0, 1};
  CStats stats;
  stats.mean = 42;
  for (int32_t bad : {10, 11, 12, 13, 14, 15, -1, 0x7FFFFFFF}) {
    const auto t = static_cast<EDataType>(bad);
    const STypedData good{const_cast<uint16_t*>(in), EDataType::UInt16};
    const STypedData wrong{const_cast<uint16_t*>(in), t};
    EXPECT_FALSE(ApplyLUT(wrong, {out, EDataType::UInt8}, status, 2, lut, ls, 0, 2)) << bad;
    EXPECT_FALSE(ApplyLUT(good, {out, t}, status, 2, lut, ls, 0, 2)) << bad;
    EXPECT_FALSE(ApplyLUT(good, {out, t}, status, indices, 2, lut, ls, 0, 2)) << bad;
    EXPECT_FALSE(ApplyLUT(wrong, presets, {out, EDataType::UInt8}, status, 2, luts, lss, 0, 2)) << bad;
    EXPECT_FALSE(ApplyLUT(good, presets, {out, t}, status, indices, 2, luts, lss, 0, 2)) << bad;
    EXPECT_FALSE(GetStatsLUT(wrong, stats, 2, 1, lut, ls, 0, 2)) << bad;
    EXPECT_FALSE(GetStatsLUT(wrong, stats, 2, 1, indices, 2, lut, ls, 0, 2)) << bad;
    EXPECT_FALSE(GetStatsLUT(wrong, presets, stats, 2, 1, luts, lss, 0, 2)) << bad;
    EXPECT_FALSE(GetStatsLUT(wrong, presets, stats, 2, 1, indices, 2, luts, lss, 0, 2)) << bad;
  }
  for (uint8_t b : out) EXPECT_EQ(b, 0);
  EXPECT_EQ(status[0], 7);
  EXPECT_EQ(stats.mean, 42);
  EXPECT_EQ(stats.numPixels, 0u);
}

TEST(ApplyLUT, PresetsChooseTheirOwnTablesAndStatuses) {
  // Two presets over one value, alternating; NaN and the bounds in each preset's table.
  const float in[] = {5, 5, 5, 5, kNaN, kNaN, -3, 99};
  const uint8_t presets[] = {0, 1, 0, 1, 0, 1, 1, 0};
  std::vector<float> a(21), b(21);
  std::vector<uint8_t> as(21), bs(21);
  for (int k = 0; k <= 20; ++k) {
    a[k] = static_cast<float>(k);
    b[k] = static_cast<float>(1000 + k);
    as[k] = static_cast<uint8_t>(k);
    bs[k] = static_cast<uint8_t>(64 + k);  // bit 5 clear, so the invalid bit shows
  }
  const float* luts[] = {a.data(), b.data()};
  const uint8_t* lss[] = {as.data(), bs.data()};
  float out[8];
  uint8_t status[8];
  ASSERT_TRUE(ApplyLUT({const_cast<float*>(in), EDataType::Flt32}, presets, {out, EDataType::Flt32}, status, 8, luts,
                       lss, 2, 20));
  EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{5, 1005, 5, 1005, 0, 1000, 1002, 20}));
  EXPECT_EQ(std::vector<uint8_t>(status, status + 8), (std::vector<uint8_t>{5, 69, 5, 69, 32, 96, 66, 20}));
  // Over a list: the preset of the listed pixel, results packed; without status the
  // status tables are never read.
  const uint32_t list[] = {1, 1, 6, 0};
  float packed[4];
  ASSERT_TRUE(ApplyLUT({const_cast<float*>(in), EDataType::Flt32}, presets, {packed, EDataType::Flt32}, nullptr, list,
                       4, luts, nullptr, 2, 20));
  EXPECT_EQ(std::vector<float>(packed, packed + 4), (std::vector<float>{1005, 1005, 1002, 5}));
}

// A float count that is not finite indexes entry 0 (NaN), hi (+inf) or lo (-inf) as the
// index rules say, and what it reads there is no value computed from it: every form adds
// the invalid bit to that entry's status, and the statistics forms hand the same byte to
// the calculator. Finite counts beside them keep their entry's byte alone.
template <class In>
void CheckNotFiniteCounts(EDataType code) {
  constexpr uint16_t kLo = 2, kHi = 9;
  using L = std::numeric_limits<In>;
  struct Case {
    const char* what;
    In v;
    uint32_t index;
  };
  const Case cases[] = {{"NaN", L::quiet_NaN(), 0}, {"-NaN", -L::quiet_NaN(), 0}, {"+inf", L::infinity(), kHi},
                        {"-inf", -L::infinity(), kLo}};
  std::vector<float> a(kHi + 1), b(kHi + 1);
  std::vector<uint8_t> as(kHi + 1), bs(kHi + 1);
  for (uint16_t k = 0; k <= kHi; ++k) {
    a[k] = 10.0f * k;
    b[k] = 1000.0f + k;
    as[k] = static_cast<uint8_t>(k % 3);  // 0 at entry 0 and 9: nothing there says invalid
    bs[k] = 4;
  }
  const float* luts[] = {a.data(), b.data()};
  const uint8_t* lss[] = {as.data(), bs.data()};
  for (const Case& c : cases) {
    // The case between two finite counts, each pixel on preset j % 2.
    const In in[] = {In(5), c.v, In(6), c.v};
    const uint8_t presets[] = {0, 1, 0, 1};
    const uint32_t list[] = {3, 1, 0};
    const std::string what = std::string(c.what) + ", input type " + std::to_string(static_cast<int>(code));
    const STypedData src{const_cast<In*>(in), code};
    for (int form = 0; form < 4; ++form) {
      const bool listed = form == 1 || form == 3, perPreset = form >= 2;
      const uint32_t n = listed ? 3 : 4;
      float out[4] = {-1, -1, -1, -1};
      uint8_t st[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      const STypedData dst{out, EDataType::Flt32};
      bool ran = false;
      if (form == 0) ran = ApplyLUT(src, dst, st, n, luts[0], lss[0], kLo, kHi);
      if (form == 1) ran = ApplyLUT(src, dst, st, list, n, luts[0], lss[0], kLo, kHi);
      if (form == 2) ran = ApplyLUT(src, presets, dst, st, n, luts, lss, kLo, kHi);
      if (form == 3) ran = ApplyLUT(src, presets, dst, st, list, n, luts, lss, kLo, kHi);
      ASSERT_TRUE(ran) << what << " form " << form;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = listed ? list[i] : i;
        const int p = perPreset ? presets[j] : 0;
        const bool uncomputed = j % 2 == 1;
        const uint32_t k = uncomputed ? c.index : static_cast<uint32_t>(in[j]);
        EXPECT_EQ(out[i], luts[p][k]) << what << " form " << form << " element " << i;
        EXPECT_EQ(st[i], lss[p][k] | (uncomputed ? 0x20 : 0)) << what << " form " << form << " element " << i;
      }
    }
    // A region of the two uncomputed pixels alone, and the whole 2 x 2 frame: the
    // calculator sees the invalid bit, as it does after ApplyLUT.
    const uint32_t region[] = {1, 3};
    for (bool perPreset : {false, true}) {
      CStats frame, onRegion;
      if (perPreset) {
        ASSERT_TRUE(GetStatsLUT(src, presets, frame, 2, 2, luts, lss, kLo, kHi));
        ASSERT_TRUE(GetStatsLUT(src, presets, onRegion, 2, 2, region, 2, luts, lss, kLo, kHi));
      } else {
        ASSERT_TRUE(GetStatsLUT(src, frame, 2, 2, luts[0], lss[0], kLo, kHi));
        ASSERT_TRUE(GetStatsLUT(src, onRegion, 2, 2, region, 2, luts[0], lss[0], kLo, kHi));
      }
      EXPECT_EQ(frame.statusFlags & 0x20, 0x20) << what;
      EXPECT_EQ(onRegion.statusFlags & 0x20, 0x20) << what;
      EXPECT_EQ(onRegion.minStatus & 0x20, 0x20) << what << ": every pixel of the region is uncomputed";
      EXPECT_EQ(onRegion.maxStatus & 0x20, 0x20) << what;
    }
  }
}

TEST(ApplyLUT, FloatCountsThatAreNotFiniteCarryTheInvalidBitInEveryForm) {
  CheckNotFiniteCounts<float>(EDataType::Flt32);
  CheckNotFiniteCounts<double>(EDataType::Flt64);
}

TEST(ApplyLUT, PaddedPresetTablesSendUnknownPresetsToTheFallback) {
  // A frame's preset map brings bytes beyond the four tables a converter holds: with the
  // array padded to every byte value they read the fallback pair, nothing outside.
  std::vector<std::vector<float>> tables(4, std::vector<float>(17));
  std::vector<std::vector<uint8_t>> statuses(4, std::vector<uint8_t>(17));
  for (int p = 0; p < 4; ++p) {
    for (int k = 0; k <= 16; ++k) {
      tables[p][k] = static_cast<float>(p * 100 + k);
      statuses[p][k] = static_cast<uint8_t>(p);
    }
  }
  const std::vector<float> fallback(17, kNaN);
  const std::vector<uint8_t> fallbackStatus(17, 0x20);
  const float* luts[4];
  const uint8_t* lss[4];
  for (int p = 0; p < 4; ++p) {
    luts[p] = tables[p].data();
    lss[p] = statuses[p].data();
  }
  const tqa::reduce::SPresetLUTs padded = tqa::reduce::PadPresetLUTs(luts, lss, 4, fallback.data(),
                                                                     fallbackStatus.data());
  const uint16_t in[] = {3, 3, 3, 3, 3};
  const uint8_t presets[] = {0, 3, 4, 200, 255};
  float out[5];
  uint8_t status[5];
  ASSERT_TRUE(ApplyLUT({const_cast<uint16_t*>(in), EDataType::UInt16}, presets, {out, EDataType::Flt32}, status, 5,
                       padded.values.data(), padded.statuses.data(), 0, 16));
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 303);
  for (int i = 2; i < 5; ++i) {
    EXPECT_TRUE(std::isnan(out[i])) << i;
    EXPECT_EQ(status[i], 0x20) << i;
  }
  // Without status tables the fallback status is what the unused entries name.
  const tqa::reduce::SPresetLUTs valuesOnly = tqa::reduce::PadPresetLUTs(luts, nullptr, 2, fallback.data(), nullptr);
  EXPECT_EQ(valuesOnly.values[1], luts[1]);
  EXPECT_EQ(valuesOnly.values[2], fallback.data());
  EXPECT_EQ(valuesOnly.statuses[0], nullptr);
}

// ---- Statistics through a table.

// The fields every GetStatsLUT pass writes (centerValue and centerStatus are not among them).
void ExpectSameStats(const CStats& a, const CStats& b, const std::string& what) {
  EXPECT_EQ(a.mean, b.mean) << what;
  EXPECT_EQ(a.sum, b.sum) << what;
  EXPECT_EQ(a.variance, b.variance) << what;
  EXPECT_EQ(a.standardDeviation, b.standardDeviation) << what;
  EXPECT_EQ(a.minValue, b.minValue) << what;
  EXPECT_EQ(a.maxValue, b.maxValue) << what;
  EXPECT_EQ(a.minPosition, b.minPosition) << what;
  EXPECT_EQ(a.maxPosition, b.maxPosition) << what;
  EXPECT_EQ(a.minIndex, b.minIndex) << what;
  EXPECT_EQ(a.maxIndex, b.maxIndex) << what;
  EXPECT_EQ(a.allMinValue, b.allMinValue) << what;
  EXPECT_EQ(a.allMaxValue, b.allMaxValue) << what;
  EXPECT_EQ(a.allMinPosition, b.allMinPosition) << what;
  EXPECT_EQ(a.allMaxPosition, b.allMaxPosition) << what;
  EXPECT_EQ(a.allMinIndex, b.allMinIndex) << what;
  EXPECT_EQ(a.allMaxIndex, b.allMaxIndex) << what;
  EXPECT_EQ(a.numPixels, b.numPixels) << what;
  EXPECT_EQ(a.centerPosition.x, b.centerPosition.x) << what;
  EXPECT_EQ(a.centerPosition.y, b.centerPosition.y) << what;
  EXPECT_EQ(a.topLeft, b.topLeft) << what;
  EXPECT_EQ(a.bottomRight, b.bottomRight) << what;
  EXPECT_EQ(a.boxWidth, b.boxWidth) << what;
  EXPECT_EQ(a.boxHeight, b.boxHeight) << what;
  EXPECT_EQ(a.statusFlags, b.statusFlags) << what;
  EXPECT_EQ(a.minStatus, b.minStatus) << what;
  EXPECT_EQ(a.maxStatus, b.maxStatus) << what;
}

template <class In>
void CheckStatsAgree(EDataType code) {
  constexpr uint16_t kWidth = 37, kHeight = 11, kLo = 10, kHi = 700;
  std::mt19937 rng(static_cast<unsigned>(code) + 1);
  std::vector<In> in(kWidth * kHeight);
  for (In& v : in) {
    if constexpr (std::is_floating_point_v<In>) {
      v = static_cast<In>(std::uniform_real_distribution<double>(-5, 720)(rng));
    } else {
      v = static_cast<In>(rng() % 127);  // every type holds it
    }
  }
  if constexpr (std::is_floating_point_v<In>) {
    in[17] = std::numeric_limits<In>::quiet_NaN();
    in[40] = std::numeric_limits<In>::infinity();
    in[41] = -std::numeric_limits<In>::infinity();
  }
  // Three table pairs with statuses that leave some values out (bits 3 and 4).
  std::vector<std::vector<float>> values(3, std::vector<float>(kHi + 1));
  std::vector<std::vector<uint8_t>> statuses(3, std::vector<uint8_t>(kHi + 1));
  for (size_t p = 0; p < 3; ++p) {
    for (size_t k = 0; k <= kHi; ++k) {
      values[p][k] = static_cast<float>(std::sin(static_cast<double>(k * (p + 1))) * 1000.0);
      const uint8_t bits[] = {0, 1, 2, 4, 8, 16, 0x24};
      statuses[p][k] = bits[(k + p) % std::size(bits)];
    }
  }
  const float* luts[3] = {values[0].data(), values[1].data(), values[2].data()};
  const uint8_t* lss[3] = {statuses[0].data(), statuses[1].data(), statuses[2].data()};
  std::vector<uint8_t> presets(in.size());
  for (size_t j = 0; j < presets.size(); ++j) presets[j] = static_cast<uint8_t>(rng() % 3);
  std::vector<uint32_t> list;
  for (uint32_t j = 0; j < in.size(); j += 3) list.push_back(static_cast<uint32_t>(in.size()) - 1 - j);
  list.push_back(5);
  list.push_back(5);
  const auto n = static_cast<uint32_t>(in.size());
  const auto m = static_cast<uint32_t>(list.size());
  const STypedData src{in.data(), code};
  const std::string what = "input type " + std::to_string(static_cast<int>(code));

  // Whole frame, one table and per preset, against the image form of GetStats.
  for (bool perPreset : {false, true}) {
    std::vector<float> converted(in.size());
    std::vector<uint8_t> st(in.size());
    const STypedData dst{converted.data(), EDataType::Flt32};
    CStats viaApply, viaTable;
    viaTable.centerValue = viaApply.centerValue = -7;
    if (perPreset) {
      ASSERT_TRUE(ApplyLUT(src, presets.data(), dst, st.data(), n, luts, lss, kLo, kHi));
      ASSERT_TRUE(GetStatsLUT(src, presets.data(), viaTable, kWidth, kHeight, luts, lss, kLo, kHi));
    } else {
      ASSERT_TRUE(ApplyLUT(src, dst, st.data(), n, luts[0], lss[0], kLo, kHi));
      ASSERT_TRUE(GetStatsLUT(src, viaTable, kWidth, kHeight, luts[0], lss[0], kLo, kHi));
    }
    tqa::reduce::GetStats(viaApply, tqa::TypedImageView(converted.data(), EDataType::Flt32, kWidth, kHeight),
                          tqa::TypedImageView(), tqa::TypedImageView(st.data(), EDataType::UInt8, kWidth, kHeight));
    ASSERT_GT(viaApply.numPixels, 0u);
    ASSERT_LT(viaApply.numPixels, n);
    ExpectSameStats(viaTable, viaApply, what + (perPreset ? ", per preset" : ", one table"));
    EXPECT_EQ(viaTable.centerValue, -7) << what;
  }
  // Over a list, against the span form, which takes the exclusions from the frame's status
  // image: that of the whole frame through the same tables.
  for (bool perPreset : {false, true}) {
    std::vector<float> converted(list.size()), frame(in.size());
    std::vector<uint8_t> st(list.size()), frameStatus(in.size());
    const STypedData dst{converted.data(), EDataType::Flt32};
    CStats viaApply, viaTable;
    if (perPreset) {
      ASSERT_TRUE(ApplyLUT(src, presets.data(), {frame.data(), EDataType::Flt32}, frameStatus.data(), n, luts, lss,
                           kLo, kHi));
      ASSERT_TRUE(ApplyLUT(src, presets.data(), dst, st.data(), list.data(), m, luts, lss, kLo, kHi));
      ASSERT_TRUE(GetStatsLUT(src, presets.data(), viaTable, kWidth, kHeight, list.data(), m, luts, lss, kLo, kHi));
    } else {
      ASSERT_TRUE(ApplyLUT(src, {frame.data(), EDataType::Flt32}, frameStatus.data(), n, luts[0], lss[0], kLo, kHi));
      ASSERT_TRUE(ApplyLUT(src, dst, st.data(), list.data(), m, luts[0], lss[0], kLo, kHi));
      ASSERT_TRUE(GetStatsLUT(src, viaTable, kWidth, kHeight, list.data(), m, luts[0], lss[0], kLo, kHi));
    }
    tqa::reduce::GetStats(viaApply, tqa::TypedDataSpan(converted.data(), EDataType::Flt32, converted.size()),
                          tqa::Span<const uint8_t>(st.data(), st.size()),
                          tqa::Span<const uint32_t>(list.data(), list.size()),
                          tqa::TypedImageView(frameStatus.data(), EDataType::UInt8, kWidth, kHeight), kWidth, kHeight);
    ASSERT_GT(viaApply.numPixels, 0u);
    ASSERT_LT(viaApply.numPixels, m);
    ExpectSameStats(viaTable, viaApply, what + (perPreset ? ", per preset over a list" : ", over a list"));
  }
}

// UInt16 into Flt32 through one table, the form of every counts-based converter's frames,
// on every path: runs with and without a tail of fewer than eight, at odd addresses, with
// a status table that is 0 or not between the limits (and nothing outside them), and with
// the output over the counts, where each element is written before the next is read.
class CountsToFloats : public tqatest::KernelPathTest {};

TEST_P(CountsToFloats, AsTheRulesSayOnEveryPath) {
  struct Case {
    const char* what;
    uint32_t n;
    uint16_t lo, hi;
    int status;  // 0 none, 1 zero between the limits, 2 some set
    size_t shift;  // bytes the counts and the outputs lie off their alignment
    bool inPlace;
  };
  const Case cases[] = {
      {"whole", 64, 0, 65535, 2, 0, false},  {"tail", 61, 0, 65535, 1, 0, false},
      {"narrow", 77, 1000, 1040, 1, 1, false}, {"inverted", 40, 1030, 1010, 2, 3, false},
      {"no status", 23, 0, 2000, 0, 1, false}, {"in place", 50, 0, 65535, 2, 0, true},
      {"in place, zero status", 33, 990, 1050, 1, 2, true},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> table(65536);
    std::vector<uint8_t> statuses(65536, 0x11);
    for (size_t k = 0; k < table.size(); ++k) table[k] = kSpecialValues[(k * 5) % std::size(kSpecialValues)];
    const uint16_t first = std::min(c.lo, c.hi), last = std::max(c.lo, c.hi);
    for (uint32_t k = first; k <= last; ++k) statuses[k] = c.status == 2 ? uint8_t(k % 5) : 0;
    std::vector<uint16_t> counts(c.n);
    for (uint16_t& v : counts) v = uint16_t(first > 30 ? first - 30 + rng() % (last - first + 61) : rng());
    // The bytes of the counts, and room for the floats at the same place (in place) or apart.
    std::vector<uint8_t> memory(c.shift + size_t{c.n} * 6 + 8, 0xA5);
    uint8_t* in = memory.data() + c.shift;
    std::memcpy(in, counts.data(), size_t{c.n} * 2);
    uint8_t* out = c.inPlace ? in : in + size_t{c.n} * 2;
    std::vector<uint8_t> status(c.n, 0xEE);
    ASSERT_TRUE(ApplyLUT({in, EDataType::UInt16}, {out, EDataType::Flt32}, c.status ? status.data() : nullptr, c.n,
                         table.data(), c.status ? statuses.data() : nullptr, c.lo, c.hi));
    // In place, count i is read after the floats before it were written over its bytes.
    std::vector<uint8_t> model(memory.begin() + ptrdiff_t(c.shift), memory.end());
    std::memcpy(model.data(), counts.data(), size_t{c.n} * 2);
    uint8_t* modelOut = c.inPlace ? model.data() : model.data() + size_t{c.n} * 2;
    for (uint32_t i = 0; i < c.n; ++i) {
      uint16_t v = 0;
      std::memcpy(&v, model.data() + 2 * size_t{i}, 2);
      const uint32_t k = RefIndex(v, c.lo, c.hi);
      std::memcpy(modelOut + 4 * size_t{i}, &table[k], 4);
      if (c.status) {
        EXPECT_EQ(status[i], statuses[k]) << "status " << i;
      }
    }
    EXPECT_EQ(std::memcmp(out, modelOut, size_t{c.n} * 4), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CountsToFloats,
                         testing::Values(tqatest::KernelPath{"baseline", 0},
                                         tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

TEST(GetStatsLUT, AgreesWithApplyLUTFollowedByGetStats) {
  ForEachType([&]<class In>(EDataType code) {
    if constexpr (!std::is_same_v<In, uint64_t>) CheckStatsAgree<In>(code);
  });
}

TEST(GetStatsLUT, ExcludedStatusesMoveOnlyTheExtremesAndTheBox) {
  // 3 x 2 image; the table gives status 16 to the value of pixel (2, 1).
  const uint8_t in[] = {1, 2, 3, 4, 5, 9};
  float lut[10];
  uint8_t ls[10] = {};
  for (int k = 0; k < 10; ++k) lut[k] = static_cast<float>(k * 10);
  ls[9] = 16;
  CStats s;
  ASSERT_TRUE(GetStatsLUT({const_cast<uint8_t*>(in), EDataType::UInt8}, s, 3, 2, lut, ls, 0, 9));
  EXPECT_EQ(s.numPixels, 5u);
  EXPECT_EQ(s.sum, 150);
  EXPECT_EQ(s.maxValue, 50);
  EXPECT_EQ(s.allMaxValue, 90);
  EXPECT_EQ(s.allMaxPosition, tqa::SPoint(2, 1));
  EXPECT_EQ(s.allMaxIndex, 5u);
  EXPECT_EQ(s.bottomRight, tqa::SPoint(2, 1));
  EXPECT_EQ(s.statusFlags, 0);
}

TEST(GetStatsLUT, ListsLocatePixelsByTheWidthAndRefuseWidthZero) {
  std::vector<uint16_t> in(640 * 3, 1);
  in[1281] = 2;
  float lut[3] = {0, 10, 20};
  uint8_t ls[3] = {0, 0, 0};
  const float* luts[1] = {lut};
  const uint8_t* lss[1] = {ls};
  std::vector<uint8_t> presets(in.size(), 0);
  const uint32_t list[] = {3, 1281, 640};
  const STypedData src{in.data(), EDataType::UInt16};
  CStats s;
  ASSERT_TRUE(GetStatsLUT(src, s, 640, 3, list, 3, lut, ls, 0, 2));
  EXPECT_EQ(s.maxPosition, tqa::SPoint(1, 2));
  EXPECT_EQ(s.maxIndex, 1u);  // the sample number
  EXPECT_EQ(s.topLeft, tqa::SPoint(0, 0));
  EXPECT_EQ(s.bottomRight, tqa::SPoint(3, 2));
  CStats p;
  ASSERT_TRUE(GetStatsLUT(src, presets.data(), p, 640, 3, list, 3, luts, lss, 0, 2));
  EXPECT_EQ(p.maxPosition, tqa::SPoint(1, 2));

  // A width of 0 would divide by zero: refused, the record as it was.
  CStats untouched;
  untouched.mean = 3.5;
  untouched.numPixels = 77;
  untouched.allMinIndex = 12;
  EXPECT_FALSE(GetStatsLUT(src, untouched, 0, 3, list, 3, lut, ls, 0, 2));
  EXPECT_FALSE(GetStatsLUT(src, presets.data(), untouched, 0, 3, list, 3, luts, lss, 0, 2));
  EXPECT_EQ(untouched.mean, 3.5);
  EXPECT_EQ(untouched.numPixels, 77u);
  EXPECT_EQ(untouched.allMinIndex, 12u);
  // The whole-frame forms divide by nothing: width 0 is an empty frame.
  CStats empty;
  empty.numPixels = 5;
  EXPECT_TRUE(GetStatsLUT(src, empty, 0, 3, lut, ls, 0, 2));
  EXPECT_EQ(empty.numPixels, 0u);
}

}  // namespace
