#pragma once
// The value rules of the temperature polynomial, shared by its whole-array and area forms.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tempkernels.h"

namespace tqa::reduce::temperature {

// 0 + pow(x, 0) k0 + ... + pow(x, n) kn with every term rounded to Dst and the sum kept
// in Dst (for a float destination, float additions), widened at the end.
template <class Dst>
[[gnu::always_inline]] inline double RoundedPowSum(double x, const double* k, int n) noexcept {
  Dst sum = Dst(0);
  for (int j = 0; j <= n; ++j) sum = sum + num::convert<Dst>(std::pow(x, static_cast<double>(j)) * k[j]);
  return static_cast<double>(sum);
}

// The polynomial of one selector slot, refused (false) for a selector above 3.
struct SelectorSlots {
  const uint8_t* selectors;
  const double* const* ks;
  const int* orders;
  [[gnu::always_inline]] bool At(std::size_t q, const double*& k, int& order) const noexcept {
    const uint8_t s = selectors[q];
    if (s > 3) return false;
    k = ks[s];
    order = orders[s];
    return true;
  }
};

// The scalar rule, per value (area, masked-area and scan-line forms).
template <class U>
struct ScalarPolyValue {
  const double* k;
  int order;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double x, std::size_t, Dst& out) const noexcept {
    out = num::convert<Dst>(radiometric::TemperatureFromPolynomial(x, k, order, scale, U::value));
    return true;
  }
};

// One polynomial per selector slot. Rounded: the rounded-term sum of the selector forms over
// arrays, which also refuse an order below 1; else the scalar rule of the area forms.
template <class U, bool kRounded>
struct SelectorPolyValue {
  SelectorSlots slots;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double x, std::size_t q, Dst& out) const noexcept {
    const double* k = nullptr;
    int order = 0;
    if (!slots.At(q, k, order)) return false;
    if constexpr (kRounded) {
      if (order < 1) return false;
      out = num::convert<Dst>(radiometric::CelsiusOut(RoundedPowSum<Dst>(x / scale, k, order), U::value));
    } else {
      out = num::convert<Dst>(radiometric::TemperatureFromPolynomial(x, k, order, scale, U::value));
    }
    return true;
  }
};

template <bool kRounded, class Walk>
inline bool PerSelector(STypedData dst, STypedData src, const Walk& walk, SelectorSlots slots, double scale,
                        ETempType type) noexcept {
  return Convert(dst, src, type, walk, [&]<class U>(U) { return SelectorPolyValue<U, kRounded>{slots, scale}; });
}

}  // namespace tqa::reduce::temperature
