// The image form for the 8- and 16-bit element types, and its exact runs with AVX2: 16
// pixels a step in 16-bit lanes. The sums are exact integers, so their order is free. The
// extremes of a run are reduced at its end and placed at their first pixel of the run, so
// that among equal values the first in raster order stays, as in the ordered pass.
#include <immintrin.h>

#include "statsimage.h"
#include "tqa/cpufeatures.h"

namespace tqa::reduce::stats {

bool UseAvx2() noexcept { return CpuHas(kCpuAvx2); }

namespace {

#define TQA_AVX2 [[gnu::target("avx2")]] inline

// 16-bit lanes per element type: 8-bit values widened by their signedness; comparisons
// signed but for UInt16.
template <class T>
TQA_AVX2 __m256i LoadLanes(const unsigned char* p) noexcept {
  if constexpr (sizeof(T) == 2) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  } else if constexpr (std::is_signed_v<T>) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  } else {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
}
template <class T>
TQA_AVX2 __m256i MinLanes(__m256i a, __m256i b) noexcept {
  if constexpr (std::is_same_v<T, uint16_t>) {
    return _mm256_min_epu16(a, b);
  } else {
    return _mm256_min_epi16(a, b);
  }
}
template <class T>
TQA_AVX2 __m256i MaxLanes(__m256i a, __m256i b) noexcept {
  if constexpr (std::is_same_v<T, uint16_t>) {
    return _mm256_max_epu16(a, b);
  } else {
    return _mm256_max_epi16(a, b);
  }
}
template <class T>
constexpr int16_t Lane(T v) noexcept {
  return static_cast<int16_t>(v);
}

// One step of 16 pixels: the values and which lanes are considered and valid, as 16-bit
// lanes of all ones; the same as bytes for the counts, the flags and the box.
struct Step {
  __m256i values;
  __m256i considered;
  __m256i valid;
  __m128i consideredBytes;
  __m128i validBytes;
  __m128i statusBytes;
};

template <class T, bool kMask, bool kStatus>
TQA_AVX2 Step Load(const unsigned char* elements, const uint8_t* mask, const uint8_t* status, uint64_t i) noexcept {
  Step s;
  s.values = LoadLanes<T>(elements + i * sizeof(T));
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  s.consideredBytes = ones;
  if constexpr (kMask) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
    s.consideredBytes = _mm_xor_si128(_mm_cmpeq_epi8(m, zero), ones);
  }
  s.validBytes = s.consideredBytes;
  s.statusBytes = zero;
  if constexpr (kStatus) {
    s.statusBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(status + i));
    const __m128i kept = _mm_cmpeq_epi8(_mm_and_si128(s.statusBytes, _mm_set1_epi8(kStatsExcluded)), zero);
    s.validBytes = _mm_and_si128(s.validBytes, kept);
  }
  s.considered = _mm256_cvtepi8_epi16(s.consideredBytes);
  s.valid = _mm256_cvtepi8_epi16(s.validBytes);
  return s;
}

// The first pixel of the n (a multiple of 16) whose value is v, among the considered or
// the valid ones; the caller knows there is one.
template <class T, bool kMask, bool kStatus>
TQA_AVX2 uint64_t Locate(const unsigned char* elements, const uint8_t* mask, const uint8_t* status, uint64_t n,
                         T v, bool considered) noexcept {
  const __m256i target = _mm256_set1_epi16(Lane(v));
  for (uint64_t i = 0; i < n; i += 16) {
    const Step s = Load<T, kMask, kStatus>(elements, mask, status, i);
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi16(s.values, target), considered ? s.considered : s.valid);
    const auto bits = static_cast<uint32_t>(_mm256_movemask_epi8(hit));
    if (bits != 0) return i + static_cast<uint64_t>(__builtin_ctz(bits) / 2);
  }
  return 0;
}

template <class T>
TQA_AVX2 void Reduce(__m256i vmin, __m256i vmax, T& lo, T& hi) noexcept {
  alignas(32) int16_t a[16], b[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), vmin);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), vmax);
  lo = static_cast<T>(a[0]);
  hi = static_cast<T>(b[0]);
  for (int i = 1; i < 16; ++i) {
    lo = std::min(lo, static_cast<T>(a[i]));
    hi = std::max(hi, static_cast<T>(b[i]));
  }
}

TQA_AVX2 uint64_t SumLanes16(__m256i v) noexcept {
  const __m256i wide = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
  alignas(32) int32_t a[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), wide);
  int64_t sum = 0;
  for (int32_t x : a) sum += x;
  return static_cast<uint64_t>(sum);
}

// Folds the extremes of a run's n vector pixels into the pass: the pass's own when they
// are not beaten, else the run's first pixel of the new extreme.
template <class T, bool kMask, bool kStatus>
TQA_AVX2 void Merge(Extremes<T>& ex, uint64_t before, T lo, T hi, const unsigned char* elements, const uint8_t* mask,
                    const uint8_t* status, uint64_t at, uint64_t n, bool considered) noexcept {
  if (before == 0 || lo < ex.min) {
    ex.min = lo;
    ex.minAt = at + Locate<T, kMask, kStatus>(elements, mask, status, n, lo, considered);
  }
  if (before == 0 || hi > ex.max) {
    ex.max = hi;
    ex.maxAt = at + Locate<T, kMask, kStatus>(elements, mask, status, n, hi, considered);
  }
}

template <class T, bool kMask, bool kStatus>
[[gnu::target("avx2")]] void VectorRun(ImagePass<T>& p, const unsigned char* elements, uint64_t at, uint64_t n,
                                     const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept {
  static_assert(kExactSums<T>);
  // A run of kRun pixels keeps the 16-bit lane counters and the 32-bit lane sums in range.
  const uint64_t vec = n & ~uint64_t{15};
  if (vec > 0) {
    constexpr T kHighest = std::numeric_limits<T>::max(), kLowest = std::numeric_limits<T>::min();
    // UInt16 lanes are summed less 2^15, as signed 16-bit values the multiply-add takes.
    constexpr int64_t kBias = std::is_same_v<T, uint16_t> ? 32768 : 0;
    const __m256i highest = _mm256_set1_epi16(Lane(kHighest)), lowest = _mm256_set1_epi16(Lane(kLowest));
    const __m256i zero = _mm256_setzero_si256();
    __m256i vmin = highest, vmax = lowest, amin = highest, amax = lowest;
    __m256i nValid = zero, nConsidered = zero, sums = zero, squares = zero;
    __m128i flags = _mm_setzero_si128();
    int64_t first = -1, last = -1;
    for (uint64_t i = 0; i < vec; i += 16) {
      const Step s = Load<T, kMask, kStatus>(elements, mask, status, i);
      __m256i v = s.values;
      if constexpr (kMask || kStatus) {
        vmin = MinLanes<T>(vmin, _mm256_blendv_epi8(highest, v, s.valid));
        vmax = MaxLanes<T>(vmax, _mm256_blendv_epi8(lowest, v, s.valid));
        nValid = _mm256_sub_epi16(nValid, s.valid);
      } else {
        vmin = MinLanes<T>(vmin, v);
        vmax = MaxLanes<T>(vmax, v);
      }
      if constexpr (kStatus) {
        amin = MinLanes<T>(amin, _mm256_blendv_epi8(highest, v, s.considered));
        amax = MaxLanes<T>(amax, _mm256_blendv_epi8(lowest, v, s.considered));
        flags = _mm_or_si128(flags, _mm_and_si128(s.statusBytes, s.validBytes));
      }
      if constexpr (kMask) {
        nConsidered = _mm256_sub_epi16(nConsidered, s.considered);
        const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(s.consideredBytes));
        if (bits != 0) {
          if (first < 0) first = static_cast<int64_t>(i) + __builtin_ctz(bits);
          last = static_cast<int64_t>(i) + 31 - __builtin_clz(bits);
        }
      }
      if constexpr (kBias != 0) v = _mm256_xor_si256(v, _mm256_set1_epi16(-32768));
      if constexpr (kMask || kStatus) v = _mm256_and_si256(v, s.valid);
      sums = _mm256_add_epi32(sums, _mm256_madd_epi16(v, _mm256_set1_epi16(1)));
      // A pair of squares reaches 2^31 at most: unsigned 32 bits, widened to 64.
      const __m256i q = _mm256_madd_epi16(v, v);
      squares = _mm256_add_epi64(squares, _mm256_unpacklo_epi32(q, zero));
      squares = _mm256_add_epi64(squares, _mm256_unpackhi_epi32(q, zero));
    }

    const uint64_t valid = kMask || kStatus ? SumLanes16(nValid) : vec;
    const uint64_t considered = kMask ? SumLanes16(nConsidered) : vec;
    if (kMask && considered > 0)
      p.TakeBox(x + static_cast<int32_t>(first), x + static_cast<int32_t>(last), y);
    if (kStatus && considered > 0) {
      T lo, hi;
      Reduce(amin, amax, lo, hi);
      Merge<T, kMask, kStatus>(p.all, p.seen, lo, hi, elements, mask, status, at, vec, true);
    }
    if (valid > 0) {
      T lo, hi;
      Reduce(vmin, vmax, lo, hi);
      Merge<T, kMask, kStatus>(p.valid, p.count, lo, hi, elements, mask, status, at, vec, false);
    }
    if constexpr (kMask || kStatus) p.seen += considered;
    p.count += valid;
    alignas(16) uint8_t f[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(f), flags);
    for (uint8_t b : f) p.flags |= b;

    alignas(32) int32_t s32[8];
    alignas(32) uint64_t q64[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s32), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q64), squares);
    int64_t sum = 0;
    for (int32_t v : s32) sum += v;
    int64_t sq = 0;
    for (uint64_t v : q64) sq += static_cast<int64_t>(v);
    const auto cnt = static_cast<int64_t>(valid);
    // (s + b)^2 summed: s^2 + 2bs + b^2 over the valid lanes.
    p.exactSum += sum + kBias * cnt;
    p.exactSquares += static_cast<uint64_t>(sq + 2 * kBias * sum + kBias * kBias * cnt);
  }
  if (n > vec)
    ScalarRun<T, kMask, kStatus, true>(p, elements + vec * sizeof(T), at + vec, n - vec, kMask ? mask + vec : nullptr,
                                       kStatus ? status + vec : nullptr, x + static_cast<int32_t>(vec), y);
}

}  // namespace

// Out of line: a function of another target cannot be a redeclaration of the header's.
template <class T, bool kMask, bool kStatus>
void Avx2Run(ImagePass<T>& p, const unsigned char* elements, uint64_t at, uint64_t n, const uint8_t* mask,
             const uint8_t* status, int32_t x, int32_t y) noexcept {
  VectorRun<T, kMask, kStatus>(p, elements, at, n, mask, status, x, y);
}

constinit const std::array<ImageKernel, kExactTypeCount> kExactImageKernels = ImageKernelTable(ExactTypes{});

}  // namespace tqa::reduce::stats
