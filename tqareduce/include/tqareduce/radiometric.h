#pragma once
// The radiometric formulas of a user calibration: counts to radiance by a polynomial with
// an optional background, and the parameter records that the per-preset conversions take.
//
// ToRadiance, with x the counts, b the background, s the scale and c0, c1, ... the
// coefficients (constant term first), by order:
//    1  (x*c1 + c0)*s                 -1  ((x - b)*c1)*s + c0   (c0 not scaled)
//    0  x*s, no coefficient read      -2  ((x - b)*c1 + c0)*s
//    2 to 4: ((x*c1 + c0) + (x*x)*c2 + ((x*x)*x)*c3 + ...)*s, added left to right,
//       powers by repeated products, no power function called;
//    5 and above: (0.0 + pow(x, 0)*c0 + ... + pow(x, n)*cn)*s, left to right;
//    -3 and below: +0.0, nothing read (coefficients may then be null, as for order 0).
// Each operation is one IEEE double operation, never fused (the project is built with
// -ffp-contract=off), so every kernel that evaluates the polynomial gives these bits.

#include <cstdint>

#include "tqa/temptype.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// Counts to radiance for one preset.
struct SRadianceParams {
  const double* coeffs = nullptr;  // as many as the order reads
  int32_t order = 0;
  double background = 0.0;                  // counts, orders -1 and -2
  const double* pixelBackground = nullptr;  // one per source pixel; replaces background
};

// Radiance to temperature for one preset: a table of (radiance / tempInputScale,
// Celsius) pairs with ascending radiances, or a Celsius polynomial in the same reduced
// radiance; with neither usable, Planck's law at the band centre.
struct STemperatureParams {
  const double* radianceTable = nullptr;
  const double* temperatureTable = nullptr;
  int32_t tableSize = 0;
  const double* coeffs = nullptr;
  int32_t order = 0;
};

// What all presets share.
struct SCommonParams {
  double radianceScale = 1.0;
  double tempInputScale = 1.0;
  ETempType tempType = ETempType::Celsius;  // 1 Fahrenheit, 2 Kelvin, 3 Rankine, else Celsius
  double bandpassEnd = 3.0;                 // upper band limit, micrometres
  double bandpassStart = 5.0;               // lower band limit, micrometres
};

// The radiance of one counts value (table above). Pure; reads only what its order needs.
TQAREDUCE_API double ToRadiance(double counts, const double* coeffs, int order, double background,
                                double scale) noexcept;

}  // namespace tqa::reduce
