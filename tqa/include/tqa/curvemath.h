#pragma once
// The arithmetic of radiometric calibration: least-squares fits of a polynomial and of
// three one-term models, the coefficient of determination, inversion of calibration
// polynomials, evaluation of the fitted curves, Planck's law, resampling and integration
// of sampled curves, spectral axes and their unit conversion.
//
// A curve is a pair of vectors, abscissae first. A polynomial is a coefficient vector
// with c[0] the constant term; fewer than two coefficients evaluate to 0 everywhere.
// Spectral axes are in micrometres or in wavenumbers (cm^-1); temperatures given to Planck
// are in degrees Celsius and its radiance is in W/(sr cm^2 um).
//
// The results are fixed to the bit where the arithmetic is spelled out below (successive
// products in the fit, pow in PolyValue, Horner's rule in CalcR2): calibration files store
// what these functions compute, and other programs recompute it. Every function is
// stateless and reentrant; none logs.

#include <vector>

#include "tqa/export.h"

namespace tqa {

// ---- fits -----------------------------------------------------------------------------

// Polynomial of the given order by the normal equations. False when order < 1 or the
// sizes differ (coeffs untouched); once those checks pass coeffs holds order + 1 values,
// all zeros when the system is singular. Too few points are not refused: the result is
// then whatever rounding leaves of a singular system.
TQA_API bool LinearLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y,
                                  int order, std::vector<double>& coeffs);
// y = a ln(x) + b, y = a e^(b x) and y = a x^b, each by a straight line through the
// transformed points. a and b are written only on success; non-positive values where a
// logarithm is taken give a failed or meaningless fit.
TQA_API bool LogLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y,
                               double& a, double& b);
TQA_API bool ExpLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y,
                               double& a, double& b);
TQA_API bool PowLeastSquareFit(const std::vector<double>& x, const std::vector<double>& y,
                               double& a, double& b);

// Replace a counts-to-radiance polynomial by the radiance-to-counts one of the same order,
// fitted over the counts 0 to 16383. Fewer than two coefficients: false, unchanged.
TQA_API bool CalcRadToCountsFromCountsToRad(std::vector<double>& coeffs);
// Replace a radiance-to-temperature polynomial by the temperature-to-radiance one of the
// same order, over the radiances that countsToRad gives for the counts 0 to 16383.
TQA_API bool CalcTempToRadFromRadToTemp(const std::vector<double>& countsToRad,
                                        std::vector<double>& coeffs);

// ---- goodness of fit ------------------------------------------------------------------

// R^2 of the polynomial against the points; 0 for fewer than two coefficients, for y
// shorter than x, or when the values or the fitted values sum to less than 1e-8.
TQA_API double CalcR2(const std::vector<double>& x, const std::vector<double>& y,
                      const std::vector<double>& coeffs);
// Squared correlation of a with the first size(a) values of b; 0 when b is shorter.
TQA_API double CalcR2(const std::vector<double>& a, const std::vector<double>& b);

// ---- evaluation -----------------------------------------------------------------------

// Sum of pow(x, k) c[k], k ascending.
TQA_API double PolyValue(double x, const std::vector<double>& coeffs);
// The same over coeffs[0..order]; 0 when order < 1 or coeffs is null.
TQA_API double PolyValue(double x, const double* coeffs, int order);
TQA_API double LogValue(double x, double a, double b);
TQA_API double ExpValue(double x, double a, double b);
TQA_API double PowValue(double x, double a, double b);

// y resized to the size of x and filled with the model at each x.
TQA_API void PolyCurve(const std::vector<double>& x, std::vector<double>& y,
                       const std::vector<double>& coeffs);
TQA_API void LogCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b);
TQA_API void ExpCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b);
TQA_API void PowCurve(const std::vector<double>& x, std::vector<double>& y, double a, double b);

// Spectral radiance at each wavelength (um) of a black body at temperature (Celsius),
// times scale (an emissivity, or 1).
TQA_API void Planck(const std::vector<double>& lambda, std::vector<double>& radiance,
                    double temperature, double scale);

// ---- resampling and integration -------------------------------------------------------

// yq[j] = the table (x, y) linearly interpolated at xq[j]; a query within 1e-8 of a table
// abscissa takes that value, one before the first abscissa `below` (or `outside`), one
// beyond the last `above`. x ascends; queries are meant to ascend, as one cursor walks
// the table forward. False, yq empty, when y is shorter than x.
TQA_API bool Interpolate(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& xq, std::vector<double>& yq, double outside);
TQA_API bool Interpolate(const std::vector<double>& x, const std::vector<double>& y,
                         const std::vector<double>& xq, std::vector<double>& yq, double below,
                         double above);

// Integrals over the sampled curve; 0 when x is empty or the sizes differ. Trap and
// RectMid are the same sum; TL takes each interval's left value, TR its right one.
TQA_API double IntegrateTrap(const std::vector<double>& x, const std::vector<double>& y);
TQA_API double IntegrateRectMid(const std::vector<double>& x, const std::vector<double>& y);
TQA_API double IntegrateRectTL(const std::vector<double>& x, const std::vector<double>& y);
TQA_API double IntegrateRectTR(const std::vector<double>& x, const std::vector<double>& y);

// ---- axes and vectors -----------------------------------------------------------------

// The most points an axis may have: file data chooses the range and the step.
inline constexpr unsigned kMaxAxisPoints = 1u << 22;

// An ascending axis from the smaller to the larger end (swapped when given the other way),
// both ends exact. The count form makes max(count, 2) points; the step form
// ceil((to - from) / step) + 1 points, at least 10. False with an empty axis when the ends
// are not finite, the step is not a positive finite number, or more than kMaxAxisPoints
// points would be needed.
TQA_API bool XAxis(std::vector<double>& axis, double from, double to, unsigned count);
TQA_API bool XAxis(std::vector<double>& axis, double from, double to, double step);

// y resized to the size of x, every element 1.
TQA_API void Tophat(const std::vector<double>& x, std::vector<double>& y);
TQA_API void CopyAxis(std::vector<double>& destination, const std::vector<double>& source);
// Each vector reversed in place over its own length.
TQA_API void Reverse(std::vector<double>& a);
TQA_API void Reverse(std::vector<double>& a, std::vector<double>& b);
// Scale so that the largest element becomes peak (nothing when it already is within
// 1e-8). A vector whose largest element is 0 or not finite cannot be scaled and stays.
TQA_API void ScaleTo(std::vector<double>& v, double peak);
TQA_API void ScaleToOne(std::vector<double>& v);

// 1e4 / x: micrometres to wavenumbers and back.
TQA_API double ToMicrons(double x);
TQA_API double ToWavenumbers(double x);
// An axis and the spectral density over it converted (the density times x^2 / 1e4), then
// both reversed when the axis descends. False, nothing changed, for unequal sizes or an
// empty axis; false at a zero abscissa, the elements before it converted.
TQA_API bool ToMicrons(std::vector<double>& x, std::vector<double>& y);
TQA_API bool ToWavenumbers(std::vector<double>& x, std::vector<double>& y);
TQA_API bool ToMicrons(std::vector<double>& x);

}  // namespace tqa
