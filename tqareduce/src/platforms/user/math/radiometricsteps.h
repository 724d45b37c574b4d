#pragma once
// The per-pixel steps of the radiometric conversions, written once and inlined into every
// kernel family and scalar function: the radiance polynomial, the three ways from radiance
// to temperature, the two output steps, the table search, the method choice of a
// temperature record and the addressing of the whole-frame, listed and selector forms.
// Each formula is a fixed sequence of IEEE double operations; callers that hoist a
// per-call part (a path, the band constants) get the bits of the scalar form.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "tqa/tempformulas.h"
#include "tqa/temptype.h"
#include "tqareduce/radiometric.h"

namespace tqa::reduce::radiometric {

// ---- Polynomials shared by the radiance and temperature steps.

// (x*k1 + k0) + x^2*k2 + ... + x^N*kN, left to right, each power the previous one times x.
// X is double, or a vector of doubles for the vector paths (which then make the same
// operations lane by lane); results go through a reference so that a vector never
// crosses a function boundary of code built for the baseline.
template <int N, class X, class K>
[[gnu::always_inline]] inline void ProductSumInto(X& t, const X& x, const K& k) noexcept {
  static_assert(N >= 1);
  t = x * k[1] + k[0];
  X p = x;
  for (int j = 2; j <= N; ++j) {
    p = p * x;
    t = t + p * k[j];
  }
}

template <int N, class K>
[[gnu::always_inline]] inline double ProductSum(double x, const K& k) noexcept {
  double t;
  ProductSumInto<N>(t, x, k);
  return t;
}

// 0.0 + pow(x, 0)*k0 + ... + pow(x, n)*kn, left to right; n + 1 calls of pow.
inline double PowSum(double x, const double* k, int n) noexcept {
  double t = 0.0;
  for (int j = 0; j <= n; ++j) t = t + std::pow(x, static_cast<double>(j)) * k[j];
  return t;
}

// ---- Counts to radiance.

// The formula an order selects, fixed once per call (or per selector slot).
enum class RadiancePath : int32_t { kNone, kZero, kOne, kTwo, kThree, kFour, kPow, kMinus1, kMinus2 };

constexpr RadiancePath PathOf(int order) noexcept {
  switch (order) {
    case 0: return RadiancePath::kZero;
    case 1: return RadiancePath::kOne;
    case 2: return RadiancePath::kTwo;
    case 3: return RadiancePath::kThree;
    case 4: return RadiancePath::kFour;
    case -1: return RadiancePath::kMinus1;
    case -2: return RadiancePath::kMinus2;
    default: return order > 0 ? RadiancePath::kPow : RadiancePath::kNone;
  }
}

// The radiance of one counts value x with background b on path P. The fixed paths copy
// the coefficients they read once, so that a kernel's loop loads none per pixel (and a
// double destination that happens to overlap the coefficients cannot change them midway).
template <RadiancePath P>
struct RadianceFormula {
  // Only orders -1 and -2 read a background; a kernel fetches none for the others.
  static constexpr bool kUsesBackground = P == RadiancePath::kMinus1 || P == RadiancePath::kMinus2;
  // The written-out formulas, which a kernel runs four elements to a group.
  static constexpr bool kFixed = P != RadiancePath::kNone && P != RadiancePath::kZero && P != RadiancePath::kPow;
  static constexpr RadiancePath kPath = P;

  double k[5] = {};
  const double* coeffs = nullptr;  // the pow path reads them in place
  int order = 0;
  double scale = 0.0;

  RadianceFormula(const double* c, int n, double s) noexcept : coeffs(c), order(n), scale(s) {
    constexpr int kRead = P == RadiancePath::kMinus1 || P == RadiancePath::kMinus2 ? 2
                          : P >= RadiancePath::kOne && P <= RadiancePath::kFour
                              ? static_cast<int>(P) - static_cast<int>(RadiancePath::kOne) + 2
                              : 0;
    for (int j = 0; j < kRead; ++j) k[j] = c[j];
  }

  [[gnu::always_inline]] double operator()(double x, double b) const noexcept {
    if constexpr (P == RadiancePath::kNone) {
      return +0.0;
    } else if constexpr (P == RadiancePath::kPow) {
      return PowSum(x, coeffs, order) * scale;
    } else {
      double v;
      Into(v, x, b);
      return v;
    }
  }

  // The fixed paths for X = double or a vector of doubles; B is X or one double.
  template <class X, class B>
  [[gnu::always_inline]] void Into(X& v, const X& x, const B& b) const noexcept {
    static_assert(P != RadiancePath::kNone && P != RadiancePath::kPow);
    if constexpr (P == RadiancePath::kZero) {
      v = x * scale;
    } else if constexpr (P == RadiancePath::kMinus1) {
      v = ((x - b) * k[1]) * scale + k[0];
    } else if constexpr (P == RadiancePath::kMinus2) {
      v = ((x - b) * k[1] + k[0]) * scale;
    } else {
      ProductSumInto<static_cast<int>(P) - static_cast<int>(RadiancePath::kZero)>(v, x, k);
      v = v * scale;
    }
  }
};

// Calls f(RadianceFormula<P>) for the path of the order: the one switch a kernel makes.
template <class F>
[[gnu::always_inline]] inline decltype(auto) WithRadianceFormula(const double* c, int n, double s, F&& f) {
  switch (PathOf(n)) {
    case RadiancePath::kZero: return f(RadianceFormula<RadiancePath::kZero>(c, n, s));
    case RadiancePath::kOne: return f(RadianceFormula<RadiancePath::kOne>(c, n, s));
    case RadiancePath::kTwo: return f(RadianceFormula<RadiancePath::kTwo>(c, n, s));
    case RadiancePath::kThree: return f(RadianceFormula<RadiancePath::kThree>(c, n, s));
    case RadiancePath::kFour: return f(RadianceFormula<RadiancePath::kFour>(c, n, s));
    case RadiancePath::kPow: return f(RadianceFormula<RadiancePath::kPow>(c, n, s));
    case RadiancePath::kMinus1: return f(RadianceFormula<RadiancePath::kMinus1>(c, n, s));
    case RadiancePath::kMinus2: return f(RadianceFormula<RadiancePath::kMinus2>(c, n, s));
    case RadiancePath::kNone: break;
  }
  return f(RadianceFormula<RadiancePath::kNone>(c, n, s));
}

inline double RadianceStep(double x, const double* c, int n, double b, double s) noexcept {
  return WithRadianceFormula(c, n, s, [&](const auto& f) { return f(x, b); });
}

// ---- Output steps: the scale formulas of the temperature converters.

inline double CelsiusOut(double t, ETempType type) noexcept {
  using namespace tqa::temperature;
  switch (type) {
    case ETempType::Fahrenheit: return ApplyFormula<kCelsiusToFahrenheit>(t);
    case ETempType::Kelvin: return ApplyFormula<kCelsiusToKelvin>(t);
    case ETempType::Rankine: return ApplyFormula<kCelsiusToRankine>(t);
    default: return t;
  }
}

inline double KelvinOut(double k, ETempType type) noexcept {
  using namespace tqa::temperature;
  switch (type) {
    case ETempType::Fahrenheit: return ApplyFormula<kKelvinToFahrenheit>(k);
    case ETempType::Kelvin: return k;
    case ETempType::Rankine: return ApplyFormula<kKelvinToRankine>(k);
    default: return ApplyFormula<kKelvinToCelsius>(k);
  }
}

// ---- Radiance to temperature, Celsius before the output step.

// Orders 1 to 6 by products, 0 and 7 and above by the pow sum. Orders below 0 are not
// evaluated here: TemperatureFromPolynomial gives them 0 degrees Celsius.
inline double PolynomialCelsius(double x, const double* q, int order) noexcept {
  switch (order) {
    case 1: return ProductSum<1>(x, q);
    case 2: return ProductSum<2>(x, q);
    case 3: return ProductSum<3>(x, q);
    case 4: return ProductSum<4>(x, q);
    case 5: return ProductSum<5>(x, q);
    case 6: return ProductSum<6>(x, q);
    default: return PowSum(x, q, order);
  }
}

// The interval k (1 <= k <= n - 1) with X[k - 1] <= x <= X[k] of an ascending table of
// n >= 2 entries, for an x inside it. The branch order keeps lo and hi inside 1 ... n - 1
// for every comparable key; a NaN (key or first entry) can drive hi to 0, and the final
// bound keeps the result at 1 or above so that entry k - 1 exists (the result stays NaN).
inline uint32_t TableInterval(const double* X, uint32_t n, double x) noexcept {
  uint32_t lo = 1, hi = n - 1, k = n / 2;
  while (lo <= hi) {
    if (X[k] < x) {
      lo = k + 1;
    } else if (X[k - 1] <= x) {
      break;
    } else if (X[k] > x) {
      hi = k - 1;
    } else {
      lo = k + 1;
    }
    k = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
  }
  return k < 1 ? 1 : k;
}

// The value at x between entries k - 1 and k of search column X and value column Y.
inline double Interpolate(double x, const double* X, const double* Y, uint32_t k) noexcept {
  return (x - X[k - 1]) / (X[k] - X[k - 1]) * (Y[k] - Y[k - 1]) + Y[k - 1];
}

// The table value at x, clamped to the end entries, never extrapolated. n >= 2.
inline double TableCelsius(double x, const double* X, const double* Y, int32_t n) noexcept {
  if (X[0] > x) return Y[0];
  if (x > X[n - 1]) return Y[n - 1];
  return Interpolate(x, X, Y, TableInterval(X, static_cast<uint32_t>(n), x));
}

// Planck's law at the band centre times the band width, solved for the temperature. The
// parts that do not depend on the radiance are formed once; Kelvin() then makes the same
// operations, in the same order, as the whole formula.
struct BandPlanck {
  double numerator = 0.0;  // (width * 11910.66) * scale
  double centre = 0.0;     // width * 0.5 + lower limit
  double centre5 = 0.0;    // pow(centre, 5.0)

  BandPlanck(double upper, double lower, double scale) noexcept {
    const double width = upper - lower;
    centre = width * 0.5 + lower;
    numerator = (width * 11910.66) * scale;
    centre5 = std::pow(centre, 5.0);
  }
  double Kelvin(double radiance) const noexcept {
    const double a = numerator / (centre5 * radiance) + 1.0;
    return 14388.3 / (std::log(a) * centre);
  }
};

// The scalar polynomial and band methods with their output steps (a table is only ever
// read through a record's step below).
inline double TemperatureFromPolynomial(double radiance, const double* q, int order, double scale,
                                        ETempType type) noexcept {
  // Order -1 (and the orders below, which no calibration holds) reads nothing: 0 degrees C.
  if (order < 0) return CelsiusOut(0.0, type);
  return CelsiusOut(PolynomialCelsius(radiance / scale, q, order), type);
}

inline double TemperatureFromBandPlanck(double radiance, double upper, double lower, double scale,
                                        ETempType type) noexcept {
  return KelvinOut(BandPlanck(upper, lower, scale).Kelvin(radiance), type);
}

// ---- The temperature step of the parameter records.

enum class TemperatureMethod : int32_t { kTable, kPolynomial, kBandPlanck };

// Fixed before the first pixel, per call or per selector slot; a disabled slot always
// takes the band.
inline TemperatureMethod ChooseMethod(const STemperatureParams& p, bool enabled = true) noexcept {
  if (enabled && p.radianceTable && p.temperatureTable && p.tableSize >= 2) return TemperatureMethod::kTable;
  if (enabled && p.coeffs && p.order >= 1) return TemperatureMethod::kPolynomial;
  return TemperatureMethod::kBandPlanck;
}

// The record's temperature of radiance L in common.tempType by the chosen method.
inline double TemperatureStep(double L, const STemperatureParams& p, TemperatureMethod method,
                              const SCommonParams& common, const BandPlanck& band) noexcept {
  switch (method) {
    case TemperatureMethod::kTable:
      return CelsiusOut(TableCelsius(L / common.tempInputScale, p.radianceTable, p.temperatureTable, p.tableSize),
                        common.tempType);
    case TemperatureMethod::kPolynomial:
      return CelsiusOut(PolynomialCelsius(L / common.tempInputScale, p.coeffs, p.order), common.tempType);
    case TemperatureMethod::kBandPlanck: break;
  }
  return KelvinOut(band.Kelvin(L), common.tempType);
}

inline BandPlanck CommonBand(const SCommonParams& common) noexcept {
  return BandPlanck(common.bandpassEnd, common.bandpassStart, common.tempInputScale);
}

// ---- Addressing of the four argument forms: output i belongs to pixel position p, where
// the source, the selector and the per-pixel background are read.

struct EveryPixel {
  std::size_t operator()(uint32_t i) const noexcept { return i; }
};
struct ListedPixels {
  const uint32_t* index;
  std::size_t operator()(uint32_t i) const noexcept { return index[i]; }
};

// The radiance record of a slot as its pixels use it: a disabled slot keeps its own
// polynomial but never its per-pixel background.
struct RadianceSlot {
  const double* coeffs = nullptr;
  int32_t order = 0;
  double background = 0.0;
  const double* pixelBackground = nullptr;

  RadianceSlot() = default;
  RadianceSlot(const SRadianceParams& p, bool enabled = true) noexcept
      : coeffs(p.coeffs), order(p.order), background(p.background),
        pixelBackground(enabled ? p.pixelBackground : nullptr) {}
  double BackgroundAt(std::size_t p) const noexcept { return pixelBackground ? pixelBackground[p] : background; }
};

// The four slots of the selector forms, resolved once per call.
inline constexpr int kSlots = 4;

}  // namespace tqa::reduce::radiometric
