// The Tolvane converter on a 640 x 512 counts frame beside the bare lookup-table kernel
// on the same table (what the converter adds per frame), and its table build beside a
// plain loop of the Ulvane formula (what the table costs beyond the formula itself).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvaneconverter.h"
#include "tqareduce/tolvanerecords.h"
#include "ulvaneplain.h"

namespace {

using namespace tqa::reduce;

constexpr uint32_t kPixels = 640 * 512;

// A recording whose preset 0 has the model's calibration and object parameters.
void Fill(CReduceObjectArray& objects) {
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = tqa::EUnit::Counts;
  info->presets[0].available = true;
  auto cal = std::make_shared<CTolvaneFactoryCalReduceObject>();
  cal->TypeID = 2;
  cal->A = 0.0078605f;
  cal->B = -0.00035168f;
  cal->C = 10;
  cal->D = 0.01f;
  cal->E = -100;
  cal->F = 1;
  cal->Underflow = 1000;
  cal->Overflow = 15000;
  cal->TMin = 250;
  cal->TMax = 350;
  cal->IntTime = 100;
  cal->CameraTemp = 31.5f;
  cal->valid = true;
  // Same index as presets[0] above and as conv.state.lut[0], the table the bare kernel reads.
  cal->preset = 0;
  objects.push_back(cal);
  auto op = objects.GetObjectParameters(true);
  op->emissivity = 0.92f;
  op->reflectedTemp = 300;
  op->estAtmosphericTransmission = 0.85f;
  op->atmosphereTemp = 285;
}

// Init, Update and one converted frame run before the timing, in that order, so the kernel finds a
// table to read. Both sides then read the same counts and write the same output and status
// buffers, which leaves the converter's own work per frame as the difference.
void BM_FrameBesideKernel(benchmark::State& state) {
  CReduceObjectArray objects;
  Fill(objects);
  CTolvaneConverter conv;
  const bool active[] = {true};
  // Update is reached only after Init succeeded, and a failure of either returns before anything
  // is timed.
  if (!tqabench::Check(state,
                       conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects,
                                 tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius, 0),
                       "Init") ||
      !tqabench::Check(state, conv.Update(objects, active, 1, 0), "Update"))
    return;
  std::vector<uint16_t> in(kPixels);
  // The product wraps modulo 2^32 and the shift keeps its top 12 bits, 0 to 4095, so the counts
  // run from 2000 to 6095, between the record's Underflow of 1000 and Overflow of 15000. Pixel 1
  // gives 2654435761 >> 20 = 2531 and so a count of 4531; such jumps keep neighbouring pixels off
  // neighbouring table entries.
  for (uint32_t i = 0; i < kPixels; ++i) in[i] = static_cast<uint16_t>(2000 + (i * 2654435761u >> 20) % 12000);
  std::vector<float> out(kPixels);
  std::vector<uint8_t> status(kPixels);
  const tqa::STypedData input{in.data(), tqa::EDataType::UInt16}, output{out.data(), tqa::EDataType::Flt32};
  // The first frame builds the table the bare kernel reads.
  if (!tqabench::Check(state, conv.BaseToOutput(input, output, status.data(), kPixels), "BaseToOutput")) return;
  tqabench::Beside(
      state, "vs_kernel", tqabench::kRate,
      [&] { return tqabench::Check(state, conv.BaseToOutput(input, output, status.data(), kPixels), "BaseToOutput"); },
      [&] {
        return tqabench::Check(
            state,
            ApplyLUT(input, output, status.data(), kPixels, conv.state.lut[0], conv.state.lutStatus[0], 0, 65535),
            "ApplyLUT");
      });
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FrameBesideKernel);

// Calls the build steps directly and converts no frame, so pixel work stays out of the time.
// Fill's constants have to match UlvaneModel(), or the two sides would compute different curves.
void BM_TableBuildBesidePlainLoop(benchmark::State& state) {
  CReduceObjectArray objects;
  Fill(objects);
  CTolvaneConverter conv;
  if (!tqabench::Check(state,
                       conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects,
                                 tqa::EUnit::TemperatureFactory, tqa::ETempType::Celsius, 0),
                       "Init"))
    return;
  const auto model = tqabench::UlvaneModel();
  // UlvanePlainLoop gets only a pointer, so this size has to cover every entry it writes.
  std::vector<float> plain(CTolvaneConverter::kTableSize);
  tqabench::Beside(
      state, "vs_plain_loop", tqabench::kRate,
      [&] {
        return tqabench::Check(state, conv.InitUpdateCommon(objects), "InitUpdateCommon") &&
               tqabench::Check(state, conv.UpdateLUT(0), "UpdateLUT");
      },
      [&] { tqabench::UlvanePlainLoop(model, plain.data()); });
  benchmark::DoNotOptimize(plain.data());
  // Items are table entries here, not pixels.
  state.SetItemsProcessed(state.iterations() * CTolvaneConverter::kTableSize);
}
BENCHMARK(BM_TableBuildBesidePlainLoop);

}  // namespace
