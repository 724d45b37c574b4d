// The output unit, the units offered, and the isotherm limits carried across a change of
// unit through the converter's base values.

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "state.h"
#include "tqa/log.h"
#include "tqa/cmath.h"
#include "tqareduce/roi.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/units.h"

namespace tqa::file {

using namespace tqa::reduce;

namespace {

// Keeps track of the output unit and carries the value limits of isotherm regions along when it
// changes. A change runs in three steps: the limits are converted back to base values with the old
// converter, the context switches, and the base values are converted forward with the new one. The
// map isothermBaseValues holds them between the first and last step, so the pre and post hooks
// have to be called as a pair around the switch. CheckInitialUnit uses the same two conversions
// for regions whose limits are set in some other unit.
bool IsTemperature(EIsothermUnit u) { return u >= EIsothermUnit::TemperatureC && u <= EIsothermUnit::TemperatureR; }

// The out variable starts as value, so a conversion that writes nothing hands the input back. For
// example, 100 from Celsius to Fahrenheit gives 212.
double BetweenScales(double value, ETempType from, ETempType to) {
  double out = value;
  CMath::ConvertTemperature(STypedData(&out, EDataType::Flt64), STypedData(&value, EDataType::Flt64), 1, from, to);
  return out;
}

}  // namespace

// Limits are kept in one slot per unit, and a true isothermDirty flag marks a slot as not set. A
// temperature scale that is not set borrows from the first scale that is: with 20 and 30 set in
// Celsius, asking for Fahrenheit gives 68 and 86, while the Fahrenheit slot itself stays dirty. On
// false, min and max may still have been overwritten with an unset slot's contents, so go by the
// result.
bool CImagerFile::GetIsothermLimits(const SRoi& roi, EIsothermUnit u, double& min, double& max) {
  const int k = int(u);
  if (k < 0 || k >= kIsothermUnitCount) return false;
  if (IsTemperature(u) && roi.isothermDirty[k]) {
    for (int t = int(EIsothermUnit::TemperatureC); t <= int(EIsothermUnit::TemperatureR); ++t) {
      if (roi.isothermDirty[t]) continue;
      const ETempType from = IsotherUnitToTempType(EIsothermUnit(t)), to = IsotherUnitToTempType(u);
      min = BetweenScales(roi.isothermMin[t], from, to);
      max = BetweenScales(roi.isothermMax[t], from, to);
      return true;
    }
  }
  min = roi.isothermMin[k];
  max = roi.isothermMax[k];
  return !roi.isothermDirty[k];
}

// Until SetUnit has succeeded once, the answer comes from the source info object, which gives that
// first call an old unit to convert from.
EUnit CImagerFile::unit() const {
  if (s_->unitSet) return s_->outputUnit;
  auto source = s_->reduceObjects.GetObjectOfType<CSourceInfoReduceObject>(-1, false);
  return source ? source->baseUnit : EUnit::None;
}

ETempType CImagerFile::tempType() const {
  if (s_->unitSet) return s_->outputTempType;
  auto source = s_->reduceObjects.GetObjectOfType<CSourceInfoReduceObject>(-1, false);
  return source ? source->baseTempType : ETempType::Error;
}

void CImagerFile::GetUnit(EUnit& u, ETempType& t) const {
  u = unit();
  t = tempType();
}

// On false the former unit is still in force. A request equal to the current unit skips both hooks
// but still goes to the context and sets unitSet, which ends the fallback to the source info.
bool CImagerFile::SetUnit(EUnit u, ETempType t) {
  SState& s = *s_;
  // A scale outside the four would be taken by a converter as Celsius and then reported
  // back as asked: the request is refused before anything changes.
  if (t < ETempType::Celsius || t > ETempType::Rankine) {
    logger()->WriteLine(fmt::format("CImagerFile::SetUnit({}, {}): the scale is not one of Celsius (0), "
                                    "Fahrenheit (1), Kelvin (2) and Rankine (3)",
                                    int32_t(u), int32_t(t)));
    return false;
  }
  const EUnit oldUnit = unit();
  const ETempType oldType = tempType();
  const bool differs = oldUnit != u || oldType != t;
  const EIsothermUnit old = DataUnitToIsothermUnit(oldUnit, oldType);
  if (differs) s.PreChangeUnit(old);
  if (!s.convertContext.SetUnit(u, t)) {
    // The context kept its converter: the hooks end in the unit still in force, so the
    // scaler is not left between its two calls.
    if (differs) s.PostChangeUnit(old);
    const int32_t number = int32_t(u);
    const bool named = u >= EUnit::Counts && u < EUnit::None;
    logger()->WriteLine(fmt::format("CImagerFile::SetUnit({}, {}): {}", number, int32_t(t),
                                    !isOpen()  ? std::string("no recording is open")
                                    : named    ? fmt::format("the recording does not offer \"{}\"", UnitToString(u))
                                               : std::string("no such unit")));
    return false;
  }
  s.outputUnit = u;
  s.outputTempType = t;
  s.unitSet = true;
  if (!differs) return true;
  s.PostChangeUnit(DataUnitToIsothermUnit(u, t));
  return true;
}

bool CImagerFile::GetUnits(std::vector<EUnit>& units) const {
  units = s_->supportedUnits;
  return true;
}

bool CImagerFile::HasUnit(EUnit u) const {
  return std::find(s_->supportedUnits.begin(), s_->supportedUnits.end(), u) != s_->supportedUnits.end();
}

uint32_t CImagerFile::numSupportedUnits() const { return uint32_t(s_->supportedUnits.size()); }

EUnit CImagerFile::supportedUnit(uint32_t index) const {
  return index < s_->supportedUnits.size() ? s_->supportedUnits[index] : EUnit::None;
}

EUnit CImagerFile::baseUnit() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->baseUnit() : EUnit::None;
}

// Without a stream this gives Celsius, whereas tempType() falls back to ETempType::Error.
ETempType CImagerFile::baseTempType() const {
  IImagerFileStream* st = s_->stream0();
  return st ? st->baseTempType() : ETempType::Celsius;
}

// The context must still hold the converter for u, since the limits are read as its output. The
// preset is guessed for each limit separately, so the two may differ, and it is stored because
// FromBase has to convert forward with the same one. A false result can leave out half filled.
bool CImagerFile::SState::ToBase(const SRoi& roi, EIsothermUnit u, SIsothermBaseValues& out) {
  double min = 0, max = 0;
  if (!convertContext.isReversable() || !GetIsothermLimits(roi, u, min, max)) return false;
  uint8_t status = 0;
  out.minPreset = convertContext.GuessPresetFromOutput(float(min));
  out.maxPreset = convertContext.GuessPresetFromOutput(float(max));
  return convertContext.ConvertBack(float(min), out.minBase, status, out.minPreset) &&
         convertContext.ConvertBack(float(max), out.maxBase, status, out.maxPreset);
}

// Both limits are converted before either is stored, so the region gets a complete pair or keeps
// its slot as it was. The callers check that now is a valid slot index.
void CImagerFile::SState::FromBase(SRoi& roi, EIsothermUnit now, const SIsothermBaseValues& base) {
  float lower = 0, upper = 0;
  uint8_t status = 0;
  // Limits that do not convert stay unset in the new unit, to be taken from the frame.
  if (!convertContext.Convert(base.minBase, lower, status, base.minPreset) ||
      !convertContext.Convert(base.maxBase, upper, status, base.maxPreset))
    return;
  roi.isothermMin[int(now)] = lower;
  roi.isothermMax[int(now)] = upper;
  roi.isothermDirty[int(now)] = false;
}

// Has to run before the context switches. Regions whose limits are missing or do not convert back
// get no entry, and PostChangeUnit passes over them.
void CImagerFile::SState::PreChangeUnit(EIsothermUnit old) {
  isothermBaseValues.clear();
  for (const auto& roi : rois) {
    SIsothermBaseValues base;
    if (IsValueIsotherm(*roi) && ToBase(*roi, old, base)) isothermBaseValues[roi.get()] = base;
  }
  scaler.PreChangeUnit(convertContext, old);
}

void CImagerFile::SState::PostChangeUnit(EIsothermUnit now) {
  const int k = int(now);
  for (const auto& roi : rois) {
    // The range test stands before isothermDirty[k] so that nothing outside the array is read.
    // Limits already set in the new unit are kept rather than recomputed.
    if (!IsValueIsotherm(*roi) || k < 0 || k >= kIsothermUnitCount || !roi->isothermDirty[k]) continue;
    const auto it = isothermBaseValues.find(roi.get());
    if (it != isothermBaseValues.end()) FromBase(*roi, now, it->second);
  }
  isothermBaseValues.clear();
  scaler.PostChangeUnit(convertContext, now);
}

// Limits in the base unit are converted directly. For the remaining regions the context is
// switched for a while to the units their limits are in, base values are collected, and the
// current unit is put back before they are converted forward.
void CImagerFile::SState::CheckInitialUnit() {
  if (rois.size() < 2) return;
  const EIsothermUnit current = DataUnitToIsothermUnit(self.unit(), self.tempType());
  const EIsothermUnit base = DataUnitToIsothermUnit(self.baseUnit(), self.baseTempType());
  const int c = int(current);
  if (c < 0 || c >= kIsothermUnitCount) return;
  uint32_t counters[5] = {};
  std::vector<SRoi*> taking;
  for (uint32_t i = 1; i < rois.size(); ++i) {
    SRoi& roi = *rois[i];
    if (!IsValueIsotherm(roi)) continue;
    double min = 0, max = 0;
    if (GetIsothermLimits(roi, current, min, max)) continue;
    // Convert takes base values, so these limits need no switch of converter. The region is not
    // entered in taking even if the conversion fails.
    if (GetIsothermLimits(roi, base, min, max)) {
      float lower = 0, upper = 0;
      uint8_t status = 0;
      // Base limits that do not convert leave the unit's own unset, as FromBase does.
      if (convertContext.Convert(float(min), lower, status, 255) &&
          convertContext.Convert(float(max), upper, status, 255)) {
        roi.isothermMin[c] = lower;
        roi.isothermMax[c] = upper;
        roi.isothermDirty[c] = false;
      }
      continue;
    }
    taking.push_back(&roi);
    for (int k = 0; k < 4; ++k)
      if (!roi.isothermDirty[k]) ++counters[k];
    // Slots 4 to 7 share one counter, so a region with two of them set still counts once.
    if (!roi.isothermDirty[4] || !roi.isothermDirty[5] || !roi.isothermDirty[6] || !roi.isothermDirty[7]) ++counters[4];
  }
  if (taking.empty()) return;
  EUnit classUnit[5] = {};
  ETempType classType[5] = {};
  for (int k = 0; k < 5; ++k)
    if (!GuessUnitFromIsothermUnit(EIsothermUnit(k), classUnit[k], classType[k], supportedUnits, IsUserCalUnit(self.unit())))
      counters[k] = 0;
  IsothermBaseMap found;
  for (;;) {
    int best = -1;
    // The class found in the most regions is tried first, and a tie goes to the lower index. With
    // counters 0, 2, 0, 0, 3 the order is class 4, then class 1.
    for (int k = 0; k < 5; ++k)
      if (counters[k] > 0 && (best < 0 || counters[k] > counters[best])) best = k;
    if (best < 0) break;
    // Clearing the counter before the attempt ends the loop after at most five attempts, even
    // where a class is passed over.
    counters[best] = 0;
    // A class whose unit the context refuses would leave the limits carried by the
    // converter still in place: it is passed over.
    if (!convertContext.SetUnit(classUnit[best], ETempType::Celsius)) continue;
    const EIsothermUnit i = DataUnitToIsothermUnit(classUnit[best], ETempType::Celsius);
    bool again = false;
    for (SRoi* roi : taking) {
      double min = 0, max = 0;
      if (GetIsothermLimits(*roi, current, min, max) || found.count(roi) != 0) continue;
      SIsothermBaseValues values;
      // A region that fails here may have limits in another class, so the next one is tried.
      // Regions already in found keep their first values.
      if (ToBase(*roi, i, values))
        found[roi] = values;
      else
        again = true;
    }
    if (!again) break;
  }
  // FromBase converts with whatever the context holds, so the current unit must be back before the
  // limits are written.
  if (!convertContext.SetUnit(self.unit(), self.tempType())) {
    // Base values of another converter cannot be read back here: the limits are dropped
    // and the recording falls back to its base unit.
    found.clear();
    if (!convertContext.SetUnit(self.baseUnit(), self.baseTempType())) {
      logger()->WriteLine(
          fmt::format("CImagerFile: the recording's own unit \"{}\" cannot be set back "
                      "after its isotherms' limits were read",
                      UnitToString(self.baseUnit())));
    }
    outputUnit = EUnit::None;
    outputTempType = ETempType::Error;
    unitSet = false;
  }
  // The converter the loop left in place takes the frame's presets again; limits cannot
  // be carried through one that refuses them.
  if (!convertContext.Update(activePresets, kNumPresets, 0)) {
    logger()->WriteLine(fmt::format("CImagerFile: the first frame's presets are not taken in by {}", ConversionName()));
    return;
  }
  for (const auto& [roi, values] : found) FromBase(*const_cast<SRoi*>(roi), current, values);
}

}  // namespace tqa::file
