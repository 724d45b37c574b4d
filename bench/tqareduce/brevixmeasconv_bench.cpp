// The Brevix measurement class's imgToTemp over a 640 x 512 frame of uint16 counts
// without a status array (Celsius) beside a plain loop of the same formulas, written out
// with the object's constants: linear power, object signal, Planck temperature, scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "beside.h"
#include "tqareduce/brevixmeasconv.h"

namespace {

constexpr unsigned kPixels = 640 * 512;

void BM_ImgToTemp(benchmark::State& state) {
  tqa::SAdjustParams adjust = {};
  adjust.countOffset = -1200;
  adjust.gain = 0.0625f;
  adjust.lowCount = 1;
  adjust.highCount = 65000;
  const tqa::SObjectParams object = {0.93f, 12.5f, 296.0f, 299.5f, 290.0f, 0.85f, 0.0f, 0.45f, {}};
  tqa::SCalibParams cal = {};
  cal.R = 415000.0f;
  cal.B = 1432.5f;
  cal.F = 1.0f;
  cal.atmX = 1.9f;
  cal.clipTempHigh = 443.15f;
  cal.clipTempLow = 233.15f;
  cal.rangeTempHigh = 423.15f;
  cal.rangeTempLow = 253.15f;
  const tqa::reduce::CMeasConv conv(&adjust, &object, &cal);
  std::vector<unsigned short> counts(kPixels);
  uint32_t x = 7;
  for (auto& c : counts) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<unsigned short>(8000 + (x >> 20));
  }
  std::vector<float> out(kPixels), plain(kPixels);
  const double K1 = conv.getK1(), K2 = conv.getK2(), R = cal.R, B = cal.B, F = cal.F;
  const double floor = F <= 1.0 ? 1.0002 : F * 1.0002;
  tqabench::Beside(
      state, "rate_vs_plain_loop", tqabench::kRate,
      [&] {
        conv.imgToTemp(out.data(), counts.data(), nullptr, kPixels, tqa::ETempType::Celsius);
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        for (unsigned i = 0; i < kPixels; ++i) {
          const double p = static_cast<double>(counts[i] + adjust.countOffset) * adjust.gain;
          const double s = p * K1 - K2;
          const double t = s > 0.0 ? B / std::log(std::max(R / s + F, floor)) : 0.0;
          plain[i] = static_cast<float>(t - 273.15);
        }
        benchmark::DoNotOptimize(plain.data());
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ImgToTemp)->Unit(benchmark::kMillisecond);

}  // namespace
