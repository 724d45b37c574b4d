// The format "ZVW": the 892-byte header and the one frame after it.

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "tqa/filesystem.h"
#include "tqa/numcast.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/zvwfile.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

std::atomic<bool> zvwEnabled{true};

constexpr std::string_view kIdentifications[] = {"VOLQ Public Image Format", "ZVW Public Image Format"};

// Header offsets.
constexpr size_t kImageType = 40;
constexpr size_t kPixelFormat = 42;
constexpr size_t kWidth = 44;
constexpr size_t kHeight = 46;
constexpr size_t kCameraModel = 120;
constexpr size_t kCameraPartNumber = 152;
constexpr size_t kCameraSerial = 184;
constexpr size_t kMinTemp = 216;
constexpr size_t kMaxTemp = 220;
constexpr size_t kLens = 224;
constexpr size_t kLensPartNumber = 256;
constexpr size_t kLensSerial = 288;
constexpr size_t kFilter = 320;
constexpr size_t kFilterPartNumber = 352;
constexpr size_t kFilterSerial = 384;
constexpr size_t kObjectParameters = 480;
constexpr size_t kDate = 584;
constexpr size_t kTextSlot = 32;

template <class T>
T Field(const uint8_t* header, size_t offset) {
  return num::load<T>(header + offset);
}

std::string Text(const uint8_t* header, size_t offset) {
  const auto* p = reinterpret_cast<const char*>(header + offset);
  return std::string(p, strnlen(p, kTextSlot));
}

// One of the two texts, then its NUL: a longer text sharing the prefix is another format.
bool Identified(const uint8_t* header) {
  for (std::string_view id : kIdentifications) {
    if (std::memcmp(header, id.data(), id.size()) == 0 && header[id.size()] == 0) return true;
  }
  return false;
}

bool DataTypeOf(uint16_t format, EDataType& type) {
  switch (format) {
    case 0: type = EDataType::Int16; return true;
    case 1: type = EDataType::Int32; return true;
    case 2: type = EDataType::Flt32; return true;
    case 3: type = EDataType::Flt64; return true;
    default: return false;
  }
}

bool BaseUnitOf(uint16_t imageType, EUnit& unit) {
  switch (imageType) {
    case 0:
    case 2: unit = EUnit::TemperatureFactory; return true;
    case 4:
    case 5: unit = EUnit::ObjectSignal; return true;
    default: return false;
  }
}

bool ReadHeader(IFile* file, uint8_t* header) {
  return file != nullptr && file->Read(header, CZVWImagerFile::kHeaderBytes) == CZVWImagerFile::kHeaderBytes &&
         Identified(header);
}

// What the probe and the open both ask of a file: a header identified, naming a pixel
// format and an image type, and its frame whole behind it (the header's sizes alone would
// claim up to 32 GiB from a file of 892 bytes).
bool Layout(IFile* file, uint8_t* header, EDataType& type, EUnit& unit, uint64_t& bytes) {
  if (!ReadHeader(file, header) || !DataTypeOf(Field<uint16_t>(header, kPixelFormat), type) ||
      !BaseUnitOf(Field<uint16_t>(header, kImageType), unit))
    return false;
  bytes = uint64_t{Field<uint16_t>(header, kWidth)} * Field<uint16_t>(header, kHeight) *
          static_cast<uint64_t>(DataTypeWidth(type));
  const int64_t size = file->GetSize();
  return bytes != 0 && size >= CZVWImagerFile::kHeaderBytes &&
         static_cast<uint64_t>(size) - CZVWImagerFile::kHeaderBytes >= bytes;
}

bool Probe(IFile* file) {
  if (file == nullptr) return false;
  uint8_t header[CZVWImagerFile::kHeaderBytes];
  EDataType type = EDataType::None;
  EUnit unit = EUnit::Counts;
  uint64_t bytes = 0;
  const int64_t start = file->GetPosition();
  const bool ok = Layout(file, header, type, unit, bytes);
  file->Seek(start, IFile::kBegin);
  return ok;
}

}  // namespace

CZVWImagerFile::CZVWImagerFile(const CZVWImagerFile& other)
    : IImagerFile(other),
      IImagerFileStream(other),
      name_(other.name_),
      width_(other.width_),
      height_(other.height_),
      type_(other.type_),
      unit_(other.unit_),
      frame_(other.frame_),
      streamOffset_(other.streamOffset_) {
  std::memcpy(header_, other.header_, kHeaderBytes);
}

CZVWImagerFile& CZVWImagerFile::operator=(const CZVWImagerFile& other) {
  if (this == &other) return *this;
  name_ = other.name_;
  width_ = other.width_;
  height_ = other.height_;
  type_ = other.type_;
  unit_ = other.unit_;
  std::memcpy(header_, other.header_, kHeaderBytes);
  frame_ = other.frame_;
  streamOffset_ = other.streamOffset_;
  return *this;
}

CZVWImagerFile::~CZVWImagerFile() = default;

bool CZVWImagerFile::Register() {
  return imagerFileFactory()->Register("ZVW", &CImagerFileFactory::CreateInstance<CZVWImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CZVWImagerFile>, &CanOpen, &CanOpenFile,
                                       nullptr, nullptr, nullptr);
}

bool CZVWImagerFile::enabled() { return zvwEnabled.load(std::memory_order_relaxed); }
void CZVWImagerFile::setEnabled(bool enabled) { zvwEnabled.store(enabled, std::memory_order_relaxed); }

bool CZVWImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  if (!enabled() || fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  const bool ok = Probe(file.get());
  if (file != nullptr) file->Close();
  return ok;
}

bool CZVWImagerFile::CanOpenFile(IFile* file, uint32_t) { return enabled() && Probe(file); }

bool CZVWImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  if (!enabled() || fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr || !Take(*file, path)) return false;
  file->Close();
  return true;
}

bool CZVWImagerFile::Open(std::unique_ptr<IFile>&& file, uint32_t) {
  Close();
  if (!enabled() || file == nullptr) return false;
  const int64_t start = file->GetPosition();
  if (!Take(*file, L"No File")) {
    file->Seek(start, IFile::kBegin);
    return false;
  }
  file->Close();
  file.reset();
  return true;
}

bool CZVWImagerFile::Take(IFile& file, const std::wstring& name) {
  EDataType type = EDataType::None;
  EUnit unit = EUnit::Counts;
  uint64_t bytes = 0;
  if (!Layout(&file, header_, type, unit, bytes)) return false;
  type_ = type;
  unit_ = unit;
  width_ = Field<uint16_t>(header_, kWidth);
  height_ = Field<uint16_t>(header_, kHeight);
  frame_ = TypedImage(type_, width_, height_);
  if (frame_.data == nullptr || file.Seek(kHeaderBytes, IFile::kBegin) != kHeaderBytes ||
      !detail::ReadFully(file, frame_.data, bytes)) {
    frame_ = TypedImage();
    return false;
  }
  name_ = name;
  return true;
}

void CZVWImagerFile::Close() { frame_ = TypedImage(); }

CDateTime CZVWImagerFile::headerTime() const {
  const auto low8 = [this](size_t offset) { return static_cast<uint8_t>(Field<uint32_t>(header_, offset) & 0xFF); };
  const auto low16 = [this](size_t offset) { return static_cast<uint16_t>(Field<uint32_t>(header_, offset) & 0xFFFF); };
  const CDate date(num::low_bits<int16_t>(low16(kDate)), low8(kDate + 4), low8(kDate + 8));
  const CTime time(low8(kDate + 12), low8(kDate + 16), low8(kDate + 20), low16(kDate + 24), 0);
  return CDateTime(date, time, CDateTime::Unknown, std::nullopt);
}

bool CZVWImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfoForStream(streamOffset_, true);
  records.GetFrameInfoForStream(streamOffset_, 0, true);
  const auto parameters = records.GetObjectParametersForStream(streamOffset_, true);
  if (info != nullptr) {
    info->Default();
    switch (type_) {
      case EDataType::Int32: info->adBits = 31; break;
      case EDataType::Flt32: info->adBits = 32; break;
      case EDataType::Flt64: info->adBits = 64; break;
      default: break;
    }
    const std::string model = Text(header_, kCameraModel);
    info->camera = model.empty() ? "Unknown Camera" : model;
    detail::DescribePlainStream(*info, type_, width_, height_, unit_);
    info->baseTempType = ETempType::Kelvin;
    info->presets[0].calibrated = true;
    info->presets[0].minTemp = Field<float>(header_, kMinTemp);
    info->presets[0].maxTemp = Field<float>(header_, kMaxTemp);
    info->time = headerTime();
    info->timeValid = true;
    info->cameraModel = model;
    info->cameraPartNumber = Text(header_, kCameraPartNumber);
    info->cameraSerial = Text(header_, kCameraSerial);
    info->lens = Text(header_, kLens);
    info->lensPartNumber = Text(header_, kLensPartNumber);
    info->lensSerial = Text(header_, kLensSerial);
    info->filter = Text(header_, kFilter);
    info->filterPartNumber = Text(header_, kFilterPartNumber);
    info->filterSerial = Text(header_, kFilterSerial);
  }
  if (parameters != nullptr) {
    // Seven floats from 480, then two from 512 (508 to 511 are not read).
    std::array<float, 9> values{};
    for (size_t i = 0; i < 9; ++i) values[i] = Field<float>(header_, kObjectParameters + 4 * (i < 7 ? i : i + 1));
    detail::SetStoredObjectParameters(*parameters, values);
  }
  return true;
}

bool CZVWImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (frame != 0) return false;
  detail::MarkFrameInfo(records, streamOffset_, headerTime(), preset);
  return true;
}

bool CZVWImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) {
  if (frame != 0) return false;
  detail::MarkFrameInfo(records, streamOffset_, headerTime(), preset);
  const TypedImageView source = frame_.view();
  if (!detail::SameShape(source, image)) return false;
  detail::CopyRows(source, image);
  return true;
}

}  // namespace tqa::file
