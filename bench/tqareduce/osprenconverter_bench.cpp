// The Ospren converter's frame conversion (a 640 x 480 uint16 frame into float through
// the current preset's table) beside the bare lookup-table kernel on the same table, and
// beside memcpy of the frame's bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "../../tests/support/ospcal.h"
#include "beside.h"
#include "checked.h"
#include "tqareduce/lut.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/osprenconverter.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr uint32_t kPixels = 640 * 480;

using tqa::EDataType;
using tqa::STypedData;
using namespace tqa::reduce;

// Both benchmarks work on an instance of this. The constructor does the whole set-up, conversion
// table included, so a benchmark only has to test ready before it touches conv.
struct Setup {
  Setup() : frame(kPixels), out(kPixels), status(kPixels), bytes(kPixels * 2) {
    objects.GetSourceInfo(true);
    auto cal = std::make_shared<COsprenFactoryCalReduceObject>();
    cal->valid = true;
    ospfixture::CopyToRecord(ospfixture::TypicalCal(), *cal);
    // Assigned after CopyToRecord, so 1.0 holds whatever gain the copied calibration carries.
    cal->adjustGain = 1.0f;
    objects.push_back(cal);
    ready = conv.Init(tqa::EUnit::Counts, tqa::ETempType::Celsius, objects, tqa::EUnit::TemperatureFactory,
                      tqa::ETempType::Celsius, 0);
    // The product wraps at 32 bits and the shift keeps its top 14, which scatters the values over
    // 0 to 16383, the same limits ApplyLUT gets below: i = 1 gives 10125, i = 2 gives 3867.
    for (uint32_t i = 0; i < kPixels; ++i) frame[i] = static_cast<uint16_t>((i * 2654435761u) >> 18);
    // The && keeps UpdateLUT from running on a converter whose Init failed.
    ready = ready && conv.UpdateLUT(0);
  }
  bool ready = false;  // Init and UpdateLUT
  CReduceObjectArray objects;
  COsprenConverter conv;
  std::vector<uint16_t> frame;
  std::vector<float> out;
  std::vector<uint8_t> status;
  std::vector<uint8_t> bytes;
};

void BM_BaseToOutput(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the later calls reuse the filled table.
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const STypedData in(s.frame.data(), EDataType::UInt16), out(s.out.data(), EDataType::Flt32);
  const auto converter = [&] {
    return tqabench::Check(state, s.conv.BaseToOutput(in, out, s.status.data(), kPixels), "BaseToOutput");
  };
  // The peer reads the tables of preset 0 and writes the same buffers, so the ratio shows what
  // BaseToOutput costs on top of the lookup.
  tqabench::Beside(state, "vs_bare_lut", tqabench::kRate, converter, [&] {
    return tqabench::Check(
        state, ApplyLUT(in, out, s.status.data(), kPixels, s.conv.table(0), s.conv.statusTable(0), 0, 16383),
        "ApplyLUT");
  });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_BaseToOutputBesideMemcpy(benchmark::State& state) {
  static Setup s;
  if (!tqabench::Check(state, s.ready, "Init")) return;
  const STypedData in(s.frame.data(), EDataType::UInt16), out(s.out.data(), EDataType::Flt32);
  // The copy covers the 614,400 input bytes only (307,200 pixels of 2 bytes), not the float and
  // status bytes the conversion also writes.
  tqabench::Beside(
      state, "vs_memcpy", tqabench::kRate,
      [&] { return tqabench::Check(state, s.conv.BaseToOutput(in, out, s.status.data(), kPixels), "BaseToOutput"); },
      [&] { std::memcpy(s.bytes.data(), s.frame.data(), s.bytes.size()); });
  state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

BENCHMARK(BM_BaseToOutput);
BENCHMARK(BM_BaseToOutputBesideMemcpy);
