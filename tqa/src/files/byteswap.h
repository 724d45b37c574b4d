#pragma once
// Byte reversal of values and of arrays of fixed-width elements.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tqa::files {

inline void ReverseBytes(uint8_t* p, uint32_t width) { std::reverse(p, p + width); }

template <typename U, U (*Swap)(U)>
inline void ReverseWords(uint8_t* p, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i, p += sizeof(U)) {
    U v;
    std::memcpy(&v, p, sizeof v);
    v = Swap(v);
    std::memcpy(p, &v, sizeof v);
  }
}

inline uint16_t Swap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Swap64(uint64_t v) { return __builtin_bswap64(v); }

// Reverses the bytes of each of count elements of width bytes in place.
inline void ReverseElements(uint8_t* p, uint64_t count, uint32_t width) {
  switch (width) {
    case 0:
    case 1:
      return;
    case 2:
      return ReverseWords<uint16_t, Swap16>(p, count);
    case 4:
      return ReverseWords<uint32_t, Swap32>(p, count);
    case 8:
      return ReverseWords<uint64_t, Swap64>(p, count);
    default:
      for (uint64_t i = 0; i < count; ++i, p += width) ReverseBytes(p, width);
  }
}

}  // namespace tqa::files
