#pragma once
// The conversion state of one image source: the converter chosen for the unit the host
// asked for, the record objects that steer correction and the merging of presets (looked
// up again at every frame, so edits between frames take effect), and the presets of the
// current frame. The context converts nothing itself; each request goes to the
// converter, to tqa::reduce::ApplyNUC or Abate, to the gather-and-cast kernels or to the
// foundation's array conversion.
//
// One thread at a time uses a context and the record array it borrows; nothing here
// takes a lock, logs or throws. Failures are false results and neutral values (unit
// None, scale Error).

#include <cstdint>
#include <memory>
#include <vector>

#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqa/unit.h"
#include "tqareduce/export.h"
#include "tqareduce/roitypes.h"

namespace tqa::reduce {

class CAbateCfgReduceObject;
class CCorrectionCfgReduceObject;
class CCorrectionReduceObject;
class CObjectParametersReduceObject;
class CReduceObjectArray;
class IConverter;

class TQAREDUCE_API CConvertContext {
 public:
  static constexpr uint32_t kNumPresets = 8;

  // No array, no converter, no records; unit None, scale Error, no preset active.
  CConvertContext();
  // Copies share the converter and the record objects.
  CConvertContext(const CConvertContext&);
  CConvertContext& operator=(const CConvertContext&);
  ~CConvertContext();

  // Borrowed: never owned or freed.
  void setReduceObjs(CReduceObjectArray* objects) noexcept { reduceObjs_ = objects; }
  CReduceObjectArray* reduceObjs() const noexcept { return reduceObjs_; }

  // The requested unit equal to the source-info record's base unit (for the temperature
  // units also in its scale) keeps no converter: frames are only cast. Otherwise the
  // registry's converter for the unit, initialised. False without an array, without a
  // source-info record, when no converter lists the unit or its Init fails; the previous
  // converter, unit and scale then stay in place.
  [[nodiscard]] bool SetUnit(EUnit unit, ETempType tempType);
  EUnit unit() const noexcept { return unit_; }
  ETempType tempType() const noexcept { return tempType_; }
  // Read anew from the source-info record at each call; None and Error without one.
  EUnit baseUnit() const;
  ETempType baseTempType() const;
  EIsothermUnit isoUnit() const noexcept;
  // The units the registry offers for the array; false (units untouched) without one.
  [[nodiscard]] bool GetUnits(std::vector<EUnit>& units) const;
  std::shared_ptr<IConverter> converter() const { return converter_; }
  bool needToConvert() const noexcept { return converter_ != nullptr; }
  bool canChangeObjectParameters() const;
  bool isReversable() const;

  // The frame's active presets: the first count flags (at most 8, the rest false). Caches
  // the abatement and correction configurations (created with their defaults when the
  // array has none) and each preset's correction record, then hands the flags to the
  // converter. False, changing nothing, without an array or source-info record or for a
  // count above 8; false after the update when no flag is set (first preset 0).
  [[nodiscard]] bool Update(const bool* presets, uint8_t count, uint32_t reserved);
  bool isSuperframe() const noexcept { return superframe_; }
  uint8_t firstPreset() const noexcept { return firstPreset_; }
  uint8_t numPresets() const noexcept { return numPresets_; }
  bool presetActive(uint8_t preset) const noexcept { return preset < kNumPresets && presets_[preset]; }

  // Correction is switched on and an active preset has a correction record.
  bool needToApplyNUC() const;
  // The first preset's tables applied into destination (gains and offsets when switched
  // on, the bad-pixel map when switched on, the configured clamp), or, with nothing to
  // apply, the source copied (three-argument form) or named as the result (four-argument
  // form, destination untouched). False, writing nothing, before any Update, for element
  // types the correction (or the copy) does not handle, and when the record's tables do
  // not cover the frame (fewer entries than count, or a bad-pixel position outside it).
  [[nodiscard]] bool ApplyNUC(STypedData source, STypedData destination, uint32_t count);
  [[nodiscard]] bool ApplyNUC(STypedData source, STypedData destination, uint32_t count, STypedData& result);

  // Merges the sub-frames (element p for preset p, numPresets of them) into merged and
  // the preset map, correcting on the way with each preset's tables, by the abatement
  // configuration. False, writing nothing: an active sub-frame of another element type,
  // no Update yet, merged neither UInt16 nor Flt32, no active preset in the order, or a
  // taking-part preset whose tables do not cover the frame.
  [[nodiscard]] bool Abate(const STypedData* frames, uint32_t count, STypedData merged, uint8_t* presetMap);

  // Forwarded to the converter's operation of the same shape. Without one: values are
  // copied (status 0); index lists are gathered and cast (false for a type code above 9);
  // whole runs are cast by the kit's element rules (false, writing nothing, for colour
  // and None types). Status, when given, is 0 for every output element.
  [[nodiscard]] bool Convert(float value, float& out, uint8_t& status, uint8_t preset);
  [[nodiscard]] bool Convert(STypedData in, const uint8_t* presetMap, const uint32_t* indices, uint32_t count,
                             STypedData out, uint8_t* status);
  [[nodiscard]] bool Convert(STypedData in, const uint8_t* presetMap, STypedData out, uint8_t* status, uint32_t count);
  [[nodiscard]] bool Convert(STypedData in, const uint32_t* indices, uint32_t count, STypedData out, uint8_t* status);
  [[nodiscard]] bool Convert(STypedData in, STypedData out, uint8_t* status, uint32_t count);
  [[nodiscard]] bool ConvertBack(float value, float& out, uint8_t& status, uint8_t preset);

  // The converter's guess; the first preset without one.
  uint8_t GuessPresetFromOutput(float value);
  [[nodiscard]] bool PushObjectParameters(CObjectParametersReduceObject* parameters);
  [[nodiscard]] bool PopObjectParameters();

  // The host's object parameters in place of the recording's (stream 0, created when
  // absent), the recording's own kept in saved the first time; Restore puts them back.
  static void OverrideObjectParameters(CReduceObjectArray& objects, const CObjectParametersReduceObject& parameters,
                                       CObjectParametersReduceObject& saved);
  static void RestoreObjectParameters(CReduceObjectArray& objects, const CObjectParametersReduceObject& saved);

 private:
  // Applies the first preset's tables when there is something to apply (applied then
  // true); false, writing nothing, as ApplyNUC states.
  [[nodiscard]] bool Correct(STypedData source, STypedData destination, uint32_t count, bool& applied) const;
  [[nodiscard]] bool IndexedWithoutConverter(STypedData in, const uint32_t* indices, uint32_t count, STypedData out,
                                             uint8_t* status) const;
  [[nodiscard]] bool RunWithoutConverter(STypedData in, STypedData out, uint8_t* status, uint32_t count) const;

  std::shared_ptr<IConverter> converter_;
  std::shared_ptr<CAbateCfgReduceObject> abateCfg_;
  std::shared_ptr<CCorrectionCfgReduceObject> correctionCfg_;
  std::shared_ptr<CCorrectionReduceObject> corrections_[kNumPresets];
  EUnit unit_ = EUnit::None;
  ETempType tempType_ = ETempType::Error;
  CReduceObjectArray* reduceObjs_ = nullptr;
  bool presets_[kNumPresets] = {};
  uint8_t firstPreset_ = 0;
  uint8_t numPresets_ = 0;
  bool superframe_ = false;
};

}  // namespace tqa::reduce
