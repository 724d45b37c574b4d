// The format "SEQ-KQE-OST": probing, opening, frames and their record objects.

#include <algorithm>
#include <cstring>
#include <optional>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqkqeostfile.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::Ostrel {

CDateTime FrameTime(const SImageInfo& info) {
  // Seconds from 1601 to 1970; the milliseconds are added whole, however many there are.
  constexpr int64_t kEpochSeconds = 11644473600;
  const int64_t milliseconds = (int64_t{info.timeSeconds} + kEpochSeconds) * 1000 + info.timeMilliseconds;
  return CDateTime::FromTimestampFiletime(milliseconds * 10000, CDateTime::Unknown, std::nullopt);
}

}  // namespace tqa::Ostrel

namespace tqa::file {

namespace {

using reduce::CBrevixFactoryCalReduceObject;
using reduce::CObjectParametersReduceObject;

constexpr uint16_t kFramesType = 1;
constexpr uint16_t kFramesSubtypes[] = {3, 0};
constexpr uint32_t kMinVersion = 100;
// Rows of a windowed image are read in runs of about this many bytes.
constexpr uint64_t kRunBytes = 256u << 10;

// The frames entry: type 1 and subtype 3, else subtype 0, of version 100 or more.
CKQEFile::CIndex* FramesEntry(const CKQEFile& kqe) {
  for (const uint16_t subtype : kFramesSubtypes) {
    if (CKQEFile::CIndex* entry = kqe.GetIndex(kFramesType, subtype, kMinVersion, 0xFFFFFFFF, 0)) return entry;
  }
  return nullptr;
}

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

uint32_t InclusiveSpan(uint16_t first, uint16_t last) { return uint32_t{last} - first + 1; }

// Where the window's first pixel lies in the frame, and the bytes from it to the end of
// its last pixel.
uint64_t WindowStart(const Ostrel::SGeometricInfo& g) {
  return CSEQKQEOSTImagerFile::kHeaderSize + 2 * (uint64_t{g.firstRow} * g.rowLength + g.firstColumn);
}

uint64_t WindowBytes(const Ostrel::SGeometricInfo& g) {
  return 2 * (uint64_t{InclusiveSpan(g.firstRow, g.lastRow) - 1} * g.rowLength +
              InclusiveSpan(g.firstColumn, g.lastColumn));
}

// A window that is not reversed, lies inside the stored rows and ends inside the frame's
// element: nothing read for it belongs to another frame.
bool WindowFits(const Ostrel::SGeometricInfo& g, uint64_t elementSize) {
  return g.firstColumn <= g.lastColumn && g.firstRow <= g.lastRow && g.lastColumn < g.rowLength &&
         WindowStart(g) + WindowBytes(g) <= elementSize;
}

}  // namespace

CSEQKQEOSTImagerFile::CSEQKQEOSTImagerFile() : header_(std::make_unique<Ostrel::SBasicData>()) {
  std::memset(header_.get(), 0, sizeof(Ostrel::SBasicData));
}

CSEQKQEOSTImagerFile::~CSEQKQEOSTImagerFile() { Close(); }

bool CSEQKQEOSTImagerFile::Register() {
  return imagerFileFactory()->Register("SEQ-KQE-OST", &CImagerFileFactory::CreateInstance<CSEQKQEOSTImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CSEQKQEOSTImagerFile>, &CanOpen, nullptr,
                                       nullptr, nullptr, &GetFileSet);
}

// The open's own walk, which only reads: what the open refuses of a container whose
// frame entry it finds (its frames held to the file) the probe refuses as well.
bool CSEQKQEOSTImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  const CLogCapture quiet;
  CSEQKQEOSTImagerFile scratch;
  const bool ok = scratch.Open(fs, path, flags);
  scratch.Close();
  return ok;
}

bool CSEQKQEOSTImagerFile::GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                                      uint32_t flags) {
  if (CanOpen(fs, path, flags)) files.push_back(path);
  return files.size() == 1;
}

std::wstring CSEQKQEOSTImagerFile::GetFilename(int) { return path_; }

void CSEQKQEOSTImagerFile::Close() {
  container_.Close();
  frames_ = nullptr;
  numFrames_ = 0;
}

bool CSEQKQEOSTImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  path_ = path;
  if (fs == nullptr || !container_.Open(fs, path, true)) return false;
  frames_ = FramesEntry(container_);
  const int64_t fileSize = container_.file != nullptr ? container_.file->GetSize() : -1;
  if (frames_ == nullptr || frames_->elementSize == 0 || fileSize < 0) {
    Close();
    return false;
  }
  // Only frames whose element the file holds whole are counted.
  const int64_t held = std::clamp<int64_t>(fileSize - int64_t{frames_->dataOffset}, 0, frames_->size);
  numFrames_ = static_cast<uint32_t>(
      std::min<uint64_t>(std::max<uint32_t>(frames_->elementCount, 1), uint64_t(held) / frames_->elementSize));
  bool swapped = false;
  if (numFrames_ == 0 || !ReadHeader(*header_, swapped, 0)) {
    Close();
    return false;
  }
  swapped_ = swapped;
  const Ostrel::SGeometricInfo& g = header_->geometricInfo;
  width_ = InclusiveSpan(g.firstColumn, g.lastColumn);
  height_ = InclusiveSpan(g.firstRow, g.lastRow);
  return true;
}

bool CSEQKQEOSTImagerFile::ReadHeader(Ostrel::SBasicData& out, bool& swapped, uint32_t frame) {
  if (frames_ == nullptr || frame >= numFrames_) return false;
  Ostrel::SBasicData h;
  IFile& data = frames_->dataFile;
  const int64_t at = int64_t{frames_->elementSize} * frame;
  if (data.Seek(at, IFile::kBegin) != at || !detail::ReadFully(data, &h, sizeof h)) return false;
  // Read as stored: 2 only in a little-endian header (a big-endian one reads 512).
  swapped = h.geometricInfo.byteOrderWord != 2;
  if (swapped) h.ByteSwap();
  if (!WindowFits(h.geometricInfo, frames_->elementSize)) return false;
  out = h;
  return true;
}

bool CSEQKQEOSTImagerFile::GetHeader(Ostrel::SBasicData& out, uint32_t frame) {
  Ostrel::SBasicData h;
  bool swapped = false;
  if (!ReadHeader(h, swapped, frame)) return false;
  // Every frame's image is delivered at the size of frame 0's.
  const Ostrel::SGeometricInfo& g = h.geometricInfo;
  if (InclusiveSpan(g.firstColumn, g.lastColumn) != width_ || InclusiveSpan(g.firstRow, g.lastRow) != height_)
    return false;
  swapped_ = swapped;
  out = h;
  return true;
}

bool CSEQKQEOSTImagerFile::ReadPixels(const TypedImageView& image, uint32_t frame) {
  const Ostrel::SGeometricInfo& g = header_->geometricInfo;
  IFile& data = frames_->dataFile;
  const int64_t at = int64_t{frames_->elementSize} * frame + static_cast<int64_t>(WindowStart(g));
  if (data.Seek(at, IFile::kBegin) != at) return false;
  auto* to = static_cast<uint8_t*>(image.data);
  const uint64_t rowBytes = uint64_t{width_} * 2;
  if (g.rowLength == width_ && !swapped_) {
    // Whole rows as the machine reads them: the window is one block of the frame.
    return detail::ReadFully(data, to, rowBytes * height_);
  }
  // Runs of rows in one read each into a buffer small enough to stay in the cache, the
  // gaps between rows dropped and the bytes turned around on the copy out.
  const uint64_t strideBytes = uint64_t{g.rowLength} * 2;
  const uint32_t rowsPerRun = static_cast<uint32_t>(std::clamp<uint64_t>(kRunBytes / strideBytes, 1, height_));
  rows_.resize(static_cast<size_t>(strideBytes * (rowsPerRun - 1) + rowBytes));
  for (uint32_t y = 0; y < height_;) {
    const uint32_t n = std::min(rowsPerRun, height_ - y);
    if (!detail::ReadFully(data, rows_.data(), strideBytes * (n - 1) + rowBytes)) return false;
    for (uint32_t r = 0; r < n; ++r, ++y) {
      uint8_t* row = to + uint64_t{y} * rowBytes;
      const uint8_t* from = rows_.data() + r * strideBytes;
      if (swapped_) {
        SwapBytesCopy(row, from, static_cast<int>(width_), 2);
      } else {
        std::memcpy(row, from, static_cast<size_t>(rowBytes));
      }
    }
    // Behind the last row read lies the rest of its stored row.
    if (y < height_ && strideBytes > rowBytes) data.Seek(static_cast<int64_t>(strideBytes - rowBytes), IFile::kCurrent);
  }
  return true;
}

void CSEQKQEOSTImagerFile::FillCalibrationAndParameters(reduce::CReduceObjectArray& records) {
  const Ostrel::SCalibParams& c = header_->calibParams;
  const Ostrel::SAdjustParams& a = header_->adjustParams;
  const Ostrel::SObjectParams& o = header_->objectParams;
  if (const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(streamOffset_, 0, true)) {
    cal->valid = true;
    cal->preset = 0;
    cal->nonLinearCoef = a.nonLinearCoef;
    cal->nonLinearRef = a.nonLinearRef;
    // The camera counts at twice the resolution the calibration was made at; integer
    // division truncates toward zero.
    cal->countOffset = a.countOffset / 2;
    cal->gain = a.gain * 0.5f;
    cal->nonLinear = 1;
    cal->lowCount = a.lowCount;
    cal->highCount = a.highCount;
    detail::SetBrevixPlanck(*cal, c);
  }
  if (const auto params = records.GetObjectOfTypeForStream<CObjectParametersReduceObject>(streamOffset_, -1, true)) {
    params->valid = true;
    params->emissivity = o.emissivity;
    params->distance = o.distance;
    params->reflectedTemp = o.reflectedTemp;
    params->atmosphereTemp = o.atmosphereTemp;
    params->relativeHumidity = o.relativeHumidity;
    params->extOpticsTemp = 293.15f;
    // These cameras look through a protective window.
    params->extOpticsTransmission = 0.92f;
    params->estAtmosphericTransmission = 0;
    params->source = 1;
    params->parameterFlags = 255;
  }
}

bool CSEQKQEOSTImagerFile::FillFrameRecords(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (!GetHeader(*header_, frame)) return false;
  const auto info = records.GetFrameInfoForStream(streamOffset_, 0, true);
  FillCalibrationAndParameters(records);
  preset = 0;
  if (info != nullptr) {
    info->preset = 0;
    info->frame = header_->distributionInfo.frameNumber;
    info->frameTime = Ostrel::FrameTime(header_->imageInfo);
    info->frameExtra.Clear();
  }
  return true;
}

bool CSEQKQEOSTImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                    reduce::CReduceObjectArray& records) {
  return FillFrameRecords(frame, preset, records);
}

bool CSEQKQEOSTImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                    reduce::CReduceObjectArray& records) {
  if (!detail::IsPackedView(image, EDataType::UInt16, width_, height_)) return false;
  return FillFrameRecords(frame, preset, records) && ReadPixels(image, frame);
}

bool CSEQKQEOSTImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  if (!GetHeader(*header_, 0)) return false;
  const uint16_t stream = streamOffset_;
  const auto info = records.GetSourceInfoForStream(stream, true);
  FillCalibrationAndParameters(records);
  records.GetFrameInfoForStream(stream, 0, true);
  if (info == nullptr) return true;
  const Ostrel::SCalibParams& c = header_->calibParams;
  info->adBits = 16;
  info->camera = info->cameraModel = Text(c.camera);
  info->cameraPartNumber = Text(c.cameraPartNumber);
  info->cameraSerial = Text(c.cameraSerial);
  info->lens = Text(c.lens);
  info->lensPartNumber = Text(c.lensPartNumber);
  info->lensSerial = Text(c.lensSerial);
  info->filter = Text(c.filter);
  info->filterPartNumber = Text(c.filterPartNumber);
  info->filterSerial = Text(c.filterSerial);
  info->lensFilter.clear();
  info->lensFilterPartNumber.clear();
  info->lensFilterSerial.clear();
  detail::DescribePlainStream(*info, EDataType::UInt16, width_, height_, EUnit::Counts);
  info->adBitShift = 0;
  info->time = Ostrel::FrameTime(header_->imageInfo);
  info->timeValid = true;
  detail::DescribeCalibratedPreset0(*info, numFrames_, c.minTemp, c.maxTemp);
  return true;
}

}  // namespace tqa::file
