#pragma once
// The counts-to-radiance kernels: one loop template over a source type, a destination
// type and a form, the form given by three policies (where output i reads, which formula
// and background a pixel takes, how a value is stored), instantiated from the element
// type list into one table per form at entry 10 * destination (0 float, 1 double) +
// source code. The UInt64 entry is empty; callers test both codes (PairEntry) first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "convert/elementtypes.h"
#include "radiometric/radiometricsteps.h"
#include "tqa/numcast.h"
#include "tqa/typeddata.h"

namespace tqa::reduce {

namespace radiance {

using radiometric::EveryPixel;
using radiometric::ListedPixels;
using radiometric::RadiancePath;

// The forms by their numbers: each pair differs in its background only (per-pixel
// array, one value).
enum Form : int {
  kPlain = 0,
  kPlainValue = 1,
  kIndexed = 12,
  kIndexedValue = 13,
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
template <class Formula, class Bg, class Fn>
[[gnu::always_inline]] inline void WithBackground(const Bg& bg, Fn&& fn) {
  if constexpr (!Formula::kUsesBackground) {
    fn(NoBackground{});
  } else if constexpr (std::is_same_v<Bg, OptionalPixelBackground>) {
    if (bg.values != nullptr) {
      fn(PixelBackground{bg.values});
    } else {
      fn(NoBackground{});
    }
  } else {
    fn(bg);
  }
}

// ---- Selector policies: the value of a pixel. One formula for every pixel here.

template <class Formula, class Bg>
struct OneFormula {
  Formula formula;
  Bg background;
  static constexpr bool kGroups = Formula::kFixed;
  [[gnu::always_inline]] double operator()(double x, std::size_t p) const noexcept {
    return formula(x, Formula::kUsesBackground ? background(p) : 0.0);
  }
};

// ---- Range policies: how value v of output i is stored.

template <class Dst>
struct Unchecked {
  [[gnu::always_inline]] void operator()(unsigned char* d, uint32_t i, double v) const noexcept {
    num::store<Dst>(d + static_cast<std::size_t>(i) * sizeof(Dst), num::convert<Dst>(v));
  }
};

// The range test of the clamping forms and the table builder: value v as stored (a float
// destination tests the narrowed value) fails it at or beyond a limit; it then becomes
// clampHigh above it, else clampLow below it, else stays. NaN never fails; a NaN limit
// disables its side. Returns the status bit: 0, 1 (kept), 2 (low) or 4 (high).
struct RangeTest {
  double lowLimit, highLimit, clampLow, clampHigh;
  template <class Dst>
  uint8_t Apply(Dst& v) const noexcept {
    const double w = v;
    if (!(w <= lowLimit || w >= highLimit)) return 0;
    if (w > clampHigh) {
      v = num::convert<Dst>(clampHigh);
      return 4;
    }
    if (w < clampLow) {
      v = num::convert<Dst>(clampLow);
      return 2;
    }
    return 1;
  }
};

// ---- The loop every form runs.

// Element by element, each read, evaluated and stored before the next is read (so that
// a destination over its own source of the same width converts in place); the written-
// out formulas four to a group, then the rest.
template <class Src, class Dst, class Gather, class Select, class Range>
inline void Loop(void* dst, const void* src, uint32_t count, const Gather& gather, const Select& select,
                 const Range& range) noexcept {
  auto* d = static_cast<unsigned char*>(dst);
  const auto* s = static_cast<const unsigned char*>(src);
  const auto step = [&](uint32_t i) __attribute__((always_inline)) {
    const std::size_t p = gather(i);
    const double x = num::convert<double>(num::load<Src>(s + p * sizeof(Src)));
    range(d, i, select(x, p));
  };
  uint32_t i = 0;
  if constexpr (Select::kGroups) {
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
        Loop<Src, Dst>(dst, src, count, gather, OneFormula<Formula, Background>{formula, background}, range);
      });
    }
  });
}

}  // namespace radiance

// The kernel of one form for one pair of element types; Run takes the form's arguments
// with the destination and source as element pointers.
template <class Src, class Dst, int Form>
struct ToRadianceKernel;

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

// The 18 kernels of a form (and the empty UInt64 entries), defined in the form's own
// translation unit so that the forms compile in parallel.
template <int Form>
struct Kernels {
  static const std::array<KernelFn<Form>, kPairEntries> table;
};

template <>
const std::array<KernelFn<kPlain>, kPairEntries> Kernels<kPlain>::table;
template <>
const std::array<KernelFn<kPlainValue>, kPairEntries> Kernels<kPlainValue>::table;
template <>
const std::array<KernelFn<kIndexed>, kPairEntries> Kernels<kIndexed>::table;
template <>
const std::array<KernelFn<kIndexedValue>, kPairEntries> Kernels<kIndexedValue>::table;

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
