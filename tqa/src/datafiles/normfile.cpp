// Correction table files: header, the three table kinds, the table functions over caller
// buffers, and the bad-pixel substitution search.

#include "tqa/fileupdate.h"
#include "tqa/normfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "datafiles/tableread.h"
#include "files/writebuffer.h"
#include "updates/wholefile.h"
#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/log.h"

namespace tqa {

namespace {

// NewHeader puts these three values into every header it makes. The SaveTable path writes them
// unchanged, while New replaces them with its own arguments.
constexpr uint8_t kWrittenCalType = 3;
constexpr uint16_t kWrittenNumAvg = 10;
constexpr float kWrittenBpTol = 0.5f;

// Always answers false, so that a failing caller can log and leave in one return statement.
bool LogNorm(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CNormFile::{}: {}", method, text));
  return false;
}

// One operand is widened before the multiplication, because two uint16_t values would otherwise be
// multiplied as int, which 65535 x 65535 overflows. The largest result, 4294836225, still lies
// below 2^32, so every pixel index fits the uint32_t entries of a substitution table.
uint64_t Pixels(const CNormFile::SFileHeader& h) { return uint64_t{h.xPixels} * h.yPixels; }

const char* TableName(uint8_t type) {
  switch (type) {
    case CNormFile::GainTable: return "gain";
    case CNormFile::OffsetTable: return "offset";
    case CNormFile::BadPixelTable: return "bad-pixel";
    default: return "unknown";
  }
}

// Checks the range only: an entry that points at another bad pixel still passes. Entries come
// straight from a file and are meant as indexes into the table, so one at or beyond count would
// lead a user of the table outside it.
bool ValidSubstitutions(const uint32_t* substitutions, uint64_t count) {
  return std::all_of(substitutions, substitutions + count, [count](uint32_t s) { return s < count; });
}

// Writes count elements; the count of a table is below 2^32.
template <class T>
bool WriteTable(IFile* file, const T* table, uint64_t count) {
  // An empty table is written successfully even from a null pointer; a null pointer with elements
  // to write is a failure.
  if (count == 0) return true;
  return table != nullptr && file->WriteArray(table, static_cast<uint32_t>(count), sizeof(T));
}

// The header fields of a load function's file, refused with a log line when they do not
// fit the caller's buffers.
bool ReadFittingHeader(IFile* file, const char* method, uint8_t type, uint16_t width, uint16_t height,
                       CNormFile::SFileHeader& header) {
  // A null file is refused without a log line, unlike the refusals below.
  if (file == nullptr) return false;
  if (!CNormFile::ReadHeader(file, header)) return LogNorm(method, "the header is cut short");
  if (header.type != type)
    return LogNorm(method, fmt::format("the file holds a {} table (type {}), not a {} table", TableName(header.type),
                                       header.type, TableName(type)));
  // The width must match exactly because rows lie end to end without padding, and another width
  // would shift every row after the first. A taller table is accepted, since its first height rows
  // are simply the start of the data: a 100 x 60 file can fill a 100 x 50 buffer, but not a 90 x
  // 50 one.
  if (header.xPixels != width || header.yPixels < height)
    return LogNorm(method,
                   fmt::format("a table of {} x {} does not give {} x {}", header.xPixels, header.yPixels, width, height));
  return true;
}

// Reads from the file's current position, so the header must have been read just before, or the
// position set to the start of the table. The caller's buffer must have room for count elements;
// after a failure its contents should not be relied on.
template <class T>
bool ReadInto(IFile* file, const char* method, T* table, uint64_t count) {
  if (count == 0) return true;
  if (table == nullptr) return false;
  if (!datafiles::ReadElements(file, table, count))
    return LogNorm(method, fmt::format("the table of {} elements is cut short", count));
  return true;
}

// Runs the stream form of a table function on a path opened for it.
bool OnPath(IFileSystem* fs, const std::wstring& path, const char* who, const std::function<bool(IFile*)>& f) {
  return detail::LoadSavedFile(fs, path, OpenExisting | Read | ShareRead, who, f);
}

using detail::SaveToPath;

// Shared by the three save functions over caller buffers. The table must hold xPixels * yPixels
// elements, as must substitutions, which is used for the bad-pixel type alone. The header is
// always a new one of the current version, so a bad-pixel table saved here carries its
// substitutions, and a null pointer for them fails unless the table is empty.
template <class T>
bool SaveTable(IFile* file, uint8_t type, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, const T* table,
               const uint32_t* substitutions = nullptr) {
  if (file == nullptr) return false;
  CNormFile::SFileHeader header;
  CNormFile::NewHeader(header, type, xPixels, yPixels, subframe);
  const uint64_t count = Pixels(header);
  // The header goes field by field: it reaches the file in one piece.
  files::CWriteBuffer out(*file);
  if (!CNormFile::WriteHeader(&out, header) || !WriteTable(&out, table, count)) return false;
  if (type == CNormFile::BadPixelTable && !WriteTable(&out, substitutions, count)) return false;
  // The writes above went into the buffer, so their success alone does not decide the result; the
  // answer of Pass does.
  return out.Pass();
}

// Candidate tests of the substitution search.
struct BadPixelMap {
  const uint8_t* flags;
  int64_t width;
  int64_t height;

  // Does no bounds check, so the position must already be known to lie in the image. Only flag 0
  // counts as good; any other value rules the pixel out as a substitute.
  bool Good(int64_t x, int64_t y) const { return flags[y * width + x] == 0; }
  bool InImage(int64_t x, int64_t y) const { return x >= 0 && x < width && y >= 0 && y < height; }
};

// The first good pixel on the ring at distance r around (x, y), among the positions
// strictly inside the image border, in ring order; -1 when there is none. Each side is
// clipped to the inner rectangle and walked in its own direction, which keeps the order.
int64_t SearchRing(const BadPixelMap& m, int64_t x, int64_t y, int64_t r) {
  // The inner rectangle leaves out the outermost row and column on each side. For a width of 10
  // the columns 1 to 8 qualify. In an image less than 3 pixels wide or high, right or bottom falls
  // below lo, and no position qualifies.
  const int64_t lo = 1, right = m.width - 2, bottom = m.height - 2;
  const auto index = [&m](int64_t cx, int64_t cy) { return cy * m.width + cx; };
  // Top row, left to right.
  if (y - r >= lo && y - r <= bottom)
    for (int64_t cx = std::max(x - r + 1, lo); cx <= std::min(x + r, right); ++cx)
      if (m.Good(cx, y - r)) return index(cx, y - r);
  // Right column, downward.
  if (x + r >= lo && x + r <= right)
    for (int64_t cy = std::max(y - r + 1, lo); cy <= std::min(y + r, bottom); ++cy)
      if (m.Good(x + r, cy)) return index(x + r, cy);
  // Bottom row, right to left.
  if (y + r >= lo && y + r <= bottom)
    for (int64_t cx = std::min(x + r - 1, right); cx >= std::max(x - r, lo); --cx)
      if (m.Good(cx, y + r)) return index(cx, y + r);
  // Left column, upward.
  if (x - r >= lo && x - r <= right)
    for (int64_t cy = std::min(y + r - 1, bottom); cy >= std::max(y - r, lo); --cy)
      if (m.Good(x - r, cy)) return index(x - r, cy);
  // Each side above starts one step past the corner where the side before it ended, so the four
  // sides cover the 8 * r ring positions once each. For r = 2 around (5, 5) the walk is (4,3) to
  // (7,3), (7,4) to (7,7), (6,7) to (3,7), then (3,6) to (3,3).
  return -1;
}

// Looks at the eight direct neighbours first and then at rings of growing distance, and returns
// the index of the first good pixel, or -1. The order of the search decides between equally near
// candidates, so changing it changes the tables that are computed.
int64_t FindSubstitute(const BadPixelMap& m, int64_t x, int64_t y) {
  // Offsets as x, y: the four that share an edge come before the diagonals, in the order up, left,
  // down, right.
  static constexpr int kNeighbours[8][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto& d : kNeighbours) {
    const int64_t cx = x + d[0], cy = y + d[1];
    // The whole image is allowed here, including its border pixels, whereas SearchRing accepts
    // only positions inside the border.
    if (m.InImage(cx, cy) && m.Good(cx, cy)) return cy * m.width + cx;
  }
  // Distance 1 is covered by the neighbours above. The limit bounds the work for a pixel in a
  // large bad area, at the price that a good pixel more than 20 away is not found.
  for (int64_t r = 2; r <= 20; ++r) {
    const int64_t found = SearchRing(m, x, y, r);
    if (found >= 0) return found;
  }
  return -1;
}

}  // namespace

// ---- header ------------------------------------------------------------------------

std::string CNormFile::SFileHeader::timeText() const { return std::string(time, strnlen(time, sizeof time)); }

// Blocks are released with free, so their memory has to come from the malloc family and never from
// new.
void CNormFile::FreeBlock::operator()(void* p) const noexcept { std::free(p); }

// Resets the whole header first, so nothing of its earlier contents survives. The time is local
// and built from the day of the year: day 45 at 09:05:07 and 250 ms gives 045:09:05:07.0250.
bool CNormFile::NewHeader(SFileHeader& header, uint8_t type, uint16_t xPixels, uint16_t yPixels, uint16_t subframe) {
  header = SFileHeader();
  header.version = kVersion;
  header.type = type;
  header.xPixels = xPixels;
  header.yPixels = yPixels;
  header.subframe = subframe;
  const CDateTime now = CDateTime::Now().ToLocalTime();
  // 17 characters for any valid time; the bound keeps the NUL for any other.
  const auto end = fmt::format_to_n(header.time, sizeof header.time - 1, "{:03}:{:02}:{:02}:{:02}.{:04}",
                                    now.dayInYear(), now.hour(), now.minute(), now.second(), now.millisecond());
  *end.out = '\0';
  header.calType = kWrittenCalType;
  header.flags[0] = header.flags[1] = 1;
  header.numAvg = kWrittenNumAvg;
  header.bpTol = kWrittenBpTol;
  return true;
}

// Reads the fields one by one in the order in which WriteHeader puts them, and leaves the file at
// the first byte of the table. The header is not reset here: after a failure it may be partly
// filled, and for an older version the later fields keep what the caller had in them.
bool CNormFile::ReadHeader(IFile* file, SFileHeader& header) {
  if (file == nullptr) return false;
  if (!file->GetUInt8(header.version) || !file->GetUInt8(header.type) || !file->GetWORD(header.xPixels) ||
      !file->GetWORD(header.yPixels) || !file->GetWORD(header.subframe) ||
      !file->ReadBytes(header.time, sizeof header.time))
    return false;
  // The header of an older version ends after the time. Reading on would take the first bytes of
  // the table for header fields.
  if (header.version < kVersion) return true;
  return file->GetUInt8(header.calType) && file->ReadBytes(header.flags, sizeof header.flags) &&
         file->GetWORD(header.numAvg) && file->GetFloat(header.bpTol) &&
         file->ReadBytes(header.texts, sizeof header.texts);
}

// Must stay the mirror of ReadHeader, field by field. The version in the header selects the
// layout, so a header loaded from an older file is written back in its short form.
bool CNormFile::WriteHeader(IFile* file, SFileHeader& header) {
  if (file == nullptr) return false;
  if (!file->PutUInt8(header.version) || !file->PutUInt8(header.type) || !file->PutWORD(header.xPixels) ||
      !file->PutWORD(header.yPixels) || !file->PutWORD(header.subframe) ||
      !file->WriteBytes(header.time, sizeof header.time))
    return false;
  if (header.version < kVersion) return true;
  return file->PutUInt8(header.calType) && file->WriteBytes(header.flags, sizeof header.flags) &&
         file->PutWORD(header.numAvg) && file->PutFloat(header.bpTol) &&
         file->WriteBytes(header.texts, sizeof header.texts);
}

// ---- the object --------------------------------------------------------------------

CNormFile::CNormFile() { header_.type = NoTable; }
// NoTable in header_.type is what marks an object as empty; the other methods go by it and not by
// the block pointers.
CNormFile::~CNormFile() { Destroy(); }

// Starts from an empty object, because the assignment begins with Destroy and needs members in a
// valid state.
CNormFile::CNormFile(const CNormFile& other) : CNormFile() { *this = other; }

// Copies into local blocks and takes them over only when all copies succeeded. When one fails, the
// object is left empty and nothing is reported, so a caller that must know has to compare GetType
// with the source.
CNormFile& CNormFile::operator=(const CNormFile& other) {
  if (this == &other) return *this;
  Destroy();
  const uint64_t count = Pixels(other.header_);
  bool ok = true;
  Block<float> gains;
  Block<short> offsets;
  Block<uint8_t> flags;
  Block<uint32_t> substitutions;
  switch (other.GetType()) {
    case GainTable: ok = datafiles::CopyBlock(gains, other.gains_.get(), count); break;
    case OffsetTable: ok = datafiles::CopyBlock(offsets, other.offsets_.get(), count); break;
    case BadPixelTable:
      ok = datafiles::CopyBlock(flags, other.flags_.get(), count) &&
           datafiles::CopyBlock(substitutions, other.substitutions_.get(), count);
      break;
    // Copying an empty object leaves this one empty too; the remaining header fields of the source
    // are not taken over.
    default: return *this;
  }
  if (!ok) return *this;
  header_ = other.header_;
  gains_ = std::move(gains);
  offsets_ = std::move(offsets);
  flags_ = std::move(flags);
  substitutions_ = std::move(substitutions);
  return *this;
}

CNormFile::CNormFile(CNormFile&& other) noexcept : CNormFile() { *this = std::move(other); }

// Takes over the blocks without copying a table, so pointers handed out by the source now belong
// to this object's data.
CNormFile& CNormFile::operator=(CNormFile&& other) noexcept {
  if (this == &other) return *this;
  header_ = other.header_;
  gains_ = std::move(other.gains_);
  offsets_ = std::move(other.offsets_);
  flags_ = std::move(other.flags_);
  substitutions_ = std::move(other.substitutions_);
  // The header was copied and not moved, so the source still names a table type although its
  // blocks are gone. Destroy marks it empty.
  other.Destroy();
  return *this;
}

// Only the type is reset in the header. The old dimensions stay, so they mean nothing until the
// type has been checked.
void CNormFile::Destroy() {
  gains_.reset();
  offsets_.reset();
  flags_.reset();
  substitutions_.reset();
  header_.type = NoTable;
}

// The pointers still belong to the object and become invalid once its table is replaced or
// destroyed. Both are null when the object holds another kind of table or none.
CNormFile::BPINFO CNormFile::GetBadPixels() const {
  if (GetType() != BadPixelTable) return {};
  return BPINFO{flags_.get(), substitutions_.get()};
}

// Makes a neutral table: gains of 1, offsets of 0, or no bad pixels with each one standing for
// itself. Whatever the object held is gone even when the call fails.
bool CNormFile::New(uint8_t type, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, uint8_t calType,
                    uint16_t numAvg, float bpTol) {
  Destroy();
  if (type > BadPixelTable) return false;
  SFileHeader header;
  NewHeader(header, type, xPixels, yPixels, subframe);
  header.calType = calType;
  header.numAvg = numAvg;
  header.bpTol = bpTol;
  const uint64_t count = Pixels(header);
  switch (type) {
    case GainTable:
      // On failure the object is already in its empty state, because header_ is assigned only at
      // the end.
      if (!datafiles::AllocBlock(gains_, count)) return LogNorm("New", "out of memory");
      std::fill_n(gains_.get(), count, 1.0f);
      break;
    case OffsetTable:
      if (!datafiles::AllocBlock(offsets_, count)) return LogNorm("New", "out of memory");
      std::fill_n(offsets_.get(), count, short{0});
      break;
    default:
      if (!datafiles::AllocBlock(flags_, count) || !datafiles::AllocBlock(substitutions_, count)) {
        // The first of the two blocks may have been allocated, and it would otherwise stay behind
        // in an object marked empty.
        Destroy();
        return LogNorm("New", "out of memory");
      }
      std::fill_n(flags_.get(), count, uint8_t{0});
      for (uint64_t i = 0; i < count; ++i) substitutions_[i] = static_cast<uint32_t>(i);
      break;
  }
  header_ = header;
  return true;
}

// Replaces the object's table with the one in the file. Everything is read into locals and moved
// in at the end, so a failure leaves the object empty and not half loaded.
bool CNormFile::Load(IFile* file) {
  Destroy();
  if (file == nullptr) return false;
  SFileHeader header;
  if (!ReadHeader(file, header)) return LogNorm("Load", "the header is cut short");
  // This check is what lets the default branch of the switch below stand for the bad-pixel table.
  if (header.type > BadPixelTable) return LogNorm("Load", fmt::format("unknown table type {}", header.type));
  const uint64_t count = Pixels(header);
  const auto read = [&](auto& block, const char* what) {
    // A table larger than the file is reported apart from one that ends early, so the log tells
    // impossible dimensions from a truncated file.
    const datafiles::ReadResult r = datafiles::ReadBlock(file, block, count);
    if (r == datafiles::ReadResult::kTooLarge)
      return LogNorm("Load",
                     fmt::format("the {} table of {} x {} is larger than the file", what, header.xPixels, header.yPixels));
    if (r != datafiles::ReadResult::kDone)
      return LogNorm("Load", fmt::format("the {} table of {} x {} is cut short", what, header.xPixels, header.yPixels));
    return true;
  };
  Block<float> gains;
  Block<short> offsets;
  Block<uint8_t> flags;
  Block<uint32_t> substitutions;
  switch (header.type) {
    case GainTable:
      if (!read(gains, "gain")) return false;
      break;
    case OffsetTable:
      if (!read(offsets, "offset")) return false;
      break;
    default:
      if (!read(flags, "bad-pixel flag")) return false;
      // Files of an older version hold flags only, so the substitutions are computed from them.
      if (header.version < kVersion) {
        if (!datafiles::AllocBlock(substitutions, count)) return LogNorm("Load", "out of memory");
        SetupBPSubs(flags.get(), substitutions.get(), header.xPixels, header.yPixels);
      } else {
        if (!read(substitutions, "substitution")) return false;
        // A single entry out of range discards the whole stored table, and all substitutions are
        // computed afresh from the flags.
        if (!ValidSubstitutions(substitutions.get(), count))
          SetupBPSubs(flags.get(), substitutions.get(), header.xPixels, header.yPixels);
      }
      break;
  }
  header_ = header;
  gains_ = std::move(gains);
  offsets_ = std::move(offsets);
  flags_ = std::move(flags);
  substitutions_ = std::move(substitutions);
  return true;
}

bool CNormFile::Load(IFileSystem* fs, const std::wstring& path) {
  // Done here as well as in the stream form, which never runs if the file cannot be opened. The
  // old table must not outlive a failed load.
  Destroy();
  return OnPath(fs, path, "CNormFile::Load", [this](IFile* file) { return Load(file); });
}

// Writes the header as it was made or loaded, with its version and time, unlike the table
// functions, which make a new one.
bool CNormFile::Save(IFile* file) {
  if (file == nullptr || GetType() == NoTable) return false;
  const uint64_t count = Pixels(header_);
  files::CWriteBuffer out(*file);
  if (!WriteHeader(&out, header_)) return false;
  bool ok = false;
  switch (GetType()) {
    case GainTable: ok = WriteTable(&out, gains_.get(), count); break;
    case OffsetTable: ok = WriteTable(&out, offsets_.get(), count); break;
    default:
      // The condition on the version matches Load: an older file has no place for substitutions,
      // and they are computed again when it is read.
      ok = WriteTable(&out, flags_.get(), count) &&
           (header_.version < kVersion || WriteTable(&out, substitutions_.get(), count));
  }
  return out.Pass() && ok;
}

bool CNormFile::Save(IFileSystem* fs, const std::wstring& path) {
  // Tested before the path is touched, so that an empty object does not start a save that is bound
  // to fail.
  if (GetType() == NoTable) return false;
  return SaveToPath(fs, path, "CNormFile::Save", [this](IFile* file) { return Save(file); });
}

// Brings the substitutions back in line after the flags were changed; nothing does this
// automatically.
bool CNormFile::SetupBPSubs() {
  if (GetType() != BadPixelTable) return false;
  SetupBPSubs(flags_.get(), substitutions_.get(), header_.xPixels, header_.yPixels);
  return true;
}

// ---- tables in the caller's buffers -------------------------------------------------

bool CNormFile::SaveGainTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe, const float* gains) {
  return SaveTable(file, GainTable, xPixels, yPixels, subframe, gains);
}

bool CNormFile::SaveOffsetTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe,
                                const short* offsets) {
  return SaveTable(file, OffsetTable, xPixels, yPixels, subframe, offsets);
}

bool CNormFile::SaveBadPixelTable(IFile* file, uint16_t xPixels, uint16_t yPixels, uint16_t subframe,
                                  const uint8_t* flags, const uint32_t* substitutions) {
  return SaveTable(file, BadPixelTable, xPixels, yPixels, subframe, flags, substitutions);
}

// Fills the buffer with the first height rows of the file's table. Any further rows are left
// unread.
bool CNormFile::LoadGainTable(IFile* file, uint16_t width, uint16_t height, float* gains) {
  SFileHeader header;
  return ReadFittingHeader(file, "LoadGainTable", GainTable, width, height, header) &&
         ReadInto(file, "LoadGainTable", gains, uint64_t{width} * height);
}

bool CNormFile::LoadOffsetTable(IFile* file, uint16_t width, uint16_t height, short* offsets) {
  SFileHeader header;
  return ReadFittingHeader(file, "LoadOffsetTable", OffsetTable, width, height, header) &&
         ReadInto(file, "LoadOffsetTable", offsets, uint64_t{width} * height);
}

// Works in three steps that follow the file's layout: flags, the skip over unwanted flag rows,
// substitutions. The flags are already in the caller's buffer when a later step fails.
bool CNormFile::LoadBadPixelTable(IFile* file, uint16_t width, uint16_t height, uint8_t* flags,
                                  uint32_t* substitutions) {
  constexpr const char* kMethod = "LoadBadPixelTable";
  SFileHeader header;
  const uint64_t count = uint64_t{width} * height;
  if (!ReadFittingHeader(file, kMethod, BadPixelTable, width, height, header) || !ReadInto(file, kMethod, flags, count))
    return false;
  if (header.version < kVersion) {
    if (substitutions == nullptr && count > 0) return false;
    SetupBPSubs(flags, substitutions, width, height);
    return true;
  }
  // The flags of the rows not asked for stand between the flags read and the
  // substitutions.
  const int64_t skip = static_cast<int64_t>(header.yPixels - height) * width;
  if (skip > 0) {
    const int64_t at = file->GetPosition();
    // Seek gives the new position, which must be exactly the expected one; otherwise flags would
    // be read as substitutions.
    if (at < 0 || file->Seek(skip, IFile::kCurrent) != at + skip) return LogNorm(kMethod, "cannot skip the rows not read");
  }
  if (!ReadInto(file, kMethod, substitutions, count)) return false;
  // This also catches a substitute in a row that was not loaded. With 100 x 50 pixels asked for,
  // entry 5020 of a taller table points to row 50, beyond the buffer, and the table is computed
  // again within the smaller image.
  if (!ValidSubstitutions(substitutions, count)) SetupBPSubs(flags, substitutions, width, height);
  return true;
}

bool CNormFile::SaveGainTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                              uint16_t subframe, const float* gains) {
  return SaveToPath(fs, path, "CNormFile::SaveGainTable",
                    [&](IFile* file) { return SaveGainTable(file, xPixels, yPixels, subframe, gains); });
}

bool CNormFile::SaveOffsetTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                                uint16_t subframe, const short* offsets) {
  return SaveToPath(fs, path, "CNormFile::SaveOffsetTable",
                    [&](IFile* file) { return SaveOffsetTable(file, xPixels, yPixels, subframe, offsets); });
}

bool CNormFile::SaveBadPixelTable(IFileSystem* fs, const std::wstring& path, uint16_t xPixels, uint16_t yPixels,
                                  uint16_t subframe, const uint8_t* flags, const uint32_t* substitutions) {
  return SaveToPath(fs, path, "CNormFile::SaveBadPixelTable", [&](IFile* file) {
    return SaveBadPixelTable(file, xPixels, yPixels, subframe, flags, substitutions);
  });
}

bool CNormFile::LoadGainTable(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                              float* gains) {
  return OnPath(fs, path, "CNormFile::LoadGainTable",
                [&](IFile* file) { return LoadGainTable(file, width, height, gains); });
}

bool CNormFile::LoadOffsetTable(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                                short* offsets) {
  return OnPath(fs, path, "CNormFile::LoadOffsetTable",
                [&](IFile* file) { return LoadOffsetTable(file, width, height, offsets); });
}

bool CNormFile::LoadBadPixelTable(IFileSystem* fs, const std::wstring& path, uint16_t width, uint16_t height,
                                  uint8_t* flags, uint32_t* substitutions) {
  return OnPath(fs, path, "CNormFile::LoadBadPixelTable",
                [&](IFile* file) { return LoadBadPixelTable(file, width, height, flags, substitutions); });
}

// ---- substitutions -----------------------------------------------------------------

void CNormFile::SetupBPSubs(uint8_t* flags, uint32_t* substitutions, uint16_t width, uint16_t height) {
  // Both buffers need width * height elements. With a null buffer or no pixels the function does
  // nothing and reports nothing.
  const uint64_t count = uint64_t{width} * height;
  if (count == 0 || flags == nullptr || substitutions == nullptr) return;
  // Each pixel first stands for itself, which is the value kept by good pixels and by bad ones
  // without a substitute in reach.
  for (uint64_t i = 0; i < count; ++i) substitutions[i] = static_cast<uint32_t>(i);
  const BadPixelMap map{flags, width, height};
  for (uint64_t i = 0; i < count; ++i) {
    // Only flag 1 gets a substitute. A pixel with any other nonzero flag keeps its own index, yet
    // is never chosen for another pixel.
    if (flags[i] != 1) continue;
    // The search looks at the flags and not at earlier results, so the order of the pixels does
    // not matter and no substitute is itself bad. In an image 4 wide, bad pixel 5 is at (1, 1) and
    // gets pixel 1 above it, or pixel 4 to its left if 1 is bad too.
    const int64_t found = FindSubstitute(map, static_cast<int64_t>(i % width), static_cast<int64_t>(i / width));
    if (found >= 0) substitutions[i] = static_cast<uint32_t>(found);
  }
}

}  // namespace tqa
