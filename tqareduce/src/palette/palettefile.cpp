// The palette file forms: choosing between the binary form and the text forms, the
// binary reader and writer, and the loaders of a flattened table.
//
// The binary form: 768 colour bytes; a stop-block flag (1), the stop count (int32) and
// the stops (position int32, red, green, blue); the marker "_QDZPAL_", version 1 and a
// reserved byte; then counted special-colour, special-palette and tag records, each led
// by its own length so that a reader skips what it does not know. Everything after the
// colour table is optional.

#include <algorithm>
#include <cstring>
#include <limits>

#include "palettetext.h"
#include "tqa/ascii.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"
#include "tqareduce/palette.h"

namespace tqa::reduce {

namespace {

constexpr uint32_t kTableBytes = CPalette::kColors * 3;
constexpr char kMarker[8] = {'_', 'Q', 'D', 'Z', 'P', 'A', 'L', '_'};
constexpr uint8_t kExtensionVersion = 1;
constexpr uint32_t kProbeBytes = 2048;

// Bounds of the reader: a count or length at the bound ends the block or skips the record.
constexpr int32_t kMaxStops = 256;
constexpr uint32_t kMaxSpecialColors = 512;
constexpr uint32_t kMaxSpecialPalettes = 256;
constexpr uint32_t kMaxPaletteColors = 256;
constexpr uint32_t kMaxTags = 512;
constexpr uint32_t kMaxNameBytes = 512;
constexpr uint32_t kMaxValueBytes = 1024;

constexpr uint32_t kOpenRead = OpenExisting | Read;     // 0x12
constexpr uint32_t kCreateWrite = CreateAlways | Write;  // 0x28

// length bytes of text, taken up to the first zero byte. Bytes the data no longer holds
// read as zeros, so a text cut short ends where the data does.
std::string ReadText(IFile& file, uint32_t length) {
  std::string text;
  file.ReadInto(text, length);
  return text.substr(0, strnlen(text.data(), text.size()));
}

SRGB ReadColor(IFile& file) {
  SRGB c;
  c.red = file.GetUInt8();
  c.green = file.GetUInt8();
  c.blue = file.GetUInt8();
  return c;
}

// count records, each led by its length and its name's length. A name within the bound is
// read and handed to readRest with the stream just after it, for the record's other
// fields; the reader then moves to the record's end whatever of it was read. A length
// shorter than the fields only moves the reader back, and every count is bounded.
template <class ReadRest>
void ForEachRecord(IFile& file, uint32_t count, ReadRest readRest) {
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t start = file.GetPosition();
    const uint32_t length = file.GetUInt32();
    const uint32_t nameLength = file.GetUInt32();
    if (nameLength < kMaxNameBytes) readRest(ReadText(file, nameLength));
    file.Seek(start + length, IFile::kBegin);
  }
}

// A stream that cannot tell its size may hold more: the next read says.
bool HasData(IFile& file) {
  const int64_t size = file.GetSize();
  return size < 0 || file.GetPosition() < size;
}

// Collects the binary form in memory; any field that does not fit its record's length
// field makes the whole write fail.
class CBinaryWriter {
 public:
  void Bytes(const void* data, size_t n) {
    if (n > std::numeric_limits<uint32_t>::max() || out_.Write(data, static_cast<uint32_t>(n)) != n) ok_ = false;
  }
  void U8(uint8_t v) { ok_ = out_.PutUInt8(v) && ok_; }
  void U32(uint64_t v) {
    if (v > std::numeric_limits<uint32_t>::max()) ok_ = false;
    ok_ = out_.PutUInt32(static_cast<uint32_t>(v)) && ok_;
  }
  void I32(int32_t v) { ok_ = out_.PutInt32(v) && ok_; }
  void Color(const SRGB& c) { Bytes(&c, 3); }
  // A stored name or value ends at its first zero byte.
  static std::string_view Stored(const std::string& s) { return std::string_view(s.data(), strnlen(s.data(), s.size())); }
  void Text(std::string_view s) { Bytes(s.data(), s.size()); }

  bool ok() const { return ok_; }
  // Everything collected to the file in one write; false when it falls short.
  bool WriteTo(IFile& file) {
    if (!ok_) return false;
    const uint64_t n = out_.size();
    return n == 0 || file.Write(out_.data(), static_cast<uint32_t>(n)) == n;
  }

 private:
  CMemFile out_;
  bool ok_ = true;
};

}  // namespace

bool CPalette::ReadBinary(IFile& file) {
  // Read aside first: a stream shorter than the table leaves the colours as they were.
  uint8_t table[kTableBytes];
  if (file.Read(table, kTableBytes) != kTableBytes) return false;
  std::memcpy(colors_, table, kTableBytes);

  if (!HasData(file) || file.GetUInt8() != 1) return true;
  int32_t stopCount = 0;
  // A negative count is as unreadable as a missing one.
  if (!file.GetInt32(stopCount) || stopCount < 0 || stopCount > kMaxStops || stopCount == 1) return true;
  stops_.resize(static_cast<size_t>(stopCount));
  for (SStop& stop : stops_) {
    stop.position = file.GetInt32();
    stop.color = ReadColor(file);
  }

  if (!HasData(file)) return true;
  char marker[sizeof kMarker];
  if (!file.ReadBytes(marker, sizeof marker) || std::memcmp(marker, kMarker, sizeof marker) != 0) return true;
  const uint8_t version = file.GetUInt8();
  file.GetUInt8();  // reserved
  if (version != kExtensionVersion) return true;

  const uint32_t colorCount = file.GetUInt32();
  if (colorCount >= kMaxSpecialColors) return true;
  ForEachRecord(file, colorCount, [&](std::string name) {
    SSpecialColor entry;
    entry.name = std::move(name);
    entry.color = ReadColor(file);
    specialColors_.push_back(std::move(entry));
  });

  const uint32_t paletteCount = file.GetUInt32();
  if (paletteCount >= kMaxSpecialPalettes) return true;
  ForEachRecord(file, paletteCount, [&](std::string name) {
    const uint32_t count = file.GetUInt32();
    if (count >= kMaxPaletteColors) return;
    SSpecialPalette entry;
    entry.name = std::move(name);
    entry.colors.resize(count);
    for (SRGB& c : entry.colors) c = ReadColor(file);
    specialPalettes_.push_back(std::move(entry));
  });

  uint32_t tagCount = 0;
  if (!file.GetUInt32(tagCount) || tagCount == 0 || tagCount >= kMaxTags) return true;
  ForEachRecord(file, tagCount, [&](std::string name) {
    const uint32_t valueLength = file.GetUInt32();
    if (valueLength < kMaxValueBytes) tags_.emplace_back(std::move(name), ReadText(file, valueLength));
  });
  return true;
}

bool CPalette::Load(IFile* file, const std::wstring& path) {
  ClearLists();
  if (file == nullptr) return false;
  // A .zpal file larger than a bare colour table is binary without a look at its bytes,
  // read from where the stream stands.
  const bool binaryByName = ascii_case_equals(path::GetExtension(path), std::wstring_view(L".zpal")) &&
                            file->GetSize() > static_cast<int64_t>(kTableBytes);
  bool binary = binaryByName;
  if (!binary) {
    file->SeekToBegin();
    uint8_t probe[kProbeBytes];
    const uint32_t n = file->Read(probe, kProbeBytes);
    file->SeekToBegin();
    binary = std::any_of(probe, probe + n, [](uint8_t b) { return b >= 0x80; });
  }
  if (!binary) {
    const palettetext::EForm form = palettetext::Probe(*file);
    file->SeekToBegin();
    if (form == palettetext::EForm::None) {
      binary = true;
    } else {
      palettetext::Read(*this, *file, form);
    }
  }
  if (binary && !ReadBinary(*file)) return false;

  if (!HasTag("title") && !path.empty()) setTitle(toutf8(path::RemoveExtension(path::GetFilename(path))));
  AddAlpha();
  return true;
}

bool CPalette::Load(IFileSystem* fileSystem, const std::wstring& path) {
  if (fileSystem == nullptr) return false;
  const std::unique_ptr<IFile> file = fileSystem->OpenFile(path, kOpenRead);
  if (!file) return false;
  return Load(file.get(), path);
}

bool CPalette::Save(IFileSystem* fileSystem, const std::wstring& path) {
  Rasterize();
  if (fileSystem == nullptr) return false;

  CBinaryWriter w;
  w.Bytes(colors_, kTableBytes);
  w.U8(1);
  if (stops_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  w.I32(static_cast<int32_t>(stops_.size()));
  for (const SStop& stop : stops_) {
    w.I32(stop.position);
    w.Color(stop.color);
  }
  w.Bytes(kMarker, sizeof kMarker);
  w.U8(kExtensionVersion);
  w.U8(0);
  w.U32(specialColors_.size());
  for (const SSpecialColor& entry : specialColors_) {
    const std::string_view name = CBinaryWriter::Stored(entry.name);
    w.U32(uint64_t{11} + name.size());
    w.U32(name.size());
    w.Text(name);
    w.Color(entry.color);
  }
  w.U32(specialPalettes_.size());
  for (const SSpecialPalette& entry : specialPalettes_) {
    const std::string_view name = CBinaryWriter::Stored(entry.name);
    w.U32(uint64_t{12} + name.size() + uint64_t{3} * entry.colors.size());
    w.U32(name.size());
    w.Text(name);
    w.U32(entry.colors.size());
    for (const SRGB& c : entry.colors) w.Color(c);
  }
  w.U32(tags_.size());
  for (const SNameValuePair& tag : tags_) {
    const std::string_view name = CBinaryWriter::Stored(tag.name);
    const std::string_view value = CBinaryWriter::Stored(tag.value);
    w.U32(uint64_t{12} + name.size() + value.size());
    w.U32(name.size());
    w.Text(name);
    w.U32(value.size());
    w.Text(value);
  }
  if (!w.ok()) return false;

  const std::unique_ptr<IFile> file = fileSystem->OpenFile(path, kCreateWrite);
  if (!file) return false;
  return w.WriteTo(*file);
}

bool LoadPalette(FlatPalette& table, IFile* file, const std::wstring& path) {
  CPalette palette;
  if (!palette.Load(file, path)) return false;
  palette.Flatten(table);
  return true;
}

bool LoadPalette(FlatPalette& table, IFileSystem* fileSystem, const std::wstring& path) {
  if (fileSystem == nullptr) return false;
  const std::unique_ptr<IFile> file = fileSystem->OpenFile(path, kOpenRead);
  if (!file) return false;
  return LoadPalette(table, file.get(), path);
}

}  // namespace tqa::reduce
