#pragma once
// The disjoint loops of the camera's own case, 16-bit samples into 16-bit samples with a
// gain, written out in SSE2 (baseline x86-64): eight pixels a step. The compiler's own
// vectorisation of the generic loop spends most of its time on the guards of the
// truncation and on narrowing int32 to 16 bits; here the instructions give the rule's
// results directly:
// - cvtdq2ps rounds an integer to nearest (exact for 16-bit values), mulps and addps are
//   the separately rounded float operations of the rule;
// - the clamp is two compares and two selects, upper bound first, a NaN failing both;
// - cvttps2dq truncates toward zero and gives 0x80000000 for NaN and for every value out
//   of the int32 range, which is the rule's "integer indefinite";
// - sign-extending the low 16 bits in each lane makes packssdw keep exactly those bits.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tqa::reduce::nuc {

template <class D, class S, bool Gain>
inline constexpr bool kHasSse2Block =
    Gain && (std::is_same_v<S, int16_t> || std::is_same_v<S, uint16_t>) &&
    (std::is_same_v<D, int16_t> || std::is_same_v<D, uint16_t>);

// Eight 16-bit samples as two vectors of four int32.
template <class S>
[[gnu::always_inline]] inline void Widen16(__m128i v, __m128i& lo, __m128i& hi) noexcept {
  if constexpr (std::is_same_v<S, int16_t>) {
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
  } else {
    lo = _mm_unpacklo_epi16(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi16(v, _mm_setzero_si128());
  }
}

// hi < v ? hi : (v < lo ? lo : v), lane by lane.
[[gnu::always_inline]] inline __m128 ClampPs(__m128 v, __m128 lo, __m128 hi) noexcept {
  const __m128 above = _mm_cmplt_ps(hi, v);
  const __m128 below = _mm_cmplt_ps(v, lo);
  const __m128 low = _mm_or_ps(_mm_and_ps(below, lo), _mm_andnot_ps(below, v));
  return _mm_or_ps(_mm_and_ps(above, hi), _mm_andnot_ps(above, low));
}

// Pixels 0 to n - n % 8 of the disjoint loop; returns how many it did.
template <class D, class S, bool Clamp, bool Offset>
std::size_t Sse2Block16(unsigned char* __restrict d, const unsigned char* __restrict s,
                        const unsigned char* __restrict g, const unsigned char* __restrict o, std::size_t n,
                        float lo32, float hi32) noexcept {
  const __m128 lo = _mm_set1_ps(lo32);
  const __m128 hi = _mm_set1_ps(hi32);
  const std::size_t blocks = n / 8 * 8;
  for (std::size_t i = 0; i < blocks; i += 8) {
    __m128i x0, x1;
    Widen16<S>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i)), x0, x1);
    __m128 v0 = _mm_mul_ps(_mm_cvtepi32_ps(x0), _mm_loadu_ps(reinterpret_cast<const float*>(g + 4 * i)));
    __m128 v1 = _mm_mul_ps(_mm_cvtepi32_ps(x1), _mm_loadu_ps(reinterpret_cast<const float*>(g + 4 * i + 16)));
    if constexpr (Offset) {
      __m128i o0, o1;
      Widen16<int16_t>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 2 * i)), o0, o1);
      v0 = _mm_add_ps(v0, _mm_cvtepi32_ps(o0));
      v1 = _mm_add_ps(v1, _mm_cvtepi32_ps(o1));
    }
    if constexpr (Clamp) {
      v0 = ClampPs(v0, lo, hi);
      v1 = ClampPs(v1, lo, hi);
    }
    const __m128i t0 = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(v0), 16), 16);
    const __m128i t1 = _mm_srai_epi32(_mm_slli_epi32(_mm_cvttps_epi32(v1), 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * i), _mm_packs_epi32(t0, t1));
  }
  return blocks;
}

}  // namespace tqa::reduce::nuc
