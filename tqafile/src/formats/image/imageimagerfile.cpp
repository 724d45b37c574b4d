// The format "Image": plain pictures held in memory (or read page by page from a
// multi-page TIFF), and radiometric JPEGs forwarding to the recording they embed.

#include "tqafile/imageimagerfile.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "framework/simpleformat.h"
#include "tqa/boundedfile.h"
#include "tqa/decodelimits.h"
#include "tqa/fileupdate.h"
#include "tqa/imagefile.h"
#include "tqa/jpeg.h"
#include "tqa/jpegls.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqa/png.h"
#include "tqa/radiometricjpeg.h"
#include "tqa/strings.h"
#include "tqa/tiff.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

std::atomic<bool> imageEnabled{true};

// How many radiometric JPEGs this thread is opening inside each other.
thread_local int nesting = 0;

void ImageLog(const std::string& text) { logger()->WriteLine(fmt::format("CImageImagerFile: {}", text)); }

// A picture of width x height elements of type, within what a stream of inputSize bytes
// may decode to; its byte count in bytes.
bool CheckedSize(uint32_t width, uint32_t height, EDataType type, int64_t inputSize, uint64_t& bytes) {
  const int32_t element = DataTypeWidth(type);
  if (width == 0 || height == 0 || element <= 0) return false;
  bytes = uint64_t{width} * height * static_cast<uint64_t>(element);
  if (bytes > DecodedSizeLimit(inputSize) || bytes > std::numeric_limits<uint32_t>::max()) {
    ImageLog(fmt::format("a picture of {} x {} elements of {} bytes is larger than the file allows", width, height,
                         element));
    return false;
  }
  return true;
}

// False when the segments before the first frame header say the stream is some other
// JPEG: that header is a start of frame other than JPEG-LS's (0xF7). Anything else (a
// JPEG-LS frame, segments that cannot be followed) leaves the decision to the codec, so
// that the codec's scan of the whole stream is spared for the common JPEG alone.
bool MayBeJpegLs(const std::vector<uint8_t>& b) {
  size_t i = 2;
  while (i + 4 <= b.size() && b[i] == 0xFF) {
    const uint8_t marker = b[i + 1];
    if (marker == 0xF7) return true;
    const bool otherFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (otherFrame) return false;
    if (marker == 0xD8 || marker == 0xFF || marker == 0xDA || marker < 0xC0) return true;
    i += 2 + (size_t{b[i + 2]} << 8 | b[i + 3]);
  }
  return true;
}

// The whole stream, when it is a JPEG-LS candidate: small enough and beginning with SOI.
bool ReadJpegLsCandidate(IFile* file, std::vector<uint8_t>& bytes) {
  const int64_t size = file->GetSize();
  if (size < 4 || size > CImageImagerFile::kMaxJpegLsProbe) return false;
  uint8_t soi[2] = {};
  file->SeekToBegin();
  if (file->Read(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) {
    file->SeekToBegin();
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  file->SeekToBegin();
  const bool ok = file->Read(bytes.data(), static_cast<uint32_t>(size)) == static_cast<uint32_t>(size);
  file->SeekToBegin();
  return ok && MayBeJpegLs(bytes);
}

// The frame an embedded recording's header claims, against what the embedded bytes may
// decode to: a header alone can claim any size, frames or no frames, and the picture's
// accessors hand that size on to whoever allocates a frame.
bool EmbeddedFrameFits(IImagerFile& embedded, int64_t embeddedSize) {
  IImagerFileStream* stream = embedded.stream(0);
  if (stream == nullptr) return true;
  const int32_t element = DataTypeWidth(stream->dataType());
  const uint64_t pixels = uint64_t{stream->width()} * stream->height();
  if (element <= 0 || pixels <= DecodedSizeLimit(embeddedSize) / static_cast<uint64_t>(element)) return true;
  ImageLog(fmt::format("an embedded {} recording of {} x {} elements of {} bytes is larger than its {} bytes allow",
                       embedded.GetName(), stream->width(), stream->height(), element, embeddedSize));
  return false;
}

// The block of the last picture closed, kept for the next picture: a viewer that goes
// from picture to picture decodes each into pages already in place, where a fresh block
// of a megabyte costs the system more to map and clear on first touch than a JPEG of that
// size costs to decode. Blocks of up to kMaxSpare bytes are kept, one at a time; the
// holder lives as long as the process, so that a picture closed at exit still finds it.
struct SSpare {
  static constexpr uint64_t kMaxSpare = uint64_t{64} << 20;
  std::mutex lock;
  std::unique_ptr<uint8_t[]> block;
  uint64_t bytes = 0;
};

SSpare& spare() {
  static SSpare* const s = new SSpare;
  return *s;
}

bool IsJpegLs(IFile* file) {
  std::vector<uint8_t> bytes;
  SJpegLsFrame frame;
  return ReadJpegLsCandidate(file, bytes) && JpegLsReadFrame(bytes.data(), bytes.size(), frame);
}

// A file that begins as a TIFF and whose directory the TIFF reader cannot read (one cut
// before the end of its directory, as a writer stopped early leaves it): the open's
// TIFF walk refuses it, and so does the probe, which reads no pixels.
bool IsCutTIFF(IFile* file) {
  uint8_t first[4] = {};
  file->SeekToBegin();
  const bool tiff = file->Read(first, 4) == 4 && ((first[0] == 'I' && first[1] == 'I' && first[2] == 42 && first[3] == 0) ||
                                                  (first[0] == 'M' && first[1] == 'M' && first[2] == 0 && first[3] == 42));
  file->SeekToBegin();
  if (!tiff) return false;
  const CLogCapture quiet;
  uint32_t width = 0, height = 0, pages = 0;
  EDataType type = EDataType::None;
  const bool read = GetTIFFInfo(file, width, height, type, pages);
  file->SeekToBegin();
  return !read || pages == 0;
}

}  // namespace

CImageImagerFile::CImageImagerFile() = default;
CImageImagerFile::~CImageImagerFile() { Close(); }

bool CImageImagerFile::Register() {
  return imagerFileFactory()->Register("Image", &CImagerFileFactory::CreateInstance<CImageImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CImageImagerFile>, &CanOpen, &CanOpenFile,
                                       nullptr, nullptr, nullptr);
}

bool CImageImagerFile::enabled() { return imageEnabled.load(std::memory_order_relaxed); }
void CImageImagerFile::setEnabled(bool enabled) { imageEnabled.store(enabled, std::memory_order_relaxed); }

bool CImageImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  if (fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr) return false;
  const bool ok = CanOpenFile(file.get(), flags);
  file->Close();
  return ok;
}

bool CImageImagerFile::CanOpenFile(IFile* file, uint32_t) {
  if (file == nullptr) return false;
  file->SeekToBegin();
  if (!enabled()) {
    const bool radiometric = IsRadiometricJpeg(file);
    file->SeekToBegin();
    return radiometric;
  }
  if (IsImageFile(file)) return !IsCutTIFF(file);
  file->SeekToBegin();
  return IsJpegLs(file);
}

std::wstring CImageImagerFile::GetFilename(int) { return name_; }

uint32_t CImageImagerFile::GetFlags() { return radiometric_ ? embedded_->GetFlags() : 0; }

IImagerFileStream* CImageImagerFile::Inner() { return radiometric_ ? embedded_->stream(0) : nullptr; }

void CImageImagerFile::setStreamOffset(uint16_t offset) {
  streamOffset_ = offset;
  if (radiometric_) embedded_->setStreamOffset(offset);
}

bool CImageImagerFile::AllocatePixels(uint64_t bytes) {
  ReleasePixels();
  if (bytes == 0 || bytes > std::numeric_limits<size_t>::max()) return false;
  {
    SSpare& s = spare();
    const std::lock_guard<std::mutex> guard(s.lock);
    if (s.block != nullptr && s.bytes >= bytes) {
      pixels_ = std::move(s.block);
      pixelBytes_ = s.bytes;
      s.bytes = 0;
      return true;
    }
  }
  pixels_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
  pixelBytes_ = pixels_ != nullptr ? bytes : 0;
  return pixels_ != nullptr;
}

void CImageImagerFile::ReleasePixels() {
  std::unique_ptr<uint8_t[]> dropped;
  if (pixels_ != nullptr && pixelBytes_ <= SSpare::kMaxSpare) {
    SSpare& s = spare();
    const std::lock_guard<std::mutex> guard(s.lock);
    dropped = std::move(s.block);
    s.block = std::move(pixels_);
    s.bytes = pixelBytes_;
  }
  pixels_.reset();
  pixelBytes_ = 0;
}

void CImageImagerFile::Close() {
  ReleasePixels();
  embedded_.reset();
  radiometric_ = false;
  if (tiff_ != nullptr) tiff_->Close();
  tiff_.reset();
  fs_ = nullptr;
}

bool CImageImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t flags) {
  Close();
  width_ = height_ = frames_ = 0;
  type_ = EDataType::None;
  if (file == nullptr) return false;
  file->SeekToBegin();
  if (nesting < kMaxNesting) {
    std::unique_ptr<IFile> inner = CMemFile::Create();
    if (inner != nullptr && ExtractRadiometricJpeg(file.get(), inner.get())) {
      const int64_t embeddedSize = inner->GetSize();
      ++nesting;
      embedded_ = imagerFileFactory()->Open(std::move(inner), flags);
      --nesting;
      if (embedded_ != nullptr && !EmbeddedFrameFits(*embedded_, embeddedSize)) embedded_.reset();
    }
    file->SeekToBegin();
  } else if (IsRadiometricJpeg(file.get())) {
    file->SeekToBegin();
    ImageLog(fmt::format("a radiometric JPEG nested more than {} deep is not followed", kMaxNesting));
    return false;
  }
  file->SeekToBegin();
  openFlags_ = flags;
  if (embedded_ != nullptr) {
    radiometric_ = true;
  } else if (!enabled() || !OpenPlain(file)) {
    if (file != nullptr) file->SeekToBegin();
    return false;
  }
  // The multi-page reader reads through a window onto this stream, which stays here.
  file_ = std::move(file);
  name_.clear();
  fs_ = nullptr;
  return true;
}

bool CImageImagerFile::OpenPlain(std::unique_ptr<IFile>& file) {
  // The first reader that recognises the file decides; its failure fails the open.
  bool handled = false;
  bool ok = TakeTIFF(file, handled);
  if (handled) return ok;
  ok = TakePNG16(file.get(), handled);
  if (handled) return ok;
  ok = TakeJpegLs(file.get(), handled);
  if (handled) return ok;
  ok = TakeJPEG(file.get(), handled);
  if (handled) return ok;
  return TakeBitmap(file.get());
}

bool CImageImagerFile::TakeTIFF(std::unique_ptr<IFile>& file, bool& handled) {
  uint32_t width = 0, height = 0, pages = 0;
  EDataType type = EDataType::None;
  file->SeekToBegin();
  handled = GetTIFFInfo(file.get(), width, height, type, pages) && !(pages == 1 && type == EDataType::RGB24);
  file->SeekToBegin();
  if (!handled) return false;
  uint64_t bytes = 0;
  if (pages == 0 || !CheckedSize(width, height, type, file->GetSize(), bytes)) return false;
  if (pages > 1) {
    // The reader takes a stream that does not own the caller's: should it fail, the
    // caller's stream is still the caller's.
    auto tiff = std::make_unique<CMultiPageTIFFFile>();
    const std::shared_ptr<IFile> borrowed(file.get(), [](IFile*) {});
    if (!tiff->Open(std::make_unique<CBoundedFile>(borrowed, 0, file->GetSize())) || tiff->width() != width ||
        tiff->height() != height || tiff->dataType() != type || tiff->numImages() == 0) {
      file->SeekToBegin();
      return false;
    }
    frames_ = tiff->numImages();
    tiff_ = std::move(tiff);
  } else {
    if (!AllocatePixels(bytes)) return false;
    if (!LoadTIFFRaw(file.get(), pixels_.get(), static_cast<uint32_t>(bytes))) {
      ReleasePixels();
      return false;
    }
    frames_ = 1;
  }
  width_ = width;
  height_ = height;
  type_ = type;
  return true;
}

bool CImageImagerFile::TakePNG16(IFile* file, bool& handled) {
  uint32_t width = 0, height = 0;
  file->SeekToBegin();
  handled = GetPNG16Info(file, width, height);
  file->SeekToBegin();
  uint64_t bytes = 0;
  if (!handled || !CheckedSize(width, height, EDataType::UInt16, file->GetSize(), bytes)) return false;
  if (!AllocatePixels(bytes)) return false;
  if (!LoadPNG16(file, reinterpret_cast<uint16_t*>(pixels_.get()), static_cast<uint32_t>(bytes / 2))) {
    ReleasePixels();
    return false;
  }
  // The reader gives the file's order, most significant byte first.
  SwapBytes(pixels_.get(), static_cast<int>(bytes / 2), 2);
  width_ = width;
  height_ = height;
  type_ = EDataType::UInt16;
  frames_ = 1;
  return true;
}

bool CImageImagerFile::TakeJpegLs(IFile* file, bool& handled) {
  std::vector<uint8_t> source;
  SJpegLsFrame frame;
  handled = ReadJpegLsCandidate(file, source) && JpegLsReadFrame(source.data(), source.size(), frame);
  if (!handled) return false;
  if (frame.bitsPerSample != 16 || frame.components != 1) {
    ImageLog(
        fmt::format("a JPEG-LS image of {} components of {} bits is not read", frame.components, frame.bitsPerSample));
    return false;
  }
  uint64_t bytes = 0;
  if (!CheckedSize(frame.width, frame.height, EDataType::UInt16, file->GetSize(), bytes) ||
      frame.decodedBytes != bytes) {
    return false;
  }
  if (!AllocatePixels(bytes)) return false;
  if (!JpegLsDecode(pixels_.get(), static_cast<size_t>(bytes), source.data(), source.size(), frame)) {
    ReleasePixels();
    ImageLog("a JPEG-LS image does not decode");
    return false;
  }
  width_ = frame.width;
  height_ = frame.height;
  type_ = EDataType::UInt16;
  frames_ = 1;
  return true;
}

// A JPEG (its start-of-image marker and the next marker's first byte) decoded straight
// into the picture's buffer, which is not cleared first: the decode writes every byte or
// fails.
bool CImageImagerFile::TakeJPEG(IFile* file, bool& handled) {
  uint8_t start[3] = {};
  file->SeekToBegin();
  handled = file->Read(start, 3) == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
  file->SeekToBegin();
  if (!handled) return false;
  const int64_t size = file->GetSize();
  uint32_t width = 0, height = 0;
  const bool loaded = LoadJPEG(file, [&](uint32_t w, uint32_t h) -> uint8_t* {
    uint64_t bytes = 0;
    if (!CheckedSize(w, h, EDataType::RGB24, size, bytes) || !AllocatePixels(bytes)) return nullptr;
    width = w;
    height = h;
    return pixels_.get();
  });
  file->SeekToBegin();
  if (!loaded || width == 0) {
    ReleasePixels();
    return false;
  }
  width_ = width;
  height_ = height;
  type_ = EDataType::RGB24;
  frames_ = 1;
  return true;
}

bool CImageImagerFile::TakeBitmap(IFile* file) {
  TypedImage image;
  file->SeekToBegin();
  const bool loaded = LoadBitmapFile(file, image);
  file->SeekToBegin();
  if (!loaded || image.type != EDataType::RGB24 || image.data == nullptr || image.empty()) return false;
  uint64_t bytes = 0;
  if (image.width > std::numeric_limits<uint32_t>::max() || image.height > std::numeric_limits<uint32_t>::max() ||
      !CheckedSize(static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), EDataType::RGB24,
                   file->GetSize(), bytes)) {
    return false;
  }
  const uint64_t rowBytes = image.width * 3;
  if (!AllocatePixels(bytes)) return false;
  for (uint64_t y = 0; y < image.height; ++y) {
    std::memcpy(pixels_.get() + y * rowBytes, static_cast<const uint8_t*>(image.data) + y * image.rowStride, rowBytes);
  }
  width_ = static_cast<uint32_t>(image.width);
  height_ = static_cast<uint32_t>(image.height);
  type_ = EDataType::RGB24;
  frames_ = 1;
  return true;
}

bool CImageImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t flags) {
  Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr || !Open(std::move(file), flags)) return false;
  name_ = path;
  fs_ = fs;
  // A write-back reads the path again; the multi-page reader still reads this stream, and
  // names the file in the lines of a page it refuses.
  if (tiff_ == nullptr) file_.reset();
  else tiff_->SetName(toutf8(path));
  return true;
}

bool CImageImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  if (radiometric_) return embedded_->GetReduceObjects(records);
  const auto info = records.GetSourceInfoForStream(streamOffset_, true);
  records.GetFrameInfoForStream(streamOffset_, 0, true);
  if (info == nullptr) return true;
  info->Default();
  info->camera = "Unknown Camera";
  detail::DescribePlainStream(*info, type_, width_, height_, EUnit::Counts);
  if (type_ == EDataType::UInt16) {
    info->adBits = 16;
    info->pixelType = kPixelTypeGrayscaleUInt16;
    info->baseUnit = EUnit::Counts;
  } else if (type_ == EDataType::RGB24) {
    info->adBits = 8;
    info->pixelType = kPixelTypeRGB24;
    info->baseUnit = EUnit::RGB24;
  }
  return true;
}

bool CImageImagerFile::CanUpdateReduceObject(SGuid typeID) {
  if (!radiometric_) return false;
  if (fs_ == nullptr && (file_ == nullptr || !file_->canWrite())) return false;
  return embedded_->CanUpdateReduceObject(typeID);
}

bool CImageImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  const auto refuse = [&](const char* why) {
    ImageLog(fmt::format("UpdateReduceObject: Error: {}; {} is as it was.", why,
                         fs_ != nullptr ? "\"" + toutf8(name_) + "\"" : std::string("the stream")));
    return false;
  };
  if (!radiometric_) return refuse("a picture without an embedded recording keeps no records");
  if (fs_ == nullptr && (file_ == nullptr || !file_->canWrite())) return refuse("the stream may not be written");
  if (!embedded_->UpdateReduceObject(std::move(record))) return refuse("the embedded recording refused the change");
  IFile* stream = embedded_->file();
  if (stream == nullptr) return refuse("the embedded recording has no stream to write back");
  const int64_t position = stream->GetPosition();
  const bool ok = WriteBack(stream);
  if (embedded_ != nullptr && embedded_->file() != nullptr) embedded_->file()->Seek(position, IFile::kBegin);
  return ok;
}

// The JPEG made anew around the changed recording replaces the file whole through a file
// update: a complete copy renamed over a file opened by path, the caller's stream written
// back (its former bytes put back should that fall short). When it fails, the recording
// is read again from what the file holds then, so that the object says what the file says.
bool CImageImagerFile::WriteBack(IFile* embeddedStream) {
  std::unique_ptr<IFile> reopened;
  IFile* target = file_.get();
  if (fs_ != nullptr) {
    reopened = fs_->OpenFile(name_, EOpenMode::OpenExisting | EOpenMode::Read);
    target = reopened.get();
  }
  if (target == nullptr) return false;
  // The original whole in memory: the picture the new JPEG is made from.
  CMemFile original;
  CMemFile replacement;
  if (!IFileSystem::Copy(target, &original, nullptr, nullptr)) {
    ImageLog(fmt::format("cannot read {} for a write-back", toutf8(name_)));
    return false;
  }
  reopened.reset();
  original.SeekToBegin();
  embeddedStream->SeekToBegin();
  bool ok = EmbedRadiometricJpeg(embeddedStream, &original, &replacement);
  CFileUpdate update;
  ok = ok && (fs_ != nullptr ? update.Begin(fs_, name_, nullptr, false) : update.Begin(file_.get(), false));
  if (ok) {
    IFile& copy = *update.file();
    ok = IFileSystem::Copy(&replacement, &copy, nullptr, nullptr) && copy.SetSize(replacement.GetSize());
    ok = ok ? update.Commit() : (update.Abort(), false);
  }
  if (ok) return true;
  ImageLog(
      fmt::format("Error: the records cannot be written back into {}", fs_ != nullptr ? toutf8(name_) : "the stream"));
  std::unique_ptr<IFile> now = fs_ != nullptr ? fs_->OpenFile(name_, EOpenMode::OpenExisting | EOpenMode::Read) : nullptr;
  IFile* jpeg = fs_ != nullptr ? now.get() : file_.get();
  if (jpeg != nullptr) {
    jpeg->SeekToBegin();
    auto inner = std::make_unique<CMemFile>();
    std::shared_ptr<IImagerFile> again;
    if (ExtractRadiometricJpeg(jpeg, inner.get())) again = imagerFileFactory()->Open(std::move(inner), openFlags_);
    if (again != nullptr) {
      again->setStreamOffset(streamOffset_);
      embedded_ = std::move(again);
    }
    jpeg->SeekToBegin();
  }
  return false;
}

bool CImageImagerFile::Extract(IFile* target, SExtractOptions& options) {
  return radiometric_ ? embedded_->Extract(target, options) : IImagerFile::Extract(target, options);
}

bool CImageImagerFile::Extract(IFileSystem* fs, std::wstring path, SExtractOptions& options) {
  return radiometric_ ? embedded_->Extract(fs, std::move(path), options)
                      : IImagerFile::Extract(fs, std::move(path), options);
}

// The stream part: the embedded recording's stream 0 while there is one, else the
// picture's own values.
int CImageImagerFile::GetInitialPreset() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetInitialPreset() : 0;
}
int CImageImagerFile::GetPreset(uint32_t frame) {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetPreset(frame) : 0;
}
EDataType CImageImagerFile::dataType() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->dataType() : radiometric_ ? EDataType::None : type_;
}
EUnit CImageImagerFile::baseUnit() {
  IImagerFileStream* s = Inner();
  if (s != nullptr) return s->baseUnit();
  return type_ == EDataType::RGB24 ? EUnit::RGB24 : EUnit::Counts;
}
ETempType CImageImagerFile::baseTempType() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->baseTempType() : ETempType::Celsius;
}
uint32_t CImageImagerFile::width() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->width() : radiometric_ ? 0 : width_;
}
uint32_t CImageImagerFile::height() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->height() : radiometric_ ? 0 : height_;
}
uint32_t CImageImagerFile::numFrames() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->numFrames() : radiometric_ ? 0 : frames_;
}
bool CImageImagerFile::IsSuperframing() {
  IImagerFileStream* s = Inner();
  return s != nullptr && s->IsSuperframing();
}
bool CImageImagerFile::IsPresetSequencing() {
  IImagerFileStream* s = Inner();
  return s != nullptr && s->IsPresetSequencing();
}
bool CImageImagerFile::IsAbated() {
  IImagerFileStream* s = Inner();
  return s != nullptr && s->IsAbated();
}
bool CImageImagerFile::GetAvailablePresets(Span<bool> presets) {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetAvailablePresets(presets) : IImagerFileStream::GetAvailablePresets(presets);
}
int CImageImagerFile::GetNumAvailablePresets() {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetNumAvailablePresets() : IImagerFileStream::GetNumAvailablePresets();
}
bool CImageImagerFile::GetAbatedPresets(Span<bool> presets) {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetAbatedPresets(presets) : IImagerFileStream::GetAbatedPresets(presets);
}
bool CImageImagerFile::GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView abated,
                                      reduce::CReduceObjectArray& records) {
  IImagerFileStream* s = Inner();
  return s != nullptr && s->GetAbatedFrame(image, frame, abated, records);
}
bool CImageImagerFile::GetSuperframe(Span<TypedImageView> images, uint32_t frame, Span<bool> filled,
                                     reduce::CReduceObjectArray& records) {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetSuperframe(images, frame, filled, records)
                      : IImagerFileStream::GetSuperframe(images, frame, filled, records);
}
bool CImageImagerFile::GetSubframeNumbers(uint32_t frame, Span<uint32_t> frames, uint8_t& count, bool backwards) {
  IImagerFileStream* s = Inner();
  return s != nullptr ? s->GetSubframeNumbers(frame, frames, count, backwards)
                      : IImagerFileStream::GetSubframeNumbers(frame, frames, count, backwards);
}

void CImageImagerFile::UpdateFrameInfo(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (const auto info = records.GetFrameInfoForStream(streamOffset_, 0, true)) {
    info->valid = true;
    info->preset = 0;
    info->frame = frame;
    info->frameTime = CDateTime::Now();
    info->frameExtra.Clear();
  }
  preset = 0;
}

bool CImageImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (radiometric_) {
    IImagerFileStream* s = Inner();
    return s != nullptr && s->GetReduceObjectsForFrame(frame, preset, records);
  }
  if (frame >= frames_) return false;
  UpdateFrameInfo(frame, preset, records);
  return true;
}

bool CImageImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                reduce::CReduceObjectArray& records) {
  if (radiometric_) {
    IImagerFileStream* s = Inner();
    return s != nullptr && s->GetFrame(image, frame, preset, records);
  }
  if (frame >= frames_) return false;
  UpdateFrameInfo(frame, preset, records);
  if (tiff_ != nullptr) return tiff_->ReadImage(frame, image);
  const uint64_t rowBytes = uint64_t{width_} * static_cast<uint64_t>(DataTypeWidth(type_));
  if (image.type != type_ || image.width != width_ || image.height != height_ || image.planes != 1 ||
      image.data == nullptr || image.rowStride < rowBytes) {
    return false;
  }
  for (uint64_t y = 0; y < height_; ++y) {
    std::memcpy(static_cast<uint8_t*>(image.data) + y * image.rowStride, pixels_.get() + y * rowBytes, rowBytes);
  }
  return true;
}

}  // namespace tqa::file
