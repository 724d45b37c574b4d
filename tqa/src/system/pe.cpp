/*
 * Locates one resource in a PE file by reading its headers, section table and resource tree.
 * CReader checks each absolute offset before reading, RvaToOffset turns image addresses into file
 * offsets, and FindEntry searches one level of the tree. FindPeResource drives them in order:
 * headers, sections, then type, id and language down to the data entry. The first read or check
 * that fails ends the search with false.
 */
#include "system/pe.h"

#include <cstring>
#include <vector>

#include "tqa/ifile.h"

namespace tqa::system {
namespace {

constexpr uint32_t kResourceDirectory = 2;
// Caps the section vector, whose length comes straight from the file.
constexpr uint32_t kMaxSections = 96;

// Little-endian fields read at absolute offsets, every one checked against the file size.
class CReader {
 public:
  explicit CReader(IFile& file) : file_(file), size_(file.GetSize()) {}
  bool Bytes(uint64_t offset, void* out, uint32_t count) {
    // The subtraction cannot wrap because offset is compared with the size first: in a 100-byte
    // file, offset 98 with count 4 fails as 4 > 2. A negative size fails every read.
    if (size_ < 0 || offset > static_cast<uint64_t>(size_) || count > static_cast<uint64_t>(size_) - offset)
      return false;
    if (file_.Seek(static_cast<int64_t>(offset), IFile::kBegin) != static_cast<int64_t>(offset)) return false;
    return file_.Read(out, count) == count;
  }
  bool U16(uint64_t offset, uint32_t& value) {
    uint8_t b[2];
    if (!Bytes(offset, b, 2)) return false;
    value = b[0] | uint32_t{b[1]} << 8;
    return true;
  }
  bool U32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!Bytes(offset, b, 4)) return false;
    value = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }
  uint64_t size() const { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }

 private:
  IFile& file_;
  int64_t size_;
};

struct SSection {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawOffset;
};

// File offset of rva and the bytes its section's raw data holds from there.
bool RvaToOffset(const std::vector<SSection>& sections, uint32_t rva, uint64_t& offset, uint64_t& available) {
  for (const auto& s : sections) {
    // The smaller size wins, and a virtual size of 0 means the raw size. With virtualAddress
    // 0x1000, virtualSize 0x180, rawSize 0x200 and rawOffset 0x400, rva 0x1010 gives offset 0x410
    // with 0x170 bytes available.
    const uint64_t extent = s.virtualSize == 0 || s.virtualSize > s.rawSize ? s.rawSize : s.virtualSize;
    if (rva < s.virtualAddress || uint64_t{rva} - s.virtualAddress >= extent) continue;
    const uint64_t within = uint64_t{rva} - s.virtualAddress;
    offset = uint64_t{s.rawOffset} + within;
    available = extent - within;
    return true;
  }
  return false;
}

// The entry of a resource directory (at base + dirOffset) whose integer id is id, or with
// id ~0u the preferred one else the first. Returns its OffsetToData field.
bool FindEntry(CReader& r, uint64_t base, uint64_t dirOffset, uint64_t limit, uint32_t id, uint32_t prefer,
               uint32_t& target, uint32_t& foundId) {
  uint32_t named = 0, ids = 0;
  if (dirOffset + 16 > limit || !r.U16(base + dirOffset + 12, named) || !r.U16(base + dirOffset + 14, ids))
    return false;
  const uint64_t count = uint64_t{named} + ids;
  // The header takes 16 bytes and each entry 8, so 2 named and 3 integer entries need 56 bytes
  // within limit. The sums are 64-bit, so counts from the file cannot wrap them.
  if (dirOffset + 16 + count * 8 > limit) return false;
  bool haveFirst = false;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name = 0, data = 0;
    const uint64_t at = base + dirOffset + 16 + i * 8;
    if (!r.U32(at, name) || !r.U32(at + 4, data)) return false;
    if ((name & 0x80000000u) != 0) continue;  // a named entry
    if (id != ~0u) {
      if (name == id) {
        target = data;
        foundId = name;
        return true;
      }
      continue;
    }
    // Reached only when id is ~0u. The first integer entry stands as the answer until one equal to
    // prefer replaces it and ends the scan.
    if (name == prefer || !haveFirst) {
      target = data;
      foundId = name;
      haveFirst = true;
      if (name == prefer) return true;
    }
  }
  return haveFirst;
}

}  // namespace

bool FindPeResource(IFile& file, uint32_t type, uint32_t id, uint32_t language, SPeResource& found) {
  CReader r(file);
  uint8_t mz[2];
  uint32_t peOffset = 0;
  if (!r.Bytes(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z' || !r.U32(0x3C, peOffset)) return false;
  uint8_t signature[4];
  if (!r.Bytes(peOffset, signature, 4) || std::memcmp(signature, "PE\0\0", 4) != 0) return false;
  const uint64_t coff = uint64_t{peOffset} + 4;
  uint32_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!r.U16(coff + 2, sectionCount) || !r.U16(coff + 16, optionalSize) || !r.U16(coff + 20, magic)) return false;
  const uint64_t optional = coff + 20;
  uint64_t countField = 0, directories = 0;
  if (magic == 0x10B) {
    countField = 92;
    directories = 96;
  } else if (magic == 0x20B) {
    countField = 108;
    directories = 112;
  } else {
    return false;
  }
  uint32_t directoryCount = 0, resourceRva = 0, resourceSize = 0;
  // Directory entries are 8 bytes, so this one sits at 96 + 16 = 112 or 112 + 16 = 128 within the
  // optional header.
  const uint64_t entry = directories + kResourceDirectory * 8;
  if (!r.U32(optional + countField, directoryCount) || directoryCount <= kResourceDirectory ||
      entry + 8 > optionalSize || !r.U32(optional + entry, resourceRva) || !r.U32(optional + entry + 4, resourceSize))
    return false;
  if (resourceRva == 0 || resourceSize == 0 || sectionCount == 0 || sectionCount > kMaxSections) return false;
  std::vector<SSection> sections(sectionCount);
  const uint64_t table = optional + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    auto& s = sections[i];
    if (!r.U32(at + 8, s.virtualSize) || !r.U32(at + 12, s.virtualAddress) || !r.U32(at + 16, s.rawSize) ||
        !r.U32(at + 20, s.rawOffset))
      return false;
  }
  // The resource tree, its offsets relative to its start, must lie in the directory's bytes
  // as far as one section's raw data holds them.
  uint64_t base = 0, available = 0;
  if (!RvaToOffset(sections, resourceRva, base, available)) return false;
  const uint64_t limit = available < resourceSize ? available : resourceSize;
  uint32_t level = 0, found1 = 0;
  // A set top bit marks an offset to a further directory. The type and id levels must have it; the
  // language level must not, as it leads to the data entry.
  if (!FindEntry(r, base, 0, limit, type, 0, level, found1) || (level & 0x80000000u) == 0) return false;
  uint32_t names = 0;
  if (!FindEntry(r, base, level & 0x7FFFFFFFu, limit, id, 0, names, found1) || (names & 0x80000000u) == 0)
    return false;
  uint32_t leaf = 0, lang = 0;
  if (!FindEntry(r, base, names & 0x7FFFFFFFu, limit, ~0u, language, leaf, lang) || (leaf & 0x80000000u) != 0)
    return false;
  if (uint64_t{leaf} + 16 > limit) return false;
  uint32_t dataRva = 0, dataSize = 0;
  if (!r.U32(base + leaf, dataRva) || !r.U32(base + leaf + 4, dataSize)) return false;
  uint64_t dataOffset = 0;
  // dataRva is an image address, unlike the tree's offsets, so it goes through the sections again
  // and may lie in a different one. The file size is checked too because a section header can
  // promise more raw data than the file holds.
  if (!RvaToOffset(sections, dataRva, dataOffset, available) || dataSize > available ||
      dataOffset + dataSize > r.size())
    return false;
  // Written only after the last check, so a failed search leaves the caller's struct as it was.
  found.dataOffset = dataOffset;
  found.size = dataSize;
  found.entryOffset = base + leaf;
  found.language = lang;
  return true;
}

}  // namespace tqa::system
