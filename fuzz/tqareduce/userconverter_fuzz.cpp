// Arbitrary bytes as a recording for the user-calibration converter: the first eight
// give the source's width and height, the available presets, the output unit and scale,
// the emissivity and the atmospheric estimate's byte; the rest is a calibration document
// in either file form. Init, Update, every preset's table and one small frame of each
// conversion path. Invariants: the parameter records point into the converter's own
// vectors, a zero image and a loaded one are never both marked, a preset holds an image
// only of the source's size, a built table is valid, and statuses hold only the bits of
// a pixel below the range or invalid.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "takefields.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/userconverter.h"

namespace {

using namespace tqa::reduce;
using fuzzfields::Check;
using fuzzfields::Take;

const double* StorageOf(const std::vector<double>& v) { return v.empty() ? nullptr : v.data(); }

void CheckState(const CUserConverter& c, uint64_t pixels) {
  for (uint32_t p = 0; p < IConverter::kNumPresets; ++p) {
    Check(!(c.backgroundLoaded[p] && c.backgroundZeroed[p]));
    if (c.backgroundLoaded[p] || c.backgroundZeroed[p]) Check(c.backgroundArray[p].size() == pixels);
    if (!c.presetAvailable[p]) continue;
    Check(c.radianceParams[p].coeffs == StorageOf(c.coefficients[p]));
    Check(c.temperatureParams[p].radianceTable == StorageOf(c.lookupRadiance[p]));
    Check(c.temperatureParams[p].coeffs == StorageOf(c.tempCoefficients[p]));
    const double* pixel = c.radianceParams[p].pixelBackground;
    Check(pixel == nullptr || pixel == c.backgroundArray[p].data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::logger()->Clear();
  uint16_t width = 0, height = 0;
  uint8_t available = 0, output = 0, emissivity = 0, estimate = 0;
  if (!Take(data, size, width) || !Take(data, size, height) || !Take(data, size, available) ||
      !Take(data, size, output) || !Take(data, size, emissivity) || !Take(data, size, estimate))
    return 0;

  CReduceObjectArray objects;
  auto info = objects.GetSourceInfo(true);
  info->baseUnit = tqa::EUnit::Counts;
  info->imageWidth = width;
  info->imageHeight = height;
  for (uint32_t p = 0; p < 8; ++p) info->presets[p].available = (available >> p & 1) != 0;
  auto op = objects.GetObjectParameters(true);
  op->emissivity = static_cast<float>(emissivity) / 200.0f;
  op->estAtmosphericTransmission = static_cast<float>(estimate) / 255.0f;
  auto rcal = std::make_shared<CRCalReduceObject>();
  rcal->valid = true;
  tqa::CMemFile file;
  if (size > 0) file.Write(data, static_cast<uint32_t>(size));
  file.SeekToBegin();
  if (!rcal->Load(&file, 0, 0)) return 0;
  objects.push_back(rcal);

  const tqa::EUnit unit = (output & 1) ? tqa::EUnit::TemperatureUser : tqa::EUnit::RadianceUser;
  const auto type = static_cast<tqa::ETempType>(output >> 1 & 3);
  const uint64_t pixels = uint64_t{width} * height;
  CUserConverter c;
  if (!c.Init(tqa::EUnit::Counts, tqa::ETempType::Error, objects, unit, type, 0)) std::abort();
  CheckState(c, pixels);
  bool inUse[8];
  for (uint32_t p = 0; p < 8; ++p) inUse[p] = (available >> p & 1) != 0;
  Check(c.Update(objects, inUse, 8, 0));
  CheckState(c, pixels);
  // A table is built whole or left invalid (a temperature step that refuses, such as a
  // lookup without entries, would leave radiances in it).
  for (uint8_t p = 0; p < 8; ++p) {
    if (c.UpdateLUT(p)) {
      Check(c.lut.valid[p] && c.lut.values[p] != nullptr && c.lut.status[p] != nullptr);
    } else {
      Check(!c.lut.valid[p]);
    }
  }

  // One small frame along each path: whole, listed, per-pixel presets with and without a
  // list, and single values.
  constexpr uint32_t kCount = 16;
  std::vector<uint16_t> counts(kCount);
  std::vector<uint8_t> presets(kCount), status(kCount);
  std::vector<uint32_t> indices(kCount);
  std::vector<float> out(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    counts[i] = static_cast<uint16_t>(i * 4099u);
    presets[i] = static_cast<uint8_t>(i % 8);
    indices[i] = (i * 7) % kCount;
  }
  const tqa::STypedData in(counts.data(), tqa::EDataType::UInt16), dst(out.data(), tqa::EDataType::Flt32);
  // Whether a call converts is the input's affair: only crashes and the sanitizers' findings
  // count here.
  // A status holds only the bits of a pixel without a temperature (below the range, 2)
  // or without a table or temperature (invalid, 32).
  const auto onlyRangeBits = [&] {
    for (uint8_t b : status) Check((b & ~(2 | 32)) == 0);
  };
  (void)c.BaseToOutput(in, dst, status.data(), kCount);
  onlyRangeBits();
  (void)c.BaseToOutput(in, indices.data(), kCount, dst, status.data());
  onlyRangeBits();
  (void)c.BaseToOutput(in, presets.data(), dst, status.data(), kCount);
  onlyRangeBits();
  (void)c.BaseToOutput(in, presets.data(), indices.data(), kCount, dst, status.data());
  onlyRangeBits();
  float value = 0.0f, back = 0.0f;
  uint8_t s = 0;
  (void)c.BaseToOutput(1234.0f, value, s, IConverter::kFirstPreset);
  (void)c.OutputToBase(value, back, s, IConverter::kFirstPreset);
  return 0;
}
