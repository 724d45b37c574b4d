// Gain, offset and clamp correction of uint16 frames into uint16 (the correction a camera
// frame takes on its way to conversion) beside memcpy of the bytes the correction reads.
// Bytes processed count what is read and written: 2 source, 4 gain, 2 offset and 2
// destination bytes a pixel for the correction, twice the copied bytes for memcpy, so the
// bytes_per_second columns compare memory bandwidth. bench/tqareduce/nuc_numpy.py times
// numpy on the same frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tqareduce/nuc.h"

namespace {

struct Frame {
  std::vector<uint16_t> src, dst;
  std::vector<float> gains;
  std::vector<int16_t> offsets;
};

Frame MakeFrame(size_t n) {
  std::mt19937 rng(5);
  Frame f;
  f.src.resize(n);
  f.dst.resize(n);
  f.gains.resize(n);
  f.offsets.resize(n);
  for (size_t i = 0; i < n; ++i) {
    f.src[i] = static_cast<uint16_t>(rng() % 16384);
    f.gains[i] = 0.9f + static_cast<float>(rng() % 2000) / 10000.0f;
    f.offsets[i] = static_cast<int16_t>(static_cast<int>(rng() % 401) - 200);
  }
  return f;
}

size_t Pixels(const benchmark::State& state) { return static_cast<size_t>(state.range(0) * state.range(1)); }

void BM_ApplyNUC(benchmark::State& state) {
  Frame f = MakeFrame(Pixels(state));
  const auto n = static_cast<uint32_t>(f.src.size());
  for (auto _ : state) {
    tqa::reduce::ApplyNUC({f.dst.data(), tqa::EDataType::UInt16}, {f.src.data(), tqa::EDataType::UInt16}, n,
                          f.gains.data(), f.offsets.data(), nullptr, true, 0, 16383);
    benchmark::DoNotOptimize(f.dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n * 10);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = Pixels(state) * 8;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 2));
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096}); }

}  // namespace

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_ApplyNUC)->Apply(Sizes);
