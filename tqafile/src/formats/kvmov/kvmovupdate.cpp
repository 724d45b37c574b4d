// The KVMOV class's in-place updates of a set, its new name, and the finishing steps of
// Close: final headers and include file of a created set, and the moves of a renamed one.

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "framework/frameio.h"
#include "tqa/filesystem.h"
#include "tqa/normfile.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

constexpr uint32_t kReadExisting = EOpenMode::OpenExisting | EOpenMode::Read;
constexpr uint32_t kSideFileMode = EOpenMode::CreateAlways | EOpenMode::Write;
constexpr wchar_t kPresetNamePattern[] = L"*-PS?.cal|*-SF?.cal";

std::string BareName(const std::wstring& path) { return toutf8(path::GetFilename(path)); }


// A set-wide side file named from a member's path: "-PS1" or "-SF1" before the extension
// dropped, so run-PS1.kvmov gives run.cal and run.inc.
std::wstring SetWideName(const std::wstring& path, const wchar_t* extension) {
  std::wstring name = path::ChangeExtension(path, L".cal");
  if (path::WildcardMatch(kPresetNamePattern, path::GetFilename(name))) name = name.substr(0, name.size() - 8) + L".cal";
  return path::ChangeExtension(name, extension);
}

void SetOrRemoveFOV(CSAFFile& header, const reduce::CFOVReduceObject& fov) {
  if (fov.valid) {
    header.SetTagValue("IHFOV", fmt::format("{:0.4f}", fov.iHFov));
    header.SetTagValue("IVFOV", fmt::format("{:0.4f}", fov.iVFov));
  } else {
    header.RemoveTag("IHFOV");
    header.RemoveTag("IVFOV");
  }
}

struct STable {
  uint8_t bit;
  const char* key;
  const wchar_t* extension;
};
constexpr STable kTables[] = {{reduce::CCorrectionReduceObject::kGains, "CGFile", L".kqg"},
                              {reduce::CCorrectionReduceObject::kOffsets, "COFile", L".kqo"},
                              {reduce::CCorrectionReduceObject::kBadPixels, "BPFile", L".kbp"}};

}  // namespace

std::wstring* CKVMOVImagerFile::TablePath(uint32_t p, uint8_t bit) {
  switch (bit) {
    case reduce::CCorrectionReduceObject::kGains: return &gainPaths_[p];
    case reduce::CCorrectionReduceObject::kOffsets: return &offsetPaths_[p];
    default: return &badPixelPaths_[p];
  }
}

bool CKVMOVImagerFile::InsideSet(const std::wstring& file) const {
  if (file.empty()) return false;
  std::vector<std::wstring> parts;
  path::SplitPath(parts, file);
  for (const std::wstring& part : parts)
    if (part == L"..") return false;
  const std::wstring folder = path::GetDirectory(path_);
  if (folder.empty()) return path::GetDirectory(file).empty();
  return path::InDirectory(folder, file) || path::IsChildOfDirectory(folder, file);
}

bool CKVMOVImagerFile::LoadHeader(uint32_t p, CSAFFile& header) {
  return p < kPresets && dataFiles_[p] != nullptr && header.Load(dataFileNames_[p]);
}

bool CKVMOVImagerFile::RewriteHeader(uint32_t p, CSAFFile& header) {
  // The data file is released while the header is saved over its start; the frames
  // behind it stay where the header's reserve allows, or move with it.
  dataFiles_[p]->Close();
  dataFiles_[p].reset();
  const bool saved = header.Save();
  dataFiles_[p] = fs_->OpenFile(dataFileNames_[p], kReadExisting);
  headerSizes_[p] = header.GetDataPosition();
  return saved && dataFiles_[p] != nullptr;
}

bool CKVMOVImagerFile::CanUpdateReduceObject(SGuid type) {
  return type == reduce::CCorrectionReduceObject::typeID || type == reduce::CFOVReduceObject::typeID ||
         type == reduce::CRCalReduceObject::typeID || type == reduce::CWorkspaceReduceObject::typeID;
}

bool CKVMOVImagerFile::UpdateCorrection(const reduce::CCorrectionReduceObject& record) {
  const uint32_t p = record.preset;
  const uint8_t kinds = record.tableFlags & 7;
  if (p >= kPresets || kinds == 0 || dataFiles_[p] == nullptr || fs_ == nullptr) return false;
  bool named = false;
  for (const STable& t : kTables)
    if ((kinds & t.bit) != 0 && TablePath(p, t.bit)->empty()) named = true;
  if (named) {
    CSAFFile header;
    // Saving a header that did not load would put an empty one over the frames.
    if (!LoadHeader(p, header)) return false;
    for (const STable& t : kTables) {
      std::wstring& path = *TablePath(p, t.bit);
      if ((kinds & t.bit) == 0 || !path.empty()) continue;
      path = path::ChangeExtension(dataFileNames_[p], t.extension);
      header.SetTagValue(t.key, BareName(path));
    }
    RewriteHeader(p, header);
  }
  if (record.width > 0xFFFF || record.height > 0xFFFF) return true;
  const auto w = static_cast<uint16_t>(record.width);
  const auto h = static_cast<uint16_t>(record.height);
  const auto subframe = static_cast<uint16_t>(p);
  for (const STable& t : kTables) {
    const std::wstring& path = *TablePath(p, t.bit);
    // Tables named by an opened set's header are written only inside the recording.
    if ((kinds & t.bit) == 0 || path.empty() || !InsideSet(path)) continue;
    if (t.bit == reduce::CCorrectionReduceObject::kGains && record.gains != nullptr)
      CNormFile::SaveGainTable(fs_, path, w, h, subframe, record.gains);
    if (t.bit == reduce::CCorrectionReduceObject::kOffsets && record.offsets != nullptr)
      CNormFile::SaveOffsetTable(fs_, path, w, h, subframe, record.offsets);
    if (t.bit == reduce::CCorrectionReduceObject::kBadPixels && record.badPixelFlags != nullptr &&
        record.badPixelMap != nullptr)
      CNormFile::SaveBadPixelTable(fs_, path, w, h, subframe, record.badPixelFlags, record.badPixelMap);
  }
  return true;
}

bool CKVMOVImagerFile::UpdateFOV(const reduce::CFOVReduceObject& fov) {
  if (fov.valid) {
    SetTagValue("IHFOV", fmt::format("{:0.4f}", fov.iHFov));
    SetTagValue("IVFOV", fmt::format("{:0.4f}", fov.iVFov));
  } else {
    keys_.RemoveTag("IHFOV");
    keys_.RemoveTag("IVFOV");
  }
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] == nullptr) continue;
    const std::wstring& include = IncludeOf(p);
    if (!include.empty() && fs_->IsFile(include)) {
      bool shared = false;
      for (uint32_t q = 0; q < p; ++q)
        if (dataFiles_[q] != nullptr && path::IsSamePath(IncludeOf(q), include)) shared = true;
      if (shared || !InsideSet(include)) continue;
      CSAFFile header;
      if (!header.Load(fs_, include)) continue;
      SetOrRemoveFOV(header, fov);
      header.Save(fs_, include, false);
    } else {
      CSAFFile header;
      if (!LoadHeader(p, header)) continue;
      SetOrRemoveFOV(header, fov);
      RewriteHeader(p, header);
    }
  }
  return true;
}

bool CKVMOVImagerFile::UpdateCalibration(const reduce::CRCalReduceObject& record) {
  if (fs_ == nullptr) return false;
  if (calFile_.empty() || !fs_->IsFile(calFile_)) calFile_ = SetWideName(path_, L".cal");
  if (!InsideSet(calFile_)) return false;
  calibration_ = record.calFile;
  calibration_.Save(fs_, calFile_, 0);
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] == nullptr) continue;
    std::wstring& include = writerState_ == kCreatedState ? includeFileName_ : includeFiles_[p];
    if (include.empty() || !fs_->IsFile(include)) {
      const std::wstring named = SetWideName(path_, L".inc");
      CSAFFile header;
      if (!LoadHeader(p, header)) continue;
      header.SetTagValue("Include", BareName(named));
      RewriteHeader(p, header);
      include = named;
    }
    bool shared = false;
    for (uint32_t q = 0; q < p; ++q)
      if (dataFiles_[q] != nullptr && path::IsSamePath(IncludeOf(q), include)) shared = true;
    if (shared || !InsideSet(include)) continue;
    calibration_.UpdateInclude(fs_, include, calFile_);
  }
  return true;
}

bool CKVMOVImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (record == nullptr) return false;
  const SGuid type = record->GetTypeID();
  if (type == reduce::CCorrectionReduceObject::typeID) {
    const auto correction = std::dynamic_pointer_cast<reduce::CCorrectionReduceObject>(record);
    return correction != nullptr && UpdateCorrection(*correction);
  }
  if (type == reduce::CFOVReduceObject::typeID) {
    const auto fov = std::dynamic_pointer_cast<reduce::CFOVReduceObject>(record);
    return fov != nullptr && fs_ != nullptr && UpdateFOV(*fov);
  }
  if (type == reduce::CRCalReduceObject::typeID) {
    const auto rcal = std::dynamic_pointer_cast<reduce::CRCalReduceObject>(record);
    return rcal != nullptr && UpdateCalibration(*rcal);
  }
  if (type == reduce::CWorkspaceReduceObject::typeID) {
    const auto workspace = std::dynamic_pointer_cast<reduce::CWorkspaceReduceObject>(record);
    if (workspace == nullptr || fs_ == nullptr) return false;
    std::unique_ptr<IFile> out = fs_->OpenFile(path::ChangeExtension(GetFilename(-1), L".skvset"), kSideFileMode);
    if (out == nullptr) return false;
    const bool written = detail::WriteFully(*out, workspace->workspaceText.data(), workspace->workspaceText.size());
    out->Close();
    return written;
  }
  return false;
}

bool CKVMOVImagerFile::RemoveReduceObject(uint16_t, SGuid type, int preset) {
  if (type == reduce::CCorrectionReduceObject::typeID) {
    if (static_cast<uint32_t>(preset) >= kPresets) return false;
    const auto p = static_cast<uint32_t>(preset);
    CSAFFile header;
    if (!LoadHeader(p, header)) return false;
    bool present = false;
    for (const STable& t : kTables) present = header.RemoveTag(t.key) || present;
    if (present) RewriteHeader(p, header);
    return true;
  }
  if (type == reduce::CRCalReduceObject::typeID) {
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (dataFiles_[p] == nullptr) continue;
      const std::wstring& include = IncludeOf(p);
      if (!include.empty() && fs_->IsFile(include)) {
        CSAFFile header;
        if (!header.Load(fs_, include)) return false;
        if (header.RemoveTag("CaFile") && InsideSet(include)) header.Save(fs_, include, false);
      }
      CSAFFile header;
      if (!LoadHeader(p, header)) return false;
      if (header.RemoveTag("CaFile")) RewriteHeader(p, header);
    }
    return true;
  }
  if (type == reduce::CWorkspaceReduceObject::typeID) {
    if (fs_ != nullptr) fs_->RemoveFile(path::ChangeExtension(GetFilename(-1), L".skvset"));
    return true;
  }
  return false;
}

bool CKVMOVImagerFile::ChangeName(const std::wstring& name, bool singleImage) {
  const std::wstring extension = singleImage ? L".kvimg" : L".kvmov";
  path_ = name + extension;
  for (uint32_t p = 0; p < kPresets; ++p) {
    writerNames_[p] = presetSequencing_ ? name + towide(fmt::format("-PS{}", p)) + extension : name + extension;
    renamePending_[p] = true;
  }
  return true;
}

const std::wstring& CKVMOVImagerFile::IncludeOf(uint32_t p) const {
  return writerState_ == kCreatedState ? includeFileName_ : includeFiles_[p];
}

void CKVMOVImagerFile::Finish() {
  CFileSystem& native = *fileSystem();
  const bool created = writerState_ == kCreatedState && fs_ != nullptr;
  bool anyData = false;
  std::array<std::wstring, kPresets> oldNames;
  std::array<bool, kPresets> retitle{};
  for (uint32_t p = 0; p < kPresets; ++p) {
    byteSwap_[p] = false;
    oldNames[p] = dataFileNames_[p];
    if (dataFiles_[p] == nullptr) {
      if (created) {
        for (const STable& t : kTables) {
          std::wstring& path = *TablePath(p, t.bit);
          if (!path.empty() && fs_->IsFile(path)) fs_->RemoveFile(path);
          path.clear();
        }
      }
    } else {
      anyData = true;
      if (renamePending_[p]) {
        dataFileNames_[p] = writerNames_[p];
        bool moved = false;
        for (const STable& t : kTables) {
          std::wstring& path = *TablePath(p, t.bit);
          if (path.empty() || !InsideSet(path)) continue;
          const std::wstring target = path::ChangeExtension(dataFileNames_[p], t.extension);
          if (native.Move(path, target)) moved = true;
          path = target;
        }
        // An opened set keeps its headers: they must name the tables where they now are.
        retitle[p] = moved && !created;
      }
    }
    if (podWriters_[p] != nullptr) {
      podWriters_[p]->Close();
      podWriters_[p].reset();
      if (renamePending_[p]) {
        const std::wstring target = path::ChangeExtension(dataFileNames_[p], L".pod");
        native.Move(podFileNames_[p], target);
        podFileNames_[p] = target;
      }
    }
  }

  if (created) {
    bool renamed = false;
    for (bool r : renamePending_) renamed = renamed || r;
    if (renamed) {
      native.Move(path::ChangeExtension(includeFileName_, L".skvset"), path::ChangeExtension(path_, L".skvset"));
      const std::wstring include = path::ChangeExtension(path_, L".inc");
      native.Move(includeFileName_, include);
      includeFileName_ = include;
      const std::wstring cal = path::ChangeExtension(path_, L".cal");
      if (!calFile_.empty()) native.Move(calFile_, cal);
      calFile_ = cal;
    }
    if (!calFile_.empty() && fs_->IsFile(calFile_)) SetTagValue("CAFile", BareName(calFile_));
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (dataFiles_[p] == nullptr) continue;
      CSAFFile header;
      header.New(true);
      CopyHeaderKeys(header);
      const std::pair<const char*, const std::wstring*> files[] = {{"CGFile", &gainPaths_[p]},
                                                                    {"COFile", &offsetPaths_[p]},
                                                                    {"BPFile", &badPixelPaths_[p]},
                                                                    {"REFile", &podFileNames_[p]}};
      for (const auto& [key, name] : files)
        if (!name->empty() && fs_->IsFile(*name)) header.SetTagValue(key, BareName(*name));
      header.SetTagValue("Include", BareName(includeFileName_));
      header["SUBFRAME"] = static_cast<int>(p);
      header.SetTagValue("NumDPs", CUInt32::ToString(frameCounts_[p]));
      header.SetTagValue("KeyWrd", "IMG");
      header.SetTagValue("BytOrd", "LH");
      header.SetTagValue("Multi", "NoHeaders");
      header.SortByGroups(true);
      unsigned int position = headerSizes_[p];
      if (header.Update(dataFiles_[p].get(), position, true)) headerSizes_[p] = position;
    }
    WriteIncludeFile();
    if (!anyData) {
      if (!calFile_.empty()) native.RemoveFile(calFile_);
      native.RemoveFile(includeFileName_);
    }
    if (maskData_ != nullptr) {
      maskHeader_.SetTagValue("NumDPs", CUInt32::ToString(maskPlanes_));
      maskHeader_.SortByGroups(true);
      unsigned int position = maskHeaderSize_;
      if (maskHeader_.Update(maskData_.get(), position, true)) maskHeaderSize_ = position;
    }
  }

  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] != nullptr) {
      dataFiles_[p]->Close();
      dataFiles_[p].reset();
      if (renamePending_[p]) native.Move(oldNames[p], dataFileNames_[p]);
      CSAFFile header;
      if (retitle[p] && header.Load(dataFileNames_[p])) {
        for (const STable& t : kTables) {
          if (header.GetTagValue(t.key)) header.SetTagValue(t.key, BareName(*TablePath(p, t.bit)));
        }
        header.Save();
      }
    }
    renamePending_[p] = false;
  }
}

}  // namespace tqa::file
