// The Ulvane model's range conversion over every 16-bit counts value (the table a
// converter builds per preset), in Celsius with object parameters, beside a plain loop
// of the same formula written here without the model's checks and status bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tqareduce/ulvaneconv.h"

namespace {

tqa::reduce::CUlvaneConv Model() {
  tqa::reduce::CUlvaneConv u;
  u.SetUlvane(2, 0.0078605f, -0.00035168f, 10, 0.01f, -100, 1, 1000, 15000, 250, 350, 0, 100, 31.5f);
  u.SetObjectParameters(0.92f, 300, 0.85f, 285);
  return u;
}

void BM_UlvaneRange(benchmark::State& state) {
  const auto u = Model();
  std::vector<float> t(65536);
  std::vector<uint8_t> s(65536);
  for (auto _ : state) {
    u.DLToTemp(0, 65535, t.data(), s.data(), tqa::ETempType::Celsius);
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}

void BM_PlainLoop(benchmark::State& state) {
  const auto u = Model();
  std::vector<float> t(65536);
  for (auto _ : state) {
    const float den = u.intTime + u.D;
    for (int k = 0; k < 65536; ++k) {
      const float x = (float(k) / u.transmission - (1.0f - u.transmission) * u.atmosphereSignal / u.transmission -
                       (1.0f - u.emissivity) * u.reflectedSignal) /
                      u.emissivity;
      const double f = (double{x} + u.C) / den / u.F + u.E;
      t[k] = f > 0 ? float(1.0 / (u.B * std::log(f) + u.A) - 273.15) : 0.0f;
    }
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}

BENCHMARK(BM_UlvaneRange);
BENCHMARK(BM_PlainLoop);

}  // namespace
