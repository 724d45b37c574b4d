// The reflected CRC-32 on each of its paths (slice-by-8 tables, carry-less folding)
// against a bit-at-a-time reference: every length around the folding path's 64- and
// 16-byte steps, every alignment, running registers and long blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "kernelpaths.h"
#include "tqa/crc.h"

namespace {

using tqa::kCpuPclmul;
using tqa::kCpuSse41;

// One bit at a time, the polynomial reflected: the definition itself.
uint32_t Bitwise(const uint8_t* p, size_t n, uint32_t reg) {
  for (size_t i = 0; i < n; ++i) {
    reg ^= p[i];
    for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
  }
  return reg;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

class CrcPaths : public tqatest::KernelPathTest {};

TEST_P(CrcPaths, EveryLengthAndAlignmentMatchesBitwise) {
  // A 64-byte aligned base, so that offsets 0..15 give every 16-byte alignment.
  std::vector<uint8_t> storage = RandomBytes(700 + 64 + 16, 99);
  uint8_t* base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
  std::mt19937 rng(5);
  size_t mismatches = 0;
  for (size_t n = 0; n <= 700; ++n) {
    for (size_t offset = 0; offset < 16; ++offset) {
      const uint32_t reg = rng();  // a running register, not only the initial one
      const uint8_t* p = base + offset;
      const uint32_t got = tqa::CalcMultBlockCRC32(p, static_cast<uint32_t>(n), reg);
      if (got != Bitwise(p, n, reg) && ++mismatches < 10) ADD_FAILURE() << "length " << n << " offset " << offset;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(CrcPaths, LongBlocksInPieces) {
  const auto data = RandomBytes((1 << 20) + 77, 17);
  const uint32_t want = ~Bitwise(data.data(), data.size(), 0xFFFFFFFFu);
  EXPECT_EQ(tqa::CalcBlockCRC32(data.data(), static_cast<uint32_t>(data.size())), want);
  // Pieces of uneven lengths: each call folds what it can and leaves the rest to the tables.
  std::mt19937 rng(3);
  uint32_t reg = tqa::InitCRC32();
  for (size_t at = 0; at < data.size();) {
    const size_t piece = std::min<size_t>(data.size() - at, rng() % 5000);
    reg = tqa::CalcMultBlockCRC32(data.data() + at, static_cast<uint32_t>(piece), reg);
    at += piece;
  }
  EXPECT_EQ(tqa::FiniCRC32(reg), want);
}

// Sums that run while another thread switches paths: each call takes one path or the
// other, both give the same bits.
TEST(CrcSwitch, PathsSwitchedWhileSumming) {
  const auto data = RandomBytes(1 << 16, 23);
  const uint32_t want = ~Bitwise(data.data(), data.size(), 0xFFFFFFFFu);
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    for (int i = 0; !stop.load(); ++i) tqatest::ForcePath(i % 2 ? 0 : kCpuPclmul | kCpuSse41, tqa::pixels::kStreamBytes);
  });
  std::vector<std::thread> summers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t) {
    summers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (tqa::CalcBlockCRC32(data.data(), static_cast<uint32_t>(data.size())) != want) ++wrong;
      }
    });
  }
  for (auto& s : summers) s.join();
  stop = true;
  toggler.join();
  tqatest::ReleasePath();
  EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, CrcPaths,
                         testing::Values(tqatest::KernelPath{"baseline", 0},
                                         tqatest::KernelPath{"pclmul", kCpuPclmul | kCpuSse41}),
                         tqatest::KernelPathName);

}  // namespace
