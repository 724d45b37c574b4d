#pragma once
// The counts-to-radiance kernels: one loop template over a source type, a destination
// type and a form, the form given by three policies (where output i reads, which formula
// and background a pixel takes, how a value is stored), instantiated from the element
// type list into one table per form at entry 10 * destination (0 float, 1 double) +
// source code. The UInt64 entry is empty; callers test both codes (PairEntry) first.

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "convert/elementtypes.h"
#include "platforms/user/math/radiometricsteps.h"
#include "tqa/cpufeatures.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"

namespace tqa::reduce {

namespace radiance {

using radiometric::EveryPixel;
using radiometric::ListedPixels;
using radiometric::RadiancePath;

// The forms by their numbers. Each pair differs in its background only: "Value" forms
// take one background (per selector in the selector forms), the others a per-pixel array
// (an array per selector in the selector forms), which may be null.
enum Form : int {
  kPlain = 0,
  kPlainValue = 1,
  kClamped = 2,
  kClampedValue = 3,
  kSelectorClampedValue = 4,
  kSelectorClamped = 5,
  kIndexedClamped = 6,
  kIndexedClampedValue = 7,
  kIndexedSelectorClampedValue = 8,
  kIndexedSelectorClamped = 9,
  kSelector = 10,
  kSelectorValue = 11,
  kIndexed = 12,
  kIndexedValue = 13,
  kIndexedSelector = 14,
  kIndexedSelectorValue = 15,
};

inline constexpr std::size_t kSourceCodes = convert::kNumElementTypes;
inline constexpr std::size_t kPairEntries = 2 * kSourceCodes;
inline constexpr std::size_t kNoKernel = 7;  // UInt64

// The table entry of a pair, or -1. The source code is tested as an unsigned number
// before it indexes anything, so negative codes fail with those above 9.
inline int PairEntry(EDataType dst, EDataType src) noexcept {
  int d;
  if (dst == EDataType::Flt32) {
    d = 0;
  } else if (dst == EDataType::Flt64) {
    d = 1;
  } else {
    return -1;
  }
  const uint32_t s = static_cast<uint32_t>(src);
  if (s >= kSourceCodes || s == kNoKernel) return -1;
  return d * static_cast<int>(kSourceCodes) + static_cast<int>(s);
}

// ---- Background policies: the background of the pixel at position p.

struct NoBackground {
  double operator()(std::size_t) const noexcept { return 0.0; }
};
struct OneBackground {
  double value;
  double operator()(std::size_t) const noexcept { return value; }
};
struct PixelBackground {
  const double* values;
  double operator()(std::size_t p) const noexcept { return values[p]; }
};
// A per-pixel array that may be null, tested once per call.
struct OptionalPixelBackground {
  const double* values;
};

// Calls fn with the background policy a formula needs: none for the orders that read no
// background (the array is then never touched), the array or none for a nullable array.
// No background is the background 0 (x - 0 is x for every x), so a null array runs the
// loop of the one-background form and no loop of its own.
template <class Formula, class Bg, class Fn>
[[gnu::always_inline]] inline void WithBackground(const Bg& bg, Fn&& fn) {
  if constexpr (!Formula::kUsesBackground) {
    fn(NoBackground{});
  } else if constexpr (std::is_same_v<Bg, OptionalPixelBackground>) {
    if (bg.values != nullptr) {
      fn(PixelBackground{bg.values});
    } else {
      fn(OneBackground{0.0});
    }
  } else {
    fn(bg);
  }
}

// ---- Selector policies: which formula a pixel takes. A slot names what the pixel
// selected (nothing for the one-order forms), for the value and for the range test.

struct NoSlot {};

template <class Formula, class Bg>
struct OneFormula {
  Formula formula;
  Bg background;
  static constexpr bool kGroups = Formula::kFixed;
  using Slot = NoSlot;
  [[gnu::always_inline]] Slot SlotAt(std::size_t) const noexcept { return {}; }
  [[gnu::always_inline]] static constexpr bool Skips(const Slot&) noexcept { return false; }
  [[gnu::always_inline]] double operator()(double x, std::size_t p, const Slot&) const noexcept {
    return formula(x, Formula::kUsesBackground ? background(p) : 0.0);
  }
};

// The selector's background: one value per selector value, or a per-pixel array (null:
// none) per selector value, read at the pixel's position.
struct SelectorValues {
  const double* values;
  double operator()(uint32_t s, std::size_t) const noexcept { return values[s]; }
};
struct SelectorArrays {
  const double* const* arrays;
  double operator()(uint32_t s, std::size_t p) const noexcept {
    const double* a = arrays[s];
    return a != nullptr ? a[p] : 0.0;
  }
};

struct SelectorSlot {
  uint32_t s;
  int order;
};

// Each pixel's selector byte picks its parameter set, and with it the formula: looked up
// per pixel, one pixel per step. A pixel whose order is below -2 is skipped alone.
template <class Bg>
struct PerSelector {
  const uint8_t* selectors;
  const double* const* coeffs;
  const int* orders;
  Bg background;
  const double* scale;
  static constexpr bool kGroups = false;
  using Slot = SelectorSlot;
  [[gnu::always_inline]] Slot SlotAt(std::size_t p) const noexcept {
    const uint32_t s = selectors[p];
    return {s, orders[s]};
  }
  [[gnu::always_inline]] static bool Skips(const Slot& slot) noexcept { return slot.order < -2; }
  [[gnu::always_inline]] double operator()(double x, std::size_t p, const Slot& slot) const noexcept {
    return radiometric::WithRadianceFormula(
        coeffs[slot.s], slot.order, scale[slot.s], [&](const auto& formula) __attribute__((always_inline)) {
          using Formula = std::decay_t<decltype(formula)>;
          return formula(x, Formula::kUsesBackground ? background(slot.s, p) : 0.0);
        });
  }
};

// ---- Range policies: how value v of output i is stored.

// The range test of the clamping forms and the table builder: value v as stored (a float
// destination tests the narrowed value) fails it at or beyond a limit; it then becomes
// clampHigh above it, else clampLow below it, else stays. The comparisons use the double
// limits, a clamp value is narrowed only when stored; NaN never fails, a NaN limit
// disables its side and a NaN clamp value is never stored. Returns the status bit: 0, 1
// (kept), 2 (low) or 4 (high). The limits come from L, read only as the test needs them.
template <class Dst, class L>
[[gnu::always_inline]] inline uint8_t ApplyRange(Dst& v, const L& limits) noexcept {
  const double w = v;
  if (!(w <= limits.Low() || w >= limits.High())) return 0;
  if (const double high = limits.ClampHigh(); w > high) {
    v = num::convert<Dst>(high);
    return 4;
  }
  if (const double low = limits.ClampLow(); w < low) {
    v = num::convert<Dst>(low);
    return 2;
  }
  return 1;
}

// One set of limits for the whole call.
struct RangeTest {
  double lowLimit, highLimit, clampLow, clampHigh;
  double Low() const noexcept { return lowLimit; }
  double High() const noexcept { return highLimit; }
  double ClampLow() const noexcept { return clampLow; }
  double ClampHigh() const noexcept { return clampHigh; }
  template <class Dst>
  uint8_t Apply(Dst& v) const noexcept {
    return ApplyRange(v, *this);
  }
};

// The limits of one selector value.
struct SelectorLimits {
  const double *lowLimit, *highLimit, *clampLow, *clampHigh;
  uint32_t s;
  double Low() const noexcept { return lowLimit[s]; }
  double High() const noexcept { return highLimit[s]; }
  double ClampLow() const noexcept { return clampLow[s]; }
  double ClampHigh() const noexcept { return clampHigh[s]; }
};

template <class Dst>
struct Unchecked {
  static constexpr bool kTested = false;
  [[gnu::always_inline]] void operator()(unsigned char* d, uint32_t i, double v, const auto&) const noexcept {
    num::store<Dst>(d + static_cast<std::size_t>(i) * sizeof(Dst), num::convert<Dst>(v));
  }
};

// Stored, tested as stored, the status bit OR-ed into flags[i]; an in-range element's
// byte is neither read nor written.
template <class Dst, class Limits>
[[gnu::always_inline]] inline void StoreTested(unsigned char* d, uint8_t* flags, uint32_t i, double v,
                                               const Limits& limits) noexcept {
  Dst t = num::convert<Dst>(v);
  const uint8_t status = ApplyRange(t, limits);
  num::store<Dst>(d + static_cast<std::size_t>(i) * sizeof(Dst), t);
  if (status != 0) flags[i] = static_cast<uint8_t>(flags[i] | status);
}

template <class Dst>
struct Clamped {
  static constexpr bool kTested = true;
  uint8_t* flags;
  RangeTest range;
  [[gnu::always_inline]] void operator()(unsigned char* d, uint32_t i, double v, const auto&) const noexcept {
    StoreTested<Dst>(d, flags, i, v, range);
  }
};

// The limits of the pixel's own selector value.
template <class Dst>
struct SelectorClamped {
  static constexpr bool kTested = true;
  uint8_t* flags;
  const double *lowLimit, *highLimit, *clampLow, *clampHigh;
  [[gnu::always_inline]] void operator()(unsigned char* d, uint32_t i, double v,
                                         const SelectorSlot& slot) const noexcept {
    StoreTested<Dst>(d, flags, i, v, SelectorLimits{lowLimit, highLimit, clampLow, clampHigh, slot.s});
  }
};

// ---- The vector path of the whole-frame forms with one order: four elements at a time
// in AVX2 registers, where the destination overlaps neither the source nor the per-pixel
// background (so that no element is read after an earlier one is stored over it). Each
// lane makes the operations of the element loop: the same exact widening, the formula of
// RadianceFormula::Into, the same rounding to float, the range test on the stored value.

namespace vector {

template <class Src>
inline constexpr bool kWidens = !std::is_same_v<Src, int64_t> && !std::is_same_v<Src, uint64_t>;

// Elements p[0 ... 3] as doubles, exactly.
template <class Src>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Widen(const unsigned char* p) noexcept {
  if constexpr (std::is_same_v<Src, double>) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(p));
  } else if constexpr (std::is_same_v<Src, float>) {
    return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
  } else {
    __m128i v;
    if constexpr (sizeof(Src) == 1) {
      v = _mm_cvtsi32_si128(num::load<int32_t>(p));
      v = std::is_signed_v<Src> ? _mm_cvtepi8_epi32(v) : _mm_cvtepu8_epi32(v);
    } else if constexpr (sizeof(Src) == 2) {
      v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      v = std::is_signed_v<Src> ? _mm_cvtepi16_epi32(v) : _mm_cvtepu16_epi32(v);
    } else {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    if constexpr (std::is_same_v<Src, uint32_t>) {
      // u as the signed u - 2^31, then 2^31 added back: both exact, so is the sum.
      const __m256d shifted = _mm256_cvtepi32_pd(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)));
      return _mm256_add_pd(shifted, _mm256_set1_pd(2147483648.0));
    } else {
      return _mm256_cvtepi32_pd(v);
    }
  }
}

// The limits of the range test as floats that give, against a float, the comparisons of
// the double limits against that float widened: f <= low exactly when f <= low rounded
// down to a float, f >= high exactly when f >= high rounded up (NaN stays NaN).
inline float FloatAtOrBelow(double v) noexcept {
  float f = num::convert<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}
inline float FloatAtOrAbove(double v) noexcept {
  float f = num::convert<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// The background of elements i ... i + 3.
[[gnu::target("avx2"), gnu::always_inline]] inline double Background(const NoBackground&, std::size_t) noexcept {
  return 0.0;
}
[[gnu::target("avx2"), gnu::always_inline]] inline double Background(const OneBackground& b, std::size_t) noexcept {
  return b.value;
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Background(const PixelBackground& b,
                                                                      std::size_t i) noexcept {
  return _mm256_loadu_pd(b.values + i);
}

inline bool Apart(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) noexcept {
  const auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
  return pa + aBytes <= pb || pb + bBytes <= pa;
}

// The values of elements e ... e + 3.
template <class Src, class Formula, class Bg>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Value(const unsigned char* s, std::size_t e,
                                                                 const Formula& formula,
                                                                 const Bg& background) noexcept {
  const __m256d x = Widen<Src>(s + e * sizeof(Src));
  __m256d v;
  if constexpr (Formula::kUsesBackground) {
    formula.Into(v, x, Background(background, e));
  } else {
    formula.Into(v, x, 0.0);
  }
  return v;
}

// The status bits of the failing lanes OR-ed into flags[0 ... Lanes - 1]: 4 above clampHigh,
// else 2 below clampLow, else 1. Branch-free: a lane that passes ORs 0 into a byte of its
// own, so that the caller's byte is neither read nor written.
template <int Lanes>
[[gnu::always_inline]] inline void OrStatus(uint8_t* flags, int failing, int above, int below) noexcept {
  uint8_t sink = 0;
  const int kept = failing & ~above & ~below;
  for (int j = 0; j < Lanes; ++j) {
    const int status = (above >> j & 1) * 4 + (below >> j & 1) * 2 + (kept >> j & 1);
    uint8_t* p = (failing >> j & 1) != 0 ? flags + j : &sink;
    *p = static_cast<uint8_t>(*p | status);
  }
}

// The range test of ApplyRange on eight stored floats. The double limits and clamp values
// become floats that give the same comparisons against a float (FloatAtOrBelow/Above).
struct FloatRange {
  __m256 low, high, aboveIf, belowIf, storedHigh, storedLow;

  [[gnu::target("avx2"), gnu::always_inline]] static FloatRange Of(const RangeTest& r) noexcept {
    FloatRange v;
    v.low = Broadcast(FloatAtOrBelow(r.lowLimit)), v.high = Broadcast(FloatAtOrAbove(r.highLimit));
    v.aboveIf = Broadcast(FloatAtOrBelow(r.clampHigh)), v.belowIf = Broadcast(FloatAtOrAbove(r.clampLow));
    v.storedHigh = Broadcast(num::convert<float>(r.clampHigh));
    v.storedLow = Broadcast(num::convert<float>(r.clampLow));
    return v;
  }
  [[gnu::target("avx2"), gnu::always_inline]] static __m256 Broadcast(float f) noexcept { return _mm256_set1_ps(f); }

  [[gnu::target("avx2"), gnu::always_inline]] __m256 Failing(__m256 f) const noexcept {
    return _mm256_or_ps(_mm256_cmp_ps(f, low, _CMP_LE_OQ), _mm256_cmp_ps(f, high, _CMP_GE_OQ));
  }
  [[gnu::target("avx2"), gnu::always_inline]] __m256 Clamp(__m256 f, __m256 fails, uint8_t* flags) const noexcept {
    const __m256 above = _mm256_and_ps(fails, _mm256_cmp_ps(f, aboveIf, _CMP_GT_OQ));
    const __m256 below = _mm256_andnot_ps(above, _mm256_and_ps(fails, _mm256_cmp_ps(f, belowIf, _CMP_LT_OQ)));
    OrStatus<8>(flags, _mm256_movemask_ps(fails), _mm256_movemask_ps(above), _mm256_movemask_ps(below));
    return _mm256_blendv_ps(_mm256_blendv_ps(f, storedHigh, above), storedLow, below);
  }
};

// The same on four doubles, against the double arguments as they are.
struct DoubleRange {
  __m256d low, high, clampHigh, clampLow;

  [[gnu::target("avx2"), gnu::always_inline]] static DoubleRange Of(const RangeTest& r) noexcept {
    DoubleRange v;
    v.low = Broadcast(r.lowLimit), v.high = Broadcast(r.highLimit);
    v.clampHigh = Broadcast(r.clampHigh), v.clampLow = Broadcast(r.clampLow);
    return v;
  }
  [[gnu::target("avx2"), gnu::always_inline]] static __m256d Broadcast(double d) noexcept {
    return _mm256_set1_pd(d);
  }

  [[gnu::target("avx2"), gnu::always_inline]] __m256d Failing(__m256d t) const noexcept {
    return _mm256_or_pd(_mm256_cmp_pd(t, low, _CMP_LE_OQ), _mm256_cmp_pd(t, high, _CMP_GE_OQ));
  }
  [[gnu::target("avx2"), gnu::always_inline]] __m256d Clamp(__m256d t, __m256d fails, uint8_t* flags) const noexcept {
    const __m256d above = _mm256_and_pd(fails, _mm256_cmp_pd(t, clampHigh, _CMP_GT_OQ));
    const __m256d below = _mm256_andnot_pd(above, _mm256_and_pd(fails, _mm256_cmp_pd(t, clampLow, _CMP_LT_OQ)));
    OrStatus<4>(flags, _mm256_movemask_pd(fails), _mm256_movemask_pd(above), _mm256_movemask_pd(below));
    return _mm256_blendv_pd(_mm256_blendv_pd(t, clampHigh, above), clampLow, below);
  }
};

// Eight elements a step: evaluated in two registers of four, narrowed for a float
// destination, range-tested in the destination's precision where the form tests (a group
// with a failing lane is clamped and marked lane by lane, without branches), and stored.
template <class Src, class Dst, class Formula, class Bg, class Range>
[[gnu::target("avx2"), gnu::noinline]] void Run(void* dst, const void* src, uint32_t count,
                                                const OneFormula<Formula, Bg>& select, const Range& range) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  // Local copies: the stores cannot then be taken to change them, so they stay in registers.
  const Formula formula = select.formula;
  const Bg background = select.background;
  const RangeTest none{};
  const RangeTest& limits = [&]() -> const RangeTest& {
    if constexpr (Range::kTested) {
      return range.range;
    } else {
      return none;
    }
  }();
  using VectorRange = std::conditional_t<std::is_same_v<Dst, float>, FloatRange, DoubleRange>;
  const VectorRange vectorRange = VectorRange::Of(limits);
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    __m256d v0 = Value<Src>(s, i, formula, background), v1 = Value<Src>(s, i + 4, formula, background);
    if constexpr (std::is_same_v<Dst, float>) {
      __m256 f = _mm256_set_m128(_mm256_cvtpd_ps(v1), _mm256_cvtpd_ps(v0));
      if constexpr (Range::kTested) {
        const __m256 fails = vectorRange.Failing(f);
        if (_mm256_movemask_ps(fails) != 0) f = vectorRange.Clamp(f, fails, range.flags + i);
      }
      _mm256_storeu_ps(reinterpret_cast<float*>(d + i * sizeof(float)), f);
    } else {
      if constexpr (Range::kTested) {
        const __m256d fails0 = vectorRange.Failing(v0), fails1 = vectorRange.Failing(v1);
        if (_mm256_movemask_pd(_mm256_or_pd(fails0, fails1)) != 0) {
          v0 = vectorRange.Clamp(v0, fails0, range.flags + i);
          v1 = vectorRange.Clamp(v1, fails1, range.flags + i + 4);
        }
      }
      _mm256_storeu_pd(reinterpret_cast<double*>(d + i * sizeof(double)), v0);
      _mm256_storeu_pd(reinterpret_cast<double*>(d + (i + 4) * sizeof(double)), v1);
    }
  }
  for (; i < count; ++i) {
    const double x = num::convert<double>(num::load<Src>(s + i * sizeof(Src)));
    range(d, static_cast<uint32_t>(i), select(x, i, NoSlot{}), NoSlot{});
  }
}

// Whether a call takes the vector path: the processor has it, the buffers are apart.
template <class Src, class Dst, class Bg>
inline bool Applies(const void* dst, const void* src, uint32_t count, const Bg& background) noexcept {
  if (count < 8 || !CpuHas(kCpuAvx2)) return false;
  const std::size_t dBytes = std::size_t{count} * sizeof(Dst);
  if (!Apart(dst, dBytes, src, std::size_t{count} * sizeof(Src))) return false;
  if constexpr (std::is_same_v<Bg, PixelBackground>) {
    return Apart(dst, dBytes, background.values, std::size_t{count} * sizeof(double));
  } else {
    return true;
  }
}

}  // namespace vector

// ---- The loop every form runs.

// Element by element, each read, evaluated and stored (and tested) before the next is
// read, so that a destination over its own source of the same width converts in place;
// the written-out formulas four to a group, then the rest (a range-tested double
// destination one by one).
template <class Src, class Dst, class Gather, class Select, class Range>
inline void Loop(void* dst, const void* src, uint32_t count, const Gather& gather, const Select& select,
                 const Range& range) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  const auto step = [&](uint32_t i) __attribute__((always_inline)) {
    const std::size_t p = gather(i);
    const auto slot = select.SlotAt(p);
    if (select.Skips(slot)) return;
    const double x = num::convert<double>(num::load<Src>(s + p * sizeof(Src)));
    range(d, i, select(x, p, slot), slot);
  };
  uint32_t i = 0;
  if constexpr (Select::kGroups && (std::is_same_v<Dst, float> || !Range::kTested)) {
    for (; count - i >= 4; i += 4) {
      step(i);
      step(i + 1);
      step(i + 2);
      step(i + 3);
    }
  }
  for (; i < count; ++i) step(i);
}

// One order for the whole call: the path and the background chosen before anything is
// read; an order below -2 (or a count of 0) returns at once.
template <class Src, class Dst, class Gather, class Bg, class Range>
inline void RunOneOrder(void* dst, const void* src, uint32_t count, const Gather& gather, const double* coeffs,
                        int order, const Bg& bg, double scale, const Range& range) noexcept {
  if (count == 0 || order < -2) return;
  radiometric::WithRadianceFormula(coeffs, order, scale, [&](const auto& formula) {
    using Formula = std::decay_t<decltype(formula)>;
    if constexpr (Formula::kPath != RadiancePath::kNone) {
      WithBackground<Formula>(bg, [&](const auto& background) {
        using Background = std::decay_t<decltype(background)>;
        const OneFormula<Formula, Background> select{formula, background};
        if constexpr (std::is_same_v<Gather, EveryPixel> && vector::kWidens<Src> &&
                      Formula::kPath != RadiancePath::kPow) {
          if (vector::Applies<Src, Dst>(dst, src, count, background)) {
            vector::Run<Src, Dst>(dst, src, count, select, range);
            return;
          }
        }
        Loop<Src, Dst>(dst, src, count, gather, select, range);
      });
    }
  });
}

// A parameter set per pixel.
template <class Src, class Dst, class Gather, class Bg, class Range>
inline void RunSelector(void* dst, const void* src, uint32_t count, const Gather& gather, const uint8_t* selectors,
                        const double* const* coeffs, const int* orders, const Bg& bg, const double* scale,
                        const Range& range) noexcept {
  Loop<Src, Dst>(dst, src, count, gather, PerSelector<Bg>{selectors, coeffs, orders, bg, scale}, range);
}

}  // namespace radiance

// The kernel of one form for one pair of element types; Run takes the form's arguments
// in the overload's order, with the destination and source as element pointers.
template <class Src, class Dst, int Form>
struct ToRadianceKernel;

namespace radiance {

// The per-selector arrays: entry s belongs to selector value s.
using SelectorCoeffs = const double* const*;
using SelectorArraysArg = const double* const*;

}  // namespace radiance

// Forms 0 and 1: every element.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kPlain> {
  static void Run(void* dst, const void* src, uint32_t count, const double* coeffs, int order,
                  const double* background, double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(dst, src, count, radiance::EveryPixel{}, coeffs, order,
                                    radiance::OptionalPixelBackground{background}, scale, radiance::Unchecked<Dst>{});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kPlainValue> {
  static void Run(void* dst, const void* src, uint32_t count, const double* coeffs, int order, double background,
                  double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(dst, src, count, radiance::EveryPixel{}, coeffs, order,
                                    radiance::OneBackground{background}, scale, radiance::Unchecked<Dst>{});
  }
};

// Forms 2 and 3: every element, range-tested.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kClamped> {
  static void Run(void* dst, const void* src, uint8_t* flags, uint32_t count, double lowLimit, double highLimit,
                  double clampLow, double clampHigh, const double* coeffs, int order, const double* background,
                  double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(
        dst, src, count, radiance::EveryPixel{}, coeffs, order, radiance::OptionalPixelBackground{background}, scale,
        radiance::Clamped<Dst>{flags, {lowLimit, highLimit, clampLow, clampHigh}});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kClampedValue> {
  static void Run(void* dst, const void* src, uint8_t* flags, uint32_t count, double lowLimit, double highLimit,
                  double clampLow, double clampHigh, const double* coeffs, int order, double background,
                  double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(
        dst, src, count, radiance::EveryPixel{}, coeffs, order, radiance::OneBackground{background}, scale,
        radiance::Clamped<Dst>{flags, {lowLimit, highLimit, clampLow, clampHigh}});
  }
};

// Forms 4 and 5: every element, a parameter set and limits per selector value.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kSelectorClampedValue> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint8_t* selectors, uint32_t count,
                  const double* lowLimit, const double* highLimit, const double* clampLow, const double* clampHigh,
                  radiance::SelectorCoeffs coeffs, const int* orders, const double* background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::EveryPixel{}, selectors, coeffs, orders,
                                    radiance::SelectorValues{background}, scale,
                                    radiance::SelectorClamped<Dst>{flags, lowLimit, highLimit, clampLow, clampHigh});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kSelectorClamped> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint8_t* selectors, uint32_t count,
                  const double* lowLimit, const double* highLimit, const double* clampLow, const double* clampHigh,
                  radiance::SelectorCoeffs coeffs, const int* orders, radiance::SelectorArraysArg background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::EveryPixel{}, selectors, coeffs, orders,
                                    radiance::SelectorArrays{background}, scale,
                                    radiance::SelectorClamped<Dst>{flags, lowLimit, highLimit, clampLow, clampHigh});
  }
};

// Forms 6 and 7: listed elements, range-tested.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedClamped> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint32_t* indices, uint32_t count,
                  double lowLimit, double highLimit, double clampLow, double clampHigh, const double* coeffs,
                  int order, const double* background, double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(
        dst, src, count, radiance::ListedPixels{indices}, coeffs, order,
        radiance::OptionalPixelBackground{background}, scale,
        radiance::Clamped<Dst>{flags, {lowLimit, highLimit, clampLow, clampHigh}});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedClampedValue> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint32_t* indices, uint32_t count,
                  double lowLimit, double highLimit, double clampLow, double clampHigh, const double* coeffs,
                  int order, double background, double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(
        dst, src, count, radiance::ListedPixels{indices}, coeffs, order, radiance::OneBackground{background}, scale,
        radiance::Clamped<Dst>{flags, {lowLimit, highLimit, clampLow, clampHigh}});
  }
};

// Forms 8 and 9: listed elements, a parameter set and limits per selector value.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedSelectorClampedValue> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint32_t* indices, const uint8_t* selectors,
                  uint32_t count, const double* lowLimit, const double* highLimit, const double* clampLow,
                  const double* clampHigh, radiance::SelectorCoeffs coeffs, const int* orders,
                  const double* background, const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, selectors, coeffs, orders,
                                    radiance::SelectorValues{background}, scale,
                                    radiance::SelectorClamped<Dst>{flags, lowLimit, highLimit, clampLow, clampHigh});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedSelectorClamped> {
  static void Run(void* dst, const void* src, uint8_t* flags, const uint32_t* indices, const uint8_t* selectors,
                  uint32_t count, const double* lowLimit, const double* highLimit, const double* clampLow,
                  const double* clampHigh, radiance::SelectorCoeffs coeffs, const int* orders,
                  radiance::SelectorArraysArg background, const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, selectors, coeffs, orders,
                                    radiance::SelectorArrays{background}, scale,
                                    radiance::SelectorClamped<Dst>{flags, lowLimit, highLimit, clampLow, clampHigh});
  }
};

// Forms 10 and 11: every element, a parameter set per selector value.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kSelector> {
  static void Run(void* dst, const void* src, const uint8_t* selectors, uint32_t count,
                  radiance::SelectorCoeffs coeffs, const int* orders, radiance::SelectorArraysArg background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::EveryPixel{}, selectors, coeffs, orders,
                                    radiance::SelectorArrays{background}, scale, radiance::Unchecked<Dst>{});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kSelectorValue> {
  static void Run(void* dst, const void* src, const uint8_t* selectors, uint32_t count,
                  radiance::SelectorCoeffs coeffs, const int* orders, const double* background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::EveryPixel{}, selectors, coeffs, orders,
                                    radiance::SelectorValues{background}, scale, radiance::Unchecked<Dst>{});
  }
};

// Forms 12 and 13: listed elements.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexed> {
  static void Run(void* dst, const void* src, const uint32_t* indices, uint32_t count, const double* coeffs,
                  int order, const double* background, double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, coeffs, order,
                                    radiance::OptionalPixelBackground{background}, scale, radiance::Unchecked<Dst>{});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedValue> {
  static void Run(void* dst, const void* src, const uint32_t* indices, uint32_t count, const double* coeffs,
                  int order, double background, double scale) noexcept {
    radiance::RunOneOrder<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, coeffs, order,
                                    radiance::OneBackground{background}, scale, radiance::Unchecked<Dst>{});
  }
};

// Forms 14 and 15: listed elements, a parameter set per selector value.
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedSelector> {
  static void Run(void* dst, const void* src, const uint32_t* indices, const uint8_t* selectors, uint32_t count,
                  radiance::SelectorCoeffs coeffs, const int* orders, radiance::SelectorArraysArg background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, selectors, coeffs, orders,
                                    radiance::SelectorArrays{background}, scale, radiance::Unchecked<Dst>{});
  }
};
template <class Src, class Dst>
struct ToRadianceKernel<Src, Dst, radiance::kIndexedSelectorValue> {
  static void Run(void* dst, const void* src, const uint32_t* indices, const uint8_t* selectors, uint32_t count,
                  radiance::SelectorCoeffs coeffs, const int* orders, const double* background,
                  const double* scale) noexcept {
    radiance::RunSelector<Src, Dst>(dst, src, count, radiance::ListedPixels{indices}, selectors, coeffs, orders,
                                    radiance::SelectorValues{background}, scale, radiance::Unchecked<Dst>{});
  }
};

namespace radiance {

template <int Form>
using KernelFn = decltype(&ToRadianceKernel<int8_t, float, Form>::Run);

template <int Form, std::size_t E>
constexpr KernelFn<Form> KernelAt() noexcept {
  constexpr std::size_t source = E % kSourceCodes;
  if constexpr (source == kNoKernel) {
    return nullptr;
  } else {
    using Dst = std::conditional_t<E / kSourceCodes == 0, float, double>;
    return &ToRadianceKernel<convert::ElementType<source>, Dst, Form>::Run;
  }
}

template <int Form, std::size_t... E>
constexpr std::array<KernelFn<Form>, kPairEntries> MakeKernelTable(std::index_sequence<E...>) noexcept {
  return {KernelAt<Form, E>()...};
}

// The 18 kernels of a form (and the empty UInt64 entries). Each form's table is
// instantiated in one of the translation units beside this header, two forms to a unit,
// so that the forms compile in parallel and nowhere else.
template <int Form>
struct Kernels {
  static const std::array<KernelFn<Form>, kPairEntries> table;
};
template <int Form>
const std::array<KernelFn<Form>, kPairEntries> Kernels<Form>::table =
    MakeKernelTable<Form>(std::make_index_sequence<kPairEntries>{});

extern template struct Kernels<kPlain>;
extern template struct Kernels<kPlainValue>;
extern template struct Kernels<kClamped>;
extern template struct Kernels<kClampedValue>;
extern template struct Kernels<kSelectorClampedValue>;
extern template struct Kernels<kSelectorClamped>;
extern template struct Kernels<kIndexedClamped>;
extern template struct Kernels<kIndexedClampedValue>;
extern template struct Kernels<kIndexedSelectorClampedValue>;
extern template struct Kernels<kIndexedSelectorClamped>;
extern template struct Kernels<kSelector>;
extern template struct Kernels<kSelectorValue>;
extern template struct Kernels<kIndexed>;
extern template struct Kernels<kIndexedValue>;
extern template struct Kernels<kIndexedSelector>;
extern template struct Kernels<kIndexedSelectorValue>;

// The overloads' one step: the pair's kernel with the remaining arguments unchanged.
template <int Form, class... Args>
inline bool Dispatch(STypedData dst, STypedData src, Args... args) noexcept {
  const int entry = PairEntry(dst.type, src.type);
  if (entry < 0) return false;
  Kernels<Form>::table[static_cast<std::size_t>(entry)](dst.data, src.data, args...);
  return true;
}

}  // namespace radiance
}  // namespace tqa::reduce
