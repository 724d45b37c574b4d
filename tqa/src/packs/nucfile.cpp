// One preset's correction set: its tables read from and written to correction table
// files, and the three-entry archive.

#include "tqa/fileupdate.h"
#include "tqa/nucfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <vector>

#include "packs/ziparchive.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/strings.h"
#include "updates/wholefile.h"

namespace tqa {

namespace {

// The order gain, offset, bad pixel is shared by the arrays of three below and by the arguments of
// LoadTables and SaveTables.
constexpr const char* kEntries[3] = {"gain.kqg", "offset.kqo", "badPixel.kbp"};

bool LogNuc(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CNucFile::{}: {}", method, text));
  return false;
}

// kSkipped is a stream without a readable header of the wanted type, which is no error; kFailed is
// one whose header matched but whose table did not load.
enum class TableRead : uint32_t { kSkipped, kLoaded, kFailed };

// One correction table file of the given type, read through the table file's own checks
// (bounded allocation, substitution indexes inside the image).
TableRead ReadTable(IFile* file, CNormFile::FILE_TYPE type, CNormFile& table) {
  // The header is read once to check the type, then table.Load starts again from the same
  // position, which need not be 0.
  const int64_t at = file->GetPosition();
  CNormFile::SFileHeader header;
  if (at < 0 || !CNormFile::ReadHeader(file, header) || header.type != type) return TableRead::kSkipped;
  if (file->Seek(at, IFile::kBegin) != at || !table.Load(file)) return TableRead::kFailed;
  return TableRead::kLoaded;
}

template <class T>
void Resize(std::vector<T>& table, size_t count, bool keep) {
  if (!keep) table.clear();
  table.resize(count);
}

}  // namespace

// The dimensions and the preset stay as they are; Destroy resets those too.
void CNucFile::ClearTables() {
  gains_ = {};
  offsets_ = {};
  flags_ = {};
  map_ = {};
}

// Each table is sized or emptied by its own switch. Without init, elements already there keep
// their values and added ones are zero.
void CNucFile::Create(uint16_t width, uint16_t height, uint8_t preset, bool init, bool gains, bool offsets,
                      bool badPixels) {
  width_ = width;
  height_ = height;
  preset_ = preset;
  // Widened before multiplying: 65,535 x 65,535 is 4,294,836,225, too large for an int, yet each
  // index still fits the 32-bit entries of map_.
  const size_t count = size_t{width} * height;
  try {
    gains ? Resize(gains_, count, true) : Resize(gains_, 0, false);
    offsets ? Resize(offsets_, count, true) : Resize(offsets_, 0, false);
    badPixels ? Resize(flags_, count, true) : Resize(flags_, 0, false);
    badPixels ? Resize(map_, count, true) : Resize(map_, 0, false);
  } catch (const std::bad_alloc&) {
    ClearTables();
    LogNuc("Create", fmt::format("out of memory for {} x {}", width, height));
    return;
  }
  if (!init) return;
  // The neutral values: gain 1, offset 0, no pixel flagged, and pixel i substituted by itself.
  std::fill(gains_.begin(), gains_.end(), 1.0f);
  std::fill(offsets_.begin(), offsets_.end(), int16_t{0});
  std::fill(flags_.begin(), flags_.end(), uint8_t{0});
  for (size_t i = 0; i < map_.size(); ++i) map_[i] = static_cast<uint32_t>(i);
}

void CNucFile::Destroy() {
  ClearTables();
  width_ = height_ = 0;
  preset_ = 0;
}

// True means that a stream was given, not that a table loaded: streams of another type are passed
// over, and LoadPresets checks the getters for that. A failure leaves no table behind, not even
// those loaded earlier in the same call.
bool CNucFile::LoadTables(IFile* gain, IFile* offset, IFile* badPixel) {
  ClearTables();
  IFile* const streams[3] = {gain, offset, badPixel};
  constexpr CNormFile::FILE_TYPE kTypes[3] = {CNormFile::GainTable, CNormFile::OffsetTable, CNormFile::BadPixelTable};
  bool given = false;
  bool sized = false;
  for (int k = 0; k < 3; ++k) {
    if (streams[k] == nullptr) continue;
    given = true;
    CNormFile table;
    const TableRead r = ReadTable(streams[k], kTypes[k], table);
    if (r == TableRead::kSkipped) continue;
    if (r == TableRead::kFailed) {
      ClearTables();
      return false;
    }
    const uint16_t w = static_cast<uint16_t>(table.xPixels());
    const uint16_t h = static_cast<uint16_t>(table.yPixels());
    // The correction kernels index every table by one pixel count.
    if (sized && (w != width_ || h != height_)) {
      ClearTables();
      return LogNuc("LoadTables",
                    fmt::format("a {} x {} table does not match the {} x {} ones before it", w, h, width_, height_));
    }
    const size_t count = size_t{w} * h;
    try {
      switch (kTypes[k]) {
        case CNormFile::GainTable:
          gains_.assign(table.GetGains(), table.GetGains() + count);
          break;
        case CNormFile::OffsetTable:
          offsets_.assign(table.GetOffsets(), table.GetOffsets() + count);
          break;
        default: {
          // Flags and substitutions are filled together, so SaveTables tests flags_ alone before
          // it passes both.
          const CNormFile::BPINFO bp = table.GetBadPixels();
          flags_.assign(bp.flags, bp.flags + count);
          map_.assign(bp.substitutions, bp.substitutions + count);
          break;
        }
      }
    } catch (const std::bad_alloc&) {
      ClearTables();
      return LogNuc("LoadTables", "out of memory");
    }
    width_ = w;
    height_ = h;
    // Only the low byte of the subframe is the preset, 0x0103 giving 3, and with several tables
    // the last one loaded decides.
    preset_ = static_cast<uint8_t>(table.subframe() & 0xFF);
    sized = true;
  }
  return given;
}

// A null stream or an empty table is passed over and still counts as success; Save and AddPresets
// then leave out the streams that stayed empty.
bool CNucFile::SaveTables(IFile* gain, IFile* offset, IFile* badPixel) const {
  const uint16_t subframe = preset_;
  if (gain != nullptr && !gains_.empty() && !CNormFile::SaveGainTable(gain, width_, height_, subframe, gains_.data()))
    return false;
  if (offset != nullptr && !offsets_.empty() &&
      !CNormFile::SaveOffsetTable(offset, width_, height_, subframe, offsets_.data()))
    return false;
  if (badPixel != nullptr && !flags_.empty() &&
      !CNormFile::SaveBadPixelTable(badPixel, width_, height_, subframe, flags_.data(), map_.data()))
    return false;
  return true;
}

bool CNucFile::Load(IFile* file) {
  CMemFile tables[3];
  {
    // The block closes the archive before the tables are parsed from memory. An archive that does
    // not open leaves the set untouched, a damaged entry empties it, and a missing one gives an
    // empty stream.
    packs::ZipReader reader(file, false, "CNucFile::Load");
    if (!reader.isOpen()) return false;
    for (int k = 0; k < 3; ++k)
      if (reader.Extract(kEntries[k], tables[k]) == packs::Extracted::kFailed) {
        ClearTables();
        return false;
      }
  }
  return LoadTables(&tables[0], &tables[1], &tables[2]);
}

bool CNucFile::Load(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  std::wstring base = path;
  const bool tableName =
      ascii_case_ends_with(path, L".kqg") || ascii_case_ends_with(path, L".kqo") || ascii_case_ends_with(path, L".kbp");
  // A name such as a.kqo stands for its siblings too: the base a gives a.kqg, a.kqo and a.kbp.
  // Another existing file is read as an archive, and a path that is neither is taken as the base
  // itself.
  if (tableName) {
    base = path.substr(0, path.size() - 4);
  } else if (fs->IsFile(path)) {
    std::unique_ptr<IFile> file = detail::OpenSavedFile(fs, path, OpenExisting | Read | ShareRead, "CNucFile::Load");
    return file && Load(file.get());
  }
  std::unique_ptr<IFile> files[3];
  const wchar_t* const kExtensions[3] = {L".kqg", L".kqo", L".kbp"};
  std::vector<std::wstring> opened;
  for (int k = 0; k < 3; ++k) {
    files[k] = fs->OpenFile(base + kExtensions[k], OpenExisting | Read | ShareRead);
    if (files[k] != nullptr) opened.push_back(base + kExtensions[k]);
  }
  // The tables lie side by side: one look at their folder for what killed saves left.
  RemoveStaleCopies(fs, opened, "CNucFile::Load");
  return LoadTables(files[0].get(), files[1].get(), files[2].get());
}

bool CNucFile::Save(IFile* file) const {
  CMemFile tables[3];
  // The tables are built in memory first, so one that cannot be saved fails before the archive is
  // started.
  if (!SaveTables(&tables[0], &tables[1], &tables[2])) return false;
  packs::ZipWriter writer(file, "CNucFile::Save");
  if (!writer.isOpen()) return false;
  for (int k = 0; k < 3; ++k)
    if (tables[k].size() != 0 && !writer.Add(kEntries[k], tables[k])) return false;
  return writer.Close();
}

bool CNucFile::Save(IFileSystem* fs, const std::wstring& path) const {
  if (fs == nullptr) return false;
  // The former file stays until the new one is complete.
  return SaveWholeFile(fs, path, "CNucFile::Save", [this](IFile& file) { return Save(&file); });
}

}  // namespace tqa
