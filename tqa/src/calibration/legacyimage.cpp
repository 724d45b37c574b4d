// Legacy image files: the SAF header, the elements behind it, and the correction tables
// the header (or its included header) names.

#include "calibration/legacyimage.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "calibration/gainoffset.h"
#include "datafiles/tableread.h"
#include "pixels/elementtypes.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/normfile.h"
#include "tqa/path.h"
#include "tqa/saffile.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "tqa/values.h"

namespace tqa {

namespace {

// "DaType" texts in EDataType order; "Int8" names the unsigned type.
constexpr std::array<const char*, 14> kDataTypeTexts = {"SInt8",  "Int8",  "Int16",  "UInt16", "Int32",
                                                        "UInt32", "Int64", "UInt64", "Flt32",  "Flt64",
                                                        "RGB24",  "RGB48", "RGBA32", "RGBA64"};

// The position in the table is cast straight to the enum value, so the texts must stay in
// EDataType order. Case is ignored.
std::optional<EDataType> DataTypeOf(const std::string& text) {
  for (size_t i = 0; i < kDataTypeTexts.size(); ++i)
    if (ascii_case_equals(text, kDataTypeTexts[i])) return static_cast<EDataType>(i);
  return std::nullopt;
}

// The result is false in every case, so a caller can log and fail in one return statement.
bool Log(const char* function, const std::wstring& path, const std::string& text) {
  logger()->WriteLine(fmt::format("{}({}): {}", function, toutf8(path), text));
  return false;
}

// A side file the header names, in the image's folder.
std::optional<std::wstring> SideFile(const std::wstring& imagePath, const std::string& tag, const std::string& name) {
  std::optional<std::wstring> resolved = path::ResolveSideFile(path::SideFileFolder(imagePath), towide(name), '/');
  if (!resolved) Log("LoadLegacyImage", imagePath, fmt::format("{} \"{}\" leaves the image's folder", tag, name));
  return resolved;
}

// The table a tag names, when it exists, loads, and has the image's size and the kind
// the tag expects.
std::optional<CNormFile> Table(IFileSystem* fs, const std::wstring& imagePath, CSAFFile& image, CSAFFile& include,
                               const std::string& tag, CNormFile::FILE_TYPE type, uint16_t width, uint16_t height) {
  std::optional<std::string> name = include.GetTagValue(tag);
  if (!name) name = image.GetTagValue(tag);
  // The included header takes precedence over the image's own. An empty name there counts as
  // found, so it switches the table off instead of falling back to the image's tag.
  if (!name || name->empty()) return std::nullopt;
  const std::optional<std::wstring> path = SideFile(imagePath, tag, *name);
  if (!path || !fs->IsFile(*path)) return std::nullopt;
  std::optional<CNormFile> table(std::in_place);
  // The size has to match because Correct reads one table entry for each pixel without checking
  // again. Load comes first, since the other tests ask about its result.
  if (!table->Load(fs, *path) || table->GetType() != type || table->xPixels() != width || table->yPixels() != height)
    return std::nullopt;
  return table;
}

struct Corrections {
  std::optional<CNormFile> badPixels, gains, offsets;
};

template <class T>
void Correct(T* data, uint32_t count, const Corrections& c) {
  if (c.badPixels) {
    // In place and in order: a pixel may take a value replaced earlier in the pass.
    const uint32_t* sub = c.badPixels->GetBadPixels().substitutions;
    // With substitutions 0, 0, 1 the pixels 5, 7, 9 become 5, 5, 5: the third takes the second
    // after its replacement. Gain and offset follow, so a replaced pixel is corrected with the
    // entries of its own position.
    for (uint32_t i = 0; i < count; ++i) data[i] = data[sub[i]];
  }
  // The limits are those of the element type, so results saturate instead of wrapping: an 8-bit
  // unsigned 200 with gain 1.5 gives 255, not 44. lowest() is needed because min() of a
  // floating-point type is its smallest positive normal value.
  if (c.gains || c.offsets)
    ApplyGainOffset<T>(data, count, c.gains ? c.gains->GetGains() : nullptr,
                       c.offsets ? c.offsets->GetOffsets() : nullptr, std::numeric_limits<T>::lowest(),
                       std::numeric_limits<T>::max());
}

template <class... T>
void CorrectNumeric(pixels::TypeList<T...>, ITypedBuffer& buffer, const Corrections& c) {
  // The fold below counts k through the type list and runs Correct only for the type whose place
  // equals index. An index outside the list leaves the buffer as it is.
  const int index = pixels::NumericIndex(buffer.type());
  int k = 0;
  ((k++ == index ? Correct<T>(static_cast<T*>(buffer.data()), buffer.size(), c) : void()), ...);
}

// The elements behind the header, all of them or none.
std::shared_ptr<ITypedBuffer> ReadImage(IFile* file, const std::wstring& path, EDataType type, uint64_t count) {
  // count is the product of two 16-bit sizes, at most 65535 * 65535 = 4294836225, so it still fits
  // the 32-bit casts below; the byte count may not, hence 64 bits.
  const uint64_t bytes = count * static_cast<uint64_t>(DataTypeWidth(type));
  const int64_t remaining = datafiles::KnownRemaining(file);
  // Checked before allocating, so a header that promises more than the file holds costs no memory.
  // A negative remaining means that the size is unknown.
  if (remaining >= 0 && bytes > static_cast<uint64_t>(remaining)) {
    Log("LoadLegacyImage", path, fmt::format("the image needs {} bytes, the file holds {}", bytes, remaining));
    return nullptr;
  }
  std::shared_ptr<ITypedBuffer> buffer = AllocTypedBuffer(type, static_cast<uint32_t>(count));
  // An empty image may have a null data pointer without counting as a failed allocation.
  if (!buffer || (count > 0 && buffer->data() == nullptr)) {
    Log("LoadLegacyImage", path, "out of memory");
    return nullptr;
  }
  auto* out = static_cast<uint8_t*>(buffer->data());
  if (remaining >= 0) {
    if (datafiles::ReadElements(file, out, bytes)) return buffer;
  } else {
    // A stream that cannot tell its size: the elements arrive in a block that grows with
    // them before the image's own buffer is taken.
    struct Free {
      // The block is released with std::free, where the default deleter of unique_ptr would use
      // delete[].
      void operator()(void* p) const noexcept { std::free(p); }
    };
    // The buffer taken above is given back first, so that it does not occupy memory while the
    // block grows.
    buffer.reset();
    std::unique_ptr<uint8_t[], Free> block;
    if (datafiles::ReadBlock(file, block, bytes) == datafiles::ReadResult::kDone) {
      buffer = AllocTypedBuffer(type, static_cast<uint32_t>(count));
      if (buffer && bytes > 0) std::memcpy(buffer->data(), block.get(), bytes);
      if (buffer) return buffer;
    }
  }
  Log("LoadLegacyImage", path, fmt::format("the image of {} bytes is cut short", bytes));
  return nullptr;
}

}  // namespace

bool LoadLegacyImage(IFileSystem* fs, const std::wstring& path, uint16_t& width, uint16_t& height,
                     std::shared_ptr<ITypedBuffer>& data) {
  constexpr const char* kFunction = "LoadLegacyImage";
  if (fs == nullptr) return false;
  CSAFFile image;
  if (!image.Load(fs, path)) return Log(kFunction, path, "the header cannot be read");
  const std::optional<std::string> keyword = image.GetTagValue("KeyWrd"), x = image.GetTagValue("xPixls"),
                                   y = image.GetTagValue("yPixls"), typeText = image.GetTagValue("DaType");
  if (!keyword || !x || !y || !typeText) return Log(kFunction, path, "KeyWrd, xPixls, yPixls or DaType is missing");
  if (!ascii_case_equals(*keyword, "IMG")) return Log(kFunction, path, fmt::format("KeyWrd is \"{}\"", *keyword));
  width = uint16_from_ascii(*x, 10);
  height = uint16_from_ascii(*y, 10);
  const std::optional<EDataType> type = DataTypeOf(*typeText);
  if (!type) return Log(kFunction, path, fmt::format("unknown DaType \"{}\"", *typeText));

  std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read);
  if (!file) return Log(kFunction, path, "the file cannot be opened for its data");
  const int64_t start = image.GetDataPosition();
  // Seek returns the position reached, and anything other than start counts as failure.
  if (file->Seek(start, IFile::kBegin) != start) return Log(kFunction, path, "cannot reach the data");
  // Widening width first matters: two uint16_t operands would be multiplied as int, which 65535 *
  // 65535 overflows.
  std::shared_ptr<ITypedBuffer> buffer = ReadImage(file.get(), path, *type, uint64_t{width} * height);
  file->Close();
  if (!buffer) return false;

  CSAFFile include;
  include.New(true);
  // The include is optional. When its name is refused or it does not load, it is started anew, so
  // that nothing from a failed load takes precedence over the image's own tags in Table.
  if (const std::optional<std::string> name = image.GetTagValue("Include"); name && !name->empty()) {
    const std::optional<std::wstring> includePath = SideFile(path, "Include", *name);
    if (!includePath || !include.Load(fs, *includePath)) include.New(true);
  }
  Corrections c;
  c.badPixels = Table(fs, path, image, include, "BPFile", CNormFile::BadPixelTable, width, height);
  c.gains = Table(fs, path, image, include, "CGFile", CNormFile::GainTable, width, height);
  c.offsets = Table(fs, path, image, include, "COFile", CNormFile::OffsetTable, width, height);
  CorrectNumeric(pixels::NumericTypes{}, *buffer, c);
  // Assigned last, so the caller's pointer is unchanged on every failure above.
  data = std::move(buffer);
  return true;
}

bool SaveLegacyImage(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                     std::shared_ptr<ITypedBuffer> data) {
  constexpr const char* kFunction = "SaveLegacyImage";
  if (fs == nullptr) return false;
  if (!data) return Log(kFunction, path, "no image");
  const uint64_t count = data->size();
  if (count != uint64_t{width} * height)
    return Log(kFunction, path, fmt::format("{} elements for an image of {} x {}", count, width, height));
  if (count > 0 && data->data() == nullptr) return Log(kFunction, path, "the image holds no memory");

  CSAFFile header;
  header.New(true);
  // LoadLegacyImage insists on KeyWrd, xPixls, yPixls and DaType, so their names and the IMG text
  // must stay the same on both sides.
  header.AddTag("KeyWrd", "IMG");
  header.AddTag("xPixls", CUInt16::ToString(width));
  header.AddTag("yPixls", CUInt16::ToString(height));
  header.AddTag("NumDPs", CUInt64::ToString(1));
  const auto code = static_cast<uint32_t>(data->type());
  // The same table serves reading and writing, so a type written here is read back as itself. The
  // test keeps the index inside the table.
  if (code < kDataTypeTexts.size()) header.AddTag("DaType", kDataTypeTexts[code]);
  // Header and data in one file that takes the path only once complete: a failure leaves
  // the former file, never a header without its image.
  bool headerWritten = false;
  const bool saved = SaveWholeFile(fs, path, nullptr, [&](IFile& file) {
    // SaveTo takes start by reference, and the elements are written from that position. The &&
    // chain stops at the first failure, so no data is written after a failed header or seek.
    unsigned int start = 0;
    headerWritten = header.SaveTo(&file, start, true);
    return headerWritten && file.Seek(start, IFile::kBegin) == static_cast<int64_t>(start) &&
           file.WriteArray(data->data(), data->size(), static_cast<uint32_t>(DataTypeWidth(data->type())));
  });
  // headerWritten, set inside the callback, tells which half failed; Log then supplies the false
  // result.
  return saved || Log(kFunction, path, headerWritten ? "the data cannot be written" : "the header cannot be written");
}

}  // namespace tqa
