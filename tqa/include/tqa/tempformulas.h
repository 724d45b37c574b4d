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

// Always inlined: their four-wide forms run inside kernels compiled for AVX2.
template <class V>
[[gnu::always_inline]] inline V Splat(double c) noexcept {
  if constexpr (sizeof(V) == sizeof(double)) {
    return c;
  } else if constexpr (sizeof(V) == 2 * sizeof(double)) {
    return V{c, c};
  } else {
    static_assert(sizeof(V) == 4 * sizeof(double));
    return V{c, c, c, c};
  }
}

// Left to right, one rounding per operation; the divisions by 1.8 stay divisions.
template <int F, class V>
[[gnu::always_inline]] inline V ApplyFormula(V x) noexcept {
  const V factor = Splat<V>(1.8);
  const V freeze = Splat<V>(32.0);
  const V zeroC = Splat<V>(273.15);
  const V zeroF = Splat<V>(459.67);
  if constexpr (F == kCelsiusToFahrenheit) {
    return x * factor + freeze;
  } else if constexpr (F == kCelsiusToKelvin) {
    return x + zeroC;
  } else if constexpr (F == kCelsiusToRankine) {
    return (x + zeroC) * factor;
  } else if constexpr (F == kFahrenheitToCelsius) {
    return (x - freeze) / factor;
  } else if constexpr (F == kFahrenheitToKelvin) {
    return (x + zeroF) / factor;
  } else if constexpr (F == kFahrenheitToRankine) {
    return x + zeroF;
  } else if constexpr (F == kKelvinToCelsius) {
    return x - zeroC;
  } else if constexpr (F == kKelvinToFahrenheit) {
    return x * factor - zeroF;
  } else if constexpr (F == kKelvinToRankine) {
    return x * factor;
  } else if constexpr (F == kRankineToCelsius) {
    return x / factor - zeroC;
  } else if constexpr (F == kRankineToFahrenheit) {
    return x - zeroF;
  } else {
    static_assert(F == kRankineToKelvin);
    return x / factor;
  }
}

}  // namespace tqa::temperature
