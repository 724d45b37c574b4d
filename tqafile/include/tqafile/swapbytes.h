#pragma once
// Reversal in place of the bytes of each of count elements of size bytes (big-endian pixel
// data of several formats). Nothing happens for a count below 1 or a size below 2.
//
// The header records of the big-endian sequence formats are turned around field by field
// from a layout table: runs of equal fields in the order of the record.

#include <cstddef>
#include <cstdint>

#include "tqafile/export.h"

namespace tqa::file {

TQAFILE_API void SwapBytes(void* data, int count, int size);
// The same into another buffer, which must not overlap the elements read: one pass where
// a copy and a reversal would take two. A size of 1 copies.
TQAFILE_API void SwapBytesCopy(void* to, const void* from, int count, int size);

// One run of a record's layout: count elements of size bytes (1 for texts and byte blocks).
struct SFieldRun {
  uint8_t size;
  uint16_t count;
};

// Reverses in place the bytes of every element of every run, the runs in order from the
// start of the record.
TQAFILE_API void ReverseFields(void* record, const SFieldRun* runs, size_t numRuns);

// The bytes a layout covers, to be checked against the record's size.
template <size_t N>
constexpr size_t RunBytes(const SFieldRun (&runs)[N]) {
  size_t bytes = 0;
  for (const SFieldRun& r : runs) bytes += size_t{r.size} * r.count;
  return bytes;
}

}  // namespace tqa::file
