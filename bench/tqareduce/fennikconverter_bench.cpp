// The Fennik converter's frame conversion of a 640 x 512 uint16 frame beside the bare
// lookup kernel on the same table, and one table fill at four threads beside one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqa/parallel.h"
#include "tqareduce/fennikcal.h"
#include "tqareduce/fennikconverter.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

using namespace tqa::reduce;

// A recording of preset 0 with an order-2 calibration.
struct Recording {
  // The objects a converter reads at Init. Both benchmarks build their own Recording, so neither
  // sees the other's state.
  Recording() {
    auto info = objects.GetSourceInfo(true);
    info->baseUnit = tqa::EUnit::Counts;
    auto c = std::make_shared<CFennikFactoryCalReduceObject>();
    c->valid = true;
    c->preset = 0;
    // With order 2 the signal polynomial takes three coefficients, here 45 + 0.024 s + 1e-7 s * s.
    c->polyOrder = 2;
    c->coeff[0] = 45;
    c->coeff[1] = 0.024;
    c->coeff[2] = 1e-7;
    c->R = 15000;
    c->B = 1400;
    c->F = 1;
    c->atmX = 1.9;
    c->minTemp = -20;
    c->maxTemp = 120;
    objects.push_back(c);
    objects.GetObjectParameters(true);
  }
  CReduceObjectArray objects;
};

// Both sides read the same frame and write the same out and status buffers, so the ratio shows
// what BaseToOutput costs on top of the lookup.
void BM_FrameBesideBareKernel(benchmark::State& state) {
  Recording rec;
  CFennikConverter conv;
  if (!tqabench::Check(state,
                       conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, rec.objects,
                                 tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius, 0),
                       "Init"))
    return;
  std::vector<uint16_t> frame(640 * 512);
  // Steps of 7 that wrap at 16384: pixel 2340 gets 16380 and pixel 2341 gets 3. As 7 is odd, 16384
  // pixels in a row hit every count once, and the 327,680 pixels make 20 such rounds. No count
  // leaves the 0 to 16383 range handed to ApplyLUT below.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 7 % 16384);
  std::vector<float> out(frame.size());
  std::vector<uint8_t> status(frame.size());
  const tqa::STypedData in(frame.data(), tqa::EDataType::UInt16);
  const tqa::STypedData to(out.data(), tqa::EDataType::Flt32);
  const auto n = static_cast<uint32_t>(frame.size());
  // The first frame builds the table the bare kernel reads.
  if (!tqabench::Check(state, conv.BaseToOutput(in, to, status.data(), n), "BaseToOutput")) return;
  tqabench::Beside(
      state, "vs_bare_kernel", tqabench::kRate,
      [&] { return tqabench::Check(state, conv.BaseToOutput(in, to, status.data(), n), "BaseToOutput"); },
      [&] {
        // Borrows the converter's own value and status tables, so conv must not be initialised
        // again while this runs.
        return tqabench::Check(
            state, ApplyLUT(in, to, status.data(), n, conv.table(0), conv.statusTable(0), 0, 16383), "ApplyLUT");
      });
}

void BM_TableFillFourThreads(benchmark::State& state) {
  Recording rec;
  CFennikConverter conv;
  if (!tqabench::Check(state,
                       conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, rec.objects,
                                 tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius, 0),
                       "Init"))
    return;
  // Returns false as soon as one step fails. The order matters: the table has to be invalid before
  // UpdateLUT, or there would be no fill to time.
  const auto fill = [&](unsigned threads) {
    tqa::set_parallel_concurrency(threads);
    // InitUpdateCommon invalidates the table.
    return tqabench::Check(state, conv.InitUpdateCommon(rec.objects), "InitUpdateCommon") &&
           tqabench::Check(state, conv.UpdateLUT(0), "UpdateLUT");
  };
  tqabench::Beside(state, "speedup_vs_1_thread", tqabench::kRate, [&] { return fill(4); },
                   [&] { return fill(1); });
  // The fills leave the thread count at 4 or 1, so it is set back to 0 for the benchmarks that
  // follow.
  tqa::set_parallel_concurrency(0);
}

}  // namespace

BENCHMARK(BM_FrameBesideBareKernel);
// Wall time is needed here because the CPU time of the main thread leaves out what the other
// threads do.
BENCHMARK(BM_TableFillFourThreads)->UseRealTime();
