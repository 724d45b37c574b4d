// In-place temperature-scale change of a 4096x4096 float frame beside memcpy of the same
// bytes (a read and a write of the frame each), and of a double frame and a uint16 frame
// for scale. The ratio of the byte rates is the ratio to memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/tempscale.h"

namespace {

using tqa::ETempType;

constexpr size_t kSide = 4096;

template <class T>
std::vector<T> Frame() {
  std::vector<T> v(kSide * kSide);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<T>(250 + (i * 7919) % 150);
  return v;
}

template <class T>
void BM_InPlace(benchmark::State& state, ETempType from, ETempType to) {
  std::vector<T> frame = Frame<T>();
  for (auto _ : state) {
    // There and back again, so that the values stay plausible over the iterations.
    tqa::reduce::ConvertTemperatureInPlace<T>(frame.data(), static_cast<uint32_t>(frame.size()), from, to);
    tqa::reduce::ConvertTemperatureInPlace<T>(frame.data(), static_cast<uint32_t>(frame.size()), to, from);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * frame.size() * sizeof(T)));
}

template <class T>
void BM_Memcpy(benchmark::State& state) {
  std::vector<T> src = Frame<T>(), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(T));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * sizeof(T)));
}

void BM_Flt32(benchmark::State& state, ETempType from, ETempType to) { BM_InPlace<float>(state, from, to); }
void BM_Flt64(benchmark::State& state, ETempType from, ETempType to) { BM_InPlace<double>(state, from, to); }
void BM_UInt16(benchmark::State& state, ETempType from, ETempType to) { BM_InPlace<uint16_t>(state, from, to); }

}  // namespace

BENCHMARK_CAPTURE(BM_Flt32, KelvinCelsius, ETempType::Kelvin, ETempType::Celsius);
BENCHMARK_CAPTURE(BM_Flt32, CelsiusFahrenheit, ETempType::Celsius, ETempType::Fahrenheit);
BENCHMARK_CAPTURE(BM_Flt32, RankineCelsius, ETempType::Rankine, ETempType::Celsius);
BENCHMARK_TEMPLATE(BM_Memcpy, float);
BENCHMARK_CAPTURE(BM_Flt64, KelvinCelsius, ETempType::Kelvin, ETempType::Celsius);
BENCHMARK_TEMPLATE(BM_Memcpy, double);
BENCHMARK_CAPTURE(BM_UInt16, KelvinCelsius, ETempType::Kelvin, ETempType::Celsius);
BENCHMARK_TEMPLATE(BM_Memcpy, uint16_t);
