#pragma once
// ConvertTemperatureKernel<Dst, Src>: one instance per ordered pair of the nine numeric
// element types, made from the type list by the kernels_*.cpp units.
//
// Every element follows one definition (FormulaElement, SameScaleElement). The element
// loop applies it in index order, reading source element i just before writing
// destination element i, which fixes the result when the arrays overlap. When they do
// not overlap, blocks of elements go through the same steps a stage at a time (widen,
// formula, narrow), with SSE2 or, where the processor has it, AVX2 operations whose
// per-element results are those of the scalar code: the x86 truncating conversions
// give the integer-indefinite value for NaN and out-of-range values, exactly what
// tqa::num::trunc_i32 gives.

#include <emmintrin.h>
#include <immintrin.h>
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "pixels/streamstore.h"
#include "platform/cpu.h"
#include "tqa/tempformulas.h"
#include "tqa/numcast.h"
#include "tqa/temptype.h"

namespace tqa::temperature {

template <class... T>
struct TypeList {};

// In the order of their EDataType values (UInt64 left out).
using ElementTypes = TypeList<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, int64_t, float, double>;
constexpr size_t kNumTypes = 9;

using KernelFn = void (*)(void* dst, const void* src, uint32_t count, ETempType from, ETempType to);
using KernelRow = std::array<KernelFn, kNumTypes>;

// Rows of the dispatch table by destination type, defined in the kernels_*.cpp units.
extern const KernelRow kRowInt8, kRowUInt8, kRowInt16, kRowUInt16, kRowInt32, kRowUInt32, kRowInt64,
    kRowFlt32, kRowFlt64;

// Elements per block of the vector paths; a block lives in local arrays.
constexpr uint32_t kBlock = 32;
// Fewer elements than this go through the element loop alone.
constexpr uint32_t kVectorMin = 8;

template <class T>
constexpr bool kIsFloat = std::is_floating_point_v<T>;
// Integer types a floating value reaches through the 32-bit intermediate.
template <class T>
constexpr bool kViaInt32 = std::is_integral_v<T> && (sizeof(T) < 4 || std::is_same_v<T, int32_t>);
// Integer sources that AVX2 widens to double four at a time (a 64-bit integer it cannot).
template <class T>
constexpr bool kAvx2Integer = std::is_integral_v<T> && sizeof(T) <= 4;

// The byte ranges [d, d + dBytes) and [s, s + sBytes) share no byte.
inline bool Disjoint(const unsigned char* d, size_t dBytes, const unsigned char* s, size_t sBytes) noexcept {
  const auto da = reinterpret_cast<uintptr_t>(d);
  const auto sa = reinterpret_cast<uintptr_t>(s);
  return da >= sa + sBytes || sa >= da + dBytes;
}

// ---- The element definitions ----

// A formula result (double) as a value of the source type.
template <class S>
inline S ToSource(double r) noexcept {
  if constexpr (kIsFloat<S>) {
    return static_cast<S>(r);
  } else {
    return num::float_to_int<S>(r);
  }
}

// Widen to double, apply the formula, convert to the source type, then to the
// destination type. A Flt32 source skips its own rounding for 8 and 16-bit destinations.
template <class D, class S, int F>
inline D FormulaElement(S s) noexcept {
  const double r = ApplyFormula<F>(static_cast<double>(s));
  if constexpr (std::is_same_v<S, float> && std::is_integral_v<D> && sizeof(D) < 4) {
    return num::float_to_int<D>(r);
  } else {
    return num::convert<D>(ToSource<S>(r));
  }
}

// ---- Stages of the vector paths, each over one block of n <= kBlock elements ----

// Truncation through the 32-bit intermediate, two doubles per operation.
inline void TruncateToInt32(const double* r, int32_t* out, uint32_t n) noexcept {
  uint32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128i v = _mm_cvttpd_epi32(_mm_loadu_pd(r + j));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), v);
  }
  for (; j < n; ++j) out[j] = num::trunc_i32(r[j]);
}

template <int F>
inline void FormulaBlock(double* t, uint32_t n) noexcept {
  uint32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    Double2 v;
    std::memcpy(&v, t + j, sizeof v);
    v = ApplyFormula<F>(v);
    std::memcpy(t + j, &v, sizeof v);
  }
  for (; j < n; ++j) t[j] = ApplyFormula<F>(t[j]);
}

// The plain element conversion of a block.
template <class D, class S>
inline void ConvertBlock(const S* a, D* out, uint32_t n) noexcept {
  if constexpr (kIsFloat<S> && kViaInt32<D>) {
    double w[kBlock];
    int32_t i[kBlock];
    for (uint32_t j = 0; j < n; ++j) w[j] = static_cast<double>(a[j]);
    TruncateToInt32(w, i, n);
    for (uint32_t j = 0; j < n; ++j) out[j] = static_cast<D>(i[j]);
  } else {
    for (uint32_t j = 0; j < n; ++j) out[j] = num::convert<D>(a[j]);
  }
}

// Formula results of a block to destination elements, as FormulaElement does it.
template <class D, class S>
inline void NarrowBlock(const double* t, D* out, uint32_t n) noexcept {
  if constexpr (kViaInt32<S> || (std::is_same_v<S, float> && std::is_integral_v<D> && sizeof(D) < 4)) {
    int32_t i[kBlock];
    TruncateToInt32(t, i, n);
    if constexpr (kViaInt32<S>) {
      for (uint32_t j = 0; j < n; ++j) out[j] = num::convert<D>(static_cast<S>(i[j]));
    } else {
      for (uint32_t j = 0; j < n; ++j) out[j] = static_cast<D>(i[j]);
    }
  } else if constexpr (kIsFloat<S>) {
    S a[kBlock];
    for (uint32_t j = 0; j < n; ++j) a[j] = static_cast<S>(t[j]);
    ConvertBlock<D, S>(a, out, n);
  } else {
    // UInt32 and Int64 sources go through the 64-bit intermediate, one at a time.
    for (uint32_t j = 0; j < n; ++j) out[j] = num::convert<D>(ToSource<S>(t[j]));
  }
}

// One block of n elements from index i, source to destination memory. Always inlined,
// so that the calls with n = kBlock get their loops of constant length.
template <class D, class S, int F>
__attribute__((always_inline)) inline void FormulaBlockStep(unsigned char* d, const unsigned char* s, size_t i,
                                                            uint32_t n) noexcept {
  S a[kBlock];
  double t[kBlock];
  D out[kBlock];
  std::memcpy(a, s + i * sizeof(S), n * sizeof(S));
  for (uint32_t j = 0; j < n; ++j) t[j] = static_cast<double>(a[j]);
  FormulaBlock<F>(t, n);
  NarrowBlock<D, S>(t, out, n);
  std::memcpy(d + i * sizeof(D), out, n * sizeof(D));
}

template <class D, class S>
__attribute__((always_inline)) inline void ConvertBlockStep(unsigned char* d, const unsigned char* s, size_t i,
                                                            uint32_t n) noexcept {
  S a[kBlock];
  D out[kBlock];
  std::memcpy(a, s + i * sizeof(S), n * sizeof(S));
  ConvertBlock<D, S>(a, out, n);
  std::memcpy(d + i * sizeof(D), out, n * sizeof(D));
}

// ---- The vector paths ----

using RunFn = void (*)(unsigned char* d, const unsigned char* s, size_t n) noexcept;

// SSE2: all n elements (any n) in whole blocks of constant length, so that the stages
// compile to straight vector code, and one shorter block. F < 0 is the same-scale
// conversion.
template <class D, class S, int F>
void BlocksSse2(unsigned char* d, const unsigned char* s, size_t n) noexcept {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    if constexpr (F < 0) {
      ConvertBlockStep<D, S>(d, s, i, kBlock);
    } else {
      FormulaBlockStep<D, S, F>(d, s, i, kBlock);
    }
  }
  const auto rest = static_cast<uint32_t>(n - i);
  if (rest != 0) {
    if constexpr (F < 0) {
      ConvertBlockStep<D, S>(d, s, i, rest);
    } else {
      FormulaBlockStep<D, S, F>(d, s, i, rest);
    }
  }
}

// AVX2, for floating sources: the element definitions themselves over memory shown not
// to overlap, which the compiler vectorises four doubles wide. They are the scalar code
// (FMA is not enabled and contraction is off; the truncations select before they
// convert), so the bits are the element loop's.
template <class D, class S, int F>
[[gnu::target("avx2")]] void BlocksAvx2(unsigned char* __restrict d, const unsigned char* __restrict s,
                                        size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    const S v = num::load<S>(s + i * sizeof(S));
    if constexpr (F < 0) {
      num::store<D>(d + i * sizeof(D), num::convert<D>(v));
    } else {
      num::store<D>(d + i * sizeof(D), FormulaElement<D, S, F>(v));
    }
  }
}

// Four source integers at p as doubles (exact: every 32-bit integer is a double).
template <class S>
[[gnu::target("avx2")]] inline __m256d WidenAvx2(const unsigned char* p) noexcept {
  if constexpr (sizeof(S) == 1) {
    const __m128i v = _mm_cvtsi32_si128(num::load<int32_t>(p));
    return _mm256_cvtepi32_pd(std::is_signed_v<S> ? _mm_cvtepi8_epi32(v) : _mm_cvtepu8_epi32(v));
  } else if constexpr (sizeof(S) == 2) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_pd(std::is_signed_v<S> ? _mm_cvtepi16_epi32(v) : _mm_cvtepu16_epi32(v));
  } else if constexpr (std::is_signed_v<S>) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    // Unsigned: the value less 2^31 as a signed integer, then 2^31 added back, exactly.
    const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi32(INT32_MIN));
    return _mm256_add_pd(_mm256_cvtepi32_pd(v), _mm256_set1_pd(2147483648.0));
  }
}

// Four formula results as the source type's truncation (ToSource), in 32 bits: through
// the int32 intermediate, whose vector conversion gives the integer-indefinite value
// exactly as trunc_i32 does; a UInt32 source through int64, whose low 32 bits its
// results (below 2^34 in magnitude for every formula, never NaN) give by rounding toward
// zero and adding 1.5 x 2^52, after which the low mantissa bits are the integer's.
template <class S>
[[gnu::target("avx2")]] inline __m128i TruncateAvx2(__m256d r) noexcept {
  if constexpr (kViaInt32<S>) {
    return _mm256_cvttpd_epi32(r);
  } else {
    static_assert(std::is_same_v<S, uint32_t>);
    const __m256d t = _mm256_round_pd(r, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(t, _mm256_set1_pd(6755399441055744.0)));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bits, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
  }
}

// Four int32 as the 8, 16 or 32-bit source type's values, extended back to 32 bits.
template <class S>
[[gnu::target("avx2")]] inline __m128i LowBits(__m128i v) noexcept {
  if constexpr (sizeof(S) == 4) {
    return v;
  } else if constexpr (std::is_signed_v<S>) {
    constexpr int shift = 32 - 8 * static_cast<int>(sizeof(S));
    return _mm_srai_epi32(_mm_slli_epi32(v, shift), shift);
  } else {
    return _mm_and_si128(v, _mm_set1_epi32(sizeof(S) == 1 ? 0xff : 0xffff));
  }
}

// AVX2, for integer sources: whole blocks widened, converted and truncated four at a
// time, then narrowed element by element as FormulaElement does; the rest of the
// elements as the SSE2 blocks do them.
template <class D, class S, int F>
[[gnu::target("avx2")]] void FormulaBlocksAvx2(unsigned char* __restrict d, const unsigned char* __restrict s,
                                               size_t n) noexcept {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    if constexpr (std::is_same_v<D, float> && kViaInt32<S>) {
      // The common case whole: low bits of the source type, then to float.
      for (uint32_t j = 0; j < kBlock; j += 4) {
        __m256d r = WidenAvx2<S>(s + (i + j) * sizeof(S));
        ApplyFormulaInPlace<F>(r);
        const __m128i v = TruncateAvx2<S>(r);
        _mm_storeu_ps(reinterpret_cast<float*>(d + (i + j) * sizeof(float)), _mm_cvtepi32_ps(LowBits<S>(v)));
      }
      continue;
    }
    alignas(16) int32_t w[kBlock];
    for (uint32_t j = 0; j < kBlock; j += 4) {
      __m256d r = WidenAvx2<S>(s + (i + j) * sizeof(S));
      ApplyFormulaInPlace<F>(r);
      _mm_store_si128(reinterpret_cast<__m128i*>(w + j), TruncateAvx2<S>(r));
    }
    D out[kBlock];
    for (uint32_t j = 0; j < kBlock; ++j) out[j] = num::convert<D>(static_cast<S>(w[j]));
    std::memcpy(d + i * sizeof(D), out, sizeof out);
  }
  if (i < n) BlocksSse2<D, S, F>(d + i * sizeof(D), s + i * sizeof(S), n - i);
}

// n elements of arrays that do not overlap. Widening outputs too large for the caches
// (their stores dominate) go out through the L1 buffer with non-temporal stores.
template <class D, class S, int F>
void VectorRun(unsigned char* d, const unsigned char* s, size_t n) noexcept {
  RunFn run = &BlocksSse2<D, S, F>;
  if constexpr (kIsFloat<S>) {
    if (platform::CpuHas(platform::kCpuAvx2)) run = &BlocksAvx2<D, S, F>;
  } else if constexpr (kAvx2Integer<S> && F >= 0) {
    if (platform::CpuHas(platform::kCpuAvx2)) run = &FormulaBlocksAvx2<D, S, F>;
  }
  if constexpr (sizeof(D) > sizeof(S)) {
    if (n * sizeof(D) >= pixels::StreamBytes() && reinterpret_cast<uintptr_t>(d) % sizeof(D) == 0) {
      pixels::StreamThroughBuffer<sizeof(D), sizeof(S)>(d, s, n, run);
      return;
    }
  }
  run(d, s, n);
}

// ---- The loops ----

template <class D, class S, int F>
void FormulaLoop(unsigned char* d, const unsigned char* s, uint32_t count) noexcept {
  uint32_t i = 0;
  if (count >= kVectorMin && Disjoint(d, size_t{count} * sizeof(D), s, size_t{count} * sizeof(S))) {
    VectorRun<D, S, F>(d, s, count);
    return;
  }
#pragma GCC unroll 4
  for (; i < count; ++i) {
    const S v = num::load<S>(s + size_t{i} * sizeof(S));
    num::store<D>(d + size_t{i} * sizeof(D), FormulaElement<D, S, F>(v));
  }
}

using LoopFn = void (*)(unsigned char* d, const unsigned char* s, uint32_t count) noexcept;

// Formula loops by from * 4 + to; the four equal-scale slots are never taken.
template <class D, class S, int F>
constexpr LoopFn FormulaLoopEntry() noexcept {
  if constexpr (F % 5 == 0) {
    return nullptr;
  } else {
    return &FormulaLoop<D, S, F>;
  }
}
template <class D, class S, int... F>
constexpr std::array<LoopFn, 16> FormulaLoops(std::integer_sequence<int, F...>) noexcept {
  return {FormulaLoopEntry<D, S, F>()...};
}

// Int16 and Int32 to Int64 with the SSE4.1 sign extensions.
template <class S>
__attribute__((target("sse4.1"))) void SignExtendToInt64(unsigned char* d, const unsigned char* s,
                                                         uint32_t count) noexcept {
  uint32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    __m128i v;
    if constexpr (std::is_same_v<S, int32_t>) {
      v = _mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + size_t{i} * 4)));
    } else {
      v = _mm_cvtepi16_epi64(_mm_cvtsi32_si128(num::load<int32_t>(s + size_t{i} * 2)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + size_t{i} * 8), v);
  }
  for (; i < count; ++i) num::store<int64_t>(d + size_t{i} * 8, num::load<S>(s + size_t{i} * sizeof(S)));
}

template <class D, class S>
void SameScaleLoop(unsigned char* d, const unsigned char* s, uint32_t count) noexcept {
  const bool disjoint = Disjoint(d, size_t{count} * sizeof(D), s, size_t{count} * sizeof(S));
  if constexpr (std::is_same_v<D, S>) {
    // The bits as they are: NaN payloads, signalling NaNs and -0 arrive unchanged.
    if (disjoint) {
      std::memcpy(d, s, size_t{count} * sizeof(S));
    } else {
      for (uint32_t i = 0; i < count; ++i) std::memmove(d + size_t{i} * sizeof(S), s + size_t{i} * sizeof(S), sizeof(S));
    }
    return;
  } else {
    if constexpr (std::is_same_v<D, int64_t> && (std::is_same_v<S, int16_t> || std::is_same_v<S, int32_t>)) {
      if (count >= 2 && disjoint && platform::CpuHas(platform::kCpuSse41)) {
        SignExtendToInt64<S>(d, s, count);
        return;
      }
    } else if (count >= kVectorMin && disjoint) {
      VectorRun<D, S, -1>(d, s, count);
      return;
    }
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) {
      const S v = num::load<S>(s + size_t{i} * sizeof(S));
      num::store<D>(d + size_t{i} * sizeof(D), num::convert<D>(v));
    }
  }
}

}  // namespace tqa::temperature

namespace tqa {

template <class D, class S>
void ConvertTemperatureKernel(void* dst, const void* src, uint32_t count, ETempType from, ETempType to) {
  using namespace temperature;
  if (count == 0) return;
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  if (from == to) {
    if (dst != src) SameScaleLoop<D, S>(d, s, count);
    return;
  }
  const auto f = static_cast<int32_t>(from);
  const auto t = static_cast<int32_t>(to);
  if (f < 0 || f > 3 || t < 0 || t > 3) return;
  // The formula's loop, chosen once for the whole call.
  constexpr auto loops = FormulaLoops<D, S>(std::make_integer_sequence<int, 16>{});
  loops[f * 4 + t](d, s, count);
}

}  // namespace tqa

namespace tqa::temperature {

template <class D, class... S>
constexpr KernelRow MakeRow(TypeList<S...>) noexcept {
  return KernelRow{&tqa::ConvertTemperatureKernel<D, S>...};
}

}  // namespace tqa::temperature
