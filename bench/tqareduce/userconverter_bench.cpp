// The user-calibration converter's table build for one preset (order-1 radiance, then the
// band Planck inverse over all 65,536 counts) beside 65,536 calls of log, the one
// transcendental step each entry needs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "beside.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/userconverter.h"

namespace {

using namespace tqa::reduce;

struct Setup {
  Setup() : logs(CUserConverter::kTableSize) {
    auto info = objects.GetSourceInfo(true);
    for (auto& p : info->presets) p.available = false;
    info->presets[0].available = true;
    auto rcal = std::make_shared<CRCalReduceObject>();
    rcal->valid = true;
    tqa::CRCalFile& doc = rcal->calFile;
    doc.SetSpectralResponseTophat(8, 14, 0.05);
    auto page = doc.AddPage();
    page->AddPoint(10, 0.98, 1000, true);
    page->AddPoint(110, 0.98, 5200, true);
    // No temperature polynomial, so the table takes band Planck.
    doc.SetOverrideTempCoefficients(0, 0, nullptr, true);
    objects.push_back(rcal);
    conv.Init(tqa::EUnit::Counts, tqa::ETempType::Error, objects, tqa::EUnit::TemperatureUser,
              tqa::ETempType::Celsius, 0);
  }
  CReduceObjectArray objects;
  CUserConverter conv;
  std::vector<double> logs;
};

void BM_UpdateLUTBandPlanck(benchmark::State& state) {
  static Setup s;
  tqabench::Beside(
      state, "vs_log", tqabench::kTime,
      [&] {
        s.conv.lut.valid[0] = false;
        s.conv.UpdateLUT(0);
        benchmark::DoNotOptimize(s.conv.lut.values[0][1000]);
      },
      [&] {
        for (uint32_t i = 0; i < CUserConverter::kTableSize; ++i) s.logs[i] = std::log(1.0 + i * 0.001);
        benchmark::DoNotOptimize(s.logs.data());
      });
  state.SetItemsProcessed(state.iterations() * CUserConverter::kTableSize);
}

}  // namespace

BENCHMARK(BM_UpdateLUTBandPlanck);
