// The KVMOV class's record objects: what the headers, the platform blocks, the correction
// tables, the calibration document, the point tables and the workspace file say of a set.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/replacefile.h"
#include "framework/simpleformat.h"
#include "tqa/ascii.h"
#include "tqa/decodelimits.h"
#include "tqa/filesystem.h"
#include "tqa/normfile.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

// Parameter masks of the object parameters by the source of the abatement.
constexpr uint32_t kFennikMask = 255;
constexpr uint32_t kTolvaneMask = 333;
constexpr uint32_t kOsprenMask = 255;
constexpr uint32_t kDocumentMask = 321;

// A whole record's data copied into one the array holds, which keeps its own stream,
// preset and other base fields.
template <class Record>
void CopyBlock(Record& target, const Record& block) {
  // These fields are saved first because the assignment below overwrites the whole record, base
  // fields included. The block's own valid flag is not carried over: the copy is marked valid in
  // any case, so callers test the block's flag before they call.
  const uint64_t frame = target.frame;
  const uint8_t preset = target.preset;
  const uint16_t stream = target.stream;
  const uint32_t version = target.version;
  const bool persist = target.persist;
  target = block;
  target.frame = frame;
  target.preset = preset;
  target.stream = stream;
  target.version = version;
  target.persist = persist;
  target.valid = true;
}

// The counts at temperature t of the Ospren calibration, in single precision, truncated
// with the x86 conversion rules; the low 16 bits are the window's limit.
uint16_t OsprenCounts(const reduce::SOsprenFactoryCal& c, float t) {
  // The offset is added after both divisions. With R = 2000, exp(B / t) = 3, F = 1, adjustGain = 2
  // and adjustOffset = 100 the result is 2000 / 2 / 2 + 100 = 600 counts.
  const float counts = c.R / (std::exp(c.B / t) - c.F) / c.adjustGain + c.adjustOffset;
  return num::float_to_int<uint16_t>(counts);
}

}  // namespace

// Builds the correction record of one preset from whichever of its three table files exist. It is
// all or nothing: the record stays in the array only when every table found was read, and null
// means that the preset has no correction.
std::shared_ptr<reduce::CCorrectionReduceObject> CKVMOVImagerFile::LoadCorrection(uint32_t p,
                                                                                reduce::CReduceObjectArray& records) {
  // The range test on p stands before correctionLost_[p], which it guards. A set without a file
  // system has no table files to look for.
  if (fs_ == nullptr || p >= kPresets || correctionLost_[p]) return nullptr;
  const auto exists = [&](const std::wstring& path) { return !path.empty() && fs_->IsFile(path); };
  const bool gains = exists(gainPaths_[p]);
  const bool offsets = exists(offsetPaths_[p]);
  const bool bad = exists(badPixelPaths_[p]);
  if (!gains && !offsets && !bad) return nullptr;
  // The tables hold one entry per pixel: a header that claims far more pixels than its
  // tables could hold makes no correction record.
  int64_t largest = 0;
  for (const std::wstring* path : {&gainPaths_[p], &offsetPaths_[p], &badPixelPaths_[p]}) {
    if (exists(*path)) largest = std::max<int64_t>(largest, fs_->GetInfo(*path).size);
  }
  // Widened to 64 bits before the multiplication: 65535 x 65535 x 4 is 17179344900, which 32 bits
  // cannot hold.
  const uint64_t pixels = uint64_t{width_} * height_;
  // The limits on width and height are tested first, so the product times 4 cannot overflow. They
  // also make the casts to uint16_t below lossless.
  if (width_ > 0xFFFF || height_ > 0xFFFF || pixels * 4 > DecodedSizeLimit(largest)) return nullptr;
  // The record is asked for only after the checks above, so a set refused there leaves no empty
  // correction in the array.
  const auto correction = records.GetCorrectionForStream(streamOffset_, static_cast<uint8_t>(p), true);
  if (correction == nullptr) return nullptr;
  // The flags name just the tables found on disk. This comes before the loaders, which write into
  // the record's own tables.
  correction->Create(width_, height_, static_cast<int32_t>(p),
                     static_cast<uint8_t>((gains ? reduce::CCorrectionReduceObject::kGains : 0) |
                                          (offsets ? reduce::CCorrectionReduceObject::kOffsets : 0) |
                                          (bad ? reduce::CCorrectionReduceObject::kBadPixels : 0)));
  correction->valid = true;
  const auto w = static_cast<uint16_t>(width_);
  const auto h = static_cast<uint16_t>(height_);
  bool ok = true;
  // The first failure skips the remaining loaders, since the whole record is dropped then.
  if (gains) ok = CNormFile::LoadGainTable(fs_, gainPaths_[p], w, h, correction->gains);
  if (ok && offsets) ok = CNormFile::LoadOffsetTable(fs_, offsetPaths_[p], w, h, correction->offsets);
  if (ok && bad) {
    ok = CNormFile::LoadBadPixelTable(fs_, badPixelPaths_[p], w, h, correction->badPixelFlags, correction->badPixelMap);
  }
  // A readable gain table beside a damaged offset table therefore gives no correction at all,
  // rather than one that is valid but half filled.
  if (!ok) {
    records.RemoveObjectOfTypeForStream(reduce::CCorrectionReduceObject::classTypeID(), streamOffset_,
                                        static_cast<int>(p));
    return nullptr;
  }
  return correction;
}

// Fills the array step by step, and the order matters: the source info of step 1 takes the
// temperature ranges in step 3 and lends its integration times to step 6, while the parameters
// fetched in step 2 are filled in step 5 and get their mask in step 6. A record that cannot be had
// is skipped, and the result is true in every case.
bool CKVMOVImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const uint16_t stream = streamOffset_;
  const int initial = initialPreset_;
  const auto integer = [&](const char* key, int preset) -> std::optional<int64_t> {
    // A missing key and a text that is no number both come back empty, so callers use one fallback
    // for the two.
    const std::optional<std::string> text = Key(key, preset);
    return text ? kvmov::ReadInteger(*text) : std::nullopt;
  };
  const auto decimal = [&](const char* key, int preset) -> std::optional<double> {
    const std::optional<std::string> text = Key(key, preset);
    return text ? kvmov::ReadDecimal(*text) : std::nullopt;
  };

  // 1. Source info.
  const auto info = records.GetSourceInfoForStream(stream, true);
  if (info != nullptr) {
    info->Default();
    info->valid = true;
    const std::optional<int64_t> code = integer("StdUnt", initial);
    // The unit code counts only when EuRaw says "Eu", in either case of letters. Otherwise the
    // unit follows from the data type.
    if (ascii_case_equals(Key("EuRaw", initial).value_or(""), "Eu")) {
      // A missing code, or one outside the range of int, is taken as 1. Without the range test
      // 5000000000 would be cut to 705032704 and looked up as that code.
      const int64_t c = code.value_or(1);
      const kvmov::SUnitCode unit = kvmov::UnitFromCode(c >= INT32_MIN && c <= INT32_MAX ? static_cast<int>(c) : 1);
      info->baseUnit = unit.unit;
      if (unit.unit == EUnit::TemperatureUser) info->baseTempType = unit.tempType;
    } else {
      info->baseUnit = dataType_ == EDataType::RGB24   ? EUnit::RGB24
                       : dataType_ == EDataType::RGB48 ? EUnit::RGB48
                                                       : EUnit::Counts;
    }
    const std::optional<int64_t> bits = integer("ADBits", initial);
    info->adBits = bits && *bits >= INT32_MIN && *bits <= INT32_MAX ? static_cast<int32_t>(*bits) : 0;
    // Zero stands for unknown here: the key is missing, unreadable, out of range or itself 0. The
    // colour types then get their bits per channel, the others the full width of a sample, so a
    // two-byte type gives 16.
    if (info->adBits == 0) {
      info->adBits = dataType_ == EDataType::RGB24   ? 8
                     : dataType_ == EDataType::RGB48 ? 16
                                                     : 8 * DataTypeWidth(dataType_);
    }
    if (const auto camera = Key("qdzCameraName", initial)) {
      info->camera = *camera;
    } else if (const auto sensor = Key("sensor", initial)) {
      info->camera = *sensor;
    }
    // Needs the base unit settled above. The fields assigned after this call keep the values given
    // here, whatever the helper put in them.
    detail::DescribePlainStream(*info, dataType_, width_, height_, info->baseUnit);
    info->pixelType = DataTypeToPixelType(dataType_);
    info->adBitShift = 0;
    info->presetSequencing = presetSequencing_;
    // The presence of the key is what counts; its value is not looked at.
    info->superframing = Key("qdzSubframe", initial).has_value();
    info->classification = Key("Class", initial).value_or("");
    // Every slot is visited, also those without a data file, which available tells apart. The two
    // valid flags are set only where the preset's own key could be read.
    for (uint32_t p = 0; p < kPresets; ++p) {
      auto& slot = info->presets[p];
      slot.available = dataFiles_[p] != nullptr;
      const int preset = static_cast<int>(p);
      if (const auto rate = decimal("FRate", preset)) {
        slot.frameRate = static_cast<float>(*rate);
        slot.frameRateValid = true;
      }
      if (const auto time = decimal("ITime", preset)) {
        slot.intTime = *time;
        slot.intTimeValid = true;
      }
      slot.numFrames = frameCounts_[p];
    }
  }

  // 2. Object parameters, filled in step 5.
  const auto parameters = records.GetObjectParametersForStream(stream, true);

  // 3. Per preset: correction, platform blocks, frame-info placeholders.
  for (uint32_t p = 0; p < kPresets; ++p) {
    const int preset = static_cast<int>(p);
    // The result is not needed: the record, if there is one, is already in the array, and a preset
    // without a correction is no error.
    LoadCorrection(p, records);
    // Marks the preset as calibrated, with its limits in kelvin. It is called for each valid
    // block, even if the record itself could not be had; where a preset has several blocks, the
    // last call's limits stand.
    const auto range = [&](double low, double high) {
      if (info == nullptr) return;
      info->presets[p].calibrated = true;
      info->presets[p].minTemp = low;
      info->presets[p].maxTemp = high;
    };
    if (tolvaneCal_[p].valid) {
      if (const auto uv = records.GetObjectOfTypeForStream<reduce::CTolvaneFactoryCalReduceObject>(stream, preset, true)) {
        CopyBlock(*uv, tolvaneCal_[p]);
      }
      range(tolvaneCal_[p].TMin, tolvaneCal_[p].TMax);
    }
    if (fennikCal_[p].valid) {
      if (const auto wfc = records.GetObjectOfTypeForStream<reduce::CFennikFactoryCalReduceObject>(stream, preset, true)) {
        // Assigned through the base type, so only the calibration part is copied and the record
        // keeps its own stream and preset. CopyBlock is not needed for that.
        static_cast<reduce::SFennikFactoryCal&>(*wfc) = fennikCal_[p];
        // A table the record cannot hold is no calibration to convert by.
        wfc->valid = wfc->CreateLUT(fennikCal_[p].lutSize);
        // Assigned after CreateLUT, so that the columns end up with the block's values whatever
        // that call left in them.
        wfc->lutColumn1 = fennikCal_[p].lutColumn1;
        wfc->lutColumn2 = fennikCal_[p].lutColumn2;
      }
      // This block's limits are in degrees Celsius, unlike those of the other two: 20 becomes
      // 293.15.
      range(static_cast<float>(fennikCal_[p].minTemp + 273.15), static_cast<float>(fennikCal_[p].maxTemp + 273.15));
    }
    if (osprenCal_[p].valid) {
      if (const auto ofc = records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(stream, preset, true)) {
        static_cast<reduce::SOsprenFactoryCal&>(*ofc) = osprenCal_[p];
        ofc->valid = true;
      }
      range(osprenCal_[p].calTempMin, osprenCal_[p].calTempMax);
    }
    if (dataFiles_[p] != nullptr) {
      if (const auto frameInfo = records.GetFrameInfoForStream(stream, static_cast<uint8_t>(p), true)) {
        for (uint32_t c = 0; c < columns_.size(); ++c) {
          if (ascii_case_equals(columns_[c].name, "time") || ascii_case_equals(columns_[c].name, "dptnum")) continue;
          char *name = nullptr, *classification = nullptr, *unit = nullptr, *type = nullptr;
          // A column without a name cannot have a placeholder and is passed over; a missing unit
          // or classification becomes an empty text instead.
          if (!GetPODColumnInfo(c, &name, &classification, &unit, &type, -1) || name == nullptr) continue;
          frameInfo->frameExtra.AddPlaceholder(name, unit != nullptr ? unit : "",
                                               classification != nullptr ? classification : "");
        }
      }
    }
  }

  // 4. The calibration document.
  if (calibration_.pageCount() > 0) {
    // Preset -1, because one document serves the whole set.
    if (const auto rcal = records.GetObjectOfTypeForStream<reduce::CRCalReduceObject>(stream, -1, true)) {
      rcal->valid = true;
      rcal->calFile.CopyFrom(calibration_);
    }
  }

  // 5. Object parameters stored with the recording.
  if (parameters != nullptr) {
    parameters->Default();
    // The qdz key goes before the plain one, here and for the distance. When neither can be read,
    // the default set above stays.
    std::optional<double> emissivity = decimal("qdzEmissivity", initial);
    if (!emissivity) emissivity = decimal("emiss", initial);
    std::optional<double> distance = decimal("qdzDistance", initial);
    if (!distance) distance = decimal("sltrng", initial);
    if (emissivity) parameters->emissivity = static_cast<float>(*emissivity);
    if (distance) parameters->distance = static_cast<float>(*distance);
    parameters->valid = true;
    parameters->source = 1;
  }

  // 6. The abatement, from the first source that some preset has.
  enum class ESource { Fennik, Tolvane, Ospren, Document } source = ESource::Document;
  // One source serves the whole set, and Fennik wins wherever it appears. With a Tolvane block in
  // preset 0 and a Fennik block in preset 3 the source is Fennik, and preset 0 takes no part in
  // the abatement.
  for (uint32_t p = 0; p < kPresets && source != ESource::Fennik; ++p) {
    if (fennikCal_[p].valid) source = ESource::Fennik;
  }
  for (uint32_t p = 0; p < kPresets && source == ESource::Document; ++p) {
    if (tolvaneCal_[p].valid) source = ESource::Tolvane;
  }
  for (uint32_t p = 0; p < kPresets && source == ESource::Document; ++p) {
    if (osprenCal_[p].valid) source = ESource::Ospren;
  }
  std::vector<reduce::SAbateSortHelper> entries;
  for (uint32_t p = 0; p < kPresets; ++p) {
    reduce::SAbateSortHelper entry;
    entry.preset = static_cast<uint8_t>(p);
    // Presets are ordered by their upper temperature, with the integration time as the key for
    // ties. Sort keys are compared within one source only, so the Celsius values of Fennik need no
    // conversion.
    entry.tieKey = info != nullptr ? info->presets[p].intTime : 0.0;
    switch (source) {
      case ESource::Fennik:
        if (!fennikCal_[p].valid) continue;
        entry.sortKey = fennikCal_[p].maxTemp;
        break;
      case ESource::Tolvane:
        if (!tolvaneCal_[p].valid) continue;
        entry.sortKey = tolvaneCal_[p].TMax;
        break;
      case ESource::Ospren:
        if (!osprenCal_[p].valid) continue;
        entry.sortKey = osprenCal_[p].calTempMax;
        break;
      case ESource::Document: {
        if (p >= calibration_.pageCount()) continue;
        const auto page = calibration_.page(p);
        // A page takes part only with at least two points, one or more of them enabled. Step 6
        // relies on this test below, where it uses the page without asking for null again.
        if (page == nullptr || page->pointCount() < 2 || page->enabledPointCount() < 1) continue;
        entry.sortKey = static_cast<float>(page->maxTemperature);
        break;
      }
    }
    entries.push_back(entry);
  }
  reduce::SAbateSortHelper::Sort(entries);
  if (const auto abate = records.GetAbateCfgForStream(stream, true)) {
    // Entries can be empty only for the document, since any other source was chosen because some
    // preset has a valid block.
    if (entries.empty() && source == ESource::Document) {
      abate->Default();
    } else {
      abate->valid = true;
      abate->source = 1;  // enabled
      abate->mode = reduce::AbateFirstBelowUpper;
      for (size_t k = 0; k < entries.size(); ++k) {
        const uint32_t p = entries[k].preset;
        // The order is indexed by rank, the limits by preset. If sorting gives presets 2 and 0,
        // presetOrder starts 2, 0, while the limits go to slots 2 and 0.
        abate->presetOrder[k] = entries[k].preset;
        switch (source) {
          case ESource::Fennik:
            abate->lowerLimits[p] = fennikCal_[p].minCounts;
            abate->upperLimits[p] = fennikCal_[p].maxCounts;
            break;
          case ESource::Tolvane:
            // Only the low 16 bits are kept, so 70000 would become 4464.
            abate->lowerLimits[p] = static_cast<uint16_t>(tolvaneCal_[p].Underflow & 0xFFFF);
            abate->upperLimits[p] = static_cast<uint16_t>(tolvaneCal_[p].Overflow & 0xFFFF);
            break;
          case ESource::Ospren:
            abate->lowerLimits[p] = OsprenCounts(osprenCal_[p], osprenCal_[p].calTempMin);
            abate->upperLimits[p] = OsprenCounts(osprenCal_[p], osprenCal_[p].calTempMax);
            break;
          case ESource::Document: {
            const auto page = calibration_.page(p);
            abate->lowerLimits[p] = num::float_to_int<uint16_t>(page->minCounts);
            abate->upperLimits[p] = num::float_to_int<uint16_t>(page->maxCounts);
            break;
          }
        }
      }
    }
  }
  // Done last in this step because the mask depends on the source and, for the document, on
  // whether any page qualified; without one no flag is set.
  if (parameters != nullptr) {
    switch (source) {
      case ESource::Fennik: parameters->parameterFlags = kFennikMask; break;
      case ESource::Tolvane: parameters->parameterFlags = kTolvaneMask; break;
      case ESource::Ospren: parameters->parameterFlags = kOsprenMask; break;
      case ESource::Document: parameters->parameterFlags = entries.empty() ? 0 : kDocumentMask; break;
    }
  }

  // 7. Field of view: only a pair of values describes one.
  const std::optional<double> horizontal = decimal("IHFOV", initial);
  const std::optional<double> vertical = decimal("IVFOV", initial);
  if (horizontal && vertical) {
    if (const auto fov = records.GetFOV(true)) {
      fov->valid = true;
      fov->iHFov = *horizontal;
      fov->iVFov = *vertical;
    }
  }

  // 8. The first frame's row: its object parameters, field of view and platform fields
  // are those its conversion takes, so a host sees them before it reads a frame. Its
  // frame info waits for the frame itself.
  uint8_t first = 0;
  uint32_t row = 0;
  // Comes after steps 3 and 5, so that the row's values go over the general ones. If frame 0 maps
  // to no row, those stay as they are.
  if (MapFrame(0, first, row)) {
    UpdateFrameRecords(first, row, records, ERowUse::kParametersOnly);
    UpdatePlatformRecords(first, row, records);
  }

  // 9. Workspace settings: the first of the set's names that holds them.
  if (fs_ != nullptr) {
    // When none of the names exists this is the last of them, so the look below records that the
    // file is absent, and an update can notice one that appears later.
    const std::wstring named = WorkspaceFile();
    // What a later workspace update checks the file against; looked at before the text is
    // read, so that a change in between refuses that update rather than goes unnoticed.
    workspaceSeen_ = detail::LookAt(fs_, named, kMaxWorkspaceSize);
    // Runs when the array already holds what the earlier steps made. Nothing here depends on its
    // outcome.
    detail::LoadWorkspaceFile(fs_, named, records, kMaxWorkspaceSize);
  }
  return true;
}

}  // namespace tqa::file
