// The Ulvane model's range conversion over every 16-bit counts value (the table a
// converter builds per preset), in Celsius with object parameters, beside a plain loop
// of the same formula without the model's checks and status bits (ulvaneplain.h).
#include <benchmark/benchmark.h>

#include <vector>

#include "checked.h"
#include "tqareduce/ulvaneconv.h"
#include "ulvaneplain.h"

namespace {

void BM_UlvaneRange(benchmark::State& state) {
  const auto u = tqabench::UlvaneModel();
  std::vector<float> t(65536);
  std::vector<uint8_t> s(65536);
  for (auto _ : state) {
    if (!tqabench::Check(state, u.DLToTemp(0, 65535, t.data(), s.data(), tqa::ETempType::Celsius), "DLToTemp")) break;
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}

void BM_PlainLoop(benchmark::State& state) {
  const auto u = tqabench::UlvaneModel();
  std::vector<float> t(65536);
  for (auto _ : state) {
    tqabench::UlvanePlainLoop(u, t.data());
    benchmark::DoNotOptimize(t.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 65536);
}

BENCHMARK(BM_UlvaneRange);
BENCHMARK(BM_PlainLoop);

}  // namespace
