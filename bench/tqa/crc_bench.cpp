// CRC-32 over 64 MiB beside zlib's crc32 of the same bytes, and CRC-16 for scale.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tqa/crc.h"

namespace {

// Times the library's CRC routines and zlib's crc32 over one shared pseudo-random buffer. Data()
// builds that buffer on its first call and returns the same bytes afterwards, and each benchmark
// fetches it before its timed loop. BM_Crc32 also compares its result with zlib's.
constexpr size_t kBytes = size_t{64} << 20;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kBytes);
    uint32_t x = 12345;
    for (auto& b : v) {
      // One linear congruential step modulo 2^32. The low bits of such a generator repeat after
      // short periods (bit 0 merely alternates), so the top byte is the one kept.
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    return v;
  }();
  return data;
}

void BM_Crc32(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(tqa::CalcBlockCRC32(d.data(), kBytes));
  // Checked outside the timed loop, and with abort rather than assert, so a mismatch ends the
  // whole run in builds without assertions too.
  if (tqa::CalcBlockCRC32(d.data(), kBytes) != crc32(0, d.data(), kBytes)) std::abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, d.data(), kBytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// The table path alone, as used for another polynomial.
void BM_Crc32TableOnly(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) {
    uint32_t reg = tqa::InitCRC32();
    for (size_t i = 0; i < kBytes; i += 63) reg = tqa::CalcMultBlockCRC32(d.data() + i, 63, reg);
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_Crc16(benchmark::State& state) {
  const auto& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(tqa::CalcBlockCRC16(d.data(), kBytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32TableOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16)->Unit(benchmark::kMillisecond);
