#pragma once
// Per-pixel tables read from outside bytes into heap blocks of their own: the element
// count a header states is held against what the stream still holds before anything is
// allocated, and a stream that cannot tell its size gets a block that grows only as
// elements arrive. The blocks come from malloc; their deleter must call free.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tqa/ifile.h"

namespace tqa::datafiles {

enum class ReadResult : uint32_t { kDone, kTooLarge, kShort, kNoMemory };

// Bytes after the position, or -1 when the stream cannot tell.
inline int64_t KnownRemaining(IFile* file) {
  const int64_t size = file->GetSize();
  const int64_t position = file->GetPosition();
  if (size < 0 || position < 0) return -1;
  return size > position ? size - position : 0;
}

// count elements, uninitialised; a table of none still gets a block, so that a table
// that exists never shows a null pointer.
template <class T, class D>
bool AllocBlock(std::unique_ptr<T[], D>& block, uint64_t count) {
  block.reset();
  if (count > SIZE_MAX / sizeof(T)) return false;
  block.reset(static_cast<T*>(std::malloc(std::max<uint64_t>(count, 1) * sizeof(T))));
  return block != nullptr;
}

template <class T, class D>
bool CopyBlock(std::unique_ptr<T[], D>& block, const T* from, uint64_t count) {
  if (!AllocBlock(block, count)) return false;
  if (count > 0) std::memcpy(block.get(), from, count * sizeof(T));
  return true;
}

// count elements in the stream's byte order, in pieces that one ReadArray takes.
template <class T>
bool ReadElements(IFile* file, T* data, uint64_t count) {
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  for (uint64_t done = 0; done < count;) {
    const auto n = static_cast<uint32_t>(std::min(count - done, kPiece));
    if (!file->ReadArray(data + done, n, sizeof(T))) return false;
    done += n;
  }
  return true;
}

// count elements in the stream's byte order. Nothing is kept unless the result is kDone.
template <class T, class D>
ReadResult ReadBlock(IFile* file, std::unique_ptr<T[], D>& block, uint64_t count) {
  block.reset();
  const int64_t remaining = KnownRemaining(file);
  if (remaining >= 0) {
    if (count > static_cast<uint64_t>(remaining) / sizeof(T)) return ReadResult::kTooLarge;
    if (!AllocBlock(block, count)) return ReadResult::kNoMemory;
    if (ReadElements(file, block.get(), count)) return ReadResult::kDone;
    block.reset();
    return ReadResult::kShort;
  }
  // Doubling from 1 MiB keeps the copies below the size of the table.
  constexpr uint64_t kFirst = (uint64_t{1} << 20) / sizeof(T);
  std::unique_ptr<T[], D> grown;
  if (!AllocBlock(grown, std::min(count, kFirst))) return ReadResult::kNoMemory;
  uint64_t capacity = std::min(count, kFirst), done = 0;
  while (done < count) {
    if (done == capacity) {
      const uint64_t next = std::min(count, 2 * capacity);
      T* moved = static_cast<T*>(std::realloc(grown.get(), next * sizeof(T)));
      if (moved == nullptr) return ReadResult::kNoMemory;
      (void)grown.release();
      grown.reset(moved);
      capacity = next;
    }
    const uint64_t n = capacity - done;
    if (!ReadElements(file, grown.get() + done, n)) return ReadResult::kShort;
    done += n;
  }
  block = std::move(grown);
  return ReadResult::kDone;
}

}  // namespace tqa::datafiles
