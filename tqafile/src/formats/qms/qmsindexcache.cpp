// The frame-index cache of a QMS stream: two windows of 512 entries each. A slot keeps
// the first 17 bytes of every entry of its window back to back, whatever the stored
// entry size, so that a hostile entry size costs no memory. Positions in the index
// storage are 64-bit; a short read or write fails the access that needed it.

#include <cstring>
#include <limits>

#include "formats/qms/qmslayout.h"
#include "tqafile/qmsfile.h"

namespace tqa::file {

namespace {

constexpr uint32_t kEntry = qms::kIndexEntrySize;
constexpr uint32_t kWindow = CQMSImagerFileStream::kIndexWindow;

using qms::SeekTo;

uint64_t Distance(uint32_t a, uint32_t b) { return a > b ? uint64_t{a} - b : uint64_t{b} - a; }

}  // namespace

// Only the entries that exist in the storage are written; an index that lies in the
// container is read-only, so changes to it are dropped (they are completed again on use).
bool CQMSImagerFileStream::WriteBackSlot(unsigned slot) {
  if (!indexCacheDirty[slot]) return true;
  if (!indexFile) {
    indexCacheDirty[slot] = false;
    return true;
  }
  const uint32_t start = indexCacheFirst[slot];
  const uint64_t end = std::min<uint64_t>(indexEntriesStored, uint64_t{start} + kWindow);
  const uint32_t count = end > start ? static_cast<uint32_t>(end - start) : 0;
  const uint32_t size = indexHeader.entrySize;
  if (size == kEntry) {
    if (!SeekTo(indexFile.get(), qms::IndexEntryPosition(indexOffset, start, size)) ||
        !indexFile->WriteBytes(indexCache[slot].data(), count * kEntry))
      return false;
  } else {
    for (uint32_t i = 0; i < count; ++i)
      if (!SeekTo(indexFile.get(), qms::IndexEntryPosition(indexOffset, uint64_t{start} + i, size)) ||
          !indexFile->WriteBytes(indexCache[slot].data() + size_t{i} * kEntry, kEntry))
        return false;
  }
  indexCacheDirty[slot] = false;
  return true;
}

bool CQMSImagerFileStream::ReadStoredEntries(unsigned slot, uint32_t start, uint32_t count) {
  const uint32_t size = indexHeader.entrySize;
  if (size == kEntry)
    return SeekTo(indexReader, qms::IndexEntryPosition(indexOffset, start, size)) &&
           indexReader->ReadBytes(indexCache[slot].data(), count * kEntry);
  for (uint32_t i = 0; i < count; ++i)
    if (!SeekTo(indexReader, qms::IndexEntryPosition(indexOffset, uint64_t{start} + i, size)) ||
        !indexReader->ReadBytes(indexCache[slot].data() + size_t{i} * kEntry, kEntry))
      return false;
  return true;
}

// Blank entries (preset unknown) for [from, to), so that the storage has no hole.
bool CQMSImagerFileStream::WriteBlankEntries(uint32_t from, uint32_t to) {
  if (from >= to) return true;
  std::vector<uint8_t> blank(size_t{kWindow} * kEntry, 0);
  for (uint32_t i = 0; i < kWindow; ++i) blank[size_t{i} * kEntry] = reduce::SIndexBlockEntry::kNoEntry;
  const uint32_t size = indexHeader.entrySize;
  for (uint64_t at = from; at < to;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kWindow, to - at));
    if (size == kEntry) {
      if (!SeekTo(indexFile.get(), qms::IndexEntryPosition(indexOffset, at, size)) ||
          !indexFile->WriteBytes(blank.data(), n * kEntry))
        return false;
    } else {
      for (uint32_t i = 0; i < n; ++i)
        if (!SeekTo(indexFile.get(), qms::IndexEntryPosition(indexOffset, at + i, size)) ||
            !indexFile->WriteBytes(blank.data(), kEntry) || !indexFile->WriteZeros(size - kEntry))
          return false;
    }
    at += n;
  }
  return true;
}

uint64_t CQMSImagerFileStream::EnsureFrameIndexBlockEntryInCache(uint32_t frame) {
  if (frame >= numFrames_ || !qms::IndexHeaderUsable(indexHeader)) return kNoSlot;
  for (unsigned s = 0; s < 2; ++s) {
    if (indexCacheFirst[s] != kEmptySlot && frame >= indexCacheFirst[s] &&
        uint64_t{frame} < uint64_t{indexCacheFirst[s]} + kWindow) {
      if (frame >= indexEntriesStored) {
        if (!indexFile) return kNoSlot;
        indexEntriesStored = static_cast<uint32_t>(
            std::max<uint64_t>(indexEntriesStored, std::min<uint64_t>(numFrames_, uint64_t{indexCacheFirst[s]} + kWindow)));
      }
      return s;
    }
  }
  if (frame >= indexEntriesStored && !indexFile) return kNoSlot;

  // The victim: an empty slot, else the window farther from the frame (slot 1 on a tie).
  unsigned victim;
  if (indexCacheFirst[0] == kEmptySlot) victim = 0;
  else if (indexCacheFirst[1] == kEmptySlot) victim = 1;
  else victim = Distance(frame, indexCacheFirst[0]) <= Distance(frame, indexCacheFirst[1]) ? 1 : 0;
  if (!WriteBackSlot(victim)) return kNoSlot;

  const uint32_t start = frame & ~(kWindow - 1);
  auto& buffer = indexCache[victim];
  buffer.assign(size_t{kWindow} * kEntry, 0);
  indexCacheFirst[victim] = kEmptySlot;
  const uint32_t stored = std::min<uint32_t>(kWindow, indexEntriesStored > start ? indexEntriesStored - start : 0);
  if (stored < kWindow)
    for (uint32_t i = stored; i < kWindow; ++i) buffer[size_t{i} * kEntry] = reduce::SIndexBlockEntry::kNoEntry;
  if (stored > 0 && !ReadStoredEntries(victim, start, stored)) {
    buffer.clear();
    return kNoSlot;
  }
  if (frame >= indexEntriesStored) {
    // New entries: blank ones up to this window, never over entries that exist.
    if (!WriteBlankEntries(indexEntriesStored, start)) {
      buffer.clear();
      return kNoSlot;
    }
    indexEntriesStored = static_cast<uint32_t>(
        std::max<uint64_t>(indexEntriesStored, std::min<uint64_t>(numFrames_, uint64_t{start} + kWindow)));
  }
  indexCacheFirst[victim] = start;
  // A created window exists only in its slot until it is written: it counts as changed.
  indexCacheDirty[victim] = frame >= stored + start;
  return victim;
}

bool CQMSImagerFileStream::GetFrameIndexBlockEntryImpl(uint32_t frame, reduce::SIndexBlockEntry& entry) {
  const uint64_t slot = EnsureFrameIndexBlockEntryInCache(frame);
  if (slot == kNoSlot) return false;
  std::memcpy(&entry, indexCache[slot].data() + size_t{frame - indexCacheFirst[slot]} * kEntry, kEntry);
  return true;
}

bool CQMSImagerFileStream::SetFrameIndexBlockEntryImpl(uint32_t frame, const reduce::SIndexBlockEntry& entry) {
  const uint64_t slot = EnsureFrameIndexBlockEntryInCache(frame);
  if (slot == kNoSlot) return false;
  std::memcpy(indexCache[slot].data() + size_t{frame - indexCacheFirst[slot]} * kEntry, &entry, kEntry);
  indexCacheDirty[slot] = true;
  return true;
}

}  // namespace tqa::file
