/*
 * Converts counts to object signal, radiance or temperature, and radiance or temperature back to
 * counts, for presets with a factory calibration. Init and Update both end in InitUpdateCommon,
 * which sets up one measurement object per available preset and keeps it while its inputs stay the
 * same. UpdateLUT fills a preset's value and status tables on demand, while single values are
 * computed directly by the measurement object. The valid flags in current_ tell which tables still
 * match these objects. PushObjectParameters and PopObjectParameters swap the whole table state and
 * set emissivity and distance to match.
 */
#include "tqareduce/osprenconverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/recordkey.h"
#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "kernels/lut/presettables.h"
#include "tqa/numcast.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::reduce {

namespace {

// The range calls take the last count inclusively, so 0 to this value fills all kTableSize
// entries.
constexpr uint16_t kOsprenLastCount = COsprenConverter::kTableSize - 1;

// The measurement blocks of one preset from its factory calibration and the object
// parameters.
void FillBlocks(const COsprenFactoryCalReduceObject& c, const CObjectParametersReduceObject& op, _adjust_par_t& adjust,
                _tdrift_par_t& drift, _object_par_t& object, _cal_param_t& cal, _imageinfo_t& info) {
  adjust = {};
  adjust.mode = 2;
  adjust.gain = c.adjustGain;
  adjust.offset = c.adjustOffset;

  // The block is filled as raw bytes, driftMode first and driftConst right behind it. The equal
  // sizes guarantee that the two copies cover it fully, which is why it is not cleared first like
  // the others.
  static_assert(sizeof(_tdrift_par_t) == sizeof(c.driftMode) + sizeof(c.driftConst));
  std::memcpy(&drift, &c.driftMode, sizeof(c.driftMode));
  std::memcpy(reinterpret_cast<uint8_t*>(&drift) + sizeof(c.driftMode), c.driftConst, sizeof(c.driftConst));

  object = {};
  object.emissivity = op.emissivity;
  object.reflectedTemp = op.reflectedTemp;
  object.atmosphereTemp = op.atmosphereTemp;
  object.distance = op.distance;
  object.relativeHumidity = op.relativeHumidity;
  // The estimate goes in here. The transmission the measurement object ends up using is written to
  // another field, atmosphericTransmission, so the result does not overwrite this input.
  object.atmTransmission = op.estAtmosphericTransmission;
  object.extOpticsTemp = op.extOpticsTemp;
  object.extOpticsTransmission = op.extOpticsTransmission;

  cal = {};
  cal.calType[0] = 2;
  cal.R = c.R;
  cal.B = c.B;
  cal.F = c.F;
  cal.calFlag = 1;
  cal.atmAlpha1 = c.atmAlpha1;
  cal.atmAlpha2 = c.atmAlpha2;
  cal.atmBeta1 = c.atmBeta1;
  cal.atmBeta2 = c.atmBeta2;
  cal.atmX = c.atmX;
  cal.calTempMax = c.calTempMax;
  cal.rangeTempHigh = c.rangeTempHigh;
  cal.clipTempHigh = c.clipTempHigh;
  cal.calTempMin = c.calTempMin;
  cal.rangeTempLow = c.rangeTempLow;
  cal.clipTempLow = c.clipTempLow;
  cal.driftGain0 = c.driftGain0;
  cal.driftGain1 = c.driftGain1;
  cal.driftGainRate = c.driftGainRate;
  cal.driftGainRef = c.driftGainRef;

  info = {};
  info.frontPanelTemp = c.frontPanelTemp;
  info.airGapTemp = c.airGapTemp;
  info.dewarTemp = c.dewarTemp;
}

}  // namespace

const SGuid COsprenConverter::ID = convert::kBuiltinConverters[convert::kOspren].id;

bool COsprenConverter::Register() { return convert::RegisterBuiltin<COsprenConverter>(convert::kOspren); }

bool RegisterOsprenConverter() { return COsprenConverter::Register(); }

// Appends to units without clearing it, and leaves it untouched when the answer is false.
bool COsprenConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  if (baseUnit != EUnit::Counts || !objects.HasObjectOfType(COsprenFactoryCalReduceObject::typeID, true)) return false;
  units.insert(units.end(), {EUnit::Counts, EUnit::RadianceFactory, EUnit::ObjectSignal, EUnit::TemperatureFactory});
  return true;
}

COsprenConverter::COsprenConverter() : meas_(kCalibratedPresets) {}
COsprenConverter::COsprenConverter(COsprenConverter&&) noexcept = default;
COsprenConverter& COsprenConverter::operator=(COsprenConverter&&) noexcept = default;
COsprenConverter::~COsprenConverter() = default;

std::string COsprenConverter::name() const { return convert::kBuiltinConverters[convert::kOspren].name; }

SGuid COsprenConverter::id() const { return ID; }

bool COsprenConverter::canChangeObjectParameters() const { return true; }
bool COsprenConverter::canUseLUT() const { return true; }
bool COsprenConverter::isReversable() const { return true; }

// Null until a table has been allocated for the preset in the current state. The valid flag is not
// looked at, so call UpdateLUT first: after a push the buffer may still hold values from an
// earlier one.
const float* COsprenConverter::table(uint8_t preset) const {
  return preset < kCalibratedPresets ? current_.values[preset].get() : nullptr;
}

const uint8_t* COsprenConverter::statusTable(uint8_t preset) const {
  return preset < kCalibratedPresets ? current_.statuses[preset].get() : nullptr;
}

bool COsprenConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                            ETempType tempType_, uint32_t reserved) {
  return IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved) && InitUpdateCommon(objects);
}

bool COsprenConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  return IConverter::Update(objects, presets_, count, reserved) && InitUpdateCommon(objects);
}

bool COsprenConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  CObjectParametersReduceObject parameters;
  const auto stored = objects.GetObjectParametersForStream(0, false);
  // Copied once, before the loop writes a transmission back, so all presets are set up from the
  // same values. Without stored parameters the defaults of the local object apply.
  if (stored) stored->CopyTo(&parameters);

  for (uint8_t i = 0; i < kCalibratedPresets; ++i) {
    if (!presetAvailable[i]) {
      calibrated_[i] = false;
      continue;
    }
    const auto cal = objects.GetObjectOfType<COsprenFactoryCalReduceObject>(i, false);
    if (!cal) {
      // A half-configured converter must not convert with a preset it never set up.
      calibrated_.fill(false);
      return false;
    }
    calibrated_[i] = true;
    // Update runs for every frame: records that come out as they were make the same
    // measurement object, which keeps its table.
    std::vector<uint8_t> inputs;
    // The key is made of the bytes of both records. If one cannot be added, nothing can be
    // compared: the preset is set up anew and its stored key emptied, so the next call does the
    // same.
    const bool known = convert::AddRecord(inputs, cal.get()) && convert::AddRecord(inputs, stored ? &parameters : nullptr);
    // The measurement object does not take unit and scale, but the tables depend on them, so a
    // change of either must make the key differ.
    convert::AddValue(inputs, unit);
    convert::AddValue(inputs, tempType);
    const bool same = known && inputs == measInputs_[i];
    // Validity is only kept or dropped here, never raised. A table that was not filled before
    // stays invalid even when the inputs are the same; UpdateLUT raises the flag after filling it.
    current_.valid[i] = current_.valid[i] && same;
    // The move empties inputs, so the comparison above has to come first.
    measInputs_[i] = known ? std::move(inputs) : std::vector<uint8_t>();
    COspMeasConv& m = meas_[i];
    if (!same) {
      _adjust_par_t adjust;
      _tdrift_par_t drift;
      _object_par_t object;
      _cal_param_t calib;
      _imageinfo_t info;
      FillBlocks(*cal, parameters, adjust, drift, object, calib, info);
      m.init(&adjust, &drift, &object, &calib, true);
      m.UpdateFromTempSens(&info);
    }
    // Done for unchanged presets too, because the parameters object may be a new one. The presets
    // share one field, so with 0 and 1 available the value of preset 1 remains.
    if (stored) stored->atmosphericTransmission = static_cast<float>(m.getUsedAtmTao());
  }
  // Presets that are not taken in keep no tables.
  for (uint8_t i = 0; i < kCalibratedPresets; ++i) {
    if (presetAvailable[i]) continue;
    // Only the flag and the key go; the buffers stay allocated. The empty key makes the preset get
    // a full setup when it becomes available again.
    current_.valid[i] = false;
    measInputs_[i].clear();
  }
  // These are the values PopObjectParameters returns to when this state comes back from the stack.
  current_.baseEmissivity = parameters.emissivity;
  current_.baseDistance = parameters.distance;
  return true;
}

// Costs next to nothing while the table is valid, so it can be called before each use. Counts need
// no table and give false.
bool COsprenConverter::UpdateLUT(uint8_t preset) {
  if (preset >= kCalibratedPresets) return false;
  if (current_.valid[preset]) return true;
  if (unit != EUnit::ObjectSignal && unit != EUnit::RadianceFactory && unit != EUnit::TemperatureFactory) return false;
  if (!Fitted(preset)) return false;
  auto& values = current_.values[preset];
  auto& statuses = current_.statuses[preset];
  // Allocated once per preset and state, then refilled in place, so a pointer obtained from
  // table() sees the new values after a refill.
  if (!values) values = std::make_unique<float[]>(kTableSize);
  if (!statuses) statuses = std::make_unique<uint8_t[]>(kTableSize);
  const COspMeasConv& m = meas_[preset];
  if (unit == EUnit::TemperatureFactory) {
    m.imgToTemp(0, kOsprenLastCount, values.get(), statuses.get(), tempType);
  } else if (unit == EUnit::RadianceFactory) {
    m.imgToRad(0, kOsprenLastCount, values.get(), statuses.get());
  } else {
    m.imgToObjectSignal(0, kOsprenLastCount, values.get(), statuses.get());
  }
  // Raised only after the fill, and the counter with it, so tableFills_ counts real fills and not
  // calls answered by a valid table.
  current_.valid[preset] = true;
  ++tableFills_;
  return true;
}

// Resolves kFirstPreset to firstPreset. kCalibratedPresets, one past the last index, stands for
// "no calibrated preset", and callers must test for it before they index meas_.
uint8_t COsprenConverter::CalibratedPreset(uint8_t preset) const {
  const uint8_t p = preset == kFirstPreset ? firstPreset : preset;
  return calibrated(p) ? p : kCalibratedPresets;
}

// Only radiance depends on a fit; the other units pass. It indexes meas_ unchecked, so the range
// test has to stand before it in each condition.
bool COsprenConverter::Fitted(uint8_t p) const { return unit != EUnit::RadianceFactory || meas_[p].radianceFitted(); }

// Computes the one value without touching the tables, so it needs no UpdateLUT. On false, output
// and status keep what they held.
bool COsprenConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets || !Fitted(p)) return false;
  const COspMeasConv& m = meas_[p];
  double value = 0.0;
  uint8_t s = 0;
  if (unit == EUnit::ObjectSignal) {
    value = m.imgToObjectSignal(signal, &s);
  } else if (unit == EUnit::RadianceFactory) {
    value = m.imgToRad(signal, &s);
  } else if (unit == EUnit::TemperatureFactory) {
    value = m.imgToTemp(signal, &s, tempType);
  } else {
    return false;
  }
  // A temperature without a Planck inverse, and any value of a compensation outside the
  // formula, is no value to hand out.
  if ((s & 32) != 0 && (unit == EUnit::TemperatureFactory || !m.compensationAllowed())) return false;
  output = static_cast<float>(value);
  status = s;
  return true;
}

// Unlike the single-value form, this does not turn status bit 32 into a failure, so the caller has
// to look at the status of each entry.
bool COsprenConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status, uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets || !Fitted(p)) return false;
  const COspMeasConv& m = meas_[p];
  if (unit == EUnit::ObjectSignal) {
    m.imgToObjectSignal(first, last, output, status);
  } else if (unit == EUnit::RadianceFactory) {
    m.imgToRad(first, last, output, status);
  } else if (unit == EUnit::TemperatureFactory) {
    m.imgToTemp(first, last, output, status, tempType);
  } else {
    return false;
  }
  return true;
}

bool COsprenConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets || !Fitted(p)) return false;
  const COspMeasConv& m = meas_[p];
  // Tested up front for the whole preset: without an allowed compensation there is no way back to
  // a count, whatever the output value is.
  if (!m.compensationAllowed()) return false;
  uint8_t s = 0;
  if (unit == EUnit::TemperatureFactory) {
    signal = m.tempToImg(output, &s, tempType);
  } else if (unit == EUnit::RadianceFactory) {
    signal = m.radToImg(output, &s);
  } else {
    // Object signal and counts have no inverse here and give false.
    return false;
  }
  status = s;
  return true;
}

bool COsprenConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) {
  uint16_t signal = 0;
  if (!OutputToSignal(output, signal, status, preset)) return false;
  // Exact, since a float holds every 16-bit integer.
  base = static_cast<float>(signal);
  return true;
}

bool COsprenConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  return SignalToOutput(convert::CountOfBase(input), output, status, preset);
}

// Frames without a preset array go through the table of firstPreset alone; the overloads with
// presets_ pass that array on instead.
bool COsprenConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  return convert::FrameThroughTable(*this, firstPreset, input, output, status, count);
}

bool COsprenConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                    uint8_t* status) {
  return convert::FrameThroughTable(*this, firstPreset, input, indices, count, output, status);
}

bool COsprenConverter::BaseToOutput(STypedData input, const uint8_t* presets_, STypedData output, uint8_t* status,
                                    uint32_t count) {
  return convert::FrameThroughPresetTables<kCalibratedPresets>(*this, input, presets_, output, status, count);
}

bool COsprenConverter::BaseToOutput(STypedData input, const uint8_t* presets_, const uint32_t* indices,
                                    uint32_t count, STypedData output, uint8_t* status) {
  return convert::FrameThroughPresetTables<kCalibratedPresets>(*this, input, presets_, indices, count, output, status);
}

void COsprenConverter::SetEmissivityAndDistance(float emissivity, float distance) {
  for (uint8_t p = 0; p < kCalibratedPresets; ++p) {
    if (!calibrated_[p]) continue;
    _object_par_t object{};
    // Reads the parameters back first, so that only emissivity and distance change and the rest
    // survives. The tables are not invalidated here; that is left to the callers.
    meas_[p].getObjPar(object);
    object.emissivity = emissivity;
    object.distance = distance;
    meas_[p].setObjPar(&object);
  }
}

// Of the parameters passed in, only emissivity and distance take effect. The current tables are
// put aside whole, so the matching pop need not compute them again.
bool COsprenConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  if (parameters == nullptr) return false;
  saved_.push_back(std::move(current_));
  // The move takes the table pointers away but need not clear the valid flags, which would then
  // vouch for tables that are no longer there.
  current_ = STableState{};
  if (!spare_.empty()) {
    current_ = std::move(spare_.back());
    spare_.pop_back();
  }
  // A spare state brings allocated buffers whose values belong to an earlier push, so each of them
  // must be refilled before use.
  current_.valid.fill(false);
  // The pushed values are this state's base: a pop of a later push brings them back.
  current_.baseEmissivity = parameters->emissivity;
  current_.baseDistance = parameters->distance;
  SetEmissivityAndDistance(parameters->emissivity, parameters->distance);
  // The measurement objects no longer match the records their keys were made from. With the keys
  // kept, an Update with unchanged records would take them as they are and leave the pushed
  // emissivity in force.
  for (auto& inputs : measInputs_) inputs.clear();
  return true;
}

bool COsprenConverter::PopObjectParameters() {
  if (saved_.empty()) return false;
  // The popped state is kept for its buffers, so repeated push and pop pairs do not allocate the
  // tables each time.
  spare_.push_back(std::move(current_));
  current_ = std::move(saved_.back());
  saved_.pop_back();
  // The restored tables keep their valid flags, so the measurement objects must return to the same
  // values. From a base emissivity of 0.95, pushes of 0.8 and 0.5 followed by two pops give 0.8
  // and then 0.95.
  SetEmissivityAndDistance(current_.baseEmissivity, current_.baseDistance);
  for (auto& inputs : measInputs_) inputs.clear();
  return true;
}

// Picks the preset whose mid-range temperature, expressed in the current unit, lies closest to the
// output value.
uint8_t COsprenConverter::GuessPresetFromOutput(float output) {
  if (unit == EUnit::Counts) return firstPreset;
  if (unit != EUnit::ObjectSignal && unit != EUnit::RadianceFactory && unit != EUnit::TemperatureFactory)
    return firstPreset;
  float value = output;
  // The calibration limits are in Kelvin, so the value is brought to that scale before it is
  // compared.
  if (unit == EUnit::TemperatureFactory) value = ConvertTemperatureValue<float>(output, tempType, ETempType::Kelvin);
  const auto reference = [this](uint8_t p) -> double {
    const _cal_param_t* cal = meas_[p].CalibPar();
    const double middle = (static_cast<double>(cal->calTempMin) + cal->calTempMax) * 0.5;
    if (unit == EUnit::ObjectSignal) return meas_[p].tempToObjSig(middle);
    // tempToRad is given Celsius, while tempToObjSig above gets Kelvin. Limits of 253.15 and
    // 393.15 have their middle at 323.15, which goes in here as 50.
    if (unit == EUnit::RadianceFactory) return meas_[p].tempToRad(static_cast<float>(middle - 273.15));
    return middle;
  };
  uint8_t best = firstPreset;
  // A firstPreset outside the calibrated range cannot index meas_, so the search starts from the
  // first calibrated preset; if there is none, firstPreset is returned as it is.
  if (best >= kCalibratedPresets) {
    const auto first = std::find(calibrated_.begin(), calibrated_.end(), true);
    if (first == calibrated_.end()) return firstPreset;
    best = static_cast<uint8_t>(first - calibrated_.begin());
  }
  double bestReference = reference(best);
  for (uint8_t p = 0; p < kCalibratedPresets; ++p) {
    if (!calibrated_[p]) continue;
    const double r = reference(p);
    // Strictly greater, so a tie keeps the earlier choice. With references 300 and 400, a value of
    // 350 stays with the first and 380 moves to the second (80 against 20). A NaN compares false
    // and stays with the starting preset.
    if (std::fabs(value - bestReference) > std::fabs(value - r)) {
      best = p;
      bestReference = r;
    }
  }
  return best;
}

}  // namespace tqa::reduce
