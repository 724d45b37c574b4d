// Arbitrary bytes as a recording's presets, Tolvane factory calibrations and object
// parameters, then a frame of (preset byte, counts) pixels, through Init, Update, every
// table form, saved parameters and the single-value forms. A restored state must give the
// bits it gave before the push; statuses hold only the range bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "takefields.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvaneconverter.h"
#include "tqareduce/tolvanerecords.h"

namespace {

using namespace tqa::reduce;

using fuzzfields::Check;
using fuzzfields::Take;

bool KnownStatuses(const std::vector<uint8_t>& s) {
  for (uint8_t v : s)
    if ((v & ~6) != 0) return false;
  return true;
}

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
  for (float& v : params) Take(data, size, v);
  auto op = objects.GetObjectParameters(true);
  op->emissivity = params[0];
  op->reflectedTemp = params[1];
  op->estAtmosphericTransmission = params[2];
  op->atmosphereTemp = params[3];

  const uint32_t n = static_cast<uint32_t>(size / 3);
  std::vector<uint8_t> presets(n);
  std::vector<uint16_t> counts(n);
  std::vector<uint32_t> indices(n);
  for (uint32_t i = 0; i < n; ++i) {
    presets[i] = data[3 * i];
    counts[i] = static_cast<uint16_t>(data[3 * i + 1] | data[3 * i + 2] << 8);
    indices[i] = counts[i] % n;
  }

  CTolvaneConverter conv;
  const tqa::EUnit unit = (mode & 1) ? tqa::EUnit::Counts : tqa::EUnit::TemperatureFactory;
  const auto scale = static_cast<tqa::ETempType>(mode >> 1 & 3);
  if (!conv.Init(tqa::EUnit::Counts, tqa::ETempType::Kelvin, objects, unit, scale, 0)) return 0;
  bool flags[8];
  for (uint32_t p = 0; p < 8; ++p) flags[p] = (active >> p & 1) != 0;
  Check(conv.Update(objects, flags, 8, 0));

  const tqa::STypedData in{counts.data(), tqa::EDataType::UInt16};
  std::vector<float> out(n), again(n);
  std::vector<uint8_t> status(n), againStatus(n);
  const tqa::STypedData outData{out.data(), tqa::EDataType::Flt32}, againData{again.data(), tqa::EDataType::Flt32};
  const bool mixed = conv.BaseToOutput(in, presets.data(), outData, status.data(), n);
  if (mixed) Check(KnownStatuses(status));
  if (conv.BaseToOutput(in, presets.data(), indices.data(), n, againData, againStatus.data()))
    for (uint32_t i = 0; i < n; ++i) Check(!mixed || std::memcmp(&again[i], &out[indices[i]], 4) == 0);
  if (conv.BaseToOutput(in, againData, againStatus.data(), n)) Check(KnownStatuses(againStatus));
  conv.BaseToOutput(in, indices.data(), n, againData, againStatus.data());

  CObjectParametersReduceObject other;
  other.emissivity = params[2];
  other.estAtmosphericTransmission = params[0];
  Check(conv.PushObjectParameters(&other));
  conv.BaseToOutput(in, presets.data(), againData, againStatus.data(), n);
  Check(conv.PopObjectParameters());
  if (mixed) {
    Check(conv.BaseToOutput(in, presets.data(), againData, againStatus.data(), n));
    Check(n == 0 || std::memcmp(again.data(), out.data(), n * sizeof(float)) == 0);
    Check(againStatus == status);
  }

  for (uint32_t i = 0; i < n && i < 16; ++i) {
    float t = 0, back = 0;
    uint8_t s = 0;
    uint16_t signal = 0;
    conv.BaseToOutput(static_cast<float>(counts[i]), t, s, presets[i]);
    conv.OutputToBase(t, back, s, presets[i]);
    conv.OutputToSignal(params[i % 4], signal, s, presets[i]);
    Check(conv.GuessPresetFromOutput(t) < 8);
  }
  return 0;
}
