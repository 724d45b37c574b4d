// In-band radiance per call beside the same integral by a plain loop over Planck's law
// (the same grid points and trapezoid steps, no snapping or range checks), over the 8 to
// 14 um band (601 points) and the 3 to 5 um band (201 points).
#include <benchmark/benchmark.h>

#include <cmath>

#include "tqareduce/units.h"

namespace {

double PlainTrapezoid(double celsius, double low, double high) {
  const double kelvin = celsius + 273.15;
  const int n = static_cast<int>(std::lround((high - low) / 0.01));
  double sum = 0;
  double previous = 0;
  for (int i = 0; i <= n; ++i) {
    const double lambda = low + i * 0.01;
    const double value = 11910.7 / ((std::exp(14388.4 / (lambda * kelvin)) - 1.0) * std::pow(lambda, 5.0));
    if (i > 0) sum += (previous + value) * 0.005;
    previous = value;
  }
  return sum;
}

void BM_Radiance(benchmark::State& state, double low, double high) {
  double celsius = 30;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tqa::reduce::Radiance(celsius, low, high, 1.0));
    celsius = celsius == 30 ? 30.5 : 30;  // no constant folding across iterations
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainLoop(benchmark::State& state, double low, double high) {
  double celsius = 30;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainTrapezoid(celsius, low, high));
    celsius = celsius == 30 ? 30.5 : 30;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlainLoop, lwir_8_14, 8.0, 14.0);
BENCHMARK_CAPTURE(BM_Radiance, lwir_8_14, 8.0, 14.0);
BENCHMARK_CAPTURE(BM_PlainLoop, mwir_3_5, 3.0, 5.0);
BENCHMARK_CAPTURE(BM_Radiance, mwir_3_5, 3.0, 5.0);
