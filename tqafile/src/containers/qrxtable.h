#pragma once
// The rule every reader of a QRX-style header and index holds each entry to before it
// trusts the entry's offset: the in-place editor of a SEQ-QRX container and the
// container class itself refuse the same files.

#include <cstdint>

#include "tqafile/qrxfile.h"

namespace tqa::detail {

// Whether data at offset start inside the header or inside the index table (slots slots
// at indexOffset). An editor moves an entry's bytes when it resizes the entry or grows
// the table: bytes that start there would be moved over the table itself, or the table
// saved over them.
inline bool StartsInsideQRXTable(uint64_t offset, uint32_t indexOffset, uint32_t slots) {
  const uint64_t tableEnd = uint64_t{indexOffset} + uint64_t{slots} * CQRXFile::kSlotSize;
  return offset < CQRXFile::kHeaderSize || (slots > 0 && offset >= indexOffset && offset < tableEnd);
}

}  // namespace tqa::detail
