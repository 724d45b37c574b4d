#pragma once
// Large outputs written past the caches. Each block of elements is converted into a
// buffer that stays in L1 and then copied out with non-temporal stores, which saves
// the read-for-ownership of every destination line. The bits stored are those the
// conversion gives; only the way they reach memory changes.

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace tqa::pixels {

// Outputs at least this large do not fit the caches.
inline constexpr std::size_t kStreamBytes = std::size_t{4} << 20;
// Bytes of output per buffered block: a multiple of 16 and of every element width.
inline constexpr std::size_t kStreamBlock = 4096;

// Converts n elements of SSize bytes at s into elements of DSize bytes at d with
// convert(dst, src, k), which must handle any k (0 included). d must be aligned to
// DSize, so that the first 16-byte boundary falls on an element.
template <std::size_t DSize, std::size_t SSize, std::size_t Block = kStreamBlock, class Convert>
void StreamThroughBuffer(unsigned char* d, const unsigned char* s, std::size_t n, Convert convert) {
  static_assert(Block % 16 == 0 && Block % DSize == 0);
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(d) % 16;
  std::size_t i = misalign == 0 ? 0 : (16 - misalign) / DSize;
  if (i > n) i = n;
  convert(d, s, i);
  constexpr std::size_t per = Block / DSize;
  alignas(64) unsigned char buffer[Block];
  for (; i + per <= n; i += per) {
    convert(buffer, s + i * SSize, per);
    unsigned char* out = d + i * DSize;
    for (std::size_t b = 0; b < Block; b += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + b), _mm_load_si128(reinterpret_cast<const __m128i*>(buffer + b)));
    }
  }
  _mm_sfence();
  convert(d + i * DSize, s + i * SSize, n - i);
}

}  // namespace tqa::pixels
