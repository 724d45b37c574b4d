// The conversion context: which operation serves each request, and the checks that keep
// record contents read from files from steering the kernels outside their buffers.
#include "tqareduce/convertcontext.h"

#include <cstring>

#include "../convert/elementtypes.h"
#include "../convert/gathercast.h"
#include "../convert/sameunit.h"
#include "../convert/uncomputed.h"
#include "../convert/unitstatus.h"
#include "tqareduce/abate.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/converter.h"
#include "tqareduce/converterfactory.h"
#include "tqareduce/correction.h"
#include "tqareduce/nuc.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::reduce {

namespace {

using convert::IsTemperatureUnit;
using convert::ZeroStatus;

// The nine element types the correction kernels read and write (UInt64 is not one).
bool IsNUCType(EDataType type) noexcept { return convert::IsElementType(type) && type != EDataType::UInt64; }

// The tables of one correction record as the kernels take them, with the switches of the
// configuration applied. A record's tables hold numPixels() entries each; valid is false
// when, over a frame of count pixels, a table is shorter than the frame or a bad-pixel
// position lies outside it, which a record loaded from a file may well promise.
struct SPresetTables {
  const float* gains = nullptr;
  const int16_t* offsets = nullptr;
  const uint32_t* map = nullptr;
  bool valid = true;
};

SPresetTables TablesOf(const CCorrectionReduceObject* record, const CCorrectionCfgReduceObject& cfg,
                       uint32_t count) {
  SPresetTables t;
  if (record == nullptr) return t;
  if (cfg.applyGainOffset) {
    t.gains = record->gains;
    t.offsets = record->offsets;
  }
  if (cfg.applyBadPixels) t.map = record->badPixelMap;
  const uint64_t n = record->numPixels();
  SNUCSet set;
  set.gains = t.gains;
  set.gainCount = t.gains ? n : 0;
  set.offsets = t.offsets;
  set.offsetCount = t.offsets ? n : 0;
  set.badPixelMap = t.map;
  set.mapCount = t.map ? n : 0;
  t.valid = IsNUCSetValid(set, count, count);
  return t;
}

}  // namespace

CConvertContext::CConvertContext() = default;
CConvertContext::CConvertContext(const CConvertContext&) = default;
CConvertContext& CConvertContext::operator=(const CConvertContext&) = default;
CConvertContext::~CConvertContext() = default;

// ---------------------------------------------------------------------------------------
// Units

bool CConvertContext::SetUnit(EUnit unit, ETempType tempType) {
  if (reduceObjs_ == nullptr) return false;
  const auto info = reduceObjs_->GetSourceInfo(false);
  if (!info) return false;
  const EUnit base = info->baseUnit;
  const ETempType baseScale = info->baseTempType;
  if (unit == base && (tempType == baseScale || !IsTemperatureUnit(base))) {
    converter_.reset();
    unit_ = unit;
    tempType_ = tempType;
    return true;
  }
  // Made and initialised aside, so that a unit no converter serves, or an Init that
  // fails, leaves the context converting as before instead of casting frames that are
  // still labelled with the old unit, or holding a converter that never initialised.
  std::shared_ptr<IConverter> candidate = converterFactory()->ConverterForUnit(*reduceObjs_, unit);
  if (!candidate || !candidate->Init(base, baseScale, *reduceObjs_, unit, tempType, 0)) return false;
  converter_ = std::move(candidate);
  unit_ = unit;
  tempType_ = tempType;
  return true;
}

EUnit CConvertContext::baseUnit() const {
  if (reduceObjs_ == nullptr) return EUnit::None;
  const auto info = reduceObjs_->GetSourceInfo(false);
  return info ? info->baseUnit : EUnit::None;
}

ETempType CConvertContext::baseTempType() const {
  if (reduceObjs_ == nullptr) return ETempType::Error;
  const auto info = reduceObjs_->GetSourceInfo(false);
  return info ? info->baseTempType : ETempType::Error;
}

EIsothermUnit CConvertContext::isoUnit() const noexcept { return DataUnitToIsothermUnit(unit_, tempType_); }

bool CConvertContext::GetUnits(std::vector<EUnit>& units) const {
  if (reduceObjs_ == nullptr) return false;
  return converterFactory()->GetSupportedUnits(units, *reduceObjs_);
}

bool CConvertContext::canChangeObjectParameters() const {
  return converter_ ? converter_->canChangeObjectParameters() : false;
}

bool CConvertContext::isReversable() const { return converter_ ? converter_->isReversable() : true; }

// ---------------------------------------------------------------------------------------
// Per frame

bool CConvertContext::Update(const bool* presets, uint8_t count, uint32_t reserved) {
  if (reduceObjs_ == nullptr || count > kNumPresets || (presets == nullptr && count != 0)) return false;
  if (!reduceObjs_->GetSourceInfo(false)) return false;
  uint32_t active = 0;
  for (uint32_t p = 0; p < kNumPresets; ++p) {
    presets_[p] = p < count && presets[p];
    if (presets_[p]) ++active;
  }
  if (active > 1) superframe_ = true;
  numPresets_ = count;
  abateCfg_ = reduceObjs_->GetAbateCfg(true);
  correctionCfg_ = reduceObjs_->GetCorrectionCfg(true);
  for (uint32_t p = 0; p < kNumPresets; ++p) corrections_[p] = reduceObjs_->GetCorrection(static_cast<uint8_t>(p), false);
  firstPreset_ = 0;
  while (firstPreset_ < kNumPresets && !presets_[firstPreset_]) ++firstPreset_;
  if (firstPreset_ == kNumPresets) {
    firstPreset_ = 0;
    return false;
  }
  return converter_ ? converter_->Update(*reduceObjs_, presets_, count, reserved) : true;
}

bool CConvertContext::needToApplyNUC() const {
  if (!correctionCfg_ || !(correctionCfg_->applyGainOffset || correctionCfg_->applyBadPixels)) return false;
  for (uint32_t p = 0; p < kNumPresets; ++p)
    if (presets_[p] && corrections_[p]) return true;
  return false;
}

bool CConvertContext::ApplyNUC(STypedData source, STypedData destination, uint32_t count) {
  bool applied = false;
  if (!Correct(source, destination, count, applied)) return false;
  // Nothing to apply: the frame is copied as it came, by the element rules (colour data,
  // which has none, is refused rather than reported as copied).
  return applied || convert::ConvertRun(source, destination, count, false, ETempType::Error, ETempType::Error);
}

bool CConvertContext::ApplyNUC(STypedData source, STypedData destination, uint32_t count, STypedData& result) {
  bool applied = false;
  if (!Correct(source, destination, count, applied)) return false;
  result = applied ? destination : source;
  return true;
}

bool CConvertContext::Correct(STypedData source, STypedData destination, uint32_t count, bool& applied) const {
  if (!correctionCfg_) return false;
  const CCorrectionCfgReduceObject& cfg = *correctionCfg_;
  const CCorrectionReduceObject* record = corrections_[firstPreset_].get();
  applied = (cfg.applyGainOffset || cfg.applyBadPixels) && record != nullptr;
  if (!applied) return true;
  // The kernels write nothing for other types, which would hand the caller an unwritten
  // destination as the corrected frame.
  if (!IsNUCType(source.type) || !IsNUCType(destination.type)) return false;
  const SPresetTables t = TablesOf(record, cfg, count);
  if (!t.valid) return false;
  tqa::reduce::ApplyNUC(destination, source, count, t.gains, t.offsets, t.map, cfg.clampOutput, cfg.clampMin,
                        cfg.clampMax);
  return true;
}

bool CConvertContext::Abate(const STypedData* frames, uint32_t count, STypedData merged, uint8_t* presetMap) {
  if (frames == nullptr && numPresets_ != 0) return false;
  for (uint32_t p = 0; p < numPresets_; ++p)
    if (presets_[p] && frames[p].type != merged.type) return false;
  if (!abateCfg_ || !correctionCfg_) return false;
  if (merged.type != EDataType::UInt16 && merged.type != EDataType::Flt32) return false;
  const CAbateCfgReduceObject& cfg = *abateCfg_;
  const void* data[kNumPresets] = {};
  const float* gains[kNumPresets] = {};
  const int16_t* offsets[kNumPresets] = {};
  const uint32_t* maps[kNumPresets] = {};
  for (uint32_t p = 0; p < kNumPresets; ++p) {
    if (p < numPresets_) data[p] = frames[p].data;
    const SPresetTables t = TablesOf(corrections_[p].get(), *correctionCfg_, count);
    // Only presets that take part read their tables; a broken table of a preset the
    // frame does not use does not stop the merge.
    if (!t.valid && presets_[p] && data[p] != nullptr) {
      for (uint32_t k = 0; k < kNumPresets; ++k)
        if (cfg.presetOrder[k] == p) return false;
    }
    gains[p] = t.gains;
    offsets[p] = t.offsets;
    maps[p] = t.map;
  }
  return tqa::reduce::Abate(merged.type, data, count, merged.data, presetMap, presets_, cfg.presetOrder,
                            cfg.lowerLimits, cfg.upperLimits, cfg.mode, gains, offsets, maps,
                            correctionCfg_->clampOutput, correctionCfg_->clampMin, correctionCfg_->clampMax);
}

// ---------------------------------------------------------------------------------------
// Conversion

bool CConvertContext::IndexedWithoutConverter(STypedData in, const uint32_t* indices, uint32_t count, STypedData out,
                                              uint8_t* status) const {
  if (!convert::IsElementTypePair(in.type, out.type)) return false;
  const size_t entry = 10 * static_cast<size_t>(in.type) + static_cast<size_t>(out.type);
  convert::kGatherCast[entry](in.data, nullptr, out.data, status, indices, count);
  // A stored value that is not finite passes on as no value.
  convert::MarkStoredUncomputed(in, indices, out, count, status);
  return true;
}

bool CConvertContext::RunWithoutConverter(STypedData in, STypedData out, uint8_t* status, uint32_t count) const {
  // The element rules for every numeric pair, UInt64 included, which the foundation's
  // array conversion leaves unwritten; colour data has no element cast and is refused
  // rather than reported as converted.
  if (!convert::ConvertRun(in, out, count, false, ETempType::Error, ETempType::Error)) return false;
  ZeroStatus(status, count);
  convert::MarkStoredUncomputed(in, nullptr, out, count, status);
  return true;
}

bool CConvertContext::Convert(float value, float& out, uint8_t& status, uint8_t preset) {
  if (converter_) return converter_->BaseToOutput(value, out, status, preset);
  // A stored value that is not finite is no value to hand out.
  if (!convert::BothFinite(value, value)) return false;
  out = value;
  status = 0;
  return true;
}

bool CConvertContext::Convert(STypedData in, const uint8_t* presetMap, const uint32_t* indices, uint32_t count,
                              STypedData out, uint8_t* status) {
  if (converter_) return converter_->BaseToOutput(in, presetMap, indices, count, out, status);
  return IndexedWithoutConverter(in, indices, count, out, status);
}

bool CConvertContext::Convert(STypedData in, const uint8_t* presetMap, STypedData out, uint8_t* status,
                              uint32_t count) {
  if (converter_) return converter_->BaseToOutput(in, presetMap, out, status, count);
  return RunWithoutConverter(in, out, status, count);
}

bool CConvertContext::Convert(STypedData in, const uint32_t* indices, uint32_t count, STypedData out,
                              uint8_t* status) {
  if (converter_) return converter_->BaseToOutput(in, indices, count, out, status);
  // The gather writes every status byte: 0, or the invalid bit of a value that is not finite.
  return IndexedWithoutConverter(in, indices, count, out, status);
}

bool CConvertContext::Convert(STypedData in, STypedData out, uint8_t* status, uint32_t count) {
  if (converter_) return converter_->BaseToOutput(in, out, status, count);
  return RunWithoutConverter(in, out, status, count);
}

bool CConvertContext::ConvertBack(float value, float& out, uint8_t& status, uint8_t preset) {
  if (converter_) return converter_->OutputToBase(value, out, status, preset);
  out = value;
  status = 0;
  return true;
}

uint8_t CConvertContext::GuessPresetFromOutput(float value) {
  return converter_ ? converter_->GuessPresetFromOutput(value) : firstPreset_;
}

bool CConvertContext::PushObjectParameters(CObjectParametersReduceObject* parameters) {
  return converter_ ? converter_->PushObjectParameters(parameters) : false;
}

bool CConvertContext::PopObjectParameters() { return converter_ ? converter_->PopObjectParameters() : false; }

// ---------------------------------------------------------------------------------------
// Object parameters of a recording

namespace {

void CopyEight(const CObjectParametersReduceObject& from, CObjectParametersReduceObject& to) {
  to.emissivity = from.emissivity;
  to.distance = from.distance;
  to.reflectedTemp = from.reflectedTemp;
  to.atmosphereTemp = from.atmosphereTemp;
  to.extOpticsTemp = from.extOpticsTemp;
  to.extOpticsTransmission = from.extOpticsTransmission;
  to.estAtmosphericTransmission = from.estAtmosphericTransmission;
  to.relativeHumidity = from.relativeHumidity;
}

constexpr uint32_t kEstimatedTransmissionGiven = 0x100;

}  // namespace

void CConvertContext::OverrideObjectParameters(CReduceObjectArray& objects,
                                               const CObjectParametersReduceObject& parameters,
                                               CObjectParametersReduceObject& saved) {
  const auto record = objects.GetObjectParameters(true);
  if (!record) return;
  if (record->source != 0) {
    saved.source = 1;
    CopyEight(*record, saved);
  }
  record->source = 0;
  CopyEight(parameters, *record);
}

void CConvertContext::RestoreObjectParameters(CReduceObjectArray& objects, const CObjectParametersReduceObject& saved) {
  const auto record = objects.GetObjectParameters(true);
  if (!record || saved.source == 0 || record->source != 0) return;
  record->source = 1;
  CopyEight(saved, *record);
  if ((record->parameterFlags & kEstimatedTransmissionGiven) != 0 && record->estAtmosphericTransmission == 0.0f)
    record->estAtmosphericTransmission = 1.0f;
}

}  // namespace tqa::reduce
