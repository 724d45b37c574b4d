// The range temperature form over the 16,384 image values of a converter's table fill,
// beside a plain loop of the same formulas (drift, adjustment, clipping, object signal,
// Planck's law, Celsius) written without the class.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "../../tests/support/ospcal.h"
#include "tqareduce/ospmeasconv.h"

namespace {

constexpr unsigned kCount = 16384;

std::unique_ptr<tqa::reduce::COspMeasConv> Typical() { return ospfixture::TypicalConv(); }

void BM_RangeImgToTemp(benchmark::State& state) {
  const auto c = Typical();
  std::vector<float> out(kCount);
  std::vector<unsigned char> status(kCount);
  for (auto _ : state) {
    c->imgToTemp(0, kCount - 1, out.data(), status.data(), tqa::ETempType::Celsius);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainLoop(benchmark::State& state) {
  const auto c = Typical();
  const double K1 = c->getK1(), K2 = c->getK2(), hiClip = c->getPowOverflow(), loClip = c->getPowUnderflow();
  const double R = 500000.0, B = 1400.0, F = 1.0, floorF = 1.0002, gain = 1.1f, offset = 50.0f;
  // The accurate range is taken as the clip range: one comparison fewer than the class.
  std::vector<float> out(kCount);
  std::vector<unsigned char> status(kCount);
  for (auto _ : state) {
    for (unsigned v = 0; v < kCount; ++v) {
      unsigned char st = v == 0 ? 32 : 0;
      double p = v == 0 ? -1.0 : (v - offset) * gain;
      if (p > hiClip) {
        p = hiClip;
        st |= 4;
      } else if (p < loClip) {
        p = loClip;
        st |= 2;
      }
      const double s = p * K1 - K2;
      const double T = s > 0 ? B / std::log(std::max(R / s + F, floorF)) : 0.0;
      out[v] = static_cast<float>(T - 273.15);
      status[v] = st;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK(BM_PlainLoop);
BENCHMARK(BM_RangeImgToTemp);
