#pragma once
// The twelve scale formulas, written once for a double and for a vector of doubles so
// that the element loops and the vector paths of every library run the same operations
// in the same order. A detail of the kernels, header-only: nothing here is exported.

#include <cstdint>

namespace tqa::temperature {

// A formula is named by from * 4 + to of its two scales.
enum Formula : int32_t {
  kCelsiusToFahrenheit = 1,
  kCelsiusToKelvin = 2,
  kCelsiusToRankine = 3,
  kFahrenheitToCelsius = 4,
  kFahrenheitToKelvin = 6,
  kFahrenheitToRankine = 7,
  kKelvinToCelsius = 8,
  kKelvinToFahrenheit = 9,
  kKelvinToRankine = 11,
  kRankineToCelsius = 12,
  kRankineToFahrenheit = 13,
  kRankineToKelvin = 14,
};

using Double2 = double __attribute__((vector_size(16)));

// Left to right, one rounding per operation; the divisions by 1.8 stay divisions. For one
// double or a vector of them, in place and always inlined: the four-wide form runs inside
// kernels compiled for AVX2 and must not pass a vector by value through code without it.
template <int F, class V>
[[gnu::always_inline]] inline void ApplyFormulaInPlace(V& x) noexcept {
  const V factor = V{} + 1.8;
  const V freeze = V{} + 32.0;
  const V zeroC = V{} + 273.15;
  const V zeroF = V{} + 459.67;
  if constexpr (F == kCelsiusToFahrenheit) {
    x = x * factor + freeze;
  } else if constexpr (F == kCelsiusToKelvin) {
    x = x + zeroC;
  } else if constexpr (F == kCelsiusToRankine) {
    x = (x + zeroC) * factor;
  } else if constexpr (F == kFahrenheitToCelsius) {
    x = (x - freeze) / factor;
  } else if constexpr (F == kFahrenheitToKelvin) {
    x = (x + zeroF) / factor;
  } else if constexpr (F == kFahrenheitToRankine) {
    x = x + zeroF;
  } else if constexpr (F == kKelvinToCelsius) {
    x = x - zeroC;
  } else if constexpr (F == kKelvinToFahrenheit) {
    x = x * factor - zeroF;
  } else if constexpr (F == kKelvinToRankine) {
    x = x * factor;
  } else if constexpr (F == kRankineToCelsius) {
    x = x / factor - zeroC;
  } else if constexpr (F == kRankineToFahrenheit) {
    x = x - zeroF;
  } else {
    static_assert(F == kRankineToKelvin);
    x = x / factor;
  }
}

template <int F, class V>
inline V ApplyFormula(V x) noexcept {
  ApplyFormulaInPlace<F>(x);
  return x;
}

}  // namespace tqa::temperature
