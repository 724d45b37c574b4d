// 16-bit counts into floats through one table, eight at a time with the AVX2 gather: the
// form every counts-based converter runs for every frame. Only where neither output
// overlaps the counts, so that the order of the reads and writes makes no difference;
// the pointers need no alignment.
#include <immintrin.h>

#include <cstdint>

#include "lutkernels.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce::lut {

namespace {

bool Overlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) noexcept {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + bBytes && y < x + aBytes;
}

uint32_t IndexAt(const unsigned char* in, uint32_t i, uint16_t lo, uint16_t hi) noexcept {
  return TableIndex(num::load<uint16_t>(in + 2 * std::size_t{i}), lo, hi);
}

// With zeros set, status bytes of 0 go out beside the values; kClamp false where the
// limits take in every count.
template <bool kClamp>
[[gnu::target("avx2")]] uint32_t GatherSteps(const unsigned char* in, unsigned char* out, uint32_t n, const float* lut,
                                             uint16_t lo, uint16_t hi, uint8_t* zeros) noexcept {
  const __m256i low = _mm256_set1_epi32(lo), high = _mm256_set1_epi32(hi);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (zeros != nullptr) _mm_storel_epi64(reinterpret_cast<__m128i*>(zeros + i), _mm_setzero_si128());
    __m256i k = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * std::size_t{i})));
    if constexpr (kClamp) {
      // lo below lo, else hi above hi, the lo test first (TableIndex).
      const __m256i v = k;
      k = _mm256_blendv_epi8(v, high, _mm256_cmpgt_epi32(v, high));
      k = _mm256_blendv_epi8(k, low, _mm256_cmpgt_epi32(low, v));
    }
    _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * std::size_t{i}), _mm256_i32gather_ps(lut, k, 4));
  }
  return i;
}

void GatherValues(const unsigned char* in, unsigned char* out, uint32_t n, const float* lut, uint16_t lo, uint16_t hi,
                  uint8_t* zeros) noexcept {
  const uint32_t i = lo == 0 && hi == 0xFFFF ? GatherSteps<false>(in, out, n, lut, lo, hi, zeros)
                                             : GatherSteps<true>(in, out, n, lut, lo, hi, zeros);
  for (uint32_t j = i; j < n; ++j) {
    num::store<float>(out + 4 * std::size_t{j}, lut[IndexAt(in, j, lo, hi)]);
    if (zeros != nullptr) zeros[j] = 0;
  }
}

}  // namespace

bool GatherCountsToFloats(const void* counts, void* floats, uint8_t* status, uint32_t n, const float* lut,
                          const uint8_t* lutStatus, uint16_t lo, uint16_t hi) noexcept {
  const auto* in = static_cast<const unsigned char*>(counts);
  auto* out = static_cast<unsigned char*>(floats);
  if (!CpuHas(kCpuAvx2) || n == 0) return false;
  if (Overlap(out, uint64_t{n} * 4, in, uint64_t{n} * 2)) return false;
  if (status != nullptr && Overlap(status, n, in, uint64_t{n} * 2)) return false;
  // Every index lies between the two limits: a table whose bytes there are all 0 gives
  // 0 for every pixel, written with the values.
  bool zero = status != nullptr;
  if (zero) {
    const uint32_t first = lo < hi ? lo : hi, end = (lo < hi ? hi : lo) + 1u;
    uint64_t any = 0;
    uint32_t k = first;
    for (; k + 8 <= end; k += 8) any |= num::load<uint64_t>(lutStatus + k);
    for (; k < end; ++k) any |= lutStatus[k];
    zero = any == 0;
  }
  GatherValues(in, out, n, lut, lo, hi, zero ? status : nullptr);
  if (status != nullptr && !zero)
    for (uint32_t i = 0; i < n; ++i) status[i] = lutStatus[IndexAt(in, i, lo, hi)];
  return true;
}

}  // namespace tqa::reduce::lut
