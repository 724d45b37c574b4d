// The format "Norm": a correction table as one frame of its own element type.

#include <cstring>
#include <string_view>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "tqa/ascii.h"
#include "tqa/path.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/normimagerfile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

// The element type chosen here must agree with the array Elements() returns for the same kind,
// since both GetFrame forms take the sample width from it. A kind without a case gives None, which
// makes Open refuse the table.
EDataType DataTypeOf(CNormFile::FILE_TYPE kind) {
  switch (kind) {
    case CNormFile::GainTable: return EDataType::Flt32;
    case CNormFile::OffsetTable: return EDataType::Int16;
    case CNormFile::BadPixelTable: return EDataType::UInt8;
    default: return EDataType::None;
  }
}

}  // namespace

CNormImagerFile::CNormImagerFile(const CNormImagerFile& other)
    : IImagerFile(other),
      IImagerFileStream(other),
      name_(other.name_),
      width_(other.width_),
      height_(other.height_),
      type_(other.type_),
      table_(other.table_),
      streamOffset_(other.streamOffset_) {}

CNormImagerFile& CNormImagerFile::operator=(const CNormImagerFile& other) {
  if (this == &other) return *this;
  name_ = other.name_;
  width_ = other.width_;
  height_ = other.height_;
  type_ = other.type_;
  table_ = other.table_;
  streamOffset_ = other.streamOffset_;
  return *this;
}

CNormImagerFile::~CNormImagerFile() = default;

bool CNormImagerFile::Register() {
  return imagerFileFactory()->Register("Norm", &CImagerFileFactory::CreateInstance<CNormImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CNormImagerFile>, &CanOpen, nullptr,
                                       nullptr, nullptr, nullptr);
}

// The extension is compared first, without regard to case, so other files are turned away before
// any is read. A match is not enough: the table must also load, into a probe that is dropped on
// return, and Open loads it again.
bool CNormImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  const std::wstring extension = path::GetExtension(path);
  bool known = false;
  for (std::wstring_view e : {L".kqo", L".kqg", L".kbp"}) known = known || ascii_case_equals(extension, e);
  if (!known || fs == nullptr) return false;
  CNormFile probe;
  return probe.Load(fs, path);
}

// The old table goes first, so a failed Open does not leave it readable. The size, type and name
// are set only once the new table has loaded and has elements.
bool CNormImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  if (fs == nullptr || !table_.Load(fs, path)) return false;
  const EDataType type = DataTypeOf(table_.GetType());
  if (type == EDataType::None || Elements() == nullptr) {
    table_.Destroy();
    return false;
  }
  width_ = table_.xPixels();
  height_ = table_.yPixels();
  type_ = type;
  name_ = path;
  return true;
}

// Drops only the table; name_, width_, height_ and type_ keep their values until the next
// successful Open.
void CNormImagerFile::Close() { table_.Destroy(); }

const void* CNormImagerFile::Elements() const {
  switch (table_.GetType()) {
    case CNormFile::GainTable: return table_.GetGains();
    case CNormFile::OffsetTable: return table_.GetOffsets();
    case CNormFile::BadPixelTable: return table_.GetBadPixels().flags;
    default: return nullptr;
  }
}

bool CNormImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfoForStream(streamOffset_, true);
  records.GetFrameInfoForStream(streamOffset_, 0, true);
  if (info == nullptr) return true;
  info->Default();
  switch (type_) {
    case EDataType::UInt8: info->adBits = 8; break;
    // A signed 16-bit value has 15 bits besides its sign.
    case EDataType::Int16: info->adBits = 15; break;
    case EDataType::Flt32: info->adBits = 32; break;
    default: break;
  }
  info->camera = "Unknown Camera";
  detail::DescribePlainStream(*info, type_, width_, height_, EUnit::Counts);
  return true;
}

// The preset is set to 0 even for a refused frame. The frame's time is that of the call, so
// reading the same frame twice gives two times.
bool CNormImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  preset = 0;
  if (frame != 0) return false;
  detail::MarkFrameInfo(records, streamOffset_, CDateTime::Now(), preset);
  return true;
}

bool CNormImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                               reduce::CReduceObjectArray& records) {
  if (!GetReduceObjectsForFrame(frame, preset, records)) return false;
  const void* elements = Elements();
  if (elements == nullptr) return false;
  // The view takes a pointer to non-const data; the table is only the source of the copy below.
  const TypedImageView table(const_cast<void*>(elements), DataTypeOf(table_.GetType()), table_.xPixels(),
                             table_.yPixels());
  // No conversion is made: an image of another shape is refused, though its frame info is already
  // marked by then.
  if (!detail::SameShape(table, image)) return false;
  detail::CopyRows(table, image);
  return true;
}

// The buffer's size cannot be checked here, so the caller must provide room for the whole table,
// rows packed without padding: 640 x 480 gains of 4 bytes take 1,228,800 bytes.
bool CNormImagerFile::GetFrame(void* buffer, uint32_t frame) {
  const void* elements = Elements();
  if (frame != 0 || elements == nullptr || buffer == nullptr) return false;
  const uint64_t bytes = uint64_t{table_.xPixels()} * table_.yPixels() *
                         static_cast<uint64_t>(DataTypeWidth(DataTypeOf(table_.GetType())));
  std::memcpy(buffer, elements, bytes);
  return true;
}

}  // namespace tqa::file
