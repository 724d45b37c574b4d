// The table index of every one of the 2^32 float bit patterns, taken through the float
// kernel, against floor(double(v) + 0.5) with the clamps and NaN at entry 0. The bounds
// change from block to block, so that each pair (zero to the top, narrow, inverted,
// equal) meets several stretches of the float line.
// Under the sanitizers every 16th block is swept; tests/tqareduce/lutsweep_test.cmake
// builds the program once more, optimised and without them, to sweep every block (the
// test labelled "long").

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tqareduce/lut.h"

namespace {

#ifdef TQA_LUT_FULL_SWEEP
constexpr uint64_t kStride = 1;
#else
constexpr uint64_t kStride = 16;
#endif

struct Bounds {
  uint16_t lo, hi;
};
constexpr Bounds kBounds[] = {{0, 65535}, {3, 20}, {100, 40}, {7, 7}, {1, 65534}, {0, 0}, {32767, 32768}};

uint32_t Expected(float v, Bounds b) {
  if (std::isnan(v)) return 0;
  const double d = v;
  if (b.lo > d) return b.lo;
  if (d > b.hi) return b.hi;
  return static_cast<uint32_t>(std::floor(d + 0.5));
}

TEST(LUTSweep, EveryFloatBitPatternIndexesAsExactRounding) {
  // Entry k holds k as a value and k's two bytes folded as a status.
  std::vector<float> lut(65536);
  std::vector<uint8_t> lutStatus(65536);
  for (uint32_t k = 0; k < lut.size(); ++k) {
    lut[k] = static_cast<float>(k);
    lutStatus[k] = static_cast<uint8_t>(k ^ (k >> 8));
  }
  constexpr uint32_t kBlock = 1u << 20;
  std::vector<uint32_t> in(kBlock);
  std::vector<uint32_t> out(kBlock);
  std::vector<uint8_t> status(kBlock);
  uint64_t mismatches = 0;
  for (uint64_t first = 0; first < (uint64_t{1} << 32); first += kStride * kBlock) {
    const Bounds b = kBounds[(first / kBlock) % std::size(kBounds)];
    for (uint32_t i = 0; i < kBlock; ++i) in[i] = static_cast<uint32_t>(first) + i;
    ASSERT_TRUE(tqa::reduce::ApplyLUT({in.data(), tqa::EDataType::Flt32}, {out.data(), tqa::EDataType::UInt32},
                                      status.data(), kBlock, lut.data(), lutStatus.data(), b.lo, b.hi));
    for (uint32_t i = 0; i < kBlock; ++i) {
      float v;
      std::memcpy(&v, &in[i], sizeof v);
      const uint32_t k = Expected(v, b);
      // A NaN or an infinity adds the invalid bit to its entry's status.
      const uint8_t want = static_cast<uint8_t>(lutStatus[k] | (std::isfinite(v) ? 0 : 0x20));
      if (out[i] != k || status[i] != want) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << std::hexfloat << "bits 0x" << std::hex << in[i] << " (" << v << ") with lo " << std::dec
                        << b.lo << ", hi " << b.hi << ": index " << out[i] << ", expected " << k;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
