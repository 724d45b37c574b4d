// The Tolvane converter: per-preset Ulvane measurement objects and their tables.

#include "tqareduce/tolvaneconverter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <utility>

#include "base/startupsteps.h"
#include "convert/builtinconverters.h"
#include "convert/recordkey.h"
#include "convert/tempscale.h"
#include "convert/uncomputed.h"
#include "tqa/numcast.h"
#include "tqareduce/lut.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/tolvanerecords.h"

namespace tqa::reduce {

namespace {

constexpr uint16_t kLowestSignal = 0;
constexpr uint16_t kHighestSignal = 0xFFFF;

// The signal a float names: truncated toward zero through 32 bits (NaN and values beyond
// give the integer-indefinite pattern), its low 16 bits kept.
uint16_t SignalOf(float value) noexcept { return static_cast<uint16_t>(static_cast<uint32_t>(num::trunc_i32(value))); }

}  // namespace

const SGuid CTolvaneConverter::ID = convert::kBuiltinConverters[convert::kTolvane].id;

bool CTolvaneConverter::Register() { return convert::RegisterBuiltin<CTolvaneConverter>(convert::kTolvane); }

bool RegisterTolvaneConverter() { return CTolvaneConverter::Register(); }

bool CTolvaneConverter::SupportedUnits(std::vector<EUnit>& units, EUnit baseUnit, CReduceObjectArray& objects) {
  // The list is appended to, not cleared, and is left untouched when the answer is false.
  if (baseUnit != EUnit::Counts) return false;
  // A valid flag alone promises nothing: a calibration the measurement math refuses (B of
  // 0, F outside [0, 1], another model) converts no counts value, so it offers no
  // temperature either.
  const bool usable = std::any_of(objects.begin(), objects.end(), [](const std::shared_ptr<IReduceObject>& record) {
    if (!record || !record->valid || record->stream != 0) return false;
    const auto calibration = std::dynamic_pointer_cast<CTolvaneFactoryCalReduceObject>(record);
    if (!calibration) return false;
    // A scratch measurement object does the check, so this function needs no initialised
    // converter. One usable stream 0 calibration of whichever preset is enough.
    CUlvaneConv conv;
    conv.SetUlvane(calibration);
    return conv.CalibrationUsable();
  });
  if (!usable) return false;
  units.push_back(EUnit::Counts);
  units.push_back(EUnit::TemperatureFactory);
  return true;
}

// ---------------------------------------------------------------------------------------
// States

CTolvaneConverter::SState::SState(SState&& other) noexcept { *this = std::move(other); }

CTolvaneConverter::SState& CTolvaneConverter::SState::operator=(SState&& other) noexcept {
  // Without this test a self-move would null the object's own table pointers in the exchanges
  // below.
  if (this == &other) return *this;
  for (uint32_t p = 0; p < kNumPresets; ++p) {
    lutBuffer[p] = std::move(other.lutBuffer[p]);
    statusBuffer[p] = std::move(other.statusBuffer[p]);
    // The pointers go with the buffers they point into.
    lut[p] = std::exchange(other.lut[p], nullptr);
    lutStatus[p] = std::exchange(other.lutStatus[p], nullptr);
    // The flag is copied, not cleared in the source, whose pointers are now null. Code that goes
    // on using a moved-from state must reset it, as PushObjectParameters does.
    lutValid[p] = other.lutValid[p];
    // Copied rather than moved, so the source keeps measurement objects with their calibration;
    // PushObjectParameters builds on that.
    conv[p] = other.conv[p];
    inputs[p] = std::move(other.inputs[p]);
    // A moved-from vector has no specified content; an empty key makes sure that the next Update
    // finds no match.
    other.inputs[p].clear();
  }
  return *this;
}

CTolvaneConverter::SState::~SState() = default;

CTolvaneConverter::CTolvaneConverter() noexcept = default;

CTolvaneConverter::CTolvaneConverter(CTolvaneConverter&& other) noexcept
    : IConverter(other),
      state(std::move(other.state)),
      savedStates(std::move(other.savedStates)),
      spareStates(std::move(other.spareStates)) {
  std::copy(std::begin(other.presetCalibrated), std::end(other.presetCalibrated), presetCalibrated);
}

CTolvaneConverter& CTolvaneConverter::operator=(CTolvaneConverter&& other) noexcept {
  if (this == &other) return *this;
  IConverter::operator=(other);
  std::copy(std::begin(other.presetCalibrated), std::end(other.presetCalibrated), presetCalibrated);
  state = std::move(other.state);
  savedStates = std::move(other.savedStates);
  spareStates = std::move(other.spareStates);
  return *this;
}

CTolvaneConverter::~CTolvaneConverter() = default;

std::string CTolvaneConverter::name() const { return convert::kBuiltinConverters[convert::kTolvane].name; }
SGuid CTolvaneConverter::id() const { return ID; }
bool CTolvaneConverter::canChangeObjectParameters() const { return true; }
bool CTolvaneConverter::canUseLUT() const { return true; }
bool CTolvaneConverter::isReversable() const { return true; }

// Replaces the placeholder kFirstPreset by the actual first preset in the caller's variable. The
// range test comes after that, so an out-of-range firstPreset is refused too.
bool CTolvaneConverter::Resolve(uint8_t& preset) const noexcept {
  if (preset == kFirstPreset) preset = firstPreset;
  return preset < kNumPresets;
}

// ---------------------------------------------------------------------------------------
// Configuration and tables

bool CTolvaneConverter::Init(EUnit baseUnit_, ETempType baseTempType_, CReduceObjectArray& objects, EUnit unit_,
                             ETempType tempType_, uint32_t reserved) {
  // The base class goes first, because InitUpdateCommon reads unit, tempType and presetAvailable,
  // which this class does not set itself.
  if (!IConverter::Init(baseUnit_, baseTempType_, objects, unit_, tempType_, reserved)) return false;
  return InitUpdateCommon(objects);
}

bool CTolvaneConverter::Update(CReduceObjectArray& objects, const bool* presets_, uint8_t count, uint32_t reserved) {
  if (!IConverter::Update(objects, presets_, count, reserved)) return false;
  return InitUpdateCommon(objects);
}

// Brings each preset's measurement object in line with the records and decides whether its table
// may stay. It builds no table: that waits for UpdateLUT at the first conversion that needs it.
bool CTolvaneConverter::InitUpdateCommon(CReduceObjectArray& objects) {
  std::shared_ptr<CObjectParametersReduceObject> parameters = objects.GetObjectParametersForStream(0, false);
  // A stream without object parameters is measured with a default-constructed set.
  if (!parameters) parameters = std::make_shared<CObjectParametersReduceObject>();
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    std::shared_ptr<CTolvaneFactoryCalReduceObject> calibration;
    if (presetAvailable[p]) calibration = objects.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(0, p, false);
    presetCalibrated[p] = calibration && calibration->valid;
    // Update runs for every frame: records that come out as they were set the same
    // measurement object, whose table stays.
    std::vector<uint8_t> inputs;
    // The key is made from the records' contents, so a new record object with equal contents still
    // matches. If either record cannot be added, known is false and the table is not kept.
    const bool known = convert::AddRecord(inputs, calibration.get()) && convert::AddRecord(inputs, parameters.get());
    // The table holds finished output values, so a change from Celsius to Fahrenheit must
    // invalidate it even with unchanged records.
    convert::AddValue(inputs, unit);
    convert::AddValue(inputs, tempType);
    const bool same = known && presetCalibrated[p] && inputs == state.inputs[p];
    if (presetCalibrated[p]) {
      state.conv[p].SetUlvane(calibration);
      state.conv[p].SetObjectParameters(parameters);
    } else {
      // A preset that lost its calibration must not go on converting with the old one.
      state.conv[p] = CUlvaneConv();
    }
    // The flag can only stay or fall here, never rise; only UpdateLUT sets it, after filling the
    // table.
    state.lutValid[p] = state.lutValid[p] && same;
    // An empty key is stored for records that could not be added, so that the next call cannot
    // take them for unchanged.
    state.inputs[p] = known ? std::move(inputs) : std::vector<uint8_t>();
  }
  // Succeeds even when no preset is calibrated; the conversions then refuse.
  return true;
}

// Makes the preset's table current, and returns at once if it already is. The buffers are
// allocated on first use and kept for later rebuilds; a failed allocation returns false instead of
// throwing.
bool CTolvaneConverter::UpdateLUT(uint8_t preset) {
  if (preset >= kNumPresets) return false;
  if (state.lutValid[preset]) return true;
  if (!state.lut[preset]) {
    if (!state.lutBuffer[preset]) state.lutBuffer[preset].reset(new (std::nothrow) float[kTableSize]);
    state.lut[preset] = state.lutBuffer[preset].get();
  }
  if (!state.lutStatus[preset]) {
    if (!state.statusBuffer[preset]) state.statusBuffer[preset].reset(new (std::nothrow) uint8_t[kTableSize]);
    state.lutStatus[preset] = state.statusBuffer[preset].get();
  }
  if (!state.lut[preset] || !state.lutStatus[preset]) return false;
  if (unit != EUnit::TemperatureFactory) return false;
  // The range is inclusive, so 0 to 65535 writes 65536 entries, and kTableSize must be at least
  // that.
  if (!state.conv[preset].DLToTemp(kLowestSignal, kHighestSignal, state.lut[preset], state.lutStatus[preset],
                                   tempType))
    return false;
  // The object flags every entry of parameters outside the formula; one that is not finite
  // is no value either.
  convert::MarkUncomputed(state.lut[preset], kTableSize, state.lutStatus[preset], false);
  // Set last, so that a failure above leaves the table marked as not current and the next call
  // tries again.
  state.lutValid[preset] = true;
  return true;
}

// Builds what the forms with a preset per value need. One calibrated preset that fails makes the
// whole call fail, uncalibrated ones are skipped, and without a single current table the result is
// false.
bool CTolvaneConverter::BuildPresetTables() {
  bool any = false;
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    if (presetCalibrated[p] && !UpdateLUT(p)) return false;
    any = any || state.lutValid[p];
  }
  return any;
}

namespace {

// Every value of a preset byte names a table pair: a preset's own current one, else the
// highest-numbered preset's with a current table. Only current tables count: a preset
// that lost its calibration keeps its buffers but not their meaning.
SPresetLUTs PresetTablePairs(const CTolvaneConverter::SState& state) noexcept {
  const float* tables[IConverter::kNumPresets] = {};
  const uint8_t* statuses[IConverter::kNumPresets] = {};
  const float* standIn = nullptr;
  const uint8_t* standInStatus = nullptr;
  for (uint32_t p = 0; p < IConverter::kNumPresets; ++p) {
    if (!state.lutValid[p]) continue;
    tables[p] = state.lut[p];
    statuses[p] = state.lutStatus[p];
    standIn = tables[p];
    standInStatus = statuses[p];
  }
  for (uint32_t p = 0; p < IConverter::kNumPresets; ++p) {
    if (tables[p]) continue;
    tables[p] = standIn;
    statuses[p] = standInStatus;
  }
  return PadPresetLUTs(tables, statuses, IConverter::kNumPresets, standIn, standInStatus);
}

}  // namespace

bool CTolvaneConverter::BaseToOutput(STypedData input, const uint8_t* presets_, const uint32_t* indices,
                                     uint32_t count, STypedData output, uint8_t* status) {
  // The tables are built before the pairs are collected: UpdateLUT may allocate buffers, and the
  // pairs hold plain pointers into them, valid only while the state keeps those buffers.
  if (presets_ == nullptr || !BuildPresetTables()) return false;
  const SPresetLUTs luts = PresetTablePairs(state);
  return ApplyLUT(input, presets_, output, status, indices, count, luts.values.data(), luts.statuses.data(),
                  kLowestSignal, kHighestSignal);
}

bool CTolvaneConverter::BaseToOutput(STypedData input, const uint8_t* presets_, STypedData output, uint8_t* status,
                                     uint32_t count) {
  if (presets_ == nullptr || !BuildPresetTables()) return false;
  const SPresetLUTs luts = PresetTablePairs(state);
  return ApplyLUT(input, presets_, output, status, count, luts.values.data(), luts.statuses.data(), kLowestSignal,
                  kHighestSignal);
}

bool CTolvaneConverter::BaseToOutput(STypedData input, const uint32_t* indices, uint32_t count, STypedData output,
                                     uint8_t* status) {
  // firstPreset is not resolved here; UpdateLUT refuses an out-of-range value, and the short
  // circuit keeps it from indexing the arrays.
  const uint8_t p = firstPreset;
  if (!UpdateLUT(p) || !state.lut[p] || !state.lutStatus[p]) return false;
  return ApplyLUT(input, output, status, indices, count, state.lut[p], state.lutStatus[p], kLowestSignal,
                  kHighestSignal);
}

bool CTolvaneConverter::BaseToOutput(STypedData input, STypedData output, uint8_t* status, uint32_t count) {
  const uint8_t p = firstPreset;
  // The pointers are tested as well, since UpdateLUT trusts the valid flag alone, which a
  // moved-from state keeps while its pointers are null.
  if (!UpdateLUT(p) || !state.lut[p] || !state.lutStatus[p]) return false;
  return ApplyLUT(input, output, status, count, state.lut[p], state.lutStatus[p], kLowestSignal, kHighestSignal);
}

// ---------------------------------------------------------------------------------------
// Single values

bool CTolvaneConverter::SignalToOutput(uint16_t signal, float& output, uint8_t& status, uint8_t preset) {
  // Single values are computed directly by the measurement object, so no table is built for them.
  if (!Resolve(preset) || !presetCalibrated[preset] || unit != EUnit::TemperatureFactory) return false;
  // Parameters outside the formula give no value to hand out.
  if (!state.conv[preset].objectParametersAllowed()) return false;
  status = 0;
  return state.conv[preset].DLToTemp(static_cast<float>(signal), output, status, tempType, true);
}

bool CTolvaneConverter::SignalToOutput(uint16_t first, uint16_t last, float* output, uint8_t* status,
                                       uint8_t preset) {
  // Unlike the single-value form, this does not refuse object parameters outside the formula; the
  // entries are flagged in status. Both arrays need last - first + 1 elements.
  if (last < first || !Resolve(preset) || !presetCalibrated[preset]) return false;
  if (!state.conv[preset].DLToTemp(first, last, output, status, tempType)) return false;
  // The count is taken in 32 bits: the full range 0 to 65535 gives 65536, which 16 bits would turn
  // into 0.
  convert::MarkUncomputed(output, uint32_t{last} - first + 1, status, false);
  return true;
}

bool CTolvaneConverter::OutputToSignal(float output, uint16_t& signal, uint8_t& status, uint8_t preset) {
  if (!Resolve(preset) || !presetCalibrated[preset] || unit != EUnit::TemperatureFactory) return false;
  if (!state.conv[preset].objectParametersAllowed()) return false;
  status = 0;
  // Starts at 0 so that signal has a defined value even if TempToDL fails without writing counts.
  float counts = 0.0f;
  const bool ok = state.conv[preset].TempToDL(output, counts, status, tempType, true);
  // Written whether or not the conversion succeeded, so callers must look at the result first.
  // Counts of 1234.9 give 1234; 65536 wraps to 0 and -1 to 65535.
  signal = SignalOf(counts);
  return ok;
}

bool CTolvaneConverter::BaseToOutput(float input, float& output, uint8_t& status, uint8_t preset) {
  // A stored count that is not finite indexes an entry no one computed from it.
  if (!convert::Finite(input)) return false;
  // A finite input beyond 16 bits is wrapped, not refused: 70000 is converted as 70000 - 65536 =
  // 4464.
  return SignalToOutput(SignalOf(input), output, status, preset);
}

bool CTolvaneConverter::OutputToBase(float output, float& base, uint8_t& status, uint8_t preset) {
  uint16_t signal = 0;
  // Goes through a separate variable, so base is left alone on failure.
  if (!OutputToSignal(output, signal, status, preset)) return false;
  base = static_cast<float>(signal);
  return true;
}

// Picks the preset whose temperature range has its midpoint closest to the value. With midpoints
// at 300 K and 500 K, a value of 420 K is 120 and 80 away and goes to the second. A value in
// counts says nothing about the preset, so the first one is returned.
uint8_t CTolvaneConverter::GuessPresetFromOutput(float value) {
  if (unit == EUnit::Counts) return firstPreset;
  // The measurement objects' limits are in Kelvin.
  if (unit == EUnit::TemperatureFactory)
    value = static_cast<float>(ConvertTemperatureValue<double>(value, tempType, ETempType::Kelvin));
  auto midpoint = [&](uint8_t p) { return (state.conv[p].minTemperature() + state.conv[p].maxTemperature()) * 0.5f; };
  // The search starts from the first preset, or 0 if that is out of range; this is also the answer
  // when no preset is calibrated or the value is NaN.
  uint8_t best = firstPreset < kNumPresets ? firstPreset : 0;
  float m = midpoint(best);
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    if (!presetCalibrated[p]) continue;
    const float mp = midpoint(p);
    // The strict comparison keeps the earlier choice on a tie.
    if (std::fabs(value - m) > std::fabs(value - mp)) {
      best = p;
      m = mp;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------
// Saved object parameters

bool CTolvaneConverter::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  // Tested before anything is moved, so a refused call leaves the current state and the stack as
  // they were.
  if (parameters == nullptr) return false;
  // The saved state takes its tables along, still current. What stays in state are the copied
  // measurement objects, null pointers and empty keys, so an Update before the matching Pop
  // rebuilds.
  savedStates.push_back(std::move(state));
  // Only the buffers of a spare are reused, to avoid allocating two full tables at every push; its
  // measurement objects and flags are dropped.
  if (!spareStates.empty()) {
    SState& spare = spareStates.back();
    for (uint32_t p = 0; p < kNumPresets; ++p) {
      state.lutBuffer[p] = std::move(spare.lutBuffer[p]);
      state.statusBuffer[p] = std::move(spare.statusBuffer[p]);
    }
    spareStates.pop_back();
  }
  // Borrowed for the call: the measurement objects copy the values they need.
  const std::shared_ptr<CObjectParametersReduceObject> borrowed(std::shared_ptr<void>(), parameters);
  // The old flags survived the move, so they are cleared for all presets. Where there was no spare
  // the pointers become null, and UpdateLUT allocates on demand.
  for (uint8_t p = 0; p < kNumPresets; ++p) {
    state.lutValid[p] = false;
    state.lut[p] = state.lutBuffer[p].get();
    state.lutStatus[p] = state.statusBuffer[p].get();
    if (presetCalibrated[p]) state.conv[p].SetObjectParameters(borrowed);
  }
  return true;
}

// Undoes the latest push, last in, first out. The restored tables are as they were, so nothing is
// recomputed.
bool CTolvaneConverter::PopObjectParameters() {
  if (savedStates.empty()) return false;
  // The state being left is kept for its buffers, which the next push takes over. It must be moved
  // out before the next line overwrites it.
  spareStates.push_back(std::move(state));
  state = std::move(savedStates.back());
  savedStates.pop_back();
  return true;
}

}  // namespace tqa::reduce
