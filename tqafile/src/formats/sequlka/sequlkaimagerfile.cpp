// The format "SEQ-ULKA": probing, opening, frames and their record objects.

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/sequlkafile.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::ULKA {

// A stored 21600 becomes 0, that is 1970-01-01 00:00:00, and a stored 0 becomes -21600, that is
// 1969-12-31 18:00:00. The result carries no zone (Unknown).
CDateTime FrameTime(const STiming& timing) {
  // The camera stores local time of a fixed zone six hours behind as if it were UTC.
  // Signed, so that a stored value below the shift lands before 1970 instead of wrapping.
  const int64_t seconds = int64_t{timing.timeSeconds} - 21600;
  const auto [date, time] = CDateTime::BreakdownTimestampUnix(seconds);
  // The breakdown works on whole seconds, so its time is rebuilt here with the milliseconds from
  // their own field.
  const CTime withMilliseconds(time.hour(), time.minute(), time.second(),
                               static_cast<uint16_t>(timing.timeMilliseconds & 0xFFFF), 0);
  return CDateTime(date, withMilliseconds, CDateTime::Unknown, std::nullopt);
}

}  // namespace tqa::ULKA

namespace tqa::file {

namespace {

using reduce::CBrevixFactoryCalReduceObject;
using reduce::CObjectParametersReduceObject;

// The byte order a file's magic announces. None also stands for a header that could not be read,
// so Open has one refusal for both.
enum class EMagic { None, Big, Little };

// Besides the four letters, the fifth byte must be zero: "AI01" followed by any other byte is no
// magic.
EMagic ReadMagic(const char (&magic)[5]) {
  if (magic[4] != 0) return EMagic::None;
  if (std::memcmp(magic, "AI01", 4) == 0) return EMagic::Big;
  if (std::memcmp(magic, "DI01", 4) == 0) return EMagic::Little;
  return EMagic::None;
}

// A field filled to its last byte has no terminating zero, so the length is bounded by N: "AB"
// padded with zeros gives two characters, a full field all N.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A block of size bytes at offset stays inside a frame of frameSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t frameSize) { return offset <= frameSize && size <= frameSize - offset; }

// Reads size bytes at an absolute position, all or nothing. IFile seeks with a signed offset, so a
// position above the int64_t range is refused before the cast could make it negative.
bool ReadAt(IFile& f, uint64_t position, void* to, uint64_t size) {
  if (position > uint64_t(std::numeric_limits<int64_t>::max())) return false;
  const auto at = static_cast<int64_t>(position);
  return f.Seek(at, IFile::kBegin) == at && detail::ReadFully(f, to, size);
}

// Two bytes a pixel, widened before the multiplication: 640 x 512 gives 655360, while 65536 x
// 65536 in 32 bits would wrap to 0.
uint64_t PixelBytes(uint32_t width, uint32_t height) { return uint64_t{width} * height * 2; }

}  // namespace

// These blocks are the object's working copy: the frame calls load a frame into them, and the
// record and pixel code then reads from there.
CSEQULKAImagerFile::CSEQULKAImagerFile() : blocks_(std::make_unique<ULKA::SAllBlocks>()) {
  std::memset(blocks_.get(), 0, sizeof(ULKA::SAllBlocks));
}

CSEQULKAImagerFile::~CSEQULKAImagerFile() { Close(); }

// The null entries are the probe of an already open file, the test for creating and the default
// extension: this format is registered for reading by path only.
bool CSEQULKAImagerFile::Register() {
  return imagerFileFactory()->Register("SEQ-ULKA", &CImagerFileFactory::CreateInstance<CSEQULKAImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CSEQULKAImagerFile>, &CanOpen, nullptr,
                                       nullptr, nullptr, &GetFileSet);
}

// The open's own walk (it reads the header and the first frame's blocks, and changes
// nothing): a file the open refuses, cut inside a frame or with parts outside its frame,
// is refused by the probe as well.
bool CSEQULKAImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  const CLogCapture quiet;
  CSEQULKAImagerFile scratch;
  const bool ok = scratch.Open(fs, path, flags);
  scratch.Close();
  return ok;
}

// The name is appended and the list is not cleared, so the result speaks for this path only if the
// caller passes an empty list.
bool CSEQULKAImagerFile::GetFileSet(std::vector<std::wstring>& files, IFileSystem* fs, const std::wstring& path,
                                    uint32_t flags) {
  if (CanOpen(fs, path, flags)) files.push_back(path);
  return files.size() == 1;
}

std::wstring CSEQULKAImagerFile::GetFilename(int) { return path_; }

// May be called repeatedly. The path and the frame size stay, but with no file and a count of 0
// GetHeader refuses every frame until the next Open.
void CSEQULKAImagerFile::Close() {
  if (file_ != nullptr) file_->Close();
  file_.reset();
  numFrames_ = 0;
}

// The order matters: the magic decides the byte order, the header in that order gives the frame
// size, and only then can the file's length and the first frame's offsets be checked. numFrames_
// is set last, so a refused file leaves it at 0.
bool CSEQULKAImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  path_ = path;
  if (fs == nullptr) return false;
  file_ = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file_ == nullptr) return false;
  ULKA::SAllBlocks& b = *blocks_;
  const EMagic magic = ReadAt(*file_, 0, &b.header, sizeof b.header) ? ReadMagic(b.header.magic) : EMagic::None;
  if (magic == EMagic::None) {
    Close();
    return false;
  }
  swapped_ = magic == EMagic::Big;
  if (swapped_) b.header.Reverse();
  height_ = b.header.rows;
  width_ = b.header.columns;
  frameSize_ = PixelBytes(width_, height_) + kBlocksSize;
  const int64_t size = file_->GetSize();
  // The file must be a whole number of equal frames: with frames of 1000 bytes, 3000 bytes hold 3
  // and 3500 are refused. A file shorter than one frame leaves a remainder too, so a successful
  // Open has at least one frame.
  const uint64_t frames = size >= 0 ? uint64_t(size) / frameSize_ : 0;
  if (size < 0 || uint64_t(size) % frameSize_ != 0 || frames > std::numeric_limits<uint32_t>::max() ||
      !ReadBlocksAfterHeader(b, 0)) {
    Close();
    return false;
  }
  numFrames_ = static_cast<uint32_t>(frames);
  return true;
}

// Needs out.header already in host byte order, and width_, height_, frameSize_ and swapped_ set.
// Offsets count from the frame's start. The pixel block is only checked here; ReadPixels relies on
// that check.
bool CSEQULKAImagerFile::ReadBlocksAfterHeader(ULKA::SAllBlocks& out, uint64_t start) {
  const ULKA::SHeader& h = out.header;
  // A frame says where its own parts lie; nothing may reach into the next frame.
  if (!Inside(h.parametersOffset, sizeof out.parameters, frameSize_) ||
      !Inside(h.timingOffset, sizeof out.timing, frameSize_) ||
      !Inside(h.trailerOffset, sizeof out.trailer, frameSize_) ||
      !Inside(h.pixelOffset, PixelBytes(width_, height_), frameSize_)) {
    return false;
  }
  if (!ReadAt(*file_, start + h.parametersOffset, &out.parameters, sizeof out.parameters) ||
      !ReadAt(*file_, start + h.timingOffset, &out.timing, sizeof out.timing) ||
      !ReadAt(*file_, start + h.trailerOffset, &out.trailer, sizeof out.trailer)) {
    return false;
  }
  if (swapped_) {
    out.parameters.Reverse();
    out.timing.Reverse();
    out.trailer.Reverse();
  }
  return true;
}

// Loads one frame's blocks into out. After a failure out may hold a mix of old and new blocks, so
// callers must not use it.
bool CSEQULKAImagerFile::GetHeader(ULKA::SAllBlocks& out, uint32_t frame) {
  if (file_ == nullptr || frame >= numFrames_) return false;
  const uint64_t start = frameSize_ * frame;
  if (!ReadAt(*file_, start, &out.header, sizeof out.header)) return false;
  // The file's byte order holds for every frame, whatever a frame's magic says.
  if (swapped_) out.header.Reverse();
  // Buffers and frame positions are computed from the first header's size, so a frame that claims
  // another size is refused.
  if (out.header.columns != width_ || out.header.rows != height_) return false;
  return ReadBlocksAfterHeader(out, start);
}

// Call it only after GetHeader has loaded the same frame into blocks_: the pixel offset is taken
// from there and may differ from frame to frame.
bool CSEQULKAImagerFile::ReadPixels(void* pixels, uint32_t frame) {
  const uint64_t bytes = PixelBytes(width_, height_);
  if (!ReadAt(*file_, frameSize_ * frame + blocks_->header.pixelOffset, pixels, bytes)) return false;
  if (swapped_) {
    // SwapBytes counts in int: large frames go in pieces.
    auto* p = static_cast<uint8_t*>(pixels);
    // left counts pixels, not bytes: 2^30 + 5 of them go as one piece of 1073741824 and one of 5,
    // and p moves on two bytes for each.
    for (uint64_t left = bytes / 2; left > 0;) {
      const auto n = static_cast<int>(std::min<uint64_t>(left, 1u << 30));
      SwapBytes(p, n, 2);
      p += uint64_t(n) * 2;
      left -= uint64_t(n);
    }
  }
  return true;
}

// Works from blocks_, so a frame must be loaded first. A record that cannot be had is skipped
// without failing the call.
void CSEQULKAImagerFile::FillCalibrationAndParameters(reduce::CReduceObjectArray& records) {
  const ULKA::SHeader& h = blocks_->header;
  const ULKA::SParameters& p = blocks_->parameters;
  if (const auto cal = records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(streamOffset_, 0, true)) {
    cal->valid = true;
    cal->preset = 0;
    cal->nonLinearCoef = 0;
    cal->nonLinearRef = 0;
    cal->countOffset = p.countOffset;
    // The file keeps no gain or count range: the camera's 12-bit counts, unscaled.
    cal->gain = 1.0f;
    cal->nonLinear = 0;
    cal->lowCount = 0;
    cal->highCount = 4095;
    detail::SetBrevixPlanck(*cal, h);
  }
  if (const auto params = records.GetObjectOfTypeForStream<CObjectParametersReduceObject>(streamOffset_, -1, true)) {
    params->valid = true;
    params->emissivity = static_cast<float>(p.emissivity);
    params->distance = static_cast<float>(p.distance);
    params->reflectedTemp = static_cast<float>(p.reflectedTemp);
    params->atmosphereTemp = static_cast<float>(p.atmosphereTemp);
    params->relativeHumidity = static_cast<float>(p.relativeHumidity);
    params->estAtmosphericTransmission = static_cast<float>(p.transmission);
    // Neutral external optics: 293.15 K is 20 °C, and a transmission of 1 means nothing is lost in
    // them.
    params->extOpticsTemp = 293.15f;
    params->extOpticsTransmission = 1.0f;
    params->source = 1;
    params->parameterFlags = 255;
  }
}

// The blocks are read before any record is touched, so a frame that cannot be read leaves preset
// and records as they were.
bool CSEQULKAImagerFile::FillFrameRecords(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (!GetHeader(*blocks_, frame)) return false;
  const auto info = records.GetFrameInfoForStream(streamOffset_, 0, true);
  FillCalibrationAndParameters(records);
  preset = 0;
  if (info != nullptr) {
    info->preset = 0;
    info->frame = frame;
    info->frameTime = ULKA::FrameTime(blocks_->timing);
    // The record may have served another frame before, whose extra data must not stay with this
    // one.
    info->frameExtra.Clear();
  }
  return true;
}

bool CSEQULKAImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                  reduce::CReduceObjectArray& records) {
  return FillFrameRecords(frame, preset, records);
}

// The view is checked before anything is read. If only the pixels fail, the records have already
// been filled, so the caller must go by the result.
bool CSEQULKAImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                  reduce::CReduceObjectArray& records) {
  if (!detail::IsPackedView(image, EDataType::UInt16, width_, height_)) return false;
  return FillFrameRecords(frame, preset, records) && ReadPixels(image.data, frame);
}

// No view tells the buffer's size here: the caller must provide width x height x 2 bytes.
bool CSEQULKAImagerFile::GetFrame(void* pixels, uint32_t frame) {
  if (pixels == nullptr || !GetHeader(*blocks_, frame)) return false;
  return ReadPixels(pixels, frame);
}

// Describes the recording by its first frame, which replaces whatever frame blocks_ held.
bool CSEQULKAImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  if (!GetHeader(*blocks_, 0)) return false;
  const uint16_t stream = streamOffset_;
  const auto info = records.GetSourceInfoForStream(stream, true);
  FillCalibrationAndParameters(records);
  // Only requested here; its values are set for each frame by FillFrameRecords.
  records.GetFrameInfoForStream(stream, 0, true);
  if (info == nullptr) return true;
  const ULKA::SHeader& h = blocks_->header;
  info->valid = true;
  // Agrees with the count range 0 to 4095 set in the calibration record.
  info->adBits = 12;
  info->camera = info->cameraModel = Text(h.camera);
  info->cameraSerial = Text(h.cameraSerial);
  info->lens = Text(h.lens);
  info->lensSerial = Text(h.lensSerial);
  info->filter = Text(h.filter);
  info->filterSerial = Text(h.filterSerial);
  // Emptied rather than skipped, since an existing record could still carry another recording's
  // texts.
  info->cameraPartNumber.clear();
  info->lensPartNumber.clear();
  info->filterPartNumber.clear();
  info->lensFilter.clear();
  info->lensFilterPartNumber.clear();
  info->lensFilterSerial.clear();
  detail::DescribePlainStream(*info, EDataType::UInt16, width_, height_, EUnit::Counts);
  info->adBitShift = 0;
  // The recording's time is that of frame 0.
  info->time = ULKA::FrameTime(blocks_->timing);
  info->timeValid = true;
  detail::DescribeCalibratedPreset0(*info, numFrames_, h.minTemp, h.maxTemp);
  return true;
}

}  // namespace tqa::file
