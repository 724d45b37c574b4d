// The KVMOV class: construction, registration, the probe and Open.

#include <algorithm>
#include <array>
#include <atomic>
#include <fmt/format.h>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/presetmerge.h"
#include "framework/recordingjournal.h"
#include "framework/replacefile.h"
#include "tqa/ascii.h"
#include "tqa/decodelimits.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/normfile.h"
#include "tqa/fileupdate.h"
#include "tqa/inplaceupdate.h"
#include "tqa/path.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "formats/kvmov/kvmovplatformkeys.h"
#include "tqafile/kvmovfile.h"

namespace tqa::file {

namespace {

std::atomic<bool> kvmovEnabled{true};
std::atomic<bool> nonTarviskSupport{true};

constexpr uint32_t kReadShared = EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::ShareRead;

std::optional<std::string> HeaderValue(CSAFFile& header, const std::string& name) {
  std::optional<std::string> value = header.GetTagValue(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// A side file named inside a header: joined to the folder only when it stays inside it.
std::wstring SideFile(const std::wstring& folder, const std::optional<std::string>& name) {
  if (!name) return {};
  return path::ResolveSideFile(folder, towide(*name), '/').value_or(std::wstring());
}

std::optional<uint32_t> Dimension(CSAFFile& header, const std::string& name) {
  const std::optional<std::string> text = HeaderValue(header, name);
  if (!text) return uint32_t{0};
  const std::optional<int64_t> value = kvmov::ReadInteger(*text);
  if (!value || *value < 0 || *value > 0xFFFFFFFF) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// The data files an open reads as the set's presets, found the one way the probe and the
// open both take: the set's members beside a member opened whole, else the file alone as
// the preset its header names. fault says why there is none.
struct SSetMembers {
  std::array<std::wstring, kvmov::kPresets> names;
  int32_t initial = -1;
  bool sequencing = false;
  std::string fault;
};

SSetMembers SetMembers(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  SSetMembers set;
  set.names.fill(towide(kvmov::kNoFile));
  if ((flags & kFlagWholeFileSet) != 0 && kvmov::IsSetMember(path)) {
    bool any = false;
    for (uint32_t p = 0; p < kvmov::kPresets; ++p) {
      const std::wstring member = kvmov::SetMemberName(path, p);
      if (fs->FileExists(member)) {
        set.names[p] = member;
        any = true;
      }
      if (member == path) set.initial = static_cast<int32_t>(p);
    }
    if (any && set.initial >= 0 && set.names[set.initial] == path) {
      set.sequencing = true;
      return set;
    }
    set.names.fill(towide(kvmov::kNoFile));
    set.initial = -1;
  }
  CSAFFile header;
  if (!header.Load(fs, path)) {
    set.fault = "Can't load header.";
    return set;
  }
  int32_t preset = 0;
  if (const std::optional<std::string> subframe = HeaderValue(header, "SUBFRAME")) {
    const std::optional<int64_t> value = kvmov::ReadInteger(*subframe);
    if (!value || *value < 0 || *value >= static_cast<int64_t>(kvmov::kPresets)) {
      set.fault = "Subframe tag out of range.";
      return set;
    }
    preset = static_cast<int32_t>(*value);
  }
  set.names[preset] = path;
  set.initial = preset;
  return set;
}

// Whether the open reads the member of preset p. Another preset's data file that holds no
// byte was made by a writer stopped before its header: it holds no frame, and the presets
// that have frames still read.
bool MemberRead(IFileSystem* fs, const SSetMembers& set, uint32_t p, uint32_t flags) {
  if ((flags & kFlagWholeFileSet) == 0 && static_cast<int32_t>(p) != set.initial) return false;
  if (set.names[p] == towide(kvmov::kNoFile)) return false;
  if (static_cast<int32_t>(p) == set.initial) return true;
  const IFileSystem::CDirectoryEntry entry = fs->GetInfo(set.names[p]);
  return (entry.attributes & IFileSystem::kNothing) != 0 || entry.size != 0;
}

// The frames' size and pixel type, as the first preset read gives them.
struct SGeometry {
  uint32_t width = 0, height = 0;
  EDataType type = EDataType::None;
};

// Why a member's header gives no frames of the set's geometry; empty when it does (the
// first member read sets the geometry the others must match).
std::string GeometryFault(CSAFFile& header, SGeometry& geometry) {
  const std::optional<uint32_t> w = Dimension(header, "xPixls");
  const std::optional<uint32_t> h = Dimension(header, "yPixls");
  const EDataType type = kvmov::DataTypeFromName(header.GetTagValue("DaType").value_or(""));
  if (!w || !h) return "Failed to read image size or data type.";
  if (geometry.width == 0) geometry = {*w, *h, type};
  if (*w != geometry.width || *h != geometry.height || type != geometry.type) {
    return "Image size and data type don't match first preset.";
  }
  if (geometry.width == 0 || geometry.height == 0 || geometry.type == EDataType::None) {
    return "Failed to read image size or data type.";
  }
  return {};
}

}  // namespace

CKVMOVImagerFile::CKVMOVImagerFile() {
  keyColumns_.fill(-1);
  dataFileNames_.fill(towide(kvmov::kNoFile));
}

CKVMOVImagerFile::~CKVMOVImagerFile() { Close(); }

bool CKVMOVImagerFile::Register() {
  return imagerFileFactory()->Register("KVMOV", &CImagerFileFactory::CreateInstance<CKVMOVImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CKVMOVImagerFile>, &CanOpen, nullptr,
                                       &CanCreate, &GetDefaultExtension, &GetFileSet);
}

bool CKVMOVImagerFile::enabled() { return kvmovEnabled.load(std::memory_order_relaxed); }
void CKVMOVImagerFile::setEnabled(bool enabled) { kvmovEnabled.store(enabled, std::memory_order_relaxed); }
bool CKVMOVImagerFile::nonTarviskFileSupport() { return nonTarviskSupport.load(std::memory_order_relaxed); }
void CKVMOVImagerFile::setNonTarviskFileSupport(bool enabled) {
  nonTarviskSupport.store(enabled, std::memory_order_relaxed);
}

std::wstring CKVMOVImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t flags) {
  return kvmov::DefaultExtension(flags);
}

bool CKVMOVImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (!enabled() || fs == nullptr) return false;
  CSAFFile header;
  // Whether the file is a header at all is asked quietly: the loader's complaint is for
  // callers that load a header they expect.
  if (!CSAFFile::IsSAFFile(fs, path) || !header.Load(fs, path)) return false;
  const std::optional<std::string> keyword = header.GetTagValue("KeyWrd");
  if (!keyword || !ascii_case_equals(*keyword, "IMG")) return false;
  if (!header.GetTagValue("xPixls") || !header.GetTagValue("yPixls") || !header.GetTagValue("DaType")) return false;
  if (!nonTarviskFileSupport() && !header.GetTagValue("qdzCameraName")) {
    const std::wstring include = SideFile(path::SideFileFolder(path), HeaderValue(header, "Include"));
    CSAFFile inc;
    if (include.empty() || !inc.Load(fs, include) || !inc.GetTagValue("qdzCameraName")) return false;
  }
  // The set is read as the open reads it (only read: the open's putting right of a cut
  // change is its own), and a set of headers alone holds nothing to offer. Quietly, as the
  // header above: a member that does not load is the open's to say.
  CLogCapture quiet;
  const std::wstring real = detail::RealDataPath(fs, path);
  const SSetMembers set = SetMembers(fs, real, flags);
  if (!set.fault.empty()) return false;
  SGeometry geometry;
  bool data = false;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (!MemberRead(fs, set, p, flags)) continue;
    CSAFFile member;
    if (!member.Load(fs, set.names[p]) || !GeometryFault(member, geometry).empty()) return false;
    data = data || fs->GetInfo(set.names[p]).size != static_cast<int64_t>(member.GetDataPosition());
  }
  return data;
}

uint32_t CKVMOVImagerFile::numFrames() {
  uint64_t total = 0;
  for (const uint32_t count : frameCounts_) total += count;
  return total > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(total);
}

bool CKVMOVImagerFile::Fail(const std::string& text) {
  logger()->WriteLine(fmt::format("CKVMOVImagerFile::Open({}): {}", toutf8(path_), text));
  return false;
}

std::optional<std::string> CKVMOVImagerFile::Key(const std::string& key, int preset) const {
  return kvmov::LookupKey(keys_, key, preset);
}

void CKVMOVImagerFile::Close() { Finish(); }

bool CKVMOVImagerFile::Finish() {
  // A set made without a frame keeps no file (there is nothing a reader could open): the
  // finish says so rather than report a recording that is not there.
  const bool empty = writerState_ == kCreatedState && fs_ != nullptr && numFrames() == 0;
  const std::wstring name = path_;
  bool finished = FinishFiles();
  if (empty) finished = WriteError("Finish", "a recording without frames is not kept", name);
  for (auto& file : dataFiles_) {
    if (file != nullptr) file->Close();
    file.reset();
  }
  for (auto& file : podWriters_) {
    if (file != nullptr) file->Close();
    file.reset();
  }
  if (maskData_ != nullptr) maskData_->Close();
  maskData_.reset();
  // A table that holds nothing is left as it is: emptying one costs its windows anew.
  for (CPODFile& table : pointTables_)
    if (table.IsOpen()) table.Destroy();
  calibration_.Destroy();
  keys_.Empty();
  fs_ = nullptr;
  columns_.clear();
  podHeaderText_.clear();
  transmission_.reset();
  for (uint32_t p = 0; p < kPresets; ++p) {
    badPixelPaths_[p].clear();
    offsetPaths_[p].clear();
    gainPaths_[p].clear();
    dataFileNames_[p].clear();
    podFileNames_[p].clear();
    includeFiles_[p].clear();
    writerNames_[p].clear();
  }
  path_.clear();
  calFile_.clear();
  includeFileName_.clear();
  maskFile_.clear();
  byteSwap_.fill(false);
  // A map of the set just closed must not serve the next one this object opens or
  // makes, nor the key columns it was merged by: a set being written is mapped in turns.
  ClearMap();
  keyColumns_.fill(-1);
  timeKeyed_ = false;
  backgrounds_.clear();
  maskVersion_ = 0;
  maskPlanes_ = 0;
  abated_ = false;
  presetAbated_.fill(false);
  calibrationLost_ = documentLost_ = false;
  correctionLost_.fill(false);
  sideFilesLost_.clear();
  subframesUsed_.fill(false);
  writerState_ = 0;
  return finished;
}

bool CKVMOVImagerFile::Open(IFileSystem* fs, const std::wstring& opened, uint32_t flags) {
  Close();
  if (!enabled() || fs == nullptr) return false;
  frameCounts_.fill(0);
  dataFileNames_.fill(towide(kvmov::kNoFile));
  presetAbated_.fill(false);
  initialPreset_ = -1;
  calibrationLost_ = documentLost_ = false;
  correctionLost_.fill(false);
  sideFilesLost_.clear();
  // The set is the files beside the data file itself: reached through a link (to the
  // file, or to its folder), its other members, side files, lock and journal are those
  // beside the file the link leads to, never new ones beside the link.
  const std::wstring path = detail::RealDataPath(fs, opened);
  path_ = path;
  // A change of the side files that was cut short is put back before any is read.
  detail::CRecordingJournal(fs, JournalFile(fs, path)).Recover();

  const SSetMembers set = SetMembers(fs, path, flags);
  if (!set.fault.empty()) {
    Fail(set.fault);
    path_.clear();
    return false;
  }
  dataFileNames_ = set.names;
  initialPreset_ = set.initial;
  presetSequencing_ = set.sequencing;

  fs_ = fs;
  const std::wstring folder = path::SideFileFolder(path);
  width_ = 0;
  height_ = 0;
  dataType_ = EDataType::None;
  for (uint32_t p = 0; p < kPresets; ++p) {
    badPixelPaths_[p].clear();
    offsetPaths_[p].clear();
    gainPaths_[p].clear();
    includeFiles_[p].clear();
    frameCounts_[p] = 0;
    if (!MemberRead(fs, set, p, flags)) {
      if (static_cast<int32_t>(p) != initialPreset_) dataFileNames_[p] = towide(kvmov::kNoFile);
      continue;
    }
    if (!LoadPreset(static_cast<int>(p), flags, folder)) {
      Close();
      return false;
    }
  }

  if (!nonTarviskFileSupport() && !Key("qdzCameraName", initialPreset_)) {
    Fail("Non Ombrisk file found, but support not enabled.");
    Close();
    return false;
  }

  ReadMask();
  for (uint32_t p = 0; p < kPresets; ++p) ReadCalibrationKeys(static_cast<int>(p), folder);
  if (abated_ && maskVersion_ == 0) {
    for (uint32_t p = 0; p < kPresets; ++p) {
      presetAbated_[p] = polyOrder_[p] != 0 || tempPolyOrder_[p] != 0 || tolvaneCal_[p].valid ||
                         fennikCal_[p].valid || osprenCal_[p].valid;
    }
  }
  BuildColumnList();
  ChooseBaseUnit();
  // A change of one of its files made in place (by a member of the group, who cannot give
  // a working copy their owner) and cut short is put right: those loaded whole above
  // (headers, include files, the calibration) were put right at their load, the rest
  // (tables, workspaces) now; and what a killed save of any left under a hidden name goes.
  // A file put right after it was read is read again, once.
  bool putRight = false;
  if (!RecoverInPlaceUpdates(fs, SavedFiles(), "CKVMOVImagerFile::Open", &putRight)) {
    Close();
    return false;
  }
  static thread_local bool reading = false;
  if (putRight && !reading) {
    reading = true;
    const bool ok = Open(fs, opened, flags);
    reading = false;
    return ok;
  }
  return true;
}

namespace {

// What a side file's loader said, kept from the log: the set's one line about the file
// gives it as the reason.
std::string Reasons(CLogCapture& capture) {
  std::string text;
  for (std::string& line : capture.Take()) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    text += text.empty() ? ": " : "; ";
    text += line;
  }
  return text;
}

}  // namespace

void CKVMOVImagerFile::SideFileLost(const std::wstring& file, const std::string& why, const char* lost) {
  const std::wstring said = file + towide(" " + why);
  if (std::find(sideFilesLost_.begin(), sideFilesLost_.end(), said) != sideFilesLost_.end()) return;
  sideFilesLost_.push_back(said);
  Fail(fmt::format("Warning: {} {}; {}.", toutf8(file), why, lost));
}

bool CKVMOVImagerFile::LoadPreset(int p, uint32_t, const std::wstring& folder) {
  CSAFFile header;
  if (!header.Load(fs_, dataFileNames_[p])) return Fail(fmt::format("Preset {}: Can't load header.", p));
  dataFiles_[p] = fs_->OpenFile(dataFileNames_[p], kReadShared);
  if (dataFiles_[p] == nullptr) return Fail(fmt::format("Preset {}: Can't open file.", p));
  for (unsigned i = 0; i < header.nTags(); ++i) kvmov::MergeKey(keys_, header[i].name, header[i].value, p);
  byteSwap_[p] = header.GetTagValue("BytOrd").value_or("") == "HL";

  // Why a side file the header names cannot be used: a name that leaves the folder, a file
  // that is not there, a load that fails (with what its loader said), or one that is no
  // whole file of its kind (the check given); empty when it reads whole. The load comes
  // first: it puts right a change of the file that was cut short.
  const auto unusable = [&](const std::optional<std::string>& name, const std::wstring& path, auto load) {
    if (!name) return std::string();
    if (path.empty()) return fmt::format("(\"{}\") lies outside the recording's folder", *name);
    CLogCapture quiet;
    std::string why = load();
    if (why.empty()) return why;
    if (!fs_->FileExists(path)) return std::string("is missing");
    return why + Reasons(quiet);
  };

  CSAFFile include;
  bool hasInclude = false;
  const std::optional<std::string> includeName = HeaderValue(header, "Include");
  const std::wstring includePath = SideFile(folder, includeName);
  const std::string includeLost = unusable(includeName, includePath, [&] {
    // A header cut before its DATA line is refused by its load, which says so.
    return std::string(include.Load(fs_, includePath) ? "" : "cannot be read");
  });
  if (!includeLost.empty()) {
    // Its keys hold the calibration and what the conversions take: none of them is read.
    calibrationLost_ = true;
    SideFileLost(includePath.empty() ? towide(*includeName) : includePath, "(the include file) " + includeLost,
                 "the set is read in counts only, without its calibration and keys");
  } else if (includeName) {
    hasInclude = true;
    includeFiles_[p] = includePath;
    for (unsigned i = 0; i < include.nTags(); ++i) kvmov::MergeKey(keys_, include[i].name, include[i].value, p);
  }
  SGeometry geometry{width_, height_, dataType_};
  const std::string geometryFault = GeometryFault(header, geometry);
  width_ = geometry.width;
  height_ = geometry.height;
  dataType_ = geometry.type;
  if (!geometryFault.empty()) return Fail(fmt::format("Preset {}: {}", p, geometryFault));

  headerSizes_[p] = header.GetDataPosition();
  const int64_t length = dataFiles_[p]->GetSize();
  const uint64_t frameSize = uint64_t{kvmov::BytesPerPixel(dataType_)} * width_ * height_;
  const int64_t data = length - static_cast<int64_t>(headerSizes_[p]);
  if (frameSize != 0 && frameSize <= DecodedSizeLimit(length) && data > 0) {
    const uint64_t count = static_cast<uint64_t>(data) / frameSize;
    frameCounts_[p] = count > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(count);
  }

  const auto sideName = [&](const std::string& name) {
    std::optional<std::string> value = hasInclude ? HeaderValue(include, name) : std::nullopt;
    if (!value) value = HeaderValue(header, name);
    return value;
  };
  const auto sideKey = [&](const std::string& name) { return SideFile(folder, sideName(name)); };
  badPixelPaths_[p] = sideKey("BPFile");
  gainPaths_[p] = sideKey("CGFile");
  offsetPaths_[p] = sideKey("COFile");
  // The correction is its tables together: one that is not read whole (or not there)
  // leaves the frames of the preset uncorrected, never corrected by the others alone.
  correctionLost_[p] = false;
  const uint64_t pixels = uint64_t{width_} * height_;
  if (width_ <= 0xFFFF && height_ <= 0xFFFF && pixels <= DecodedSizeLimit(dataFiles_[p]->GetSize())) {
    const auto w = static_cast<uint16_t>(width_), h = static_cast<uint16_t>(height_);
    const std::pair<const char*, std::wstring*> tables[] = {
        {"CGFile", &gainPaths_[p]}, {"COFile", &offsetPaths_[p]}, {"BPFile", &badPixelPaths_[p]}};
    for (const auto& [key, path] : tables) {
      const std::string lost = unusable(sideName(key), *path, [&, key = key, path = path]() -> std::string {
        bool ok = false;
        if (std::string_view(key) == "CGFile") {
          std::vector<float> gains(pixels);
          ok = CNormFile::LoadGainTable(fs_, *path, w, h, gains.data());
        } else if (std::string_view(key) == "COFile") {
          std::vector<short> offsets(pixels);
          ok = CNormFile::LoadOffsetTable(fs_, *path, w, h, offsets.data());
        } else {
          std::vector<uint8_t> flags(pixels);
          std::vector<uint32_t> substitutions(pixels);
          ok = CNormFile::LoadBadPixelTable(fs_, *path, w, h, flags.data(), substitutions.data());
        }
        return ok ? "" : "cannot be read whole (cut short or damaged)";
      });
      if (lost.empty()) continue;
      // A table that is not there is none (the others correct the frames, as a change of
      // the correction killed before its table was made leaves them); one that is there
      // and not whole takes the whole correction with it. The names stay: a correction the
      // host gives later is written to them.
      const bool missing = !path->empty() && !fs_->FileExists(*path);
      SideFileLost(path->empty() ? towide(*sideName(key)) : *path, "(a correction table) " + lost,
                   missing ? "the frames are corrected without it" : "the frames are read without their correction");
      if (missing) continue;
      correctionLost_[p] = true;
      break;
    }
  }

  // The point table holds a row for each frame (its time and the values its conversion
  // takes): one cut short, or shorter than the finished data file's count, is not used.
  // The frames are then the data file's whole ones: their pixels do not depend on their
  // rows, but what a row gives them does, so they are read in counts only.
  const std::optional<std::string> podName = sideName("REFile");
  const std::wstring pod = SideFile(folder, podName);
  const std::optional<int64_t> declared = kvmov::ReadInteger(HeaderValue(header, "NumDPs").value_or(""));
  CPODFile& table = pointTables_[p];
  const std::string podLost = unusable(podName, pod, [&]() -> std::string {
    if (!table.Load(fs_, pod, true)) return "cannot be read";
    if (!table.cutShort().empty()) return table.cutShort();
    const std::optional<int64_t> rows = kvmov::ReadInteger(table.GetHeader().GetTagValue("NumDPs").value_or(""));
    for (const std::optional<int64_t>& count : {declared, rows}) {
      if (count && *count > static_cast<int64_t>(table.nRows())) {
        return fmt::format("holds {} of the {} rows its header counts", table.nRows(), *count);
      }
    }
    return "";
  });
  if (!podLost.empty()) {
    calibrationLost_ = true;
    SideFileLost(pod.empty() ? towide(*podName) : pod, "(the point table) " + podLost,
                 "its frames are read in counts only, without their times and per-frame values");
  }
  if (!podLost.empty() || !podName || !table.IsOpen()) table.New();

  const std::optional<std::string> calName = sideName("CAFile");
  const std::wstring cal = SideFile(folder, calName);
  // A document that ends between its sections reads as one of an older revision: the
  // writer of a set writes every section, so such a document is one cut short.
  const std::string calLost = unusable(calName, cal, [&]() -> std::string {
    if (!calibration_.Load(fs_, cal, 0)) return "cannot be read whole (cut short or damaged)";
    if (calibration_.revision < CRCalFile::kWrittenRevision) {
      return fmt::format("ends after its section {} of {} (cut short)", calibration_.revision,
                         CRCalFile::kWrittenRevision);
    }
    return "";
  });
  if (calName && calLost.empty()) {
    calFile_ = cal;
  } else {
    // A document that is not read whole is no calibration: neither a default one nor the
    // include file's polynomials, which override the document's, stand in for it.
    calibration_.DefaultCal();
    calFile_.clear();
    if (!calLost.empty()) {
      documentLost_ = true;
      SideFileLost(cal.empty() ? towide(*calName) : cal, "(the calibration document) " + calLost,
                   "\"Radiance (User)\" and \"Temperature (User)\" are not offered");
    }
  }
  // The mask is judged as it is read (ReadMask); one named and not there is said here.
  const std::optional<std::string> maskName = sideName("MSKFile");
  const std::wstring mask = SideFile(folder, maskName);
  if (maskFile_.empty() && maskName) {
    const std::string lost = mask.empty() ? fmt::format("(\"{}\") lies outside the recording's folder", *maskName)
                             : !fs_->FileExists(mask) ? std::string("is missing")
                                                      : std::string();
    if (lost.empty()) {
      maskFile_ = mask;
    } else {
      SideFileLost(mask.empty() ? towide(*maskName) : mask, "(the subframe mask) " + lost,
                   "the set is read without its subframe mask");
    }
  }
  return true;
}

void CKVMOVImagerFile::ReadMask() {
  abated_ = false;
  if (maskFile_.empty()) return;
  // A mask that is not used says why, once: the set is then read without it.
  const auto unused = [&](const std::string& why) {
    SideFileLost(maskFile_, "(the subframe mask) " + why, "the set is read without its subframe mask");
  };
  CSAFFile mask;
  std::string reasons;
  bool loaded = false;
  {
    CLogCapture quiet;
    loaded = mask.Load(fs_, maskFile_);
    reasons = Reasons(quiet);
  }
  if (!loaded) return unused("cannot be read" + reasons);
  if (!ascii_case_equals(mask.GetTagValue("KeyWrd").value_or(""), "IMG")) return unused("is no image (KeyWrd)");
  const std::optional<uint32_t> w = Dimension(mask, "xPixls");
  const std::optional<uint32_t> h = Dimension(mask, "yPixls");
  if (!w || !h || *w != width_ || *h != height_) return unused("is not of the frames' size");
  if (kvmov::DataTypeFromName(mask.GetTagValue("DaType").value_or("")) != EDataType::UInt8) {
    return unused("is not of bytes (DaType)");
  }
  // The mask's numbers must read whole; a mask that holds other text is not used.
  const auto number = [&](const std::string& name, int64_t fallback, int64_t& out) {
    const std::optional<std::string> text = HeaderValue(mask, name);
    if (!text) {
      out = fallback;
      return true;
    }
    const std::optional<int64_t> value = kvmov::ReadInteger(*text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return false;
    out = *value;
    return true;
  };
  int64_t version = 0, first = 0, last = 3, count = 4;
  if (!number("MSKFileVersion", 0, version) || !number("FirstSubframe", 0, first) ||
      !number("LastSubframe", 3, last) || !number("SubframeCount", 4, count)) {
    return unused("holds a number that does not read whole");
  }
  maskVersion_ = static_cast<int32_t>(version);
  firstSubframe_ = static_cast<int32_t>(first);
  lastSubframe_ = static_cast<int32_t>(last);
  maskBase_ = static_cast<int32_t>(count - 1 < INT32_MIN ? INT32_MIN : count - 1);
  const std::optional<std::string> used = HeaderValue(mask, "SubframesUsed");
  if (!used) {
    maskVersion_ = 0;
  } else {
    presetAbated_.fill(false);
    int32_t largest = -1;
    std::string_view rest = *used;
    while (true) {
      const size_t comma = rest.find(',');
      const std::optional<int64_t> n = kvmov::ReadInteger(rest.substr(0, comma));
      if (n && *n >= 0 && *n < static_cast<int64_t>(kPresets)) {
        presetAbated_[static_cast<size_t>(*n)] = true;
        if (*n > largest) largest = static_cast<int32_t>(*n);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    maskBase_ = kvmov::WidenMaskBase(maskBase_, largest);
  }
  maskHeaderSize_ = mask.GetDataPosition();
  maskData_ = fs_->OpenFile(maskFile_, kReadShared);
  if (maskData_ == nullptr) {
    Fail("Failed to open qvmsk file.");
    return;
  }
  // A finished mask counts its planes, one a frame: one that holds fewer is cut short.
  const std::optional<int64_t> planes = kvmov::ReadInteger(HeaderValue(mask, "NumDPs").value_or(""));
  const int64_t size = maskData_->GetSize();
  const uint64_t plane = uint64_t{width_} * height_;
  if (planes && *planes > 0 && plane > 0 &&
      (size < static_cast<int64_t>(maskHeaderSize_) ||
       static_cast<uint64_t>(size - maskHeaderSize_) / plane < static_cast<uint64_t>(*planes))) {
    maskData_->Close();
    maskData_.reset();
    return unused(fmt::format("holds fewer than the {} planes its header counts (cut short)", *planes));
  }
  abated_ = true;
}

void CKVMOVImagerFile::ReadCalibrationKeys(int p, const std::wstring& folder) {
  if (calibrationLost_) {
    // Said at the load: no calibration of the set is read from keys that are not whole.
    polyOrder_[p] = tempPolyOrder_[p] = 0;
    coeffs_[p].fill(0.0);
    tempCoeffs_[p].fill(0.0);
    calibration_.DefaultCal();
    calFile_.clear();
    tolvaneCal_[p].Default();
    fennikCal_[p].Default();
    osprenCal_[p].Default();
    tolvaneCal_[p].valid = fennikCal_[p].valid = osprenCal_[p].valid = false;
    return;
  }
  // The file a preset's keys come from, for the line about a key that does not read.
  const std::wstring& keyFile = includeFiles_[p].empty() ? dataFileNames_[p] : includeFiles_[p];
  const auto unreadable = [&](const std::string& key, const std::optional<std::string>& text, const char* lost) {
    const std::string why = text ? fmt::format("holds \"{}\" \"{}\", which is no number of its kind", key, *text)
                                 : fmt::format("lacks \"{}\"", key);
    SideFileLost(keyFile, why, lost);
  };
  // The key whose text does not read where the order names a polynomial; none when the
  // keys give it whole or give none.
  const auto readPolynomial = [&](const char* orderKey, const char* coeffKey, int32_t& order,
                                  std::array<double, kvmov::kMaxCoefficients>& values) -> std::optional<std::string> {
    values.fill(0.0);
    order = 0;
    const std::optional<std::string> text = Key(orderKey, p);
    if (!text) return std::nullopt;
    const std::optional<int64_t> k = kvmov::ReadInteger(*text);
    if (!k) return fmt::format("{}_{}", orderKey, p);
    const uint32_t count = kvmov::CoefficientCount(*k);
    if (count == 0) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
      const std::string name = fmt::format("{}{}", coeffKey, i);
      const std::optional<std::string> c = Key(name, p);
      const std::optional<double> value = c ? kvmov::ReadDecimal(*c) : std::nullopt;
      if (!value) {
        values.fill(0.0);
        return fmt::format("{}_{}", name, p);
      }
      values[i] = *value;
    }
    order = static_cast<int32_t>(*k);
    return std::nullopt;
  };
  for (const auto& [orderKey, coeffKey, order, values] :
       {std::tuple{"PolyOrder", "Coeff", &polyOrder_[p], &coeffs_[p]},
        std::tuple{"TempPolyOrder", "TempCoeff", &tempPolyOrder_[p], &tempCoeffs_[p]}}) {
    const std::optional<std::string> bad = readPolynomial(orderKey, coeffKey, *order, *values);
    if (!bad || documentLost_ || dataFiles_[p] == nullptr) continue;
    // A polynomial of the keys overrides the document's: one that does not read is no
    // calibration, and the document's own does not stand in for it.
    std::optional<std::string> text = Key(bad->substr(0, bad->rfind('_')), p);
    unreadable(*bad, text, "\"Radiance (User)\" and \"Temperature (User)\" are not offered");
    documentLost_ = true;
    calibration_.DefaultCal();
    calFile_.clear();
  }

  // Order 0 is no override: a polynomial the keys do not give (a document of coefficients
  // without points names none in the include file) keeps the document's own, rather than
  // being overridden by nothing.
  // A document named but not read whole gives none: its overrides have nothing to override.
  const bool radiance = !documentLost_ && polyOrder_[p] != 0 &&
                        !calibration_.EqualCoefficients(p, polyOrder_[p], coeffs_[p]);
  const bool temperature = !documentLost_ && tempPolyOrder_[p] != 0 &&
                           !calibration_.EqualTempCoefficients(p, tempPolyOrder_[p], tempCoeffs_[p]);
  if (radiance || temperature) {
    while (calibration_.pageCount() <= static_cast<size_t>(p)) calibration_.AddPage();
    if (radiance) calibration_.SetOverrideCoefficients(p, polyOrder_[p], coeffs_[p].data(), true);
    if (temperature) calibration_.SetOverrideTempCoefficients(p, tempPolyOrder_[p], tempCoeffs_[p].data(), true);
  }

  if (calibration_.pageCount() > static_cast<size_t>(p)) {
    calibration_.SetBackgroundType(p, CRCalFile::EBackgroundType::notSet);
    switch (kvmov::BackgroundFromName(Key("BGType", p).value_or(""))) {
      case kvmov::EBackground::file: {
        const std::wstring file = SideFile(folder, Key("BGFile", p));
        if (!file.empty() && calibration_.ImportBackgroundFile(p, fs_, file)) {
          calibration_.SetBackgroundType(p, CRCalFile::EBackgroundType::file);
        }
        break;
      }
      case kvmov::EBackground::value: {
        const std::optional<std::string> text = Key("BGValu", p);
        const std::optional<double> value = text ? kvmov::ReadDecimal(*text) : std::nullopt;
        if (value) {
          calibration_.SetBackgroundValue(p, *value);
          calibration_.SetBackgroundType(p, CRCalFile::EBackgroundType::value);
        }
        break;
      }
      case kvmov::EBackground::none:
        calibration_.SetBackgroundType(p, CRCalFile::EBackgroundType::none);
        break;
      case kvmov::EBackground::notSet:
        break;
    }
  }

  // A platform block is valid only with every key its record needs; a value that is no
  // number of the field's type counts as missing.
  // A block of which some keys are given and one is not, or does not read, is named in a
  // line: its factory calibration is not offered.
  const auto readBlock = [&](auto keys, auto& record) {
    bool valid = true, given = false;
    std::optional<std::pair<std::string, std::optional<std::string>>> bad;
    for (const auto& key : keys) {
      const std::optional<std::string> text = Key(key.name, p);
      given = given || (text && !key.optional);
      if ((text && kvmov::ReadPlatformKey(key, *text, record)) || key.optional) continue;
      valid = false;
      if (!bad) bad.emplace(fmt::format("{}_{}", key.name, p), text);
    }
    if (given && bad && dataFiles_[p] != nullptr) unreadable(bad->first, bad->second, "its factory calibration is not offered");
    return valid;
  };
  tolvaneCal_[p].Default();
  tolvaneCal_[p].valid = readBlock(kvmov::TolvaneKeys(), tolvaneCal_[p]);
  fennikCal_[p].Default();
  fennikCal_[p].valid = readBlock(kvmov::FennikKeys(), static_cast<reduce::SFennikFactoryCal&>(fennikCal_[p]));
  osprenCal_[p].Default();
  osprenCal_[p].valid = readBlock(kvmov::OsprenKeys(), static_cast<reduce::SOsprenFactoryCal&>(osprenCal_[p]));
}

void CKVMOVImagerFile::BuildColumnList() {
  columns_.clear();
  mapPosition_ = 0;
  timeKeyed_ = false;
  const auto findKeys = [&](const char* name) {
    bool missing = false;
    for (uint32_t p = 0; p < kPresets; ++p) {
      unsigned column = 0;
      keyColumns_[p] = -1;
      if (pointTables_[p].IsOpen() && pointTables_[p].FindColumn(name, column)) {
        keyColumns_[p] = static_cast<int32_t>(column);
      }
      if (frameCounts_[p] > 0 && keyColumns_[p] < 0) missing = true;
    }
    return missing;
  };
  mapCounters_.fill(0);
  for (uint32_t p = 0; p < kPresets; ++p) {
    CPODFile& table = pointTables_[p];
    if (!table.IsOpen()) continue;
    for (unsigned c = 0; c < table.nCols(); ++c) {
      char* name = nullptr;
      char *classification = nullptr, *unit = nullptr, *type = nullptr;
      if (!table.GetColumnInfo(c, &name, &classification, &unit, &type) || name == nullptr) continue;
      if (GetPODColumn(name, -1) != kNoColumn) continue;
      SPODColumn entry;
      std::snprintf(entry.name, sizeof entry.name, "%s", name);
      columns_.push_back(entry);
    }
  }
  if (findKeys("DptNum")) {
    timeKeyed_ = true;
    findKeys("Time");
  }
  // A keyed preset holds the frames its point table has rows for: pixels behind the last
  // row (a writer stopped between a frame's pixels and its row) are no frame of the set.
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (keyColumns_[p] >= 0 && pointTables_[p].nRows() < frameCounts_[p]) frameCounts_[p] = pointTables_[p].nRows();
  }
  for (uint32_t p = 0; p < kPresets; ++p) {
    CPODFile& table = pointTables_[p];
    if (!table.IsOpen()) continue;
    for (SPODColumn& entry : columns_) {
      unsigned column = 0;
      entry.index[p] = table.FindColumn(entry.name, column) ? column
                                                            : table.AddColumn(entry.name, "Unclassified", "None", "");
    }
  }
}

void CKVMOVImagerFile::ChooseBaseUnit() {
  writerState_ = 0;
  baseTempType_ = ETempType::Celsius;
  baseUnit_ = EUnit::Counts;
  if (dataType_ == EDataType::RGB24) {
    baseUnit_ = EUnit::RGB24;
  } else if (dataType_ == EDataType::RGB48) {
    baseUnit_ = EUnit::RGB48;
  } else if (ascii_case_equals(Key("EuRaw", initialPreset_).value_or(""), "EU")) {
    const std::optional<std::string> text = Key("StdUnt", initialPreset_);
    const std::optional<int64_t> code = text ? kvmov::ReadInteger(*text) : std::nullopt;
    if (code && *code >= INT32_MIN && *code <= INT32_MAX) {
      const kvmov::SUnitCode unit = kvmov::UnitFromCode(static_cast<int>(*code));
      baseUnit_ = unit.unit;
      baseTempType_ = unit.tempType;
    }
  }
}

}  // namespace tqa::file
