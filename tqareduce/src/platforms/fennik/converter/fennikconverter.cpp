/*
 * Converts between raw counts and factory radiance or temperature, with one CFnkConv measurement
 * object per calibration preset doing the arithmetic. Init and Update both go through
 * InitUpdateCommon, which compares the inputs with the previous ones and rebuilds the objects
 * whose inputs changed. Single counts are computed directly, while long ranges read tables of
 * values and status bytes that UpdateLUT fills on demand. Objects, tables, input keys and valid
 * flags live together in current_, so PushObjectParameters can set the whole state aside and
 * PopObjectParameters can bring it back without a recomputation.
 */
#include "tqareduce/fennikconverter.h"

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
#include "tqareduce/fennikcal.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

namespace {

constexpr uint16_t kFennikLastCount = CFennikConverter::kTableSize - 1;
// Ranges longer than this go through the table, shorter ones are converted directly.
constexpr uint32_t kDirectSpan = 8192;

// Whether the object parameters in use lie where the unit's formula allows, by the
// measurement object's rule (which flags the values it gives alike).
bool Allowed(const CFnkConv& m, EUnit unit) {
  return unit == EUnit::RadianceFactory ? m.radianceAllowed() : m.temperatureAllowed();
}

}  // namespace

const SGuid CFennikConverter::ID = convert::kBuiltinConverters[convert::kFennik].id;

bool CFennikConverter::Register() { return convert::RegisterBuiltin<CFennikConverter>(convert::kFennik); }

bool RegisterFennikConverter() { return CFennikConverter::Register(); }

// The units are appended once, at the first available preset that has a calibration record; on
// false the list is left as it was.
bool CFennikConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  if (baseUnit != EUnit::Counts || !objects.HasObjectOfType(CFennikFactoryCalReduceObject::typeID, true)) return false;
  const auto source = objects.GetSourceInfoForStream(0, false);
  if (!source) return false;
  for (uint8_t p = 0; p < IConverter::kNumPresets; ++p) {
    if (!source->Preset(p).available) continue;
    if (!objects.GetObjectOfType<CFennikFactoryCalReduceObject>(p, false)) continue;
    units.insert(units.end(), {EUnit::Counts, EUnit::RadianceFactory, EUnit::TemperatureFactory});
    return true;
  }
  return false;
}

CFennikConverter::CFennikConverter() = default;
CFennikConverter::CFennikConverter(CFennikConverter&&) noexcept = default;
CFennikConverter& CFennikConverter::operator=(CFennikConverter&&) noexcept = default;
CFennikConverter::~CFennikConverter() = default;

std::string CFennikConverter::name() const { return convert::kBuiltinConverters[convert::kFennik].name; }

SGuid CFennikConverter::id() const { return ID; }

bool CFennikConverter::canChangeObjectParameters() const { return true; }
bool CFennikConverter::canUseLUT() const { return true; }
bool CFennikConverter::isReversable() const { return true; }

// Null while the current state has no table for the preset. A pointer that is not null may still
// lead to values of earlier inputs, so UpdateLUT has to return true before the entries are used.
const float* CFennikConverter::table(uint8_t preset) const {
  return preset < kCalibratedPresets ? current_.values[preset].get() : nullptr;
}

const uint8_t* CFennikConverter::statusTable(uint8_t preset) const {
  return preset < kCalibratedPresets ? current_.statuses[preset].get() : nullptr;
}

bool CFennikConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                            ETempType tempType_, uint32_t reserved) {
  return IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved) && InitUpdateCommon(objects);
}

// The check for missing calibrations comes after the rebuild: when it fails, the measurement
// objects already follow the new records. Init does not make this check.
bool CFennikConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  if (!IConverter::Update(objects, presets_, count, reserved) || !InitUpdateCommon(objects)) return false;
  for (uint8_t p = 0; p < kCalibratedPresets; ++p)
    if (presets[p] && !calibrated_[p]) return false;
  return true;
}

bool CFennikConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  if (!objects.GetSourceInfoForStream(0, false)) return false;
  // Without stored parameters the measurement objects are built from this default-constructed
  // record.
  CObjectParametersReduceObject parameters;
  const auto stored = objects.GetObjectParametersForStream(0, false);
  if (stored) stored->CopyTo(&parameters);
  for (uint8_t i = 0; i < kCalibratedPresets; ++i) {
    const auto cal = objects.GetObjectOfType<CFennikFactoryCalReduceObject>(i, false);
    calibrated_[i] = presetAvailable[i] && cal;
    // Update runs for every frame: records that come out as they were make the same
    // measurement object, which keeps its table. The lookup columns count whole, whatever
    // part of them the record saves.
    std::vector<uint8_t> inputs;
    const bool known = convert::AddRecord(inputs, cal.get()) && convert::AddRecord(inputs, stored ? &parameters : nullptr);
    if (cal) {
      convert::AddValue(inputs, cal->lutSize);
      convert::AddValues(inputs, cal->lutColumn1);
      convert::AddValues(inputs, cal->lutColumn2);
    }
    // Unit and temperature type belong to the key because the table holds finished output values:
    // a change from Celsius to Kelvin has to drop it even when both records are unchanged.
    convert::AddValue(inputs, unit);
    convert::AddValue(inputs, tempType);
    // Taken before inputs is moved into the state below. When a record could not be added to the
    // key, known is false and the preset is rebuilt on each call.
    const bool same = known && cal && inputs == current_.inputs[i];
    // This can only clear the flag; UpdateLUT is what sets it.
    current_.valid[i] = current_.valid[i] && same;
    current_.inputs[i] = known ? std::move(inputs) : std::vector<uint8_t>();
    if (!cal) continue;
    CFnkConv& m = current_.meas[i];
    if (!same) m.Init(*cal, parameters);
    // The transmission in use goes back into the stored parameters, for unchanged inputs too. With
    // several calibration records the value of the last preset remains.
    if (stored) stored->atmosphericTransmission = static_cast<float>(m.getUsedAtmTao());
  }
  return true;
}

// Fills the preset's table for the current unit, or returns at once when it is still valid. Values
// and statuses are always filled together, so one valid flag serves both.
bool CFennikConverter::UpdateLUT(uint8_t preset) {
  if (preset >= kCalibratedPresets) return false;
  if (current_.valid[preset]) return true;
  if (unit != EUnit::RadianceFactory && unit != EUnit::TemperatureFactory) return false;
  auto& values = current_.values[preset];
  auto& statuses = current_.statuses[preset];
  // Allocated on first use and then kept: a table that went out of date is refilled in place.
  if (!values) values = std::make_unique<float[]>(kTableSize);
  if (!statuses) statuses = std::make_unique<uint8_t[]>(kTableSize);
  const CFnkConv& m = current_.meas[preset];
  if (unit == EUnit::TemperatureFactory) m.SignalToTemperature(0, kFennikLastCount, values.get(), statuses.get(), tempType);
  else m.SignalToRadiance(0, kFennikLastCount, values.get(), statuses.get());
  // The object flags every entry of parameters outside the formula; one that is not finite
  // is no value either.
  convert::MarkUncomputed(values.get(), kTableSize, statuses.get(), false);
  current_.valid[preset] = true;
  // Counts real fills; calls answered by the valid flag do not reach this.
  ++tableFills_;
  return true;
}

// Resolves the kFirstPreset marker to firstPreset. kCalibratedPresets, one past the last index,
// stands for no usable preset, which is why the callers test p >= kCalibratedPresets.
uint8_t CFennikConverter::CalibratedPreset(uint8_t preset) const {
  const uint8_t p = preset == kFirstPreset ? firstPreset : preset;
  return calibrated(p) ? p : kCalibratedPresets;
}

// Computes one count without touching the table. Where the parameters or the signal allow no value
// it returns false and leaves output and status alone, whereas the range form writes an entry and
// flags it in the status.
bool CFennikConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets) return false;
  const CFnkConv& m = current_.meas[p];
  if (!Allowed(m, unit)) return false;
  uint8_t s = 0;
  float value = 0.0f;
  if (unit == EUnit::TemperatureFactory) value = m.SignalToTemperature(signal, &s, tempType);
  else if (unit == EUnit::RadianceFactory) value = m.SignalToRadiance(signal, &s);
  else return false;
  // A count without a signal to invert has no temperature to hand out.
  if ((s & CFnkConv::kInvalid) != 0) return false;
  output = value;
  status = s;
  return true;
}

bool CFennikConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                      uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets || last < first) return false;
  if (unit != EUnit::RadianceFactory && unit != EUnit::TemperatureFactory) return false;
  if (first < kFennikLastCount && last < kFennikLastCount) {
    // A table that cannot be built leaves a long range to the direct computation below.
    const bool table = current_.valid[p] || (uint32_t{last} - first > kDirectSpan && UpdateLUT(p));
    if (table && current_.valid[p]) {
      // Both ends are included, so 100 to 199 gives 100 entries.
      const uint32_t n = uint32_t{last} - first + 1;
      std::memcpy(output, current_.values[p].get() + first, n * sizeof(float));
      if (status != nullptr) std::memcpy(status, current_.statuses[p].get() + first, n);
      return true;
    }
  }
  const CFnkConv& m = current_.meas[p];
  if (unit == EUnit::TemperatureFactory) m.SignalToTemperature(first, last, output, status, tempType);
  else m.SignalToRadiance(first, last, output, status);
  // The same marking as in UpdateLUT, so values that are not finite are treated alike with and
  // without a table.
  convert::MarkUncomputed(output, uint32_t{last} - first + 1, status, false);
  return true;
}

// An output beyond the calibrated range is not refused: the measurement object clips it and
// reports that in status. False means no usable preset, parameters outside the formula or a unit
// without a conversion.
bool CFennikConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) {
  const uint8_t p = CalibratedPreset(preset);
  if (p >= kCalibratedPresets) return false;
  const CFnkConv& m = current_.meas[p];
  if (!Allowed(m, unit)) return false;
  uint8_t s = 0;
  if (unit == EUnit::TemperatureFactory) signal = m.TemperatureToSignal(output, &s, tempType);
  else if (unit == EUnit::RadianceFactory) signal = m.RadianceToSignal(output, &s);
  else return false;
  status = s;
  return true;
}

bool CFennikConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) {
  uint16_t signal = 0;
  if (!OutputToSignal(output, signal, status, preset)) return false;
  // Exact, since a float holds every 16-bit integer.
  base = static_cast<float>(signal);
  return true;
}

bool CFennikConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  return SignalToOutput(convert::CountOfBase(input), output, status, preset);
}

bool CFennikConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  return convert::FrameThroughTable(*this, firstPreset, input, output, status, count);
}

bool CFennikConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                    uint8_t* status) {
  return convert::FrameThroughTable(*this, firstPreset, input, indices, count, output, status);
}

bool CFennikConverter::BaseToOutput(STypedData input, const uint8_t* presets_, STypedData output, uint8_t* status,
                                    uint32_t count) {
  return convert::FrameThroughPresetTables<kCalibratedPresets>(*this, input, presets_, output, status, count);
}

bool CFennikConverter::BaseToOutput(STypedData input, const uint8_t* presets_, const uint32_t* indices,
                                    uint32_t count, STypedData output, uint8_t* status) {
  return convert::FrameThroughPresetTables<kCalibratedPresets>(*this, input, presets_, indices, count, output, status);
}

// Switches to other object parameters until the matching pop; calls nest, with one entry in saved_
// for each. calibrated_ is not part of the state and stays as the last Init or Update left it.
bool CFennikConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  if (parameters == nullptr) return false;
  // The new state takes a spare state's tables only: its measurement objects may hold a
  // calibration an Update has since replaced, so the current ones are copied.
  SState next;
  if (!spare_.empty()) {
    next.values = std::move(spare_.back().values);
    next.statuses = std::move(spare_.back().statuses);
    spare_.pop_back();
  }
  // Copied before current_ is moved away on the next line. next.inputs stays empty, so an Update
  // before the pop matches no key and builds the objects from the records again.
  next.meas = current_.meas;
  saved_.push_back(std::move(current_));
  current_ = std::move(next);
  current_.valid.fill(false);
  // ReInit is enough here: the calibration came along with the copy, so the range limits and the
  // reverse polynomial still hold.
  for (uint8_t p = 0; p < kCalibratedPresets; ++p)
    if (calibrated_[p]) current_.meas[p].ReInit(*parameters);
  return true;
}

bool CFennikConverter::PopObjectParameters() {
  if (saved_.empty()) return false;
  // The order matters: current_ has to be in spare_ before it is overwritten, so that a later push
  // can reuse its buffers. The restored state brings its own valid flags, and tables filled before
  // the push are usable at once.
  spare_.push_back(std::move(current_));
  current_ = std::move(saved_.back());
  saved_.pop_back();
  return true;
}

// Picks the calibrated preset whose range has its middle nearest to the output; whether the range
// contains the output is not asked. With ranges of -20 to 120 and 100 to 650 the middles are 50
// and 375, so 200 goes to the first, at a distance of 150 against 175.
uint8_t CFennikConverter::GuessPresetFromOutput(float output) {
  if (unit == EUnit::Counts) return firstPreset;
  float value = output;
  if (unit == EUnit::TemperatureFactory) value = ConvertTemperatureValue<float>(output, tempType, ETempType::Celsius);
  const auto reference = [this](uint8_t p) -> float {
    const CFnkConv& m = current_.meas[p];
    if (unit == EUnit::RadianceFactory) return (m.minRadiance() + m.maxRadiance()) * 0.5f;
    return (m.minTemperature() + m.maxTemperature()) * 0.5f;
  };
  uint8_t best = firstPreset;
  // The search needs a calibrated preset to start from: firstPreset if it is one, else the lowest
  // calibrated index. With none at all firstPreset is returned.
  if (!calibrated(best)) {
    const auto first = std::find(calibrated_.begin(), calibrated_.end(), true);
    if (first == calibrated_.end()) return firstPreset;
    best = static_cast<uint8_t>(first - calibrated_.begin());
  }
  float bestReference = reference(best);
  for (uint8_t p = 0; p < kCalibratedPresets; ++p) {
    if (!calibrated_[p]) continue;
    const float r = reference(p);
    // Strictly greater, so on a tie the starting preset or the earlier one stays, and a NaN output
    // keeps the starting preset.
    if (std::fabs(value - bestReference) > std::fabs(value - r)) {
      best = p;
      bestReference = r;
    }
  }
  return best;
}

}  // namespace tqa::reduce
