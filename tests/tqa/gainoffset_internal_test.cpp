// Gain and offset correction of legacy images, on the baseline and the AVX2 path: bit
// for bit against numpy float32 arithmetic (tests/peers/gainoffset.py) for all ten
// element types, each with and without gains and offsets, under the type's own bounds,
// narrower ones and inverted ones; and the rules' own examples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "calibration/gainoffset.h"
#include "kernelpaths.h"
#include "support.h"

#include <fmt/format.h>

namespace {

template <class T>
std::string HexOf(const std::vector<T>& v) {
  return tqatest::Hex(v.data(), v.size() * sizeof(T));
}
template <class T>
std::string HexOf(T v) {
  return tqatest::Hex(&v, sizeof v);
}

template <class T>
const char* NumpyName() {
  if constexpr (std::is_same_v<T, float>)
    return "float32";
  else if constexpr (std::is_same_v<T, double>)
    return "float64";
  else if constexpr (std::is_signed_v<T>)
    return sizeof(T) == 1 ? "int8" : sizeof(T) == 2 ? "int16" : sizeof(T) == 4 ? "int32" : "int64";
  else
    return sizeof(T) == 1 ? "uint8" : sizeof(T) == 2 ? "uint16" : sizeof(T) == 4 ? "uint32" : "uint64";
}

// Elements that reach every branch: the extremes, small values around the rounding
// halves, 2^24 + 1 and random bits; floats add NaN, infinities, subnormals and huge values.
template <class T>
std::vector<T> Elements(std::mt19937_64& rng, size_t n) {
  using L = std::numeric_limits<T>;
  std::vector<T> v = {L::lowest(), L::max(), T(0), T(1), T(2), T(3), T(10), T(100), T(127)};
  if constexpr (std::is_signed_v<T>) v.insert(v.end(), {T(-1), T(-3), T(-10), T(-128)});
  if constexpr (sizeof(T) >= 4) v.insert(v.end(), {T(16777217), T(16777216), T(L::max() - 1)});
  if constexpr (std::is_floating_point_v<T>) {
    v.insert(v.end(), {L::quiet_NaN(), L::infinity(), -L::infinity(), L::denorm_min(), T(-0.0), T(2.5), T(-2.5),
                       T(1e30), T(-1e30), T(0.49999997)});
  }
  while (v.size() < n) {
    const uint64_t bits = rng();
    T x;
    if constexpr (std::is_floating_point_v<T>) {
      switch (bits % 4) {
        case 0: std::memcpy(&x, &bits, sizeof x); break;
        case 1: x = static_cast<T>(std::uniform_real_distribution<double>(-300, 300)(rng)); break;
        case 2: x = static_cast<T>(std::uniform_real_distribution<double>(-1e20, 1e20)(rng)); break;
        default: x = static_cast<T>(static_cast<int64_t>(rng() % 2001) - 1000) / T(4); break;
      }
    } else if (bits % 3 == 0) {
      x = static_cast<T>(static_cast<int64_t>(rng() % 601) - 300);
    } else {
      std::memcpy(&x, &bits, sizeof x);
    }
    v.push_back(x);
  }
  return v;
}

std::vector<float> Gains(std::mt19937_64& rng, size_t n) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> g = {1.0f, 1.5f, 0.25f, -1.0f, 0.0f, nan, inf, -inf, 1e30f, 3e-39f};
  while (g.size() < n) {
    const uint64_t pick = rng() % 5;
    if (pick == 0)
      g.push_back(1.0f);
    else if (pick == 4)
      g.push_back(static_cast<float>(static_cast<int>(rng() % 17) - 8) / 4.0f);
    else
      g.push_back(std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng));
  }
  std::shuffle(g.begin(), g.end(), rng);
  return g;
}

std::vector<int16_t> Offsets(std::mt19937_64& rng, size_t n) {
  std::vector<int16_t> o = {-32768, 32767, 0, -2, -10, 1};
  while (o.size() < n) o.push_back(static_cast<int16_t>(rng() % 3 == 0 ? static_cast<int>(rng() % 21) - 10 : rng()));
  std::shuffle(o.begin(), o.end(), rng);
  return o;
}

template <class T>
struct Run {
  std::vector<T> data;
  bool gains, offsets;
  T lower, upper;
};

// Every case of one element type, corrected here and by the peer.
template <class T>
void CompareWithNumpy(std::mt19937_64& rng) {
  SCOPED_TRACE(NumpyName<T>());
  constexpr size_t n = 331;  // not a multiple of any vector width
  const std::vector<float> gains = Gains(rng, n);
  const std::vector<int16_t> offsets = Offsets(rng, n);
  using L = std::numeric_limits<T>;
  std::vector<std::pair<T, T>> bounds = {{L::lowest(), L::max()}};
  if constexpr (std::is_floating_point_v<T>) {
    bounds.push_back({T(-100), T(100)});
  } else {
    bounds.push_back({T(L::lowest() / 2 + 3), T(L::max() / 3)});
    bounds.push_back({T(5), T(-5)});  // inverted: the rules' order of tests decides
    bounds.push_back({T(7), T(7)});
  }
  std::vector<Run<T>> runs;
  std::string cases;
  for (const auto& [lower, upper] : bounds)
    for (const bool g : {true, false})
      for (const bool o : {true, false}) {
        std::vector<T> data = Elements<T>(rng, n);
        std::shuffle(data.begin(), data.end(), rng);
        // A NaN element meets no NaN gain: which of two NaNs a product keeps is the
        // instruction's choice, not the rules'.
        if constexpr (std::is_floating_point_v<T>)
          for (size_t i = 0; i < n; ++i)
            if (std::isnan(data[i]) && std::isnan(gains[i])) data[i] = T(1);
        cases += fmt::format("{} {} {} {} {} {}\n", NumpyName<T>(), HexOf(lower), HexOf(upper), HexOf(data),
                             g ? HexOf(gains) : "-", o ? HexOf(offsets) : "-");
        runs.push_back({data, g, o, lower, upper});
      }
  tqatest::TempDir dir;
  tqatest::WriteFile(dir.file("cases.txt"), cases);
  std::istringstream out(tqatest::Peer("gainoffset.py", {dir.file("cases.txt")}));
  for (size_t k = 0; k < runs.size(); ++k) {
    Run<T>& r = runs[k];
    SCOPED_TRACE(fmt::format("bounds {} {}, gains {}, offsets {}", r.lower, r.upper, r.gains, r.offsets));
    std::string expected;
    ASSERT_TRUE(std::getline(out, expected));
    tqa::ApplyGainOffset(r.data.data(), static_cast<uint32_t>(n), r.gains ? gains.data() : nullptr,
                         r.offsets ? offsets.data() : nullptr, r.lower, r.upper);
    const std::string got = HexOf(r.data);
    if (got == expected) continue;
    for (size_t i = 0; i < n; ++i) {
      const std::string e = expected.substr(2 * i * sizeof(T), 2 * sizeof(T));
      ASSERT_EQ(HexOf(r.data[i]), e) << "element " << i;
    }
  }
}

class GainOffsetPaths : public tqatest::KernelPathTest {};

TEST_P(GainOffsetPaths, BitExactAgainstNumpyForEveryElementType) {
  std::mt19937_64 rng(6105);
  CompareWithNumpy<int8_t>(rng);
  CompareWithNumpy<uint8_t>(rng);
  CompareWithNumpy<int16_t>(rng);
  CompareWithNumpy<uint16_t>(rng);
  CompareWithNumpy<int32_t>(rng);
  CompareWithNumpy<uint32_t>(rng);
  CompareWithNumpy<int64_t>(rng);
  CompareWithNumpy<uint64_t>(rng);
  CompareWithNumpy<float>(rng);
  CompareWithNumpy<double>(rng);
}

template <class T>
T Corrected(T element, const float* gain, const int16_t* offset) {
  tqa::ApplyGainOffset(&element, 1, gain, offset, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
  return element;
}

TEST_P(GainOffsetPaths, TheRulesExamples) {
  const float g1 = 1.0f, g15 = 1.5f, g025 = 0.25f, nan = std::numeric_limits<float>::quiet_NaN();
  const int16_t om2 = -2, om10 = -10, o0 = 0;
  EXPECT_EQ(Corrected<uint8_t>(200, &g15, nullptr), 255);
  EXPECT_EQ(Corrected<int16_t>(-3, &g1, &om2), -5);
  EXPECT_EQ(Corrected<int16_t>(10, &g025, nullptr), 3);
  EXPECT_EQ(Corrected<int16_t>(-10, &g025, nullptr), -3);
  EXPECT_EQ(Corrected<uint16_t>(5, nullptr, &om10), 0);
  EXPECT_EQ(Corrected<int32_t>(16777217, &g1, &o0), 16777216);
  // A NaN gain gives an integer element its lower bound, also for 64-bit types.
  EXPECT_EQ(Corrected<int16_t>(7, &nan, nullptr), -32768);
  EXPECT_EQ(Corrected<uint32_t>(7, &nan, &om2), 0u);
  EXPECT_EQ(Corrected<int64_t>(7, &nan, nullptr), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Corrected<uint64_t>(7, &nan, nullptr), 0u);
  EXPECT_TRUE(std::isnan(Corrected<float>(7, &nan, nullptr)));
  EXPECT_TRUE(std::isnan(Corrected<double>(7, &nan, &om2)));
  // Floats keep negative values; only the largest magnitudes are limited.
  EXPECT_EQ(Corrected<float>(-3.0f, &g15, &om2), -6.5f);
  const float huge = 1e38f;
  EXPECT_EQ(Corrected<float>(1e38f, &huge, nullptr), std::numeric_limits<float>::max());
  EXPECT_EQ(Corrected<double>(-1e308, &huge, nullptr), std::numeric_limits<double>::lowest());
  EXPECT_EQ(Corrected<double>(-1e308, &g15, nullptr), -1.5e308);
  // uint64 values from 2^63 upward come back exactly.
  EXPECT_EQ(Corrected<uint64_t>(uint64_t{3} << 62, &g1, nullptr), uint64_t{3} << 62);

  // A count of 0 touches nothing; short counts are corrected like long ones.
  uint16_t data[4] = {1, 2, 3, 4};
  const float gains[4] = {2, 2, 2, 2};
  tqa::ApplyGainOffset(data, 0, gains, nullptr, uint16_t{0}, uint16_t{65535});
  EXPECT_EQ(data[0], 1);
  tqa::ApplyGainOffset(data, 3, gains, nullptr, uint16_t{0}, uint16_t{65535});
  EXPECT_EQ(data[0] + 10 * data[1] + 100 * data[2] + 1000 * data[3], 2 + 40 + 600 + 4000);
}

INSTANTIATE_TEST_SUITE_P(Paths, GainOffsetPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0},
                                         tqatest::KernelPath{"avx2", tqa::kCpuAvx2}),
                         tqatest::KernelPathName);

}  // namespace
