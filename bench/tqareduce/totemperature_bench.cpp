// Radiance to temperature over a 640 x 512 float frame into float, each beside its limit
// or peer in the same run: the order-3 polynomial beside memcpy of the bytes it moves, band
// Planck beside a bare loop of one log per pixel, and the table lookup over 256 entries
// (its time per pixel; bench/tqareduce/totemperature_numpy.py times numpy.interp on the
// same table and frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/totemperature.h"

namespace {

constexpr uint32_t kPixels = 640 * 512;

struct Frame {
  std::vector<float> src, dst;
  Frame() : src(kPixels), dst(kPixels) {
    std::mt19937 rng(84);
    std::uniform_real_distribution<float> radiance(0.001f, 0.02f);
    for (float& v : src) v = radiance(rng);
  }
  tqa::STypedData in() { return {src.data(), tqa::EDataType::Flt32}; }
  tqa::STypedData out() { return {dst.data(), tqa::EDataType::Flt32}; }
};

void BM_PolynomialOrder3(benchmark::State& state) {
  Frame f;
  std::vector<float> copy(kPixels);
  const double k[] = {-40, 9000, -1.5e5, 2e6};
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        return tqabench::Check(
            state, tqa::reduce::ToTemperatureCoeffs(f.out(), f.in(), kPixels, k, 3, 1.0, tqa::ETempType::Kelvin),
            "ToTemperatureCoeffs");
      },
      [&] { std::memcpy(copy.data(), f.src.data(), kPixels * sizeof(float)); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_BandPlanck(benchmark::State& state) {
  Frame f;
  std::vector<float> logs(kPixels);
  tqabench::Beside(
      state, "vs_log_loop", tqabench::kRate,
      [&] {
        return tqabench::Check(
            state, tqa::reduce::ToTemperaturePlanck(f.out(), f.in(), kPixels, 14, 8, 1.0, tqa::ETempType::Kelvin),
            "ToTemperaturePlanck");
      },
      [&] {
        for (uint32_t i = 0; i < kPixels; ++i) logs[i] = static_cast<float>(std::log(static_cast<double>(f.src[i])));
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_Lookup256(benchmark::State& state) {
  Frame f;
  std::vector<double> X(256), Y(256);
  for (int j = 0; j < 256; ++j) {
    X[j] = 0.001 + j * (0.02 - 0.001) / 255;
    Y[j] = -20 + j * 0.75;
  }
  for (auto _ : state) {
    if (!tqabench::Check(state,
                         tqa::reduce::ToTemperatureLookup(f.out(), f.in(), kPixels, X.data(), Y.data(), 256, true,
                                                          1.0, tqa::ETempType::Celsius),
                         "ToTemperatureLookup"))
      break;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

BENCHMARK(BM_PolynomialOrder3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandPlanck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lookup256)->Unit(benchmark::kMicrosecond);
