#pragma once
// The radiometric segment layout shared by the container functions and the JPEG writer
// and reader. Plain functions only: the JPEG codec calls them inside frames that a codec
// error leaves by longjmp.

#include <cstdint>
#include <cstring>

#include "tqa/radiometricjpeg.h"

namespace tqa::detail {

inline constexpr uint32_t kRadiometricHeader = 8;  // "VOLQ", 0, 1, part, last part
inline constexpr uint64_t kMaxRadiometricSize = 0xFFFFFFFFu;

// Segments for an embedded file of size bytes (0 for an empty file).
inline uint64_t RadiometricSegmentCount(uint64_t size) {
  return (size + kRadiometricChunk - 1) / kRadiometricChunk;
}

inline void RadiometricDataHeader(uint8_t* out, uint64_t index, uint64_t count) {
  std::memcpy(out, "VOLQ", 4);
  out[4] = 0;
  out[5] = 1;
  out[6] = static_cast<uint8_t>(index);  // part indexes are kept in 8 bits
  out[7] = static_cast<uint8_t>(count - 1);
}

// Segment data that makes a segment radiometric for the container functions.
inline bool IsRadiometricData(uint8_t code, const uint8_t* data, uint32_t length) {
  return code == 0xE1 && length >= kRadiometricHeader && std::memcmp(data, "VOLQ", 5) == 0;
}

}  // namespace tqa::detail
