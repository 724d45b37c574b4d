// The KVMOV class's in-place updates of a set, its new name, and the finishing steps of
// Close: final headers and include file of a created set, and the moves of a renamed one.
//
// Every change of a file that holds data is made whole or not at all: side files (tables,
// calibration document, background images, include files) are staged in memory while the
// savers write them and then replaced one by one, each through a complete new file renamed
// over it; a data file's header is changed in a copy of the data file renamed over it
// (tqa/fileupdate.h), since a header rewritten in place could be left half written over
// the frames. Side files go first, the headers that name them last. An update that
// changes several files does so under the set's journal (framework/recordingjournal.h):
// a failure puts all of them back, and a kill at any point leaves them all old or all new
// once the set is opened again (CommitChange).

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "framework/recordingjournal.h"
#include "framework/replacefile.h"
#include "framework/stagedfiles.h"
#include "tqa/ascii.h"
#include "tqa/beingwritten.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/path.h"
#include "tqa/sidefile.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/tagfile.h"
#include "tqa/values.h"
#include "tqafile/kvmovfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

constexpr uint32_t kReadExisting = EOpenMode::OpenExisting | EOpenMode::Read;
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

// A header line's name: the text before its first blank (or CR).
std::string_view LineName(std::string_view line) {
  return line.substr(0, std::min(line.find(' '), line.find('\r')));
}

// Where two header texts of one length first differ, at the start of that line, when every
// line of both from there on is one a reader does without: the frame count, the reserve's
// filler and the closing "DATA". Bytes written from there, cut short anywhere, leave every
// other line whole (at most one line of those becomes another such line or a line of no
// known name), the "DATA" line where it was, and so the header readable as it was.
std::optional<size_t> CountOnlyChange(std::string_view before, std::string_view after) {
  if (before.size() != after.size()) return std::nullopt;
  size_t first = 0;
  while (first < before.size() && before[first] == after[first]) ++first;
  if (first == before.size()) return first;
  const size_t newline = before.rfind('\n', first == 0 ? 0 : first - 1);
  const size_t start = newline == std::string_view::npos || first == 0 ? 0 : newline + 1;
  for (std::string_view text : {before, after}) {
    for (size_t at = start; at < text.size();) {
      size_t end = text.find('\n', at);
      end = end == std::string_view::npos ? text.size() : end + 1;
      const std::string_view name = LineName(text.substr(at, end - at));
      const bool last = end == text.size();
      if (!(ascii_case_equals(name, "NumDPs") || ascii_case_equals(name, "saf_padding") ||
            (last && ascii_case_equals(name, "DATA")))) {
        return std::nullopt;
      }
      at = end;
    }
  }
  return start;
}

// The keys of the polynomials that override a calibration document's ("PolyOrder",
// "TempPolyOrder", "Coeff3", "TempCoeff0_2", ...): they belong to the document they were
// written with, and would override a later one (or stand for a removed one) on reading.
bool IsPolynomialKey(std::string_view name) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A preset suffix "_<digit>", if any, goes first.
  if (name.size() > 2 && name[name.size() - 2] == '_' && digits(name.substr(name.size() - 1)))
    name.remove_suffix(2);
  for (const std::string_view order : {"PolyOrder", "TempPolyOrder"})
    if (ascii_case_equals(name, order)) return true;
  for (const std::string_view coefficient : {"Coeff", "TempCoeff"}) {
    if (name.size() > coefficient.size() && ascii_case_equals(name.substr(0, coefficient.size()), coefficient) &&
        digits(name.substr(coefficient.size())))
      return true;
  }
  return false;
}

// Every polynomial key taken out of the header; whether there was any.
bool RemovePolynomialKeys(CSAFFile& header) {
  bool removed = false;
  for (unsigned i = header.nTags(); i-- > 0;) {
    if (!IsPolynomialKey(header[i].name)) continue;
    header.RemoveTag(i);
    removed = true;
  }
  return removed;
}

// The same keys taken out of the set's merged keys.
void ForgetPolynomialKeys(CTagArray& keys) {
  std::vector<std::string> names;
  for (size_t i = 0; i < keys.nItems(); ++i)
    if (IsPolynomialKey(keys[static_cast<int>(i)].name)) names.push_back(keys[static_cast<int>(i)].name);
  for (const std::string& name : names) keys.RemoveTag(name);
}

}  // namespace

struct CKVMOVImagerFile::SUpdateState {
  CTagArray keys;
  std::array<std::wstring, kPresets> gains, offsets, badPixels, includes;
  std::wstring calFile, includeFileName;
  CRCalFile calibration;
};

void CKVMOVImagerFile::SaveState(SUpdateState& state) const {
  state.keys = keys_;
  state.gains = gainPaths_;
  state.offsets = offsetPaths_;
  state.badPixels = badPixelPaths_;
  state.includes = includeFiles_;
  state.calFile = calFile_;
  state.includeFileName = includeFileName_;
  state.calibration = calibration_;
}

void CKVMOVImagerFile::RestoreUnlessStood(SUpdateState& state) {
  if (!changeStood_) RestoreState(state);
}

void CKVMOVImagerFile::RestoreState(SUpdateState& state) {
  keys_ = state.keys;
  gainPaths_ = state.gains;
  offsetPaths_ = state.offsets;
  badPixelPaths_ = state.badPixels;
  includeFiles_ = state.includes;
  calFile_ = state.calFile;
  includeFileName_ = state.includeFileName;
  calibration_ = state.calibration;
}

bool CKVMOVImagerFile::WriteError(const char* method, const std::string& what, const std::wstring& file) {
  logger()->WriteLine(fmt::format("CKVMOVImagerFile::{}: Error: {} \"{}\".", method, what, toutf8(file)));
  return false;
}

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
  const std::wstring folder = path::SideFileFolder(path_);
  if (folder.empty()) return path::GetDirectory(file).empty();
  return path::InDirectory(folder, file) || path::IsChildOfDirectory(folder, file);
}

std::wstring CKVMOVImagerFile::JournalFile(IFileSystem* fs, const std::wstring& member) {
  if (fs == nullptr || member.empty()) return {};
  if (!kvmov::IsSetMember(member)) return member;
  for (uint32_t p = 0; p < kPresets; ++p) {
    const std::wstring name = kvmov::SetMemberName(member, p);
    if (fs->IsFile(name)) return name;
  }
  return {};
}

std::wstring CKVMOVImagerFile::JournalFile() const {
  for (uint32_t p = 0; p < kPresets; ++p)
    if (dataFiles_[p] != nullptr) return JournalFile(fs_, dataFileNames_[p]);
  // A set being made: the one its files replace, if any.
  return JournalFile(fs_, PresetFileName(0));
}

std::vector<std::wstring> CKVMOVImagerFile::SavedFiles() {
  std::vector<std::wstring> files;
  const auto add = [&](const std::wstring& file) {
    if (!file.empty() && file != towide(kvmov::kNoFile) && std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(file);
  };
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] == nullptr) continue;
    add(dataFileNames_[p]);
    add(includeFiles_[p]);
    for (const STable& t : kTables) {
      add(*TablePath(p, t.bit));
      add(path::ChangeExtension(dataFileNames_[p], t.extension));
    }
  }
  add(calFile_);
  add(SetWideName(path_, L".cal"));
  add(SetWideName(path_, L".inc"));
  for (const std::wstring& name : kvmov::WorkspaceNames(GetFilename(-1), path_)) add(name);
  return files;
}

bool CKVMOVImagerFile::LoadHeader(uint32_t p, CSAFFile& header) {
  return p < kPresets && dataFiles_[p] != nullptr && fs_ != nullptr && header.Load(fs_, dataFileNames_[p]);
}

// The data file copied with the new header and renamed over itself: frames behind a header
// that outgrows its reserve move in the copy, and readers that have the file open go on
// reading the old one. A set being written goes on taking frames in the new file.
bool CKVMOVImagerFile::ReplaceHeader(uint32_t p, CSAFFile& header, const char* method) {
  const std::wstring& name = dataFileNames_[p];
  CFileUpdate update;
  if (!update.Begin(fs_, name, dataFiles_[p].get(), true))
    return WriteError(method, "cannot start a change of the header of", name);
  IFile& copy = *update.file();
  unsigned int position = header.GetDataPosition();
  bool written = false;
  if (copy.GetSize() == static_cast<int64_t>(position)) {
    // No frames: the header alone, without a reserve, as a save in place writes it.
    position = 0;
    written = copy.SetSize(0) && header.Update(&copy, position, false);
  } else {
    written = header.Update(&copy, position, true);
  }
  if (!written) {
    update.Abort();
    return WriteError(method, "cannot write the header of", name);
  }
  const bool committed = update.Commit();
  // Whatever the commit gave, the file's own header says where its frames begin now.
  ReopenDataFile(p);
  return committed || WriteError(method, "cannot put the new header in place in", name);
}

void CKVMOVImagerFile::ReopenDataFile(uint32_t p) {
  const uint32_t mode = writerState_ == kCreatedState ? kReadExisting | EOpenMode::Write : kReadExisting;
  if (std::unique_ptr<IFile> reopened = fs_->OpenFile(dataFileNames_[p], mode)) {
    CSAFFile now;
    if (now.Load(reopened.get())) {
      dataFiles_[p] = std::move(reopened);
      headerSizes_[p] = now.GetDataPosition();
    }
  }
}

// On the native file system the set's folder lock is held from the first file to the
// last, after what a change cut short left has been put back (which a change made
// without it could later undo). Several files go under the set's journal; one file alone
// is its own replacement, whole or not at all. Elsewhere there is no journal: the side
// files go first and get their former bytes back when a header fails.
bool CKVMOVImagerFile::CommitChange(detail::CStagedFiles& staged, HeaderSet& headers, const char* method,
                                    const char* what) {
  detail::CRecordingJournal journal(fs_, JournalFile());
  return CommitChange(journal, staged, headers, method, what);
}

// A set whose writer (another process, or another object) still appends to any of its
// data files takes no change of any of its files.
bool CKVMOVImagerFile::SetBeingWritten(const char* who) const {
  if (fs_ == nullptr) return false;
  for (uint32_t p = 0; p < kPresets; ++p)
    if (!dataFileNames_[p].empty() && RefuseWhileWritten(fs_, dataFileNames_[p], OwnFile(p), who)) return true;
  return false;
}

bool CKVMOVImagerFile::NotAsRead(const char* who) const {
  for (uint32_t p = 0; p < kPresets && fs_ != nullptr; ++p)
    if (dataFiles_[p] != nullptr && RefuseUnlessAsRead(fs_, dataFileNames_[p], dataFiles_[p].get(), who)) return true;
  return false;
}

// Whatever fails says so in one line of its own.
bool CKVMOVImagerFile::LockSet(detail::CRecordingJournal& journal, const char* method) {
  return journal.Lock() && !NotAsRead(fmt::format("CKVMOVImagerFile::{}", method).c_str());
}

bool CKVMOVImagerFile::CommitChange(detail::CRecordingJournal& journal, detail::CStagedFiles& staged,
                                    HeaderSet& headers, const char* method, const char* what) {
  changeStood_ = false;
  // A lock or a recovery that fails says why, in one line.
  if (!journal.Lock()) return false;
  std::vector<std::wstring> files = staged.paths();
  for (uint32_t p = 0; p < kPresets; ++p)
    if (headers[p] != nullptr) files.push_back(dataFileNames_[p]);
  const bool journalled = journal.usable() && files.size() > 1;
  if (journalled && !journal.Begin(files)) return WriteError(method, what, journal.path());
  if (!staged.Commit(!journalled)) {
    // Under the journal every file goes back; a file replaced alone may stand unsynced.
    if (journalled) journal.Undo();
    changeStood_ = !journalled && staged.failedNotLasting();
    return WriteError(method,
                      detail::SideChangeWords(changeStood_ ? detail::ESideChange::NotLasting : detail::ESideChange::Failed, what),
                      staged.failed());
  }
  std::array<bool, kPresets> replaced{};
  bool ok = true;
  for (uint32_t p = 0; p < kPresets && ok; ++p) {
    if (headers[p] == nullptr) continue;
    replaced[p] = true;
    ok = ReplaceHeader(p, *headers[p], method);
  }
  if (ok) {
    // A journal that cannot go is undone; a folder sync that fails after it went leaves
    // the change standing, reported as failed (as CFileUpdate does).
    if (!journalled || journal.End()) return true;
    changeStood_ = journal.stood();
  } else if (journalled) {
    journal.Undo();
  } else {
    staged.PutBack();
  }
  // The data files at the names may be the former ones again.
  for (uint32_t p = 0; p < kPresets; ++p)
    if (replaced[p]) ReopenDataFile(p);
  return false;
}

bool CKVMOVImagerFile::CanUpdateReduceObject(SGuid type) {
  if (type != reduce::CCorrectionReduceObject::typeID && type != reduce::CFOVReduceObject::typeID &&
      type != reduce::CRCalReduceObject::typeID && type != reduce::CWorkspaceReduceObject::typeID)
    return false;
  // Not while another writer (a process, or another object) writes any of the set's data files.
  for (uint32_t p = 0; p < kPresets && fs_ != nullptr; ++p)
    if (!dataFileNames_[p].empty() && IsBeingWritten(fs_, dataFileNames_[p], OwnFile(p))) return false;
  return true;
}

bool CKVMOVImagerFile::Refuse(const char* method, const std::string& why) {
  return WriteError(method, why + "; nothing is changed in", path_.empty() ? std::wstring(L"a set without a name") : path_);
}

bool CKVMOVImagerFile::UpdateCorrection(const reduce::CCorrectionReduceObject& record) {
  const uint32_t p = record.preset;
  const uint8_t kinds = record.tableFlags & 7;
  const char* op = "UpdateReduceObject";
  if (fs_ == nullptr) return Refuse(op, "a set of a caller's stream has no table files");
  if (p >= kPresets)
    return Refuse(op, fmt::format("a correction of preset {} has no place (a set's presets are 0 to 7)",
                                  static_cast<int>(record.preset)));
  if (kinds == 0) return Refuse(op, "a correction without tables has nothing to write");
  if (dataFiles_[p] == nullptr) return Refuse(op, fmt::format("the set has no data file of preset {}", p));
  // Under the set's lock from the first read to the last write: another process's change
  // is either all in what this one reads, or waits for it.
  detail::CRecordingJournal journal(fs_, JournalFile());
  if (!LockSet(journal, "UpdateReduceObject")) return false;
  bool named = false;
  for (const STable& t : kTables)
    if ((kinds & t.bit) != 0 && TablePath(p, t.bit)->empty()) named = true;
  HeaderSet headers;
  if (named) headers[p] = std::make_unique<CSAFFile>();
  // Saving a header that did not load would put an empty one over the frames.
  if (named && !LoadHeader(p, *headers[p]))
    return WriteError("UpdateReduceObject", "cannot read the header of", dataFileNames_[p]);
  SUpdateState state;
  SaveState(state);
  const auto fail = [&](const std::string& what, const std::wstring& file) {
    RestoreState(state);
    return WriteError("UpdateReduceObject", what, file);
  };
  if (named) {
    for (const STable& t : kTables) {
      std::wstring& path = *TablePath(p, t.bit);
      if ((kinds & t.bit) == 0 || !path.empty()) continue;
      path = path::ChangeExtension(dataFileNames_[p], t.extension);
      headers[p]->SetTagValue(t.key, BareName(path));
    }
  }
  detail::CStagedFiles staged(fs_, JournalFile());
  if (record.width <= 0xFFFF && record.height <= 0xFFFF) {
    const auto w = static_cast<uint16_t>(record.width);
    const auto h = static_cast<uint16_t>(record.height);
    const auto subframe = static_cast<uint16_t>(p);
    for (const STable& t : kTables) {
      const std::wstring& path = *TablePath(p, t.bit);
      // Tables named by an opened set's header are written only inside the recording.
      if ((kinds & t.bit) == 0 || path.empty() || !InsideSet(path)) continue;
      bool saved = true;
      if (t.bit == reduce::CCorrectionReduceObject::kGains && record.gains != nullptr)
        saved = CNormFile::SaveGainTable(&staged, path, w, h, subframe, record.gains);
      if (t.bit == reduce::CCorrectionReduceObject::kOffsets && record.offsets != nullptr)
        saved = CNormFile::SaveOffsetTable(&staged, path, w, h, subframe, record.offsets);
      if (t.bit == reduce::CCorrectionReduceObject::kBadPixels && record.badPixelFlags != nullptr &&
          record.badPixelMap != nullptr)
        saved = CNormFile::SaveBadPixelTable(&staged, path, w, h, subframe, record.badPixelFlags, record.badPixelMap);
      if (!saved) return fail("cannot make the correction table", path);
    }
  }
  if (!CommitChange(journal, staged, headers, "UpdateReduceObject", "cannot write the correction table")) {
    RestoreUnlessStood(state);
    return false;
  }
  return true;
}

bool CKVMOVImagerFile::UpdateFOV(const reduce::CFOVReduceObject& fov) {
  // The include file read under the set's lock: the field of view goes into the file as
  // it is now, keeping the tags another process's calibration wrote there.
  detail::CRecordingJournal journal(fs_, JournalFile());
  if (!LockSet(journal, "UpdateReduceObject")) return false;
  SUpdateState state;
  SaveState(state);
  const auto fail = [&](const std::string& what, const std::wstring& file) {
    RestoreState(state);
    return WriteError("UpdateReduceObject", what, file);
  };
  if (fov.valid) {
    SetTagValue("IHFOV", fmt::format("{:0.4f}", fov.iHFov));
    SetTagValue("IVFOV", fmt::format("{:0.4f}", fov.iVFov));
  } else {
    keys_.RemoveTag("IHFOV");
    keys_.RemoveTag("IVFOV");
  }
  detail::CStagedFiles staged(fs_, JournalFile());
  HeaderSet headers;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] == nullptr) continue;
    const std::wstring& include = IncludeOf(p);
    if (!include.empty() && fs_->IsFile(include)) {
      bool shared = false;
      for (uint32_t q = 0; q < p; ++q)
        if (dataFiles_[q] != nullptr && path::IsSamePath(IncludeOf(q), include)) shared = true;
      if (shared || !InsideSet(include)) continue;
      CSAFFile header;
      if (!header.Load(fs_, include)) return fail("cannot read the include file", include);
      SetOrRemoveFOV(header, fov);
      if (!header.Save(&staged, include, false)) return fail("cannot make the include file", include);
    } else {
      headers[p] = std::make_unique<CSAFFile>();
      if (!LoadHeader(p, *headers[p])) return fail("cannot read the header of", dataFileNames_[p]);
      SetOrRemoveFOV(*headers[p], fov);
    }
  }
  if (!CommitChange(journal, staged, headers, "UpdateReduceObject", "cannot write the include file")) {
    RestoreUnlessStood(state);
    return false;
  }
  return true;
}

bool CKVMOVImagerFile::UpdateCalibration(const reduce::CRCalReduceObject& record) {
  if (fs_ == nullptr) return Refuse("UpdateReduceObject", "a set of a caller's stream has no calibration file");
  // As for the field of view: the include file is read and changed under the set's lock.
  detail::CRecordingJournal journal(fs_, JournalFile());
  if (!LockSet(journal, "UpdateReduceObject")) return false;
  SUpdateState state;
  SaveState(state);
  const auto fail = [&](const std::string& what, const std::wstring& file) {
    RestoreState(state);
    return WriteError("UpdateReduceObject", what, file);
  };
  if (calFile_.empty() || !fs_->IsFile(calFile_)) calFile_ = SetWideName(path_, L".cal");
  if (!InsideSet(calFile_)) return fail("cannot write a calibration outside the recording's folder", calFile_);
  calibration_ = record.calFile;
  // The document, its background images and the include files that name it are staged
  // in that order and put in place before the headers that name the include files.
  detail::CStagedFiles staged(fs_, JournalFile());
  if (!calibration_.Save(&staged, calFile_, 0)) return fail("cannot make the calibration document", calFile_);
  HeaderSet headers;
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] == nullptr) continue;
    std::wstring& include = writerState_ == kCreatedState ? includeFileName_ : includeFiles_[p];
    if (include.empty() || !staged.IsFile(include)) {
      const std::wstring named = SetWideName(path_, L".inc");
      headers[p] = std::make_unique<CSAFFile>();
      if (!LoadHeader(p, *headers[p])) return fail("cannot read the header of", dataFileNames_[p]);
      headers[p]->SetTagValue("Include", BareName(named));
      include = named;
    }
    bool shared = false;
    for (uint32_t q = 0; q < p; ++q)
      if (dataFiles_[q] != nullptr && path::IsSamePath(IncludeOf(q), include)) shared = true;
    if (shared || !InsideSet(include)) continue;
    // The polynomials of the document before go: the include file names those of this
    // one (the pages it fits from points), and the document itself holds the rest.
    if (staged.IsFile(include)) {
      CSAFFile former;
      if (!former.Load(&staged, include)) return fail("cannot read the include file", include);
      if (RemovePolynomialKeys(former) && !former.Save(&staged, include, false))
        return fail("cannot make the include file", include);
    }
    if (!calibration_.UpdateInclude(&staged, include, calFile_)) return fail("cannot make the include file", include);
  }
  ForgetPolynomialKeys(keys_);
  if (!CommitChange(journal, staged, headers, "UpdateReduceObject", "cannot write the calibration")) {
    RestoreUnlessStood(state);
    return false;
  }
  return true;
}

bool CKVMOVImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  const char* op = "UpdateReduceObject";
  if (record == nullptr) return Refuse(op, "no record is given");
  if (SetBeingWritten("CKVMOVImagerFile::UpdateReduceObject")) return false;
  const SGuid type = record->GetTypeID();
  const auto other = [&] { return Refuse(op, fmt::format("the {} record is of another class", record->GetName())); };
  const auto noFiles = [&] { return Refuse(op, "a set of a caller's stream has no side files"); };
  if (type == reduce::CCorrectionReduceObject::typeID) {
    const auto correction = std::dynamic_pointer_cast<reduce::CCorrectionReduceObject>(record);
    return correction != nullptr ? UpdateCorrection(*correction) : other();
  }
  if (type == reduce::CFOVReduceObject::typeID) {
    const auto fov = std::dynamic_pointer_cast<reduce::CFOVReduceObject>(record);
    return fov == nullptr ? other() : fs_ == nullptr ? noFiles() : UpdateFOV(*fov);
  }
  if (type == reduce::CRCalReduceObject::typeID) {
    const auto rcal = std::dynamic_pointer_cast<reduce::CRCalReduceObject>(record);
    return rcal != nullptr ? UpdateCalibration(*rcal) : other();
  }
  if (type == reduce::CWorkspaceReduceObject::typeID) {
    const auto workspace = std::dynamic_pointer_cast<reduce::CWorkspaceReduceObject>(record);
    return workspace == nullptr ? other() : fs_ == nullptr ? noFiles() : UpdateWorkspace(workspace->workspaceText);
  }
  return Refuse(op, fmt::format("KVMOV sets keep no {} record", record->GetName()));
}

// The workspace is one text that the caller built from what it read: a change cannot be
// merged into another's, so one made since this object read (or wrote) the file refuses
// the update, which the caller may make again after reading the workspace anew.
bool CKVMOVImagerFile::UpdateWorkspace(const std::string& text) {
  // The writer's name takes the text; the set's other name, which an earlier update may
  // have written and which is read first, goes once the new text is in place.
  const std::vector<std::wstring> names = kvmov::WorkspaceNames(GetFilename(-1), path_);
  const std::wstring& path = names.back();
  if (!detail::WorkspaceFits(text, kMaxWorkspaceSize, path, "CKVMOVImagerFile::UpdateReduceObject")) return false;
  detail::CRecordingJournal journal(fs_, JournalFile());
  if (!LockSet(journal, "UpdateReduceObject") ||
      !detail::StillAsSeen(fs_, WorkspaceFile(), workspaceSeen_, kMaxWorkspaceSize, "CKVMOVImagerFile::UpdateReduceObject"))
    return false;
  detail::CStagedFiles staged(fs_, JournalFile());
  const std::unique_ptr<IFile> out = staged.OpenFile(path, EOpenMode::CreateAlways | EOpenMode::Write);
  if (out == nullptr || !detail::WriteFully(*out, text.data(), text.size()))
    return WriteError("UpdateReduceObject", "cannot make the workspace file", path);
  HeaderSet none;
  bool ok = CommitChange(journal, staged, none, "UpdateReduceObject", "cannot write the workspace file");
  if (ok) ok = RemoveWorkspaceFiles(names.size() - 1, "UpdateReduceObject");
  // What the file read holds now, still under the lock: the new text, or the old one after a failure.
  workspaceSeen_ = detail::LookAt(fs_, WorkspaceFile(), kMaxWorkspaceSize);
  return ok;
}

std::wstring CKVMOVImagerFile::WorkspaceFile() {
  const std::vector<std::wstring> names = kvmov::WorkspaceNames(GetFilename(-1), path_);
  for (const std::wstring& name : names)
    if (fs_ != nullptr && fs_->FileExists(name)) return name;
  return names.back();
}

// The first count of the set's workspace names removed; one not there is removed
// already, one that stays is a failure.
bool CKVMOVImagerFile::RemoveWorkspaceFiles(size_t count, const char* method) {
  const std::vector<std::wstring> names = kvmov::WorkspaceNames(GetFilename(-1), path_);
  bool ok = true;
  for (size_t i = 0; i < count && i < names.size(); ++i) {
    std::string why;
    // Each removal lasting before the call says true: a crash brings back no workspace.
    if (const detail::ESideChange removed = detail::RemoveSideFile(fs_, names[i], &why);
        removed != detail::ESideChange::Made)
      ok = WriteError(method, detail::SideChangeWords(removed, "cannot remove the workspace file", why), names[i]);
  }
  return ok;
}

bool CKVMOVImagerFile::RemoveWorkspace() {
  detail::CRecordingJournal journal(fs_, JournalFile());
  if (!LockSet(journal, "RemoveReduceObject") ||
      !detail::StillAsSeen(fs_, WorkspaceFile(), workspaceSeen_, kMaxWorkspaceSize, "CKVMOVImagerFile::RemoveReduceObject"))
    return false;
  const bool ok = RemoveWorkspaceFiles(kPresets, "RemoveReduceObject");
  workspaceSeen_ = detail::LookAt(fs_, WorkspaceFile(), kMaxWorkspaceSize);
  return ok;
}

// The preset names whose records go, -1 every preset's: the correction is each preset's
// own (-1 takes the tables of every preset of the set); the calibration and the workspace
// belong to the whole set, so that any preset removes them.
bool CKVMOVImagerFile::RemoveReduceObject(uint16_t, SGuid type, int preset) {
  const char* op = "RemoveReduceObject";
  if (SetBeingWritten("CKVMOVImagerFile::RemoveReduceObject")) return false;
  if (type == reduce::CCorrectionReduceObject::typeID) {
    if (fs_ == nullptr) return Refuse(op, "a set of a caller's stream has no headers to change");
    if (preset != -1 && static_cast<uint32_t>(preset) >= kPresets)
      return Refuse(op, fmt::format("there is no correction of preset {} (a set's presets are 0 to 7)", preset));
    if (preset != -1 && dataFiles_[static_cast<uint32_t>(preset)] == nullptr)
      return Refuse(op, fmt::format("the set has no data file of preset {}", preset));
    detail::CRecordingJournal journal(fs_, JournalFile());
    if (!LockSet(journal, op)) return false;
    HeaderSet headers;
    bool present = false;
    for (uint32_t p = 0; p < kPresets; ++p) {
      if ((preset != -1 && p != static_cast<uint32_t>(preset)) || dataFiles_[p] == nullptr) continue;
      headers[p] = std::make_unique<CSAFFile>();
      if (!LoadHeader(p, *headers[p])) return WriteError(op, "cannot read the header of", dataFileNames_[p]);
      bool named = false;
      for (const STable& t : kTables) named = headers[p]->RemoveTag(t.key) || named;
      if (named) {
        present = true;
      } else {
        headers[p].reset();
      }
    }
    detail::CStagedFiles none(fs_);
    if (!present) return true;
    if (!CommitChange(journal, none, headers, op, "cannot write the header of")) return false;
    // The table files stay where they are, but the set no longer names them: nor does
    // this object, which would read them back otherwise.
    for (uint32_t p = 0; p < kPresets; ++p)
      if (headers[p] != nullptr)
        for (const STable& t : kTables) TablePath(p, t.bit)->clear();
    return true;
  }
  if (type == reduce::CRCalReduceObject::typeID) {
    if (fs_ == nullptr) return Refuse(op, "a set of a caller's stream has no calibration to remove");
    detail::CRecordingJournal journal(fs_, JournalFile());
    if (!LockSet(journal, "RemoveReduceObject")) return false;
    detail::CStagedFiles staged(fs_, JournalFile());
    HeaderSet headers;
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (dataFiles_[p] == nullptr) continue;
      const std::wstring& include = IncludeOf(p);
      // The polynomial keys go with the document: they would make one again on reading.
      if (!include.empty() && staged.IsFile(include)) {
        CSAFFile header;
        if (!header.Load(&staged, include)) return WriteError(op, "cannot read the include file", include);
        const bool named = header.RemoveTag("CaFile");
        if ((RemovePolynomialKeys(header) || named) && InsideSet(include) && !header.Save(&staged, include, false))
          return WriteError("RemoveReduceObject", "cannot make the include file", include);
      }
      headers[p] = std::make_unique<CSAFFile>();
      if (!LoadHeader(p, *headers[p])) return WriteError(op, "cannot read the header of", dataFileNames_[p]);
      const bool named = headers[p]->RemoveTag("CaFile");
      if (!RemovePolynomialKeys(*headers[p]) && !named) headers[p].reset();
    }
    if (!CommitChange(journal, staged, headers, "RemoveReduceObject", "cannot write the include file")) return false;
    ForgetPolynomialKeys(keys_);
    // As an open of a set that names no document holds it.
    calibration_.DefaultCal();
    calFile_.clear();
    return true;
  }
  if (type == reduce::CWorkspaceReduceObject::typeID) return fs_ == nullptr || RemoveWorkspace();
  // The set may well hold a record of the kind (its header gives the field of view, the
  // source description, factory calibrations): what a removal takes is said, not that
  // there is none.
  const std::string removed = "a removal takes only the correction tables, the calibration document and the "
                              "workspace settings of a KVMOV set";
  if (type == reduce::CFOVReduceObject::typeID)
    return Refuse(op, Key("IHFOV", initialPreset_) || Key("IVFOV", initialPreset_)
                          ? removed + "; its field of view (the IHFOV and IVFOV keys) goes with an update whose "
                                      "field of view is not valid"
                          : removed + "; the set holds no field of view");
  return Refuse(op, fmt::format("{}, not its {} record", removed, reduce::reduceObjectFactory()->GetNameFromTypeID(type)));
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

void CKVMOVImagerFile::DataHeader(uint32_t p, CSAFFile& header, const std::string& count) const {
  // The keys in one order for the first header of a data file and its final one, so that
  // the two differ in the count alone (and write over each other as CountOnlyChange says).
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
  header.SetTagValue("NumDPs", count);
  header.SetTagValue("KeyWrd", "IMG");
  header.SetTagValue("BytOrd", "LH");
  header.SetTagValue("Multi", "NoHeaders");
  header.SortByGroups(true);
}

bool CKVMOVImagerFile::WriteFinalHeader(std::unique_ptr<IFile>& file, const std::wstring& name, CSAFFile& header,
                                        uint32_t& dataPosition) {
  IFile& f = *file;
  std::string before(dataPosition, '\0');
  if (f.Seek(0, IFile::kBegin) != 0 || !detail::ReadFully(f, before.data(), before.size()))
    return WriteError("Close", "cannot read the header of", name);
  CMemFile rendered;
  unsigned int position = dataPosition;
  if (!rendered.WriteBytes(before.data(), static_cast<uint32_t>(before.size())) ||
      !header.Update(&rendered, position, true)) {
    return WriteError("Close", "cannot make the final header of", name);
  }
  const std::string_view after(reinterpret_cast<const char*>(rendered.data()), static_cast<size_t>(rendered.size()));
  if (position == dataPosition) {
    if (const std::optional<size_t> from = CountOnlyChange(before, after)) {
      if (*from == after.size()) return true;
      const auto at = static_cast<int64_t>(*from);
      if (f.Seek(at, IFile::kBegin) != at || !detail::WriteFully(f, after.data() + *from, after.size() - *from))
        return WriteError("Close", "cannot write the frame count into", name);
      return true;
    }
  }
  // Other changes, or a header that no longer fits its reserve: a copy with the new header
  // (frames moved where it grew or shrank) renamed over the file.
  CFileUpdate update;
  if (!update.Begin(fs_, name, file.get(), true)) return WriteError("Close", "cannot start the final header of", name);
  position = dataPosition;
  if (!header.Update(update.file(), position, true)) {
    update.Abort();
    return WriteError("Close", "cannot write the final header of", name);
  }
  const bool committed = update.Commit();
  if (std::unique_ptr<IFile> reopened = update.OpenResult(kReadExisting | EOpenMode::Write)) file = std::move(reopened);
  if (!committed) return WriteError("Close", "cannot put the final header in place in", name);
  dataPosition = position;
  return true;
}

bool CKVMOVImagerFile::FinishFiles() {
  CFileSystem& native = *fileSystem();
  const bool created = writerState_ == kCreatedState && fs_ != nullptr;
  bool ok = true;
  // Whether a name of the set's folder was made, moved or removed here: the folder is
  // synced before the set is said to be finished, so that its names last as its bytes do.
  bool renamed = created;
  // A move whose source is not there has nothing to move.
  const auto move = [&](const std::wstring& from, const std::wstring& to) {
    if (from.empty() || !native.IsFile(from)) return true;
    renamed = true;
    if (native.Move(from, to)) return true;
    ok = WriteError("Close", "cannot move", from);
    return false;
  };
  // An opened set's tables take their new names as second names: its header names the
  // former ones until it is retitled, and every name a header gives is there meanwhile.
  const auto link = [&](const std::wstring& from, const std::wstring& to) {
    renamed = true;
    if (native.Link(from, to)) return true;
    ok = WriteError("Close", "cannot give its new name to", from);
    return false;
  };
  bool anyData = false;
  std::array<std::wstring, kPresets> oldNames;
  std::array<bool, kPresets> retitle{};
  std::array<std::vector<std::pair<const char*, std::wstring>>, kPresets> formerTables;
  for (uint32_t p = 0; p < kPresets; ++p) {
    byteSwap_[p] = false;
    oldNames[p] = dataFileNames_[p];
    if (dataFiles_[p] == nullptr) {
      if (created) {
        for (const STable& t : kTables) {
          std::wstring& path = *TablePath(p, t.bit);
          if (!path.empty() && fs_->IsFile(path) && !fs_->RemoveFile(path))
            ok = WriteError("Close", "cannot remove the unused table", path);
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
          if (created) {
            if (native.IsFile(path) && move(path, target)) moved = true;
          } else if (!native.IsFile(path) || !link(path, target)) {
            // A table that cannot take its new name keeps the former in the header.
            continue;
          } else {
            moved = true;
            formerTables[p].emplace_back(t.key, path);
          }
          path = target;
        }
        // An opened set keeps its headers: they must name the tables where they now are.
        retitle[p] = moved && !created;
      }
    }
    if (podWriters_[p] != nullptr) {
      if (created && !podWriters_[p]->Sync()) ok = WriteError("Close", "cannot flush to the disk", podFileNames_[p]);
      podWriters_[p]->Close();
      podWriters_[p].reset();
      if (renamePending_[p]) {
        const std::wstring target = path::ChangeExtension(dataFileNames_[p], L".pod");
        move(podFileNames_[p], target);
        podFileNames_[p] = target;
      }
    }
  }

  if (created) {
    bool renamed = false;
    for (bool r : renamePending_) renamed = renamed || r;
    if (renamed) {
      move(path::ChangeExtension(includeFileName_, L".skvset"), path::ChangeExtension(path_, L".skvset"));
      const std::wstring include = path::ChangeExtension(path_, L".inc");
      move(includeFileName_, include);
      includeFileName_ = include;
      const std::wstring cal = path::ChangeExtension(path_, L".cal");
      if (!calFile_.empty()) move(calFile_, cal);
      calFile_ = cal;
    }
    if (!calFile_.empty() && fs_->IsFile(calFile_)) SetTagValue("CAFile", BareName(calFile_));
    for (uint32_t p = 0; p < kPresets; ++p) {
      if (dataFiles_[p] == nullptr) continue;
      CSAFFile header;
      DataHeader(p, header, CUInt32::ToString(frameCounts_[p]));
      // The file still has the name it was created with; a new one is taken below.
      uint32_t position = headerSizes_[p];
      if (WriteFinalHeader(dataFiles_[p], oldNames[p], header, position))
        headerSizes_[p] = position;
      else
        ok = false;
    }
    if (!WriteIncludeFile()) ok = WriteError("Close", "cannot write the include file", includeFileName_);
    if (!anyData) {
      if (!calFile_.empty() && native.IsFile(calFile_) && !native.RemoveFile(calFile_))
        ok = WriteError("Close", "cannot remove", calFile_);
      if (native.IsFile(includeFileName_) && !native.RemoveFile(includeFileName_))
        ok = WriteError("Close", "cannot remove", includeFileName_);
      // Nor its workspace: the next set of the name would take it for its own.
      const std::wstring workspace = path::ChangeExtension(includeFileName_, L".skvset");
      if (native.IsFile(workspace) && !native.RemoveFile(workspace)) ok = WriteError("Close", "cannot remove", workspace);
    }
    if (maskData_ != nullptr) {
      maskHeader_.SetTagValue("NumDPs", CUInt32::ToString(maskPlanes_));
      maskHeader_.SortByGroups(true);
      uint32_t position = maskHeaderSize_;
      if (WriteFinalHeader(maskData_, maskFile_, maskHeader_, position))
        maskHeaderSize_ = position;
      else
        ok = false;
      if (!maskData_->Sync()) ok = WriteError("Close", "cannot flush to the disk", maskFile_);
    }
  }

  // The replaced set's data files that no preset of the new one took: emptied at Create,
  // removed while still held, where they are still the files held, and with them the point
  // tables of their frames.
  const auto remove = [&](const std::wstring& name) {
    if (fs_->IsFile(name) && !fs_->RemoveFile(name) && fs_->IsFile(name))
      ok = WriteError("Close", "cannot remove a file of the set it replaces,", name);
  };
  for (auto& [name, held] : formerFiles_) {
    if (created && held->GetSize() == 0 && !RefuseUnlessAsRead(fs_, name, held.get(), "CKVMOVImagerFile::Close")) {
      remove(name);
      remove(path::ChangeExtension(name, L".pod"));
    }
    held->Close();
  }
  formerFiles_.clear();
  for (uint32_t p = 0; p < kPresets; ++p) {
    if (dataFiles_[p] != nullptr) {
      if (created && !dataFiles_[p]->Sync()) ok = WriteError("Close", "cannot flush to the disk", oldNames[p]);
      dataFiles_[p]->Close();
      dataFiles_[p].reset();
      if (renamePending_[p]) move(oldNames[p], dataFileNames_[p]);
      CSAFFile header;
      if (retitle[p] && header.Load(&native, dataFileNames_[p])) {
        for (const STable& t : kTables) {
          if (header.GetTagValue(t.key)) header.SetTagValue(t.key, BareName(*TablePath(p, t.bit)));
        }
        std::unique_ptr<IFile> renamed = native.OpenFile(dataFileNames_[p], kReadExisting);
        dataFiles_[p] = std::move(renamed);
        const bool retitled = dataFiles_[p] != nullptr && ReplaceHeader(p, header, "Close");
        if (!retitled) ok = false;
        if (dataFiles_[p] != nullptr) dataFiles_[p]->Close();
        dataFiles_[p].reset();
        // A former name goes once the header names the new one (an include file that
        // names the table still names the former); until then the set reads whole.
        for (const auto& [key, former] : formerTables[p])
          if (retitled && header.GetTagValue(key) && !native.RemoveFile(former))
            ok = WriteError("Close", "cannot remove the former name of", former);
      }
    }
    renamePending_[p] = false;
  }
  if (renamed && !path_.empty() && dynamic_cast<CFileSystem*>(fs_) != nullptr &&
      !native.SyncFolderOf(native.GetFullPath(path_)))
    ok = WriteError("Close", "the set's files are written, but their folder cannot be synced after them (a crash may yet undo "
                             "them), for",
                    path_);
  return ok;
}

}  // namespace tqa::file
