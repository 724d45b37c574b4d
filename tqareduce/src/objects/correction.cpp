// The correction record (per-preset gain, offset and bad-pixel tables) and the
// correction configuration record.

#include "tqareduce/correction.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#include "packedpayload.h"
#include "recordcopy.h"
#include "tqa/ascii.h"
#include "tqa/ifile.h"
#include "tqa/log.h"
#include "tqa/normfile.h"
#include "tqa/nucfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/reduceobjectfactory.h"
#include "typedfields.h"

namespace tqa::reduce {

namespace {

constexpr const char* kCorrectionName = "Correction";
constexpr const char* kCfgName = "CorrectionCfg";
// Map entries are 32-bit pixel indices, so a larger table could not be numbered.
constexpr uint64_t kMaxPixels = 0xFFFFFFFFu;
// Fields of the 32-byte payload header after its size and version; bytes 17 to 31 are zero.
enum : size_t { kWidthField = 8, kHeightField = 12, kTablesField = 16 };

// Returns false so that a failing method can log and return in one statement.
bool Log(const char* method, const std::string& text) {
  logger()->WriteLine(fmt::format("CCorrectionReduceObject::{}: {}", method, text));
  return false;
}

// Nulling the pointer matters because the methods below take a null table as absent, and it makes
// a second Free harmless.
template <class T>
void Free(T*& table) noexcept {
  delete[] table;
  table = nullptr;
}

// A table of n elements, or null when memory runs out.
template <class T>
T* Allocate(uint64_t n) {
  // The elements are uninitialized; Init, CopyTable or ReadTable has to fill them before they are
  // read.
  return new (std::nothrow) T[static_cast<size_t>(n)];
}

// Does nothing when either side is null, so callers can run it over all the tables without testing
// each one.
template <class T>
void CopyTable(T*& to, const T* from, uint64_t n) {
  if (to && from) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

// The bytes the tables a flags byte names take per pixel.
uint64_t BytesPerPixel(uint8_t tables) {
  // A gain takes 4 bytes and an offset 2; bad pixels take 5, a 1-byte flag plus a 4-byte map
  // entry. All three kinds together need 11 bytes per pixel.
  return (tables & CCorrectionReduceObject::kGains ? 4 : 0) + (tables & CCorrectionReduceObject::kOffsets ? 2 : 0) +
         (tables & CCorrectionReduceObject::kBadPixels ? 5 : 0);
}

// Tables travel as raw bytes in memory order whatever the stream's byte-order flag says,
// in transfers the stream's 32-bit counts can carry.
constexpr uint64_t kTransfer = 0x40000000;

// Splits the table into steps of at most kTransfer bytes. Gains for 0x20000000 pixels are
// 0x80000000 bytes and go in two steps. A null table or a failed step gives false, and the steps
// already read stay in the table.
template <class T>
bool ReadTable(IFile* file, T* table, uint64_t n) {
  if (table == nullptr) return false;
  auto* bytes = reinterpret_cast<uint8_t*>(table);
  for (uint64_t done = 0, total = n * sizeof(T); done < total;) {
    const auto step = static_cast<uint32_t>(std::min(total - done, kTransfer));
    if (!file->ReadBytes(bytes + done, step)) return false;
    done += step;
  }
  return true;
}
// The counterpart of ReadTable, with the same byte order and the same steps. A failure part way
// leaves the earlier steps in the stream.
template <class T>
bool WriteTable(IFile* file, const T* table, uint64_t n) {
  if (table == nullptr) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(table);
  for (uint64_t done = 0, total = n * sizeof(T); done < total;) {
    const auto step = static_cast<uint32_t>(std::min(total - done, kTransfer));
    if (!file->WriteBytes(bytes + done, step)) return false;
    done += step;
  }
  return true;
}

}  // namespace

const SGuid CCorrectionReduceObject::typeID{
    0x4AD3EFCE, 0xD157, 0x4203, {0xBF, 0xC2, 0x39, 0x79, 0xEE, 0x04, 0x7F, 0xE4}};
const SGuid CCorrectionCfgReduceObject::typeID{
    0x191F2684, 0x72A2, 0x407C, {0x8D, 0xEC, 0x39, 0xDD, 0x57, 0xB9, 0xAB, 0xE0}};

bool CCorrectionReduceObject::Register() { return reduceObjectFactory()->Register<CCorrectionReduceObject>(kCorrectionName); }

CCorrectionReduceObject::CCorrectionReduceObject() { version = kVersion; }

CCorrectionReduceObject::CCorrectionReduceObject(const CCorrectionReduceObject& other) : IReduceObject(other) {
  CopyTablesFrom(other);
}

CCorrectionReduceObject& CCorrectionReduceObject::operator=(const CCorrectionReduceObject& other) {
  if (this == &other) return *this;
  IReduceObject::operator=(other);
  // CopyTablesFrom overwrites the pointers without freeing them, so the old tables must go first.
  // The self-assignment test above keeps this from deleting the source's tables.
  Release();
  CopyTablesFrom(other);
  return *this;
}

CCorrectionReduceObject::~CCorrectionReduceObject() { Release(); }

// Frees the tables only. Size and tableFlags still describe the old ones, so a caller has to reset
// or refill them, as Default and CopyTablesFrom do.
void CCorrectionReduceObject::Release() noexcept {
  Free(gains);
  Free(offsets);
  Free(badPixelFlags);
  Free(badPixelMap);
}

// Into a record without tables: the size of other and copies of its tables (a table that
// cannot be allocated stays absent, its bit clear).
void CCorrectionReduceObject::CopyTablesFrom(const CCorrectionReduceObject& other) {
  width = other.width;
  height = other.height;
  tableFlags = 0;
  const uint64_t n = other.numPixels();
  // The size has been copied by now, so a source without a usable pixel count gives a record with
  // its width and height but no tables and no flag bits.
  if (n == 0 || n > kMaxPixels) return;
  if (other.gains && (gains = Allocate<float>(n))) tableFlags |= kGains;
  if (other.offsets && (offsets = Allocate<int16_t>(n))) tableFlags |= kOffsets;
  if (other.badPixelFlags && other.badPixelMap && AllocateBadPixels(n)) tableFlags |= kBadPixels;
  CopyTable(gains, other.gains, n);
  CopyTable(offsets, other.offsets, n);
  CopyTable(badPixelFlags, other.badPixelFlags, n);
  CopyTable(badPixelMap, other.badPixelMap, n);
  // Bits the source had without a table stay with it.
  tableFlags |= other.tableFlags & ~(kGains | kOffsets | kBadPixels);
}

// Flags and map together, or neither.
bool CCorrectionReduceObject::AllocateBadPixels(uint64_t n) {
  // Any old pair is freed first, so its contents are lost even when the new allocation fails.
  Free(badPixelFlags);
  Free(badPixelMap);
  badPixelFlags = Allocate<uint8_t>(n);
  badPixelMap = Allocate<uint32_t>(n);
  if (badPixelFlags && badPixelMap) return true;
  // One of the two may have been allocated; dropping it keeps the rule that a flags table never
  // stands without its map.
  Free(badPixelFlags);
  Free(badPixelMap);
  return false;
}

SGuid CCorrectionReduceObject::GetTypeID() const { return typeID; }

const char* CCorrectionReduceObject::GetName() const { return kCorrectionName; }

std::shared_ptr<IReduceObject> CCorrectionReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

// Leaves preset alone. The stream Load relies on that: it calls this first and then passes the
// preset on to Create.
void CCorrectionReduceObject::Default() {
  valid = false;
  Release();
  width = height = 0;
  tableFlags = 0;
}

// Makes sure the named tables exist for this size and preset. If both match the record, tables
// already there keep their contents and only the missing ones are added; otherwise everything is
// dropped first. A zero or too large size returns with the record unchanged. Nothing is returned,
// so callers learn of a failed allocation by comparing tableFlags with what they asked for.
void CCorrectionReduceObject::Create(uint32_t w, uint32_t h, int32_t newPreset, uint8_t tables) {
  const uint64_t n = uint64_t{w} * h;
  if (n == 0) return;
  if (n > kMaxPixels) {
    Log("Create", fmt::format("{} x {} pixels cannot be numbered", w, h));
    return;
  }
  // The stored byte is compared as a signed value, so newPreset has to lie between -128 and 127 to
  // match again. A preset byte of 0xFF compares as -1, which is why the callers here cast it to
  // int8_t.
  if (w != width || h != height || static_cast<int8_t>(preset) != newPreset) {
    Default();
    preset = static_cast<uint8_t>(newPreset & 0xFF);
    width = w;
    height = h;
  }
  tableFlags |= tables;
  // Collects just the tables allocated in this call, so that Init does not wipe older data. If
  // gains exist and gains and offsets are asked for, fresh holds kOffsets alone.
  uint8_t fresh = 0;
  if ((tables & kGains) && !gains && (gains = Allocate<float>(n))) fresh |= kGains;
  if ((tables & kOffsets) && !offsets && (offsets = Allocate<int16_t>(n))) fresh |= kOffsets;
  if ((tables & kBadPixels) && !badPixelFlags && AllocateBadPixels(n)) fresh |= kBadPixels;
  // A table that could not be allocated is not present.
  if (!gains) tableFlags &= static_cast<uint8_t>(~kGains);
  if (!offsets) tableFlags &= static_cast<uint8_t>(~kOffsets);
  if (!badPixelFlags) tableFlags &= static_cast<uint8_t>(~kBadPixels);
  const uint8_t named = tables & (kGains | kOffsets | kBadPixels);
  if ((tableFlags & named) != named) Log("Create", fmt::format("out of memory for the tables of {} x {}", w, h));
  Init(fresh);
}

// Fills the named tables with neutral values: gain 1, offset 0, no pixel flagged, and each map
// entry pointing at its own pixel. Tables that are absent are skipped. The cast of i loses nothing
// as long as the pixel count is within kMaxPixels, which Create checks.
void CCorrectionReduceObject::Init(uint8_t tables) {
  const uint64_t n = numPixels();
  if ((tables & kGains) && gains) std::fill(gains, gains + n, 1.0f);
  if ((tables & kOffsets) && offsets) std::fill(offsets, offsets + n, int16_t{0});
  if ((tables & kBadPixels) && badPixelFlags && badPixelMap) {
    std::fill(badPixelFlags, badPixelFlags + n, uint8_t{0});
    for (uint64_t i = 0; i < n; ++i) badPixelMap[i] = static_cast<uint32_t>(i);
  }
}

// Takes over the set's tables by copy. Unlike Create it keeps none of the old ones: a table the
// set lacks is removed here too, even when size and preset match. A set without pixels changes
// nothing.
void CCorrectionReduceObject::CreateFromNucFile(const CNucFile& set) {
  const uint64_t n = set.numPixels();
  if (n == 0) return;
  if (set.width() != width || set.height() != height ||
      static_cast<int8_t>(preset) != static_cast<int8_t>(set.preset())) {
    Default();
    preset = set.preset();
    width = set.width();
    height = set.height();
  }
  // Replaces one table and keeps its bit in step: the bit is cleared with the old table and set
  // again only after the new one is filled. The element type comes from the member passed in, so
  // one lambda serves all four tables.
  const auto take = [&](auto*& table, const auto* from, uint8_t bit) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(table)>>;
    Free(table);
    tableFlags &= static_cast<uint8_t>(~bit);
    if (from == nullptr) return;
    table = Allocate<T>(n);
    if (table == nullptr) return;
    CopyTable(table, from, n);
    tableFlags |= bit;
  };
  take(gains, set.gains(), kGains);
  take(offsets, set.offsets(), kOffsets);
  take(badPixelFlags, set.badPixelFlags(), kBadPixels);
  take(badPixelMap, set.badPixelMap(), kBadPixels);
  // Flags and map share one bit, and each take sets or clears it by its own outcome. With a map
  // but no flags, the second call leaves the bit set; with flags but no map, it clears the bit
  // while the flags remain. Dropping both settles either case.
  if (!badPixelFlags || !badPixelMap) {
    Free(badPixelFlags);
    Free(badPixelMap);
    tableFlags &= static_cast<uint8_t>(~kBadPixels);
  }
}

bool CCorrectionReduceObject::WriteToNucFile(CNucFile& set) const {
  if (width == 0 || height == 0 || tableFlags == 0) return false;
  // A correction set holds 16-bit sizes.
  if (width > 0xFFFF || height > 0xFFFF)
    return Log("WriteToNucFile", fmt::format("{} x {} does not fit", width, height));
  // A table is passed on only if its bit is set and its memory is there, because a bit can be
  // carried without a table.
  const bool g = (tableFlags & kGains) && gains, o = (tableFlags & kOffsets) && offsets,
             b = (tableFlags & kBadPixels) && badPixelFlags && badPixelMap;
  // The casts are exact after the size test above. The set makes its own tables, which are then
  // filled by copy, so the record keeps its own.
  set.Create(static_cast<uint16_t>(width), static_cast<uint16_t>(height), preset, false, g, o, b);
  const uint64_t n = numPixels();
  if ((g && !set.gains()) || (o && !set.offsets()) || (b && !set.badPixelFlags())) return false;
  if (g) std::memcpy(set.gains(), gains, n * sizeof(float));
  if (o) std::memcpy(set.offsets(), offsets, n * sizeof(int16_t));
  if (b) {
    std::memcpy(set.badPixelFlags(), badPixelFlags, n);
    std::memcpy(set.badPixelMap(), badPixelMap, n * sizeof(uint32_t));
  }
  return true;
}

void CCorrectionReduceObject::CompanionNames(const std::wstring& path, std::wstring names[3]) {
  static const wchar_t* const kExtensions[3] = {L".kqg", L".kqo", L".kbp"};
  const std::wstring extension = path::GetExtension(path);
  const bool table = std::any_of(std::begin(kExtensions), std::end(kExtensions),
                                 [&](const wchar_t* e) { return ascii_case_equals(extension, e); });
  for (int k = 0; k < 3; ++k) names[k] = table ? path::ChangeExtension(path, kExtensions[k]) : path + kExtensions[k];
}

// Some of the three files may be absent, but those that load must be of the expected kind and
// agree in size. These checks come before Create, so a mismatch leaves the record as it was.
bool CCorrectionReduceObject::Load(IFileSystem* fileSystem, const std::wstring& path) {
  std::wstring names[3];
  CompanionNames(path, names);
  CNormFile files[3];
  bool loaded[3];
  for (int k = 0; k < 3; ++k) loaded[k] = files[k].Load(fileSystem, names[k]);
  if (!loaded[0] && !loaded[1] && !loaded[2]) return false;
  constexpr CNormFile::FILE_TYPE kTypes[3] = {CNormFile::GainTable, CNormFile::OffsetTable, CNormFile::BadPixelTable};
  int first = -1;
  for (int k = 0; k < 3; ++k) {
    if (!loaded[k]) continue;
    if (files[k].GetType() != kTypes[k])
      return Log("Load", fmt::format("{} is not a table of its kind", toutf8(names[k])));
    // The first file that loaded sets the size the others are compared with.
    if (first < 0) {
      first = k;
    } else if (files[k].xPixels() != files[first].xPixels() || files[k].yPixels() != files[first].yPixels()) {
      return Log("Load",
                 fmt::format("{} is {} x {}, {} is {} x {}", toutf8(names[k]), files[k].xPixels(), files[k].yPixels(),
                             toutf8(names[first]), files[first].xPixels(), files[first].yPixels()));
    }
  }
  const uint8_t tables = (loaded[0] ? kGains : 0) | (loaded[1] ? kOffsets : 0) | (loaded[2] ? kBadPixels : 0);
  const uint32_t w = files[first].xPixels(), h = files[first].yPixels();
  if (uint64_t{w} * h == 0) return Log("Load", "the tables hold no pixels");
  // With an unchanged size and preset, a table that no file supplied stays in the record: loading
  // gains alone keeps the offsets already there.
  Create(w, h, static_cast<int8_t>(preset), tables);
  if ((tableFlags & tables) != tables) return false;
  // Has to follow Create, which clears valid through Default when the size changes.
  valid = true;
  const uint64_t n = numPixels();
  if (loaded[0]) CopyTable(gains, files[0].GetGains(), n);
  if (loaded[1]) CopyTable(offsets, files[1].GetOffsets(), n);
  if (loaded[2]) {
    CopyTable(badPixelFlags, files[2].GetBadPixels().flags, n);
    CopyTable(badPixelMap, files[2].GetBadPixels().substitutions, n);
  }
  return true;
}

bool CCorrectionReduceObject::Save(IFileSystem* fileSystem, const std::wstring& path) const {
  // The size limit matters only when a table will be written; a record without tables writes no
  // file and returns true.
  if (tableFlags & (kGains | kOffsets | kBadPixels)) {
    if (width > 0xFFFF || height > 0xFFFF)
      return Log("Save", fmt::format("{} x {} does not fit the table files' 16-bit sizes", width, height));
  }
  std::wstring names[3];
  CompanionNames(path, names);
  const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  // The preset byte is sign-extended to 16 bits: 3 stays 3, while 0xFF becomes 0xFFFF.
  const auto subframe = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(preset)));
  bool ok = true;
  // The save call stands before "&& ok", so each table is still tried after an earlier one failed,
  // and one failure makes the result false.
  if (tableFlags & kGains) ok = CNormFile::SaveGainTable(fileSystem, names[0], w, h, subframe, gains) && ok;
  if (tableFlags & kOffsets) ok = CNormFile::SaveOffsetTable(fileSystem, names[1], w, h, subframe, offsets) && ok;
  if (tableFlags & kBadPixels)
    ok = CNormFile::SaveBadPixelTable(fileSystem, names[2], w, h, subframe, badPixelFlags, badPixelMap) && ok;
  return ok;
}

// Reads what the stream Save writes, and also an older layout. The record is emptied first, so old
// tables do not survive a failed load. Nothing after Default sets valid, so it is false on return,
// even on success.
bool CCorrectionReduceObject::Load(IFile* file, uint32_t payloadVersion, uint32_t) {
  Default();
  if (file == nullptr) return false;
  uint32_t w = 0, h = 0;
  uint8_t tables = 0;
  // From kVersion on, a fixed-size header comes before the tables; earlier payloads start with
  // bare width, height and table flags.
  if (payloadVersion >= kVersion) {
    std::array<uint8_t, kHeaderSize> header{};
    if (!file->ReadBytes(header.data(), kHeaderSize)) return Log("Load", "the payload header is cut short");
    const auto size = packed::Get<uint32_t>(header.data(), packed::kSizeField);
    const auto stored = packed::Get<uint32_t>(header.data(), packed::kVersionField);
    w = packed::Get<uint32_t>(header.data(), kWidthField);
    h = packed::Get<uint32_t>(header.data(), kHeightField);
    tables = header[kTablesField];
    if (size != kHeaderSize) return Log("Load", fmt::format("a payload header of {} bytes", size));
    if (stored >= kRefusedVersion) return Log("Load", fmt::format("payload version {:#x} is not known", stored));
  } else if (!typed::ReadAll(file, w, h, tables)) {
    return Log("Load", "the payload is cut short");
  }
  // Unknown bits are dropped so that the byte count below and the comparison with tableFlags after
  // Create cover only tables this code can read.
  tables &= kGains | kOffsets | kBadPixels;
  const uint64_t n = uint64_t{w} * h;
  // An empty record is a valid payload. Width and height stay 0 from Default even if one of the
  // stored values was not.
  if (n == 0) return true;
  // The tables must be in the payload before they are allocated.
  const int64_t remaining = file->GetSize() < 0 ? -1 : file->GetRemaining();
  // The pixel limit is tested first, which keeps the product within 64 bits. A negative stream
  // size skips the length test. 640 x 480 with all tables needs 307200 * 11 = 3379200 bytes.
  if (n > kMaxPixels || (remaining >= 0 && n * BytesPerPixel(tables) > static_cast<uint64_t>(remaining)))
    return Log("Load", fmt::format("tables of {} x {} pixels are larger than the payload", w, h));
  Create(w, h, static_cast<int8_t>(preset), tables);
  if (tableFlags != tables) return Log("Load", fmt::format("out of memory for the tables of {} x {}", w, h));
  // The order is gains, offsets, flags, map, and has to match Save. Reading stops at the first
  // short table, and the record then keeps its size and partly filled tables.
  const bool ok = (!(tables & kGains) || ReadTable(file, gains, n)) &&
                  (!(tables & kOffsets) || ReadTable(file, offsets, n)) &&
                  (!(tables & kBadPixels) || (ReadTable(file, badPixelFlags, n) && ReadTable(file, badPixelMap, n)));
  if (!ok) return Log("Load", "the tables are cut short");
  return true;
}

// The table bits come from the pointers, not from tableFlags, so the header does not announce a
// table that is not there. The version written is the record's own field.
bool CCorrectionReduceObject::Save(IFile* file, uint32_t) const {
  if (file == nullptr) return false;
  const uint8_t tables =
      (gains ? kGains : 0) | (offsets ? kOffsets : 0) | (badPixelFlags && badPixelMap ? kBadPixels : 0);
  std::array<uint8_t, kHeaderSize> header{};
  packed::Put(header.data(), packed::kSizeField, kHeaderSize);
  packed::Put(header.data(), packed::kVersionField, version);
  packed::Put(header.data(), kWidthField, width);
  packed::Put(header.data(), kHeightField, height);
  header[kTablesField] = tables;
  if (!file->WriteBytes(header.data(), kHeaderSize)) return false;
  const uint64_t n = numPixels();
  return (!(tables & kGains) || WriteTable(file, gains, n)) && (!(tables & kOffsets) || WriteTable(file, offsets, n)) &&
         (!(tables & kBadPixels) || (WriteTable(file, badPixelFlags, n) && WriteTable(file, badPixelMap, n)));
}

// ---- the configuration record ----------------------------------------------------------

bool CCorrectionCfgReduceObject::Register() {
  return reduceObjectFactory()->Register<CCorrectionCfgReduceObject>(kCfgName);
}

// Usable as soon as it is made, unlike a correction record after Default, and marked as not
// persisted.
CCorrectionCfgReduceObject::CCorrectionCfgReduceObject() {
  valid = true;
  persist = false;
}

CCorrectionCfgReduceObject::~CCorrectionCfgReduceObject() = default;

SGuid CCorrectionCfgReduceObject::GetTypeID() const { return typeID; }

const char* CCorrectionCfgReduceObject::GetName() const { return kCfgName; }

std::shared_ptr<IReduceObject> CCorrectionCfgReduceObject::Duplicate() const { return DuplicateKeepingVersion(*this); }

// Sets valid to true, since these settings can be used without being loaded. persist is not
// touched.
void CCorrectionCfgReduceObject::Default() {
  valid = true;
  applyGainOffset = applyBadPixels = clampOutput = true;
  clampMin = 0.0;
  clampMax = 16383.0;
}

// ---- the array's typed getters ----

std::shared_ptr<CCorrectionReduceObject> CReduceObjectArray::GetCorrection(uint8_t forPreset, bool create) {
  return GetObjectOfType<CCorrectionReduceObject>(forPreset, create);
}

std::shared_ptr<CCorrectionReduceObject> CReduceObjectArray::GetCorrectionForStream(uint16_t stream, uint8_t forPreset,
                                                                                    bool create) {
  return GetObjectOfTypeForStream<CCorrectionReduceObject>(stream, forPreset, create);
}

// Passes -1 where the correction getters pass a preset, so callers name none.
std::shared_ptr<CCorrectionCfgReduceObject> CReduceObjectArray::GetCorrectionCfg(bool create) {
  return GetObjectOfType<CCorrectionCfgReduceObject>(-1, create);
}

std::shared_ptr<CCorrectionCfgReduceObject> CReduceObjectArray::GetCorrectionCfgForStream(uint16_t stream,
                                                                                          bool create) {
  return GetObjectOfTypeForStream<CCorrectionCfgReduceObject>(stream, -1, create);
}

}  // namespace tqa::reduce
