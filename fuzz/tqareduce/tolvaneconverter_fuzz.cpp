// Arbitrary bytes as a recording's presets, Tolvane factory calibrations and object
// parameters, then a frame of (preset byte, counts) pixels, through Init, Update, every
// table form, saved parameters and the single-value forms. A restored state must give the
// bits it gave before the push; statuses hold only the range bits and the invalid one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "converter_fuzz.h"
#include "takefields.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvaneconverter.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/ulvaneconv.h"

namespace {

using namespace tqa::reduce;

using fuzzfields::Check;
using fuzzfields::Take;

std::shared_ptr<CTolvaneFactoryCalReduceObject> TakeCalibration(const uint8_t*& data, size_t& size) {
  auto r = std::make_shared<CTolvaneFactoryCalReduceObject>();
  uint8_t model = 0;
  if (!Take(data, size, model)) return nullptr;
  r->TypeID = model;
  for (float* f : {&r->A, &r->B, &r->C, &r->D, &r->E, &r->F, &r->StreamP2, &r->TMin, &r->TMax, &r->IntTime})
    if (!Take(data, size, *f)) return nullptr;
  uint16_t under = 0, over = 0;
  if (!Take(data, size, under) || !Take(data, size, over)) return nullptr;
  r->Underflow = under;
  r->Overflow = over;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t available = 0, calibrated = 0, valid = 0, active = 0, mode = 0;
  if (!Take(data, size, available) || !Take(data, size, calibrated) || !Take(data, size, valid) ||
      !Take(data, size, active) || !Take(data, size, mode))
    return 0;
  CReduceObjectArray objects;
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = tqa::EUnit::Counts;
  for (uint32_t p = 0; p < 8; ++p) info->presets[p].available = (available >> p & 1) != 0;
  for (uint32_t p = 0; p < 8; ++p) {
    if (!(calibrated >> p & 1)) continue;
    auto r = TakeCalibration(data, size);
    if (!r) return 0;
    r->valid = (valid >> p & 1) != 0;
    // Bit 7 of the mode: the last record serves every preset.
    r->preset = (mode & 0x80) && p == 7 ? IReduceObject::kNoPreset : static_cast<uint8_t>(p);
    objects.push_back(r);
  }
  float params[4] = {1, 293, 1, 293};
  converterfuzz::TakeObjectParameters(data, size, objects, params);

  const converterfuzz::SFrame frame(data, size);

  CTolvaneConverter conv;
  const tqa::EUnit unit = (mode & 1) ? tqa::EUnit::Counts : tqa::EUnit::TemperatureFactory;
  const auto scale = static_cast<tqa::ETempType>(mode >> 1 & 3);
  if (!conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects, unit, scale, 0)) return 0;
  bool flags[8];
  for (uint32_t p = 0; p < 8; ++p) flags[p] = (active >> p & 1) != 0;
  Check(conv.Update(objects, flags, 8, 0));

  converterfuzz::FrameForms(conv, frame, params,
                            CUlvaneConv::kBelowRange | CUlvaneConv::kAboveRange | CUlvaneConv::kInvalid);

  for (uint32_t i = 0; i < frame.n && i < 16; ++i) {
    float t = 0, back = 0;
    uint8_t s = 0;
    uint16_t signal = 0;
    // Whether a call converts is the input's affair: only crashes and the sanitizers' findings
    // count here.
    (void)conv.BaseToOutput(static_cast<float>(frame.counts[i]), t, s, frame.presets[i]);
    (void)conv.OutputToBase(t, back, s, frame.presets[i]);
    (void)conv.OutputToSignal(params[i % 4], signal, s, frame.presets[i]);
    Check(conv.GuessPresetFromOutput(t) < 8);
  }
  return 0;
}
