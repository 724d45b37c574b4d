// The format "ZRK": the record objects of a recording and of each frame.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/zrk/zrkparts.h"
#include "framework/replacefile.h"
#include "framework/simpleformat.h"
#include "tqa/beingwritten.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqa/saffile.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqafile/zrkfile.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

using reduce::CTolvaneCameraInfoReduceObject;
using reduce::CTolvaneFactoryCalReduceObject;
using reduce::CTolvaneFrameInfoReduceObject;

// The parameter mask of object parameters that a calibrated recording can convert with.
constexpr uint32_t kCalibratedParameterMask = 333;

// Seconds to whole microseconds, in single precision as the camera computes them.
uint32_t Microseconds(float seconds) { return num::low_bits<uint32_t>(num::trunc_i32(seconds * 1000000.0f)); }

// Copies a fixed-size header field of N bytes into a record's text of toSize bytes. The smaller of
// the two sizes goes to StrCpy as the limit, so neither the source nor the target is overrun when
// they differ: a 32-byte field into a 16-byte text is cut to what 16 bytes hold.
template <size_t N>
void CopyText(char* to, const char (&from)[N], size_t toSize) {
  // The field need not end in a NUL: copy it into a terminated buffer first.
  char text[N + 1] = {};
  std::memcpy(text, from, N);
  StrCpy(to, text, static_cast<int>(std::min(N, toSize)));
}

// Decides in one place whether calibration words count at all; both GetReduceObjects and
// FillFrameRecords ask it. The writer zeroes its headers first and sets blockSize to 52 only for a
// valid calibration, so a zero blockSize marks a preset without one. Words of any TypeID but 2 and
// 3 are treated as no calibration.
bool UsableCalibration(const SZRKCalibrationWords& c) { return c.blockSize != 0 && (c.TypeID == 2 || c.TypeID == 3); }

// Copies only what the calibration words themselves hold. StreamP2, CameraTemp, IntTime and valid
// come from elsewhere in the headers and are left to the caller.
void FillCalibration(CTolvaneFactoryCalReduceObject& cal, const SZRKCalibrationWords& c) {
  cal.TypeID = c.TypeID;
  cal.A = c.A;
  cal.B = c.B;
  cal.C = c.C;
  cal.D = c.D;
  cal.E = c.E;
  cal.F = c.F;
  cal.Underflow = c.Underflow;
  cal.Overflow = c.Overflow;
  cal.TMin = c.TMin;
  cal.TMax = c.TMax;
}

// Maps a frame header onto the camera's frame record; PutFrame does the reverse, so a field
// changed here has to change there too. The callers set valid, and FillFrameRecords also sets
// preset and frame.
void FillFrameRecord(CTolvaneFrameInfoReduceObject& r, const SZRKImageHeader& f, const SZRKFileHeader& h) {
  r.flags = 3;  // frame type
  r.timestamp = f.frameWord64;
  r.frameCounter = f.frameCounter;
  // This is the frame's page number, which PutFrame writes counting from one: a frame of preset 2
  // carries 3 here.
  r.numPresets = static_cast<int16_t>(f.pageNumber);
  // Taken from the file header, so each frame of one file gets the same value. PutFrame stores it
  // there from the first frame of preset 0.
  r.presetNumber = num::low_bits<int16_t>(h.headerWord16);
  r.detectorTemp = f.detectorTemp;
  for (size_t i = 0; i < 4; ++i) r.sensorTemp[i] = f.sensorTemp[i];
  // The header holds seconds and the record whole microseconds, cut toward zero: 0.5 s becomes
  // 500000.
  r.integrationTime = Microseconds(f.integrationTime);
  r.pageIndex = f.pageIndex;
  r.auxWord = num::low_bits<int16_t>(f.frameWord16);
  r.lockinPeriod = f.lockinPeriod;
  r.lockinPhase = f.lockinPhase;
  r.lockinMin = f.lockinMin;
  r.lockinMax = f.lockinMax;
  r.signalNumber = f.signalNumber;
  for (size_t i = 0; i < 4; ++i) r.lockinMeanValue[i] = f.lockinMean[i];
  r.irigFlags = f.timeFlags;
  r.irigDay = num::low_bits<int16_t>(f.dayOfYear);
  r.irigHour = f.irigHour;
  r.irigMinute = f.irigMinute;
  r.irigSecond = f.irigSecond;
  r.irigSubsecond = f.irigMicroseconds;
  r.irigYear = f.irigYear;
}

// The fixed part of one frame-info entry: its name, its unit (empty for none) and the name of its
// value type.
struct SEntryForm {
  const char* name;
  const char* unit;
  const char* type;
};

// The order is shared with the values array in AddEntries, which is matched to this table by index
// alone. An entry added, moved or removed here needs the same change there, and the count 17 in
// both arrays and in the loop.
constexpr SEntryForm kEntries[17] = {
    {"IntegrationTime", "us", "float"},  {"NumPresets", "", "int"},         {"DetectorTemp", "K", "float"},
    {"SensorTemp[0]", "K", "float"},     {"SensorTemp[1]", "K", "float"},   {"SensorTemp[2]", "K", "float"},
    {"SensorTemp[3]", "K", "float"},     {"PageIndex", "", "int"},          {"LockinPeriod", "", "int"},
    {"LockinPhase", "", "int"},          {"LockinMin", "", "bool"},         {"LockinMax", "", "bool"},
    {"SignalNumber", "", "int"},         {"LockinMeanValue[0]", "", "int"}, {"LockinMeanValue[1]", "", "int"},
    {"LockinMeanValue[2]", "", "int"},   {"LockinMeanValue[3]", "", "int"},
};

// Adds the same entries in two ways: without a header as placeholders, which let GetReduceObjects
// name them before a frame is chosen, and with a header as the readings of that frame.
void AddEntries(reduce::CFrameInfoExtra& extra, const SZRKImageHeader* f) {
  if (f == nullptr) {
    for (const SEntryForm& e : kEntries) extra.AddPlaceholder(e.name, e.unit, e.type);
    return;
  }
  // Value i belongs to kEntries[i], so these lines must stay in the table's order. The two lock-in
  // marks are written as T or F, where any nonzero byte counts as T.
  const std::string values[17] = {
      CUInt32::ToString(Microseconds(f->integrationTime)),
      CUInt16::ToString(f->pageNumber),
      CFlt32::ToString(f->detectorTemp),
      CFlt32::ToString(f->sensorTemp[0]),
      CFlt32::ToString(f->sensorTemp[1]),
      CFlt32::ToString(f->sensorTemp[2]),
      CFlt32::ToString(f->sensorTemp[3]),
      CUInt8::ToString(f->pageIndex),
      CUInt32::ToString(f->lockinPeriod),
      CUInt32::ToString(f->lockinPhase),
      f->lockinMin != 0 ? "T" : "F",
      f->lockinMax != 0 ? "T" : "F",
      CUInt8::ToString(f->signalNumber),
      CUInt16::ToString(f->lockinMean[0]),
      CUInt16::ToString(f->lockinMean[1]),
      CUInt16::ToString(f->lockinMean[2]),
      CUInt16::ToString(f->lockinMean[3]),
  };
  for (size_t i = 0; i < 17; ++i) extra.Add(kEntries[i].name, values[i], kEntries[i].unit, kEntries[i].type);
}

// Picks between two clocks. With bit 0 of timeFlags set, the IRIG fields give day of year and
// time; otherwise the frame's own clock fields give the time and the file header gives the date.
CDateTime FrameTime(const SZRKImageHeader& f, const SZRKFileHeader& h) {
  if ((f.timeFlags & 1) != 0) {
    // The microseconds of the second are split into milliseconds and a rest: 123456 gives 123 ms
    // and 456 us.
    const CTime time(f.irigHour, f.irigMinute, f.irigSecond, static_cast<uint16_t>(f.irigMicroseconds / 1000 % 65536),
                     static_cast<uint16_t>(f.irigMicroseconds % 1000));
    std::optional<int16_t> year;
    // The year is stored as two digits after 2000, so 24 means 2024. With bit 2 set the year stays
    // empty and the date has only its day of year.
    if ((f.timeFlags & 4) == 0) year = static_cast<int16_t>(2000 + f.irigYear);
    return CDateTime(CIrigDate(year, f.dayOfYear), time, CDateTime::Unknown, std::nullopt);
  }
  // Milliseconds are stored as hundredths plus a thousandths digit, as PutFrame splits them: 45
  // and 6 give 456 ms.
  const CTime time(f.hour, f.minute, f.second, static_cast<uint16_t>(f.hundredths * 10 + f.thousandths),
                   f.microsecond);
  return CDateTime(CDate(h.year, h.month, h.day), time, CDateTime::Unknown, std::nullopt);
}

// The number that begins a tag's text; nothing when the text starts with none, or with one
// no double holds.
std::optional<double> FovValue(CSAFFile& inc, const char* tag) {
  if (inc[tag].ToString().empty()) return std::nullopt;
  // NaN serves as the mark for no number, so a tag that really holds 0 still counts as a value.
  const double v = inc[tag].ToDouble(std::nan(""));
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Describes the recording as a whole: camera, source, one slot per preset, calibration, limits and
// the side files. It fails when the source or camera record cannot be had, or when the first frame
// header of a member file does not load; absent side files do not fail it.
bool CZRKImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const uint16_t stream = streamOffset_;
  const auto info = records.GetSourceInfoForStream(stream, true);
  const auto camera = records.GetObjectOfTypeForStream<CTolvaneCameraInfoReduceObject>(stream, -1, true);
  if (info == nullptr || camera == nullptr) return false;
  // A paged recording is one file, so its header is at index 0. Otherwise each preset has its own
  // file and the initial preset's header speaks for the whole recording.
  const uint32_t main = paged_ ? 0 : initialPreset_;
  const SZRKFileHeader& h = fileHeaders_[main];

  camera->Default();
  camera->valid = true;
  CopyText(camera->camera, h.cameraName, sizeof camera->camera);
  CopyText(camera->lens, h.lensName, sizeof camera->lens);
  CopyText(camera->filter, h.filterName, sizeof camera->filter);
  CopyText(camera->auxText, h.extraName, sizeof camera->auxText);
  CopyText(camera->cameraSerial, h.cameraSerial, sizeof camera->cameraSerial);
  static_assert(sizeof camera->auxFloat == sizeof h.cameraValues);
  std::memcpy(camera->auxFloat, h.cameraValues, sizeof camera->auxFloat);
  camera->auxByte = h.cameraByte;
  camera->auxInt = static_cast<int32_t>(h.cameraWord);
  // The four bytes lie in two separate pairs in the header: the first pair goes to bytes 0 and 1,
  // the second to bytes 2 and 3. StartFile splits them the same way.
  std::memcpy(camera->auxBytes, h.cameraFlags1, 2);
  std::memcpy(camera->auxBytes + 2, h.cameraFlags2, 2);

  info->Default();
  info->valid = true;
  info->adBits = h.significantBits;
  // These texts are taken from the camera record rather than the header, because CopyText has
  // already terminated them there; the camera record must therefore be filled first.
  info->camera = camera->camera;
  info->cameraSerial = camera->cameraSerial;
  info->lens = camera->lens;
  info->filter = camera->filter;
  detail::DescribePlainStream(*info, EDataType::UInt16, width_, height_, EUnit::Counts);
  info->pixelType = DataTypeToPixelType(EDataType::UInt16);
  info->adBitShift = 0;
  info->presetSequencing = info->superframing = multiPreset_;
  // Presets that the loop below skips must read as not available, so all slots are cleared before
  // it.
  for (auto& p : info->presets) p.available = false;

  bool calibrated = false;
  const uint32_t last = paged_ ? kPresets : kMembers;
  // One turn per preset. In a set of files, preset p is file p and its first frame is read; in a
  // paged recording, preset p is page p of file 0 and its first frame has to be looked up.
  for (uint32_t p = 0; p < last; ++p) {
    auto& slot = info->presets[p];
    uint32_t member = p;
    uint32_t index = 0;
    // Whether a frame of the preset gives its readings.
    bool framed = true;
    if (!paged_) {
      if (files_[p] == nullptr) continue;
      if (!LoadFrameHeader(p, 0)) return false;
    } else {
      if (p >= pageCount_) continue;
      index = GetFirstPresetFrame(static_cast<uint8_t>(p));
      member = 0;
      // A page without a frame is a preset of the recording all the same, as the stream
      // offers it (a recording without frames has only such pages, and a copy of it keeps
      // them): it has what its page holds.
      framed = index != kNoFrame;
      // Each paged preset loads its frame header into the same element, imageHeaders_[0].
      // Everything needed from f must be copied into the records before the next turn overwrites
      // it. A header that does not load leaves this preset unavailable, and the loop goes on.
      if (framed && !LoadFrameHeader(0, index)) continue;
    }
    // Stands in for the frame header of a page without frames, so that the code below can read f
    // in either case; its zero detector temperature then goes into the calibration record.
    static const SZRKImageHeader kNoFrameHeader{};
    const SZRKFileHeader& hp = fileHeaders_[member];
    const SZRKImageHeader& f = framed ? imageHeaders_[member] : kNoFrameHeader;
    slot.available = true;
    // Packed fields are read by value: a conditional over them would bind references.
    const float pageSeconds = hasPages_ ? float{pages_[p].integrationTime} : float{hp.integrationTime};
    // A frame in a paged recording states its own integration time, which goes before the page's.
    // Without a frame, or in a set of files, the page's time is used, or the file header's when
    // there are no pages.
    const float seconds = paged_ && framed ? float{f.integrationTime} : pageSeconds;
    // The slot holds milliseconds while the calibration record below holds microseconds: 0.002 s
    // is 2 here and 2000 there.
    const float intTime = seconds * 1000.0f;
    slot.intTime = intTime;
    slot.intTimeValid = true;
    slot.frameRate = 1.0f / hp.framePeriod;
    slot.frameRateValid = true;
    slot.numFrames = frameCounts_[p];
    slot.calibrated = false;

    const auto frameRecord =
        framed ? records.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(stream, int(p), true) : nullptr;
    const auto frameInfo = framed ? records.GetFrameInfoForStream(stream, static_cast<uint8_t>(p), true) : nullptr;
    if (frameRecord != nullptr) {
      FillFrameRecord(*frameRecord, f, hp);
      frameRecord->valid = true;
    }
    // No frame has been chosen yet, so the entries get only their names, units and types;
    // FillFrameRecords clears them and adds the readings.
    if (frameInfo != nullptr) AddEntries(frameInfo->frameExtra, nullptr);

    const SZRKCalibrationWords& source = hasPages_ ? pages_[p].calibration : hp.calibration;
    if (UsableCalibration(source)) {
      const auto cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, int(p), true);
      if (cal != nullptr) {
        calibrated = true;
        slot.calibrated = true;
        slot.minTemp = source.TMin;
        slot.maxTemp = source.TMax;
        FillCalibration(*cal, source);
        cal->valid = true;
        cal->CameraTemp = f.detectorTemp;
        cal->IntTime = seconds * 1000000.0f;
      }
    }
  }

  if (calibrated) {
    if (const auto abate = records.GetAbateCfgForStream(stream, true)) {
      std::vector<reduce::SAbateSortHelper> order;
      // The lookup must not create records here, and it may answer with another preset's record,
      // so the record's own preset is compared with p. Without that test one calibration could be
      // listed under several presets.
      for (uint32_t p = 0; p < kPresets; ++p) {
        const auto cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, int(p), false);
        if (cal == nullptr || !cal->valid || cal->preset != p) continue;
        reduce::SAbateSortHelper entry;
        entry.preset = static_cast<uint8_t>(p);
        // Presets are ordered by their upper temperature, and those with an equal one by
        // integration time.
        entry.sortKey = cal->TMax;
        entry.tieKey = info->presets[p].intTime;
        order.push_back(entry);
        // The limits are 16-bit like the pixels, so only the low 16 bits of each calibration word
        // are kept.
        abate->lowerLimits[p] = static_cast<uint16_t>(cal->Underflow & 0xFFFF);
        abate->upperLimits[p] = static_cast<uint16_t>(cal->Overflow & 0xFFFF);
      }
      reduce::SAbateSortHelper::Sort(order);
      abate->valid = true;
      abate->source = 1;  // enabled
      // Only as many places are written as there are calibrated presets; the places after them
      // keep what the record had.
      for (size_t i = 0; i < order.size(); ++i) abate->presetOrder[i] = order[i].preset;
    }
  }

  if (const auto parameters = records.GetObjectParametersForStream(stream, true)) {
    parameters->Default();
    parameters->valid = true;
    parameters->source = 1;
    // Without a calibration no conversion parameter applies, so the mask is 0.
    parameters->parameterFlags = calibrated ? kCalibratedParameterMask : 0;
  }

  if (fs_ != nullptr && !incPath_.empty() && fs_->IsFile(incPath_)) {
    CSAFFile inc;
    if (inc.Load(fs_, incPath_)) {
      const std::optional<double> horizontal = FovValue(inc, "IHFOV");
      const std::optional<double> vertical = FovValue(inc, "IVFOV");
      // Both angles are needed: a side file with only one of them gives no field-of-view record.
      if (horizontal && vertical) {
        if (const auto fov = records.GetFOVForStream(stream, true)) {
          fov->valid = true;
          fov->iHFov = *horizontal;
          fov->iVFov = *vertical;
        }
      }
    }
  }

  if (fs_ != nullptr && !incPath_.empty()) {
    // Looked at before it is read, for the check of a later workspace update.
    const std::wstring workspace = path::ChangeExtension(incPath_, L".skvset");
    workspaceSeen_ = detail::LookAt(fs_, workspace, kMaxWorkspaceSize);
    detail::LoadWorkspaceFile(fs_, workspace, records, kMaxWorkspaceSize);
  }
  return true;
}

bool CZRKImagerFile::FillFrameRecords(uint32_t frame, bool forFrame, uint8_t& preset,
                                      reduce::CReduceObjectArray& records, uint32_t& member, uint32_t& index) {
  int p = -1;
  // Turns the frame number into its preset p, the file that holds it and the index inside that
  // file. For a number it cannot place, the call fails before a record is touched.
  if (!Locate(frame, p, member, index)) return false;
  preset = static_cast<uint8_t>(p);
  const uint16_t stream = streamOffset_;
  const auto frameInfo = records.GetFrameInfoForStream(stream, preset, true);
  const auto frameRecord = records.GetObjectOfTypeForStream<CTolvaneFrameInfoReduceObject>(stream, p, true);
  std::shared_ptr<CTolvaneFactoryCalReduceObject> cal;
  // A call for a single frame gets a calibration record in any case, reset before the header is
  // read. If the read fails, the record holds defaults and not the values of the frame before.
  if (forFrame) {
    cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, p, true);
    if (cal != nullptr) cal->Default();
  }
  if (frameRecord != nullptr) frameRecord->Default();
  if (!LoadFrameHeader(member, index)) return false;
  const SZRKImageHeader& f = imageHeaders_[member];
  const SZRKFileHeader& h = fileHeaders_[member];

  if (frameInfo != nullptr) {
    frameInfo->valid = true;
    frameInfo->preset = preset;
    // The number reported is the counter stored in the frame header, not the frame argument.
    frameInfo->frame = f.frameCounter;
    frameInfo->frameTime = FrameTime(f, h);
    frameInfo->frameExtra.Clear();
    AddEntries(frameInfo->frameExtra, &f);
  }
  if (frameRecord != nullptr) {
    frameRecord->valid = true;
    frameRecord->preset = preset;
    frameRecord->frame = f.frameCounter;
    FillFrameRecord(*frameRecord, f, h);
  }

  // The page's calibration goes first and the file header's is the fallback; source stays null
  // when neither is usable. StreamP2 is stored outside the calibration words, so it is picked up
  // from the same place as they are.
  const SZRKCalibrationWords* source = nullptr;
  float streamP2 = 0.0f;
  bool fromPage = false;
  if (hasPages_ && UsableCalibration(pages_[p].calibration)) {
    source = &pages_[p].calibration;
    streamP2 = pages_[p].StreamP2;
    fromPage = true;
  } else if (UsableCalibration(h.calibration)) {
    source = &h.calibration;
    streamP2 = h.StreamP2;
  }
  // Outside a single-frame call, a calibration record is created only when there is a calibration
  // to put in it. One that already exists for this preset is still reset, so that it ends up
  // marked invalid below.
  if (!forFrame) {
    if (source != nullptr) {
      cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, p, true);
      if (cal != nullptr) cal->Default();
    } else {
      cal = records.GetObjectOfTypeForStream<CTolvaneFactoryCalReduceObject>(stream, p, false);
      // The preset-less fallback of the lookup is some other preset's record.
      if (cal != nullptr && cal->preset != preset) cal = nullptr;
      if (cal != nullptr) cal->Default();
    }
  }
  if (cal != nullptr) {
    if (source != nullptr) {
      FillCalibration(*cal, *source);
      cal->StreamP2 = streamP2;
      cal->CameraTemp = f.detectorTemp;
      // Follows where the calibration came from: the frame's own time for a paged recording or a
      // page's calibration, else the file header's time, in microseconds.
      cal->IntTime = (paged_ || fromPage ? float{f.integrationTime} : float{h.integrationTime}) * 1000000.0f;
      cal->valid = true;
    } else {
      cal->valid = false;
    }
  }
  return true;
}

bool CZRKImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  uint32_t member = 0;
  uint32_t index = 0;
  return FillFrameRecords(frame, true, preset, records, member, index);
}

// Only the two records kept in side files can change. The answer holds for the moment only, so
// UpdateReduceObject and RemoveReduceObject test for a writer again.
bool CZRKImagerFile::CanUpdateReduceObject(SGuid typeID) {
  // Not while another writer (a process, or another object) writes the recording.
  return (typeID == reduce::CFOVReduceObject::typeID || typeID == reduce::CWorkspaceReduceObject::typeID) &&
         !(fs_ != nullptr && !path_.empty() && IsBeingWritten(fs_, path_, files_[0].get()));
}

// Both side files are replaced whole (a complete new file renamed over the old one), so
// that a failed update leaves the former one, under the update lock of their folder so
// that two processes never interleave, nor an update and a writer's Create: under it the
// recording must still be the one this object read, written by no one else. The field of view is set in the side file as it
// is then, keeping what another process wrote there; the workspace is one text built
// from what was read, so one changed since this object read it refuses the update.
// The refusals of a record change that find nothing to change, each one line.
bool CZRKImagerFile::Refuse(const char* method, const std::string& why) const {
  logger()->WriteLine(fmt::format("CZRKImagerFile::{}: Error: {}; {} and its side files are as they were.", method,
                                  why, path_.empty() ? std::string("a stream without a name") : "\"" + toutf8(path_) + "\""));
  return false;
}

// True means that an open member file is no longer the one this object read and the change must
// stop. The answer holds only while the side folder's lock is held, so callers take the lock
// first. A member without a name of its own is checked under the recording's path.
bool CZRKImagerFile::NotAsRead(const char* who) {
  for (uint32_t k = 0; k < kMembers; ++k) {
    const std::wstring& name = memberNames_[k].empty() ? path_ : memberNames_[k];
    if (files_[k] != nullptr && RefuseUnlessAsRead(fs_, name, files_[k].get(), who)) return true;
  }
  return false;
}

bool CZRKImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (record == nullptr) return Refuse("UpdateReduceObject", "no record is given");
  if (fs_ == nullptr || incPath_.empty())
    return Refuse("UpdateReduceObject", "a recording of a caller's stream, or of none, has no side files to change");
  if (RefuseWhileWritten(fs_, path_, files_[0].get(), "CZRKImagerFile::UpdateReduceObject")) return false;
  const SGuid type = record->GetTypeID();
  if (type == reduce::CFOVReduceObject::typeID) {
    // The type ID is only what the record says of itself; the cast checks that the object really
    // is of that class before its fields are read.
    const auto* fov = dynamic_cast<const reduce::CFOVReduceObject*>(record.get());
    if (fov == nullptr) return Refuse("UpdateReduceObject", "the field-of-view record is of another class");
    CUpdateLock lock;
    // The order matters: the lock first, then the check under it. The lock lives to the end of
    // this block, so the side file is read, changed and replaced without another holder in
    // between.
    if (!detail::LockSideFolder(fs_, incPath_, lock) || NotAsRead("CZRKImagerFile::UpdateReduceObject")) return false;
    CSAFFile inc;
    if (!inc.Load(fs_, incPath_)) {
      // Other tags of a side file that exists but does not read would be lost.
      if (fs_->IsFile(incPath_)) {
        zrk::LogError("UpdateReduceObject", "cannot read the side file", incPath_);
        return false;
      }
      inc.New(true);
    }
    // An invalid record means that the field of view is to go: its two tags are removed and the
    // file's other tags stay.
    if (!fov->valid) {
      inc.RemoveTag("IHFOV");
      inc.RemoveTag("IVFOV");
    } else {
      inc.SetTagValue("IHFOV", fmt::format("{:0.4f}", fov->iHFov));
      inc.SetTagValue("IVFOV", fmt::format("{:0.4f}", fov->iVFov));
    }
    const detail::ESideChange made = detail::ReplaceHeaderSide(fs_, incPath_, inc, path_);
    if (made == detail::ESideChange::Made) return true;
    zrk::LogError("UpdateReduceObject", detail::SideChangeWords(made, "cannot write the field of view into"), incPath_);
    return false;
  }
  if (type == reduce::CWorkspaceReduceObject::typeID) {
    const auto* workspace = dynamic_cast<const reduce::CWorkspaceReduceObject*>(record.get());
    if (workspace == nullptr) return Refuse("UpdateReduceObject", "the workspace record is of another class");
    const std::wstring path = path::ChangeExtension(incPath_, L".skvset");
    // The size is checked before the lock is taken, so a text that the reader's limit would refuse
    // never holds up others.
    if (!detail::WorkspaceFits(workspace->workspaceText, kMaxWorkspaceSize, path, "CZRKImagerFile::UpdateReduceObject"))
      return false;
    CUpdateLock lock;
    if (!detail::LockSideFolder(fs_, path, lock) || NotAsRead("CZRKImagerFile::UpdateReduceObject") ||
        !detail::StillAsSeen(fs_, path, workspaceSeen_, kMaxWorkspaceSize, "CZRKImagerFile::UpdateReduceObject"))
      return false;
    const detail::ESideChange made = detail::ReplaceSideBytes(fs_, path, workspace->workspaceText, path_);
    // Looked at again whatever the outcome, so that the next update compares with the file as this
    // attempt left it; otherwise this object's own change would look like someone else's.
    workspaceSeen_ = detail::LookAt(fs_, path, kMaxWorkspaceSize);
    if (made == detail::ESideChange::Made) return true;
    zrk::LogError("UpdateReduceObject", detail::SideChangeWords(made, "cannot write the workspace into"), path);
    return false;
  }
  return Refuse("UpdateReduceObject", fmt::format("a ZRK recording takes changes of its field of view and workspace "
                                                  "only, not of its {} record",
                                                  record->GetName()));
}

// The field of view and the workspace belong to the whole recording: the stream and the
// preset are not read.
bool CZRKImagerFile::RemoveReduceObject(uint16_t, SGuid typeID, int) {
  if (fs_ == nullptr || incPath_.empty())
    return Refuse("RemoveReduceObject", "a recording of a caller's stream, or of none, has no side files to change");
  if (RefuseWhileWritten(fs_, path_, files_[0].get(), "CZRKImagerFile::RemoveReduceObject")) return false;
  std::wstring path;
  const bool workspace = typeID == reduce::CWorkspaceReduceObject::typeID;
  if (typeID == reduce::CFOVReduceObject::typeID) path = incPath_;
  if (workspace) path = path::ChangeExtension(incPath_, L".skvset");
  // The path doubles as the test of the type: it stays empty for a record that has no side file.
  if (path.empty()) {
    const std::string name = reduce::reduceObjectFactory()->GetNameFromTypeID(typeID);
    return Refuse("RemoveReduceObject", fmt::format("a ZRK recording takes changes of its field of view and "
                                                    "workspace only, not of its {} record",
                                                    name.empty() ? std::string("such") : name));
  }
  CUpdateLock lock;
  // Only the workspace is compared with what was seen earlier, since workspaceSeen_ keeps the
  // state of that file alone.
  if (!detail::LockSideFolder(fs_, path, lock) || NotAsRead("CZRKImagerFile::RemoveReduceObject") ||
      (workspace &&
       !detail::StillAsSeen(fs_, path, workspaceSeen_, kMaxWorkspaceSize, "CZRKImagerFile::RemoveReduceObject")))
    return false;
  // A side file that is not there is removed already; one that stays is a failure, and so
  // is a removal that a crash could undo.
  std::string why;
  const detail::ESideChange removed = detail::RemoveSideFile(fs_, path, &why);
  // The state after the removal becomes the new basis, so that a later update from this object is
  // not refused because of its own removal.
  if (workspace) workspaceSeen_ = detail::LookAt(fs_, path, kMaxWorkspaceSize);
  if (removed == detail::ESideChange::Made) return true;
  zrk::LogError("RemoveReduceObject", detail::SideChangeWords(removed, "cannot remove", why), path);
  return false;
}

}  // namespace tqa::file
