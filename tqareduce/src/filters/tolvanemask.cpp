/*
 * Ands a run of 16-bit words with one mask, 32 bytes at a time where the caller allows AVX2 and
 * word by word for the rest.
 */
#include <immintrin.h>

#include "filters/tolvanefilterparts.h"

namespace tqa::reduce::tolvane {

namespace {

// Returns the bytes done, so that the caller's loop can finish the tail: of 70 bytes, 64 here and
// three words there.
__attribute__((target("avx2"))) uint64_t MaskAvx2(uint8_t* out, const uint8_t* in, uint64_t bytes,
                                                  uint16_t mask) noexcept {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
  uint64_t x = 0;
  for (; x + 32 <= bytes; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_and_si256(v, m));
  }
  return x;
}

}  // namespace

void MaskWords(uint8_t* out, const uint8_t* in, uint64_t bytes, uint16_t mask, bool avx2) noexcept {
  uint64_t x = avx2 ? MaskAvx2(out, in, bytes, mask) : 0;
  for (; x + 2 <= bytes; x += 2) {
    const uint16_t w = static_cast<uint16_t>(num::load<uint16_t>(in + x) & mask);
    std::memcpy(out + x, &w, 2);
  }
}

}  // namespace tqa::reduce::tolvane
