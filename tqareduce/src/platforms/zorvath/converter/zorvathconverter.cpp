/*
 * Converts raw counts to object signal or temperature and back, using the Zorvath factory
 * calibration and the current object parameters. Init and Update both end in InitUpdateCommon,
 * which sets calibrated_ and brings the measurement object in current_ up to date, so one of them
 * has to run before a conversion. Single values go straight through the formulas, while arrays are
 * looked up in a table over all 16-bit counts that UpdateLUT provides on demand.
 * PushObjectParameters and PopObjectParameters put other object parameters in force for a while
 * and then return to the saved state.
 */
#include "tqareduce/zorvathconverter.h"

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/recordkey.h"
#include "convert/tablestates.h"
#include "convert/uncomputed.h"
#include "tqa/numcast.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/zorvathcal.h"

namespace tqa::reduce {

namespace {

// Highest element type value the array conversions accept; anything above it is refused before the
// table is touched.
constexpr uint32_t kLastElementType = 9;

// The calibration of preset 0, or the last one bound to no preset.
std::shared_ptr<CZorvathFactoryCalReduceObject> FactoryCal(CReduceObjectArray& objects) {
  return objects.GetObjectOfTypeForStream<CZorvathFactoryCalReduceObject>(0, 0, false);
}

// The measurement object's range form of the output unit; false for other units. The
// object flags every value of a compensation outside the formula; any value that is not
// finite is flagged here, so that the table and the range form carry the bit.
bool ConvertRange(const CZorvathConv& conv, EUnit unit, ETempType scale, uint16_t first, uint16_t last,
                  float* values, uint8_t* status) {
  switch (unit) {
    case EUnit::TemperatureFactory:
      conv.SignalToTemperature(first, last, values, status, scale);
      break;
    case EUnit::ObjectSignal:
      conv.SignalToObjectSignal(first, last, values, status);
      break;
    default:
      return false;
  }
  // The count is formed in 32 bits because the full range 0 to 65535 has 65536 entries, which 16
  // bits cannot hold. It needs last >= first, which SignalToOutput checks before it gets here; a
  // range from 10 to 5 would wrap to a huge count.
  convert::MarkUncomputed(values, uint32_t{last} - first + 1, status, false);
  return true;
}

bool ElementTypesKnown(STypedData input, STypedData output) {
  return static_cast<uint32_t>(input.type) <= kLastElementType && static_cast<uint32_t>(output.type) <= kLastElementType;
}

}  // namespace

const SGuid CZorvathConverter::ID = convert::kBuiltinConverters[convert::kZorvath].id;

bool CZorvathConverter::Register() { return convert::RegisterBuiltin<CZorvathConverter>(convert::kZorvath); }

bool RegisterZorvathConverter() { return CZorvathConverter::Register(); }

// Units are appended only after every check has passed, so a refusal leaves the caller's list as
// it was, and entries already in the list are kept.
bool CZorvathConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  if (baseUnit != EUnit::Counts) return false;
  if (!objects.HasObjectOfTypeForStream(CZorvathFactoryCalReduceObject::typeID, 0, true)) return false;
  const auto info = objects.GetSourceInfo(false);
  if (!info || !info->presets[0].available || !FactoryCal(objects)) return false;
  units.insert(units.end(), {EUnit::Counts, EUnit::ObjectSignal, EUnit::TemperatureFactory});
  return true;
}

CZorvathConverter::CZorvathConverter() = default;
CZorvathConverter::CZorvathConverter(CZorvathConverter&& other) noexcept = default;
CZorvathConverter& CZorvathConverter::operator=(CZorvathConverter&& other) noexcept = default;
CZorvathConverter::~CZorvathConverter() = default;

std::string CZorvathConverter::name() const { return convert::kBuiltinConverters[convert::kZorvath].name; }
SGuid CZorvathConverter::id() const { return ID; }
bool CZorvathConverter::canChangeObjectParameters() const { return true; }
bool CZorvathConverter::canUseLUT() const { return true; }
bool CZorvathConverter::isReversable() const { return true; }

// Succeeds without a calibration as long as there is source information; the conversions then
// refuse through calibrated_. Update is stricter.
bool CZorvathConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                             ETempType tempType_, uint32_t reserved) {
  if (!IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved)) return false;
  return InitUpdateCommon(objects);
}

bool CZorvathConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  if (!IConverter::Update(objects, presets_, count, reserved) || !InitUpdateCommon(objects)) return false;
  // With preset 0 selected, a missing calibration makes the update fail. With it deselected the
  // update succeeds even though calibrated_ may be false.
  return !presets[0] || calibrated_;
}

bool CZorvathConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  const auto params = objects.GetObjectParameters(false);
  // Leaves before calibrated_ and current_ are changed, so both still describe the previous call.
  if (!objects.GetSourceInfo(false)) return false;
  // Without a parameter record the measurement uses the defaults of this local object.
  CObjectParametersReduceObject object;
  if (params) object = *params;
  const auto cal = FactoryCal(objects);
  calibrated_ = presetAvailable[0] && cal;
  // Update runs for every frame: records that come out as they were make the same
  // measurement object, which keeps its table.
  std::vector<uint8_t> inputs;
  const bool known = convert::AddRecord(inputs, cal.get()) && convert::AddRecord(inputs, params.get());
  // The unit and temperature scale belong to the key because the table holds finished output
  // values: the same records shown in Celsius and in Kelvin need different tables.
  convert::AddValue(inputs, unit);
  convert::AddValue(inputs, tempType);
  const bool same = known && cal && inputs == current_.inputs;
  if (cal) {
    if (!same) current_.conv.Init(*cal, object);
    // Hands the transmission in use back to the parameter record: the given estimate if it is not
    // 0, otherwise the one computed from humidity, distance and atmosphere temperature. This also
    // runs when nothing changed, as the measurement object still holds the value. It comes after
    // the key is built, so the key describes the record as it arrived.
    if (params) params->atmosphericTransmission = static_cast<float>(current_.conv.getUsedAtmTao());
  }
  // This can only clear the flag, never set it: a table that was not valid before does not become
  // so because the inputs match.
  current_.valid = current_.valid && same;
  // An incomplete key is replaced by an empty one, so no later call is compared against part of a
  // record.
  current_.inputs = known ? std::move(inputs) : std::vector<uint8_t>();
  return true;
}

// The preset is ignored, since there is one calibration and one table, with an entry for each
// count from 0 to 65535.
bool CZorvathConverter::UpdateLUT(uint8_t) {
  return convert::FillTables(current_, [this](const CZorvathConv& conv, float* values, uint8_t* status) {
    return ConvertRange(conv, unit, tempType, 0, 65535, values, status);
  });
}

bool CZorvathConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                       uint8_t preset) {
  if (preset == kFirstPreset) preset = firstPreset;
  if (!calibrated_ || last < first || output == nullptr) return false;
  // Two ways to get the values are passed in: filling the whole table, or computing just the
  // requested range. Both end in ConvertRange, so they agree on values and flags.
  return convert::TableRange(
      current_, first, last, output, status, [&](const CZorvathConv&, float*, uint8_t*) { return UpdateLUT(preset); },
      [this](const CZorvathConv& conv, uint16_t from, uint16_t to, float* values, uint8_t* flags) {
        return ConvertRange(conv, unit, tempType, from, to, values, flags);
      });
}

bool CZorvathConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t) {
  // A compensation outside the formula gives no value to hand out.
  if (!calibrated_ || !current_.conv.compensationAllowed()) return false;
  switch (unit) {
    case EUnit::TemperatureFactory: {
      // A local status, so that a refusal leaves the caller's output and status untouched.
      uint8_t flags = 0;
      const float t = current_.conv.SignalToTemperature(signal, &flags, tempType);
      // A count whose clipped signal has no Planck inverse has no temperature to hand out.
      if ((flags & CZorvathConv::kInvalid) != 0) return false;
      output = t;
      status = flags;
      return true;
    }
    case EUnit::ObjectSignal:
      output = current_.conv.SignalToObjectSignal(signal, &status);
      return true;
    default:
      return false;
  }
}

// The measurement object clips the request to the calibration's outer limits before inverting it,
// so an excessive value still succeeds and only the status tells. With a maximum of 773.15 K the
// outer margin is 500 / 20 = 25 K, so asking for 900 K gives the count for about 798.15 K and
// status 4.
bool CZorvathConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t) {
  if (!calibrated_ || !current_.conv.compensationAllowed()) return false;
  switch (unit) {
    case EUnit::TemperatureFactory:
      signal = current_.conv.TemperatureToSignal(output, &status, tempType);
      return true;
    case EUnit::ObjectSignal:
      signal = current_.conv.ObjectSignalToSignal(output, &status);
      return true;
    default:
      return false;
  }
}

bool CZorvathConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                     uint8_t* status) {
  // UpdateLUT has to come before the table pointers are read below, as it may fill the table
  // first.
  if (!ElementTypesKnown(input, output) || !UpdateLUT(firstPreset)) return false;
  return ApplyLUT(input, output, status, indices, count, current_.values.get(), current_.status.get(), 0, 65535);
}

bool CZorvathConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  if (!ElementTypesKnown(input, output) || !UpdateLUT(firstPreset)) return false;
  return ApplyLUT(input, output, status, count, current_.values.get(), current_.status.get(), 0, 65535);
}

bool CZorvathConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  // The fraction is dropped and the low 16 bits are kept: 300.9 reads entry 300, -1 becomes 65535
  // and 65536 becomes 0.
  return SignalToOutput(num::low_bits<uint16_t>(num::trunc_i32(input)), output, status, preset);
}

// The count goes through a local, so base is written only on success.
bool CZorvathConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) {
  uint16_t signal = 0;
  if (!OutputToSignal(output, signal, status, preset)) return false;
  base = static_cast<float>(signal);
  return true;
}

bool CZorvathConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  if (parameters == nullptr) return false;
  // The state is saved first because ReInit overwrites the parameters and the gain and offset
  // derived from them. ReInit is enough here: the clip limits depend on the calibration alone,
  // which stays the same.
  convert::PushState(current_, saved_, spare_);
  current_.conv.ReInit(*parameters);
  return true;
}

bool CZorvathConverter::PopObjectParameters() { return convert::PopState(current_, saved_, spare_); }

}  // namespace tqa::reduce
