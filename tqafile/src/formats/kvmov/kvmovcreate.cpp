// The KVMOV class's writing side up to the frames: the score, Create turning the record
// objects into the set's keys and side files, and the data file of each preset.

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/kvmov/kvmovplatformkeys.h"
#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "framework/recordingjournal.h"
#include "framework/replacefile.h"
#include "framework/stagedfiles.h"
#include "tqa/beingwritten.h"
#include "tqa/fileupdate.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

using reduce::CReduceObjectArray;
using reduce::CSourceInfoReduceObject;

constexpr uint32_t kFlagNoCalibration = 0x20;
constexpr uint32_t kFlagSingleStream = 0x200;
// Open mode 0x38: create always, read and write.
constexpr uint32_t kDataFileMode = EOpenMode::CreateAlways | EOpenMode::Read | EOpenMode::Write;
constexpr uint32_t kSideFileMode = EOpenMode::CreateAlways | EOpenMode::Write;
// {7525DAE9-627A-4550-85DC-23B7541AE7CC}: the Bayer filter's 16-bit "BayerGRBG" stream.
constexpr SGuid kBayerGRBG{0x7525DAE9, 0x627A, 0x4550, {0x85, 0xDC, 0x23, 0xB7, 0x54, 0x1A, 0xE7, 0xCC}};

std::string Suffixed(const std::string& key, uint32_t preset) { return fmt::format("{}_{}", key, preset); }

std::string BareName(const std::wstring& path) { return toutf8(path::GetFilename(path)); }

bool IsRadiance(EUnit unit) { return unit == EUnit::RadianceUser || unit == EUnit::RadianceFactory; }


template <class Record, class Stored>
void WriteRecordKeys(CKVMOVImagerFile& file, std::span<const kvmov::SPlatformKey<Stored>> keys, const Record& record,
                     uint32_t preset) {
  const Stored& fields = record;
  for (const auto& key : keys) file.SetTagValue(Suffixed(key.name, preset), kvmov::PlatformKeyText(key, fields));
}

template <class Record, class Stored>
void WritePlatform(CKVMOVImagerFile& file, CReduceObjectArray& records,
                   std::span<const kvmov::SPlatformKey<Stored>> keys) {
  for (uint32_t p = 0; p < CKVMOVImagerFile::kPresets; ++p) {
    // A record of no preset answers for every preset.
    const std::shared_ptr<Record> record = records.GetObjectOfType<Record>(static_cast<int>(p), false);
    if (record != nullptr && record->valid) WriteRecordKeys(file, keys, *record, p);
  }
}

}  // namespace

IImagerFile::ECanCreateResult CKVMOVImagerFile::CanCreate(CReduceObjectArray& records, uint32_t flags) {
  const std::shared_ptr<CSourceInfoReduceObject> info = records.GetSourceInfo(false);
  if (info == nullptr || (flags & kFlagSingleStream) != 0) return ECanCreateResult::None;
  // A type without a "DaType" name would give data files that no reader opens.
  if (kvmov::DataTypeName(info->dataType).empty()) return ECanCreateResult::None;
  if ((flags & kvmov::kFlagAbated) != 0) return ECanCreateResult::Full;
  if (records.numStreams() > 1) return ECanCreateResult::None;
  const auto valid = [&records](SGuid type) { return records.HasObjectOfType(type, true); };
  if (valid(reduce::COsprenFactoryCalReduceObject::typeID) || valid(reduce::CBrevixFactoryCalReduceObject::typeID))
    return ECanCreateResult::Partial;
  if ((valid(reduce::CCorrectionReduceObject::typeID) || valid(reduce::CRCalReduceObject::typeID)) &&
      valid(reduce::CTolvaneCameraInfoReduceObject::typeID)) {
    return ECanCreateResult::Full;
  }
  if (valid(reduce::CTolvaneFactoryCalReduceObject::typeID)) return ECanCreateResult::Partial;
  if (valid(reduce::CFennikFactoryCalReduceObject::typeID)) return ECanCreateResult::Full;
  if (info->pixelType == kBayerGRBG) return ECanCreateResult::Partial;
  return ECanCreateResult::Full;
}

std::wstring CKVMOVImagerFile::PresetFileName(uint32_t p) const { return presetSequencing_ ? SequencedName(p) : path_; }

std::wstring CKVMOVImagerFile::SequencedName(uint32_t p) const {
  std::wstring extension = path::GetExtension(path_);
  if (extension.empty()) extension = L".kvmov";
  return path::RemoveExtension(path_) + towide(fmt::format("-PS{}", p)) + extension;
}

bool CKVMOVImagerFile::TakeFormerSet() {
  formerFiles_.clear();
  // Both namings share the set-wide side files: a set of the other naming at the path is
  // replaced as well.
  std::vector<std::wstring> names{path_};
  for (uint32_t p = 0; p < kPresets; ++p) names.push_back(SequencedName(p));
  for (const std::wstring& name : names) {
    if (!fs_->IsFile(name)) continue;
    // Opened without emptying: the former frames stay until the new side files are in.
    std::unique_ptr<IFile> held = CreateBeingWritten(fs_, name, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write,
                                                     "CKVMOVImagerFile::Create");
    if (held == nullptr) {
      formerFiles_.clear();
      return false;
    }
    formerFiles_.emplace_back(name, std::move(held));
  }
  return true;
}

bool CKVMOVImagerFile::EmptyFormerSet() {
  for (auto& [name, held] : formerFiles_)
    if (!held->SetSize(0) || held->Seek(0, IFile::kBegin) != 0)
      return WriteError("Create", "cannot empty the data file of the set it replaces,", name);
  return true;
}

std::unique_ptr<IFile> CKVMOVImagerFile::TakeFormerFile(const std::wstring& name) {
  for (auto at = formerFiles_.begin(); at != formerFiles_.end(); ++at) {
    if (!path::IsSamePath(at->first, name)) continue;
    std::unique_ptr<IFile> held = std::move(at->second);
    formerFiles_.erase(at);
    return held;
  }
  return nullptr;
}

IFile* CKVMOVImagerFile::OwnFile(uint32_t p) const {
  if (dataFiles_[p] != nullptr) return dataFiles_[p].get();
  for (const auto& [name, held] : formerFiles_)
    if (path::IsSamePath(name, dataFileNames_[p])) return held.get();
  return nullptr;
}

bool CKVMOVImagerFile::WriteCorrectionTables(CReduceObjectArray& records, const CSourceInfoReduceObject& info,
                                             uint32_t flags, IFileSystem* out) {
  for (uint32_t p = 0; p < kPresets; ++p) {
    gainPaths_[p].clear();
    offsetPaths_[p].clear();
    badPixelPaths_[p].clear();
    const auto record = records.GetObjectOfType<reduce::CCorrectionReduceObject>(static_cast<int>(p), false);
    if ((flags & kvmov::kFlagAbated) != 0 || !info.Preset(p).available || record == nullptr) continue;
    const uint8_t held = record->tableFlags;
    if ((held & reduce::CCorrectionReduceObject::kGains) != 0)
      gainPaths_[p] = path::ChangeExtension(dataFileNames_[p], L".kqg");
    if ((held & reduce::CCorrectionReduceObject::kOffsets) != 0)
      offsetPaths_[p] = path::ChangeExtension(dataFileNames_[p], L".kqo");
    if ((held & reduce::CCorrectionReduceObject::kBadPixels) != 0)
      badPixelPaths_[p] = path::ChangeExtension(dataFileNames_[p], L".kbp");
    // The table files have 16-bit sizes; a larger record writes none, and a data-file
    // header names only the tables that exist.
    if (record->width > 0xFFFF || record->height > 0xFFFF) continue;
    const auto w = static_cast<uint16_t>(record->width);
    const auto h = static_cast<uint16_t>(record->height);
    const uint16_t subframe = record->preset == reduce::IReduceObject::kNoPreset
                                  ? uint16_t{0xFFFF}
                                  : static_cast<uint16_t>(static_cast<int16_t>(record->preset));
    if (!gainPaths_[p].empty() && record->gains != nullptr &&
        !CNormFile::SaveGainTable(out, gainPaths_[p], w, h, subframe, record->gains))
      return false;
    if (!offsetPaths_[p].empty() && record->offsets != nullptr &&
        !CNormFile::SaveOffsetTable(out, offsetPaths_[p], w, h, subframe, record->offsets))
      return false;
    if (!badPixelPaths_[p].empty() && record->badPixelFlags != nullptr && record->badPixelMap != nullptr &&
        !CNormFile::SaveBadPixelTable(out, badPixelPaths_[p], w, h, subframe, record->badPixelFlags,
                                      record->badPixelMap))
      return false;
  }
  return true;
}

bool CKVMOVImagerFile::WriteBackgroundKeys(int page, IFileSystem* out) {
  const auto p = static_cast<uint32_t>(page);
  CRCalFile::EBackgroundType type = CRCalFile::EBackgroundType::notSet;
  std::string kind = "none";
  std::string value = "0";
  std::string file;
  if (calibration_.GetBackgroundType(page, type)) {
    if (type == CRCalFile::EBackgroundType::value) {
      double v = 0.0;
      calibration_.GetBackgroundValueEx(page, v);
      kind = "fix";
      value = CFlt64::ToString(v);
    } else if (type == CRCalFile::EBackgroundType::file && calibration_.HasBackgroundFile(page, width_, height_)) {
      const std::wstring image = path::ChangeExtension(dataFileNames_[p], L".bgimg");
      kind = "file";
      file = BareName(image);
      if (!calibration_.ExportBackgroundFile(page, width_, height_, out, image)) return false;
    }
  }
  SetTagValue(Suffixed("BgType", p), kind);
  SetTagValue(Suffixed("BgValu", p), value);
  SetTagValue(Suffixed("BgFile", p), file);
  return true;
}

bool CKVMOVImagerFile::WriteCalibrationKeys(const CSourceInfoReduceObject& info, bool& writeDocument,
                                            IFileSystem* out) {
  double low = 0.0, high = 0.0;
  calibration_.GetBandpass(low, high);
  SetTagValue("SBPLo", CFlt64::ToString(low));
  SetTagValue("SBPUp", CFlt64::ToString(high));
  double horizontal = 0.0, vertical = 0.0, range = 0.0;
  bool valid = false;
  calibration_.GetFOV(horizontal, vertical, valid);
  if (valid) {
    SetTagValue("IHFOV", CFlt64::ToString(horizontal));
    SetTagValue("IVFOV", CFlt64::ToString(vertical));
  }
  calibration_.GetRange(range, valid);
  if (valid) SetTagValue("SltRng", CFlt64::ToString(range));
  const std::string euRaw = IsRadiance(baseUnit_) ? "EU" : "Raw";
  SetTagValue("EuRaw", euRaw);
  SetTagValue("TPFact", "1.0");
  SetTagValue("StdUnt", "17");
  SetTagValue("DaUnit", "W/(sr-cm^2)");
  for (const SNameValuePair& tag : calibration_.tags) SetTagValue(tag.name, tag.value);

  const size_t pages = std::min<size_t>(calibration_.pageCount(), kPresets);
  for (uint32_t p = 0; p < pages; ++p) {
    const std::shared_ptr<CRCalFile::SCalPage> page = calibration_.page(p);
    const int pi = static_cast<int>(p);
    // A page calibrates by its points or by coefficients given without them: either goes
    // into the set, which reads back with the user units.
    if (page == nullptr ||
        (page->pointCount() == 0 && !page->coeffsOverrideValid && !page->tempCoeffsOverrideValid))
      continue;
    if (info.Preset(p).available) writeDocument = true;
    SetTagValue(Suffixed("EuRaw", p), euRaw);
    SetTagValue(Suffixed("TPFact", p), "1.0");
    SetTagValue(Suffixed("StdUnt", p), "17");
    SetTagValue(Suffixed("DaUnit", p), "W/(sr-cm^2)");
    if (!WriteBackgroundKeys(pi, out)) return false;
    int order = 0;
    calibration_.GetPolyOrder(pi, order);
    SetTagValue(Suffixed("PolyOrder", p), CInt32::ToString(order));
    const int n = CRCalFile::GetNumCoeffsForOrder(order);
    std::vector<double> k;
    if (n > 0 && calibration_.GetCoefficients(pi, k)) {
      for (int i = 0; i < n && static_cast<size_t>(i) < k.size(); ++i)
        SetTagValue(fmt::format("Coeff{}_{}", i, p), CFlt64::ToString(k[static_cast<size_t>(i)]));
    }
    int tempOrder = 0;
    calibration_.GetTempPolyOrder(pi, tempOrder);
    SetTagValue(Suffixed("TempPolyOrder", p), CInt32::ToString(tempOrder));
    std::vector<double> t;
    if (tempOrder > 0 && calibration_.GetTempCoefficients(pi, t)) {
      for (int i = 0; i <= tempOrder && static_cast<size_t>(i) < t.size(); ++i)
        SetTagValue(fmt::format("TempCoeff{}_{}", i, p), CFlt64::ToString(t[static_cast<size_t>(i)]));
    }
    for (const SNameValuePair& tag : page->tags) SetTagValue(Suffixed(tag.name, p), tag.value);
  }
  return true;
}

void CKVMOVImagerFile::WritePlatformKeys(CReduceObjectArray& records) {
  WritePlatform<reduce::CFennikFactoryCalReduceObject>(*this, records, kvmov::FennikKeys());
  WritePlatform<reduce::CTolvaneFactoryCalReduceObject>(*this, records, kvmov::TolvaneKeys());
  WritePlatform<reduce::COsprenFactoryCalReduceObject>(*this, records, kvmov::OsprenKeys());
}

void CKVMOVImagerFile::WriteUnitKeys() {
  const char* euRaw = "EU";
  const char* code = nullptr;
  const char* text = nullptr;
  switch (baseUnit_) {
    case EUnit::Counts: euRaw = "Raw", code = "1", text = "Counts"; break;
    case EUnit::RadianceUser:
    case EUnit::RadianceFactory: code = "17", text = "W/(sr-cm^2)"; break;
    case EUnit::TemperatureUser:
    case EUnit::TemperatureFactory:
      switch (baseTempType_) {
        case ETempType::Fahrenheit: code = "5", text = "deg F"; break;
        case ETempType::Kelvin: code = "8", text = "K"; break;
        case ETempType::Rankine: code = "7", text = "deg R"; break;
        default: code = "6", text = "deg C"; break;
      }
      break;
    case EUnit::ObjectSignal: code = "100", text = "objsig"; break;
    default: return;
  }
  SetTagValue("EuRaw", euRaw);
  SetTagValue("StdUnt", code);
  SetTagValue("DaUnit", text);
}

void CKVMOVImagerFile::WriteObjectParameterKeys(CReduceObjectArray& records) {
  transmission_.reset();
  const std::shared_ptr<reduce::CObjectParametersReduceObject> parameters = records.GetObjectParameters(false);
  if (parameters == nullptr || !parameters->valid) return;
  // What the set reads back: the reader's defaults but for what the keys and the frames'
  // factors give.
  reduce::CObjectParametersReduceObject kept;
  kept.Default();
  const auto key = [&](const char* name, float value, float& field) {
    if (!std::isfinite(value)) return;
    SetTagValue(name, CFlt32::ToString(value));
    field = value;
  };
  key("qdzEmissivity", parameters->emissivity, kept.emissivity);
  key("qdzDistance", parameters->distance, kept.distance);
  if (kvmov::TransmissionFactorText(parameters->estAtmosphericTransmission)) {
    transmission_ = parameters->estAtmosphericTransmission;
    kept.estAtmosphericTransmission = parameters->estAtmosphericTransmission;
  }
  detail::SayObjectParametersLost(records, &kept, "CKVMOVImagerFile::Create",
                                  fmt::format("the set \"{}\"", toutf8(path_)));
}

void CKVMOVImagerFile::CopyHeaderKeys(CSAFFile& header) const {
  for (uint32_t i = 0; i < nTags(); ++i) {
    const std::string name = GetTagName(i);
    if (kvmov::BelongsInDataHeader(name)) header.SetTagValue(name, GetTagValue(i));
  }
}

bool CKVMOVImagerFile::WriteIncludeFile(IFileSystem* out) {
  CSAFFile include;
  include.New(true);
  for (uint32_t i = 0; i < nTags(); ++i) {
    const std::string name = GetTagName(i);
    if (!kvmov::BelongsInDataHeader(name)) include.SetTagValue(name, GetTagValue(i));
  }
  include.SortByGroups(true);
  if (out != nullptr) return include.Save(out, includeFileName_, false);
  // Finishing rewrites the file the set was made with only where its keys have changed
  // since: a file replaced whole passes through a name of its own for a moment, which a
  // writer killed then would leave beside the set.
  CMemFile text;
  unsigned int end = 0;
  if (!include.SaveTo(&text, end, false)) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), static_cast<size_t>(text.size()));
  const detail::SeenFile now = detail::LookAt(fs_, includeFileName_, static_cast<int64_t>(bytes.size()));
  if (now.has_value() && now->has_value() && **now == bytes) return true;
  return detail::ReplaceFileBytes(fs_, includeFileName_, bytes);
}

bool CKVMOVImagerFile::Create(IFileSystem* fs, const std::wstring& path, CReduceObjectArray& records,
                              uint32_t flags) {
  const std::shared_ptr<CSourceInfoReduceObject> info = records.GetSourceInfo(false);
  if (info == nullptr || fs == nullptr || path.empty()) return false;
  const auto rcal = records.GetObjectOfType<reduce::CRCalReduceObject>(-1, false);
  const std::shared_ptr<reduce::CFOVReduceObject> fov = records.GetFOV(false);
  Close();

  if ((flags & kvmov::kFlagAbated) != 0) {
    presetSequencing_ = false;
    SetTagValue("SubframeCount", CUInt8::ToString(info->numPresets));
  } else {
    presetSequencing_ = info->presetSequencing;
    if (info->superframing) SetTagValue("qdzSubframe", "true");
  }
  SetTagValue("ADBits", CInt32::ToString(info->adBits));
  SetTagValue("qdzCameraName", info->camera);
  // The one text of the source description besides the camera's name that the header has
  // a key for (serial numbers, lens and the recording time have none). A text of several
  // lines no header holds: it stays behind rather than fail the set.
  const std::string& classification = info->classification;
  if (!classification.empty() && classification.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos)
    SetTagValue("Class", classification);
  for (uint32_t p = 0; p < kPresets; ++p) {
    const CSourceInfoReduceObject::SPresetInfo& preset = info->Preset(p);
    if (preset.available) {
      if (preset.frameRateValid) SetTagValue(Suffixed("FRate", p), CFlt32::ToString(preset.frameRate));
      if (preset.intTimeValid) SetTagValue(Suffixed("ITime", p), CFlt64::ToString(preset.intTime));
    }
    subframesUsed_[p] = preset.available;
    frameCounts_[p] = 0;
    byteSwap_[p] = false;
    renamePending_[p] = false;
  }

  fs_ = fs;
  path_ = path;
  // A set another writer is making keeps its side files: refused before any is written.
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (RefuseWhileWritten(fs, PresetFileName(p), nullptr, "CKVMOVImagerFile::Create")) {
      Close();
      return false;
    }
  }
  width_ = info->imageWidth;
  height_ = info->imageHeight;
  dataType_ = info->dataType;
  baseUnit_ = info->baseUnit;
  baseTempType_ = info->baseTempType;
  initialPreset_ = -1;
  writerState_ = kCreatedState;
  writeFailed_ = false;
  limitSaid_ = false;
  clockStart_ = info->time;
  clockValid_ = info->timeValid;
  for (uint32_t p = 0; p < kPresets; ++p) {
    const CSourceInfoReduceObject::SPresetInfo& preset = info->Preset(p);
    framePeriods_[p] = preset.frameRateValid && preset.frameRate > 0.0f ? 1.0 / preset.frameRate : 0.0;
  }
  SetTagValue("xPixls", CUInt32::ToString(width_));
  SetTagValue("yPixls", CUInt32::ToString(height_));
  const std::string typeName = kvmov::DataTypeName(dataType_);
  if (!typeName.empty()) SetTagValue("DaType", typeName);

  for (uint32_t p = 0; p < kPresets; ++p) dataFileNames_[p] = PresetFileName(p);
  includeFileName_ = path::ChangeExtension(path_, L".inc");
  calFile_ = path::ChangeExtension(path_, L".cal");
  maskFile_ = path::ChangeExtension(path_, L".msk");

  // The side files are made in memory and put in place together, each whole: a recording
  // that cannot have all of them is not made, and an earlier one at the path keeps its own
  // (its journal keeps them together, also under a kill: CommitChange).
  detail::CStagedFiles staged(fs_);
  bool ok = WriteCorrectionTables(records, *info, flags, &staged);

  bool writeDocument = false;
  const bool calibrated = (flags & kFlagNoCalibration) == 0;
  if (ok && calibrated && rcal != nullptr && rcal->calFile.pageCount() > 0) {
    calibration_ = rcal->calFile;
    ok = WriteCalibrationKeys(*info, writeDocument, &staged);
  }
  if (fov != nullptr && fov->valid) {
    SetTagValue("IHFOV", CFlt64::ToString(fov->iHFov));
    SetTagValue("IVFOV", CFlt64::ToString(fov->iVFov));
  }
  WriteObjectParameterKeys(records);
  if (calibrated) {
    WritePlatformKeys(records);
  } else {
    WriteUnitKeys();
  }

  // Every data-file header names the include file, and the keys name the calibration
  // document: a set without them would not read back as it was written.
  if (writeDocument) {
    SetTagValue("CAFile", BareName(calFile_));
    ok = ok && calibration_.Save(&staged, calFile_, 1);
  } else {
    calFile_.clear();
  }
  ok = ok && WriteIncludeFile(&staged);
  if (const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false); ok && workspace) {
    const std::wstring settings = path::ChangeExtension(path_, L".skvset");
    ok = detail::WorkspaceFits(workspace->workspaceText, kMaxWorkspaceSize, settings, "CKVMOVImagerFile::Create");
    const std::unique_ptr<IFile> out = ok ? staged.OpenFile(settings, kSideFileMode) : nullptr;
    ok = out != nullptr && detail::WriteFully(*out, workspace->workspaceText.data(), workspace->workspaceText.size());
  }
  if (!ok) WriteError("Create", "cannot write the side files of", path_);
  // The set's folder is held from before the set at the path is taken until the new side
  // files are in place, as every update of them holds it: an update is either done
  // before, or finds the set being written and later a new one, and the set is whole
  // either way.
  CUpdateLock folder;
  detail::CRecordingJournal journal(fs_, JournalFile());
  journal.UnderCallersLock();
  HeaderSet none;
  ok = ok && LockSideFilesForWriter(fs_, path_, folder, "CKVMOVImagerFile::Create") && TakeFormerSet() &&
       CommitChange(journal, staged, none, "Create", "cannot write the side files of") && EmptyFormerSet();
  if (!ok) {
    // Nothing of this set is finished at Close: what the path held before stays.
    writerState_ = 0;
    Close();
    return false;
  }
  return true;
}

void CKVMOVImagerFile::SetPODHeader(const char* text) { podHeaderText_ = text != nullptr ? text : ""; }

bool CKVMOVImagerFile::CreatePreset(int preset) {
  if (preset < -1 || preset >= static_cast<int>(kPresets) || writerState_ != kCreatedState) return false;
  const auto p = static_cast<uint32_t>(preset < 0 ? 0 : preset);
  if (dataFiles_[p] != nullptr) return true;
  if (writeFailed_) return false;
  if (!presetSequencing_) {
    // Without preset sequencing every preset's file is the one path.
    for (uint32_t q = 0; q < kPresets; ++q)
      if (dataFiles_[q] != nullptr) return false;
  }
  dataFileNames_[p] = PresetFileName(p);
  // The former set's file of the name is held already; another is not emptied while
  // another writer makes it or an update changes it.
  std::unique_ptr<IFile> data = TakeFormerFile(dataFileNames_[p]);
  if (data == nullptr)
    data = CreateBeingWritten(fs_, dataFileNames_[p], kDataFileMode, "CKVMOVImagerFile::CreatePreset");
  if (data == nullptr) return false;
  // A data file without its header, or its point table without its own, would hold frames
  // or rows no reader finds: neither is left behind, and no frame is taken after.
  const auto fail = [&](const std::wstring& file) {
    data->Close();
    data.reset();
    fs_->RemoveFile(dataFileNames_[p]);
    if (podWriters_[p] != nullptr) {
      podWriters_[p]->Close();
      podWriters_[p].reset();
      fs_->RemoveFile(podFileNames_[p]);
    }
    podFileNames_[p].clear();
    writeFailed_ = true;
    return WriteError("CreatePreset", "cannot write the header of", file);
  };
  if (!podHeaderText_.empty()) {
    podFileNames_[p] = path::ChangeExtension(dataFileNames_[p], L".pod");
    podWriters_[p].reset();
    // Marked as a data file is, before it is emptied.
    podWriters_[p] = CreateBeingWritten(fs_, podFileNames_[p], kSideFileMode, "CKVMOVImagerFile::CreatePreset");
    if (podWriters_[p] == nullptr) {
      podFileNames_[p].clear();
    } else if (!detail::WriteFully(*podWriters_[p], podHeaderText_.data(), podHeaderText_.size())) {
      return fail(podFileNames_[p]);
    }
  }
  CSAFFile header;
  DataHeader(p, header, "auto");
  unsigned int position = 0;
  if (!header.SaveTo(data.get(), position, true) || position == 0) return fail(dataFileNames_[p]);
  headerSizes_[p] = position;
  dataFiles_[p] = std::move(data);
  return true;
}

}  // namespace tqa::file
