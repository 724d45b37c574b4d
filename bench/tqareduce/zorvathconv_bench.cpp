// The Zorvath measurement class's range temperature form over all 65,536 counts: at four
// threads beside one, and at one thread beside a plain loop of the same formula.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "beside.h"
#include "tqa/parallel.h"
#include "tqareduce/zorvathconv.h"
#include "../../tests/support/zorvath_checks.h"

namespace {

using tqa::reduce::CZorvathConv;

// Holds the calibration, the converter initialised from it and the output buffers. Both benchmarks
// time Range, and the plain loop writes into the same buffers.
struct SSetup {
  tqa::reduce::CZorvathFactoryCalReduceObject cal;
  CZorvathConv conv;
  std::vector<float> out = std::vector<float>(65536);
  std::vector<uint8_t> status = std::vector<uint8_t>(65536);
  SSetup() {
    zorvathcheck::FillCalibration(cal);
    conv.Init(cal, tqa::reduce::CObjectParametersReduceObject{});
  }
  // The thread count is a shared setting that outlasts the call, so each call sets its own before
  // converting.
  void Range(unsigned threads) {
    tqa::set_parallel_concurrency(threads);
    conv.SignalToTemperature(0, 65535, out.data(), status.data(), tqa::ETempType::Celsius);
    benchmark::DoNotOptimize(out.data());
  }
};

void BM_RangeFourThreadsBesideOne(benchmark::State& state) {
  SSetup s;
  tqabench::Beside(state, "rate_vs_one_thread", tqabench::kRate, [&] { s.Range(4); }, [&] { s.Range(1); });
  // Replaces the count left by the last Range call, so it does not carry over into later
  // benchmarks.
  tqa::set_parallel_concurrency(0);
  state.SetItemsProcessed(state.iterations() * 65536);
}
// Wall time is needed because the default CPU time covers the main thread and would miss work done
// on other threads.
BENCHMARK(BM_RangeFourThreadsBesideOne)->UseRealTime();

void BM_RangeOneThreadBesidePlainLoop(benchmark::State& state) {
  SSetup s;
  const auto& l = s.conv.limits();
  const double K1 = s.conv.K1(), K2 = s.conv.K2(), O = s.cal.O, G = s.cal.G, R = s.cal.R, B = s.cal.B,
               F = s.cal.F;
  // Lower bound for the logarithm's argument. It stays above 1, so the logarithm is positive and
  // the division by it is finite: F = 1 gives 1.0002, F = 1.05 gives 1.05021.
  const double floor = F <= 1.0 ? 1.0002 : F * 1.0002;
  const auto plain = [&] {
    float* out = s.out.data();
    uint8_t* status = s.status.data();
    for (uint32_t c = 0; c < 65536; ++c) {
      double v = (G * c + O) * K1 - K2;
      uint8_t st = 0;
      // A signal strictly beyond an outer limit is clamped to it, with status 4 above and 2 below.
      // One on or past an inner limit but not beyond the outer one keeps its value and gets status
      // 1.
      if (v <= l.innerLowSignal || v >= l.innerHighSignal) {
        if (v > l.outerHighSignal) {
          v = l.outerHighSignal;
          st = 4;
        } else if (v < l.outerLowSignal) {
          v = l.outerLowSignal;
          st = 2;
        } else {
          st = 1;
        }
      }
      status[c] = st;
      // A signal of zero or less is tested before R / v is formed and yields 0 K, written as
      // -273.15.
      out[c] = static_cast<float>((v <= 0.0 ? 0.0 : B / std::log(std::max(R / v + F, floor))) - 273.15);
    }
    benchmark::DoNotOptimize(out);
  };
  tqabench::Beside(state, "rate_vs_plain_loop", tqabench::kRate, [&] { s.Range(1); }, plain);
  tqa::set_parallel_concurrency(0);
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_RangeOneThreadBesidePlainLoop);

}  // namespace
