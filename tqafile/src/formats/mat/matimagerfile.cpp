// The format "MAT": Level 4 matrix headers, the frames among them, and the transposition
// of column-ordered values into rows.

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "framework/frameio.h"
#include "framework/simpleformat.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/matfile.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace tqa::file {

namespace {

std::atomic<bool> matEnabled{true};

struct SMatrix {
  int32_t rows = 0;
  int32_t columns = 0;
  std::string name;  // up to its first NUL
  uint64_t values = 0;  // file offset of the values
  uint64_t bytes = 0;   // rows x columns x 8
};

// Reads one header and name at the position, leaving the position at the values. False
// for a header that breaks the rules (type 0: little-endian full double matrix; real;
// rows and columns 0 to 4096; a name of 0 to 512 bytes), a short read, or values that
// pass the end of the file.
bool ReadMatrix(IFile& file, int64_t fileSize, SMatrix& m) {
  int32_t header[5];
  if (file.Read(header, sizeof header) != sizeof header) return false;
  const int32_t type = header[0], rows = header[1], columns = header[2], imaginary = header[3], nameLength = header[4];
  if (type != 0 || imaginary != 0) return false;
  if (rows < 0 || rows > CMATImagerFile::kMaxSide || columns < 0 || columns > CMATImagerFile::kMaxSide) return false;
  if (nameLength < 0 || nameLength > CMATImagerFile::kMaxName) return false;
  char name[CMATImagerFile::kMaxName + 1] = {};
  const auto length = static_cast<uint32_t>(nameLength);
  if (file.Read(name, length) != length) return false;
  m.rows = rows;
  m.columns = columns;
  m.name.assign(name, strnlen(name, length));
  const int64_t position = file.GetPosition();
  if (position < 0) return false;
  m.values = static_cast<uint64_t>(position);
  m.bytes = uint64_t{static_cast<uint32_t>(rows)} * static_cast<uint32_t>(columns) * 8;
  return fileSize >= position && static_cast<uint64_t>(fileSize - position) >= m.bytes;
}

// A type code of a Level 4 header, MOPT in decimal: machine (0 little-endian IEEE, 1
// big-endian IEEE, 2 VAX D, 3 VAX G, 4 Cray), 0, precision (0 double to 5 unsigned 8-bit)
// and matrix kind (0 full, 1 text, 2 sparse).
bool IsTypeCode(int32_t type) { return type >= 0 && type < 5000 && type / 100 % 10 == 0 && type / 10 % 10 <= 5 && type % 10 <= 2; }

// Why the first matrix of a file that is a MAT-file is not one this reader takes: a file
// of Level 5 or later (named by its header text), or, in a file named as a MAT-file, a
// Level 4 header it does not read. Empty when the bytes name no MAT-file: the file is
// someone else's, and the probe passes it on without a word.
std::string Refusal(IFile& file, int64_t fileSize, bool named) {
  file.SeekToBegin();
  uint8_t head[128] = {};
  const uint32_t got = file.Read(head, sizeof head);
  const std::string_view text(reinterpret_cast<const char*>(head), got);
  if (got == sizeof head && text.starts_with("MATLAB ") &&
      ((head[126] == 'I' && head[127] == 'M') || (head[126] == 'M' && head[127] == 'I'))) {
    return "a MAT-file of Level 5 or later; only Level 4 files are read";
  }
  if (!named || got < 20) return {};
  int32_t h[5];
  std::memcpy(h, head, sizeof h);
  const auto swapped = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(h[0])));
  if ((IsTypeCode(h[0]) && h[0] / 1000 == 1) || (IsTypeCode(swapped) && swapped / 1000 == 1))
    return "a big-endian Level 4 file; only little-endian ones are read";
  if (!IsTypeCode(h[0])) return {};
  const int32_t machine = h[0] / 1000, precision = h[0] / 10 % 10, kind = h[0] % 10;
  static constexpr const char* kMachines[] = {"", "", "VAX D", "VAX G", "Cray"};
  static constexpr const char* kPrecisions[] = {"doubles", "single-precision values", "32-bit integers",
                                                "16-bit integers", "unsigned 16-bit integers",
                                                "unsigned 8-bit integers"};
  const char* only = "; only full real matrices of doubles are read";
  if (machine != 0) return fmt::format("a Level 4 file of {} numbers; only little-endian IEEE ones are read",
                                       kMachines[machine]);
  if (kind == 1) return fmt::format("the first matrix is a text matrix{}", only);
  if (kind == 2) return fmt::format("the first matrix is a sparse matrix{}", only);
  if (precision != 0) return fmt::format("the first matrix holds {}{}", kPrecisions[precision], only);
  if (h[3] != 0) return fmt::format("the first matrix is complex{}", only);
  if (h[1] < 0 || h[1] > CMATImagerFile::kMaxSide || h[2] < 0 || h[2] > CMATImagerFile::kMaxSide)
    return fmt::format("the first matrix of {} x {} values is beyond {} x {}", h[1], h[2], CMATImagerFile::kMaxSide,
                       CMATImagerFile::kMaxSide);
  if (h[4] < 0 || h[4] > CMATImagerFile::kMaxName)
    return fmt::format("the first matrix's name of {} bytes is longer than {}", h[4], CMATImagerFile::kMaxName);
  if (h[1] == 0 || h[2] == 0) return "the first matrix holds no values";
  const uint64_t end = 20 + static_cast<uint64_t>(h[4]) + uint64_t{static_cast<uint32_t>(h[1])} *
                                                              static_cast<uint32_t>(h[2]) * 8;
  if (fileSize < 0 || static_cast<uint64_t>(fileSize) < end) return "the first matrix runs past the end of the file";
  return {};
}

void LogRefusal(const char* method, const std::wstring& path, const std::string& why) {
  if (!why.empty()) logger()->WriteLine(fmt::format("CMATImagerFile::{}({}): {}", method, toutf8(path), why));
}

bool SkipValues(IFile& file, const SMatrix& m) {
  const auto end = static_cast<int64_t>(m.values + m.bytes);
  return file.Seek(end, IFile::kBegin) == end;
}

template <size_t N>
bool ReadValues(IFile& file, std::array<double, N>& values) {
  std::array<double, N> read{};
  if (!detail::ReadFully(file, read.data(), sizeof read)) return false;
  values = read;
  return true;
}

// Column-ordered values (element x * height + y) into the rows of the view, in blocks of
// a few columns: columns of a power-of-two height lie a power of two apart, so more than
// the cache's ways of them at once would evict each other.
void Transpose(const double* values, uint32_t width, uint32_t height, uint8_t* rows, uint64_t rowStride) {
  constexpr uint32_t kColumns = 8;
  constexpr uint32_t kRows = 64;
  for (uint32_t y0 = 0; y0 < height; y0 += kRows) {
    const uint32_t y1 = std::min(height, y0 + kRows);
    for (uint32_t x0 = 0; x0 < width; x0 += kColumns) {
      const uint32_t x1 = std::min(width, x0 + kColumns);
      for (uint32_t y = y0; y < y1; ++y) {
        uint8_t* row = rows + y * rowStride;
        for (uint32_t x = x0; x < x1; ++x) num::store(row + uint64_t{x} * 8, values[uint64_t{x} * height + y]);
      }
    }
  }
}

}  // namespace

CMATImagerFile::~CMATImagerFile() { Close(); }

bool CMATImagerFile::Register() {
  return imagerFileFactory()->Register("MAT", &CImagerFileFactory::CreateInstance<CMATImagerFile>,
                                       &CImagerFileFactory::DestroyInstance<CMATImagerFile>, &CanOpen, nullptr,
                                       nullptr, nullptr, nullptr);
}

bool CMATImagerFile::enabled() { return matEnabled.load(std::memory_order_relaxed); }
void CMATImagerFile::setEnabled(bool enabled) { matEnabled.store(enabled, std::memory_order_relaxed); }

bool CMATImagerFile::CanOpen(IFileSystem* fs, const std::wstring& path, uint32_t) {
  if (!enabled() || fs == nullptr) return false;
  const std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr) return false;
  SMatrix first;
  const int64_t size = file->GetSize();
  const bool named = ascii_case_equals(path::GetExtension(path), L".mat");
  const bool ok = ReadMatrix(*file, size, first) && first.bytes > 0;
  if (!ok) LogRefusal("CanOpen", path, Refusal(*file, size, named));
  file->Close();
  if (!ok) return false;
  return ascii_case_starts_with(first.name, "Frame") || named;
}

bool CMATImagerFile::Open(IFileSystem* fs, const std::wstring& path, uint32_t) {
  Close();
  offsets_.clear();
  frames_ = 0;
  if (!enabled() || fs == nullptr) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read);
  if (file == nullptr) return false;
  const int64_t size = file->GetSize();
  SMatrix first;
  // A first matrix of no pixels gives no frame to show.
  if (!ReadMatrix(*file, size, first) || first.bytes == 0 || !SkipValues(*file, first)) {
    LogRefusal("Open", path, Refusal(*file, size, true));
    return false;
  }
  width_ = static_cast<uint32_t>(first.columns);
  height_ = static_cast<uint32_t>(first.rows);
  offsets_.push_back(first.values);
  dateTime_.fill(0.0);
  objectParameters_.fill(0.0);
  bool dated = false;
  for (SMatrix m; ReadMatrix(*file, size, m);) {
    if (ascii_case_ends_with(m.name, "_DateTime") && m.rows == 1 && m.columns == 7) {
      if (!dated && !ReadValues(*file, dateTime_)) break;
      dated = true;
    } else if (ascii_case_ends_with(m.name, "_ObjectParam") && m.rows == 1 && m.columns == 9) {
      if (!ReadValues(*file, objectParameters_)) break;
    } else if (m.rows == first.rows && m.columns == first.columns) {
      if (offsets_.size() == UINT32_MAX) break;
      offsets_.push_back(m.values);
    }
    if (!SkipValues(*file, m)) break;
  }
  frames_ = static_cast<uint32_t>(offsets_.size());
  buffer_ = TypedImage(EDataType::Flt64, width_, height_);
  if (buffer_.data == nullptr) {
    offsets_.clear();
    frames_ = 0;
    return false;
  }
  file_ = std::move(file);
  name_ = path;
  return true;
}

void CMATImagerFile::Close() {
  buffer_ = TypedImage();
  if (file_ != nullptr) file_->Close();
  file_.reset();
}

CDateTime CMATImagerFile::recordingTime() const {
  const CDate date(num::float_to_int<int16_t>(dateTime_[0]), num::float_to_int<uint8_t>(dateTime_[1]),
                   num::float_to_int<uint8_t>(dateTime_[2]));
  const CTime time(num::float_to_int<uint8_t>(dateTime_[3]), num::float_to_int<uint8_t>(dateTime_[4]),
                   num::float_to_int<uint8_t>(dateTime_[5]), num::float_to_int<uint16_t>(dateTime_[6]), 0);
  return CDateTime(date, time, CDateTime::Unknown, std::nullopt);
}

bool CMATImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfoForStream(streamOffset_, true);
  records.GetFrameInfoForStream(streamOffset_, 0, true);
  const auto parameters = records.GetObjectParametersForStream(streamOffset_, true);
  if (info != nullptr) {
    info->Default();
    info->adBits = 64;
    detail::DescribePlainStream(*info, EDataType::Flt64, width_, height_, EUnit::Counts);
    info->baseTempType = ETempType::Kelvin;
    info->time = recordingTime();
    info->timeValid = true;
  }
  if (parameters != nullptr) {
    std::array<float, 9> values{};
    for (size_t i = 0; i < 9; ++i) values[i] = num::convert<float>(objectParameters_[i]);
    detail::SetStoredObjectParameters(*parameters, values);
  }
  return true;
}

bool CMATImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset, reduce::CReduceObjectArray& records) {
  if (frame >= frames_) return false;
  detail::MarkFrameInfo(records, streamOffset_, recordingTime(), preset);
  return true;
}

bool CMATImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                              reduce::CReduceObjectArray& records) {
  if (frame >= frames_ || file_ == nullptr || buffer_.data == nullptr) return false;
  if (!detail::SameShape(buffer_.view(), image)) return false;
  detail::MarkFrameInfo(records, streamOffset_, recordingTime(), preset);
  const auto offset = static_cast<int64_t>(offsets_[frame]);
  // A file that shrank since it was opened gives a short read: no frame, rather than
  // the values of the frame read before.
  if (file_->Seek(offset, IFile::kBegin) != offset ||
      !detail::ReadFully(*file_, buffer_.data, uint64_t{width_} * height_ * 8)) {
    return false;
  }
  Transpose(static_cast<const double*>(buffer_.data), width_, height_, static_cast<uint8_t*>(image.data),
            image.rowStride);
  return true;
}

}  // namespace tqa::file
