#pragma once
// The rules every reader of a QRX-style header and index holds each entry to before it
// trusts the entry's offset: the in-place editor of a SEQ-QRX container and the
// container class itself refuse the same files.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tqafile/qrxfile.h"

namespace tqa::detail {

// Why a region of size bytes at offset cannot stand beside the header and an index table
// of slots slots at indexOffset, or null where it can: the one rule that every open of
// such an index holds its entries to and that every edit of it keeps, so that what an
// edit saves opens again. The header and the table are written over whatever lies in
// them, and an editor moves an entry's bytes when it resizes the entry or grows the
// table: data that start in them, or run into the table, would be lost or moved over the
// table itself. An empty region claims no byte, yet its data grow where it stands.
inline const char* QRXTableConflict(uint64_t offset, uint64_t size, uint32_t indexOffset, uint32_t slots) {
  const uint64_t tableEnd = uint64_t{indexOffset} + uint64_t{slots} * CQRXFile::kSlotSize;
  if (offset < CQRXFile::kHeaderSize || (slots > 0 && offset >= indexOffset && offset < tableEnd))
    return "starts inside the header or the index";
  if (slots > 0 && offset < indexOffset && size > indexOffset - offset) return "runs into the index";
  return nullptr;
}

// One entry's region as an index states it.
struct SQRXSpan {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t id = 0;
};

// Whether an entry starts inside another's bytes (an empty one strictly inside them, or
// one of bytes where another's lie): inner and outer name the first such pair found.
// Resizing the outer entry would cut or move the inner one's bytes while its offset
// stays, and the index stored afterwards would describe bytes that are no longer there.
// Empty entries may share an offset with each other or stand where another begins or
// ends: they claim no byte.
inline bool FindEntryInsideAnother(const std::vector<SQRXSpan>& spans, uint32_t& inner, uint32_t& outer) {
  std::vector<SQRXSpan> filled, empty;
  for (const SQRXSpan& s : spans) (s.size > 0 ? filled : empty).push_back(s);
  const auto byOffset = [](const SQRXSpan& a, const SQRXSpan& b) { return a.offset < b.offset; };
  std::stable_sort(filled.begin(), filled.end(), byOffset);
  for (size_t k = 1; k < filled.size(); ++k) {
    // In offset order, with none overlapping before it, the one in front ends last.
    if (filled[k].offset < filled[k - 1].offset + filled[k - 1].size) {
      inner = filled[k].id;
      outer = filled[k - 1].id;
      return true;
    }
  }
  for (const SQRXSpan& e : empty) {
    // The last region that starts in front of it is the only one it can lie in.
    auto it = std::lower_bound(filled.begin(), filled.end(), e, byOffset);
    if (it == filled.begin()) continue;
    --it;
    if (e.offset < it->offset + it->size) {
      inner = e.id;
      outer = it->id;
      return true;
    }
  }
  return false;
}

}  // namespace tqa::detail
