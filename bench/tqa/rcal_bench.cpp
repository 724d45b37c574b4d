// UpdateAllPages of a calibration document with one page of 20 points over a tophat band
// of 2001 samples, with the default lookup table of 101 rows: (20 + 101) band integrals,
// each one Planck curve over the axis. Beside it, its limits: the same Planck curves
// alone, and the same number of bare exp calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tqa/curvemath.h"
#include "tqa/rcalfile.h"

namespace {

constexpr int kPoints = 20;

struct Document {
  tqa::CRCalFile doc;
  Document() {
    auto page = doc.AddPage();
    for (int i = 0; i < kPoints; ++i) page->AddPoint(10.0 + 4.5 * i, 0.98, 1000.0 + 150.0 * i, true);
    doc.SetSpectralResponseTophat(3, 5, 0.001);
    if (doc.adjustedSpectralResponse.wavelength.size() != 2001 || page->lookupRadiance.size() != 101) std::abort();
  }
  size_t Integrals() const { return Temperatures().size(); }
  // The temperatures of the points, then of the lookup rows.
  std::vector<double> Temperatures() const {
    std::vector<double> t;
    doc.page(0)->GetTemperature(t, true);
    t.insert(t.end(), doc.page(0)->lookupTemperature.begin(), doc.page(0)->lookupTemperature.end());
    return t;
  }
  const std::vector<double>& Axis() const { return doc.adjustedSpectralResponse.wavelength; }
};

Document& Doc() {
  static Document d;
  return d;
}

void BM_UpdateAllPages(benchmark::State& state) {
  auto& d = Doc();
  for (auto _ : state) {
    d.doc.UpdateAllPages();
    benchmark::DoNotOptimize(d.doc.page(0)->coeffs.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.Integrals() * d.Axis().size()));
}

void BM_PlanckCurves(benchmark::State& state) {
  auto& d = Doc();
  std::vector<double> y;
  const auto temperatures = d.Temperatures();
  for (auto _ : state) {
    for (double t : temperatures) {
      tqa::Planck(d.Axis(), y, t, 0.98);
      benchmark::DoNotOptimize(tqa::IntegrateRectTR(d.Axis(), y));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.Integrals() * d.Axis().size()));
}

void BM_BareExp(benchmark::State& state) {
  auto& d = Doc();
  const auto temperatures = d.Temperatures();
  for (auto _ : state) {
    double sum = 0;
    for (double t : temperatures) {
      const double kelvin = t + 273.15;
      for (double l : d.Axis()) sum += std::exp(14388.3 / (l * kelvin));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * d.Integrals() * d.Axis().size()));
}

}  // namespace

BENCHMARK(BM_UpdateAllPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanckCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareExp)->Unit(benchmark::kMillisecond);
