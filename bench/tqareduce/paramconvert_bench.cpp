// Conversions over parameter records on a 640 x 512 uint16 frame into float, each beside
// its limit in the same run: counts to radiance beside memcpy of the frame's output bytes,
// counts to temperature by band Planck beside a bare loop of one log per pixel, and the
// selector form (four enabled slots, selectors at random) beside the plain form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/paramconvert.h"

namespace {

constexpr uint32_t kPixels = 640 * 512;

// The generator has a fixed seed, so each benchmark converts the same counts and selectors.
struct Frame {
  std::vector<uint16_t> counts;
  std::vector<float> out;
  std::vector<uint8_t> selectors;
  Frame() : counts(kPixels), out(kPixels), selectors(kPixels) {
    std::mt19937 rng(87);
    for (auto& c : counts) c = static_cast<uint16_t>(8000 + rng() % 4000);
    // Selectors stay within 0 to 3 because they index the four-element arrays of the selector
    // benchmark. Their random order denies the kernel long runs of one slot.
    for (auto& s : selectors) s = static_cast<uint8_t>(rng() % 4);
  }
  // Both views point into the vectors, so a vector must not be resized while its view is in use.
  tqa::STypedData in() { return {counts.data(), tqa::EDataType::UInt16}; }
  tqa::STypedData dst() { return {out.data(), tqa::EDataType::Flt32}; }
};

// Taken as constant and slope, these give about 0.0056 at 8000 counts and 0.0104 at 11999. The
// line crosses zero near 3333 counts, so lower counts in Frame would bring negative radiances into
// the temperature runs.
const double kCoeffs[] = {-0.004, 1.2e-6};
const tqa::reduce::SRadianceParams kRadiance{kCoeffs, 1, 0, nullptr};
const tqa::reduce::STemperatureParams kBand{};
const tqa::reduce::SCommonParams kCommon{1, 1, tqa::ETempType::Kelvin, 14, 8};

void BM_CountsToRadiance(benchmark::State& state) {
  Frame f;
  std::vector<float> copy(kPixels);
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] {
        return tqabench::Check(state, tqa::reduce::CountsToRadiance(f.in(), f.dst(), kPixels, kRadiance, kCommon),
                               "CountsToRadiance");
      },
      [&] { std::memcpy(copy.data(), f.out.data(), kPixels * sizeof(float)); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// Inverting Planck's law takes a logarithm for each pixel, so a loop that does little else serves
// as the yardstick.
void BM_CountsToTemperatureBand(benchmark::State& state) {
  Frame f;
  std::vector<float> logs(kPixels);
  tqabench::Beside(
      state, "vs_log_loop", tqabench::kRate,
      [&] {
        return tqabench::Check(
            state, tqa::reduce::CountsToTemperature(f.in(), f.dst(), kPixels, kRadiance, kBand, kCommon),
            "CountsToTemperature");
      },
      [&] {
        // The logarithm is taken in double and then narrowed to float; counts start at 8000, so it
        // never meets zero.
        for (uint32_t i = 0; i < kPixels; ++i) logs[i] = static_cast<float>(std::log(static_cast<double>(f.counts[i])));
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_CountsToTemperatureSelector(benchmark::State& state) {
  Frame f;
  // All four slots carry the parameters of the plain form, and the empty braces below give each
  // temperature slot the same defaults as kBand. Both sides thus do the same arithmetic, and the
  // ratio isolates the cost of choosing a slot per pixel.
  const tqa::reduce::SRadianceParams radiance[4] = {kRadiance, kRadiance, kRadiance, kRadiance};
  const tqa::reduce::STemperatureParams temperature[4] = {};
  // With every slot enabled, no pixel takes the path of a disabled one.
  const bool on[4] = {true, true, true, true};
  tqabench::Beside(
      state, "vs_plain", tqabench::kRate,
      [&] {
        return tqabench::Check(state,
                               tqa::reduce::CountsToTemperature(f.in(), f.dst(), f.selectors.data(), kPixels, on,
                                                                radiance, temperature, kCommon),
                               "CountsToTemperature");
      },
      [&] {
        return tqabench::Check(
            state, tqa::reduce::CountsToTemperature(f.in(), f.dst(), kPixels, kRadiance, kBand, kCommon),
            "CountsToTemperature");
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

BENCHMARK(BM_CountsToRadiance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountsToTemperatureBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountsToTemperatureSelector)->Unit(benchmark::kMicrosecond);
