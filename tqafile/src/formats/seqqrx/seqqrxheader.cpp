// The in-place editor of one SEQ-QRX container's header and index. Offsets and sizes come
// from the file: every sum is taken in 64 bits and must stay below 4 GiB, so that a
// stored 32-bit field never wraps.

#include <algorithm>
#include <cstring>

#include "containers/qrxtable.h"
#include "tqa/log.h"
#include "tqa/numcast.h"
#include "tqafile/seqqrxfile.h"

namespace tqa::file {

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 32;

uint32_t Load32(const uint8_t* p, bool swapped) {
  const uint32_t v = num::load<uint32_t>(p);
  return swapped ? __builtin_bswap32(v) : v;
}
uint16_t Load16(const uint8_t* p, bool swapped) {
  const uint16_t v = num::load<uint16_t>(p);
  return swapped ? __builtin_bswap16(v) : v;
}
void Store32(uint8_t* p, uint32_t v, bool swapped) { num::store<uint32_t>(p, swapped ? __builtin_bswap32(v) : v); }
void Store16(uint8_t* p, uint16_t v, bool swapped) { num::store<uint16_t>(p, swapped ? __builtin_bswap16(v) : v); }

bool ReadAt(IFile* f, int64_t at, void* data, uint32_t n) {
  return f->Seek(at, IFile::kBegin) == at && f->Read(data, n) == n;
}

}  // namespace

uint32_t SRawQRXHeader::ComputeEnd() const {
  uint64_t e = (uint64_t{indexSlots} + 2) * 32;
  for (const SSlot& s : slots) {
    if (s.type != 0) e = std::max<uint64_t>(e, uint64_t{s.dataOffset} + s.dataSize);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(e, kLimit - 1));
}

void SRawQRXHeader::AdjustEnd(int64_t delta) {
  end = static_cast<uint32_t>(static_cast<int64_t>(end) + delta);
  if (version >= 101) dataEnd = static_cast<uint32_t>(static_cast<int64_t>(dataEnd) + delta);
}

bool SRawQRXHeader::Load(IFile* file, int64_t base_) {
  swapped = false;
  end = 0;
  slots.clear();
  base = base_;
  if (file == nullptr || base_ < 0 || !ReadAt(file, base_, header, sizeof header)) return false;
  // Everything the header claims must lie in the file: the editor inserts at the end it
  // computes, and an end far past the file would grow the file to it.
  const int64_t room = file->GetSize() - base_;
  if (std::memcmp(header, "QRX\0", 4) != 0) return false;
  magic = num::load<uint32_t>(header);
  byteOrder = num::load<uint16_t>(header + 36);
  swapped = byteOrder != 1;
  version = Load32(header + 20, swapped);
  indexOffset = Load32(header + 24, swapped);
  indexSlots = Load32(header + 28, swapped);
  nextId = Load32(header + 32, swapped);
  dataEnd = Load32(header + 52, swapped);
  word60 = Load32(header + 60, swapped);
  // The table is read and written right behind the header; one kept elsewhere would be
  // written over the data.
  if (indexSlots > kMaxSlots || (indexSlots > 0 && indexOffset != 64)) {
    logger()->WriteLine("SRawQRXHeader::Load: Error: an index that cannot be edited in place.");
    return false;
  }
  if (int64_t{64} + int64_t{indexSlots} * 32 > room || (version >= 101 && dataEnd > room)) {
    logger()->WriteLine("SRawQRXHeader::Load: Error: the index or the data end passes the end of the file.");
    return false;
  }
  std::vector<uint8_t> raw(size_t{indexSlots} * 32);
  if (indexSlots > 0 && !ReadAt(file, base_ + 64, raw.data(), static_cast<uint32_t>(raw.size()))) return false;
  slots.resize(indexSlots);
  for (uint32_t k = 0; k < indexSlots; ++k) {
    const uint8_t* p = raw.data() + size_t{k} * 32;
    SSlot& s = slots[k];
    s.type = Load16(p, swapped);
    s.subtype = Load16(p + 2, swapped);
    s.version = Load32(p + 4, swapped);
    s.id = Load32(p + 8, swapped);
    s.dataOffset = Load32(p + 12, swapped);
    s.dataSize = Load32(p + 16, swapped);
    std::memcpy(s.rest, p + 20, 12);
    if (s.type != 0 && (int64_t{s.dataOffset} + s.dataSize > room || uint64_t{s.dataOffset} + s.dataSize >= kLimit)) {
      logger()->WriteLine("SRawQRXHeader::Load: Error: an entry reaches past the end of the file.");
      slots.clear();
      return false;
    }
    // The editor moves an entry's bytes when it resizes it or grows the index: data that
    // start inside the header or the index would be moved over the table itself.
    if (s.type != 0 && tqa::detail::QRXTableConflict(s.dataOffset, s.dataSize, indexOffset, indexSlots) != nullptr) {
      logger()->WriteLine("SRawQRXHeader::Load: Error: an entry starts inside the header or the index.");
      slots.clear();
      return false;
    }
  }
  // Resizing an entry cuts or inserts bytes at its end and moves what lies behind it: an
  // entry that starts inside another would lose its bytes while its offset stays, and the
  // header stored then would be one that no load takes.
  std::vector<tqa::detail::SQRXSpan> spans;
  for (const SSlot& s : slots) {
    if (s.type != 0) spans.push_back({s.dataOffset, s.dataSize, s.id});
  }
  uint32_t inner = 0, outer = 0;
  if (tqa::detail::FindEntryInsideAnother(spans, inner, outer)) {
    logger()->WriteLine("SRawQRXHeader::Load: Error: an entry starts inside another.");
    slots.clear();
    return false;
  }
  end = ComputeEnd();
  return true;
}

bool SRawQRXHeader::Store(IFile* file) {
  if (file == nullptr) return false;
  end = ComputeEnd();
  if (version >= 101) dataEnd = end;
  Store32(header + 20, version, swapped);
  Store32(header + 24, indexOffset, swapped);
  Store32(header + 28, indexSlots, swapped);
  Store32(header + 32, nextId, swapped);
  Store32(header + 52, dataEnd, swapped);
  Store32(header + 60, word60, swapped);
  std::vector<uint8_t> raw(64 + slots.size() * 32);
  std::memcpy(raw.data(), header, 64);
  for (size_t k = 0; k < slots.size(); ++k) {
    uint8_t* p = raw.data() + 64 + k * 32;
    const SSlot& s = slots[k];
    Store16(p, s.type, swapped);
    Store16(p + 2, s.subtype, swapped);
    Store32(p + 4, s.version, swapped);
    Store32(p + 8, s.id, swapped);
    Store32(p + 12, s.dataOffset, swapped);
    Store32(p + 16, s.dataSize, swapped);
    std::memcpy(p + 20, s.rest, 12);
  }
  return file->Seek(base, IFile::kBegin) == base &&
         file->Write(raw.data(), static_cast<uint32_t>(raw.size())) == raw.size();
}

int SRawQRXHeader::FindEntry(uint16_t type, uint16_t subtype) const {
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slots[k].type == type && (subtype == 0xFFFF || slots[k].subtype == subtype)) return static_cast<int>(k);
  }
  return -1;
}

uint32_t SRawQRXHeader::CountFreeSlots() const {
  return static_cast<uint32_t>(std::count_if(slots.begin(), slots.end(), [](const SSlot& s) { return s.type == 0; }));
}

bool SRawQRXHeader::GrowIndex(IFile* file, uint32_t count) {
  if (file == nullptr) return false;
  if (indexSlots >= count) return true;
  if (count > kMaxSlots) return false;
  const uint32_t delta = (count - indexSlots) * 32;
  if (uint64_t{end} + delta >= kLimit) return false;
  if (!file->Insert(base + 64 + int64_t{indexSlots} * 32, delta)) return false;
  for (SSlot& s : slots) {
    if (s.type != 0) s.dataOffset += delta;
  }
  slots.resize(count);
  AdjustEnd(delta);
  word60 = 0;
  indexSlots = count;
  indexOffset = 64;
  return Store(file);
}

int SRawQRXHeader::AddEntry(uint16_t type, uint16_t subtype, uint32_t version_, uint32_t size) {
  int free = -1;
  uint32_t maxId = 0;
  uint64_t offset = (uint64_t{indexSlots} + 2) * 32;
  for (size_t k = 0; k < slots.size(); ++k) {
    const SSlot& s = slots[k];
    if (s.type == 0) {
      if (free < 0) free = static_cast<int>(k);
      continue;
    }
    maxId = std::max(maxId, s.id);
    offset = std::max<uint64_t>(offset, uint64_t{s.dataOffset} + s.dataSize);
  }
  if (free < 0 || offset + size >= kLimit || maxId == 0xFFFFFFFF) return -1;
  SSlot& s = slots[static_cast<size_t>(free)];
  s = SSlot{};
  s.type = type;
  s.subtype = subtype;
  s.version = version_;
  s.id = maxId + 1;
  s.dataOffset = static_cast<uint32_t>(offset);
  s.dataSize = size;
  // Ids stay unique when a container writer later takes the next one.
  nextId = std::max(nextId, s.id + 1);
  AdjustEnd(size);
  return free;
}

bool SRawQRXHeader::RemoveEntry(IFile* file, int slot) {
  if (file == nullptr || slot < 0 || static_cast<size_t>(slot) >= slots.size()) return false;
  const SSlot gone = slots[static_cast<size_t>(slot)];
  // A free slot has no data: its stored offset and size would move the others' for bytes
  // that are not removed.
  if (gone.type == 0) return false;
  if (gone.dataSize > 0 && !file->Remove(base + gone.dataOffset, gone.dataSize)) return false;
  AdjustEnd(-int64_t{gone.dataSize});
  word60 = 0;
  const uint64_t goneEnd = uint64_t{gone.dataOffset} + gone.dataSize;
  for (SSlot& s : slots) {
    if (s.type == 0 || s.dataOffset <= gone.dataOffset) continue;
    // Entries a forged index lets overlap the removed one start where it started.
    s.dataOffset = s.dataOffset >= goneEnd ? s.dataOffset - gone.dataSize : gone.dataOffset;
  }
  slots[static_cast<size_t>(slot)] = SSlot{};
  return Store(file);
}

bool SRawQRXHeader::ResizeEntry(IFile* file, int slot, uint32_t size) {
  if (file == nullptr || slot < 0 || static_cast<size_t>(slot) >= slots.size()) return false;
  SSlot& e = slots[static_cast<size_t>(slot)];
  // A free slot's offset and size were never held to the rule of the table: bytes cut or
  // inserted there could lie in the header or the index.
  if (e.type == 0) return false;
  const uint32_t old = e.dataSize;
  const int64_t delta = int64_t{size} - old;
  if (uint64_t{e.dataOffset} + size >= kLimit || static_cast<int64_t>(end) + delta >= static_cast<int64_t>(kLimit))
    return false;
  for (const SSlot& s : slots) {
    if (&s != &e && s.type != 0 && s.dataOffset >= uint64_t{e.dataOffset} + old &&
        static_cast<int64_t>(s.dataOffset) + s.dataSize + delta >= static_cast<int64_t>(kLimit))
      return false;
  }
  if (delta < 0 && !file->Remove(base + e.dataOffset + size, static_cast<uint64_t>(-delta))) return false;
  if (delta > 0 && !file->Insert(base + e.dataOffset + old, static_cast<uint64_t>(delta))) return false;
  AdjustEnd(delta);
  for (SSlot& s : slots) {
    if (&s != &e && s.type != 0 && s.dataOffset >= uint64_t{e.dataOffset} + old)
      s.dataOffset = static_cast<uint32_t>(s.dataOffset + delta);
  }
  e.dataSize = size;
  return true;
}

}  // namespace tqa::file
