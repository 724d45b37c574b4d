// The Zorvath converter: a 640 x 512 uint16 frame through BaseToOutput beside the bare
// lookup-table kernel on the same table, and the table fill at four threads beside one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqa/parallel.h"
#include "tqareduce/lut.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathconverter.h"
#include "../../tests/support/zorvath_checks.h"

namespace {

constexpr uint32_t kPixels = 640 * 512;

// The constructor fills objects before calling Init, which reads the calibration from there.
// Benchmarks must check ready before using the converter.
struct SSetup {
  tqa::reduce::CReduceObjectArray objects;
  tqa::reduce::CZorvathConverter converter;
  std::vector<uint16_t> frame = std::vector<uint16_t>(kPixels);
  std::vector<float> out = std::vector<float>(kPixels);
  std::vector<uint8_t> status = std::vector<uint8_t>(kPixels);
  SSetup() {
    const auto info = objects.GetSourceInfo(true);
    info->presets[0].available = true;
    const auto c = objects.GetObjectOfTypeForStream<tqa::reduce::CZorvathFactoryCalReduceObject>(0, -1, true);
    c->valid = true;
    zorvathcheck::FillCalibration(*c);
    ready = converter.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects, tqa::EUnit::TemperatureFactory,
                           tqa::ETempType::Celsius, 0);
    uint32_t x = 3;
    for (auto& v : frame) {
      x = x * 1664525u + 1013904223u;
      // The shift leaves 12 bits, 0 to 4095, so counts lie between 8000 and 12095 and fit 16 bits.
      // The first x is 1,018,897,798, which gives 971 and a count of 8971.
      v = static_cast<uint16_t>(8000 + (x >> 20));
    }
  }
  // In and Out wrap the vectors' storage, so the vectors must not be resized while a view is in
  // use.
  tqa::STypedData In() { return tqa::STypedData(frame.data(), tqa::EDataType::UInt16); }
  tqa::STypedData Out() { return tqa::STypedData(out.data(), tqa::EDataType::Flt32); }
  bool ready = false;  // Init
};

void BM_FrameBesideBareKernel(benchmark::State& state) {
  SSetup s;
  // The table is filled before timing because the bare kernel reads it directly and has no step of
  // its own to build it. The || keeps UpdateLUT from running after a failed Init.
  if (!tqabench::Check(state, s.ready, "Init") || !tqabench::Check(state, s.converter.UpdateLUT(0), "UpdateLUT"))
    return;
  // A reference to the converter's own state, so both sides look up in the same table rather than
  // in a copy.
  const auto& table = s.converter.currentState();
  tqabench::Beside(
      state, "rate_vs_bare_kernel", tqabench::kRate,
      [&] {
        const bool ok = s.converter.BaseToOutput(s.In(), s.Out(), s.status.data(), kPixels);
        benchmark::DoNotOptimize(s.out.data());
        return tqabench::Check(state, ok, "BaseToOutput");
      },
      [&] {
        // Writes the same output and status buffers as the converter side, so the two differ in
        // the work around the lookup and not in their memory.
        const bool ok = tqa::reduce::ApplyLUT(s.In(), s.Out(), s.status.data(), kPixels, table.values.get(),
                                              table.status.get(), 0, 65535);
        benchmark::DoNotOptimize(s.out.data());
        return tqabench::Check(state, ok, "ApplyLUT");
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FrameBesideBareKernel);

void BM_TableFillFourThreadsBesideOne(benchmark::State& state) {
  SSetup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  // One table rebuild at a given thread count. InitUpdateCommon has to come first, or UpdateLUT
  // would find a valid table and there would be no fill to time; if it fails, UpdateLUT is skipped
  // and false is returned.
  const auto fill = [&](unsigned threads) {
    tqa::set_parallel_concurrency(threads);
    // Init marks the table invalid: every round fills it anew.
    const bool ok = tqabench::Check(state, s.converter.InitUpdateCommon(s.objects), "InitUpdateCommon") &&
                    tqabench::Check(state, s.converter.UpdateLUT(0), "UpdateLUT");
    benchmark::DoNotOptimize(s.converter.currentState().values.get());
    return ok;
  };
  tqabench::Beside(state, "rate_vs_one_thread", tqabench::kRate, [&] { return fill(4); },
                   [&] { return fill(1); });
  // The last fill leaves its thread count set, so it is replaced before other benchmarks run.
  tqa::set_parallel_concurrency(0);
  // An item here is a table entry, 65,536 per fill, not a pixel as in the frame benchmark.
  state.SetItemsProcessed(state.iterations() * 65536);
}
// Timed by the wall clock, since the four-thread fill may do its work outside the main thread.
BENCHMARK(BM_TableFillFourThreadsBesideOne)->UseRealTime();

}  // namespace
