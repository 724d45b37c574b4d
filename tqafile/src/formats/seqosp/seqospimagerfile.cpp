// The format "SEQ-OSP", reading: probes, file sets, both Opens, the preset map, frames
// and the record objects of the recording and of each frame.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "containers/qrxtable.h"
#include "formats/seqosp/seqosplayout.h"
#include "framework/presetmerge.h"
#include "tqa/ascii.h"
#include "tqa/boundedfile.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/normfile.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqospfile.h"
#include "tqareduce/abatecfg.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tibernefilter.h"
#include "tqareduce/tiberneframeinfo.h"

namespace tqa::file {

namespace {

using reduce::CReduceObjectArray;

using seqosp::kAnyVersion;

CKQEFile::CIndex* FrameEntryOf(const CKQEFile& c) {
  return c.GetIndex(CSEQImagerFile::kFrameEntry, CSEQImagerFile::kFrameSubtype, 100, kAnyVersion, 0);
}

// A file shared with a window over it without being owned by it.
std::shared_ptr<IFile> Borrowed(IFile* file) { return std::shared_ptr<IFile>(std::shared_ptr<IFile>(), file); }

bool IsContiguous(const TypedImageView& v) { return v.data != nullptr && v.rowStride == v.width * 2; }

// The path with the suffix digit of "-PSn" and the extension replaced: "run-PS2.seq" with
// 0 gives "run-PS0.seq". The path matches "*-PS?.*".
std::wstring PresetName(const std::wstring& path, int p) {
  const size_t dot = path.rfind(L'.');
  return path.substr(0, dot - 1) + static_cast<wchar_t>(L'0' + p) + path.substr(dot);
}

// The camera-model table: a name found within the stored text replaces it, the first in
// table order. No names of the maker's models are known, so it is empty.
struct SModelName {
  const char* name;
};
constexpr std::array<SModelName, 0> kModelNames{};

constexpr float kZeroCelsius = 273.15f;

}  // namespace

CSEQImagerFile::CSEQImagerFile() = default;

CSEQImagerFile::~CSEQImagerFile() { Close(); }

bool CSEQImagerFile::Register() {
  return imagerFileFactory()->Register("SEQ-OSP", &CImagerFileFactory::CreateInstance<CSEQImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CSEQImagerFile>, &CanOpen,
                                       &CanOpenFile, &CanCreate, &GetDefaultExtension, &GetFileSet);
}

bool CSEQImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  return file != nullptr && CanOpenFile(file.get(), flags);
}

// The open's own walk of one file: its container, its frame entry, every entry held to
// the file and frame 0's geometry, so that what the probe takes the open takes. Its line
// on a file of the format that it refuses is the open's, which the registry gives as the
// format's reason.
bool CSEQImagerFile::CanOpenFile(IFile* file, uint32_t flags) {
  if (file == nullptr) return false;
  const int64_t start = file->GetPosition();
  CSEQImagerFile scratch;
  const bool ok = scratch.Open(std::make_unique<CBoundedFile>(Borrowed(file), 0, file->GetSize()), flags);
  scratch.Close();
  file->Seek(start, IFile::kBegin);
  return ok;
}

std::wstring CSEQImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t flags) {
  return (flags & kFlagSingleFrame) != 0 ? L".img" : L".seq";
}

bool CSEQImagerFile::GetFileSet(std::vector<std::wstring>& names, IFileSystem* fs, const std::wstring& path,
                                uint32_t flags) {
  if (fs == nullptr) return false;
  std::vector<std::wstring> candidates;
  if ((flags & kFlagWholeFileSet) != 0 && path::WildcardMatch(L"*-PS?.seq", path)) {
    for (int p = 0; p < kPresets; ++p) {
      std::wstring candidate = path.substr(0, path.size() - 5) + static_cast<wchar_t>(L'0' + p) + L".seq";
      if (fs->FileExists(candidate)) candidates.push_back(std::move(candidate));
    }
  } else {
    candidates.push_back(path);
  }
  bool ok = true;
  for (const std::wstring& candidate : candidates) {
    if (CanOpen(fs, candidate, flags)) {
      names.push_back(candidate);
    } else {
      ok = false;
    }
  }
  return ok;
}

std::string CSEQImagerFile::CameraModel(const _ospren_image_data_t& header) {
  std::string model = header.Text(_ospren_image_data_t::kCameraModel, 32);
  for (const SModelName& m : kModelNames) {
    if (model.find(m.name) != std::string::npos) return m.name;
  }
  return model;
}

std::wstring CSEQImagerFile::GetFilename(int index) {
  return index >= 0 && index < kPresets ? presetPaths[index] : openedPath;
}

void CSEQImagerFile::ResetPresets() {
  for (int p = 0; p < kPresets; ++p) {
    presetRecords[p].Default();
  }
  presetMap.reset();
}

bool CSEQImagerFile::GetHeader(_ospren_image_data_t& out, uint32_t presetFrame, int preset) {
  if (preset < 0 || preset >= kPresets || presetFrame >= frameCount_[preset] || frameEntry[preset] == nullptr)
    return false;
  CKQEFile::CIndex& entry = *frameEntry[preset];
  IFile& data = entry.dataFile;
  data.Seek(int64_t{presetFrame} * entry.elementSize, IFile::kBegin);
  _ospren_image_data_t header;
  if (data.Read(&header, kHeaderSize) != kHeaderSize) return false;
  header.TerminateTexts();
  out = header;
  return true;
}

bool CSEQImagerFile::SetHeader(_ospren_image_data_t& in, uint32_t presetFrame, int preset) {
  if (preset < 0 || preset >= kPresets || presetFrame >= frameCount_[preset] || frameEntry[preset] == nullptr)
    return false;
  CKQEFile::CIndex& entry = *frameEntry[preset];
  IFile& data = entry.dataFile;
  data.Seek(int64_t{presetFrame} * entry.elementSize, IFile::kBegin);
  return data.Write(&in, kHeaderSize) == kHeaderSize;
}

namespace seqosp {

bool CheckIndex(const CKQEFile& c, const CKQEFile::CIndex& frames, int64_t fileSize, uint32_t& count,
                std::string& why) {
  count = 0;
  if (frames.elementSize < CSEQImagerFile::kHeaderSize) {
    why = fmt::format("its frames of {} bytes hold no frame header", frames.elementSize);
    return false;
  }
  count = HeldFrames(frames, fileSize);
  // Every other entry lies inside the file, and none starts inside another: an update
  // writes only inside the file or appends at its end, and resizes no entry over another.
  std::vector<tqa::detail::SQRXSpan> spans;
  for (const auto& e : c.entries) {
    const int64_t size = e.get() == &frames ? int64_t{count} * frames.elementSize : e->size;
    if (e.get() != &frames && int64_t{e->dataOffset} + size > fileSize) {
      why = fmt::format("entry {} passes the end of the file", e->id);
      return false;
    }
    spans.push_back({e->dataOffset, static_cast<uint64_t>(size), e->id});
  }
  uint32_t inner = 0, outer = 0;
  if (tqa::detail::FindEntryInsideAnother(spans, inner, outer)) {
    why = fmt::format("entry {} starts inside entry {}", inner, outer);
    return false;
  }
  return true;
}

}  // namespace seqosp

// Everything of one preset after its container is open.
bool CSEQImagerFile::OpenPreset(int p) {
  CKQEFile& c = containers[p];
  presetEntry[p] = c.GetIndex(kPresetEntry, 0, 100, kAnyVersion, 0);
  frameEntry[p] = FrameEntryOf(c);
  if (frameEntry[p] == nullptr) return false;
  // A frame count is bounded by the whole frames the file holds behind the entry's start.
  std::string why;
  if (!seqosp::CheckIndex(c, *frameEntry[p], c.file != nullptr ? c.file->GetSize() : 0, frameCount_[p], why)) {
    logger()->WriteLine(fmt::format("CSEQImagerFile::Open: Error: {} is refused: {}.",
                                    c.openedByPath ? "\"" + toutf8(c.path) + "\"" : std::string("a caller's stream"),
                                    why));
    frameCount_[p] = 0;
    frameEntry[p] = presetEntry[p] = nullptr;
    return false;
  }
  if (presetEntry[p] != nullptr) {
    uint8_t bytes[SSourceInfo::kSize] = {};
    IFile& data = presetEntry[p]->dataFile;
    data.Seek(0, IFile::kBegin);
    const uint32_t n = data.Read(bytes, static_cast<uint32_t>(std::min<int64_t>(presetEntry[p]->size, sizeof bytes)));
    // A short entry fills only its own bytes of the record.
    std::memcpy(static_cast<void*>(&presetRecords[p]), bytes, n);
  }
  if (frameCount_[p] > 0 && !CheckGeometry(p)) return false;
  if (CKQEFile::CIndex* cal = c.GetIndex(kCalibrationEntry, 0, 0, kAnyVersion, 0)) {
    cal->dataFile.Seek(0, IFile::kBegin);
    // A calibration that does not load is left empty by the load, and nothing
    // converts by it.
    (void)presetCalibrations[p].Load(&cal->dataFile, 0);
  }
  return true;
}

// Frame 0's geometry: not empty, within the element, the same for every preset.
bool CSEQImagerFile::CheckGeometry(int p) {
  const uint32_t elementSize = frameEntry[p]->elementSize;
  if (!GetHeader(headers[p], 0, p)) return false;
  const _ospren_image_data_t& h = headers[p];
  const int64_t w = int64_t{h.lastColumn} - h.firstColumn + 1;
  const int64_t ht = int64_t{h.lastRow} - h.firstRow + 1;
  if (w <= 0 || ht <= 0 || w > 0xFFFF || ht > 0xFFFF) return false;
  const uint64_t frameBytes = kHeaderSize + (uint64_t(ht) + (h.firstRow != 0 ? 1 : 0)) * uint64_t(w) * 2;
  if (frameBytes > elementSize) return false;
  if (width_ == 0 && height_ == 0) {
    width_ = static_cast<uint32_t>(w);
    height_ = static_cast<uint32_t>(ht);
  } else if (width_ != w || height_ != ht) {
    return false;
  }
  return true;
}

bool CSEQImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  Close();
  if (fs == nullptr) return false;
  bool exists[kPresets] = {};
  if ((flags & kFlagWholeFileSet) != 0 &&
      path::WildcardMatch(L"*-PS0.seq|*-PS1.seq|*-PS2.seq|*-PS3.seq|*-PS0.img|*-PS1.img|*-PS2.img|*-PS3.img", path)) {
    for (int p = 0; p < kPresets; ++p) {
      presetPaths[p] = PresetName(path, p);
      exists[p] = fs->FileExists(presetPaths[p]);
    }
    presetFiles = true;
  } else {
    presetPaths[0] = path;
    for (int p = 1; p < kPresets; ++p) presetPaths[p] = L"No File";
    exists[0] = true;
    presetFiles = false;
  }
  openedPath = path;
  ResetPresets();
  initialPreset = -3;
  width_ = height_ = 0;
  for (int p = 0; p < kPresets; ++p) {
    if (!exists[p]) continue;
    if (ascii_case_equals(presetPaths[p], path)) initialPreset = p;
    // A record change a killed process left part-way is put back first (logged if refused);
    // a file that still waits for it is not read.
    if (!RecoverInPlaceUpdate(fs, presetPaths[p])) return false;
    if (!containers[p].Open(fs, presetPaths[p], true) || !OpenPreset(p)) return false;
  }
  calibration_.Merge(presetCalibrations[0], presetCalibrations[1], presetCalibrations[2], presetCalibrations[3],
                     initialPreset);
  return true;
}

bool CSEQImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t) {
  Close();
  if (file == nullptr) return false;
  presetFiles = false;
  ResetPresets();
  initialPreset = 0;
  width_ = height_ = 0;
  // The container reads through a window that does not own the caller's stream, so that
  // a refused stream is still the caller's and the registry may offer it to the next
  // format; the stream is taken only when the open succeeds.
  file->Seek(0, IFile::kBegin);
  auto window = std::make_unique<CBoundedFile>(Borrowed(file.get()), 0, file->GetSize());
  if (!containers[0].Open(std::move(window)) || !OpenPreset(0)) {
    Close();
    file->Seek(0, IFile::kBegin);
    return false;
  }
  calibration_.Merge(presetCalibrations[0], presetCalibrations[1], presetCalibrations[2], presetCalibrations[3],
                     initialPreset);
  callerStream = std::move(file);
  return true;
}

void CSEQImagerFile::Close() {
  Finish();
  for (int p = 0; p < kPresets; ++p) {
    containers[p].Close();
    writeFiles[p].reset();
    frameEntry[p] = nullptr;
    presetEntry[p] = nullptr;
    frameCount_[p] = 0;
    presetCalibrations[p].DefaultCal();
    frameCountOffset[p] = 0;
    countWritten_[p] = 0;
    countSynced_[p] = 0xFFFFFFFF;
    framesAt_[p] = 0;
    presetRecords[p].Default();
    pending[p] = SPending{};
  }
  failed_ = false;
  for (bool& pendingRename : renamePending_) pendingRename = false;
  callerStream.reset();
  calibration_.DefaultCal();
  // The map's temporary file goes with it.
  presetMap.reset();
  createdOn_ = nullptr;
}

uint32_t CSEQImagerFile::numFrames() {
  uint64_t n = 0;
  for (uint32_t c : frameCount_) n += c;
  return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFF));
}

int CSEQImagerFile::SolePreset() const {
  int sole = -1;
  for (int p = 0; p < kPresets; ++p) {
    if (frameCount_[p] == 0) continue;
    if (sole >= 0) return -2;
    sole = p;
  }
  return sole;
}

// The presets' frames merged by their frame numbers: each step takes the preset whose
// next frame has the lowest number (the lower preset on equal numbers). The whole map is
// made at its first use, reading the frames' numbers a block of frames of each preset at
// a time, and kept in blocks: every frame is then as near as the first.
bool CSEQImagerFile::BuildPresetMap() {
  presetMap = std::make_unique<TPersistedArray<SPresetInfo>>();
  std::array<detail::TKeysAhead<uint32_t>, kPresets> ahead;
  constexpr uint64_t kSpan = uint64_t{1} << 20;
  std::vector<uint8_t> span(kSpan);
  detail::TMapAppender<SPresetInfo> map(*presetMap);
  const auto head = [&](uint32_t p, uint32_t& number) {
    // A map whose file cannot grow ends where it is.
    if (map.failed() || frameCount_[p] == 0 || ahead[p].next() >= frameCount_[p] || frameEntry[p] == nullptr) {
      return false;
    }
    return ahead[p].Head(number, [&](uint32_t next, std::vector<uint32_t>& numbers) {
      CKQEFile::CIndex& entry = *frameEntry[p];
      const auto end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{next} + detail::kMergeBlock, frameCount_[p]));
      const uint64_t element = entry.elementSize;
      // Small frames are read a span of frames at a time and their numbers picked out (one
      // call for many frames); a larger frame gives its number alone.
      const uint32_t perRead = element > 0 && element <= kSpan / 2 ? static_cast<uint32_t>(kSpan / element) : 1;
      for (uint32_t f = next; f < end;) {
        const uint32_t n = std::min(perRead, end - f);
        const uint64_t first = uint64_t{f} * element;
        const uint64_t at = n == 1 ? first + _ospren_image_data_t::kFrameNumber : first;
        const uint64_t want = n == 1 ? 4 : uint64_t{n} * element;
        // A number that cannot be read ends the preset's frames there.
        if (entry.dataFile.Seek(static_cast<int64_t>(at), IFile::kBegin) != static_cast<int64_t>(at)) return false;
        const uint32_t got = entry.dataFile.Read(span.data(), static_cast<uint32_t>(want));
        for (uint32_t k = 0; k < n; ++k) {
          const uint64_t field = n == 1 ? 0 : uint64_t{k} * element + _ospren_image_data_t::kFrameNumber;
          if (field + 4 > got) return false;
          uint32_t number = 0;
          std::memcpy(&number, span.data() + field, 4);
          numbers.push_back(number);
        }
        f += n;
      }
      return true;
    });
  };
  const auto place = [&](uint32_t p) {
    SPresetInfo info;
    info.preset = static_cast<uint8_t>(p);
    info.presetFrame = ahead[p].next();
    map.Add(info);
    ahead[p].Take();
  };
  detail::MergeByKey<uint32_t>(kPresets, UINT32_MAX, head, place);
  return map.Flush();
}

bool CSEQImagerFile::UpdatePresetMap(uint32_t frame) {
  // The frames of one preset are its file's frames in order: no map is needed.
  const int sole = SolePreset();
  if (sole != -2) return sole >= 0 && frame < frameCount_[sole];
  // Made once; a map that could not be made whole keeps the frames it placed.
  if (presetMap == nullptr) BuildPresetMap();
  return frame < presetMap->GetCount();
}

int CSEQImagerFile::GetPreset(uint32_t frame) {
  if (!UpdatePresetMap(frame)) return -1;
  const int sole = SolePreset();
  return sole >= 0 ? sole : (*presetMap)[frame].preset;
}

uint32_t CSEQImagerFile::GetPresetFrame(uint32_t frame) {
  if (!UpdatePresetMap(frame)) return 0;
  return SolePreset() >= 0 ? frame : (*presetMap)[frame].presetFrame;
}

bool CSEQImagerFile::IsSuperframing() {
  if (!presetFiles) return false;
  for (const SSourceInfo& r : presetRecords) {
    if (r.superframing != 0) return true;
  }
  return false;
}

bool CSEQImagerFile::GetAvailablePresets(Span<bool> presets) {
  if (presets.size() < kPresets) return false;
  bool any = false;
  for (uint64_t i = 0; i < presets.size(); ++i) {
    presets[i] = i < kPresets && frameEntry[i] != nullptr;
    any = any || presets[i];
  }
  return any;
}

bool CSEQImagerFile::FrameRecords(uint32_t frame, int& p, uint32_t& presetFrame, CReduceObjectArray& records) {
  p = GetPreset(frame);
  if (p < 0) return false;
  presetFrame = GetPresetFrame(frame);
  if (!GetHeader(headers[p], presetFrame, p)) return false;
  const uint16_t s = streamNumber;
  const _ospren_image_data_t& h = headers[p];
  auto cal = records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(s, p, true);
  auto info = records.GetObjectOfTypeForStream<reduce::CFrameInfoReduceObject>(s, p, true);
  auto op = records.GetObjectOfTypeForStream<reduce::CObjectParametersReduceObject>(s, -1, true);
  records.GetObjectOfTypeForStream<reduce::CTiberneFrameInfoReduceObject>(s, p, true);
  records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(s, p, true);
  if (cal != nullptr) {
    seqosp::HeaderToCal(h, *cal, true);
    cal->valid = true;
  }
  if (op != nullptr) seqosp::HeaderToObjectParameters(h, *op);
  if (info != nullptr) seqosp::HeaderToFrameInfo(h, static_cast<uint8_t>(p), *info);
  return true;
}

namespace {

// The frame-header record carries the Tiberne words' bytes under the header type.
void FillFrameHeader(reduce::CFrameHeaderReduceObject* fh, const reduce::CTiberneFrameInfoReduceObject& tb) {
  if (fh == nullptr) return;
  fh->valid = true;
  fh->headerType = reduce::kHeaderTypeTiberne;
  fh->headerData.assign(tb.header, tb.header + size_t{tb.headerWords} * 2);
}

}  // namespace

bool CSEQImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset, CReduceObjectArray& records) {
  if (image.type != EDataType::UInt16 || image.width != width_ || image.height != height_ || !IsContiguous(image))
    return false;
  const int p0 = GetPreset(frame);
  if (p0 < 0) return false;
  // A frame the recording offers whose bytes the file no longer holds (it was cut after
  // the open) fails with its line.
  const auto cannotRead = [&] {
    logger()->WriteLine(fmt::format("CSEQImagerFile::GetFrame: Error: frame {} cannot be read whole from \"{}\".",
                                    frame, toutf8(openedPath)));
    return false;
  };
  // The frame's own geometry must lie within its element: nothing is read into the next.
  _ospren_image_data_t probe;
  if (!GetHeader(probe, GetPresetFrame(frame), p0)) return cannotRead();
  const uint32_t rowWords = probe.firstRow != 0 ? width_ : 0;
  const uint64_t pixelBytes = uint64_t{width_} * height_ * 2;
  if (kHeaderSize + uint64_t{rowWords} * 2 + pixelBytes > frameEntry[p0]->elementSize) return false;
  int p = 0;
  uint32_t presetFrame = 0;
  if (!FrameRecords(frame, p, presetFrame, records)) return false;
  preset = static_cast<uint8_t>(p);
  const uint16_t s = streamNumber;
  const _ospren_image_data_t& h = headers[p];
  CKQEFile::CIndex& entry = *frameEntry[p];
  IFile& data = entry.dataFile;
  data.Seek(int64_t{presetFrame} * entry.elementSize + kHeaderSize, IFile::kBegin);
  auto tb = records.GetObjectOfTypeForStream<reduce::CTiberneFrameInfoReduceObject>(s, p, true);
  reduce::CTiberneFrameInfoReduceObject scratch;
  reduce::CTiberneFrameInfoReduceObject& tiberne = tb != nullptr ? *tb : scratch;
  const uint16_t words = static_cast<uint16_t>(std::min<uint32_t>(width_, reduce::CTiberneFrameInfoReduceObject::kHeaderWords));
  std::memset(tiberne.header, 0, sizeof tiberne.header);
  tiberne.headerWords = words;
  if (h.firstRow != 0) {
    if (data.Read(tiberne.header, uint32_t{words} * 2) != uint32_t{words} * 2) return cannotRead();
    data.Seek(int64_t{width_ - words} * 2, IFile::kCurrent);
  } else {
    auto cal = records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(s, p, true);
    auto info = records.GetObjectOfTypeForStream<reduce::CFrameInfoReduceObject>(s, p, true);
    reduce::CTiberneFilter::SHeader th;
    th.preset = static_cast<uint8_t>(p);
    th.integrationCount = static_cast<uint32_t>(num::trunc_i32(presetRecords[p].integrationTime / 1000 / 8e-8 - 93));
    th.frameCounter = presetFrame;
    th.resolution = 14;
    if (info != nullptr) {
      const CDateTime& t = info->frameTime;
      th.dayOfYear = t.dayInYear();
      th.hour = t.hour();
      th.minute = t.minute();
      th.second = t.second();
      th.millisecond = t.millisecond();
      th.microsecond = t.microsecond();
    }
    if (cal != nullptr) {
      th.airGapTemp = cal->airGapTemp - kZeroCelsius;
      th.dewarTemp = cal->dewarTemp - kZeroCelsius;
      th.frontPanelTemp = cal->frontPanelTemp - kZeroCelsius;
    }
    reduce::CTiberneFilter::EncodeHeader(th, tiberne.header, static_cast<uint16_t>(width_));
  }
  tiberne.valid = true;
  FillFrameHeader(records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(s, p, true).get(), tiberne);
  if (pixelBytes > 0xFFFFFFFF || data.Read(image.data, static_cast<uint32_t>(pixelBytes)) != pixelBytes)
    return cannotRead();
  return true;
}

bool CSEQImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, CReduceObjectArray& records) {
  int p = 0;
  uint32_t presetFrame = 0;
  if (!FrameRecords(frame, p, presetFrame, records)) return false;
  preset = static_cast<uint8_t>(p);
  const uint16_t s = streamNumber;
  if (auto tb = records.GetObjectOfTypeForStream<reduce::CTiberneFrameInfoReduceObject>(s, p, true)) {
    std::memset(tb->header, 0, sizeof tb->header);
    tb->headerWords = reduce::CTiberneFrameInfoReduceObject::kHeaderWords;
    tb->valid = true;
    FillFrameHeader(records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(s, p, true).get(), *tb);
  }
  return true;
}

bool CSEQImagerFile::GetReduceObjects(CReduceObjectArray& records) {
  if (initialPreset < 0 || initialPreset >= kPresets) return false;
  const uint16_t s = streamNumber;
  auto source = records.GetSourceInfoForStream(s, true);
  auto op = records.GetObjectParametersForStream(s, true);
  if (source == nullptr) return false;
  const _ospren_image_data_t& first = headers[initialPreset];
  source->adBits = 14;
  source->camera = CameraModel(first);
  source->dataType = EDataType::UInt16;
  source->pixelType = kPixelTypeGrayscaleUInt16;
  source->adBitShift = 0;
  source->baseUnit = EUnit::Counts;
  source->interlaced = false;
  source->offset = SRect{};
  source->presetSequencing = presetFiles;
  source->superframing = false;
  for (const SSourceInfo& r : presetRecords) source->superframing = source->superframing || r.superframing != 0;
  source->imageWidth = source->frameWidth = source->packetWidth = static_cast<uint16_t>(width_);
  source->imageHeight = source->frameHeight = source->packetHeight = static_cast<uint16_t>(height_);
  source->numFramesPerPacket = 0;
  const auto fillPreset = [&](int p, bool available) {
    auto& info = source->presets[p];
    info.available = available;
    info.frameRate = static_cast<float>(headers[p].frameRate());
    info.frameRateValid = true;
    info.intTime = presetRecords[p].integrationTime;
    info.intTimeValid = presetEntry[p] != nullptr;
    info.numFrames = frameCount_[p];
    info.calibrated = true;
    info.minTemp = headers[p].calParam.calTempMin;
    info.maxTemp = headers[p].calParam.calTempMax;
  };
  const SSourceInfo* fov = nullptr;
  if (presetFiles) {
    for (int p = 0; p < kPresets; ++p) {
      fillPreset(p, frameEntry[p] != nullptr);
      if (fov == nullptr && frameEntry[p] != nullptr &&
          (presetRecords[p].fovFirstValid != 0 || presetRecords[p].fovSecondValid != 0)) {
        fov = &presetRecords[p];
      }
    }
  } else {
    fillPreset(0, true);
    fov = &presetRecords[0];
    for (int p = 1; p < kPresets; ++p) source->presets[p].Default();
  }
  if (!GetHeader(headers[initialPreset], 0, initialPreset)) return false;
  const _ospren_image_data_t& h = headers[initialPreset];
  source->cameraModel = h.Text(332, 32);
  source->cameraPartNumber = h.Text(364, 16);
  source->cameraSerial = h.Text(380, 16);
  source->lens = h.Text(438, 10);
  source->lensPartNumber = h.Text(448, 10);
  source->lensSerial = h.Text(458, 10);
  source->filter = h.Text(472, 10);
  source->filterPartNumber = h.Text(482, 10);
  source->filterSerial = h.Text(492, 10);
  source->lensFilter.clear();
  source->lensFilterPartNumber.clear();
  source->lensFilterSerial.clear();
  source->time = seqosp::FromFileTime(h.frameTime());
  source->timeValid = true;
  source->valid = true;
  if (op != nullptr) seqosp::HeaderToObjectParameters(h, *op);

  for (int p = 0; p < kPresets; ++p) {
    if (!GetHeader(headers[p], 0, p)) continue;
    if (auto cal = records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(s, p, true)) {
      seqosp::HeaderToCal(headers[p], *cal, false);
      cal->valid = true;
    }
    records.GetObjectOfTypeForStream<reduce::CFrameInfoReduceObject>(s, p, true);
    if (auto fh = records.GetObjectOfTypeForStream<reduce::CFrameHeaderReduceObject>(s, p, true)) {
      fh->headerType = reduce::kHeaderTypeTiberne;
      fh->headerData.resize(size_t{2} * std::min<uint32_t>(width_, reduce::CTiberneFrameInfoReduceObject::kHeaderWords), 0);
      fh->valid = true;
    }
    // Correction tables: a table that does not load drops the preset's record.
    CKQEFile& c = containers[p];
    CKQEFile::CIndex* tables[3] = {c.GetIndex(kGainEntry, 0, 0, kAnyVersion, 0),
                                   c.GetIndex(kOffsetEntry, 0, 0, kAnyVersion, 0),
                                   c.GetIndex(kBadPixelEntry, 0, 0, kAnyVersion, 0)};
    const uint8_t flags = (tables[0] ? 1 : 0) | (tables[1] ? 2 : 0) | (tables[2] ? 4 : 0);
    if (flags == 0) continue;
    auto corr = records.GetObjectOfTypeForStream<reduce::CCorrectionReduceObject>(s, p, true);
    if (corr == nullptr) continue;
    // Under its own preset: the record is looked up by it.
    corr->Create(width_, height_, p, flags);
    corr->valid = true;
    const auto w = static_cast<uint16_t>(width_), ht = static_cast<uint16_t>(height_);
    bool ok = (corr->tableFlags & flags) == flags;
    for (int t = 0; t < 3 && ok; ++t) {
      if (tables[t] == nullptr) continue;
      IFile* f = &tables[t]->dataFile;
      f->Seek(0, IFile::kBegin);
      if (t == 0) ok = CNormFile::LoadGainTable(f, w, ht, corr->gains);
      if (t == 1) ok = CNormFile::LoadOffsetTable(f, w, ht, corr->offsets);
      if (t == 2) ok = CNormFile::LoadBadPixelTable(f, w, ht, corr->badPixelFlags, corr->badPixelMap);
    }
    if (!ok) records.RemoveObjectOfTypeForStream(reduce::CCorrectionReduceObject::classTypeID(), s, p);
  }
  if (calibration_.pageCount() > 0) {
    if (auto rc = records.GetObjectOfTypeForStream<reduce::CRCalReduceObject>(s, -1, true)) {
      rc->calFile = calibration_;
      rc->valid = true;
    }
  }
  if (fov != nullptr && (fov->fovFirstValid != 0 || fov->fovSecondValid != 0)) {
    if (auto f = records.GetFOVForStream(s, true)) {
      f->valid = fov->fovFirstValid != 0;
      f->iHFov = fov->fovFirst[0];
      f->iVFov = fov->fovFirst[1];
      f->cameraIFovValid = fov->fovSecondValid != 0;
      f->cameraIHFov = fov->fovSecond[0];
      f->cameraIVFov = fov->fovSecond[1];
    }
  }
  // Abatement: each available preset's limits from its own header.
  if (auto abate = records.GetAbateCfgForStream(s, true)) {
    struct SEntry {
      int preset;
      float calTempMax;
      double intTime;
    };
    std::vector<SEntry> list;
    for (int p = 0; p < kPresets; ++p) {
      if (frameEntry[p] != nullptr) list.push_back({p, headers[p].calParam.calTempMax, source->presets[p].intTime});
    }
    std::stable_sort(list.begin(), list.end(), [](const SEntry& a, const SEntry& b) {
      if (a.calTempMax != b.calTempMax) return a.calTempMax < b.calTempMax;
      return a.intTime > b.intTime;
    });
    abate->valid = true;
    abate->source = 1;
    abate->mode = reduce::AbateFirstBelowUpper;
    for (size_t i = 0; i < list.size(); ++i) {
      const int p = list[i].preset;
      abate->presetOrder[i] = static_cast<uint8_t>(p);
      abate->lowerLimits[p] = Counts(headers[p], headers[p].calParam.calTempMin);
      abate->upperLimits[p] = Counts(headers[p], headers[p].calParam.calTempMax);
    }
  }
  return true;
}

}  // namespace tqa::file
