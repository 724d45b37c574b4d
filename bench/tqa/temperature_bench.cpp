// Whole-frame temperature conversion beside memcpy of the destination's bytes, at a
// detector frame (640x512) and a large image (4096x4096). Bytes processed are the
// destination's, so the ratio of the two rates is the ratio to memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "beside.h"
#include "tqa/cmath.h"

namespace {

using tqa::EDataType;
using tqa::ETempType;

// Builds the source image. Every value is a whole number from 250 to 399, so both uint16_t and
// float hold it exactly and the two source types convert the same temperatures.
template <class S>
std::vector<S> Frame(size_t n) {
  std::vector<S> v(n);
  // The step 7919 leaves 119 modulo 150, which shares no factor with 150, so all 150 values turn
  // up before the pattern repeats: 250, 369, 338 and so on.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<S>(250 + (i * 7919) % 150);
  return v;
}

// st must name the same type as S: the source goes in as a bare pointer plus st, and nothing here
// checks that they agree.
template <class S>
void BM_Convert(benchmark::State& state, EDataType st, ETempType from, ETempType to) {
  const size_t n = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<S> src = Frame<S>(n);
  // The vectors are filled on construction, so their memory has been written once before either
  // side is timed.
  std::vector<float> dst(n);
  std::vector<float> copy(n, 1.0f), copied(n);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        tqa::CMath::ConvertTemperature(tqa::STypedData(dst.data(), EDataType::Flt32),
                                       tqa::STypedData(src.data(), st), static_cast<uint32_t>(n), from, to);
        benchmark::DoNotOptimize(dst.data());
      },
      [&] {
        std::memcpy(copied.data(), copy.data(), n * sizeof(float));
        benchmark::DoNotOptimize(copied.data());
      });
  // Counts four bytes a pixel even when the source is uint16_t: a 640x512 frame is 1,310,720 bytes
  // per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(float)));
}

void BM_U16ToF32(benchmark::State& state, ETempType from, ETempType to) {
  BM_Convert<uint16_t>(state, EDataType::UInt16, from, to);
}
void BM_F32ToF32(benchmark::State& state, ETempType from, ETempType to) {
  BM_Convert<float>(state, EDataType::Flt32, from, to);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * sizeof(float);
  std::vector<uint8_t> src(bytes, 1), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Supplies range(0) and range(1), which BM_Convert and BM_Memcpy multiply into the pixel count.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 512})->Args({4096, 4096}); }

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_U16ToF32, u16_to_f32_K_to_C, ETempType::Kelvin,
                  ETempType::Celsius)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_U16ToF32, u16_to_f32_F_to_C, ETempType::Fahrenheit,
                  ETempType::Celsius)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_F32ToF32, f32_to_f32_K_to_C, ETempType::Kelvin,
                  ETempType::Celsius)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_F32ToF32, f32_to_f32_F_to_C, ETempType::Fahrenheit,
                  ETempType::Celsius)->Apply(Sizes);

}  // namespace
