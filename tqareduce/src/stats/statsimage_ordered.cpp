// The image form for the element types whose sums are always taken in order: Int32,
// UInt32, Int64, Flt32 and Flt64; and the AVX2 runs of Flt32.
//
// The ordered double sums are a chain of additions, one value after the other, and the
// bits of the result depend on that order; that chain is the floor of a pass. The AVX2
// run keeps it and moves everything else off it: 8 pixels a step are loaded, tested and
// widened at once, a pixel that takes no part adds -0.0 (which leaves every sum as it is,
// -0.0 and NaN included), and the extremes are kept per lane, reduced at the end of the
// run and placed at their first pixel of the run, so that among equal values the first in
// raster order stays and NaN never replaces one, as in the scalar pass.
#include <immintrin.h>

#include <bit>
#include <limits>

#include "statsimage.h"

namespace tqa::reduce::stats {

namespace {

#define TQA_AVX2 [[gnu::target("avx2")]] inline

// One step of 8 pixels: the values, and which are considered and which valid, as lanes
// of all ones, as bits and (valid) as bytes in the low half.
struct FloatStep {
  __m256 values;
  __m256 considered;
  __m256 valid;
  __m128i validBytes;
  __m128i statusBytes;
  uint32_t consideredBits;
  uint32_t validBits;
};

template <bool kMask, bool kStatus>
TQA_AVX2 FloatStep LoadStep(const unsigned char* elements, const uint8_t* mask, const uint8_t* status,
                            uint64_t i) noexcept {
  FloatStep s;
  s.values = _mm256_loadu_ps(reinterpret_cast<const float*>(elements + i * sizeof(float)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i considered = ones;
  if constexpr (kMask) {
    uint64_t m = 0;
    std::memcpy(&m, mask + i, sizeof m);
    considered = _mm_xor_si128(_mm_cmpeq_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(m)), zero), ones);
  }
  __m128i valid = considered;
  s.statusBytes = zero;
  if constexpr (kStatus) {
    uint64_t b = 0;
    std::memcpy(&b, status + i, sizeof b);
    s.statusBytes = _mm_cvtsi64_si128(static_cast<int64_t>(b));
    const __m128i kept = _mm_cmpeq_epi8(_mm_and_si128(s.statusBytes, _mm_set1_epi8(kStatsExcluded)), zero);
    valid = _mm_and_si128(valid, kept);
  }
  s.validBytes = valid;
  s.considered = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(considered));
  s.valid = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(valid));
  s.consideredBits = static_cast<uint32_t>(_mm256_movemask_ps(s.considered));
  s.validBits = static_cast<uint32_t>(_mm256_movemask_ps(s.valid));
  return s;
}

// The first of the n (a multiple of 8) pixels whose value equals v, among the considered
// or the valid ones; the caller knows there is one.
template <bool kMask, bool kStatus>
TQA_AVX2 uint64_t Locate(const unsigned char* elements, const uint8_t* mask, const uint8_t* status, uint64_t n,
                         float v, bool considered) noexcept {
  const __m256 target = _mm256_set1_ps(v);
  for (uint64_t i = 0; i < n; i += 8) {
    const FloatStep s = LoadStep<kMask, kStatus>(elements, mask, status, i);
    const uint32_t hit = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(s.values, target, _CMP_EQ_OQ))) &
                         (considered ? s.consideredBits : s.validBits);
    if (hit != 0) return i + static_cast<uint64_t>(std::countr_zero(hit));
  }
  return 0;
}

TQA_AVX2 float Lowest(__m256 v) noexcept {
  alignas(32) float a[8];
  _mm256_store_ps(a, v);
  float r = a[0];
  for (int i = 1; i < 8; ++i) r = a[i] < r ? a[i] : r;
  return r;
}

TQA_AVX2 float Highest(__m256 v) noexcept {
  alignas(32) float a[8];
  _mm256_store_ps(a, v);
  float r = a[0];
  for (int i = 1; i < 8; ++i) r = a[i] > r ? a[i] : r;
  return r;
}

// Folds a run's extremes into the pass's. lo and hi are the lanes' extremes over the
// run's pixels that are not NaN (+inf and -inf when there are none); first is the run's
// first pixel of the set, which opens the extremes of a pass that had none. A pass opened
// by NaN keeps it.
template <bool kMask, bool kStatus>
TQA_AVX2 void Merge(Extremes<float>& ex, uint64_t before, __m256 lo, __m256 hi, uint64_t first,
                    const unsigned char* elements, const uint8_t* mask, const uint8_t* status, uint64_t at,
                    uint64_t n, bool considered) noexcept {
  const auto value = [&](uint64_t i) { return num::load<float>(elements + i * sizeof(float)); };
  if (before == 0) ex.First(value(first), at + first);
  if (ex.min != ex.min) return;
  const float low = Lowest(lo), high = Highest(hi);
  if (low < ex.min) {
    const uint64_t i = Locate<kMask, kStatus>(elements, mask, status, n, low, considered);
    ex.min = value(i);
    ex.minAt = at + i;
  }
  if (high > ex.max) {
    const uint64_t i = Locate<kMask, kStatus>(elements, mask, status, n, high, considered);
    ex.max = value(i);
    ex.maxAt = at + i;
  }
}

template <bool kMask, bool kStatus>
[[gnu::target("avx2")]] void FloatRun(ImagePass<float>& p, const unsigned char* elements, uint64_t at, uint64_t n,
                                      const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept {
  const uint64_t vec = n & ~uint64_t{7};
  if (vec > 0) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const __m256 nan = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    const __m256 none = _mm256_set1_ps(-0.0f);
    // _mm256_min_ps(a, b) gives b when a is NaN: a pixel that is NaN or takes no part
    // (made NaN) leaves the lane as it was.
    __m256 vmin = _mm256_set1_ps(kInf), vmax = _mm256_set1_ps(-kInf);
    __m256 amin = vmin, amax = vmax;
    __m128i flags = _mm_setzero_si128();
    uint64_t valid = 0, considered = 0;
    uint64_t firstValid = 0, firstConsidered = 0, lastConsidered = 0;
    bool anyValid = false, anyConsidered = false;
    double sum = p.moments.sum, squares = p.moments.squares;
    alignas(32) double d[8];
    alignas(32) double q[8];
    for (uint64_t i = 0; i < vec; i += 8) {
      const FloatStep s = LoadStep<kMask, kStatus>(elements, mask, status, i);
      __m256 w = s.values;
      if constexpr (kMask || kStatus) {
        const __m256 v = _mm256_blendv_ps(nan, w, s.valid);
        vmin = _mm256_min_ps(v, vmin);
        vmax = _mm256_max_ps(v, vmax);
        valid += static_cast<uint64_t>(std::popcount(s.validBits));
        if (!anyValid && s.validBits != 0) {
          anyValid = true;
          firstValid = i + static_cast<uint64_t>(std::countr_zero(s.validBits));
        }
        w = _mm256_blendv_ps(none, w, s.valid);
      } else {
        vmin = _mm256_min_ps(w, vmin);
        vmax = _mm256_max_ps(w, vmax);
      }
      if constexpr (kStatus) {
        const __m256 v = kMask ? _mm256_blendv_ps(nan, s.values, s.considered) : s.values;
        amin = _mm256_min_ps(v, amin);
        amax = _mm256_max_ps(v, amax);
        flags = _mm_or_si128(flags, _mm_and_si128(s.statusBytes, s.validBytes));
      }
      if constexpr (kMask) {
        considered += static_cast<uint64_t>(std::popcount(s.consideredBits));
        if (s.consideredBits != 0) {
          if (!anyConsidered) firstConsidered = i + static_cast<uint64_t>(std::countr_zero(s.consideredBits));
          anyConsidered = true;
          lastConsidered = i + 31 - static_cast<uint64_t>(std::countl_zero(s.consideredBits));
        }
      }
      const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(w));
      const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1));
      _mm256_store_pd(d, lo);
      _mm256_store_pd(d + 4, hi);
      _mm256_store_pd(q, _mm256_mul_pd(lo, lo));
      _mm256_store_pd(q + 4, _mm256_mul_pd(hi, hi));
      for (int j = 0; j < 8; ++j) {
        sum += d[j];
        squares += q[j];
      }
    }
    p.moments.sum = sum;
    p.moments.squares = squares;
    if constexpr (!kMask && !kStatus) {
      valid = vec;
      firstValid = 0;
    }
    if constexpr (!kMask) {
      considered = vec;
      firstConsidered = 0;
    }

    if (kMask && considered > 0)
      p.TakeBox(x + static_cast<int32_t>(firstConsidered), x + static_cast<int32_t>(lastConsidered), y);
    if (kStatus && considered > 0)
      Merge<kMask, kStatus>(p.all, p.seen, amin, amax, firstConsidered, elements, mask, status, at, vec, true);
    if (valid > 0)
      Merge<kMask, kStatus>(p.valid, p.count, vmin, vmax, firstValid, elements, mask, status, at, vec, false);
    if constexpr (kMask || kStatus) p.seen += considered;
    p.count += valid;
    alignas(16) uint8_t f[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), flags);
    for (uint8_t b : f) p.flags |= b;
  }
  if (n > vec)
    ScalarRun<float, kMask, kStatus, false>(p, elements + vec * sizeof(float), at + vec, n - vec,
                                            kMask ? mask + vec : nullptr, kStatus ? status + vec : nullptr,
                                            x + static_cast<int32_t>(vec), y);
}

}  // namespace

// Out of line: a function of another target cannot be a redeclaration of the header's.
template <bool kMask, bool kStatus>
void Avx2FloatRun(ImagePass<float>& p, const unsigned char* elements, uint64_t at, uint64_t n, const uint8_t* mask,
                  const uint8_t* status, int32_t x, int32_t y) noexcept {
  FloatRun<kMask, kStatus>(p, elements, at, n, mask, status, x, y);
}

constinit const std::array<ImageKernel, kStatsTypeCount - kExactTypeCount> kOrderedImageKernels =
    ImageKernelTable(OrderedTypes{});

}  // namespace tqa::reduce::stats
