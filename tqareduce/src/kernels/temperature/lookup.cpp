// Table interpolation: the scalar lookups both ways, the bisecting plain and index forms
// and the linearly searching selector forms.
#include <cmath>

#include "tempkernels.h"
#include "tqa/tempformulas.h"
#include "tqareduce/totemperature.h"

namespace tqa::reduce {

namespace temperature {
namespace {

// A temperature in the given scale as Celsius: the input step of the reverse lookup.
double ToCelsius(double t, ETempType type) noexcept {
  using namespace tqa::temperature;
  // Celsius and any value without a case of its own pass through unchanged.
  switch (type) {
    case ETempType::Fahrenheit:
      return ApplyFormula<kFahrenheitToCelsius>(t);
    case ETempType::Kelvin:
      return ApplyFormula<kKelvinToCelsius>(t);
    case ETempType::Rankine:
      return ApplyFormula<kRankineToCelsius>(t);
    default:
      return t;
  }
}

// The scalar lookup of key x in search column K with value column V (n >= 2): the end
// entry outside the table (result: the clamp flag), else the interpolated value (true).
bool Lookup(double x, const double* K, const double* V, int32_t n, bool clamp, double& value) noexcept {
  // K must ascend for the end tests and the interval search to hold. With keys 10, 20, 30 and x =
  // 5, value becomes V[0] even when clamp is false; only the result tells the caller that x was
  // outside.
  if (K[0] > x) {
    value = V[0];
    return clamp;
  }
  if (x > K[n - 1]) {
    value = V[n - 1];
    return clamp;
  }
  // A key equal to the first or last entry gets here too, since both end tests are strict.
  value = Interpolate(x, K, V, radiometric::TableInterval(K, static_cast<uint32_t>(n), x));
  return true;
}

// Bisection (n >= 2): outside the table the end entry with clamp, else a stop; NaN stops.
template <class U>
struct BisectValue {
  // The search column holds unscaled radiances in ascending order, and V holds the Celsius
  // temperature of each entry.
  const double* K;
  const double* V;
  uint32_t n;
  bool clamp;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double v, std::size_t, Dst& out) const noexcept {
    // The scale is taken out before any comparison: a source of 500 with scale 10 is looked up as
    // 50.
    const double x = v / scale;
    double c;
    if (x < K[0]) {
      // Returning false ends the walk, so later values are not converted while earlier outputs
      // stay in place.
      if (!clamp) return false;
      c = V[0];
    } else if (x > K[n - 1]) {
      if (!clamp) return false;
      c = V[n - 1];
    } else if (std::isnan(x)) {
      // NaN fails both comparisons above, so it must be caught here before the bisection, and it
      // stops the call even with clamp.
      return false;
    } else {
      c = Interpolate(x, K, V, radiometric::TableInterval(K, n, x));
    }
    out = num::convert<Dst>(radiometric::CelsiusOut(c, U::value));
    return true;
  }
};

// Linear search of the selector's table for the first entry at or above the value.
template <class U>
struct LinearValue {
  const uint8_t* selectors;
  const double* const* Ks;
  const double* const* Vs;
  // Number of entries in each selector's table; the two columns of a table share it.
  const int32_t* entries;
  bool clamp;
  double scale;
  template <class Dst>
  [[gnu::always_inline]] bool Apply(double v, std::size_t q, Dst& out) const noexcept {
    const uint8_t s = selectors[q];
    // Tested before the selector indexes the three per-selector arrays, which are thus read at 0
    // to 3 only.
    if (s > 3) return false;
    const int32_t m = entries[s];
    // One entry is enough here, where the bisecting forms need two: with m = 1 the search ends at
    // 0 or at m, so the interpolation is not reached.
    if (m < 1) return false;
    const double* K = Ks[s];
    const double* V = Vs[s];
    const double x = v / scale;
    // With keys 10, 20, 30 and x = 25 the search stops at j = 2, and the value is interpolated in
    // the interval from entry 1 to entry 2. The negated test makes NaN run through to j == m,
    // where clamp gives the last entry.
    int32_t j = 0;
    while (j < m && !(K[j] >= x)) ++j;
    double c;
    if (j == m) {
      if (!clamp) return false;
      c = V[m - 1];
    } else if (j == 0) {
      // A value equal to K[0] also ends at j == 0, so without clamp it stops the call, whereas
      // BisectValue interpolates it.
      if (!clamp) return false;
      c = V[0];
    } else {
      c = Interpolate(x, K, V, static_cast<uint32_t>(j));
    }
    out = num::convert<Dst>(radiometric::CelsiusOut(c, U::value));
    return true;
  }
};

template <class Walk>
bool Bisecting(STypedData dst, STypedData src, const Walk& walk, const double* K, const double* V, int32_t n,
               bool clamp, double scale, ETempType type) noexcept {
  // Refused before the loop, so nothing is written; it also makes the cast of n to unsigned below
  // keep its value.
  if (n < 2) return false;
  return Convert(dst, src, type, walk, [&]<class U>(U) {
    return BisectValue<U>{K, V, static_cast<uint32_t>(n), clamp, scale};
  });
}

template <class Walk>
bool Searching(STypedData dst, STypedData src, const Walk& walk, const uint8_t* selectors, const double* const* Ks,
               const double* const* Vs, const int32_t* entries, bool clamp, double scale, ETempType type) noexcept {
  // Table sizes differ per selector, so they are checked in LinearValue for each value and not up
  // front as in Bisecting.
  return Convert(dst, src, type, walk,
                 [&]<class U>(U) { return LinearValue<U>{selectors, Ks, Vs, entries, clamp, scale}; });
}

}  // namespace
}  // namespace temperature

// With fewer than two entries the output is left untouched. Outside the table without clamp the
// result is false, yet temperature still receives the end entry in the requested scale.
bool ToTemperatureLookup(double& temperature, double radiance, const double* radiances, const double* temperatures,
                         int32_t entries, bool clamp, double scale, ETempType type) noexcept {
  if (entries < 2) return false;
  double c = 0.0;
  const bool result = temperature::Lookup(radiance / scale, radiances, temperatures, entries, clamp, c);
  temperature = radiometric::CelsiusOut(c, type);
  return result;
}

// The columns swap roles: temperatures are searched and radiances interpolated, so here the
// temperatures must ascend. The scale multiplies the result, undoing the division of the forward
// lookup: a table radiance of 50 with scale 10 returns 500.
bool ToRadianceLookup(double& radiance, double temperature, const double* radiances, const double* temperatures,
                      int32_t entries, bool clamp, double scale, ETempType type) noexcept {
  if (entries < 2) return false;
  double r = 0.0;
  const bool result =
      temperature::Lookup(temperature::ToCelsius(temperature, type), temperatures, radiances, entries, clamp, r);
  radiance = r * scale;
  return result;
}

// Without clamp the first value outside the table ends the call with false.
bool ToTemperatureLookup(STypedData dst, STypedData src, uint32_t count, const double* radiances,
                         const double* temperatures, int32_t entries, bool clamp, double scale,
                         ETempType type) noexcept {
  return temperature::Bisecting(dst, src, temperature::Dense{count}, radiances, temperatures, entries, clamp, scale,
                                type);
}

bool ToTemperatureLookup(STypedData dst, STypedData src, const uint32_t* list, uint32_t count, const double* radiances,
                         const double* temperatures, int32_t entries, bool clamp, double scale,
                         ETempType type) noexcept {
  return temperature::Bisecting(dst, src, temperature::Listed{list, count}, radiances, temperatures, entries, clamp,
                                scale, type);
}

// Each selector picks its own pair of columns and its own entry count, so all three arrays are
// indexed by the selector.
bool ToTemperatureLookup(STypedData dst, STypedData src, const uint8_t* selectors, uint32_t count,
                         const double* const radiances[], const double* const temperatures[], const int32_t entries[],
                         bool clamp, double scale, ETempType type) noexcept {
  return temperature::Searching(dst, src, temperature::Dense{count}, selectors, radiances, temperatures, entries, clamp,
                                scale, type);
}

// The list is applied to the selectors only; source values are read in sequence.
bool ToTemperatureLookup(STypedData dst, STypedData src, const uint32_t* list, const uint8_t* selectors, uint32_t count,
                         const double* const radiances[], const double* const temperatures[], const int32_t entries[],
                         bool clamp, double scale, ETempType type) noexcept {
  return temperature::Searching(dst, src, temperature::ListedSelectors{list, count}, selectors, radiances, temperatures,
                                entries, clamp, scale, type);
}

}  // namespace tqa::reduce
