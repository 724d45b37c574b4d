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

#include <algorithm>
#include <bit>
#include <cmath>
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

// A frame the conversion has just written lies partly beyond the nearer caches; the
// pass asks for its values a thousand bytes ahead (a request past the end is dropped).
TQA_AVX2 void Ahead(const unsigned char* elements, uint64_t i) noexcept {
  _mm_prefetch(reinterpret_cast<const char*>(elements + (i + 256) * sizeof(float)), _MM_HINT_T0);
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
  // Most runs beat neither extreme: one comparison of the lanes tells.
  if (_mm256_movemask_ps(_mm256_cmp_ps(lo, _mm256_set1_ps(ex.min), _CMP_LT_OQ)) != 0) {
    const float low = Lowest(lo);
    const uint64_t i = Locate<kMask, kStatus>(elements, mask, status, n, low, considered);
    ex.min = value(i);
    ex.minAt = at + i;
  }
  if (_mm256_movemask_ps(_mm256_cmp_ps(hi, _mm256_set1_ps(ex.max), _CMP_GT_OQ)) != 0) {
    const float high = Highest(hi);
    const uint64_t i = Locate<kMask, kStatus>(elements, mask, status, n, high, considered);
    ex.max = value(i);
    ex.maxAt = at + i;
  }
}

// What the 8-pixel steps of a run gather, lane by lane, until the run's end folds it into
// the pass: the extremes of the valid and of the considered pixels (NaN and pixels that
// take no part leave a lane as it was: _mm256_min_ps(a, b) gives b when a is NaN), the
// status bits, the counts, the first and last pixels of each set, and both sums in one
// register (the value's lane and the square's, added by one instruction: each lane is the
// scalar sum, bit for bit).
struct Lanes {
  __m256 vmin, vmax, amin, amax;
  __m128i flags;
  __m128d sums;
  uint64_t valid = 0, considered = 0;
  uint64_t firstValid = 0, firstConsidered = 0, lastConsidered = 0;
  bool anyValid = false, anyConsidered = false;
};

TQA_AVX2 void Open(Lanes& l, const ImagePass<float>& p) noexcept {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  l.vmin = l.amin = _mm256_set1_ps(kInf);
  l.vmax = l.amax = _mm256_set1_ps(-kInf);
  l.flags = _mm_setzero_si128();
  l.sums = _mm_set_pd(p.moments.squares, p.moments.sum);
}

template <bool kMask, bool kStatus>
TQA_AVX2 void Step(Lanes& l, const FloatStep& s, uint64_t i) noexcept {
  const __m256 nan = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
  __m256 w = s.values;
  if constexpr (kMask || kStatus) {
    const __m256 v = _mm256_blendv_ps(nan, w, s.valid);
    l.vmin = _mm256_min_ps(v, l.vmin);
    l.vmax = _mm256_max_ps(v, l.vmax);
    l.valid += static_cast<uint64_t>(std::popcount(s.validBits));
    if (!l.anyValid && s.validBits != 0) {
      l.anyValid = true;
      l.firstValid = i + static_cast<uint64_t>(std::countr_zero(s.validBits));
    }
    // A pixel that takes no part adds -0.0, which leaves every sum as it is.
    w = _mm256_blendv_ps(_mm256_set1_ps(-0.0f), w, s.valid);
  } else {
    l.vmin = _mm256_min_ps(w, l.vmin);
    l.vmax = _mm256_max_ps(w, l.vmax);
  }
  if constexpr (kStatus) {
    const __m256 v = kMask ? _mm256_blendv_ps(nan, s.values, s.considered) : s.values;
    l.amin = _mm256_min_ps(v, l.amin);
    l.amax = _mm256_max_ps(v, l.amax);
    l.flags = _mm_or_si128(l.flags, _mm_and_si128(s.statusBytes, s.validBytes));
  }
  if constexpr (kMask) {
    l.considered += static_cast<uint64_t>(std::popcount(s.consideredBits));
    if (s.consideredBits != 0) {
      if (!l.anyConsidered) l.firstConsidered = i + static_cast<uint64_t>(std::countr_zero(s.consideredBits));
      l.anyConsidered = true;
      l.lastConsidered = i + 31 - static_cast<uint64_t>(std::countl_zero(s.consideredBits));
    }
  }
  const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(w));
  const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1));
  // (value, square) of pixels 0 and 2, 1 and 3, 4 and 6, 5 and 7.
  alignas(32) double pairs[16];
  _mm256_store_pd(pairs, _mm256_unpacklo_pd(lo, _mm256_mul_pd(lo, lo)));
  _mm256_store_pd(pairs + 4, _mm256_unpackhi_pd(lo, _mm256_mul_pd(lo, lo)));
  _mm256_store_pd(pairs + 8, _mm256_unpacklo_pd(hi, _mm256_mul_pd(hi, hi)));
  _mm256_store_pd(pairs + 12, _mm256_unpackhi_pd(hi, _mm256_mul_pd(hi, hi)));
  for (int k : {0, 4, 2, 6, 8, 12, 10, 14}) l.sums = _mm_add_pd(l.sums, _mm_load_pd(pairs + k));
}

// The run of vec pixels (a multiple of 8) from at into the pass: its row y and the
// column x of its first pixel place the box.
template <bool kMask, bool kStatus>
TQA_AVX2 void Close(ImagePass<float>& p, Lanes& l, const unsigned char* elements, const uint8_t* mask,
                    const uint8_t* status, uint64_t at, uint64_t vec, int32_t x, int32_t y) noexcept {
  alignas(16) double out[2];
  _mm_store_pd(out, l.sums);
  p.moments.sum = out[0];
  p.moments.squares = out[1];
  if constexpr (!kMask && !kStatus) {
    l.valid = vec;
    l.firstValid = 0;
  }
  if constexpr (!kMask) {
    l.considered = vec;
    l.firstConsidered = 0;
  }
  if (kMask && l.considered > 0)
    p.TakeBox(x + static_cast<int32_t>(l.firstConsidered), x + static_cast<int32_t>(l.lastConsidered), y);
  if (kStatus && l.considered > 0)
    Merge<kMask, kStatus>(p.all, p.seen - p.unfinite, l.amin, l.amax, l.firstConsidered, elements, mask, status, at, vec, true);
  if (l.valid > 0)
    Merge<kMask, kStatus>(p.valid, p.count, l.vmin, l.vmax, l.firstValid, elements, mask, status, at, vec, false);
  if constexpr (kMask || kStatus) p.seen += l.considered;
  p.count += l.valid;
  alignas(16) uint8_t f[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(f), l.flags);
  for (uint8_t b : f) p.flags |= b;
}

// ---- Runs off the chain.
//
// Where the result cannot differ, a run without mask or status (of one pass, or of two
// regions that both take all of it) leaves the chain of ordered additions, which would
// otherwise bound it at one addition's latency a pixel:
//  - The values. When every value is a multiple of a power of two g, and so is the sum
//    before the run, and the sum's magnitude plus the run's count times its largest
//    magnitude stays below 2^53 g, every partial sum in any order is exact: lanes of
//    sums, added up at the end, give the ordered sum's bits. The lanes' extremes tell
//    the bound and g (the spacing of single-precision values at the smallest magnitude),
//    for runs whose values all have one sign.
//  - The squares, which never make the sum smaller. While the sum S stays within the
//    binade [2^e, 2^(e+1)), where doubles lie u = 2^(e-52) apart, rounding S + x to the
//    nearest double adds x rounded to the nearest multiple of u, q = (x + 2^e) - 2^e,
//    unless x lies halfway between two multiples, where the result depends on S. So
//    S plus the lanes' sums of q is the ordered sum, exactly, as long as it stays below
//    2^(e+1); a run that reaches that bound is taken again in order. A square of a
//    single-precision value has its lowest set bit at an even power of two, and a
//    halfway x has it at u / 2 = 2^(e-53): in binades of even e there are none. In the
//    others a step with one adds its squares in order, from S and the lanes' sums so
//    far.
// Runs that meet none of this (a sum still 0, values of both signs or NaN, sums near the
// bounds) are taken in order from where they began.

// 2^k for k within the exponents of normal doubles.
inline double Power2(int k) noexcept { return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52); }

// The binade of a normal double d: |d| in [2^e, 2^(e+1)).
inline int Binade(double d) noexcept { return static_cast<int>((std::bit_cast<uint64_t>(d) >> 52) & 0x7FF) - 1023; }

// The exponent of the coarsest power of two that a normal double d is a multiple of.
inline int GrainExponent(double d) noexcept {
  const uint64_t m = (std::bit_cast<uint64_t>(d) & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  return Binade(d) - 52 + std::countr_zero(m);
}

// The exponent of the spacing of single-precision values at magnitude f (finite, f > 0):
// every value of at least that magnitude is a multiple of it.
inline int FloatSpacingExponent(float f) noexcept {
  const auto biased = static_cast<int>((std::bit_cast<uint32_t>(f) >> 23) & 0xFF);
  return (biased == 0 ? 1 : biased) - 127 - 23;
}

TQA_AVX2 double LaneTotal(__m256d a, __m256d b) noexcept {
  alignas(32) double t[4];
  _mm256_store_pd(t, _mm256_add_pd(a, b));
  return (t[0] + t[1]) + (t[2] + t[3]);
}

// The sums of K passes (K regions that take every pixel of the run) over the vec pixels
// (a multiple of 8) with the steps in lanes, from squares[k] in the binade 2^e[k]: into
// the lanes' extremes, values (the run's own sum, for all) and squares. Bit k of kTies
// set where pass k's squares may lie halfway: a step with such a square adds that pass's
// squares in order. False where a sum leaves its binade (or is not a number).
template <std::size_t K, unsigned kTies>
TQA_AVX2 bool UnchainedSteps(Lanes& l, const unsigned char* elements, uint64_t vec, double (&squares)[K],
                             double& values, const int (&e)[K]) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d b[K], halfway[K], squareLo[K], squareHi[K];
  double s[K], limit[K];
  for (std::size_t k = 0; k < K; ++k) {
    b[k] = _mm256_set1_pd(Power2(e[k]));
    halfway[k] = _mm256_set1_pd(Power2(e[k] - 53));
    squareLo[k] = squareHi[k] = _mm256_setzero_pd();
    s[k] = squares[k];
    limit[k] = Power2(e[k] + 1);
  }
  __m256d valueLo = _mm256_setzero_pd(), valueHi = _mm256_setzero_pd();
  for (uint64_t i = 0; i < vec; i += 8) {
    Ahead(elements, i);
    const __m256 v = _mm256_loadu_ps(reinterpret_cast<const float*>(elements + i * sizeof(float)));
    l.vmin = _mm256_min_ps(v, l.vmin);
    l.vmax = _mm256_max_ps(v, l.vmax);
    const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    valueLo = _mm256_add_pd(valueLo, lo);
    valueHi = _mm256_add_pd(valueHi, hi);
    const __m256d xLo = _mm256_mul_pd(lo, lo), xHi = _mm256_mul_pd(hi, hi);
    for (std::size_t k = 0; k < K; ++k) {
      const __m256d qLo = _mm256_sub_pd(_mm256_add_pd(xLo, b[k]), b[k]);
      const __m256d qHi = _mm256_sub_pd(_mm256_add_pd(xHi, b[k]), b[k]);
      if ((kTies >> k) & 1) {
        // x - q is exact; |x - q| = u / 2 only halfway.
        const __m256d tieLo = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(xLo, qLo)), halfway[k], _CMP_EQ_OQ);
        const __m256d tieHi = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(xHi, qHi)), halfway[k], _CMP_EQ_OQ);
        if (_mm256_movemask_pd(_mm256_or_pd(tieLo, tieHi)) != 0) {
          s[k] += LaneTotal(squareLo[k], squareHi[k]);
          squareLo[k] = squareHi[k] = _mm256_setzero_pd();
          if (!(s[k] < limit[k])) return false;
          alignas(32) double x[8];
          _mm256_store_pd(x, xLo);
          _mm256_store_pd(x + 4, xHi);
          for (double d : x) s[k] += d;
          if (!(s[k] < limit[k])) return false;
          continue;
        }
      }
      squareLo[k] = _mm256_add_pd(squareLo[k], qLo);
      squareHi[k] = _mm256_add_pd(squareHi[k], qHi);
    }
  }
  for (std::size_t k = 0; k < K; ++k) {
    s[k] += LaneTotal(squareLo[k], squareHi[k]);
    if (!(s[k] < limit[k])) return false;
  }
  for (std::size_t k = 0; k < K; ++k) squares[k] = s[k];
  values = LaneTotal(valueLo, valueHi);
  return true;
}

// Whether a pass may take its next run off the chain; e the binade of its squares.
inline bool MayUnchain(const ImagePass<float>& p, int& e) noexcept {
  // A pass whose values so far had both signs most likely goes on so.
  if (p.count > 0 && !(p.valid.min > 0 || p.valid.max < 0)) return false;
  // Squares and their bounds normal doubles.
  const double squares = p.moments.squares;
  if (!(squares > 0x1p-960 && squares < 0x1p960) || !std::isfinite(p.moments.sum)) return false;
  e = Binade(squares);
  return true;
}

// Whether the run's values, with lowest and highest the lanes' extremes, give a pass
// whose values summed to sum the ordered sum sum + values.
inline bool ExactValues(double sum, double values, float lowest, float highest, uint64_t vec) noexcept {
  float least = 0, most = 0;  // the least and the largest magnitude
  if (lowest > 0) {
    least = lowest;
    most = highest;
  } else if (highest < 0) {
    least = -highest;
    most = -lowest;
  } else {
    return false;
  }
  if (!std::isfinite(most) || !std::isfinite(values)) return false;
  int grain = FloatSpacingExponent(least);
  if (sum != 0) {
    if (!(std::fabs(sum) > 0x1p-960)) return false;
    grain = std::min(grain, GrainExponent(sum));
  }
  // Half the bound, for the rounding of the test itself.
  return std::fabs(sum) + static_cast<double>(vec) * static_cast<double>(most) < Power2(grain + 52);
}

// UnchainedSteps for the binades at hand.
template <std::size_t K>
TQA_AVX2 bool StepsFor(Lanes& l, const unsigned char* elements, uint64_t vec, double (&squares)[K], double& values,
                       const int (&e)[K]) noexcept {
  unsigned ties = 0;
  for (std::size_t k = 0; k < K; ++k) ties |= static_cast<unsigned>(e[k] & 1) << k;
  if constexpr (K == 1) {
    return ties != 0 ? UnchainedSteps<1, 1>(l, elements, vec, squares, values, e)
                     : UnchainedSteps<1, 0>(l, elements, vec, squares, values, e);
  }
  switch (ties) {
    case 0: return UnchainedSteps<K, 0>(l, elements, vec, squares, values, e);
    case 1: return UnchainedSteps<K, 1>(l, elements, vec, squares, values, e);
    case 2: return UnchainedSteps<K, 2>(l, elements, vec, squares, values, e);
    default: return UnchainedSteps<K, 3>(l, elements, vec, squares, values, e);
  }
}

// The run of vec pixels (a multiple of 8, more than 0) of K passes without mask or status
// that all take every pixel of it, into their lanes off the chain; false, the lanes to
// be opened again, where it may not be.
template <std::size_t K>
TQA_AVX2 bool Unchained(const ImagePass<float>* const (&p)[K], Lanes* const (&l)[K], const unsigned char* elements,
                        uint64_t vec) noexcept {
  int e[K];
  double squares[K];
  for (std::size_t k = 0; k < K; ++k) {
    if (!MayUnchain(*p[k], e[k])) return false;
    squares[k] = p[k]->moments.squares;
  }
  double values = 0;
  if (!StepsFor<K>(*l[0], elements, vec, squares, values, e)) return false;
  const float lowest = Lowest(l[0]->vmin), highest = Highest(l[0]->vmax);
  for (std::size_t k = 0; k < K; ++k)
    if (!ExactValues(p[k]->moments.sum, values, lowest, highest, vec)) return false;
  for (std::size_t k = 0; k < K; ++k) {
    l[k]->vmin = l[0]->vmin;
    l[k]->vmax = l[0]->vmax;
    l[k]->sums = _mm_set_pd(squares[k], p[k]->moments.sum + values);
  }
  return true;
}

template <bool kMask, bool kStatus>
[[gnu::target("avx2")]] void FloatRun(ImagePass<float>& p, const unsigned char* elements, uint64_t at, uint64_t n,
                                      const uint8_t* mask, const uint8_t* status, int32_t x, int32_t y) noexcept {
  const uint64_t vec = n & ~uint64_t{7};
  if (vec > 0) {
    Lanes l;
    Open(l, p);
    bool unchained = false;
    if constexpr (!kMask && !kStatus) {
      const ImagePass<float>* const passes[1] = {&p};
      Lanes* const lanes[1] = {&l};
      unchained = Unchained(passes, lanes, elements, vec);
      if (!unchained) Open(l, p);
    }
    for (uint64_t i = 0; i < vec && !unchained; i += 8) {
      Ahead(elements, i);
      Step<kMask, kStatus>(l, LoadStep<kMask, kStatus>(elements, mask, status, i), i);
    }
    Close<kMask, kStatus>(p, l, elements, mask, status, at, vec, x, y);
  }
  if (n > vec)
    ScalarRun<float, kMask, kStatus, false>(p, elements + vec * sizeof(float), at + vec, n - vec,
                                            kMask ? mask + vec : nullptr, kStatus ? status + vec : nullptr,
                                            x + static_cast<int32_t>(vec), y);
}

// Regions a pass takes at once.
constexpr std::size_t kJoint = 8;
// Rows ahead whose masks a pass asks for.
constexpr uint64_t kMaskAhead = 8;

// A region's pass and its span of the current row.
struct SRegion {
  const ImageInput* in = nullptr;
  ImagePass<float> p;
  uint64_t first = 0;
  uint64_t end = 0;
  bool all = false;
  bool active = false;

  bool masked() const noexcept { return in->mask != nullptr; }
};

// The mask of a region over the pixels of row y from `from`: null where it selects all of
// them (or the region has none).
const uint8_t* PartialMask(const SRegion& g, uint64_t y, uint64_t from) noexcept {
  return g.masked() && !g.all ? g.in->mask + y * g.in->maskStride + from : nullptr;
}

// The pixels of row y from `from` to `to`, the first vec of them in steps, into a region
// after its steps: the rest one by one, and the count of a masked pass without status
// that took them as a whole span.
template <bool kMask, bool kStatus>
void Finish(SRegion& g, Lanes& l, const unsigned char* e, const uint8_t* mask, const uint8_t* st, uint64_t at,
            uint64_t n, uint64_t vec, int32_t x, int32_t row) noexcept {
  if (vec > 0) Close<kMask, kStatus>(g.p, l, e, mask, st, at, vec, x, row);
  if (n > vec)
    ScalarRun<float, kMask, kStatus, false>(g.p, e + vec * sizeof(float), at + vec, n - vec,
                                            kMask ? mask + vec : nullptr, kStatus ? st + vec : nullptr,
                                            x + static_cast<int32_t>(vec), row);
  if constexpr (!kMask && !kStatus)
    if (g.masked()) g.p.seen += n;
}

// Pixels from to `to` of row y into two regions that both cover them: 8 pixels a step for
// both, their lanes in registers, so that the chains of their sums run side by side.
template <bool kMaskA, bool kMaskB, bool kStatus>
[[gnu::target("avx2")]] void Pair(SRegion& a, SRegion& b, uint64_t y, uint64_t from, uint64_t to) noexcept {
  const ImageInput& in = *a.in;
  const uint64_t at = y * in.width + from, n = to - from, vec = n & ~uint64_t{7};
  const unsigned char* e = in.elements + at * sizeof(float);
  const uint8_t* st = kStatus ? in.status + at : nullptr;
  const uint8_t* ma = PartialMask(a, y, from);
  const uint8_t* mb = PartialMask(b, y, from);
  Lanes la, lb;
  Open(la, a.p);
  Open(lb, b.p);
  bool unchained = false;
  if constexpr (!kMaskA && !kMaskB && !kStatus) {
    if (vec > 0) {
      const ImagePass<float>* const passes[2] = {&a.p, &b.p};
      Lanes* const lanes[2] = {&la, &lb};
      unchained = Unchained(passes, lanes, e, vec);
      if (!unchained) {
        Open(la, a.p);
        Open(lb, b.p);
      }
    }
  }
  for (uint64_t i = 0; i < vec && !unchained; i += 8) {
    Ahead(e, i);
    const FloatStep s = LoadStep<kMaskA, kStatus>(e, ma, st, i);
    Step<kMaskA, kStatus>(la, s, i);
    Step<kMaskB, kStatus>(lb, kMaskB == kMaskA ? (kMaskB ? LoadStep<kMaskB, kStatus>(e, mb, st, i) : s)
                                               : LoadStep<kMaskB, kStatus>(e, mb, st, i),
                          i);
  }
  const auto x = static_cast<int32_t>(from), row = static_cast<int32_t>(y);
  Finish<kMaskA, kStatus>(a, la, e, ma, st, at, n, vec, x, row);
  Finish<kMaskB, kStatus>(b, lb, e, mb, st, at, n, vec, x, row);
}

template <bool kStatus>
void PairOf(SRegion& a, SRegion& b, uint64_t y, uint64_t from, uint64_t to) noexcept {
  const bool ma = PartialMask(a, y, from) != nullptr, mb = PartialMask(b, y, from) != nullptr;
  if (ma && mb) {
    Pair<true, true, kStatus>(a, b, y, from, to);
  } else if (ma) {
    Pair<true, false, kStatus>(a, b, y, from, to);
  } else if (mb) {
    Pair<false, true, kStatus>(a, b, y, from, to);
  } else {
    Pair<false, false, kStatus>(a, b, y, from, to);
  }
}

// One region alone over pixels from to `to` of row y.
template <bool kStatus>
void Alone(SRegion& g, uint64_t y, uint64_t from, uint64_t to) noexcept {
  if (g.masked()) {
    MaskedSpan<float, kStatus>(g.p, *g.in, y, from, to, g.all, true);
    return;
  }
  const ImageInput& in = *g.in;
  const uint64_t at = y * in.width + from;
  Pass<float, false, kStatus>(g.p, in.elements + at * sizeof(float), at, to - from, nullptr,
                              kStatus ? in.status + at : nullptr, static_cast<int32_t>(from), static_cast<int32_t>(y),
                              true);
}

// With zeroStatus the status image holds only zeros: the passes run without it, every
// pixel they consider valid, and the records come out as with it.
template <bool kStatus>
void Regions(CStats* const* records, const ImageInput* inputs, std::size_t count, bool zeroStatus = false) noexcept {
  SRegion regions[kJoint];
  for (std::size_t j = 0; j < count; ++j) regions[j].in = &inputs[j];
  const ImageInput& in = inputs[0];
  for (uint64_t y = 0; y < in.height; ++y) {
    // The masks of the rows ahead are asked for while this one is measured.
    if (y + kMaskAhead < in.height)
      for (std::size_t j = 0; j < count; ++j)
        if (regions[j].masked())
          for (uint64_t b = 0; b < in.width; b += 64)
            _mm_prefetch(reinterpret_cast<const char*>(inputs[j].mask + (y + kMaskAhead) * inputs[j].maskStride + b),
                         _MM_HINT_T0);
    // The cuts between which the same regions take part.
    uint64_t cuts[2 * kJoint];
    std::size_t cutCount = 0;
    for (std::size_t j = 0; j < count; ++j) {
      SRegion& g = regions[j];
      if (!g.masked()) {
        g.first = 0;
        g.end = in.width;
        g.all = true;
        g.active = in.width > 0;
      } else {
        g.active = RowSpan(*g.in, y, g.first, g.end, g.all);
        if (g.active && g.all)
          g.p.TakeBox(static_cast<int32_t>(g.first), static_cast<int32_t>(g.end - 1), static_cast<int32_t>(y));
      }
      if (!g.active) continue;
      for (uint64_t c : {g.first, g.end}) {
        std::size_t k = cutCount++;
        for (; k > 0 && cuts[k - 1] > c; --k) cuts[k] = cuts[k - 1];
        cuts[k] = c;
      }
    }
    for (std::size_t c = 0; c + 1 < cutCount; ++c) {
      const uint64_t from = cuts[c], to = cuts[c + 1];
      if (from == to) continue;
      SRegion* taking[kJoint];
      std::size_t k = 0;
      for (std::size_t j = 0; j < count; ++j)
        if (regions[j].active && regions[j].first <= from && regions[j].end >= to) taking[k++] = &regions[j];
      // Two at a time, the last one of an odd number alone.
      std::size_t j = 0;
      for (; j + 1 < k; j += 2) PairOf<kStatus>(*taking[j], *taking[j + 1], y, from, to);
      if (j < k) Alone<kStatus>(*taking[j], y, from, to);
    }
  }
  for (std::size_t j = 0; j < count; ++j) {
    ImagePass<float>& p = regions[j].p;
    const bool masked = regions[j].masked();
    if (zeroStatus) {
      // Every pixel considered was valid but those whose value is not finite.
      p.all = p.valid;
      p.seen = p.count + p.unfinite;
      if (masked) {
        Conclude<float, true, true>(*records[j], p, inputs[j]);
      } else {
        Conclude<float, false, true>(*records[j], p, inputs[j]);
      }
    } else if (masked) {
      Conclude<float, true, kStatus>(*records[j], p, inputs[j]);
    } else {
      Conclude<float, false, kStatus>(*records[j], p, inputs[j]);
    }
  }
}

// Whether all n bytes are 0, 128 bytes a step.
[[gnu::target("avx2")]] bool Zeros(const uint8_t* bytes, uint64_t n) noexcept {
  uint64_t i = 0;
  for (; i + 128 <= n; i += 128) {
    __m256i any = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    for (int k = 1; k < 4; ++k)
      any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32 * k)));
    if (!_mm256_testz_si256(any, any)) return false;
  }
  return AllZero(bytes + i, n - i);
}

}  // namespace

void FloatRegions(CStats* const* records, const ImageInput* inputs, std::size_t count) noexcept {
  // A status image of zeros (a frame no step of its conversion flagged) is read once here
  // rather than by every pass: where one region is the whole frame, the passes would read
  // all of it anyway.
  const ImageInput& in = inputs[0];
  bool zeroStatus = false;
  if (in.status != nullptr)
    for (std::size_t i = 0; i < count && !zeroStatus; ++i)
      if (inputs[i].mask == nullptr) zeroStatus = Zeros(in.status, in.width * in.height);
  for (std::size_t g = 0; g < count; g += kJoint) {
    const std::size_t k = std::min(kJoint, count - g);
    if (in.status != nullptr && !zeroStatus) {
      Regions<true>(records + g, inputs + g, k);
    } else {
      Regions<false>(records + g, inputs + g, k, zeroStatus);
    }
  }
}

// Out of line: a function of another target cannot be a redeclaration of the header's.
template <bool kMask, bool kStatus>
void Avx2FloatRun(ImagePass<float>& p, const unsigned char* elements, uint64_t at, uint64_t n, const uint8_t* mask,
                  const uint8_t* status, int32_t x, int32_t y) noexcept {
  FloatRun<kMask, kStatus>(p, elements, at, n, mask, status, x, y);
}

constinit const std::array<ImageKernel, kStatsTypeCount - kExactTypeCount> kOrderedImageKernels =
    ImageKernelTable(OrderedTypes{});

}  // namespace tqa::reduce::stats
