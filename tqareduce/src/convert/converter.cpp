// The converter base: its unit pair, presets and same-unit conversions.
#include "tqareduce/converter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "convert/elementtypes.h"
#include "convert/sameunit.h"
#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "convert/unitstatus.h"
#include "tqa/numcast.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

namespace {

using convert::IsTemperatureUnit;
using convert::ZeroStatus;

// Caps instead of wrapping: 65536 rows of 65536 columns make 4294967296, which a plain cast would
// turn into 0 and this turns into 4294967295.
uint32_t Saturated(uint64_t n) noexcept {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

}  // namespace

IConverter::~IConverter() = default;

// Without source information it returns before the loop, so presetAvailable keeps what the last
// successful read stored.
bool IConverter::ReadPresetAvailability(CReduceObjectArray& objects) {
  const auto info = objects.GetSourceInfo(false);
  if (!info) return false;
  for (uint32_t p = 0; p < kNumPresets; ++p) presetAvailable[p] = info->Preset(p).available;
  return true;
}

// The unit pair is stored only once the availability read has succeeded, so a failed Init leaves
// the previous pair in place. The conversions below compare unit with baseUnit to decide whether
// they can serve a request at all.
bool IConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                      ETempType tempType_, uint32_t) {
  if (!ReadPresetAvailability(objects)) return false;
  unit = unit_;
  baseTempType = baseTempType_;
  tempType = tempType_;
  baseUnit = baseUnit_;
  return true;
}

bool IConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t) {
  if (!ReadPresetAvailability(objects)) return false;
  if (count > kNumPresets) return false;
  // Entries from count upwards become false without reading presets_, so the caller's array needs
  // only count entries and may be null when count is 0.
  for (uint32_t p = 0; p < kNumPresets; ++p) presets[p] = p < count && presets_[p];
  // With presets 2 and 5 active this ends as 2. With none active it stays 0 and the call still
  // succeeds, whereas CConvertContext::Update returns false in that case.
  firstPreset = 0;
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    if (presets[p]) {
      firstPreset = p;
      break;
    }
  }
  return true;
}

// The base answers no to each optional ability, and its push and pop keep nothing. CConvertContext
// passes these answers on while it holds a converter; without one it reports isReversable as true.
bool IConverter::canChangeObjectParameters() const { return false; }
bool IConverter::canUseLUT() const { return false; }
bool IConverter::isReversable() const { return false; }
bool IConverter::PushObjectParameters(CObjectParametersReduceObject*) { return false; }
bool IConverter::PopObjectParameters() { return false; }

bool IConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status, uint8_t) {
  if (baseUnit != EUnit::Counts || unit != EUnit::Counts) return false;
  // A reversed range has no length: computing one in 16 bits would give a near-65536
  // run over arrays the caller sized for nothing.
  if (last < first) return false;
  // Both ends are included: 10 to 12 gives 3 values, so output needs last - first + 1 entries. The
  // full range 0 to 65535 gives 65536, which would not fit in 16 bits.
  const uint32_t n = uint32_t{last} - first + 1;
  ZeroStatus(status, n);
  for (uint32_t i = 0; i < n; ++i) output[i] = static_cast<float>(first + i);
  return true;
}

bool IConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t) {
  if (baseUnit != EUnit::Counts || unit != EUnit::Counts) return false;
  output = static_cast<float>(signal);
  status = 0;
  return true;
}

bool IConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t) {
  if (baseUnit != EUnit::Counts || unit != EUnit::Counts) return false;
  signal = num::low_bits<uint16_t>(num::trunc_i32(output));
  status = 0;
  return true;
}

bool IConverter::BaseToOutput(STypedData input, const uint8_t*, const uint32_t* indices, uint32_t count,
                              STypedData output, uint8_t* status) {
  return BaseToOutput(input, indices, count, output, status);
}

bool IConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                              uint8_t* status) {
  // Equal units may still differ in temperature scale; GatherRun gets both scales for that case.
  // Another unit is refused before output or status is touched.
  if (unit != baseUnit) return false;
  if (!convert::IsElementTypePair(input.type, output.type)) return false;
  // Must come before MarkStoredUncomputed, whose marks for values that are not finite would
  // otherwise be erased.
  ZeroStatus(status, count);
  if (!convert::GatherRun(input, indices, count, output, IsTemperatureUnit(baseUnit), baseTempType, tempType))
    return false;
  convert::MarkStoredUncomputed(input, indices, output, count, status);
  return true;
}

bool IConverter::BaseToOutput(STypedData input, const uint8_t*, STypedData output, uint8_t* status,
                              uint32_t count) {
  return BaseToOutput(input, output, status, count);
}

// The whole-frame counterpart of the gather above: the null index list passed to
// MarkStoredUncomputed means output element i came from input element i.
bool IConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  if (unit != baseUnit) return false;
  if (!convert::IsElementTypePair(input.type, output.type)) return false;
  ZeroStatus(status, count);
  if (!convert::ConvertRun(input, output, count, IsTemperatureUnit(baseUnit), baseTempType, tempType)) return false;
  convert::MarkStoredUncomputed(input, nullptr, output, count, status);
  return true;
}

bool IConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t) {
  if (unit != baseUnit) return false;
  const float value =
      IsTemperatureUnit(baseUnit) ? ConvertTemperatureValue<float>(input, baseTempType, tempType) : input;
  // A stored value that is not finite is no value to hand out.
  if (!convert::BothFinite(input, value)) return false;
  status = 0;
  output = value;
  return true;
}

bool IConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t) {
  if (unit != baseUnit) return false;
  status = 0;
  // The scales are passed in the opposite order to BaseToOutput, since the value arrives in
  // tempType and leaves in baseTempType.
  base = IsTemperatureUnit(baseUnit) ? ConvertTemperatureValue<float>(output, tempType, baseTempType) : output;
  return true;
}

uint8_t IConverter::GuessPresetFromOutput(float) { return 0; }

uint32_t IConverter::CalcNumPixels(uint16_t, uint16_t, const std::vector<SScanLine>& runs) noexcept {
  uint64_t n = 0;
  for (const SScanLine& run : runs) {
    // Ends are inclusive, so columns 5 to 9 add 5, and a reversed run adds nothing. Runs that
    // overlap are counted once for each run.
    if (run.col1 >= run.col0) n += uint32_t{run.col1} - run.col0 + 1;
  }
  return Saturated(n);
}

uint32_t IConverter::CalcNumPixels(uint16_t, uint16_t, SArea area) noexcept {
  if (area.row1 < area.row0 || area.col1 < area.col0) return 0;
  // The product is formed in 64 bits so that Saturated sees the true size; in 32 bits a large area
  // would wrap before it could be capped.
  return Saturated(uint64_t{uint32_t{area.row1} - area.row0 + 1u} * (uint32_t{area.col1} - area.col0 + 1u));
}

uint32_t IConverter::CalcNumPixels(uint16_t, uint16_t, SArea area, const uint8_t* mask, uint32_t stride) noexcept {
  if (area.row1 < area.row0 || area.col1 < area.col0) return 0;
  uint64_t n = 0;
  // The size_t counters can step past an end of 65535, where a 16-bit counter would wrap to 0 and
  // loop forever.
  for (size_t row = area.row0; row <= area.row1; ++row) {
    // The mask is addressed from the frame's origin, not the area's corner: with a stride of 640,
    // row 2 and column 3 read byte 1283. It must therefore reach row1 * stride + col1.
    const uint8_t* line = mask + row * stride;
    for (size_t col = area.col0; col <= area.col1; ++col) n += line[col] != 0;
  }
  return Saturated(n);
}

}  // namespace tqa::reduce
