// ApplyGainOffset over a uint16 frame of 640 x 512 with a gain and an offset table,
// beside memcpy of the same bytes. numpy's peer runs separately on the same data
// (bench/tqa/gainoffset_numpy.py), as the frames are built by the same formulas.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "calibration/gainoffset.h"

namespace {

constexpr size_t kWidth = 640, kHeight = 512, kCount = kWidth * kHeight;

// The formulas of the numpy peer.
struct Frame {
  std::vector<uint16_t> data = std::vector<uint16_t>(kCount);
  std::vector<float> gains = std::vector<float>(kCount);
  std::vector<int16_t> offsets = std::vector<int16_t>(kCount);
  Frame() {
    for (size_t i = 0; i < kCount; ++i) {
      data[i] = static_cast<uint16_t>((i * 2654435761u) % 60000);
      gains[i] = 0.5f + static_cast<float>((i * 7919) % 1000) / 1000.0f;
      offsets[i] = static_cast<int16_t>(static_cast<int>(i % 201) - 100);
    }
  }
};

void BM_ApplyGainOffsetUInt16(benchmark::State& state) {
  Frame f;
  std::vector<uint16_t> work(kCount);
  for (auto _ : state) {
    // Each pass corrects the same frame; the copy back is timed apart below.
    state.PauseTiming();
    std::memcpy(work.data(), f.data.data(), kCount * 2);
    state.ResumeTiming();
    tqa::ApplyGainOffset(work.data(), static_cast<uint32_t>(kCount), f.gains.data(), f.offsets.data(), uint16_t{0},
                         uint16_t{65535});
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * 2));
}

void BM_MemcpyUInt16(benchmark::State& state) {
  Frame f;
  std::vector<uint16_t> work(kCount);
  for (auto _ : state) {
    std::memcpy(work.data(), f.data.data(), kCount * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCount * 2));
}

BENCHMARK(BM_ApplyGainOffsetUInt16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyUInt16)->Unit(benchmark::kMicrosecond);

}  // namespace
