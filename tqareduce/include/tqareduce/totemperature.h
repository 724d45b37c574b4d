#pragma once
// Radiance to temperature over typed data, four ways: a Celsius polynomial in the reduced
// radiance (ToTemperatureCoeffs), interpolation in a radiance-temperature table
// (ToTemperatureLookup, with the scalar reverse ToRadianceLookup), Planck's law at the
// band centre (ToTemperaturePlanck, with the reverse ToRadiancePlanck), and the
// four-constant form T = B / ln(R / (S / scale - O) + F) (ToTemperatureRBF).
//
// The typed forms take the destination first, then the source, both Flt32 or Flt64 in any
// of the four pairs; any other type on either side returns false and writes nothing.
// Values are read as doubles, evaluated in double and stored rounded once to the
// destination type. Output is dense from destination element 0, in the order the form
// walks its pixels:
//   plain           source element i;
//   index           source element list[i];
//   selector        source element i, its selector selectors[i];
//   index-selector  source element i (values already gathered in list order), its
//                   selector selectors[list[i]];
//   area            rows row0 to row1, each from col0 to col1 (both inclusive): source
//                   element r * width + c; a reversed range converts nothing;
//   masked area     the same, only where mask[r * rowLength + c] != 0;
//   scan lines      the lines in vector order, each from col0 to col1 of its row;
// and the area, masked-area and scan-line selector forms read the selector at the
// pixel's frame position. IConverter::CalcNumPixels counts what an area or a set of scan
// lines writes. The height is accepted and not used. Every form but the index form reads
// value i before it writes result i, so a source converts in place into a destination of
// the same type. Nothing else is checked: the caller gives every element a form reads and
// writes. The temperature scale is Fahrenheit, Kelvin or Rankine, any other value Celsius;
// tables and polynomials give Celsius before that step.

#include <cstdint>
#include <vector>

#include "tqa/temptype.h"
#include "tqa/typeddata.h"
#include "tqareduce/areas.h"
#include "tqareduce/export.h"

namespace tqa::reduce {

// ---- Temperature polynomial: T = k0 + k1 x + ... + kN x^N in Celsius, x = radiance / scale.
//
// The scalar, area, masked-area and scan-line forms (with or without selectors) evaluate
// it as the radiometric step does: orders 1 to 6 by products, left to right; order 0 and
// 7 and above as 0.0 + pow(x, 0) k0 + ... in double; order -1 (and any below) gives 0
// Celsius and reads nothing. The plain and index forms do the same except for the pow
// orders (0, 7 and above): each term pow(x, j) kj is rounded to the destination type and
// summed in it. The selector and index-selector forms take that rounded-term sum for
// every order and stop with false at a selector above 3 or an order below 1, the results
// before it written. The area, masked-area and scan-line selector forms stop with false
// at a selector above 3 as well. ks and orders hold one entry per selector value met.

TQAREDUCE_API double ToTemperatureCoeffs(double radiance, const double* coeffs, int order, double scale,
                                         ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint32_t count,
                                                     const double* coeffs, int order, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint32_t* list,
                                                     uint32_t count, const double* coeffs, int order, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors,
                                                     uint32_t count, const double* const* ks, const int* orders,
                                                     double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint32_t* list,
                                                     const uint8_t* selectors, uint32_t count, const double* const* ks,
                                                     const int* orders, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     SArea area, const double* coeffs, int order, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     SArea area, const uint8_t* mask, uint32_t rowLength,
                                                     const double* coeffs, int order, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     const std::vector<SScanLine>& lines, const double* coeffs,
                                                     int order, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors,
                                                     uint16_t width, uint16_t height, SArea area,
                                                     const double* const* ks, const int* orders, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors,
                                                     uint16_t width, uint16_t height, SArea area, const uint8_t* mask,
                                                     uint32_t rowLength, const double* const* ks, const int* orders,
                                                     double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureCoeffs(STypedData dst, STypedData src, const uint8_t* selectors,
                                                     uint16_t width, uint16_t height,
                                                     const std::vector<SScanLine>& lines, const double* const* ks,
                                                     const int* orders, double scale, ETempType type) noexcept;

// ---- Table interpolation: radiances (divided by the scale, ascending) and Celsius.
//
// The scalar forms return false without writing for fewer than 2 entries, true for an
// interpolated value and the clamp flag for one outside the table (which takes the end
// entry). ToRadianceLookup searches the temperature column (the input converted to
// Celsius first) and returns the radiance times the scale. The plain and index forms
// return false, writing nothing, for fewer than 2 entries (even for a count of 0), and
// stop with false at the first value outside the table while clamp is false or at a NaN
// value. The selector forms search each selector's table linearly for the first entry at
// or above the value: none at or below entry 0 interpolates, so there the value is outside
// (the first entry itself included); they stop with false at a selector above 3, at a
// table of fewer than 1 entry, and at a value outside the table while clamp is false.

[[nodiscard]] TQAREDUCE_API bool ToTemperatureLookup(double& temperature, double radiance, const double* radiances,
                                                     const double* temperatures, int32_t entries, bool clamp,
                                                     double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToRadianceLookup(double& radiance, double temperature, const double* radiances,
                                                  const double* temperatures, int32_t entries, bool clamp, double scale,
                                                  ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureLookup(STypedData dst, STypedData src, uint32_t count,
                                                     const double* radiances, const double* temperatures,
                                                     int32_t entries, bool clamp, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureLookup(STypedData dst, STypedData src, const uint32_t* list,
                                                     uint32_t count, const double* radiances,
                                                     const double* temperatures, int32_t entries, bool clamp,
                                                     double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureLookup(STypedData dst, STypedData src, const uint8_t* selectors,
                                                     uint32_t count, const double* const radiances[],
                                                     const double* const temperatures[], const int32_t entries[],
                                                     bool clamp, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureLookup(STypedData dst, STypedData src, const uint32_t* list,
                                                     const uint8_t* selectors, uint32_t count,
                                                     const double* const radiances[],
                                                     const double* const temperatures[], const int32_t entries[],
                                                     bool clamp, double scale, ETempType type) noexcept;

// ---- Band Planck: T_K = 14388.3 / (ln(w * 11910.66 * scale / (c^5 L) + 1) * c), with the
// band width w = upper - lower and centre c = w / 2 + lower in micrometres; no value is
// tested (radiance 0 gives 0 K). ToRadiancePlanck is the law itself, times the scale.

TQAREDUCE_API double ToTemperaturePlanck(double radiance, double upper, double lower, double scale,
                                         ETempType type) noexcept;
TQAREDUCE_API double ToRadiancePlanck(double temperature, double upper, double lower, double scale,
                                      ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperaturePlanck(STypedData dst, STypedData src, uint32_t count, double upper,
                                                     double lower, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperaturePlanck(STypedData dst, STypedData src, const uint32_t* list,
                                                     uint32_t count, double upper, double lower, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     SArea area, double upper, double lower, double scale,
                                                     ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     SArea area, const uint8_t* mask, uint32_t rowLength, double upper,
                                                     double lower, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperaturePlanck(STypedData dst, STypedData src, uint16_t width, uint16_t height,
                                                     const std::vector<SScanLine>& lines, double upper, double lower,
                                                     double scale, ETempType type) noexcept;

// ---- R/B/F/O: x = S / scale - O; T_K = 0 for x <= 0, else B / ln(max(R / x + F, bound))
// with the bound F * 1.0002 for F > 1, else 1.0002. The four floats (float arrays in the
// selector forms) are accepted and never read; R, B, F and O become arrays indexed by the
// selector in the selector forms, one entry per selector value met.

TQAREDUCE_API double ToTemperatureRBF(double signal, double R, double B, double F, double O, float, float, float, float,
                                      double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureRBF(STypedData dst, STypedData src, uint32_t count, double R, double B,
                                                  double F, double O, float, float, float, float, double scale,
                                                  ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureRBF(STypedData dst, STypedData src, const uint32_t* list, uint32_t count,
                                                  double R, double B, double F, double O, float, float, float, float,
                                                  double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureRBF(STypedData dst, STypedData src, const uint8_t* selectors,
                                                  uint32_t count, const double* R, const double* B, const double* F,
                                                  const double* O, const float*, const float*, const float*,
                                                  const float*, double scale, ETempType type) noexcept;
[[nodiscard]] TQAREDUCE_API bool ToTemperatureRBF(STypedData dst, STypedData src, const uint32_t* list,
                                                  const uint8_t* selectors, uint32_t count, const double* R,
                                                  const double* B, const double* F, const double* O, const float*,
                                                  const float*, const float*, const float*, double scale,
                                                  ETempType type) noexcept;

}  // namespace tqa::reduce
