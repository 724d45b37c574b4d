/*
 * Reads a Windows version resource block into a record, lets callers change its version numbers
 * and beta flag, and writes it back to a stream, a file or a module. Loading runs through
 * LoadRecord, which hands the two child blocks to LoadStrings and LoadVars. Saving first runs
 * Measure to recompute lengths and then writes the same layout, so the two must agree byte for
 * byte. Extract and Update locate the resource in a module and use a memory file as the stream for
 * Load and Save. Block keys and types are written back as they were read, so a record needs a load
 * before a save can produce a complete block.
 */
#include "tqa/versioninfo.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "system/pe.h"
#include "tqa/ascii.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

constexpr uint32_t kResourceVersion = 16;
constexpr uint32_t kVersionId = 1;
// 1033 is 0x0409, US English; Destroy puts a record back to this value.
constexpr uint32_t kLanguage = 1033;
constexpr uint32_t kPrerelease = 0x2;
constexpr uint32_t kFixedSignature = 0xFEEF04BD;

// Six bytes in front of every block. wLength counts bytes from the header's own start, children
// and inner padding included; wValueLength counts 16-bit units for strings but bytes for vars.
struct SHeader {
  uint16_t wLength = 0;
  uint16_t wValueLength = 0;
  uint16_t wType = 0;
};

// Text is held without terminators or padding; SaveStrings adds both again.
struct SString {
  SHeader header;
  std::wstring key;
  std::wstring value;
};

// The key is nine 16-bit units kept as raw bytes. With the header that makes 24 bytes, so a table
// that starts on a multiple of 4 needs no padding before its first string.
struct STable {
  SHeader header;
  uint8_t key[18] = {};
  std::vector<SString> strings;
};

struct SVar {
  SHeader header;
  uint8_t key[24] = {};
  std::vector<uint8_t> value;
};

}  // namespace

// The parsed block. Arrays named as keys hold raw file bytes, terminator included, and go back out
// unconverted.
struct CVersionInfo::SRecord {
  SHeader root;
  uint8_t rootKey[32] = {};
  uint32_t fixed[13] = {};
  SHeader stringInfo;
  uint8_t stringInfoKey[30] = {};
  std::vector<STable> tables;
  // Set when the var block came first in the file, so that Measure and Save lay the children out
  // in the order they were read.
  bool varFirst = false;
  SHeader varInfo;
  uint8_t varInfoKey[24] = {};
  std::vector<SVar> vars;
  uint32_t language = kLanguage;
};

namespace {

// Indexes into SRecord::fixed. LoadRecord fills that array in file order, so the order here is the
// file format and must not change.
enum EFixed : size_t {
  kSignature,
  kStrucVersion,
  kFileVersionMS,
  kFileVersionLS,
  kProductVersionMS,
  kProductVersionLS,
  kFileFlagsMask,
  kFileFlags,
  kFileOS,
  kFileType,
  kFileSubtype,
  kFileDateMS,
  kFileDateLS,
};

// The outer mask turns a result of 4 into 0: position 38 gives 2, position 40 gives 0.
int64_t PadTo4(int64_t position) { return (4 - (position & 3)) & 3; }

bool ReadHeader(IFile& f, SHeader& h) {
  return f.GetUInt16(h.wLength) && f.GetUInt16(h.wValueLength) && f.GetUInt16(h.wType);
}

bool WriteHeader(IFile& f, const SHeader& h) {
  return f.PutUInt16(h.wLength) && f.PutUInt16(h.wValueLength) && f.PutUInt16(h.wType);
}

// Skips zero words up to a multiple of 4, never past end.
bool SkipPadding(IFile& f, int64_t end) {
  const int64_t pos = f.GetPosition();
  const int64_t n = PadTo4(pos);
  if (n == 0) return true;
  if (pos + n > end) return false;
  // The padding is passed over by seeking, so its content is not examined.
  return f.Seek(n, IFile::kCurrent) == pos + n;
}

// Padding depends on the absolute file position, which is why Measure starts from the position
// where Save begins.
bool WritePadding(IFile& f) { return f.WriteZeros(static_cast<uint64_t>(PadTo4(f.GetPosition()))); }

// Whether the key bytes begin with the units of name, in the file's byte order.
bool KeyStartsWith(const uint8_t* key, size_t bytes, std::u16string_view name, bool swap) {
  if (bytes < name.size() * 2) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const uint16_t lo = key[2 * i], hi = key[2 * i + 1];
    // Bytes 53 00 give 0x0053, 'S', without swap; with swap the same letter is stored as 00 53.
    const uint16_t unit = swap ? static_cast<uint16_t>(lo << 8 | hi) : static_cast<uint16_t>(hi << 8 | lo);
    if (unit != name[i]) return false;
  }
  return true;
}

// Stops at the first zero unit or the end. Units are widened one by one, so a surrogate pair stays
// two characters and narrows back to the same units on save.
std::wstring TextFrom(const std::vector<uint16_t>& units, size_t from) {
  std::wstring text;
  for (size_t i = from; i < units.size() && units[i] != 0; ++i) text += static_cast<wchar_t>(units[i]);
  return text;
}

// Splits a string's units (a zero unit appended) into key and value. valueLength is the
// value's length in units with its terminator.
void SplitString(const std::vector<uint16_t>& units, uint32_t length, uint32_t valueLength, SString& s) {
  const size_t n = units.size() - 1;  // without the appended zero
  // With no value length the value stays empty, even if units follow the key's terminator.
  if (valueLength == 0) {
    s.key = TextFrom(units, 0);
    return;
  }
  // The value and its terminator should take the last valueLength + 1 units.
  const size_t keyRoom = n > valueLength ? n - valueLength : 0;
  // The key's terminator is sought only ahead of the units the value claims, so the value's own
  // terminator is not taken for it. For "Abc" = "1.0" with one padding unit, n is 9 and
  // valueLength 4, so keyRoom is 5; the zero at index 3 ends the key and the value starts at index
  // 5.
  for (size_t z = 0; z < keyRoom; ++z) {
    if (units[z] != 0) continue;
    s.key = TextFrom(units, 0);
    // Passes the terminator and the alignment padding together. If only zeros remain, v reaches n,
    // where the appended zero yields an empty value.
    size_t v = z;
    while (v < n && units[v] == 0) ++v;
    s.value = TextFrom(units, v);
    return;
  }
  // No terminator where one belongs: the key is as long as the lengths say, within bounds.
  const int64_t keyUnits = (int64_t{length} - 2 * int64_t{valueLength} - 6) / 2;
  // A length of 20 with a value length of 4 gives (20 - 8 - 6) / 2 = 3 key units. Inconsistent
  // lengths can make this negative or too large, and the clamp keeps the iterator below inside
  // units.
  const size_t k = static_cast<size_t>(std::clamp<int64_t>(keyUnits, 0, static_cast<int64_t>(n)));
  s.key.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(k));
  s.value = TextFrom(units, k);
}

// Reads the string information block at the position; false for data that ends early or
// whose lengths do not fit their parents (what was read stays).
bool LoadStrings(IFile& f, CVersionInfo::SRecord& r, int64_t fileEnd) {
  const int64_t start = f.GetPosition();
  if (!ReadHeader(f, r.stringInfo) || !f.ReadBytes(r.stringInfoKey, 30)) return false;
  // Ends are clamped to the parent at each level: block to file, table to block, string to table.
  // An overlong length clears sound, but reading goes on so that usable data is kept.
  const int64_t blockEnd = std::min(start + r.stringInfo.wLength, fileEnd);
  bool sound = start + r.stringInfo.wLength <= fileEnd;
  while (f.GetPosition() < blockEnd) {
    if (!SkipPadding(f, blockEnd)) return false;
    const int64_t tableStart = f.GetPosition();
    STable table;
    // Reading these 24 bytes moves the position forward even when the table claims a length of 0,
    // so the outer loop cannot stall.
    if (!ReadHeader(f, table.header) || !f.ReadBytes(table.key, 18)) return false;
    const int64_t tableEnd = std::min(tableStart + table.header.wLength, blockEnd);
    if (tableStart + table.header.wLength > blockEnd) sound = false;
    while (f.GetPosition() < tableEnd) {
      if (!SkipPadding(f, tableEnd)) {
        sound = false;
        break;
      }
      SString s;
      if (!ReadHeader(f, s.header)) return false;
      const uint32_t length = s.header.wLength;
      if (length < 6) {
        // Too short for its own header: the table ends here.
        sound = false;
        break;
      }
      int64_t bytes = length - 6;
      const int64_t room = tableEnd - f.GetPosition();
      if (bytes > room) {
        // room is negative when the six header bytes already ran past tableEnd.
        bytes = std::max<int64_t>(room, 0);
        sound = false;
      }
      // The extra unit stays zero and is the terminator SplitString counts on; it subtracts one
      // from the size to get the real count.
      std::vector<uint16_t> units(static_cast<size_t>(bytes / 2) + 1, 0);
      if (!f.ReadArray(units.data(), static_cast<uint32_t>(bytes / 2), 2)) return false;
      // An odd length leaves one byte that belongs to no unit; stepping over it puts the position
      // at the string's end.
      if ((bytes & 1) != 0 && f.Seek(1, IFile::kCurrent) < 0) return false;
      SplitString(units, length, s.header.wValueLength, s);
      table.strings.push_back(std::move(s));
      // Padding that would cross tableEnd is not skipped here; the loop's own check then fails at
      // the same position and ends the table.
      if (f.GetPosition() < tableEnd && !SkipPadding(f, tableEnd)) sound = false;
    }
    r.tables.push_back(std::move(table));
  }
  return sound;
}

// Works like LoadStrings but one level shallower, and takes value lengths as bytes. The values
// stay raw bytes.
bool LoadVars(IFile& f, CVersionInfo::SRecord& r, int64_t fileEnd) {
  const int64_t start = f.GetPosition();
  if (!ReadHeader(f, r.varInfo) || !f.ReadBytes(r.varInfoKey, 24) || !SkipPadding(f, fileEnd)) return false;
  const int64_t blockEnd = std::min(start + r.varInfo.wLength, fileEnd);
  bool sound = start + r.varInfo.wLength <= fileEnd;
  while (f.GetPosition() < blockEnd) {
    if (!SkipPadding(f, blockEnd)) return false;
    SVar v;
    if (!ReadHeader(f, v.header) || !f.ReadBytes(v.key, 24) || !SkipPadding(f, fileEnd)) return false;
    int64_t bytes = v.header.wValueLength;
    const int64_t room = blockEnd - f.GetPosition();
    if (bytes > room) {
      // The header, key and padding may already have passed blockEnd, which makes room negative.
      // The header keeps the claimed length, and SaveVars fills the difference with zeros.
      bytes = std::max<int64_t>(room, 0);
      sound = false;
    }
    v.value.resize(static_cast<size_t>(bytes));
    if (!f.ReadBytes(v.value.data(), static_cast<uint32_t>(bytes))) return false;
    r.vars.push_back(std::move(v));
  }
  return sound;
}

// Lays the children out from the absolute position base as the writer will; with commit
// the computed lengths are stored. False when a length does not fit its 16 bits.
bool Measure(CVersionInfo::SRecord& r, int64_t base, bool commit) {
  // 38 is the header plus the 32-byte root key, and 52 is the thirteen fixed values. From base 0
  // this goes 38, 40 after padding, then 92, where the first child starts.
  int64_t o = base + 38;
  o += PadTo4(o);
  o += 52;
  // Both lambdas advance the shared offset o, so they must run in the order in which Save writes
  // the children.
  auto strings = [&]() -> bool {
    const int64_t blockStart = o;
    o += 36;
    o += PadTo4(o);
    for (auto& t : r.tables) {
      o += PadTo4(o);
      const int64_t tableStart = o;
      o += 24;
      o += PadTo4(o);
      for (auto& s : t.strings) {
        o += PadTo4(o);
        // Taken after the leading padding, which therefore counts toward the table but not the
        // string. "Abc" = "1.0" on a multiple of 4 takes 6 + 8 = 14, pads to 16 and adds 8, so
        // wLength is 24 and wValueLength is 4.
        const int64_t stringStart = o;
        const uint64_t valueLength = s.value.size() + 1;
        if (valueLength > 0xFFFF) return false;
        o += 6 + 2 * static_cast<int64_t>(s.key.size() + 1);
        o += PadTo4(o);
        o += 2 * static_cast<int64_t>(valueLength);
        if (o - stringStart > 0xFFFF) return false;
        if (commit) {
          s.header.wValueLength = static_cast<uint16_t>(valueLength);
          s.header.wLength = static_cast<uint16_t>(o - stringStart);
        }
      }
      if (o - tableStart > 0xFFFF) return false;
      if (commit) t.header.wLength = static_cast<uint16_t>(o - tableStart);
    }
    if (o - blockStart > 0xFFFF) return false;
    if (commit) r.stringInfo.wLength = static_cast<uint16_t>(o - blockStart);
    return true;
  };
  // Only advances the offset: the methods here do not alter vars, so their headers are written
  // with the lengths that were read.
  auto vars = [&] {
    o += 30;
    o += PadTo4(o);
    for (const auto& v : r.vars) {
      o += PadTo4(o);
      o += 30;
      o += PadTo4(o);
      o += v.header.wValueLength;
    }
  };
  const bool haveStrings = !r.tables.empty();
  const bool haveVars = !r.vars.empty();
  for (int child = 0; child < 2; ++child) {
    // With varFirst false, child 0 is the strings and child 1 the vars; true swaps them. Save uses
    // the same expression, and the two must stay alike.
    const bool isVars = (child == 0) == r.varFirst;
    if (isVars ? !haveVars : !haveStrings) continue;
    o += PadTo4(o);
    if (isVars) {
      vars();
    } else if (!strings()) {
      return false;
    }
  }
  // The root counts what is written: the padding between the children, none after the
  // last (a string block that ends off a multiple of 4 is not padded out).
  if (o - base > 0xFFFF) return false;
  if (commit) r.root.wLength = static_cast<uint16_t>(o - base);
  return true;
}

// Writes headers as they stand, so Measure must have committed its lengths first. Each padding
// call here matches a padding step there; a change to one needs the same change in the other.
bool SaveStrings(IFile& f, const CVersionInfo::SRecord& r) {
  if (!WriteHeader(f, r.stringInfo) || !f.WriteBytes(r.stringInfoKey, 30) || !WritePadding(f)) return false;
  std::vector<uint16_t> units;
  for (const auto& t : r.tables) {
    if (!WritePadding(f) || !WriteHeader(f, t.header) || !f.WriteBytes(t.key, 18) || !WritePadding(f)) return false;
    for (const auto& s : t.strings) {
      if (!WritePadding(f) || !WriteHeader(f, s.header)) return false;
      units.assign(s.key.begin(), s.key.end());
      units.push_back(0);
      if (!f.WriteArray(units.data(), static_cast<uint32_t>(units.size()), 2) || !WritePadding(f)) return false;
      units.assign(s.value.begin(), s.value.end());
      // The committed length includes the terminator, so "1.0" grows from 3 units to 4 and the
      // added zero ends it.
      units.resize(s.header.wValueLength, 0);
      if (!f.WriteArray(units.data(), static_cast<uint32_t>(units.size()), 2)) return false;
    }
  }
  return true;
}

bool SaveVars(IFile& f, const CVersionInfo::SRecord& r) {
  if (!WriteHeader(f, r.varInfo) || !f.WriteBytes(r.varInfoKey, 24) || !WritePadding(f)) return false;
  for (const auto& v : r.vars) {
    if (!WritePadding(f) || !WriteHeader(f, v.header) || !f.WriteBytes(v.key, 24) || !WritePadding(f)) return false;
    std::vector<uint8_t> value = v.value;
    // A value cut short on load is shorter than its header says; the zeros make it fill the space
    // Measure counted.
    value.resize(v.header.wValueLength, 0);
    if (!f.WriteBytes(value.data(), static_cast<uint32_t>(value.size()))) return false;
  }
  return true;
}

bool LoadRecord(IFile& f, CVersionInfo::SRecord& r) {
  const int64_t fileEnd = f.GetSize();
  uint8_t padding[2];
  // Header and key end at offset 38, so two padding bytes are read outright. Later padding follows
  // absolute positions, and the two agree when the block starts on a multiple of 4.
  if (!ReadHeader(f, r.root) || !f.ReadBytes(r.rootKey, 32) || !f.ReadBytes(padding, 2)) return false;
  for (auto& v : r.fixed)
    if (!f.GetUInt32(v)) return false;
  bool sound = true;
  for (int child = 0; child < 2; ++child) {
    if (f.GetPosition() >= fileEnd) break;
    if (!SkipPadding(f, fileEnd)) return false;
    const int64_t start = f.GetPosition();
    uint8_t peek[36] = {};
    // Looks ahead at the header and key, then seeks back so that the chosen loader reads its block
    // from the start. A short read near the end is fine, since got limits the comparison.
    const uint32_t got = f.Read(peek, sizeof peek);
    if (f.Seek(start, IFile::kBegin) != start) return false;
    if (got >= 6 + 28 && KeyStartsWith(peek + 6, got - 6, u"StringFileInfo", f.swapBytes)) {
      // The loader stands left of && so that it runs even when an earlier child was unsound.
      sound = LoadStrings(f, r, fileEnd) && sound;
    } else if (got >= 6 + 22 && KeyStartsWith(peek + 6, got - 6, u"VarFileInfo", f.swapBytes)) {
      if (child == 0) r.varFirst = true;
      sound = LoadVars(f, r, fileEnd) && sound;
    } else {
      break;  // an unknown block is not consumed, so a second look would see it again
    }
  }
  return sound;
}

// The caller's name goes into the log line of a path that cannot be opened.
std::unique_ptr<IFile> OpenPath(const char* method, const wchar_t* path, uint32_t mode) {
  auto file = path == nullptr || *path == 0 ? nullptr : fileSystem()->OpenFile(path, mode);
  if (file == nullptr)
    logger()->WriteLine(fmt::format("CVersionInfo::{}: cannot open {}", method, path == nullptr ? "" : toutf8(path)));
  return file;
}

constexpr uint32_t kOpenRead = OpenExisting | Read;
constexpr uint32_t kOpenUpdate = OpenExisting | Read | Write;

// Widens char by char, which is right for ASCII such as the digits and separators SetVersion
// passes.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

// The methods dereference record_ without a test, so it has to exist from construction.
CVersionInfo::CVersionInfo() : record_(std::make_shared<SRecord>()) {}

CVersionInfo::~CVersionInfo() = default;

// The loaders append to tables and vars, so without this a second Load would add its blocks to
// those of the first.
void CVersionInfo::Destroy() {
  record_->tables.clear();
  record_->vars.clear();
  record_->varFirst = false;
  record_->language = kLanguage;
}

// A false return does not mean an empty record: whatever was read before the damage stays, and
// GetVersionInfo makes use of that.
bool CVersionInfo::Load(IFile* file) {
  Destroy();
  if (file == nullptr) return false;
  if (LoadRecord(*file, *record_)) return true;
  logger()->WriteLine("CVersionInfo::Load: the version block is cut short or damaged");
  return false;
}

bool CVersionInfo::Save(IFile* file) {
  if (file == nullptr) return false;
  IFile& f = *file;
  SRecord& r = *record_;
  const int64_t base = f.GetPosition();
  // The trial pass finds an oversized length before any header is changed or any byte written;
  // only then does the second pass store the lengths.
  if (base < 0 || !Measure(r, base, false)) return false;
  Measure(r, base, true);
  if (!WriteHeader(f, r.root) || !f.WriteBytes(r.rootKey, 32) || !WritePadding(f)) return false;
  for (uint32_t v : r.fixed)
    if (!f.PutUInt32(v)) return false;
  for (int child = 0; child < 2; ++child) {
    const bool isVars = (child == 0) == r.varFirst;
    if (isVars && !r.vars.empty() && !(WritePadding(f) && SaveVars(f, r))) return false;
    if (!isVars && !r.tables.empty() && !(WritePadding(f) && SaveStrings(f, r))) return false;
  }
  return true;
}

bool CVersionInfo::Extract(IFile* module) {
  if (module == nullptr) return false;
  system::SPeResource found;
  if (!system::FindPeResource(*module, kResourceVersion, kVersionId, record_->language, found)) {
    logger()->WriteLine("CVersionInfo::Extract: no version resource in the module");
    return false;
  }
  // Parsing a copy makes positions count from the resource's start, which sets the alignment, and
  // makes its size the end limit instead of the module's.
  std::vector<uint8_t> bytes(found.size);
  if (module->Seek(static_cast<int64_t>(found.dataOffset), IFile::kBegin) != static_cast<int64_t>(found.dataOffset) ||
      !module->ReadBytes(bytes.data(), found.size))
    return false;
  CMemFile memory;
  memory.Attach(bytes.data(), bytes.size(), false);
  memory.SetGrow(false);
  const bool loaded = Load(&memory);
  memory.Detach();
  return loaded;
}

bool CVersionInfo::Update(IFile* module) {
  if (module == nullptr || !module->canWrite()) return false;
  system::SPeResource found;
  if (!system::FindPeResource(*module, kResourceVersion, kVersionId, record_->language, found)) {
    logger()->WriteLine("CVersionInfo::Update: no version resource in the module");
    return false;
  }
  CMemFile memory;
  // Building the block in memory first gives its size before the module is touched.
  if (!Save(&memory)) return false;
  if (memory.size() > found.size) {
    logger()->WriteLine(fmt::format("CVersionInfo::Update: the block of {} bytes does not fit the resource of {} bytes",
                                    memory.size(), found.size));
    return false;
  }
  const auto newSize = static_cast<uint32_t>(memory.size());
  // In place: the new block, zeros over what is left of the old one, and its new size.
  // The path form makes these writes to a working copy of the module.
  const int64_t sizeField = static_cast<int64_t>(found.entryOffset + 4);
  const bool swap = module->swapBytes;
  // PE fields are little-endian whatever order the stream is set to. The write chain below has no
  // early return, so the setting is restored on failure too.
  module->swapBytes = false;
  // A 900-byte block in a 1000-byte resource is followed by 100 zeros, and the entry's size
  // becomes 900. The size check above keeps the subtraction from wrapping.
  const bool ok =
      module->Seek(static_cast<int64_t>(found.dataOffset), IFile::kBegin) == static_cast<int64_t>(found.dataOffset) &&
      module->WriteBytes(memory.data(), newSize) && module->WriteZeros(found.size - newSize) &&
      module->Seek(sizeField, IFile::kBegin) == sizeField && module->PutUInt32(newSize);
  module->swapBytes = swap;
  if (!ok) logger()->WriteLine("CVersionInfo::Update: a write to the module fell short");
  return ok;
}

bool CVersionInfo::Load(const wchar_t* path) {
  auto file = OpenPath("Load", path, kOpenRead);
  return file != nullptr && Load(file.get());
}

bool CVersionInfo::Save(const wchar_t* path) {
  if (path == nullptr || *path == 0) return OpenPath("Save", path, 0) != nullptr;  // refused, with its line
  // The whole block or the file as it was.
  return SaveWholeFile(fileSystem(), path, "CVersionInfo::Save", [this](IFile& file) { return Save(&file); });
}

bool CVersionInfo::Extract(const wchar_t* module) {
  auto file = OpenPath("Extract", module, kOpenRead);
  return file != nullptr && Extract(file.get());
}

bool CVersionInfo::Update(const wchar_t* module) {
  auto file = OpenPath("Update", module, kOpenUpdate);
  if (file == nullptr) return false;
  // A working copy of the module renamed over it: the module stays whole whatever fails.
  CFileUpdate update;
  if (!update.Begin(fileSystem(), module, file.get())) return false;
  // Returning here skips Commit, so a failed update is not put in the module's place.
  if (!Update(update.file())) return false;
  return update.Commit();
}

// Reports the product version, while GetVersionInfo reports the file version; SetVersion sets both
// alike. A high word of 0x00020005 gives a = 2 and b = 5.
bool CVersionInfo::GetVersion(uint16_t& a, uint16_t& b, uint16_t& c, uint16_t& d) const {
  const auto& fx = record_->fixed;
  a = static_cast<uint16_t>(fx[kProductVersionMS] >> 16);
  b = static_cast<uint16_t>(fx[kProductVersionMS]);
  c = static_cast<uint16_t>(fx[kProductVersionLS] >> 16);
  d = static_cast<uint16_t>(fx[kProductVersionLS]);
  return true;
}

bool CVersionInfo::SetVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  auto& fx = record_->fixed;
  // Widening to 32 unsigned bits before the shift keeps numbers of 0x8000 and above out of the
  // sign bit of int.
  fx[kFileVersionMS] = fx[kProductVersionMS] = uint32_t{a} << 16 | b;
  fx[kFileVersionLS] = fx[kProductVersionLS] = uint32_t{c} << 16 | d;
  const std::string n[4] = {std::to_string(a), std::to_string(b), std::to_string(c), std::to_string(d)};
  const std::wstring commas = Widen(n[0] + ", " + n[1] + ", " + n[2] + ", " + n[3]);
  const std::wstring dots = Widen(n[0] + "." + n[1] + "." + n[2] + "." + n[3]);
  // Updates matching strings in the first table only and adds none that are absent.
  if (!record_->tables.empty()) {
    for (auto& s : record_->tables.front().strings) {
      if (!ascii_case_equals(s.key, L"FileVersion") && !ascii_case_equals(s.key, L"ProductVersion")) continue;
      s.value = s.value.find(L'.') != std::wstring::npos ? dots : commas;
      s.header.wValueLength = static_cast<uint16_t>(s.value.size() + 1);
    }
  }
  // The 64-bit file time is split with its high half in kFileDateMS; GetVersionInfo joins the
  // halves again.
  const auto now = static_cast<uint64_t>(platform::NowFileTime());
  fx[kFileDateMS] = static_cast<uint32_t>(now >> 32);
  fx[kFileDateLS] = static_cast<uint32_t>(now);
  return true;
}

bool CVersionInfo::GetBeta(bool& beta) const {
  beta = (record_->fixed[kFileFlags] & kPrerelease) != 0;
  return true;
}

bool CVersionInfo::SetBeta(bool beta) {
  auto& flags = record_->fixed[kFileFlags];
  // Leaves the other flag bits alone: 0x21 becomes 0x23 when set and returns to 0x21 when cleared.
  flags = beta ? flags | kPrerelease : flags & ~kPrerelease;
  return true;
}

CVersionInfo::SVersionInfo CVersionInfo::GetVersionInfo(IFile* module) {
  SVersionInfo info;
  CVersionInfo v;
  // A block cut short still has its fixed information if that much was there.
  v.Extract(module);
  const auto& r = *v.record_;
  const auto& fx = r.fixed;
  // The local record starts zeroed, so a null module or a missing resource fails this test and
  // returns the default info.
  if (r.root.wValueLength == 0 || fx[kSignature] != kFixedSignature) return info;
  info.major = static_cast<uint16_t>(fx[kFileVersionMS] >> 16);
  info.minor = static_cast<uint16_t>(fx[kFileVersionMS]);
  info.build = static_cast<uint16_t>(fx[kFileVersionLS] >> 16);
  info.revision = static_cast<uint16_t>(fx[kFileVersionLS]);
  info.prerelease = (fx[kFileFlags] & 0x2) != 0;
  info.privateBuild = (fx[kFileFlags] & 0x8) != 0;
  info.specialBuild = (fx[kFileFlags] & 0x20) != 0;
  info.date = CDateTime(SFileTime{fx[kFileDateLS], fx[kFileDateMS]});
  return info;
}

CVersionInfo::SVersionInfo CVersionInfo::GetVersionInfo(const std::wstring& path) {
  auto file = OpenPath("GetVersionInfo", path.c_str(), kOpenRead);
  return file != nullptr ? GetVersionInfo(file.get()) : SVersionInfo{};
}

}  // namespace tqa
