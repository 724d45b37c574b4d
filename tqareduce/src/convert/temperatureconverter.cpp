// The temperature-scale converter.
#include "tqareduce/temperatureconverter.h"

#include <cstring>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/elementtypes.h"
#include "convert/sameunit.h"
#include "convert/tempgather.h"
#include "convert/tempscale.h"
#include "convert/uncomputed.h"

namespace tqa::reduce {

// Converts temperatures from the scale in baseTempType to the one in tempType while the unit stays
// the same. The array forms check both element types, clear the status bytes, convert through the
// gather table or ConvertRun, and finish with MarkStoredUncomputed. The single-value forms use
// ConvertTemperatureValue directly, and OutputToBase swaps the two scales to go back.
const SGuid CTemperatureConverter::ID = convert::kBuiltinConverters[convert::kTemperature].id;

bool CTemperatureConverter::Register() {
  return convert::RegisterBuiltin<CTemperatureConverter>(convert::kTemperature);
}

bool RegisterTemperatureConverter() { return CTemperatureConverter::Register(); }

bool CTemperatureConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray&) {
  if (baseUnit != EUnit::TemperatureUser && baseUnit != EUnit::TemperatureFactory) return false;
  // The base unit is offered as its own output, because only the scale and the element type
  // change.
  units.push_back(baseUnit);
  return true;
}

CTemperatureConverter::~CTemperatureConverter() = default;

std::string CTemperatureConverter::name() const { return convert::kBuiltinConverters[convert::kTemperature].name; }
SGuid CTemperatureConverter::id() const { return ID; }
bool CTemperatureConverter::isReversable() const { return true; }

bool CTemperatureConverter::BaseToOutput(STypedData input, const uint8_t*, const uint32_t* indices, uint32_t count,
                                         STypedData output, uint8_t* status) {
  return BaseToOutput(input, indices, count, output, status);
}

bool CTemperatureConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count,
                                         STypedData output, uint8_t* status) {
  // The table lookup below relies on this test, as a colour type would index outside the 100
  // entries.
  if (!convert::IsElementTypePair(input.type, output.type)) return false;
  // Clearing has to come first: MarkStoredUncomputed receives the same status bytes at the end,
  // and a later clear would wipe whatever it set.
  if (status != nullptr && count != 0) std::memset(status, 0, count);
  // From int16_t (2) to float (8) this is entry 28.
  const size_t entry = static_cast<size_t>(input.type) * convert::kNumElementTypes + static_cast<size_t>(output.type);
  convert::kGatherConvertTemperature[entry](input.data, output.data, indices, count, baseTempType, tempType);
  convert::MarkStoredUncomputed(input, indices, output, count, status);
  return true;
}

bool CTemperatureConverter::BaseToOutput(STypedData input, const uint8_t*, STypedData output, uint8_t* status,
                                         uint32_t count) {
  return BaseToOutput(input, output, status, count);
}

bool CTemperatureConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  if (!convert::IsElementTypePair(input.type, output.type)) return false;
  if (status != nullptr && count != 0) std::memset(status, 0, count);
  // The flag asks for a scale change, which ConvertRun makes only when both scale codes are within
  // 0 to 3; otherwise just the element type changes.
  if (!convert::ConvertRun(input, output, count, true, baseTempType, tempType)) return false;
  // A null list stands for the whole run, where the indexed form passes its indices.
  convert::MarkStoredUncomputed(input, nullptr, output, count, status);
  return true;
}

bool CTemperatureConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t) {
  // Held in a local first, so that a false return leaves output and status as the caller had them.
  const float value = ConvertTemperatureValue<float>(input, baseTempType, tempType);
  // A stored value that is not finite is no temperature to hand out.
  if (!convert::BothFinite(input, value)) return false;
  output = value;
  status = 0;
  return true;
}

bool CTemperatureConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t) {
  base = ConvertTemperatureValue<float>(output, tempType, baseTempType);
  status = 0;
  return true;
}

}  // namespace tqa::reduce
