// The format "ZRK", writing side: the score, creation of one paged file, frames, finishing
// with its pending renames, and the side-file updates.

#include <fmt/format.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "formats/zrk/zrkparts.h"
#include "framework/formatlimits.h"
#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "framework/replacefile.h"
#include "tqa/beingwritten.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

using reduce::CTolvaneCameraInfoReduceObject;
using reduce::CTolvaneFactoryCalReduceObject;
using reduce::CTolvaneFrameInfoReduceObject;

template <size_t N>
void PutText(char (&to)[N], const char* from) {
  // At most N - 1 characters and a NUL, as the reader keeps them.
  StrCpy(to, from, static_cast<int>(N));
}

void PutCalibration(SZRKCalibrationWords& to, float& streamP2, const CTolvaneFactoryCalReduceObject& cal) {
  to.blockSize = 52;
  to.TypeID = cal.TypeID;
  to.Underflow = cal.Underflow;
  to.Overflow = cal.Overflow;
  to.TMin = cal.TMin;
  to.TMax = cal.TMax;
  to.C = cal.C;
  to.D = cal.D;
  to.F = cal.F;
  to.E = cal.E;
  to.B = cal.B;
  to.A = cal.A;
  streamP2 = cal.StreamP2;
}

void PutConstants(SZRKFileHeader& h) {
  auto* bytes = reinterpret_cast<uint8_t*>(&h);
  for (const SZRKWrittenConstant& c : kZRKWrittenConstants) {
    // Little-endian host: the low bytes of the value are the field's.
    std::memcpy(bytes + c.offset, &c.value, c.width);
  }
}

// Frames per second to seconds between frames; no rate gives 0.
float Period(float rate) { return rate != 0.0f ? 1.0f / rate : 0.0f; }

float Seconds(double milliseconds) { return static_cast<float>(milliseconds / 1000.0); }

}  // namespace

bool CZRKImagerFile::WriteFailed(const char* method, const std::string& what) {
  zrk::LogError(method, what, memberNames_[0]);
  writeFailed_ = true;
  return false;
}

IImagerFile::ECanCreateResult CZRKImagerFile::CanCreate(reduce::CReduceObjectArray& records, uint32_t flags) {
  const auto info = records.GetSourceInfo(false);
  if (info == nullptr || (flags & kFlagQVMOV) != 0 || info->dataType != EDataType::UInt16 ||
      info->baseUnit != EUnit::Counts || records.numStreams() >= 2 ||
      !records.HasObjectOfType(CTolvaneCameraInfoReduceObject::typeID, true)) {
    return ECanCreateResult::None;
  }
  if (records.HasObjectOfType(reduce::CCorrectionReduceObject::typeID, true) ||
      records.HasObjectOfType(reduce::CRCalReduceObject::typeID, true)) {
    return ECanCreateResult::Partial;
  }
  return ECanCreateResult::Full;
}

bool CZRKImagerFile::StartFile(reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfo(false);
  const auto camera = records.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, false);
  SZRKFileHeader& h = fileHeaders_[0];
  std::memset(&h, 0, sizeof h);
  std::memset(pages_.data(), 0, sizeof pages_);
  std::memset(&imageHeaders_[0], 0, sizeof imageHeaders_[0]);

  // Page p holds preset p: the pages run to the highest available preset, so that a
  // preset after a gap keeps its own calibration.
  uint8_t pages = 0;
  for (uint8_t p = 0; p < kPresets; ++p) {
    if (info->presets[p].available) pages = static_cast<uint8_t>(p + 1);
  }
  pageCount_ = pages;
  const uint64_t pixels = uint64_t{width_} * height_;
  const uint64_t words = (pixels * 2 + SZRKImageHeader::kSize) / 2;
  if (words > UINT32_MAX) return false;

  const CDateTime now = CDateTime::Now();
  std::memcpy(h.signature, "QOR", 3);
  std::memcpy(h.version, "6.00", 5);
  h.endOfText = 0x1A;
  h.headerSize = pages < 2 ? SZRKFileHeader::kSize : 3144 + SZRKPageHeader::kSize * pages;
  h.imageHeaderSize = SZRKImageHeader::kSize;
  h.frameWords = static_cast<uint32_t>(words);
  h.pixelsPerFrame = static_cast<uint32_t>(pixels);
  h.year = now.year();
  h.month = now.month();
  h.day = now.day();
  h.hour = now.hour();
  h.minute = now.minute();
  h.second = now.second();
  h.hundredths = static_cast<uint8_t>(now.millisecond() / 10);
  h.thousandths = static_cast<uint8_t>(now.millisecond() % 10);
  PutText(h.cameraName, camera->camera);
  PutText(h.lensName, camera->lens);
  PutText(h.filterName, camera->filter);
  PutText(h.extraName, camera->auxText);
  PutText(h.cameraSerial, camera->cameraSerial);
  static_assert(sizeof h.cameraValues == sizeof camera->auxFloat);
  std::memcpy(h.cameraValues, camera->auxFloat, sizeof h.cameraValues);
  h.cameraWord = static_cast<uint32_t>(camera->auxInt);
  h.cameraByte = camera->auxByte;
  std::memcpy(h.cameraFlags1, camera->auxBytes, 2);
  std::memcpy(h.cameraFlags2, camera->auxBytes + 2, 2);
  PutConstants(h);
  h.width = static_cast<uint16_t>(width_);
  h.height = static_cast<uint16_t>(height_);
  h.significantBits = SZRKFileHeader::kDefaultSignificantBits;
  h.framePeriod = Period(info->presets[0].frameRate);
  h.integrationTime = Seconds(info->presets[0].intTime);
  h.numPages = pages;
  h.pageHeaderSize = pages > 1 ? SZRKPageHeader::kSize : 0;

  for (uint32_t p = 0; p < kPresets; ++p) {
    SZRKPageHeader& page = pages_[p];
    std::memcpy(page.filterName, h.filterName, sizeof page.filterName);
    page.integrationTime = Seconds(info->presets[p].intTime);
    const auto cal = records.GetObjectOfType<CTolvaneFactoryCalReduceObject>(static_cast<int>(p), false);
    if (cal != nullptr && cal->valid) {
      float streamP2 = 0.0f;
      PutCalibration(page.calibration, streamP2, *cal);
      page.StreamP2 = streamP2;
      if (p == 0) {
        h.calibration = page.calibration;
        h.StreamP2 = streamP2;
      }
    }
  }

  SZRKImageHeader& frame = imageHeaders_[0];
  frame.value278 = 1;
  frame.width = static_cast<uint16_t>(width_);
  frame.height = static_cast<uint16_t>(height_);

  IFile& f = *files_[0];
  writeFailed_ = false;
  limitSaid_ = false;
  if (f.Seek(0, IFile::kBegin) != 0 || !detail::WriteFully(f, &h, sizeof h)) return WriteFailed("Create", "cannot write the header of");
  writing_ = true;
  hasPages_ = pages > 1;
  for (uint32_t p = 1; p < pages; ++p) {
    if (!detail::WriteFully(f, &pages_[p], sizeof pages_[p])) return WriteFailed("Create", "cannot write the page records of");
  }
  return true;
}

bool CZRKImagerFile::BeginCreate(reduce::CReduceObjectArray& records, const std::wstring& name) {
  const auto info = records.GetSourceInfo(false);
  if (info == nullptr || records.GetObjectOfType<CTolvaneCameraInfoReduceObject>(-1, false) == nullptr) {
    zrk::LogError("Create",
                  info == nullptr
                      ? "the records describe no source, which a recording needs; nothing is written for"
                      : "the records are not of a camera whose recordings ZRK keeps (they hold no ZRK camera "
                        "record); nothing is written for",
                  name);
    return false;
  }
  Close();
  if (info->dataType != EDataType::UInt16) {
    zrk::LogError(
        "Create",
        "frames of other pixels than 16-bit counts are refused: ZRK holds those alone; nothing is written for", name);
    return false;
  }
  multiPreset_ = info->superframing;
  width_ = info->imageWidth;
  height_ = info->imageHeight;
  paged_ = true;
  // Frame sides are 16-bit in the frame headers: a larger frame is refused before a file
  // is made for it.
  if (width_ > 0xFFFF || height_ > 0xFFFF) {
    zrk::LogError("Create",
                  fmt::format("frames of {} x {} are refused: ZRK holds frames of at most 65535 x 65535 pixels, for",
                              width_, height_),
                  name);
    return false;
  }
  return true;
}

bool CZRKImagerFile::Create(std::unique_ptr<IFile>&& file, reduce::CReduceObjectArray& records, uint32_t) {
  if (file == nullptr || !BeginCreate(records, L"a caller's stream") ||
      !MarkBeingWritten(file.get(), "CZRKImagerFile::Create"))
    return false;
  files_[0] = std::move(file);
  if (!StartFile(records)) {
    Close();
    return false;
  }
  // The field of view and the workspace go into files beside a recording at a path; a
  // caller's stream holds the recording alone, and the caller hears what stays behind.
  std::string left;
  const auto fov = records.GetFOV(false);
  if (fov != nullptr && fov->valid) left = fov->GetName();
  const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  if (workspace != nullptr && workspace->valid) left += (left.empty() ? "" : ", ") + std::string(workspace->GetName());
  if (!left.empty())
    logger()->WriteLine(fmt::format("CZRKImagerFile::Create: Warning: a caller's stream does not carry the records {}: "
                                    "ZRK keeps them in files beside a recording at a path.",
                                    left));
  detail::SayObjectParametersLost(records, nullptr, "CZRKImagerFile::Create", "a caller's stream");
  return true;
}

bool CZRKImagerFile::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                            uint32_t) {
  if (fs == nullptr || !BeginCreate(records, path)) return false;
  std::wstring name = path;
  // A preset file's "-PS<n>" ending goes; only the file name is looked at, not its folder.
  const std::wstring stem = path::RemoveExtension(path);
  if (!path::GetExtension(path).empty() && path::WildcardMatch(L"*-PS?", path::GetFilename(stem))) {
    name = stem.substr(0, stem.size() - 4) + path::GetExtension(path);
  }
  // A workspace its reader would not take back is refused before a file is made.
  const auto given = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  if (given != nullptr && given->valid &&
      !detail::WorkspaceFits(given->workspaceText, kMaxWorkspaceSize, path::ChangeExtension(name, L".skvset"),
                             "CZRKImagerFile::Create")) {
    Close();
    return false;
  }
  path_ = name;
  fs_ = fs;
  incPath_ = path::ChangeExtension(name, L".inc");
  const std::wstring settings = path::ChangeExtension(incPath_, L".skvset");
  // The side files' folder is held from before the recording is taken until they are
  // written, as every update of them holds it: an update is either done before, or finds
  // the recording being written and later a new one, and the set is whole either way.
  CUpdateLock folder;
  if (!LockSideFilesForWriter(fs, name, folder, "CZRKImagerFile::Create")) {
    Close();
    return false;
  }
  const bool former = fs->IsFile(name);
  // An existing file of the name is emptied only once no update or other writer holds it.
  files_[0] = CreateBeingWritten(fs, name, EOpenMode::CreateAlways | EOpenMode::Read | EOpenMode::Write,
                                 "CZRKImagerFile::Create");
  if (files_[0] == nullptr) {
    Close();
    return false;
  }
  memberNames_[0] = name;
  if (!StartFile(records)) {
    // A start that could not be written is no recording: the file made for it goes.
    Close();
    fs->RemoveFile(name);
    return false;
  }
  // The former recording's side files are not the new one's: one the records do not fill
  // goes, rather than be read back as the new recording's.
  const auto drop = [&](const std::wstring& side) {
    if (!former || !fs->IsFile(side) || fs->RemoveFile(side) || !fs->IsFile(side)) return true;
    zrk::LogError("Create", "cannot remove the former recording's side file", side);
    Close();
    return false;
  };
  // The field of view goes with the recording; a side file that cannot be written fails
  // the creation rather than leave a recording that reads back without it.
  const auto fov = records.GetFOV(false);
  if (fov != nullptr && fov->valid) {
    CSAFFile inc;
    inc.New(true);
    inc.SetTagValue("IHFOV", CFlt64::ToString(fov->iHFov));
    inc.SetTagValue("IVFOV", CFlt64::ToString(fov->iVFov));
    if (!detail::ReplaceHeaderFile(fs, incPath_, inc)) {
      zrk::LogError("Create", "cannot write the field of view into", incPath_);
      Close();
      return false;
    }
  } else if (!drop(incPath_)) {
    return false;
  }
  // So does the workspace, in the side file the reader and the updates keep it in.
  const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, false);
  if (workspace != nullptr && workspace->valid) {
    if (!detail::ReplaceFileBytes(fs, settings, workspace->workspaceText)) {
      zrk::LogError("Create", "cannot write the workspace into", settings);
      Close();
      return false;
    }
  } else if (!drop(settings)) {
    return false;
  }
  workspaceSeen_ = detail::LookAt(fs, settings, kMaxWorkspaceSize);
  // ZRK has no place for the object parameters.
  detail::SayObjectParametersLost(records, nullptr, "CZRKImagerFile::Create", fmt::format("\"{}\"", toutf8(name)));
  return true;
}

bool CZRKImagerFile::PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) {
  if (preset >= kPresets || !writing_ || writeFailed_ || files_[0] == nullptr || image.type != EDataType::UInt16 ||
      image.width != width_ || image.height != height_ || !detail::IsContiguous(image)) {
    return false;
  }
  const auto info = records.GetFrameInfo(preset, false);
  const auto record = records.GetObjectOfType<CTolvaneFrameInfoReduceObject>(preset, false);
  // A frame needs its time. One that comes without the camera's frame record (decoded
  // from a copy in a format that keeps only the frame's time) carries no readings: its
  // header's reading fields stay zero.
  if (info == nullptr) return false;
  const uint64_t limit = detail::FormatLimits().zrkFrames;
  if (!detail::TakesAnotherFrame(totalFrames_, limit, limitSaid_, [&] {
        return fmt::format("CZRKImagerFile::PutFrame: Error: frame {} of \"{}\" is refused: ZRK holds at most {} in "
                           "a recording (its frame count is 32 bits); the recording keeps the frames before it.",
                           totalFrames_, toutf8(memberNames_[0]), detail::FramesText(limit));
      })) {
    return false;
  }
  static const CTolvaneFrameInfoReduceObject kNoReadings;
  const CTolvaneFrameInfoReduceObject& r = record != nullptr ? *record : kNoReadings;
  SZRKFileHeader& h = fileHeaders_[0];
  const float seconds = static_cast<float>(r.integrationTime) / 1000000.0f;
  const bool patch = preset == 0 && frameCounts_[0] == 0;
  if (patch) {
    h.sensorTemp0 = r.sensorTemp[0];
    h.sensorTemp1 = r.sensorTemp[1];
    h.headerWord16 = static_cast<uint16_t>(r.presetNumber);
    h.frameRecordWord = std::bit_cast<uint32_t>(r.masterClock);
    h.integrationTime = seconds;
  }
  SZRKImageHeader& f = imageHeaders_[0];
  const CDateTime& t = info->frameTime;
  f.hour = t.hour();
  f.minute = t.minute();
  f.second = t.second();
  f.hundredths = static_cast<uint8_t>(t.millisecond() / 10);
  f.thousandths = static_cast<uint8_t>(t.millisecond() % 10);
  f.microsecond = t.microsecond();
  f.pageNumber = static_cast<uint8_t>(preset + 1);
  f.integrationTime = seconds;
  f.frameCounter = totalFrames_;
  f.detectorTemp = r.detectorTemp;
  for (size_t i = 0; i < 4; ++i) f.sensorTemp[i] = r.sensorTemp[i];
  f.frameWord16 = static_cast<uint16_t>(r.auxWord);
  f.lockinPeriod = r.lockinPeriod;
  f.lockinPhase = r.lockinPhase;
  f.lockinMax = r.lockinMax;
  f.lockinMin = r.lockinMin;
  f.signalNumber = r.signalNumber;
  for (size_t i = 0; i < 4; ++i) f.lockinMean[i] = r.lockinMeanValue[i];
  f.pageIndex = r.pageIndex;
  f.frameWord64 = r.timestamp;
  f.timeFlags = r.irigFlags;
  f.dayOfYear = static_cast<uint16_t>(r.irigDay);
  f.irigHour = r.irigHour;
  f.irigMinute = r.irigMinute;
  f.irigSecond = r.irigSecond;
  f.irigMicroseconds = r.irigSubsecond;
  f.irigYear = r.irigYear;

  // The frame first, then its count (and the fields the first frame of preset 0 patches)
  // in the main header: the file claims only frames that are in it whole, and keeps them
  // when a later write, the finish or the process fails. After a failed write no frame is
  // taken.
  IFile& file = *files_[0];
  const uint64_t position = zrk::FramePosition(h, totalFrames_);
  if (file.Seek(static_cast<int64_t>(position), IFile::kBegin) != static_cast<int64_t>(position) ||
      !detail::WriteGathered(file, frameBytes_, {{&f, sizeof f}, {image.data, uint64_t{h.pixelsPerFrame} * 2}})) {
    return WriteFailed("PutFrame", fmt::format("cannot write frame {} of", totalFrames_));
  }
  ++frameCounts_[preset];
  ++totalFrames_;
  h.numFrames = totalFrames_;
  if (!WriteCount(patch)) {
    // The frame is refused, so it goes: cut off, it is past what the file holds whatever
    // count the failed write left (a reader counts only frames the file holds whole).
    --frameCounts_[preset];
    --totalFrames_;
    h.numFrames = totalFrames_;
    files_[0]->SetSize(static_cast<int64_t>(position));
    return WriteFailed("PutFrame", fmt::format("cannot count frame {} in", totalFrames_));
  }
  return true;
}

bool CZRKImagerFile::WriteCount(bool wholeHeader) {
  IFile& file = *files_[0];
  const SZRKFileHeader& h = fileHeaders_[0];
  const int64_t at = wholeHeader ? 0 : static_cast<int64_t>(offsetof(SZRKFileHeader, numFrames));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&h) + at;
  const uint64_t n = wholeHeader ? sizeof h : sizeof h.numFrames;
  if (file.Seek(at, IFile::kBegin) != at || !detail::WriteFully(file, bytes, n)) return false;
  countOnDisk_ = h.numFrames;
  return true;
}

bool CZRKImagerFile::FinishStream() {
  bool ok = !writeFailed_;
  if (files_[0] == nullptr) return ok;
  // After a failed write the header on disk still describes the frames before it;
  // otherwise it is complete already, unless its last write failed.
  if (ok && countOnDisk_ != fileHeaders_[0].numFrames && !WriteCount(true))
    ok = WriteFailed("Finish", "cannot write the frame count of");
  if (!files_[0]->Sync()) ok = WriteFailed("Finish", "cannot flush to the disk");
  if (ok) EndBeingWritten(files_[0].get());
  return ok;
}

bool CZRKImagerFile::FinishNames() {
  bool ok = true;
  if (renamePending_[0] && !memberNames_[0].empty() && !fileSystem()->Move(memberNames_[0], newNames_[0])) {
    zrk::LogError("Finish", "cannot rename", memberNames_[0]);
    ok = false;
  }
  renamePending_[0] = false;
  if (incRenamePending_ && !incPath_.empty()) {
    // The side files go with the recording: the field of view's and the workspace's, under
    // their folder's lock, so that an update of them made meanwhile goes with them.
    CUpdateLock folder;
    const bool locked = detail::LockSideFolder(fileSystem(), incPath_, folder);
    ok = locked && ok;
    for (const wchar_t* extension : {L".inc", L".skvset"}) {
      const std::wstring from = path::ChangeExtension(incPath_, extension);
      if (locked && fileSystem()->IsFile(from) && !fileSystem()->Move(from, path::ChangeExtension(newIncPath_, extension))) {
        zrk::LogError("Finish", "cannot rename", from);
        ok = false;
      }
    }
  }
  incRenamePending_ = false;
  return ok;
}

bool CZRKImagerFile::Finish() {
  if (!writing_) return true;
  writing_ = false;
  const bool had = files_[0] != nullptr;
  bool ok = FinishStream();
  if (had) {
    files_[0]->Close();
    files_[0].reset();
  }
  return FinishNames() && ok;
}

void CZRKImagerFile::Close() {
  Finish();
  ResetReading();
}

// The stream goes back finished and open (an extraction syncs and closes it); empty when
// the recording could not be finished, the failure logged.
std::unique_ptr<IFile> CZRKImagerFile::ReleaseFile() {
  bool ok = true;
  if (writing_) {
    writing_ = false;
    ok = FinishStream();
    ok = FinishNames() && ok;
  }
  std::unique_ptr<IFile> file = std::move(files_[0]);
  Close();
  if (!ok) file.reset();
  return file;
}

bool CZRKImagerFile::ChangeName(const std::wstring& name, bool) {
  newNames_[0] = name + L".zrk";
  renamePending_[0] = !ascii_case_equals(newNames_[0], memberNames_[0]);
  newIncPath_ = name + L".inc";
  incRenamePending_ = !ascii_case_equals(newIncPath_, incPath_);
  return true;
}

}  // namespace tqa::file
