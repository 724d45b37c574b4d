// The format "SEQ-OSP", writing: creating recordings, frames, finishing and renaming,
// and record updates in an open file.
//
// Every write is checked: a container start, a frame or a frame count that does not reach
// the file fails the call that made it (a frame is cut off again), and a file whose count
// could not be written keeps its name.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/seqosp/seqosplayout.h"
#include "framework/formatlimits.h"
#include "framework/callerstream.h"
#include "tqa/beingwritten.h"
#include "tqa/boundedfile.h"
#include "tqa/fileupdate.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tibernefilter.h"
#include "tqareduce/tiberneframeinfo.h"

namespace tqa::file {

namespace {

using reduce::CReduceObjectArray;

using seqosp::kAnyVersion;
constexpr int64_t kFirstData = 320;

std::shared_ptr<reduce::CSourceInfoReduceObject> Source(CReduceObjectArray& records) {
  return records.GetObjectOfTypeForStream<reduce::CSourceInfoReduceObject>(0, -1, false);
}

std::shared_ptr<reduce::COsprenFactoryCalReduceObject> FactoryCal(CReduceObjectArray& records, int preset) {
  return records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(0, preset, false);
}

bool IsUInt16Source(const reduce::CSourceInfoReduceObject& s) {
  return s.dataType == EDataType::UInt16 && IsPixelBaseType(s.pixelType, DataTypeToPixelType(EDataType::UInt16));
}

void Log(const std::string& line) { logger()->WriteLine(line); }

// Every frame carries its camera's header row, which decoded frames bring in the Tiberne
// record: a recording of this format gives one, and so does a camera's stream whose frame
// header is the Tiberne one (also as a QMS file keeps it). Records with neither would see
// each frame refused, where another format holds them.
bool CarriesCameraHeader(const CReduceObjectArray& records) {
  return std::any_of(records.begin(), records.end(), [](const auto& r) {
    if (r == nullptr || r->stream != 0) return false;
    if (r->GetTypeID() == reduce::CTiberneFrameInfoReduceObject::classTypeID()) return true;
    const auto* header = dynamic_cast<const reduce::CFrameHeaderReduceObject*>(r.get());
    return header != nullptr && header->headerType == reduce::kHeaderTypeTiberne;
  });
}

// Where the extension of a path's last component starts, or the path's end.
size_t ExtensionAt(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path.size();
  return dot;
}

bool WriteAll(IFile& f, const void* data, uint32_t count) { return f.Write(data, count) == count; }

void PutBE16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

}  // namespace

IImagerFile::ECanCreateResult CSEQImagerFile::CanCreate(CReduceObjectArray& records, uint32_t flags) {
  const auto source = Source(records);
  if (source == nullptr || (flags & kFlagQVMOV) != 0) return ECanCreateResult::None;
  if ((flags & kFlagCallerStream) != 0 && ((flags & kFlagOnePreset) == 0 || (flags & kFlagSingleFrame) == 0))
    return ECanCreateResult::None;
  if (records.numStreams() >= 2 || !IsUInt16Source(*source) || source->baseUnit != EUnit::Counts)
    return ECanCreateResult::None;
  if (!records.HasObjectOfType(reduce::COsprenFactoryCalReduceObject::classTypeID(), true))
    return ECanCreateResult::None;
  if ((flags & kFlagDecodedFrames) != 0 && !CarriesCameraHeader(records)) return ECanCreateResult::None;
  return ECanCreateResult::Full;
}

bool CSEQImagerFile::CreateChecks(CReduceObjectArray& records) {
  const auto source = Source(records);
  if (source == nullptr || !records.HasObjectOfType(reduce::COsprenFactoryCalReduceObject::classTypeID(), true)) {
    Log("CSEQImagerFile::Create: Source or CameraInfo object is NULL.");
    return false;
  }
  Close();
  if (!IsUInt16Source(*source)) {
    Log("CSEQImagerFile::Create: Unsupported pixel type.");
    return false;
  }
  presetFiles = source->presetSequencing;
  width_ = source->imageWidth;
  height_ = source->imageHeight;
  for (uint32_t& c : frameCount_) c = 0;
  // The frame entry's element size is a 32-bit field.
  if (FrameBytes(width_, height_) > 0xFFFFFFFF) {
    Log(fmt::format("CSEQImagerFile::Create: Frames of {} x {} pixels do not fit the frame entry.", width_, height_));
    return false;
  }
  return true;
}

void CSEQImagerFile::FillPresetRecord(int p, CReduceObjectArray& records) {
  SSourceInfo& r = presetRecords[p];
  r = SSourceInfo{};
  r.spare = 0;
  const auto source = Source(records);
  r.superframing = source->superframing ? 1 : 0;
  r.integrationTime = source->presets[p].intTime;
  if (const auto fov = records.GetFOVForStream(0, false)) {
    r.fovFirst[0] = fov->iHFov;
    r.fovFirst[1] = fov->iVFov;
    r.fovFirstValid = fov->valid ? 1 : 0;
    r.fovSecond[0] = fov->cameraIHFov;
    r.fovSecond[1] = fov->cameraIVFov;
    r.fovSecondValid = fov->cameraIFovValid ? 1 : 0;
  }
}

void CSEQImagerFile::FillHeader(int p, CReduceObjectArray& records) {
  _ospren_image_data_t& h = headers[p];
  std::memset(static_cast<void*>(&h), 0, sizeof h);
  std::memcpy(h.formatId, "QR2", 4);
  h.Set<uint32_t>(4, 2);
  h.Set<uint16_t>(8, 8);
  h.Set<uint16_t>(10, 9);
  h.Set<uint16_t>(36, 2);
  h.Set<uint16_t>(38, static_cast<uint16_t>(width_));
  h.Set<uint16_t>(40, static_cast<uint16_t>(height_));
  h.firstColumn = 0;
  h.lastColumn = static_cast<uint16_t>(width_ - 1);
  h.firstRow = 1;
  h.lastRow = static_cast<uint16_t>(height_);
  h.bitDepth = 14;
  h.objectPar = _object_par_t{1.0f, 293.15f, 293.15f, 0.0f, 0.0f, 1.0f, 293.15f, 1.0f, {}};
  h.calParam.calType[0] = 2;
  h.calParam.calFlag = 1;
  h.adjustPar.mode = 2;
  h.Set<float>(750, 1.0f);
  h.Set<float>(754, 1.0f);
  const auto source = Source(records);
  h.Set<uint16_t>(_ospren_image_data_t::kFrameRate, num::saturate_to<uint16_t>(source->presets[p].frameRate));
  if (const auto cal = FactoryCal(records, p)) {
    seqosp::CalToHeader(*cal, h);
    h.objectPar = _object_par_t{0.92f, 293.15f, 293.15f, 1.0f, 0.3f, 0.0f, 293.15f, 1.0f, {}};
  }
  // The object parameters the recording is given are those its frames convert with; the
  // values above stand where it is given none.
  if (const auto op = records.GetObjectParameters(false); op != nullptr && op->valid) {
    _object_par_t& o = h.objectPar;
    o.emissivity = op->emissivity;
    o.reflectedTemp = op->reflectedTemp;
    o.atmosphereTemp = op->atmosphereTemp;
    o.distance = op->distance;
    o.relativeHumidity = op->relativeHumidity;
    o.atmTransmission = op->estAtmosphericTransmission;
    o.extOpticsTemp = op->extOpticsTemp;
    o.extOpticsTransmission = op->extOpticsTransmission;
  }
}

bool CSEQImagerFile::AppendEntry(int p, IFile& f, uint16_t type, const void* data, uint32_t size) {
  SPending& w = pending[p];
  if (f.Seek(w.next, IFile::kBegin) != w.next || !WriteAll(f, data, size)) return false;
  SPending::SSlot slot;
  slot.type = type;
  slot.version = 100;
  slot.id = w.nextId++;
  slot.offset = static_cast<uint32_t>(w.next);
  slot.elementSize = size;
  slot.count = 1;
  w.slots.push_back(slot);
  w.next += size;
  return true;
}

bool CSEQImagerFile::StartContainer(int p, IFile& f) {
  pending[p] = SPending{};
  const auto bytes = presetRecords[p].ToBytes();
  return AppendEntry(p, f, kPresetEntry, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

namespace {

// A table written through a saver into memory first, so that its entry is one checked write.
template <class Save>
bool Staged(std::vector<uint8_t>& out, Save save) {
  auto mem = CMemFile::Create();
  if (!save(mem.get())) return false;
  out.assign(mem->data(), mem->data() + mem->size());
  return true;
}

}  // namespace

bool CSEQImagerFile::WriteCorrection(int p, IFile& f, CReduceObjectArray& records) {
  const auto corr = records.GetObjectOfTypeForStream<reduce::CCorrectionReduceObject>(0, p, false);
  if (corr == nullptr) return true;
  if (corr->width > 0xFFFF || corr->height > 0xFFFF) return false;
  const auto w = static_cast<uint16_t>(corr->width), h = static_cast<uint16_t>(corr->height);
  std::vector<uint8_t> bytes;
  const uint8_t flags = corr->tableFlags;
  if ((flags & 1) != 0 && corr->gains != nullptr) {
    if (!Staged(bytes, [&](IFile* m) { return CNormFile::SaveGainTable(m, w, h, 0, corr->gains); }) ||
        !AppendEntry(p, f, kGainEntry, bytes.data(), static_cast<uint32_t>(bytes.size())))
      return false;
  }
  if ((flags & 2) != 0 && corr->offsets != nullptr) {
    if (!Staged(bytes, [&](IFile* m) { return CNormFile::SaveOffsetTable(m, w, h, 0, corr->offsets); }) ||
        !AppendEntry(p, f, kOffsetEntry, bytes.data(), static_cast<uint32_t>(bytes.size())))
      return false;
  }
  if ((flags & 4) != 0 && corr->badPixelFlags != nullptr) {
    if (!Staged(bytes, [&](IFile* m) {
          return CNormFile::SaveBadPixelTable(m, w, h, 0, corr->badPixelFlags, corr->badPixelMap);
        }) ||
        !AppendEntry(p, f, kBadPixelEntry, bytes.data(), static_cast<uint32_t>(bytes.size())))
      return false;
  }
  return true;
}

bool CSEQImagerFile::CloseContainer(int p, IFile& f) {
  SPending& w = pending[p];
  SPending::SSlot frames;
  frames.type = kFrameEntry;
  frames.subtype = kFrameSubtype;
  frames.version = 103;
  frames.id = w.nextId++;
  frames.offset = static_cast<uint32_t>(w.next);
  frames.elementSize = static_cast<uint32_t>(FrameBytes(width_, height_));
  frames.count = 1;
  w.slots.push_back(frames);
  const size_t slot = w.slots.size() - 1;
  frameCountOffset[p] = static_cast<uint32_t>(64 + 32 * slot + 24);
  uint8_t start[kFirstData] = {};
  std::memcpy(start, "KQE", 4);
  std::memcpy(start + 4, "Tarvisk", 7);
  PutBE32(start + 20, 100);
  PutBE32(start + 24, 64);
  PutBE32(start + 28, static_cast<uint32_t>(w.slots.size()));
  PutBE32(start + 32, w.nextId);
  for (size_t i = 0; i < w.slots.size(); ++i) {
    uint8_t* s = start + 64 + 32 * i;
    const SPending::SSlot& e = w.slots[i];
    PutBE16(s, e.type);
    PutBE16(s + 2, e.subtype);
    PutBE32(s + 4, e.version);
    PutBE32(s + 8, e.id);
    PutBE32(s + 12, e.offset);
    PutBE32(s + 16, e.elementSize);
    PutBE32(s + 20, e.aux);
    PutBE32(s + 24, e.count);
  }
  if (f.Seek(0, IFile::kBegin) != 0 || !WriteAll(f, start, sizeof start)) return false;
  countWritten_[p] = frames.count;
  framesAt_[p] = w.next;
  return true;
}

bool CSEQImagerFile::Create(std::unique_ptr<IFile>&& file, CReduceObjectArray& records, uint32_t) {
  if (!CreateChecks(records)) return false;
  if (file == nullptr) return false;
  const auto source = Source(records);
  int p = 0;
  for (int k = kPresets - 1; k >= 0; --k) {
    if (source->presets[k].available) p = k;
  }
  createdPreset = p;
  FillPresetRecord(p, records);
  IFile& f = *file;
  if (!MarkBeingWritten(&f, "CSEQImagerFile::Create")) {
    Close();
    return false;
  }
  bool ok = StartContainer(p, f);
  FillHeader(p, records);
  const auto rcal = records.GetObjectOfTypeForStream<reduce::CRCalReduceObject>(0, -1, false);
  if (ok && rcal != nullptr && rcal->calFile.pageCount() > 0) {
    calibration_ = rcal->calFile;
    std::vector<uint8_t> bytes;
    if (rcal->calFile.Extract(presetCalibrations[p], p)) {
      ok = Staged(bytes, [&](IFile* m) { return presetCalibrations[p].Save(m, 0); }) &&
           AppendEntry(p, f, kCalibrationEntry, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }
  ok = ok && WriteCorrection(p, f, records) && CloseContainer(p, f);
  if (!ok) {
    // The caller keeps the stream.
    EndBeingWritten(&f);
    Close();
    return false;
  }
  writeFiles[p] = std::move(file);
  return true;
}

bool CSEQImagerFile::Create(IFileSystem* fs, const std::wstring& pathIn, CReduceObjectArray& records, uint32_t) {
  if (!CreateChecks(records)) return false;
  if (fs == nullptr) return false;
  std::wstring path = pathIn;
  const bool named = path::WildcardMatch(L"*-PS?.*", path);
  const size_t ext = ExtensionAt(path);
  if (!presetFiles && named) {
    path.erase(ext - 4, 4);
  } else if (presetFiles && !named) {
    path.insert(ext, L"-PSX");
  }
  openedPath = path;
  for (int p = 0; p < kPresets; ++p) FillPresetRecord(p, records);
  const auto source = Source(records);
  // A recording that cannot be started leaves no file behind that a reader could take for
  // one.
  std::vector<std::wstring> created;
  const auto abandon = [&](const std::string& line) {
    if (!line.empty()) Log(line);
    for (auto& f : writeFiles) {
      if (f != nullptr) f->Close();
      f.reset();
    }
    Close();
    for (const std::wstring& name : created) fs->RemoveFile(name);
    return false;
  };
  const auto open = [&](int p, const std::wstring& name) {
    // Nor is a recording another writer is making, or an update changing, emptied under
    // it: a refusal leaves that file as it was, and the files made before it go.
    writeFiles[p] = CreateBeingWritten(fs, name, EOpenMode::CreateAlways | EOpenMode::Write, "CSEQImagerFile::Create");
    if (writeFiles[p] == nullptr) return abandon("");
    created.push_back(name);
    presetPaths[p] = name;
    if (StartContainer(p, *writeFiles[p])) return true;
    return abandon(fmt::format("CSEQImagerFile::Create: Failed to write \"{}\".", toutf8(name)));
  };
  bool ok = true;
  createdPreset = -1;
  if (!presetFiles) {
    int p = 0;
    for (int k = kPresets - 1; k >= 0; --k) {
      if (source->presets[k].available) p = k;
    }
    createdPreset = p;
    if (!open(p, path)) return false;
  } else {
    const size_t dash = path.rfind(L'-');
    const std::wstring base = path.substr(0, dash + 3);
    const std::wstring extension = path.substr(ExtensionAt(path));
    for (int p = 0; p < kPresets && ok; ++p) {
      if (!source->presets[p].available) continue;
      if (createdPreset < 0) createdPreset = p;
      if (!open(p, base + static_cast<wchar_t>(L'0' + p) + extension)) return false;
    }
  }
  if (createdPreset < 0) createdPreset = 0;
  for (int p = 0; p < kPresets; ++p) FillHeader(p, records);
  const auto rcal = records.GetObjectOfTypeForStream<reduce::CRCalReduceObject>(0, -1, false);
  if (rcal != nullptr && rcal->calFile.pageCount() > 0) {
    calibration_ = rcal->calFile;
    for (int p = 0; p < kPresets && ok; ++p) {
      if (!rcal->calFile.Extract(presetCalibrations[p], p) || writeFiles[p] == nullptr) continue;
      std::vector<uint8_t> bytes;
      ok = Staged(bytes, [&](IFile* m) { return presetCalibrations[p].Save(m, 0); }) &&
           AppendEntry(p, *writeFiles[p], kCalibrationEntry, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }
  for (int p = 0; p < kPresets && ok; ++p) {
    if (writeFiles[p] != nullptr) ok = WriteCorrection(p, *writeFiles[p], records);
  }
  for (int p = 0; p < kPresets && ok; ++p) {
    if (writeFiles[p] != nullptr) ok = CloseContainer(p, *writeFiles[p]);
  }
  if (!ok) return abandon(fmt::format("CSEQImagerFile::Create: Failed to write \"{}\".", toutf8(path)));
  createdOn_ = fs;
  return true;
}

bool CSEQImagerFile::PutFrame(TypedImageView image, uint8_t preset, CReduceObjectArray& records) {
  if (failed_ || image.type != EDataType::UInt16 || image.width != width_ || image.height != height_ ||
      image.data == nullptr || image.rowStride != image.width * 2 || preset >= kPresets ||
      writeFiles[preset] == nullptr) {
    if (!failed_)
      Log(fmt::format("CSEQImagerFile::PutFrame: Error: a frame of \"{}\" is refused: the recording takes "
                      "16-bit frames of {} x {} pixels, packed, of presets it was started with.",
                      toutf8(preset < kPresets ? presetPaths[preset] : presetPaths[0]), width_, height_));
    return false;
  }
  const auto cal = FactoryCal(records, preset);
  const auto info = records.GetObjectOfTypeForStream<reduce::CFrameInfoReduceObject>(0, preset, false);
  const auto tb = records.GetObjectOfTypeForStream<reduce::CTiberneFrameInfoReduceObject>(0, preset, false);
  if (cal == nullptr || info == nullptr || tb == nullptr) {
    Log(fmt::format("CSEQImagerFile::PutFrame: Error: a frame of \"{}\" is refused: it comes without {}.",
                    toutf8(presetPaths[preset]),
                    cal == nullptr ? "the preset's factory calibration"
                                   : info == nullptr ? "a frame-information record" : "its camera's frame header"));
    return false;
  }
  _ospren_image_data_t& h = headers[preset];
  h.imageInfo.frontPanelTemp = cal->frontPanelTemp;
  h.imageInfo.airGapTemp = cal->airGapTemp;
  h.imageInfo.dewarTemp = cal->dewarTemp;
  h.Set<uint32_t>(_ospren_image_data_t::kFrameNumber, numFrames());
  h.Set<uint64_t>(_ospren_image_data_t::kFrameTime, seqosp::ToFileTime(info->frameTime));
  IFile& f = *writeFiles[preset];
  const uint64_t elementSize = FrameBytes(width_, height_);
  const uint32_t kept = frameCount_[preset];
  // The file's frame entry holds its frames' bytes in one 32-bit size: a frame past it
  // would leave a file that no reader opens.
  const uint64_t limit = detail::FormatLimits().seqOspFrameBytes;
  const uint64_t maxFrames = std::min<uint64_t>(limit / elementSize, 0xFFFFFFFE);
  if (uint64_t{kept} + 1 > maxFrames) {
    failed_ = true;
    Log(fmt::format("CSEQImagerFile::PutFrame: Error: frame {} of \"{}\" is refused: SEQ-OSP holds at most {} of "
                    "frames in one file ({} frames of {} bytes); the recording keeps the frames before it.",
                    numFrames(), toutf8(presetPaths[preset]), detail::LimitText(limit), maxFrames, elementSize));
    return false;
  }
  const int64_t at = framesAt_[preset] + static_cast<int64_t>(uint64_t{kept} * elementSize);
  // The count runs ahead of the frames, written before them a batch at a time: a frame
  // is in the file once it is there whole (a reader counts only whole frames), so a frame
  // that fails is never counted even where the file cannot be cut back, and a killed
  // writer keeps every frame it wrote. Finish writes the exact count.
  if (countWritten_[preset] < kept + 1 &&
      !WriteCount(preset, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{kept} + kCountAhead, maxFrames)))) {
    failed_ = true;
    Log(fmt::format("CSEQImagerFile::PutFrame: Error: frame {} of \"{}\" could not be written.", kept,
                    toutf8(presetPaths[preset])));
    return false;
  }
  // Header, header row and pixels in one write. The row is as wide as the image; the
  // record's words fill its start.
  frameBytes_.resize(static_cast<size_t>(elementSize));
  uint8_t* const row = frameBytes_.data() + kHeaderSize;
  const size_t rowBytes = size_t{width_} * 2;
  const size_t words = std::min<size_t>({tb->headerWords, width_, reduce::CTiberneFrameInfoReduceObject::kHeaderWords});
  std::memcpy(frameBytes_.data(), &h, kHeaderSize);
  std::memcpy(row, tb->header, words * 2);
  std::memset(row + words * 2, 0, rowBytes - words * 2);
  std::memcpy(row + rowBytes, image.data, size_t{width_} * height_ * 2);
  if (f.Seek(at, IFile::kBegin) != at || !WriteAll(f, frameBytes_.data(), static_cast<uint32_t>(elementSize))) {
    // Cut off again where the file lets it, so that the file stays one of whole frames;
    // none follows it.
    f.SetSize(at);
    failed_ = true;
    Log(fmt::format("CSEQImagerFile::PutFrame: Error: frame {} of \"{}\" could not be written.", kept,
                    toutf8(presetPaths[preset])));
    return false;
  }
  ++frameCount_[preset];
  return true;
}

bool CSEQImagerFile::WriteCount(int p, uint32_t count) {
  if (frameCountOffset[p] == 0) return true;
  IFile& f = *writeFiles[p];
  uint8_t bytes[4];
  PutBE32(bytes, count);
  const int64_t at = frameCountOffset[p];
  const uint32_t was = countWritten_[p];
  // The file's count never falls below the frames it holds whole, whatever part of a
  // write reaches it: a higher count goes in as one write (any first part of it over the
  // old one counts at least as many), a lower one byte by byte from the last (every state
  // between keeps the old leading bytes, so counts at least the new count).
  if (was != kCountUnknown && count > was) {
    const uint32_t n = f.Seek(at, IFile::kBegin) == at ? f.Write(bytes, 4) : 0;
    countWritten_[p] = n == 4 ? count : n == 0 ? was : kCountUnknown;
    return n == 4;
  }
  for (int k = 3; k >= 0; --k) {
    if (f.Seek(at + k, IFile::kBegin) != at + k || f.Write(bytes + k, 1) != 1) {
      if (k < 3) countWritten_[p] = kCountUnknown;
      return false;
    }
  }
  countWritten_[p] = count;
  return true;
}

bool CSEQImagerFile::Finish() {
  // A recording keeps its frame size in its frames' headers alone, and its records are
  // read with frame 0: one without a frame would open as 0 x 0 without them, which no
  // host can show. It is refused, and what was written for it goes again: the files made
  // at a path are removed, a caller's stream (the recording's from its first byte) is cut
  // back to nothing.
  bool writing = false;
  for (const auto& f : writeFiles) writing = writing || f != nullptr;
  if (writing && numFrames() == 0) {
    bool cut = true;
    for (int p = 0; p < kPresets; ++p) {
      if (writeFiles[p] == nullptr) continue;
      if (createdOn_ == nullptr) cut = writeFiles[p]->SetSize(0) && cut;
      writeFiles[p]->Close();
      writeFiles[p].reset();
      renamePending_[p] = false;
      if (createdOn_ != nullptr) createdOn_->RemoveFile(presetPaths[p]);
    }
    Log(createdOn_ != nullptr
            ? fmt::format("CSEQImagerFile::Finish: Error: a recording without frames cannot be stored in \"{}\": "
                          "SEQ-OSP keeps the frame size in the frames; its files are removed.",
                          toutf8(openedPath))
            : fmt::format("CSEQImagerFile::Finish: Error: a recording without frames cannot be stored in a caller's "
                          "stream: SEQ-OSP keeps the frame size in the frames; what was written into it {}.",
                          cut ? "is cut off" : "cannot be cut off"));
    return false;
  }
  bool ok = true;
  for (int p = 0; p < kPresets; ++p) {
    if (writeFiles[p] == nullptr) continue;
    IFile& f = *writeFiles[p];
    const char* failed = nullptr;
    if (frameCountOffset[p] != 0 && countWritten_[p] != frameCount_[p] && !WriteCount(p, frameCount_[p])) {
      failed = "write the frame count of";
    } else if (countSynced_[p] != countWritten_[p] && !f.Sync()) {
      failed = "write through to the disk";
    } else {
      countSynced_[p] = countWritten_[p];
      EndBeingWritten(&f);
    }
    if (failed != nullptr) {
      Log(fmt::format("CSEQImagerFile::Finish: Failed to {} \"{}\".", failed, toutf8(presetPaths[p])));
      ok = false;
      continue;  // the name stays: the file is not complete
    }
    if (renamePending_[p]) {
      f.Close();
      writeFiles[p].reset();
      renamePending_[p] = false;
      if (!fileSystem()->Move(presetPaths[p], targetPaths[p])) {
        Log(fmt::format("CSEQImagerFile::Finish: Failed to rename \"{}\" to \"{}\".", toutf8(presetPaths[p]),
                        toutf8(targetPaths[p])));
        ok = false;
      } else {
        presetPaths[p] = targetPaths[p];
      }
    }
  }
  return ok;
}

bool CSEQImagerFile::ChangeName(const std::wstring& name, bool singleImage) {
  for (int p = 0; p < kPresets; ++p) {
    targetPaths[p] = name;
    if (presetFiles) targetPaths[p] += towide(fmt::format("-PS{}", p));
    targetPaths[p] += singleImage ? L".img" : L".seq";
    if (!ascii_case_equals(targetPaths[p], presetPaths[p])) renamePending_[p] = true;
  }
  return true;
}

std::unique_ptr<IFile> CSEQImagerFile::ReleaseFile() {
  // Only a finished recording's stream is handed on: after a finishing that failed the
  // caller gets none (an extraction then reports its copy as failed).
  const bool finished = Finish();
  std::unique_ptr<IFile> f = std::move(writeFiles[createdPreset & 3]);
  // A recording opened over a stream hands that stream back once its container is closed.
  containers[0].Close();
  if (f == nullptr) f = std::move(callerStream);
  Close();
  if (!finished) f.reset();
  return f;
}

namespace {
// The records a SEQ-OSP recording keeps a place for that a change can rewrite.
bool Offered(SGuid type) {
  return type == reduce::CCorrectionReduceObject::classTypeID() || type == reduce::CFOVReduceObject::classTypeID();
}
}  // namespace

bool CSEQImagerFile::CanUpdateReduceObject(SGuid type) {
  if (!Offered(type)) return false;
  // Not while another writer (a process, or another object) writes a preset file.
  for (const CKQEFile& open : containers)
    if (open.openedByPath && IsBeingWritten(open.fileSystem, open.path, open.file.get())) return false;
  return true;
}

// Record updates are written in place: each preset file's change is gathered over it
// (CInPlaceUpdate), edited as a container of its own, and every change is complete in
// memory before the first goes into its file, under an undo journal of the bytes it
// overwrites; afterwards each changed preset is read again from its file. A change that
// moves the frames (an entry added or grown before them) or would write more than the
// room of an in-place change is made on a working copy of its file instead
// (CFileUpdate), which takes the file's place, so that readers that have the file open
// keep finding its frames. A failure before the first file is written leaves every file as it
// was; one while the changes go in leaves each file whole, old or new, the later ones old.
bool CSEQImagerFile::ChangePresets(const char* what, const std::vector<int>& presets,
                                   const std::function<bool(int, CKQEFile&)>& edit) {
  constexpr uint64_t kInPlaceRoom = uint64_t{16} << 20;
  struct SChange {
    int preset;
    IFileSystem* fs;
    std::wstring path;
    CInPlaceUpdate inPlace;
    CFileUpdate copy;
    bool copied = false;
    // What the file as changed in place is held to before the change counts as made.
    std::function<bool(IFile&)> holds;
    bool Commit() { return copied ? copy.Commit() : inPlace.Commit(holds); }
    void Abort() {
      inPlace.Abort();
      copy.Abort();
    }
  };
  std::vector<std::unique_ptr<SChange>> changes;
  const auto fail = [&](int p, const char* why) {
    Log(fmt::format("CSEQImagerFile::UpdateReduceObject: Error: {} of \"{}\" {}.", what, toutf8(presetPaths[p]),
                    why));
    return false;
  };
  // moved: the change moved the frames (readers of the file would no longer find them);
  // kept: the changed file passes the open's rule and gives the frames the file gave (an
  // entry appended behind a cut frame would otherwise complete it, or start inside it).
  const auto edited = [&](int p, IFile* file, bool& moved, bool& kept) {
    CKQEFile work;
    if (!work.OpenForChange(std::make_unique<detail::CCallerStream>(file))) return false;
    // The index as the file holds it now is held to the open's rule before anything is
    // written: an edit writes only inside the file or at its end.
    CKQEFile::CIndex* frames = work.GetIndex(kFrameEntry, kFrameSubtype, 100, kAnyVersion, 0);
    uint32_t count = 0;
    std::string why;
    if (frames == nullptr || !seqosp::CheckIndex(work, *frames, file->GetSize(), count, why)) return false;
    // A count that runs ahead of the frames (a recording cut short) goes down to them, so
    // that an entry appended behind them is not taken for frames.
    if (count > 0 && std::max<uint32_t>(frames->elementCount, 1) > count) {
      frames->elementCount = count;
      frames->size = int64_t{count} * frames->elementSize;
    }
    if (!edit(p, work) || !work.Save()) return false;
    frames = work.GetIndex(kFrameEntry, kFrameSubtype, 100, kAnyVersion, 0);
    moved = frameEntry[p] != nullptr && (frames == nullptr || frames->dataOffset != frameEntry[p]->dataOffset);
    kept = frames != nullptr && seqosp::CheckIndex(work, *frames, file->GetSize(), count, why) &&
           count == frameCount_[p];
    work.ReleaseFile();  // saved: closing it writes nothing more
    return true;
  };
  // A preset file changed in place has its frames where they were, as the open's rule
  // finds them (checked again once the change is on the disk).
  const auto keepsFrames = [&](int p, IFile& file) {
    CKQEFile changed;
    if (!changed.Open(std::make_unique<detail::CCallerStream>(&file))) return false;
    CKQEFile::CIndex* frames = changed.GetIndex(kFrameEntry, kFrameSubtype, 100, kAnyVersion, 0);
    uint32_t count = 0;
    std::string why;
    return frames != nullptr && seqosp::CheckIndex(changed, *frames, file.GetSize(), count, why) &&
           count == frameCount_[p] && (frameEntry[p] == nullptr || frames->dataOffset == frameEntry[p]->dataOffset);
  };
  for (const int p : presets) {
    CKQEFile& open = containers[p];
    auto change = std::make_unique<SChange>();
    change->holds = [&keepsFrames, p](IFile& file) { return keepsFrames(p, file); };
    change->preset = p;
    change->fs = open.openedByPath ? open.fileSystem : nullptr;
    change->path = open.path;
    const bool begun = open.openedByPath ? change->inPlace.Begin(open.fileSystem, open.path, open.file.get(), kInPlaceRoom)
                                         : callerStream != nullptr && change->inPlace.Begin(callerStream.get(), kInPlaceRoom);
    // Begin says why it refused (a read-only file, another updater, a stale object): one
    // line, not two.
    if (!begun) return callerStream == nullptr && !open.openedByPath ? fail(p, "cannot be changed") : false;
    bool moved = false, kept = false;
    if (!edited(p, change->inPlace.file(), moved, kept) || moved) {
      if (!moved && !change->inPlace.exceeded()) return fail(p, "could not be changed; the recording is as it was");
      change->inPlace.Abort();
      change->copied = true;
      const bool copying = open.openedByPath ? change->copy.Begin(open.fileSystem, open.path, open.file.get())
                                             : change->copy.Begin(callerStream.get());
      if (!copying) return false;  // Begin says why
      if (!edited(p, change->copy.file(), moved, kept)) return fail(p, "could not be changed; the recording is as it was");
    }
    if (!kept) return fail(p, "would not keep the frames it holds; the recording is as it was");
    changes.push_back(std::move(change));
  }
  bool ok = true;
  for (const auto& change : changes) {
    const int p = change->preset;
    if (!ok) {
      change->Abort();
      continue;
    }
    std::unique_ptr<IFile> former;
    if (!change->Commit()) {
      ok = fail(p, !change->copied && change->inPlace.refused() ? "would not keep the frames it holds; the recording is as it was"
                                                                  : "could not be changed");
      if (!change->copied) former = change->inPlace.FormerBytes();
    }
    // The file holds the preset as it was or as changed, whatever Commit said.
    if (!ReopenPreset(p, change->fs, change->path, std::move(former)))
      ok = fail(p, "was changed, but cannot be read again");
  }
  return ok;
}

bool CSEQImagerFile::ReopenPreset(int p, IFileSystem* fs, const std::wstring& path, std::unique_ptr<IFile> former) {
  CKQEFile& c = containers[p];
  c.Close();  // read-only: nothing is written
  frameEntry[p] = presetEntry[p] = nullptr;
  frameCount_[p] = 0;
  presetRecords[p].Default();
  presetCalibrations[p].DefaultCal();
  bool opened = false;
  if (former != nullptr) {
    opened = c.Open(std::move(former));
  } else if (fs != nullptr) {
    opened = c.Open(fs, path, true);
  } else if (callerStream != nullptr) {
    opened = c.Open(std::make_unique<CBoundedFile>(std::shared_ptr<IFile>(std::shared_ptr<IFile>(), callerStream.get()),
                                                   0, callerStream->GetSize()));
  }
  if (opened && OpenPreset(p)) return true;
  frameEntry[p] = presetEntry[p] = nullptr;
  frameCount_[p] = 0;
  return false;
}

bool CSEQImagerFile::UpdateCorrection(const reduce::IReduceObject& record) {
  const auto* corr = dynamic_cast<const reduce::CCorrectionReduceObject*>(&record);
  if (corr == nullptr || corr->preset > 3 || (corr->tableFlags & 7) == 0) return true;
  const int p = corr->preset;
  if (frameEntry[p] == nullptr) return RefuseUpdate(fmt::format("the recording has no preset {}", p));
  // The tables go behind the frames, where a file without a frame would have its first.
  if (frameCount_[p] == 0) return RefuseUpdate(fmt::format("preset {} holds no frame to put correction tables behind", p));
  if (corr->width > 0xFFFF || corr->height > 0xFFFF)
    return RefuseUpdate(fmt::format("a correction of {} x {} pixels is larger than the format holds", corr->width,
                                    corr->height));
  const auto w = static_cast<uint16_t>(corr->width), h = static_cast<uint16_t>(corr->height);
  // Every table flagged is made before anything is written; one that cannot be made
  // refuses the whole update.
  const uint16_t types[3] = {kGainEntry, kOffsetEntry, kBadPixelEntry};
  std::vector<uint8_t> tables[3];
  for (int t = 0; t < 3; ++t) {
    if ((corr->tableFlags & (1 << t)) == 0) continue;
    bool made = false;
    if (t == 0 && corr->gains != nullptr)
      made = Staged(tables[t], [&](IFile* m) { return CNormFile::SaveGainTable(m, w, h, 0, corr->gains); });
    if (t == 1 && corr->offsets != nullptr)
      made = Staged(tables[t], [&](IFile* m) { return CNormFile::SaveOffsetTable(m, w, h, 0, corr->offsets); });
    if (t == 2 && corr->badPixelFlags != nullptr)
      made = Staged(tables[t], [&](IFile* m) {
        return CNormFile::SaveBadPixelTable(m, w, h, 0, corr->badPixelFlags, corr->badPixelMap);
      });
    if (!made) {
      Log(fmt::format("CSEQImagerFile::UpdateReduceObject: Error: a correction table of preset {} cannot be made.", p));
      return false;
    }
  }
  return ChangePresets("the correction tables", {p}, [&](int, CKQEFile& c) {
    for (int t = 0; t < 3; ++t) {
      if ((corr->tableFlags & (1 << t)) == 0) continue;
      CKQEFile::CIndex* entry = c.GetIndex(types[t], 0, 0, kAnyVersion, 0);
      if (entry == nullptr && c.CreateIndex(types[t], 0, 100, CKQEFile::kNone) != CKQEFile::kNone)
        entry = c.GetIndex(types[t], 0, 0, kAnyVersion, 0);
      if (entry == nullptr) return false;
      IFile& f = entry->dataFile;
      if (f.Seek(0, IFile::kBegin) != 0 || !WriteAll(f, tables[t].data(), static_cast<uint32_t>(tables[t].size())))
        return false;
    }
    return true;
  });
}

bool CSEQImagerFile::UpdateFOV(const reduce::IReduceObject& record) {
  const auto* fov = dynamic_cast<const reduce::CFOVReduceObject*>(&record);
  if (fov == nullptr) return true;
  std::vector<int> presets;
  for (int p = 0; p < kPresets; ++p) {
    if (frameEntry[p] != nullptr) presets.push_back(p);
  }
  if (presets.empty()) return true;
  return ChangePresets("the field of view", presets, [&](int p, CKQEFile& c) {
    CKQEFile::CIndex* entry = c.GetIndex(kPresetEntry, 0, 100, kAnyVersion, 0);
    if (entry == nullptr && c.CreateIndex(kPresetEntry, 0, 100, CKQEFile::kNone) != CKQEFile::kNone)
      entry = c.GetIndex(kPresetEntry, 0, 100, kAnyVersion, 0);
    if (entry == nullptr) return false;
    SSourceInfo r = presetRecords[p];
    r.fovFirstValid = fov->valid ? 1 : 0;
    r.fovFirst[0] = fov->iHFov;
    r.fovFirst[1] = fov->iVFov;
    r.fovSecondValid = fov->cameraIFovValid ? 1 : 0;
    r.fovSecond[0] = fov->cameraIHFov;
    r.fovSecond[1] = fov->cameraIVFov;
    const auto bytes = r.ToBytes();
    IFile& f = entry->dataFile;
    return f.Seek(0, IFile::kBegin) == 0 && WriteAll(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
  });
}

bool CSEQImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  // Only what CanUpdateReduceObject offers is written; a record it does not offer (a
  // workspace, a calibration document) is not kept, which a caller must hear.
  if (record == nullptr) return RefuseUpdate("no record is given");
  if (!Offered(record->GetTypeID()))
    return RefuseUpdate(fmt::format("SEQ-OSP recordings keep no {} record", record->GetName()));
  if (record->GetTypeID() == reduce::CCorrectionReduceObject::classTypeID()) return UpdateCorrection(*record);
  return UpdateFOV(*record);
}

bool CSEQImagerFile::RefuseUpdate(const std::string& why) const {
  Log(fmt::format("CSEQImagerFile::UpdateReduceObject: Error: {}; \"{}\" is as it was.", why,
                  toutf8(openedPath)));
  return false;
}

}  // namespace tqa::file
