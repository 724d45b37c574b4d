// Level and span per display unit: lookups across temperature scales, the relative range
// and the carrying of a range across a change of unit.
#include <cstddef>

#include "convert/tempscale.h"
#include "tqareduce/convertcontext.h"
#include "tqareduce/scaler.h"

namespace tqa::reduce {

namespace {

// Keeps one min/max pair per display unit with a stale flag, plus the same range relative to the
// image's own limits. Reads go through GetLevelAndSpanForUnit, which can derive a temperature
// scale from another one that still holds. UpdateScaledLevelAndSpan refreshes the relative range
// from a valid unit or fills a stale unit from it. Around a change of unit, PreChangeUnit has to
// run first, since PostChangeUnit converts the signals it saved.
size_t Index(EIsothermUnit unit) noexcept { return static_cast<size_t>(unit); }
bool Known(EIsothermUnit unit) noexcept {
  // The unsigned cast turns a negative value into a large one, so a single comparison rejects both
  // ends.
  return static_cast<uint32_t>(unit) < static_cast<uint32_t>(kIsothermUnitCount);
}
bool IsTemperature(EIsothermUnit unit) noexcept {
  return unit >= EIsothermUnit::TemperatureC && unit <= EIsothermUnit::TemperatureR;
}
// Order matters: a stale scale is derived from the first entry here that is not stale.
constexpr EIsothermUnit kTemperatures[] = {EIsothermUnit::TemperatureC, EIsothermUnit::TemperatureK,
                                           EIsothermUnit::TemperatureF, EIsothermUnit::TemperatureR};

}  // namespace

void CScaler::InitLevelAndSpanTable() {
  SLevelAndSpanTable& t = levelAndSpan;
  for (int i = 0; i < kIsothermUnitCount; ++i) {
    t.stale[i] = true;
    t.min[i] = 0.0;
    t.max[i] = 0.0;
  }
  // 0 to 1 is the whole image range, so a unit first filled from it gets the image's own limits.
  t.scaledMin = 0.0;
  t.scaledMax = 1.0;
  // Read before any save by nothing; zero rather than indeterminate.
  t.savedPresetMin = t.savedPresetMax = 0;
  t.savedSignalMin = t.savedSignalMax = 0.0f;
  t.savedSignalValid = false;
}

// An unknown unit leaves min and max untouched. A stale unit with nothing to derive from still
// writes its stored pair but returns false, so callers that ignore the result get the old numbers.
bool CScaler::GetLevelAndSpanForUnit(EIsothermUnit unit, double& min, double& max) const {
  const SLevelAndSpanTable& t = levelAndSpan;
  if (!Known(unit)) return false;
  const size_t u = Index(unit);
  if (t.stale[u] && IsTemperature(unit)) {
    for (EIsothermUnit from : kTemperatures) {
      const size_t i = Index(from);
      if (t.stale[i]) continue;
      const ETempType a = IsotherUnitToTempType(from), b = IsotherUnitToTempType(unit);
      min = ConvertTemperatureValue<double>(t.min[i], a, b);
      max = ConvertTemperatureValue<double>(t.max[i], a, b);
      return true;
    }
  }
  min = t.min[u];
  max = t.max[u];
  return !t.stale[u];
}

void CScaler::SetLevelAndSpanForUnit(EIsothermUnit unit, double min, double max, bool invalidateOthers) {
  SLevelAndSpanTable& t = levelAndSpan;
  if (!Known(unit)) return;
  const size_t u = Index(unit);
  if (min == t.min[u] && max == t.max[u]) return;
  t.min[u] = min;
  t.max[u] = max;
  t.stale[u] = false;
  // LoadXml passes false because it restores several units in turn; invalidating here would leave
  // only the last one valid.
  if (invalidateOthers)
    for (size_t i = 0; i < kIsothermUnitCount; ++i)
      if (i != u) t.stale[i] = true;
}

void CScaler::UpdateScaledLevelAndSpan(EIsothermUnit unit, double a, double b) {
  SLevelAndSpanTable& t = levelAndSpan;
  if (!Known(unit)) return;
  double min = 0.0, max = 0.0;
  if (GetLevelAndSpanForUnit(unit, min, max)) {
    // A uniform image has no width to measure the range against: the relative range
    // keeps what the last image with one gave.
    if (b - a != 0.0) {
      // With an image of 100 to 300 and limits 150 to 250, this gives 0.25 and 0.75.
      t.scaledMin = (min - a) / (b - a);
      t.scaledMax = (max - a) / (b - a);
    }
    return;
  }
  const size_t u = Index(unit);
  // The inverse step: 0.25 and 0.75 on an image of 0 to 40 give limits 10 and 30.
  t.min[u] = (b - a) * t.scaledMin + a;
  t.max[u] = (b - a) * t.scaledMax + a;
  t.stale[u] = false;
}

void CScaler::GetScaledLevelAndSpan(double& min, double& max) const {
  min = levelAndSpan.scaledMin;
  max = levelAndSpan.scaledMax;
}

// Takes effect on limits only when UpdateScaledLevelAndSpan next meets a unit without a valid
// range; a valid unit overwrites it instead.
void CScaler::SetScaledLevelAndSpan(double min, double max) {
  levelAndSpan.scaledMin = min;
  levelAndSpan.scaledMax = max;
}

void CScaler::PreChangeUnit(CConvertContext& c, EIsothermUnit oldUnit) {
  SLevelAndSpanTable& t = levelAndSpan;
  double min = 0.0, max = 0.0;
  if (!c.isReversable() || !GetLevelAndSpanForUnit(oldUnit, min, max)) {
    t.savedSignalValid = false;
    return;
  }
  const float lo = static_cast<float>(min), hi = static_cast<float>(max);
  // Each limit gets its own preset, guessed before ConvertBack needs it and kept so that
  // PostChangeUnit converts the signal with the same one.
  t.savedPresetMin = c.GuessPresetFromOutput(lo);
  t.savedPresetMax = c.GuessPresetFromOutput(hi);
  uint8_t status = 0;
  // Limits the converter cannot take back carry nothing across the change.
  t.savedSignalValid = c.ConvertBack(lo, t.savedSignalMin, status, t.savedPresetMin) &&
                       c.ConvertBack(hi, t.savedSignalMax, status, t.savedPresetMax);
}

bool CScaler::PostChangeUnit(CConvertContext& c, EIsothermUnit newUnit) {
  SLevelAndSpanTable& t = levelAndSpan;
  if (!Known(newUnit)) return false;
  const size_t u = Index(newUnit);
  if (!t.stale[u]) return true;
  // Another valid temperature scale is enough: the lookup converts from it on demand, so nothing
  // is stored.
  if (IsTemperature(newUnit))
    for (EIsothermUnit i : kTemperatures)
      if (!t.stale[Index(i)]) return true;
  float a = 0.0f, b = 0.0f;
  uint8_t status = 0;
  // Limits that do not convert into the new unit leave it stale.
  if (t.savedSignalValid) {
    if (!c.Convert(t.savedSignalMin, a, status, t.savedPresetMin) ||
        !c.Convert(t.savedSignalMax, b, status, t.savedPresetMax))
      return false;
  } else {
    // Without saved signals, the range held for the context's base unit is converted instead.
    double min = 0.0, max = 0.0;
    if (!GetLevelAndSpanForUnit(DataUnitToIsothermUnit(c.baseUnit(), c.baseTempType()), min, max)) return false;
    if (!c.Convert(static_cast<float>(min), a, status, 255) || !c.Convert(static_cast<float>(max), b, status, 255))
      return false;
  }
  if (double{a} == t.min[u] && double{b} == t.max[u]) return true;
  t.min[u] = a;
  t.max[u] = b;
  t.stale[u] = false;
  return true;
}

float CScaler::levelAndSpanMin() const {
  double min = 0.0, max = 0.0;
  if (convertContext_ != nullptr) GetLevelAndSpanForUnit(convertContext_->isoUnit(), min, max);
  return static_cast<float>(min);
}

float CScaler::levelAndSpanMax() const {
  double min = 0.0, max = 0.0;
  if (convertContext_ != nullptr) GetLevelAndSpanForUnit(convertContext_->isoUnit(), min, max);
  return static_cast<float>(max);
}

void CScaler::setLevelAndSpanMin(float value) {
  if (convertContext_ == nullptr) return;
  const EIsothermUnit u = convertContext_->isoUnit();
  double min = 0.0, max = 0.0;
  // Fetches the limit that is not being set, converted from another temperature scale if this one
  // is stale, so that the pair is stored together.
  GetLevelAndSpanForUnit(u, min, max);
  SetLevelAndSpanForUnit(u, value, max, true);
}

void CScaler::setLevelAndSpanMax(float value) {
  if (convertContext_ == nullptr) return;
  const EIsothermUnit u = convertContext_->isoUnit();
  double min = 0.0, max = 0.0;
  GetLevelAndSpanForUnit(u, min, max);
  SetLevelAndSpanForUnit(u, min, value, true);
}

}  // namespace tqa::reduce
