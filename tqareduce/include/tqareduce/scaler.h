#pragma once
// The display scaler. Built so far: the grey-level range it shows (level and span) kept
// once per display unit, so that a user switching between counts, radiance and the four
// temperature scales finds each unit's range again, with the range relative to the
// image's full range from which a unit without one takes its own, and the carrying of a
// range across a change of output unit as base signal.

#include <cstdint>

#include "tqareduce/export.h"
#include "tqareduce/roitypes.h"

namespace tqa::reduce {

class CConvertContext;

class TQAREDUCE_API CScaler {
 public:
  // Entries indexed by EIsothermUnit.
  struct SLevelAndSpanTable {
    bool stale[kIsothermUnitCount];
    double min[kIsothermUnitCount];
    double max[kIsothermUnitCount];
    double scaledMin;
    double scaledMax;
    uint8_t savedPresetMin;
    uint8_t savedPresetMax;
    float savedSignalMin;
    float savedSignalMax;
    bool savedSignalValid;
  };

  // The context is borrowed, never owned; Update and the level-and-span accessors do
  // nothing (or give 0) while it is null.
  explicit CScaler(CConvertContext* context = nullptr);

  // Every entry stale at 0 to 0, the relative range 0 to 1, no saved signal range.
  void InitLevelAndSpanTable();
  // A stale temperature entry borrows the first usable one of the four scales, converted;
  // otherwise the entry's limits (handed out even when stale), true when not stale.
  bool GetLevelAndSpanForUnit(EIsothermUnit unit, double& min, double& max) const;
  // Limits equal to the stored ones change nothing (not even a stale flag); otherwise the
  // entry takes them and, with invalidateOthers, every other entry turns stale.
  void SetLevelAndSpanForUnit(EIsothermUnit unit, double min, double max, bool invalidateOthers);
  // With imageMin and imageMax the image's full range: a unit with a range updates the
  // relative range, a unit without one takes it from the relative range. A uniform image
  // (no width to divide by) leaves the relative range as it was.
  void UpdateScaledLevelAndSpan(EIsothermUnit unit, double imageMin, double imageMax);
  void GetScaledLevelAndSpan(double& min, double& max) const;
  void SetScaledLevelAndSpan(double min, double max);

  // Around a change of the context's output unit: the old unit's range saved as base
  // signal (when the context converts back), and the new unit given a range from a
  // temperature scale, the saved signal or the base unit's range; false when none.
  void PreChangeUnit(CConvertContext& context, EIsothermUnit oldUnit);
  bool PostChangeUnit(CConvertContext& context, EIsothermUnit newUnit);

  // The limits of the context's display unit.
  float levelAndSpanMin() const;
  float levelAndSpanMax() const;
  void setLevelAndSpanMin(float value);
  void setLevelAndSpanMax(float value);

  CConvertContext* convertContext() const noexcept { return convertContext_; }
  void setConvertContext(CConvertContext* context) noexcept { convertContext_ = context; }

  SLevelAndSpanTable levelAndSpan;

 private:
  CConvertContext* convertContext_ = nullptr;
};

}  // namespace tqa::reduce
