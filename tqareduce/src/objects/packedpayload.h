#pragma once
// Packed record payloads: one raw transfer of a fixed number of bytes that begins with a
// uint32 size and a uint32 version, then fields at fixed offsets with no alignment. They
// are little-endian whatever the stream's byte-order flag says, so that a stored payload
// can be patched in place by offset. Every field goes through memcpy: the offsets are
// unaligned and the buffer is plain bytes.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tqa/numcast.h"

namespace tqa {
class IFile;
}

namespace tqa::reduce::packed {

static_assert(std::endian::native == std::endian::little, "packed payloads are stored as the host lays values out");

inline constexpr size_t kSizeField = 0;
inline constexpr size_t kVersionField = 4;

template <class T>
T Get(const uint8_t* record, size_t offset) noexcept {
  return num::load<T>(record + offset);
}
template <class T>
void Put(uint8_t* record, size_t offset, T value) noexcept {
  num::store(record + offset, value);
}

// Flags are whole bytes: any byte but 0 is set; a set flag is stored as 1.
inline bool GetFlag(const uint8_t* record, size_t offset) noexcept { return record[offset] != 0; }
inline void PutFlag(uint8_t* record, size_t offset, bool value) noexcept { record[offset] = value ? 1 : 0; }

// A text field of width bytes: the text up to its first NUL, cut to width bytes, zeros
// behind; a text that fills the field has no terminator. Read back up to the first NUL or
// the end of the field.
std::string GetText(const uint8_t* record, size_t offset, size_t width);
void PutText(uint8_t* record, size_t offset, size_t width, const std::string& text) noexcept;

// Reads size bytes into record. False, with a log line under where ("CClass::Load"), when
// fewer arrive, when the size field is not size or when the version field lies above
// maxVersion; the caller then takes nothing from the buffer.
bool ReadRecord(IFile* file, uint8_t* record, uint32_t size, uint32_t maxVersion, const char* where);
// Fills the size and version fields and writes the size bytes in one transfer.
bool WriteRecord(IFile* file, uint8_t* record, uint32_t size, uint32_t version);

}  // namespace tqa::reduce::packed
