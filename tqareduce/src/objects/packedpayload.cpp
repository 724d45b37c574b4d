/*
 * Moves text fields and whole records between memory and a file. ReadRecord checks the size and
 * version fields after one raw read, and WriteRecord fills both before one raw write.
 */
#include "packedpayload.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "tqa/ifile.h"
#include "tqa/log.h"

namespace tqa::reduce::packed {

std::string GetText(const uint8_t* record, size_t offset, size_t width) {
  const char* field = reinterpret_cast<const char*>(record + offset);
  // The search stops at width, since a full field has no NUL.
  const void* nul = std::memchr(field, 0, width);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}

void PutText(uint8_t* record, size_t offset, size_t width, const std::string& text) noexcept {
  // Without a NUL, find gives npos, the largest value, so another bound wins. With width 8, "abc"
  // copies 3 bytes and clears 5; ten characters copy 8 and clear none.
  const size_t n = std::min({text.find('\0'), text.size(), width});
  std::memcpy(record + offset, text.data(), n);
  std::memset(record + offset + n, 0, width - n);
}

bool ReadRecord(IFile* file, uint8_t* record, uint32_t size, uint32_t maxVersion, const char* where) {
  if (file == nullptr) return false;
  if (!file->ReadBytes(record, size)) {
    logger()->WriteLine(fmt::format("{}: the payload ends before its {} bytes", where, size));
    return false;
  }
  const auto storedSize = Get<uint32_t>(record, kSizeField);
  const auto storedVersion = Get<uint32_t>(record, kVersionField);
  if (storedSize != size) {
    logger()->WriteLine(fmt::format("{}: the record says it holds {} bytes, not {}", where, storedSize, size));
    return false;
  }
  if (storedVersion > maxVersion) {
    logger()->WriteLine(fmt::format("{}: record version {:#x} is newer than this reader ({:#x} at most)", where,
                                    storedVersion, maxVersion));
    return false;
  }
  return true;
}

// The caller's buffer gets its size and version even when file is null.
bool WriteRecord(IFile* file, uint8_t* record, uint32_t size, uint32_t version) {
  Put(record, kSizeField, size);
  Put(record, kVersionField, version);
  return file != nullptr && file->WriteBytes(record, size);
}

}  // namespace tqa::reduce::packed
