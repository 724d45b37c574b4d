// The in-place scale change: one loop per element type and formula, the loop chosen
// once per call from a table made over the sixteen from * 4 + to slots (floating-point
// types: one table per instruction set).
#include "convert/tempscale.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "tqa/cpufeatures.h"
#include "tqa/numcast.h"
#include "tqa/tempformulas.h"

namespace tqa::reduce {

namespace {

// A formula result back into the element type (the element casts of the cast rules).
template <class T>
inline T WriteBack(double y) noexcept {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(y);
  } else {
    return num::float_to_int<T>(y);
  }
}

// One element after another, each read just before it is written. A loop over a single
// array is free of aliasing, so the compiler runs it two doubles per SSE2 operation (four
// per AVX2 one) with the scalar code's bits: no contraction, and truncations that select
// before they convert.
template <class T, int F>
__attribute__((always_inline)) inline void Elements(T* values, uint32_t count) noexcept {
  auto* p = reinterpret_cast<unsigned char*>(values);
  for (size_t i = 0; i < count; ++i) {
    const double x = static_cast<double>(num::load<T>(p + i * sizeof(T)));
    num::store<T>(p + i * sizeof(T), WriteBack<T>(temperature::ApplyFormula<F>(x)));
  }
}

template <class T, int F>
void FormulaLoop(T* values, uint32_t count) noexcept {
  Elements<T, F>(values, count);
}

// The floating-point loops with the wider registers, where the processor has them.
template <class T, int F>
[[gnu::target("avx2")]] void FormulaLoopAvx2(T* values, uint32_t count) noexcept {
  Elements<T, F>(values, count);
}

template <class T>
using LoopFn = void (*)(T*, uint32_t) noexcept;

// The equal-scale slots (from == to, F divisible by 5) are never taken.
template <class T, bool kAvx2, int... F>
constexpr std::array<LoopFn<T>, 16> MakeLoops(std::integer_sequence<int, F...>) noexcept {
  constexpr auto loop = [](auto f) constexpr -> LoopFn<T> {
    constexpr int formula = decltype(f)::value;
    if constexpr (formula % 5 == 0) {
      return nullptr;
    } else if constexpr (kAvx2) {
      return &FormulaLoopAvx2<T, formula>;
    } else {
      return &FormulaLoop<T, formula>;
    }
  };
  return {loop(std::integral_constant<int, F>{})...};
}

}  // namespace

template <class T>
void ConvertTemperatureInPlace(T* values, uint32_t count, ETempType from, ETempType to) noexcept {
  // Scales are read unsigned: a negative value lies above 3 and names no scale.
  const auto f = static_cast<uint32_t>(from);
  const auto t = static_cast<uint32_t>(to);
  if (f == t || f > 3 || t > 3 || count == 0) return;
  constexpr auto formulas = std::make_integer_sequence<int, 16>{};
  static constexpr auto loops = MakeLoops<T, false>(formulas);
  if constexpr (std::is_floating_point_v<T>) {
    static constexpr auto wide = MakeLoops<T, true>(formulas);
    if (CpuHas(kCpuAvx2)) return wide[f * 4 + t](values, count);
  }
  loops[f * 4 + t](values, count);
}

template <class T>
T ConvertTemperatureValue(T value, ETempType from, ETempType to) noexcept {
  ConvertTemperatureInPlace<T>(&value, 1, from, to);
  return value;
}

#define TQAREDUCE_TEMPSCALE_DEFINE(T)                                                      \
  template void ConvertTemperatureInPlace<T>(T*, uint32_t, ETempType, ETempType) noexcept; \
  template T ConvertTemperatureValue<T>(T, ETempType, ETempType) noexcept;
TQAREDUCE_TEMPSCALE_INSTANCES(TQAREDUCE_TEMPSCALE_DEFINE)
#undef TQAREDUCE_TEMPSCALE_DEFINE

}  // namespace tqa::reduce
