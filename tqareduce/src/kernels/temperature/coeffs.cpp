// The temperature polynomial: the scalar form and the whole-array forms (plain and index
// with the order fixed per call, selector and index-selector through the rounded-term sum).
#include "polyvalues.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace temperature {
namespace {

// Order -1 (and any below it): 0 Celsius, nothing read, nothing divided.
template <class U>
struct ConstantValue {
  // The Celsius zero is already converted to the output scale when the rule is built, so Apply
  // only has to bring it to the destination type.
  double t;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double, std::size_t, Dst& out) const noexcept {
    out = num::convert<Dst>(t);
    return true;
  }
};

// Orders 1 to 6 by products, with the coefficients copied once: a double destination over
// the coefficient array cannot change them midway.
template <int N, class U>
struct ProductValue {
  // An order of N has N + 1 coefficients because of the constant term: order 3 uses k[0] to k[3].
  double k[N + 1];
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double x, std::size_t, Dst& out) const noexcept {
    // The polynomial yields Celsius, so the output scale is applied after it, and the rounding to
    // Dst comes once at the end, not per term as in RoundedPowValue.
    out = num::convert<Dst>(radiometric::CelsiusOut(radiometric::ProductSum<N>(x / scale, k), U::value));
    return true;
  }
};

// Order 0 and 7 and above.
template <class U>
struct RoundedPowValue {
  // Read again for each value, unlike the copy in ProductValue, so the array must stay unchanged
  // during the call and hold order + 1 entries.
  const double* k;
  int order;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double x, std::size_t, Dst& out) const noexcept {
    // Order 0 sums the single term pow(x, 0) * k[0], and since pow(x, 0) is 1 for any x, even a
    // NaN source gives k[0].
    out = num::convert<Dst>(radiometric::CelsiusOut(RoundedPowSum<Dst>(x / scale, k, order), U::value));
    return true;
  }
};

template <int N, class U>
ProductValue<N, U> Products(const double* k, double scale) noexcept {
  ProductValue<N, U> v{};
  for (int j = 0; j <= N; ++j) v.k[j] = k[j];
  v.scale = scale;
  return v;
}

// The loop of one order, chosen once per call.
template <class Walk>
bool OneOrder(STypedData dst, STypedData src, const Walk& walk, const double* k, int order, double scale,
              ETempType type) noexcept {
  // Each case hands over a lambda whose parameter type U carries the output scale, so both N and
  // the scale are compile-time constants inside the loop.
  const auto run = [&](auto make) { return Convert(dst, src, type, walk, make); };
  switch (order) {
    case 1:
      return run([&]<class U>(U) { return Products<1, U>(k, scale); });
    case 2:
      return run([&]<class U>(U) { return Products<2, U>(k, scale); });
    case 3:
      return run([&]<class U>(U) { return Products<3, U>(k, scale); });
    case 4:
      return run([&]<class U>(U) { return Products<4, U>(k, scale); });
    case 5:
      return run([&]<class U>(U) { return Products<5, U>(k, scale); });
    case 6:
      return run([&]<class U>(U) { return Products<6, U>(k, scale); });
    default:
      break;
  }
  // RoundedPowSum would run no term here and give 0 as well; this rule converts that 0 once, not
  // per value.
  if (order < 0) return run([&]<class U>(U) { return ConstantValue<U>{radiometric::CelsiusOut(0.0, U::value)}; });
  return run([&]<class U>(U) { return RoundedPowValue<U>{k, order, scale}; });
}

}  // namespace
}  // namespace temperature

double ToTemperatureCoeffs(double radiance, const double* coeffs, int order, double scale, ETempType type) noexcept {
  return radiometric::TemperatureFromPolynomial(radiance, coeffs, order, scale, type);
}

// False comes back only for an element type other than float or double, before anything is
// written; a count of 0 returns true.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint32_t count, const double* coeffs, int order, double scale,
                         ETempType type) noexcept {
  return temperature::OneOrder(dst, src, temperature::Dense{count}, coeffs, order, scale, type);
}

// The destination is packed: a list of 5, 2 puts source 5 in output 0 and source 2 in output 1.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint32_t* list, uint32_t count, const double* coeffs,
                         int order, double scale, ETempType type) noexcept {
  return temperature::OneOrder(dst, src, temperature::Listed{list, count}, coeffs, order, scale, type);
}

// A selector above 3 or an order below 1 ends the call with false, and the outputs before it stay
// written.
bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count,
                         const double* const* ks, const int* orders, double scale, ETempType type) noexcept {
  return temperature::PerSelector<true>(dst, src, temperature::Dense{count}, {selectors, ks, orders}, scale, type);
}

// Here the source is already in list order: with a list of 5, 2, source 0 is converted by the
// polynomial of selectors[5].
bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint32_t* list, const uint8_t* selectors, uint32_t count,
                         const double* const* ks, const int* orders, double scale, ETempType type) noexcept {
  return temperature::PerSelector<true>(dst, src, temperature::ListedSelectors{list, count}, {selectors, ks, orders},
                                        scale, type);
}

}  // namespace tqa::reduce
