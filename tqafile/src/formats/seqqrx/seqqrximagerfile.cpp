// The format "SEQ-QRX": probes, the frame table, both Opens, the frames, writing frames,
// finishing and renaming.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/seqqrx/seqqrxwindow.h"
#include "formats/seqqrx/seqqrxtypes.h"
#include "framework/formatlimits.h"
#include "framework/frameio.h"
#include "formats/seqqrx/seqqrxwrite.h"
#include "tqa/beingwritten.h"
#include "tqa/ascii.h"
#include "tqa/boundedfile.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/imagefile.h"
#include "tqa/inplaceupdate.h"
#include "tqa/jpegls.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/png.h"
#include "tqa/radiometricjpeg.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/visualpixeldata.h"

namespace tqa::file {

namespace {

using namespace seqqrx;

constexpr uint16_t kSubtypePng = 3, kSubtypeJpegLs = 4;
constexpr size_t kFirstX = 10, kLastX = 12, kFirstY = 14, kLastY = 16, kHalfSize = 22, kFrameNumber = 24;
constexpr int64_t kUnixEpochTicks = 116444736000000000;

// A file shared with windows over it without being owned by them.
std::shared_ptr<IFile> Borrowed(IFile* file) { return std::shared_ptr<IFile>(std::shared_ptr<IFile>(), file); }

// Up to max bytes of an entry from its start, zeros where it is shorter.
void ReadEntry(CQRXFile::CIndex* entry, void* data, uint32_t max) {
  uint32_t got = 0;
  if (entry != nullptr) {
    entry->dataFile.Seek(0, IFile::kBegin);
    got = std::min(entry->dataFile.Read(data, static_cast<uint32_t>(std::min<int64_t>(entry->size, max))), max);
  }
  std::memset(static_cast<uint8_t*>(data) + got, 0, max - got);
}

void ReadBasicData(CQRXFile::CIndex* entry, SBasicData& record, bool& swapped) {
  ReadEntry(entry, record.bytes, SBasicData::kSize);
  swapped = !record.IsNativeOrder();
  if (swapped) record.ByteSwap();
}

// The frame's width and height from its record's geometry; false for a reversed one.
bool Geometry(const SBasicData& r, uint32_t& w, uint32_t& h) {
  const uint32_t firstX = r.Get<uint16_t>(kFirstX), lastX = r.Get<uint16_t>(kLastX);
  uint32_t firstY = r.Get<uint16_t>(kFirstY);
  const uint32_t lastY = r.Get<uint16_t>(kLastY);
  if (firstY > lastY) firstY = 0;
  if (firstX > lastX) return false;
  w = lastX - firstX + 1;
  h = lastY - firstY + 1;
  return true;
}

bool ProbeContainer(CQRXFile& scratch, bool needResolution) {
  return Find(scratch, kPixels) != nullptr && Find(scratch, kBasic) != nullptr &&
         (!needResolution || Find(scratch, 21) != nullptr);
}

bool IsContiguous(const TypedImageView& v) { return v.data != nullptr && v.rowStride == uint64_t{v.width} * 2; }

// Whether a frame reads whole without an entry of type: the workspace, the measurement
// block it is built from otherwise, and what the reader does not know. A writer adds them
// to the last frame's container behind its pixels; what the frame and the recording's
// records are read from is not among them.
bool MayBeCut(uint16_t type) {
  static constexpr uint16_t kRead[] = {kPixels, kVisual,    kBasic,  kFusion,       kGps,
                                       kGain,   kOffset,    kBadPixels, kCalibration, kFieldOfView};
  return std::find(std::begin(kRead), std::end(kRead), type) == std::end(kRead);
}

// The entries cut off, for the log: "the workspace and an entry of type 7".
std::string CutOffText(const std::vector<uint16_t>& types) {
  std::string text;
  for (size_t k = 0; k < types.size(); ++k) {
    if (k > 0) text += k + 1 == types.size() ? " and " : ", ";
    text += types[k] == kWorkspace     ? std::string("the workspace")
            : types[k] == kMeasurement ? std::string("the measurement block")
                                       : fmt::format("an entry of type {}", types[k]);
  }
  return text;
}

}  // namespace

CSEQQRXImagerFile::CSEQQRXImagerFile() = default;

CSEQQRXImagerFile::~CSEQQRXImagerFile() { Close(); }

bool CSEQQRXImagerFile::Register() {
  return imagerFileFactory()->Register("SEQ-QRX", &CImagerFileFactory::CreateInstance<CSEQQRXImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CSEQQRXImagerFile>, &CanOpen,
                                       &CanOpenFile, &CanCreate, &GetDefaultExtension, nullptr);
}

// The probe is the open's walk up to its first frame: whether the walk finds a recording
// is settled by the first container.
bool CSEQQRXImagerFile::CanOpenFile(IFile* file, uint32_t) {
  if (file == nullptr) return false;
  const int64_t start = file->GetPosition();
  CQRXFile scratch;
  SWalk walk;
  const bool ok = ScanFrames(*file, scratch, walk, {}, nullptr, 1);
  file->Seek(start, IFile::kBegin);
  return ok;
}

bool CSEQQRXImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> f = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  return f != nullptr && CanOpenFile(f.get(), flags);
}

std::wstring CSEQQRXImagerFile::GetDefaultExtension(reduce::CReduceObjectArray&, uint32_t flags) {
  return (flags & kFlagSingleFrame) != 0 ? L".img" : L".seq";
}

bool CSEQQRXImagerFile::IsFendrel(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  CQRXFile scratch;
  auto embedded = std::make_unique<CMemFile>();
  bool opened = false;
  if (ExtractRadiometricJpeg(fs, path, embedded.get())) {
    embedded->Seek(0, IFile::kBegin);
    opened = scratch.Open(std::move(embedded), true);
  } else {
    opened = scratch.Open(fs, path, true);
  }
  return opened && ProbeContainer(scratch, true);
}

namespace {

// A model name that occurs within the stored text replaces it, the first in table order.
struct SModelName {
  const char* within;
  const char* name;
};
constexpr std::array<SModelName, 0> kModelNames{};

}  // namespace

std::string CSEQQRXImagerFile::CameraModel(const SBasicData& record) {
  constexpr size_t kModel = 212, kModelWidth = 32;
  const char* text = reinterpret_cast<const char*>(record.bytes + kModel);
  std::string model(text, strnlen(text, kModelWidth));
  for (const SModelName& m : kModelNames) {
    if (model.find(m.within) != std::string::npos) return m.name;
  }
  return model;
}

bool CSEQQRXImagerFile::OpenContainer(int64_t offset, int64_t size, bool cut) {
  const std::string named = Named();
  return OpenWindow(container_, *file_, offset, size, &named, cut);
}

bool CSEQQRXImagerFile::OpenWindow(CQRXFile& container, IFile& file, int64_t offset, int64_t size,
                                   const std::string* named, bool cut) {
  // The container's reader knows neither the file nor where in it the container lies:
  // its reason is said here, once, with both.
  std::vector<std::string> why;
  bool opened = false;
  {
    CLogCapture capture;
    auto window = std::make_unique<detail::CHeadCachedWindow>(Borrowed(&file), offset, size);
    opened = cut ? container.OpenCut(std::move(window), &MayBeCut) : container.Open(std::move(window), true);
    why = capture.Take();
  }
  if (!opened && named != nullptr) {
    for (const std::string& line : why)
      logger()->WriteLine(fmt::format("CSEQQRXImagerFile: Error: the container at byte {} of {} is refused: {}",
                                      offset, *named, line));
  }
  return opened;
}

bool CSEQQRXImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t) {
  return OpenStream(std::move(file), "a caller's stream");
}

bool CSEQQRXImagerFile::OpenStream(std::unique_ptr<IFile>&& file, const std::string& named) {
  Close();
  mode_ = 16;
  openedByPath_ = false;
  if (file == nullptr) return false;
  file_ = std::move(file);
  if (!ReadFrameTable(named)) {
    file = std::move(file_);
    Close();
    return false;
  }
  return true;
}

bool CSEQQRXImagerFile::ScanFrames(IFile& file, CQRXFile& container, SWalk& walk,
                                   const std::function<void(CQRXFile&)>& first, const std::string* named,
                                   size_t maxFrames) {
  walk = SWalk{};
  // The containers' heads read from long runs of the file, in one pass forwards.
  detail::CForwardRuns runs(file);
  int64_t pos = 0;
  int64_t remaining = runs.GetSize();
  bool failedOnce = false;
  bool ok = true;
  int64_t lastLength = 0;
  while (remaining > 0 && walk.frames.size() < maxFrames) {
    if (!OpenWindow(container, runs, pos, remaining, named, true)) {
      // One damaged container is stepped over by the length of the frame before it.
      if (walk.frames.empty() || failedOnce) break;
      failedOnce = true;
      pos += lastLength;
      remaining -= lastLength;
      continue;
    }
    failedOnce = false;
    // A container that is no frame ends the recording in front of it; the first one is
    // none, so that whether a file is a recording depends on its first container alone
    // (what the probe reads).
    CQRXFile::CIndex* basic = Find(container, kBasic);
    if (basic == nullptr || Find(container, kPixels) == nullptr) break;
    // A length that does not cover the container's own header and index would walk the
    // file in steps too small to be frames.
    const int64_t length = container.dataEnd;
    const int64_t table = int64_t{container.indexOffset} + int64_t{container.indexSlots} * CQRXFile::kSlotSize;
    if (length < std::max<int64_t>(CQRXFile::kHeaderSize, table)) break;
    SBasicData record;
    bool swapped = false;
    ReadBasicData(basic, record, swapped);
    uint32_t w = 0, h = 0;
    const bool shaped = Geometry(record, w, h);
    bool keep = true;
    if (walk.frames.empty()) {
      if (!shaped || w > kMaxWidth || h > kMaxHeight) {
        ok = false;
        break;
      }
      walk.width = w;
      walk.height = h;
      if (first) first(container);
    } else {
      keep = shaped && w == walk.width && h == walk.height;
    }
    // A container cut short (entries it can do without past the end of the file, or a
    // stated length past it) reaches the end of the file: the walk ends with it, and its
    // length is what the file holds of it.
    const bool cut = !container.cutOff.empty() || length > remaining;
    if (keep) walk.frames.push_back({pos, cut ? remaining : length});
    if (cut) {
      if (keep) {
        walk.cut = true;
        walk.cutOff = container.cutOff;
      }
      break;
    }
    lastLength = length;
    pos += length;
    remaining -= length;
    container.Close();
  }
  container.Close();
  if (!ok) walk = SWalk{};
  return !walk.frames.empty();
}

bool CSEQQRXImagerFile::ReadFrameTable() { return ReadFrameTable(Named()); }

bool CSEQQRXImagerFile::ReadFrameTable(const std::string& named) {
  QRXClose();
  headerFrame_ = kNone;
  calibration_ = CRCalFile();
  SWalk walk;
  const bool found = ScanFrames(*file_, container_, walk, [&](CQRXFile& c) { ReadFirstRecords(c); }, &named);
  frames_ = std::move(walk.frames);
  width_ = walk.width;
  height_ = walk.height;
  basic_ = pixels_ = nullptr;
  numFrames_ = static_cast<uint32_t>(std::min<size_t>(frames_.size(), 0xFFFFFFFE));
  cutShort_ = false;
  if (!found || numFrames_ == 0) {
    frames_.clear();
    numFrames_ = 0;
    width_ = height_ = 0;
    return false;
  }
  if (walk.cut) {
    cutShort_ = true;
    logger()->WriteLine(
        walk.cutOff.empty()
            ? fmt::format("CSEQQRXImagerFile: Warning: the last frame's container, at byte {} of {}, states a length "
                          "past the end of the file; the frame is read from what the file holds, and the recording "
                          "takes no change.",
                          frames_.back().offset, named)
            : fmt::format("CSEQQRXImagerFile: Warning: the last frame's container, at byte {} of {}, is cut short "
                          "behind the frame: {} {} cut off; the frame is read without it, and the recording takes no "
                          "change.",
                          frames_.back().offset, named, CutOffText(walk.cutOff),
                          walk.cutOff.size() == 1 ? "is" : "are"));
  }
  return true;
}

bool CSEQQRXImagerFile::KeepsEveryFrame(IFile& changed, size_t k, std::vector<SMulti>* table) const {
  CQRXFile scratch;
  SWalk walk;
  // A refusal here is the changed copy's, which the caller's own line reports. The walk
  // is the reader's, so that a container cut short behind the last frame counts as the
  // reader counts it: a frame it ends with is one frame more, or the last one cut short.
  if (!ScanFrames(changed, scratch, walk, {}, nullptr) || walk.cut || walk.width != width_ ||
      walk.height != height_ || walk.frames.size() != frames_.size())
    return false;
  const std::vector<SMulti>& frames = walk.frames;
  // Every frame where it was, those behind the changed one moved by its change of length.
  const int64_t moved = k < frames.size() ? frames[k].size - frames_[k].size : 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    if ((n != k && frames[n].size != frames_[n].size) || frames[n].offset != frames_[n].offset + (n > k ? moved : 0))
      return false;
  }
  if (table != nullptr) *table = frames;
  return true;
}

bool CSEQQRXImagerFile::KeepsEveryFrameInCopy(CFileUpdate& copy, size_t k, int64_t formerSize,
                                              std::vector<SMulti>& table) const {
  IFile& changed = *copy.file();
  // The first container changed and the walk from behind it as before, whatever length
  // the first now has: the next frame right behind it (a damaged container there would be
  // stepped over by the first one's length), or nothing behind it. Where the copy behind
  // the first container is the file's bytes behind it untouched, the walk meets from there
  // what it met before, each frame moved by the first one's change of length.
  if (k == 0 && !frames_.empty() &&
      (frames_.size() == 1 ? frames_[0].size == formerSize : frames_[1].offset == frames_[0].size)) {
    const int64_t size = changed.GetSize();
    CQRXFile container;
    int64_t length = 0;
    if (size > 0 && OpenWindow(container, changed, 0, size, nullptr) && IsFrameOfShape(container, length) &&
        length - frames_[0].size == size - formerSize && copy.Keeps(length, frames_[0].size)) {
      table = frames_;
      table[0].size = length;
      for (size_t n = 1; n < table.size(); ++n) table[n].offset += size - formerSize;
      return true;
    }
  }
  return KeepsEveryFrame(changed, k, &table);
}

bool CSEQQRXImagerFile::IsFrameOfShape(CQRXFile& container, int64_t& length) const {
  CQRXFile::CIndex* basic = Find(container, kBasic);
  length = container.dataEnd;
  const int64_t table = int64_t{container.indexOffset} + int64_t{container.indexSlots} * CQRXFile::kSlotSize;
  SBasicData record;
  bool swapped = false;
  uint32_t w = 0, h = 0;
  if (basic != nullptr) ReadBasicData(basic, record, swapped);
  return basic != nullptr && Find(container, kPixels) != nullptr &&
         length >= std::max<int64_t>(CQRXFile::kHeaderSize, table) && Geometry(record, w, h) && w == width_ &&
         h == height_;
}

bool CSEQQRXImagerFile::KeepsEveryFrameInPlace(IFile& changed, size_t k, int64_t formerSize,
                                               const std::function<bool(int64_t, int64_t)>& touches) const {
  if (k >= frames_.size()) return false;
  // Every frame up to k follows the one before with nothing between (the walk met no
  // other container), and the change wrote nothing in front of k: the walk meets them as
  // before, whatever the file's length, each container's bytes being its own.
  int64_t at = 0;
  for (size_t n = 0; n <= k && at >= 0; ++n) at = frames_[n].offset == at ? at + frames_[n].size : -1;
  const SMulti& m = frames_[k];
  const int64_t size = changed.GetSize();
  CQRXFile container;
  int64_t length = 0;
  if (at >= 0 && !touches(0, m.offset) && m.offset < size && OpenWindow(container, changed, m.offset, size - m.offset, nullptr) &&
      IsFrameOfShape(container, length)) {
    // The kth still a frame of the recording's shape, and then either nothing behind it
    // (the last frame ending the file), or the walk on from it as before: its length
    // kept, and the bytes behind it and the file's length as they were.
    const bool last = k + 1 == frames_.size();
    if ((last && m.offset + length == size) ||
        (length == m.size && size == formerSize && !touches(m.offset + m.size, formerSize)))
      return true;
  }
  return KeepsEveryFrame(changed, k);
}

void CSEQQRXImagerFile::ReadFirstRecords(CQRXFile& container) {
  calibration_ = CRCalFile();
  if (CQRXFile::CIndex* cal = container.GetIndex(kCalibration, 0, 0, 0xFFFFFFFF, 0)) {
    cal->dataFile.Seek(0, IFile::kBegin);
    // A calibration that does not load is left empty by the load, and nothing
    // converts by it.
    (void)calibration_.Load(&cal->dataFile, 0);
  }
  gps_.invalidate();
  if (CQRXFile::CIndex* g = Find(container, kGps)) {
    ReadEntry(g, &gps_, sizeof gps_);
    if (gps_.isSwapped()) gps_.swap();
  }
}

bool CSEQQRXImagerFile::ReadChangedContainer(size_t k) {
  QRXClose();
  headerFrame_ = kNone;
  if (k >= frames_.size()) return ReadFrameTable();
  const SMulti m = frames_[k];
  const bool last = k + 1 == frames_.size();
  const int64_t size = file_->GetSize();
  bool same = m.offset < size && OpenContainer(m.offset, size - m.offset);
  if (same) {
    basic_ = Find(container_, kBasic);
    pixels_ = Find(container_, kPixels);
    int64_t length = 0;
    // The container still a frame of the recording's shape, ending where the next begins
    // (or, the last, where the file ends).
    same = IsFrameOfShape(container_, length) && (last ? m.offset + length == size : length == m.size);
    if (same) {
      if (k == 0) ReadFirstRecords(container_);
      frames_[k].size = length;
    }
  }
  container_.Close();
  basic_ = pixels_ = nullptr;
  return same || ReadFrameTable();
}

bool CSEQQRXImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  if (fs == nullptr) return false;
  // A record change a killed process left part-way is put back first (logged if refused);
  // a file that still waits for it is not read.
  if (!RecoverInPlaceUpdate(fs, path)) return false;
  std::unique_ptr<IFile> f = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (f == nullptr || !OpenStream(std::move(f), "\"" + toutf8(path) + "\"")) return false;
  openedByPath_ = true;
  fileDate_ = fs->GetInfo(path).modified;
  hasFileDate_ = true;
  fileSystem_ = fs;
  filename = path;
  return true;
}

bool CSEQQRXImagerFile::QRXOpen(uint32_t frame) {
  // Only recorded frames: a number past them must not append a container.
  if (frame >= numFrames_ || frame >= frames_.size() || file_ == nullptr) return false;
  if (frame == openFrame_) return true;
  QRXClose();
  const SMulti& m = frames_[frame];
  const bool last = frame + 1 == frames_.size();
  const int64_t size = last ? file_->GetSize() - m.offset : m.size;
  // Only the last container can be cut short, and only the open's walk took it so.
  if (size <= 0 || !OpenContainer(m.offset, size, last && cutShort_)) return false;
  basic_ = Find(container_, kBasic);
  pixels_ = Find(container_, kPixels);
  visual_ = Find(container_, kVisual);
  fusion_ = Find(container_, kFusion);
  if (basic_ == nullptr || pixels_ == nullptr) {
    QRXClose();
    return false;
  }
  openFrame_ = frame;
  return true;
}

void CSEQQRXImagerFile::QRXClose() {
  // Containers are opened read-only: closing never writes and their length stays the
  // one in the frame table.
  container_.Close();
  basic_ = pixels_ = visual_ = fusion_ = nullptr;
  openFrame_ = kNone;
}

bool CSEQQRXImagerFile::GetHeader(SBasicData& header, uint32_t frame, bool& swapped) {
  const SBasicData* cached = CachedHeader(frame);
  if (cached == nullptr) return false;
  header = *cached;
  swapped = headerSwapped_;
  return true;
}

const SBasicData* CSEQQRXImagerFile::CachedHeader(uint32_t frame) {
  if (frame != headerFrame_) {
    if (!QRXOpen(frame)) return nullptr;
    headerFrame_ = kNone;
    ReadBasicData(basic_, header_, headerSwapped_);
  }
  headerFrame_ = frame;
  return &header_;
}

void CSEQQRXImagerFile::FillFrameRecords(const SBasicData* r, reduce::CReduceObjectArray& records) {
  using namespace reduce;
  const auto parameters = records.GetObjectParametersForStream(stream_, true);
  const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream_, 0, true);
  const auto camera = records.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream_, -1, true);
  if (r == nullptr) return;
  if (camera != nullptr) {
    camera->basicData = *r;
    camera->hasBasicData = false;
    camera->hasFramePrefix = false;
  }
  if (cal != nullptr) {
    cal->valid = true;
    CopyBasicDataToFactoryCal(*r, *cal);
  }
  if (parameters != nullptr) {
    parameters->valid = true;
    CopyBasicDataToObjectParameters(*r, *parameters);
  }
}

bool CSEQQRXImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                 reduce::CReduceObjectArray& records) {
  const bool ok = FillFrame(frame, preset, records);
  QRXClose();
  return ok;
}

bool CSEQQRXImagerFile::FillFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  const auto info = records.GetFrameInfoForStream(stream_, 0, true);
  const SBasicData* record = QRXOpen(frame) ? CachedHeader(frame) : nullptr;
  if (record == nullptr) {
    // The frame's records exist, in the order the fill makes them, even when the frame
    // cannot be read.
    FillFrameRecords(nullptr, records);
    return false;
  }
  preset = 0;
  if (info != nullptr) {
    info->valid = true;
    info->preset = 0;
    info->frame = record->Get<uint16_t>(kFrameNumber);
    info->frameTime = reduce::BasicDataFrameTime(*record);
    info->frameExtra.Clear();
    if (record->Get<uint16_t>(960) == 1) {
      const uint16_t flags = record->Get<uint16_t>(964);
      const auto mark = [&](const char* name, uint16_t bit) {
        info->frameExtra.Add(name, (flags & bit) != 0 ? "T" : "F", "", "bool");
      };
      mark("Mark", 0x01);
      mark("MarkStart", 0x10);
      mark("MarkStop", 0x20);
    }
  }
  FillFrameRecords(record, records);
  return true;
}

bool CSEQQRXImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                 reduce::CReduceObjectArray& records) {
  if (image.type != EDataType::UInt16 || image.width != width_ || image.height != height_ || !IsContiguous(image))
    return false;
  const auto visual = records.GetObjectOfTypeForStream<reduce::CVisualPixelDataReduceObject>(stream_, -1, true);
  // The records of the frame, through the one fill the record reader uses.
  if (!FillFrame(frame, preset, records)) {
    QRXClose();
    return false;
  }
  const uint64_t count = uint64_t{width_} * height_;
  const uint64_t bytes = count * 2;
  // The view may start at any address: pixels are moved as bytes, never through a
  // uint16_t lvalue.
  auto* out = static_cast<uint8_t*>(image.data);
  IFile& data = pixels_->dataFile;
  const int64_t entry = pixels_->size;
  bool ok = false;
  if (pixels_->subtype == kSubtypePng) {
    CBoundedFile window(Borrowed(&data), kPixelHeader, entry - kPixelHeader);
    ok = entry > kPixelHeader && LoadPNG16(&window, static_cast<uint16_t*>(image.data), static_cast<uint32_t>(count));
  } else if (pixels_->subtype == kSubtypeJpegLs) {
    // The stream must lie in the entry and the entry in the file, so that the buffer
    // never outgrows the bytes there are. A stream cut short, without its end-of-image
    // marker, is refused by the decoder before the codec sees it.
    const int64_t stored = container_.file->GetSize() - int64_t{pixels_->dataOffset};
    if (entry > kPixelHeader && entry <= stored) {
      jpegLsBuffer_.resize(static_cast<size_t>(entry - kPixelHeader));
      SJpegLsFrame f;
      ok = data.Seek(kPixelHeader, IFile::kBegin) == kPixelHeader &&
           detail::ReadFully(data, jpegLsBuffer_.data(), jpegLsBuffer_.size()) &&
           JpegLsReadFrame(jpegLsBuffer_.data(), jpegLsBuffer_.size(), f) && f.width == width_ &&
           f.height == height_ && f.components == 1 && f.bitsPerSample > 8 && f.bitsPerSample <= 16 &&
           JpegLsDecode(out, bytes, jpegLsBuffer_.data(), jpegLsBuffer_.size(), f);
    }
  } else if (header_.Get<uint16_t>(kHalfSize) == 2) {
    // Only the stored quarter is read; each stored pixel then covers a 2 × 2 block,
    // spread from the end so that nothing is overwritten before it is read.
    const uint32_t sw = width_ / 2, sh = height_ / 2;
    ok = data.Seek(kPixelHeader, IFile::kBegin) == kPixelHeader &&
         detail::ReadFully(data, out, uint64_t{sw} * sh * 2);
    if (ok) {
      for (uint32_t y = height_; y-- > 0;) {
        for (uint32_t x = width_; x-- > 0;) {
          const uint32_t sx = std::min(x / 2, sw == 0 ? 0 : sw - 1), sy = std::min(y / 2, sh == 0 ? 0 : sh - 1);
          const uint16_t v = sw == 0 || sh == 0 ? 0 : num::load<uint16_t>(out + (uint64_t{sy} * sw + sx) * 2);
          num::store<uint16_t>(out + (uint64_t{y} * width_ + x) * 2, v);
        }
      }
    }
  } else {
    ok = data.Seek(kPixelHeader, IFile::kBegin) == kPixelHeader && detail::ReadFully(data, out, bytes);
  }
  if (!ok) {
    QRXClose();
    return false;
  }
  if (headerSwapped_) SwapBytes(out, static_cast<int>(count), 2);
  if (visual_ != nullptr && visual_->size > kPixelHeader && visual != nullptr) {
    CBoundedFile window(Borrowed(&visual_->dataFile), kPixelHeader, visual_->size - kPixelHeader);
    TypedImage picture;
    if (LoadBitmapFile(&window, picture)) {
      visual->Default();
      ReadEntry(visual_, visual->visualHeader, sizeof visual->visualHeader);
      visual->visualImage = std::move(picture);
    }
  }
  QRXClose();
  return true;
}

bool CSEQQRXImagerFile::Create(IFileSystem* fs, const std::wstring& path, reduce::CReduceObjectArray& records,
                               uint32_t flags) {
  if (fs == nullptr) return false;
  std::wstring name = path;
  const size_t slash = name.find_last_of(L"/\\");
  const std::wstring leaf = slash == std::wstring::npos ? name : name.substr(slash + 1);
  const size_t dot = name.find_last_of(L'.');
  // A preset file name (a-PS0.seq) names the recording (a.seq).
  if (path::WildcardMatch(L"*-PS?.*", leaf) && dot != std::wstring::npos && dot >= 4 &&
      (slash == std::wstring::npos || dot > slash + 4)) {
    name.erase(dot - 4, 4);
  }
  // An existing recording is not emptied for records that cannot be written (a file made
  // for them is removed again below); nor while an update or another writer holds it.
  if (fs->FileExists(name) && !seqqrx::Creatable(records, "\"" + toutf8(name) + "\"")) return false;
  std::unique_ptr<IFile> f = CreateBeingWritten(fs, name, EOpenMode::Read | EOpenMode::Write | EOpenMode::CreateAlways,
                                                "CSEQQRXImagerFile::Create");
  if (f == nullptr) return false;
  if (!Create(std::move(f), records, flags)) {
    // A recording that could not be started is not left behind as an empty file.
    if (f != nullptr) f->Close();
    f.reset();
    fs->RemoveFile(name);
    return false;
  }
  fileSystem_ = fs;
  filename = name;
  openedByPath_ = true;
  return true;
}

bool CSEQQRXImagerFile::PutFrame(TypedImageView image, uint8_t preset, reduce::CReduceObjectArray& records) {
  // Frames go only into a recording being created, and none after one that failed: the
  // recording ends with the last frame written whole.
  if (mode_ != 32 || failed_ || image.type != EDataType::UInt16 || image.width != width_ ||
      image.height != height_ || !IsContiguous(image) || file_ == nullptr)
    return false;
  const auto info = records.GetFrameInfoForStream(stream_, preset, false);
  const auto camera = records.GetObjectOfTypeForStream<reduce::CBrevixCameraInfoReduceObject>(stream_, -1, false);
  if (info == nullptr || camera == nullptr) return false;
  const uint64_t limit = detail::FormatLimits().seqQrxFrames;
  if (!detail::TakesAnotherFrame(numFrames_, limit, limitSaid_, [&] {
        return fmt::format("CSEQQRXImagerFile::PutFrame: Error: frame {} of {} is refused: SEQ-QRX holds at most {} "
                           "in a recording (its reader counts them in 32 bits); the recording keeps the frames before "
                           "it.",
                           numFrames_, Named(), detail::FramesText(limit));
      })) {
    return false;
  }
  SBasicData r = camera->basicData;
  // The object parameters the frame converts with, where they are given beside the
  // camera's record (which a host does not edit).
  const auto parameters = records.GetObjectParametersForStream(stream_, false);
  if (parameters != nullptr && parameters->valid) reduce::CopyObjectParametersToBasicData(*parameters, r);
  const auto number = static_cast<uint16_t>(numFrames_);
  // The pixels are written little-endian and whole: a record saying otherwise (from a
  // half-size or big-endian source) would have them read back wrong.
  r.Set<uint16_t>(0, 2);
  r.Set<uint16_t>(kHalfSize, 0);
  r.Set<uint16_t>(kFrameNumber, number);
  num::store<uint16_t>(pixelHeader_ + kFrameNumber, number);
  const int64_t t = info->frameTime.asTimestampFiletime() - kUnixEpochTicks;
  r.Set<int32_t>(900, static_cast<int32_t>(t / 10000000));
  r.Set<int32_t>(904, static_cast<int32_t>((t / 10000) % 1000));
  r.Set<uint16_t>(2, static_cast<uint16_t>(width_));
  r.Set<uint16_t>(4, static_cast<uint16_t>(height_));
  r.Set<uint16_t>(kFirstX, 0);
  r.Set<uint16_t>(kLastX, static_cast<uint16_t>(width_ - 1));
  r.Set<uint16_t>(kFirstY, 0);
  r.Set<uint16_t>(kLastY, static_cast<uint16_t>(height_ - 1));
  // A frame is in the file whole or not at all: a failed write cuts the file back to
  // where the frame began, and the next frame starts there. Its container's magic is
  // written last (the first container's, which Create leaves cleared, once the first frame
  // is whole), so that a writer killed within a frame leaves no container that the frame
  // table takes for one: the container in one write, then its magic in another.
  const int64_t start = writePosition_;
  const int64_t magicAt = numFrames_ > 0 ? start : 0;
  const uint64_t bytes = uint64_t{width_} * height_ * 2;
  uint8_t head[192];
  std::memcpy(head, headerTemplate_.data(), sizeof head);
  std::memset(head, 0, 4);
  const bool ok = file_->Seek(start, IFile::kBegin) == start &&
                  detail::WriteGathered(*file_, frameBytes_,
                                        {{head, numFrames_ > 0 ? sizeof head : 0},
                                         {r.bytes, SBasicData::kSize},
                                         {pixelHeader_, sizeof pixelHeader_},
                                         {image.data, bytes}}) &&
                  file_->Seek(magicAt, IFile::kBegin) == magicAt && detail::WriteFully(*file_, headerTemplate_.data(), 4);
  if (!ok) {
    file_->SetSize(start);  // Finish cuts there again should this fail
    failed_ = true;
    logger()->WriteLine(fmt::format("CSEQQRXImagerFile::PutFrame: Error: frame {} of {} could not be written.",
                                    numFrames_, Named()));
    return false;
  }
  if (numFrames_ > 0) lastFrameStart_ = start;
  writePosition_ =
      start + (numFrames_ > 0 ? 192 : 0) + static_cast<int64_t>(SBasicData::kSize + sizeof pixelHeader_ + bytes);
  ++numFrames_;
  return true;
}

std::string CSEQQRXImagerFile::Named() const {
  return filename.empty() || !openedByPath_ ? std::string("a caller's stream") : "\"" + toutf8(filename) + "\"";
}

bool CSEQQRXImagerFile::Finish() {
  QRXClose();
  frames_.clear();
  if (file_ == nullptr || !openedByPath_) return true;
  bool ok = true;
  const auto fail = [&](const char* what) {
    logger()->WriteLine(fmt::format("CSEQQRXImagerFile::Finish: Error: {} {}.", what, Named()));
    ok = false;
  };
  if (mode_ == 32 && numFrames_ == 0) {
    // The first container is a frame's: without one there is no recording that opens,
    // and what was written for it goes again: a file made at a path is removed, a
    // caller's stream (the recording's from its first byte) is cut back to nothing.
    mode_ = 0;
    workspace_.reset();
    const bool atPath = fileSystem_ != nullptr && !filename.empty();
    if (atPath) {
      fail("a recording without frames cannot be stored in");
    } else {
      const bool cut = file_->SetSize(0);
      logger()->WriteLine(fmt::format("CSEQQRXImagerFile::Finish: Error: a recording without frames cannot be stored "
                                      "in a caller's stream; what was written into it {}.",
                                      cut ? "is cut off" : "cannot be cut off"));
    }
    file_->Close();
    file_.reset();
    if (atPath) fileSystem_->RemoveFile(filename);
    return false;
  }
  if (mode_ == 32) {
    // Bytes a caller's stream held before, or a frame that failed, are not part of the
    // recording.
    if (file_->GetSize() > writePosition_ && !file_->SetSize(writePosition_))
      fail("cannot cut off what follows the last frame of");
    if (ok && workspace_ != nullptr && numFrames_ > 0) {
      CMemFile saved;
      if (!workspace_->Save(&saved, 0) || saved.size() >= 0x7FFFFFFF) {
        fail("cannot store the workspace in");
      } else if (saved.size() > 0 &&
                 !AppendToLastContainer(kWorkspace, saved.data(), static_cast<uint32_t>(saved.size()))) {
        fail("cannot add the workspace to the last frame of");
      }
    }
    if (!file_->Sync()) fail("cannot write through to the disk");
    // Finished once: the workspace is not added twice and no frame follows it.
    mode_ = 0;
    workspace_.reset();
    EndBeingWritten(file_.get());
  }
  // Only a file of the file system is renamed; a caller's stream stays open and named.
  if (renamePending_ && fileSystem_ != nullptr && !filename.empty()) {
    file_->Close();
    renamePending_ = false;
    // A journal a failed change left stays with the file it puts back: the file is not
    // moved away from it.
    if (!RecoverInPlaceUpdate(fileSystem_, filename)) {
      logger()->WriteLine(fmt::format("CSEQQRXImagerFile::Finish: Error: {} is not renamed to \"{}\" while its last "
                                      "change waits to be put back.",
                                      Named(), toutf8(newName_)));
      ok = false;
    } else if (fileSystem()->Move(filename, newName_)) {
      filename = newName_;
    } else {
      logger()->WriteLine(fmt::format("CSEQQRXImagerFile::Finish: Error: cannot rename {} to \"{}\".", Named(),
                                      toutf8(newName_)));
      ok = false;
    }
  }
  return ok;
}

// The last container with one more entry is made in memory and then written over it.
//
// A file at a path takes it as an in-place change (CInPlaceUpdate): the container's former
// bytes go to an undo journal beside the file, on the disk before the container is
// touched, so that a failed write or a full disk puts the frame back at once and a kill
// leaves it to the next open; the file holds the last frame as it was or as it is to be.
//
// A caller's stream has no journal beside it: it is written so that the stream holds, at
// every moment, the last frame as it was, the last frame as it is to be, or a last
// container without its magic, which the frame table ends before: the bytes past the old
// end first, on the disk before anything of the frame is touched (a disk that fails from
// there on keeps the frame as it was), then the magic cleared, the container's other
// bytes, and the magic last, each step on the disk before the next. On failure the
// container as it was is put back as far as the stream takes it, its magic whether or not
// the disk confirms the bytes before it: a frame is never left without its magic while a
// write can still give it back.
bool CSEQQRXImagerFile::AppendToLastContainer(uint16_t type, const uint8_t* data, uint32_t size) {
  IFile& f = *file_;
  const int64_t base = lastFrameStart_;
  const int64_t length = writePosition_ - base;
  if (length < CQRXFile::kHeaderSize || length >= 0x7FFFFFFF) return false;
  std::vector<uint8_t> was(static_cast<size_t>(length));
  if (f.Seek(base, IFile::kBegin) != base || !detail::ReadFully(f, was.data(), was.size())) return false;
  CMemFile grown;
  SRawQRXHeader h;
  if (!detail::WriteFully(grown, was.data(), was.size()) || !h.Load(&grown, 0) ||
      !h.AppendEntry(&grown, type, data, size) || grown.GetSize() < length)
    return false;
  const uint8_t* now = grown.data();
  const int64_t grownLength = grown.GetSize();
  if (fileSystem_ != nullptr && !filename.empty()) {
    // What the frames wrote reaches the disk before the journal keeps its former bytes.
    if (!f.Sync()) return false;
    CInPlaceUpdate update;
    if (!update.Begin(fileSystem_, filename, file_.get(),
                      std::max<uint64_t>(CInPlaceUpdate::kDefaultRoom, static_cast<uint64_t>(grownLength))))
      return false;
    IFile& u = *update.file();
    if (u.Seek(base, IFile::kBegin) != base || !detail::WriteFully(u, now, static_cast<uint64_t>(grownLength))) {
      update.Abort();
      return false;
    }
    // The last frame's container, as the disk holds it, is the grown one and ends the file.
    const bool committed = update.Commit([&](IFile& written) {
      CQRXFile container;
      return written.GetSize() == base + grownLength && OpenWindow(container, written, base, grownLength, nullptr) &&
             container.dataEnd == grownLength;
    });
    if (committed) {
      writePosition_ = base + grownLength;
    } else if (std::unique_ptr<IFile> former = update.FormerBytes()) {
      // The frame could not be put back at once (the next open does): the recording is
      // read on as it was, and no longer written.
      f.Close();
      file_ = std::move(former);
    }
    // The writer's own stream ends where the recording now does.
    file_->Seek(writePosition_, IFile::kBegin);
    return committed;
  }
  static constexpr uint8_t kCleared[4] = {};
  const auto at = [&](int64_t offset, const uint8_t* bytes, int64_t n) {
    return f.Seek(base + offset, IFile::kBegin) == base + offset &&
           detail::WriteFully(f, bytes, static_cast<uint64_t>(n));
  };
  if (!at(length, now + length, grownLength - length) || !f.Sync()) {
    f.SetSize(writePosition_);
    return false;
  }
  bool grownBody = false;  // whether the container's bytes are all the new ones
  if (at(0, kCleared, 4) && f.Sync() && (grownBody = at(4, now + 4, length - 4)) && f.Sync() && at(0, now, 4)) {
    writePosition_ = base + grownLength;
    return true;
  }
  if (at(4, was.data() + 4, length - 4)) {
    f.Sync();
    at(0, was.data(), 4);
    f.SetSize(writePosition_);
  } else if (grownBody && at(0, now, 4)) {
    writePosition_ = base + grownLength;  // the frame as it is to be, its entry kept
  }
  return false;
}

bool CSEQQRXImagerFile::ChangeName(const std::wstring& name, bool singleImage) {
  const std::wstring next = name + (singleImage ? L".img" : L".seq");
  if (!ascii_case_equals(next, filename)) {
    renamePending_ = true;
    newName_ = next;
  }
  return true;
}

void CSEQQRXImagerFile::Close() {
  Finish();
  if (file_ != nullptr) file_->Close();
  file_.reset();
  headerFrame_ = kNone;
  openFrame_ = kNone;
  calibration_ = CRCalFile();
  hasFileDate_ = false;
  cutShort_ = false;
  openedByPath_ = false;
  renamePending_ = false;
  workspace_.reset();
}

std::unique_ptr<IFile> CSEQQRXImagerFile::ReleaseFile() {
  // A recording whose finishing failed is not handed on as finished: the caller gets no
  // stream (an extraction then reports the copy as failed).
  const bool finished = Finish();
  std::unique_ptr<IFile> f = std::move(file_);
  Close();
  if (!finished) f.reset();
  return f;
}

}  // namespace tqa::file
