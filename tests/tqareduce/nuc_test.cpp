// Gain, offset and bad-pixel correction: every (destination, source) pair of the nine
// element types in each of the sixteen loop variants and in the per-pixel set form, bit
// for bit against numpy (tests/peers/nuc_cases.py) and against a one-pixel-at-a-time
// reference written here; the worked examples; overlapping buffers; the checks of
// correction tables.
// tests/tqareduce/nuc_test.cmake builds this program twice more with the kernels compiled
// into it, optimised so that the disjoint loops are vectorised, once for the baseline and
// once for the build machine's own instructions: all must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "bytes.h"
#include "support.h"
#include "tqareduce/nuc.h"

using tqa::EDataType;
using tqatest::Bytes;
using tqatest::FromHex;
using tqatest::Hex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

const EDataType kTypes[] = {EDataType::Int8,  EDataType::UInt8,  EDataType::Int16, EDataType::UInt16, EDataType::Int32,
                            EDataType::UInt32, EDataType::Int64, EDataType::Flt32, EDataType::Flt64};

size_t Width(EDataType t) {
  switch (t) {
    case EDataType::Int8: case EDataType::UInt8: return 1;
    case EDataType::Int16: case EDataType::UInt16: return 2;
    case EDataType::Int32: case EDataType::UInt32: case EDataType::Flt32: return 4;
    default: return 8;
  }
}

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Calls f with a value of the element type of code t.
template <class F>
void WithType(EDataType t, F&& f) {
  switch (t) {
    case EDataType::Int8: return f(int8_t{});
    case EDataType::UInt8: return f(uint8_t{});
    case EDataType::Int16: return f(int16_t{});
    case EDataType::UInt16: return f(uint16_t{});
    case EDataType::Int32: return f(int32_t{});
    case EDataType::UInt32: return f(uint32_t{});
    case EDataType::Int64: return f(int64_t{});
    case EDataType::Flt32: return f(float{});
    default: return f(double{});
  }
}

// ---- The reference: the rules one pixel at a time, sharing nothing with the kernels.

// Truncation as cvttsd2si does it, into int32 or int64; NaN and out of range give the
// most negative value.
int64_t Truncate(double v, bool wide) {
  const double t = std::trunc(v);
  const double lim = wide ? 9223372036854775808.0 : 2147483648.0;
  if (!(t >= -lim && t < lim)) return wide ? kI64Min : std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(t);
}

template <class D>
D FromFloating(double v) {
  if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(v);
  } else {
    const bool wide = std::is_same_v<D, uint32_t> || std::is_same_v<D, int64_t>;
    return static_cast<D>(Truncate(v, wide));  // integer narrowing keeps the low bits
  }
}

int64_t IntBound(double v, int64_t ifNaN) {
  if (std::isnan(v)) return ifNaN;
  if (v <= -9223372036854775808.0) return kI64Min;
  if (v >= 9223372036854775808.0) return kI64Max;
  return static_cast<int64_t>(v);
}

template <class T>
T ClampTo(T v, T lo, T hi) {
  if (v > hi) return hi;
  if (v < lo) return lo;
  return v;
}

template <class D, class S>
D RefPixel(S x, const float* gain, const int16_t* offset, bool clamp, double lo, double hi) {
  constexpr bool sDouble = std::is_same_v<S, double>;
  constexpr bool anyDouble = sDouble || std::is_same_v<D, double>;
  constexpr bool anyFloat = std::is_same_v<S, float> || std::is_same_v<D, float>;
  if (gain && sDouble) {
    double v = x * static_cast<double>(*gain);
    if (offset) v = v + *offset;
    return FromFloating<D>(clamp ? ClampTo(v, lo, hi) : v);
  }
  if (gain) {
    float v = static_cast<float>(x) * *gain;
    if (offset) v = v + static_cast<float>(*offset);
    if (!clamp) return FromFloating<D>(v);
    if (anyDouble) return FromFloating<D>(ClampTo(static_cast<double>(v), lo, hi));
    return FromFloating<D>(ClampTo(v, static_cast<float>(lo), static_cast<float>(hi)));
  }
  if constexpr (std::is_floating_point_v<S>) {
    const S v = offset ? static_cast<S>(x + static_cast<S>(*offset)) : x;
    if (!clamp) return FromFloating<D>(v);
    if constexpr (anyDouble) return FromFloating<D>(ClampTo(static_cast<double>(v), lo, hi));
    else return FromFloating<D>(ClampTo(v, static_cast<float>(lo), static_cast<float>(hi)));
  } else {
    int64_t v = x;
    if (offset) {
      // Exact where it fits; an int64 source beyond the range wraps, or saturates for a clamp.
      const __int128 exact = static_cast<__int128>(v) + *offset;
      v = static_cast<int64_t>(exact);
      if (clamp && exact > kI64Max) v = kI64Max;
      if (clamp && exact < kI64Min) v = kI64Min;
    }
    if (!clamp) return static_cast<D>(v);
    if (anyDouble) return FromFloating<D>(ClampTo(static_cast<double>(v), lo, hi));
    if (anyFloat) return FromFloating<D>(ClampTo(static_cast<float>(v), static_cast<float>(lo), static_cast<float>(hi)));
    return static_cast<D>(ClampTo(v, IntBound(lo, kI64Min), IntBound(hi, kI64Max)));
  }
}

// The tables of one correction set; null pointers where a table is absent.
struct Set {
  const float* gains = nullptr;
  const int16_t* offsets = nullptr;
  const uint32_t* map = nullptr;
};

// Output element i from set sets[setIndex[i]] (one set when setIndex is null), each pixel
// read from the buffers as they are at that moment.
void Reference(EDataType dt, EDataType st, void* dst, const void* src, size_t n, const uint8_t* setIndex,
               const Set* sets, bool clamp, double lo, double hi) {
  WithType(dt, [&](auto d) {
    WithType(st, [&](auto s) {
      using D = decltype(d);
      using S = decltype(s);
      for (size_t i = 0; i < n; ++i) {
        const Set& t = sets[setIndex ? setIndex[i] : 0];
        const size_t j = t.map ? Load<uint32_t>(t.map + i) : i;
        float g = 0;
        int16_t o = 0;
        if (t.gains) g = Load<float>(t.gains + j);
        if (t.offsets) o = Load<int16_t>(t.offsets + j);
        const S x = Load<S>(static_cast<const uint8_t*>(src) + j * sizeof(S));
        Store(static_cast<uint8_t*>(dst) + i * sizeof(D),
              RefPixel<D>(x, t.gains ? &g : nullptr, t.offsets ? &o : nullptr, clamp, lo, hi));
      }
    });
  });
}

// ---- Running the kernels on buffers at odd offsets, with guard bytes around the output.

constexpr uint8_t kFill = 0xCD;

// Bytes at an odd address (pixel memory is not always aligned).
class Buffer {
 public:
  explicit Buffer(const Bytes& content, size_t shift = 1) : bytes_(content.size() + shift + 8, kFill), shift_(shift) {
    std::memcpy(bytes_.data() + shift_, content.data(), content.size());
  }
  uint8_t* data() { return bytes_.data() + shift_; }
  template <class T>
  const T* as() {
    return reinterpret_cast<const T*>(data());
  }
  Bytes content(size_t n) const { return Bytes(bytes_.begin() + static_cast<long>(shift_), bytes_.begin() + static_cast<long>(shift_ + n)); }
  bool GuardsIntact(size_t n) const {
    for (size_t i = 0; i < shift_; ++i)
      if (bytes_[i] != kFill) return false;
    for (size_t i = shift_ + n; i < bytes_.size(); ++i)
      if (bytes_[i] != kFill) return false;
    return true;
  }

 private:
  Bytes bytes_;
  size_t shift_;
};

struct PairData {
  EDataType dst = EDataType::None, src = EDataType::None;
  size_t n = 0, nsrc = 0;
  Bytes source, gains, offsets, map;
};

double FromBits(const std::string& hex) {
  uint64_t b = std::stoull(hex, nullptr, 16);
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

EDataType Code(int c) { return static_cast<EDataType>(c); }

std::string PairName(const PairData& p) {
  return "destination " + std::to_string(static_cast<int>(p.dst)) + " source " + std::to_string(static_cast<int>(p.src));
}

}  // namespace

// Every pair in every variant, and the per-pixel set form, against numpy and the reference.
TEST(ApplyNUC, EveryPairAndVariantMatchesNumpyAndTheReference) {
  std::istringstream lines(tqatest::Peer("nuc_cases.py"));
  PairData p;
  int pairs = 0, single = 0, perPixel = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "P") {
      int d = 0, s = 0;
      std::string src, g, o, m;
      w >> d >> s >> p.n >> p.nsrc >> src >> g >> o >> m;
      p.dst = Code(d);
      p.src = Code(s);
      p.source = FromHex(src);
      p.gains = FromHex(g);
      p.offsets = FromHex(o);
      p.map = FromHex(m);
      ASSERT_EQ(p.source.size(), p.nsrc * Width(p.src));
      ++pairs;
    } else if (tag == "C") {
      int k = 0;
      std::string lo, hi, want;
      w >> k >> lo >> hi >> want;
      Buffer src(p.source), gains(p.gains, 3), offsets(p.offsets), map(p.map, 2);
      const size_t outBytes = p.n * Width(p.dst);
      Buffer out(Bytes(outBytes, kFill), 3);
      const Set set{k & 2 ? gains.as<float>() : nullptr, k & 1 ? offsets.as<int16_t>() : nullptr,
                    k & 4 ? map.as<uint32_t>() : nullptr};
      const bool clamp = (k & 8) != 0;
      tqa::reduce::ApplyNUC({out.data(), p.dst}, {src.data(), p.src}, static_cast<uint32_t>(p.n), set.gains,
                            set.offsets, set.map, clamp, FromBits(lo), FromBits(hi));
      EXPECT_EQ(Hex(out.data(), outBytes), want) << PairName(p) << " variant " << k << " bounds " << lo << " " << hi;
      EXPECT_TRUE(out.GuardsIntact(outBytes));
      Bytes ref(outBytes);
      Reference(p.dst, p.src, ref.data(), src.data(), p.n, nullptr, &set, clamp, FromBits(lo), FromBits(hi));
      EXPECT_EQ(Hex(ref.data(), ref.size()), want) << "reference, " << PairName(p) << " variant " << k;
      ++single;
    } else if (tag == "Q") {
      int clamp = 0;
      std::string lo, hi, sets, g0, o0, m0, g1, m1, o2, want;
      w >> clamp >> lo >> hi >> sets >> g0 >> o0 >> m0 >> g1 >> m1 >> o2 >> want;
      Buffer src(p.source), index(FromHex(sets)), bg0(FromHex(g0)), bo0(FromHex(o0)), bm0(FromHex(m0)),
          bg1(FromHex(g1)), bm1(FromHex(m1)), bo2(FromHex(o2));
      const float* gains[4] = {bg0.as<float>(), bg1.as<float>(), nullptr, nullptr};
      const int16_t* offsets[4] = {bo0.as<int16_t>(), nullptr, bo2.as<int16_t>(), nullptr};
      const uint32_t* maps[4] = {bm0.as<uint32_t>(), bm1.as<uint32_t>(), nullptr, nullptr};
      const size_t outBytes = p.n * Width(p.dst);
      Buffer out(Bytes(outBytes, kFill), 3);
      tqa::reduce::ApplyNUC({out.data(), p.dst}, {src.data(), p.src}, index.data(), static_cast<uint32_t>(p.n), gains,
                            offsets, maps, clamp != 0, FromBits(lo), FromBits(hi));
      EXPECT_EQ(Hex(out.data(), outBytes), want) << "per-pixel sets, " << PairName(p) << " clamp " << clamp;
      EXPECT_TRUE(out.GuardsIntact(outBytes));
      const Set table[4] = {{gains[0], offsets[0], maps[0]}, {gains[1], nullptr, maps[1]}, {nullptr, offsets[2], nullptr}, {}};
      Bytes ref(outBytes);
      Reference(p.dst, p.src, ref.data(), src.data(), p.n, index.data(), table, clamp != 0, FromBits(lo), FromBits(hi));
      EXPECT_EQ(Hex(ref.data(), ref.size()), want) << "reference, per-pixel sets, " << PairName(p);
      ++perPixel;
    }
  }
  EXPECT_EQ(pairs, 81);
  EXPECT_EQ(single, 81 * (8 + 8 * 3));
  EXPECT_EQ(perPixel, 81 * 2);
}

namespace {

// One worked case: sources and expected results as doubles (every value here is exact in
// a double); empty tables are absent.
struct Example {
  EDataType dst, src;
  std::vector<double> source;
  std::vector<float> gains;
  std::vector<int16_t> offsets;
  std::vector<uint32_t> map;
  bool clamp;
  double lo, hi;
  std::vector<double> want;
};

Bytes Elements(EDataType t, const std::vector<double>& values) {
  Bytes b(values.size() * Width(t));
  WithType(t, [&](auto z) {
    using T = decltype(z);
    for (size_t i = 0; i < values.size(); ++i) Store(b.data() + i * sizeof(T), static_cast<T>(values[i]));
  });
  return b;
}

std::vector<double> Values(EDataType t, const Bytes& b) {
  std::vector<double> v(b.size() / Width(t));
  WithType(t, [&](auto z) {
    using T = decltype(z);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(Load<T>(b.data() + i * sizeof(T)));
  });
  return v;
}

// The example through the single-set form, and through the per-pixel set form with every
// pixel in set 1 of two (set 0 holds tables that would give other values).
std::vector<double> RunExample(const Example& e, bool perPixel) {
  const size_t n = e.map.empty() ? e.source.size() : e.map.size();
  Bytes src = Elements(e.src, e.source), out(n * Width(e.dst), kFill);
  const float* g = e.gains.empty() ? nullptr : e.gains.data();
  const int16_t* o = e.offsets.empty() ? nullptr : e.offsets.data();
  const uint32_t* m = e.map.empty() ? nullptr : e.map.data();
  const tqa::reduce::SNUCSet set{g, e.gains.size(), o, e.offsets.size(), m, e.map.size()};
  EXPECT_TRUE(tqa::reduce::IsNUCSetValid(set, static_cast<uint32_t>(n), e.source.size()));
  if (!perPixel) {
    tqa::reduce::ApplyNUC({out.data(), e.dst}, {src.data(), e.src}, static_cast<uint32_t>(n), g, o, m, e.clamp, e.lo,
                          e.hi);
  } else {
    const std::vector<float> otherGains(e.source.size(), 7.0f);
    const std::vector<int16_t> otherOffsets(e.source.size(), 11);
    const std::vector<uint8_t> sets(n, 1);
    const float* gains[2] = {otherGains.data(), g};
    const int16_t* offsets[2] = {otherOffsets.data(), o};
    const uint32_t* maps[2] = {nullptr, m};
    tqa::reduce::ApplyNUC({out.data(), e.dst}, {src.data(), e.src}, sets.data(), static_cast<uint32_t>(n), gains,
                          offsets, maps, e.clamp, e.lo, e.hi);
  }
  return Values(e.dst, out);
}

using E = EDataType;
constexpr double kI32Min = -2147483648.0;
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

const Example kExamples[] = {
    // Gain and offset in single precision, truncated; the low bits of what does not fit.
    {E::Int8, E::Int8, {3}, {1.5f}, {3}, {}, false, 0, 0, {7}},
    {E::Int8, E::Int8, {-3}, {1.5f}, {}, {}, false, 0, 0, {-4}},
    {E::Int8, E::UInt16, {300}, {1.0f}, {}, {}, false, 0, 0, {44}},
    {E::Int8, E::UInt16, {300}, {}, {}, {}, false, 0, 0, {44}},
    {E::Int16, E::Flt32, {1e10, 40000, -2.5}, {}, {}, {}, false, 0, 0, {0, -25536, -2}},
    {E::Int32, E::Flt32, {3e9, -3e9, 2147483520}, {}, {}, {}, false, 0, 0, {kI32Min, kI32Min, 2147483520}},
    {E::UInt32, E::Flt32, {-1.5, 5e9, 3e9, 1e20, kNaN}, {}, {}, {}, false, 0, 0, {4294967295, 705032704, 3e9, 0, 0}},
    {E::UInt32, E::UInt32, {5}, {-1.0f}, {}, {}, false, 0, 0, {4294967291}},
    // A NaN from the gain passes the clamp.
    {E::Int8, E::UInt16, {100}, {kNaNf}, {}, {}, true, 0, 16383, {0}},
    {E::Int32, E::UInt16, {100}, {kNaNf}, {}, {}, true, 0, 16383, {kI32Min}},
    {E::UInt32, E::UInt16, {100}, {kNaNf}, {}, {}, true, 0, 16383, {0}},
    {E::Int16, E::UInt16, {100}, {kNaNf}, {}, {}, false, 0, 0, {0}},
    // The upper bound is tested first.
    {E::Int16, E::Int16, {20, -20, 100}, {1, 1, 1}, {}, {}, true, 50, -10, {-10, 50, -10}},
    {E::Int16, E::Int16, {20, -20, 100}, {}, {}, {}, true, 50, -10, {-10, 50, -10}},
    {E::Int16, E::Int16, {7, 3}, {}, {}, {}, true, 10, 5, {5, 10}},
    // Bounds rounded to float with a gain, truncated to integers without.
    {E::Int8, E::Int8, {-4, 13, -3, 12}, {0.975f, 0.975f, 0.975f, 0.975f}, {}, {}, true, -3.7, 12.2, {-3, 12, -2, 11}},
    {E::Int8, E::Int16, {-5, 13}, {}, {}, {}, true, -3.7, 12.2, {-3, 12}},
    {E::Int16, E::Int16, {30000}, {}, {10000}, {}, true, -32768, 32767, {32767}},
    {E::Int16, E::Int16, {30000}, {}, {30000}, {}, true, 0, 32767, {32767}},
    {E::Int16, E::Int16, {32767}, {}, {1}, {}, true, 0, 30000, {30000}},
    {E::Int32, E::UInt32, {5, 3000000000}, {}, {}, {}, true, kI32Min, 2147483647, {5, 2147483647}},
    {E::UInt32, E::UInt32, {3}, {1.0f}, {-5}, {}, true, 0, 4294967295, {0}},
    {E::UInt32, E::UInt32, {3}, {}, {-5}, {}, true, 0, 4294967295, {0}},
    {E::UInt32, E::UInt32, {3}, {}, {-5}, {}, false, 0, 0, {4294967294}},
    {E::UInt32, E::UInt32, {4294967295, 4294967167}, {1, 1}, {}, {}, true, 0, 4294967295, {0, 4294967040}},
    {E::UInt32, E::UInt32, {4294967295}, {}, {}, {}, true, 0, 4294967295, {4294967295}},
    {E::UInt16, E::UInt16, {16000, 100, 65535}, {}, {1000, -200, 0}, {}, true, 0, 16383, {16383, 0, 16383}},
    {E::UInt16, E::UInt16, {16383, 65535}, {1.0001f, 1.0001f}, {}, {}, false, 0, 0, {16384, 5}},
    {E::Int32, E::Int32, {16777217, 2147483647}, {1, 1}, {}, {}, false, 0, 0, {16777216, kI32Min}},
    {E::Int32, E::Int32, {16777217}, {1}, {}, {}, true, 0, 16777217, {16777216}},
    {E::Int32, E::Flt64, {16777217}, {1}, {}, {}, false, 0, 0, {16777217}},
    {E::Int32, E::Flt32, {10}, {0.1f}, {}, {}, false, 0, 0, {1}},
    {E::Int32, E::Flt64, {10}, {0.1f}, {}, {}, false, 0, 0, {1}},
    {E::UInt32, E::UInt8, {10}, {}, {-20}, {}, true, 0, 65535, {0}},
    {E::UInt32, E::UInt8, {10}, {}, {-20}, {}, false, 0, 0, {4294967286}},
    {E::Int8, E::Int8, {-128, -1, 0, 127}, {}, {}, {}, true, -200, 200, {-128, -1, 0, 127}},
    {E::UInt32, E::Int8, {-1}, {}, {}, {}, true, 0, 100, {0}},
    {E::Int8, E::UInt32, {50}, {}, {}, {}, true, -128, 127, {50}},
    // The bad-pixel map chooses where source, gain and offset are read.
    {E::UInt16, E::UInt16, {10, 20, 30}, {1, 2, 3}, {1, 2, 3}, {2, 2, 0}, false, 0, 0, {93, 93, 11}},
    {E::Int16, E::UInt16, {1, 2, 3, 4, 5, 100}, {1, 1, 1, 1, 1, 2}, {0, 0, 0, 0, 0, -10}, {5}, false, 0, 0, {190}},
    {E::Int16, E::UInt16, {100}, {2.5f}, {-10}, {}, false, 0, 0, {240}},
    // Plain conversions.
    {E::Int16, E::Flt32, {2.9, -2.9}, {}, {}, {}, false, 0, 0, {2, -2}},
    {E::Int16, E::Flt32, {-2.9}, {}, {}, {}, true, 0, 255, {0}},
    {E::UInt8, E::Int16, {300}, {}, {}, {}, false, 0, 0, {44}},
    {E::UInt8, E::Flt32, {300.7}, {}, {}, {}, false, 0, 0, {44}},
    // Wider destinations: single precision with a gain unless the source is double.
    {E::Flt64, E::Int8, {100}, {1.5f}, {-20}, {}, false, 0, 0, {130}},
    {E::Flt64, E::Int32, {16777217}, {1}, {}, {}, false, 0, 0, {16777216}},
    {E::Int64, E::Int64, {1099511627777}, {1}, {}, {}, false, 0, 0, {1099511627776}},
    {E::Flt64, E::UInt32, {4000000129}, {1}, {}, {}, false, 0, 0, {4000000256}},
    {E::Flt64, E::Int32, {16777217}, {}, {}, {}, false, 0, 0, {16777217}},
    {E::Int64, E::Int64, {1099511627777}, {}, {}, {}, false, 0, 0, {1099511627777}},
    {E::Flt64, E::UInt32, {4000000129}, {}, {}, {}, false, 0, 0, {4000000129}},
    {E::Flt64, E::UInt32, {5}, {}, {-10}, {}, false, 0, 0, {-5}},
    {E::Int64, E::UInt32, {5}, {}, {-10}, {}, false, 0, 0, {-5}},
    {E::UInt32, E::UInt32, {5}, {}, {-10}, {}, false, 0, 0, {4294967291}},
    {E::Flt32, E::Flt32, {kNaN}, {}, {}, {}, true, 0, 1, {kNaN}},
    {E::Flt64, E::Flt32, {kNaN}, {2}, {}, {}, true, 0, 1, {kNaN}},
    // Bounds beyond the float range are infinities in a float clamp, not in a double one.
    {E::Flt32, E::Flt32, {kInf, -kInf}, {}, {}, {}, true, -1e300, 1e300, {kInf, -kInf}},
    {E::Flt64, E::Flt32, {kInf, -kInf}, {}, {}, {}, true, -1e300, 1e300, {1e300, -1e300}},
    {E::Flt32, E::Int16, {-7, 7}, {}, {}, {}, true, -2.5, 2.5, {-2.5, 2.5}},
    // The int32 destination takes int8 sources by the same rule.
    {E::Int32, E::Int8, {-128, 5, 127}, {2, 2, 2}, {1, 1, 1}, {}, false, 0, 0, {-255, 11, 255}},
    {E::Int32, E::Int8, {-128, 5}, {}, {-32768, 3}, {}, false, 0, 0, {-32896, 8}},
    {E::Int32, E::Int8, {-128, 100}, {}, {}, {}, true, -100, 50.9, {-100, 50}},
    // A NaN bound disables its side in every clamp type.
    {E::Int16, E::Int16, {-30000, 200}, {}, {}, {}, true, kNaN, 100, {-30000, 100}},
    {E::Int16, E::Int16, {30000, -10}, {}, {}, {}, true, -5, kNaN, {30000, -5}},
    {E::Int16, E::UInt16, {100, 20}, {1, 1}, {}, {}, true, kNaN, 50, {50, 20}},
    {E::Flt64, E::Flt64, {-1e300, 1e300}, {}, {}, {}, true, 0, kNaN, {0, 1e300}},
    // Bounds beyond int64 saturate.
    {E::Int32, E::Int32, {kI32Min, 2147483647}, {}, {}, {}, true, -1e30, 1e30, {kI32Min, 2147483647}},
    {E::Int16, E::Int16, {5}, {}, {}, {}, true, -kInf, -1e30, {0}},
};

}  // namespace

TEST(ApplyNUC, WorkedExamplesInBothForms) {
  for (const Example& e : kExamples) {
    for (bool perPixel : {false, true}) {
      const auto got = RunExample(e, perPixel);
      ASSERT_EQ(got.size(), e.want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(e.want[i])) {
          EXPECT_TRUE(std::isnan(got[i])) << "element " << i;
        } else {
          EXPECT_EQ(got[i], e.want[i]) << "destination " << static_cast<int>(e.dst) << " source "
                                       << static_cast<int>(e.src) << " element " << i << " source value "
                                       << e.source[e.map.empty() ? i : e.map[i]]
                                       << (perPixel ? " (per-pixel sets)" : "");
        }
      }
    }
  }
}

// int64 values beyond a double's 53 bits, and offset sums beyond int64: a clamp compares
// them as the exact sum would be compared; without a clamp they keep its low bits.
TEST(ApplyNUC, Int64SumsAndBoundsBeyondTheRange) {
  struct Case {
    int64_t source;
    int16_t offset;
    bool clamp;
    double lo, hi;
    int64_t want;
  };
  const Case cases[] = {
      {kI64Max, 5, true, -kInf, kInf, kI64Max},
      {kI64Max, 5, false, 0, 0, kI64Min + 4},
      {kI64Min, -5, true, -kInf, kInf, kI64Min},
      {kI64Min, -5, false, 0, 0, kI64Max - 4},
      {kI64Max - 3, 0, true, -1e30, 1e30, kI64Max - 3},
      {kI64Min + 3, 0, true, -1e30, 1e30, kI64Min + 3},
      {kI64Min + 3, 0, true, 1e19, 1e30, kI64Max},
      {kI64Max, 1, true, kNaN, 9.2e18, 9200000000000000000},
      {kI64Min, -1, true, kNaN, kNaN, kI64Min},
      {1, 0, true, kNaN, -1e19, kI64Min},
  };
  for (const Case& c : cases) {
    int64_t out = 0;
    tqa::reduce::ApplyNUC({&out, E::Int64}, {const_cast<int64_t*>(&c.source), E::Int64}, 1, nullptr, &c.offset,
                          nullptr, c.clamp, c.lo, c.hi);
    EXPECT_EQ(out, c.want) << c.source << " + " << c.offset << " in [" << c.lo << ", " << c.hi << "]";
  }
}

// Without tables the same element type is copied byte for byte, NaN payloads and signed
// zeros included, also in place.
TEST(ApplyNUC, SameTypeWithoutTablesIsAnExactCopy) {
  const uint32_t floats[] = {0x7F800001u, 0xFFC00123u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0x3F800000u,
                             0xFF800000u, 0x7FBFFFFFu, 0x00800000u};
  const uint64_t doubles[] = {0x7FF0000000000001ull, 0xFFF8000000000123ull, 0x8000000000000000ull, 1ull};
  std::vector<uint32_t> f(floats, floats + 9), fout(9, 0);
  tqa::reduce::ApplyNUC({fout.data(), E::Flt32}, {f.data(), E::Flt32}, 9, nullptr, nullptr, nullptr, false, 0, 0);
  EXPECT_EQ(fout, f);
  tqa::reduce::ApplyNUC({f.data(), E::Flt32}, {f.data(), E::Flt32}, 9, nullptr, nullptr, nullptr, false, 0, 0);
  EXPECT_EQ(f, fout);
  std::vector<uint64_t> d(doubles, doubles + 4), dout(4, 0);
  tqa::reduce::ApplyNUC({dout.data(), E::Flt64}, {d.data(), E::Flt64}, 4, nullptr, nullptr, nullptr, false, 0, 0);
  EXPECT_EQ(dout, d);
}

// Counts of 0 and of 2^31 or more, unhandled element types and missing buffers leave the
// destination as it was (and read nothing: the one-element buffers would not hold more).
TEST(ApplyNUC, WritesNothingForEmptyCountsUnhandledTypesAndMissingBuffers) {
  uint16_t src = 7, dst = 0xABCD;
  const float gain = 2;
  const uint8_t set = 0;
  const float* gains[1] = {&gain};
  const int16_t* offsets[1] = {nullptr};
  const uint32_t* maps[1] = {nullptr};
  auto both = [&](EDataType d, EDataType s, uint32_t count, void* dp, void* sp) {
    tqa::reduce::ApplyNUC({dp, d}, {sp, s}, count, &gain, nullptr, nullptr, false, 0, 0);
    tqa::reduce::ApplyNUC({dp, d}, {sp, s}, &set, count, gains, offsets, maps, false, 0, 0);
  };
  for (uint32_t count : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    both(E::UInt16, E::UInt16, count, &dst, &src);
    EXPECT_EQ(dst, 0xABCD) << count;
  }
  const int bad[] = {7, 10, 11, 12, 13, 14, 15, 99, -1};
  for (int b : bad) {
    both(static_cast<EDataType>(b), E::UInt16, 1, &dst, &src);
    both(E::UInt16, static_cast<EDataType>(b), 1, &dst, &src);
    EXPECT_EQ(dst, 0xABCD) << b;
  }
  both(E::UInt16, E::UInt16, 1, &dst, nullptr);
  both(E::UInt16, E::UInt16, 1, nullptr, &src);
  tqa::reduce::ApplyNUC({&dst, E::UInt16}, {&src, E::UInt16}, nullptr, 1, gains, offsets, maps, false, 0, 0);
  tqa::reduce::ApplyNUC({&dst, E::UInt16}, {&src, E::UInt16}, &set, 1, nullptr, offsets, maps, false, 0, 0);
  EXPECT_EQ(dst, 0xABCD);
  both(E::UInt16, E::UInt16, 1, &dst, &src);
  EXPECT_EQ(dst, 14);
}

// A destination overlapping the source or a table gives what one pixel after the other
// gives, at every distance, in every pair, in both forms.
TEST(ApplyNUC, OverlappingBuffersFollowIndexOrder) {
  std::mt19937 rng(11);
  constexpr size_t n = 41;
  const std::vector<uint8_t> sets(n, 0);
  int runs = 0;
  for (EDataType dt : kTypes) {
    for (EDataType st : kTypes) {
      for (int shift : {-9, -1, 0, 2, 8}) {
        for (int k = 0; k < 16; ++k) {
          // One arena: the source at 64, the destination shift bytes away; then the map,
          // the offsets and the gains, with room after them for a destination over them.
          Bytes arena(64 + n * 8 + 64 + n * 4 + n * 2 + n * 4 + n * 8 + 16);
          for (auto& b : arena) b = static_cast<uint8_t>(rng());
          const size_t so = 64, dofs = static_cast<size_t>(64 + shift);
          uint8_t* map = arena.data() + 64 + n * 8 + 64;
          uint8_t* offsets = map + n * 4;
          uint8_t* gains = offsets + n * 2;
          for (size_t i = 0; i < n; ++i) {
            Store(gains + i * 4, static_cast<float>(rng() % 2000) / 500.0f - 1.0f);
            Store(map + i * 4, static_cast<uint32_t>(rng() % n));
          }
          // Sources of floating types as small finite values, so that NaN bits play no part.
          WithType(st, [&](auto z) {
            using S = decltype(z);
            if constexpr (std::is_floating_point_v<S>)
              for (size_t i = 0; i < n; ++i) Store(arena.data() + so + i * sizeof(S), static_cast<S>(rng() % 20001) - 10000);
          });
          // With k & 8 the destination lies over the offsets and gains instead of the source.
          uint8_t* dst = k & 8 ? offsets + static_cast<size_t>(shift + 9) : arena.data() + dofs;
          const bool clamp = ((k ^ shift) & 1) != 0;
          const Set set{k & 2 ? reinterpret_cast<const float*>(gains) : nullptr,
                        k & 4 ? reinterpret_cast<const int16_t*>(offsets) : nullptr,
                        k & 1 ? reinterpret_cast<const uint32_t*>(map) : nullptr};
          // The same arena twice more: for the reference and for the per-pixel set form.
          Bytes want = arena, perPixel = arena;
          auto moved = [&](Bytes& b, const auto* p) {
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
            return p ? reinterpret_cast<const T*>(b.data() + (reinterpret_cast<const uint8_t*>(p) - arena.data()))
                     : nullptr;
          };
          const ptrdiff_t dAt = dst - arena.data();
          const Set wantSet{moved(want, set.gains), moved(want, set.offsets), moved(want, set.map)};
          Reference(dt, st, want.data() + dAt, want.data() + so, n, nullptr, &wantSet, clamp, -500, 30000);
          tqa::reduce::ApplyNUC({dst, dt}, {arena.data() + so, st}, n, set.gains, set.offsets, set.map, clamp, -500,
                                30000);
          const std::string where = "destination " + std::to_string(static_cast<int>(dt)) + " source " +
                                    std::to_string(static_cast<int>(st)) + " shift " + std::to_string(shift) +
                                    " variant " + std::to_string(k);
          EXPECT_EQ(Hex(arena.data(), arena.size()), Hex(want.data(), want.size())) << where;
          const float* g[1] = {moved(perPixel, set.gains)};
          const int16_t* o[1] = {moved(perPixel, set.offsets)};
          const uint32_t* m[1] = {moved(perPixel, set.map)};
          tqa::reduce::ApplyNUC({perPixel.data() + dAt, dt}, {perPixel.data() + so, st}, sets.data(), n, g, o, m, clamp,
                                -500, 30000);
          EXPECT_EQ(Hex(perPixel.data(), perPixel.size()), Hex(want.data(), want.size())) << "per-pixel sets, " << where;
          ++runs;
        }
      }
    }
  }
  EXPECT_EQ(runs, 81 * 5 * 16);
}

TEST(ApplyNUC, InPlaceWithAMapReadsWhatEarlierPixelsWrote) {
  std::vector<uint16_t> v = {10, 20, 30};
  const std::vector<uint32_t> map = {1, 0, 0};
  const std::vector<float> gains(3, 2.0f);
  tqa::reduce::ApplyNUC({v.data(), E::UInt16}, {v.data(), E::UInt16}, 3, gains.data(), nullptr, map.data(), false, 0, 0);
  EXPECT_EQ(v, (std::vector<uint16_t>{40, 80, 80}));
}

TEST(NUCTables, ValidSetsReadOnlyInsideTheirTables) {
  const std::vector<uint32_t> map = {0, 3, 9, 2};
  const std::vector<uint32_t> shortMap = {0, 3, 2};
  const float g[10] = {};
  const int16_t o[10] = {};
  struct Case {
    const char* what;
    tqa::reduce::SNUCSet set;
    uint32_t count;
    uint64_t sourceCount;
    bool valid;
  };
  const Case cases[] = {
      {"no tables", {}, 4, 4, true},
      {"count beyond the source", {}, 5, 4, false},
      {"gains for every pixel", {g, 4, nullptr, 0, nullptr, 0}, 4, 10, true},
      {"gains too short", {g, 3, nullptr, 0, nullptr, 0}, 4, 10, false},
      {"offsets too short", {nullptr, 0, o, 3, nullptr, 0}, 4, 10, false},
      {"a map within source and tables", {g, 10, o, 10, map.data(), 4}, 4, 10, true},
      {"a map entry beyond the source", {nullptr, 0, nullptr, 0, map.data(), 4}, 4, 9, false},
      {"a map entry beyond the gains", {g, 9, nullptr, 0, map.data(), 4}, 4, 10, false},
      {"a map entry beyond the offsets", {nullptr, 0, o, 9, map.data(), 4}, 4, 10, false},
      {"a map shorter than the output", {nullptr, 0, nullptr, 0, shortMap.data(), 3}, 4, 10, false},
      {"a map longer than the output", {nullptr, 0, nullptr, 0, map.data(), 4}, 2, 4, true},
      {"a count that writes nothing", {g, 0, nullptr, 0, nullptr, 0}, 0x80000000u, 0, true},
      {"no pixels", {g, 0, nullptr, 0, nullptr, 0}, 0, 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(tqa::reduce::IsNUCSetValid(c.set, c.count, c.sourceCount), c.valid) << c.what;

  const tqa::reduce::SNUCSet sets[3] = {{g, 10, o, 10, nullptr, 0}, {g, 2, nullptr, 0, nullptr, 0}, {g, 10, o, 10, map.data(), 4}};
  const uint8_t index[4] = {0, 2, 2, 0};
  const uint8_t naming1[4] = {0, 1, 0, 0};
  const uint8_t beyond[4] = {0, 3, 0, 0};
  EXPECT_TRUE(tqa::reduce::AreNUCPlanesValid(index, 4, sets, 3, 10));  // set 1 is invalid but never named
  EXPECT_FALSE(tqa::reduce::AreNUCPlanesValid(naming1, 4, sets, 3, 10));
  EXPECT_FALSE(tqa::reduce::AreNUCPlanesValid(beyond, 4, sets, 3, 10));
  EXPECT_FALSE(tqa::reduce::AreNUCPlanesValid(index, 4, sets, 2, 10));
  EXPECT_FALSE(tqa::reduce::AreNUCPlanesValid(index, 4, sets, 3, 9));
  EXPECT_FALSE(tqa::reduce::AreNUCPlanesValid(nullptr, 4, sets, 3, 10));
  EXPECT_TRUE(tqa::reduce::AreNUCPlanesValid(nullptr, 0, nullptr, 0, 0));
}
