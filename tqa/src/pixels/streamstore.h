#pragma once
// Large outputs written past the caches. Each block of elements is converted into a
// buffer that stays in L1 and then copied out with non-temporal stores, which saves
// the read-for-ownership of every destination line. The bits stored are those the
// conversion gives; only the way they reach memory changes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace tqa::pixels {

// Outputs at least this large do not fit the caches.
inline constexpr std::size_t kStreamBytes = std::size_t{4} << 20;
// Bytes of output per buffered block: a multiple of 16 and of every element width.
inline constexpr std::size_t kStreamBlock = 4096;

namespace stream_detail {
extern std::atomic<std::size_t> g_streamBytes;
}

// The least output, in bytes, that is streamed: kStreamBytes unless a test lowered it.
inline std::size_t StreamBytes() noexcept { return stream_detail::g_streamBytes.load(std::memory_order_relaxed); }

// For tests: stream outputs from `bytes` on (kStreamBytes restores the shipping limit),
// so that outputs of a few elements reach the non-temporal path.
void SetStreamBytes(std::size_t bytes) noexcept;

// Bytes per buffered block: kStreamBlock, or less under a lowered limit, so that small
// streamed outputs still run whole blocks through the buffer. A multiple of 64.
inline std::size_t StreamBlockBytes() noexcept {
  return std::clamp<std::size_t>(StreamBytes() / 64 * 64, 64, kStreamBlock);
}

// Converts n elements of SSize bytes at s into elements of DSize bytes at d with
// convert(dst, src, k), which must handle any k (0 included). d must be aligned to
// DSize, so that the first 16-byte boundary falls on an element.
template <std::size_t DSize, std::size_t SSize, class Convert>
void StreamThroughBuffer(unsigned char* d, const unsigned char* s, std::size_t n, Convert convert) {
  static_assert(kStreamBlock % 16 == 0 && kStreamBlock % DSize == 0 && 64 % DSize == 0);
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(d) % 16;
  std::size_t i = misalign == 0 ? 0 : (16 - misalign) / DSize;
  if (i > n) i = n;
  convert(d, s, i);
  const std::size_t block = StreamBlockBytes();
  const std::size_t per = block / DSize;
  alignas(64) unsigned char buffer[kStreamBlock];
  for (; i + per <= n; i += per) {
    convert(buffer, s + i * SSize, per);
    unsigned char* out = d + i * DSize;
    for (std::size_t b = 0; b < block; b += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + b), _mm_load_si128(reinterpret_cast<const __m128i*>(buffer + b)));
    }
  }
  _mm_sfence();
  convert(d + i * DSize, s + i * SSize, n - i);
}

}  // namespace tqa::pixels
