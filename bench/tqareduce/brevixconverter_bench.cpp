// The Brevix converter on a 640 x 512 uint16 frame, each beside its limit in one run:
// Update (calibration unchanged, so the table stays) plus the frame's BaseToOutput beside
// BaseToOutput alone with a valid table; the table fill beside the measurement class's
// range form over the same 65,536 counts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "beside.h"
#include "checked.h"
#include "tqareduce/brevixconverter.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kPixels = 640 * 512;

// The calibrated converter, its input frame and its output buffers, shared by both benchmarks. A
// constructor cannot return a failure, so the result of Init is kept in ready, which has to be
// checked before Convert or Update is called.
struct SSetup {
  tqa::reduce::CReduceObjectArray objects;
  tqa::reduce::CBrevixConverter converter;
  std::vector<uint16_t> frame = std::vector<uint16_t>(kPixels);
  std::vector<float> out = std::vector<float>(kPixels);
  std::vector<uint8_t> status = std::vector<uint8_t>(kPixels);
  SSetup() {
    const auto info = objects.GetSourceInfo(true);
    info->presets[0].available = true;
    const auto c = objects.GetObjectOfTypeForStream<tqa::reduce::CBrevixFactoryCalReduceObject>(0, -1, true);
    c->valid = true;
    // Offset and gain turn a count into linear power: count 8000 gives (8000 - 1200) * 0.0625 =
    // 425.
    c->countOffset = -1200;
    c->gain = 0.0625f;
    c->lowCount = 1;
    c->highCount = 65000;
    c->R = 415000.0f;
    c->B = 1432.5f;
    c->F = 1.0f;
    c->atmX = 1.9f;
    // Limits in Kelvin: clipping at -40 and 170 Celsius, with the range from -20 to 150 Celsius
    // inside it.
    c->clipTempHigh = 443.15f;
    c->clipTempLow = 233.15f;
    c->rangeTempHigh = 423.15f;
    c->rangeTempLow = 253.15f;
    ready = converter.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects, tqa::EUnit::TemperatureFactory,
                           tqa::ETempType::Celsius, 0);
    uint32_t x = 3;
    for (auto& v : frame) {
      // A generator modulo 2^32 with a fixed start, so every run converts the same frame. Only the
      // top 12 bits are used, since the low bits of such a generator repeat quickly. They give
      // counts from 8000 to 12095, the first being 8971, well within lowCount and highCount.
      x = x * 1664525u + 1013904223u;
      v = static_cast<uint16_t>(8000 + (x >> 20));
    }
  }
  bool Convert(benchmark::State& state) {
    const bool converted = converter.BaseToOutput(tqa::STypedData(frame.data(), tqa::EDataType::UInt16),
                                                  tqa::STypedData(out.data(), tqa::EDataType::Flt32), status.data(),
                                                  kPixels);
    benchmark::DoNotOptimize(out.data());
    return tqabench::Check(state, converted, "BaseToOutput");
  }
  bool ready = false;
};

void BM_UpdateAndFrame(benchmark::State& state) {
  SSetup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const bool presets[1] = {true};
  tqabench::Beside(
      state, "time_vs_frame_alone", tqabench::kTime,
      [&] {
        // The frame is converted only if Update succeeds. The other side makes the same Convert
        // call on the same object, so what the ratio shows above 1 is the cost of Update.
        return tqabench::Check(state, s.converter.Update(s.objects, presets, 1, 0), "Update") && s.Convert(state);
      },
      [&] { return s.Convert(state); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_UpdateAndFrame);

void BM_TableFill(benchmark::State& state) {
  SSetup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  std::vector<float> values(65536);
  std::vector<uint8_t> status(65536);
  const bool presets[1] = {true};
  // A reference, not a copy: the change to R below stays in s.objects and adds up, 415001, 415002
  // and so on. Floats hold whole numbers exactly up to 16777216, so at this size a step of 1 is
  // never rounded away.
  auto& other = s.objects;
  tqabench::Beside(
      state, "rate_vs_range_form", tqabench::kRate,
      [&] {
        // A changed calibration each round, so that every Update empties the table.
        other.GetObjectOfTypeForStream<tqa::reduce::CBrevixFactoryCalReduceObject>(0, -1, false)->R += 1.0f;
        // Update has to come first, as it takes in the new R and empties the table that UpdateLUT
        // then fills.
        return tqabench::Check(state, s.converter.Update(other, presets, 1, 0), "Update") &&
               tqabench::Check(state, s.converter.UpdateLUT(), "UpdateLUT");
      },
      [&] {
        // Uses the converter's own current measurement object and the Celsius scale given to Init,
        // so both sides compute the same temperatures.
        s.converter.currentState().conv.imgToTemp(0, 65535, values.data(), status.data(), tqa::ETempType::Celsius);
        benchmark::DoNotOptimize(values.data());
      });
  state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_TableFill);

}  // namespace
